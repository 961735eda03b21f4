// Dates as the reports show them: UTC, the proleptic Gregorian calendar.
#pragma once

#include <cstdint>
#include <string>

namespace tessara {

struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1 to 12
    unsigned day = 1;    // 1 to 31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// Seconds since 1970 (negative ones before it) as a calendar date and time.
CivilTime civil_time(std::int64_t seconds);

enum class DateStyle {
    Iso,      // "2023-11-14 22:13:20 UTC", as the JWT page shows claims
    Rfc2822,  // "Tue, 05 Mar 2024 12:00:00 +0000", as certificate reports show validity
};

// The caller keeps the year within 1 to 9999 (0 to 9999 for Iso).
std::string date_text(const CivilTime& time, DateStyle style);

}  // namespace tessara

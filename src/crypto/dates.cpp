/*
 * Turns seconds since 1970 into a UTC date and prints it: civil_time splits off the time of day,
 * civil_from_days yields year, month and day, and date_text formats them, calling weekday only for
 * the RFC 2822 day name.
 */
#include "crypto/dates.h"

#include <cstdio>

namespace tessara {

namespace {

// Days since 1970-01-01 to a date (Howard Hinnant's civil-from-days, in 64 bits).
void civil_from_days(std::int64_t days, CivilTime& time) {
    days += 719468;
    // Floor division: days before an era's start are lowered first so they fall into the previous
    // era instead of rounding toward zero.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    time.day = unsigned(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    time.month = unsigned(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    // Day 0 traced: era 4, day_of_era 135080, year_of_era 369, day_of_year 306, shifted_month 10,
    // so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    time.year = year_of_era + era * 400 + (time.month <= 2);
}

// Sakamoto's day of the week, 0 for Sunday.
unsigned weekday(std::int64_t year, unsigned month, unsigned day) {
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the previous year, so its leap day falls at that
    // year's end.
    if (month < 3) year -= 1;
    return unsigned((year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7);
}

}  // namespace

CivilTime civil_time(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates toward zero, so -1 second gives rest -1; it is moved here to 86399 on day
    // -1, that is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilTime time;
    civil_from_days(days, time);
    time.hour = unsigned(rest / 3600);
    time.minute = unsigned(rest / 60 % 60);
    time.second = unsigned(rest % 60);
    return time;
}

std::string date_text(const CivilTime& time, DateStyle style) {
    char text[48];
    const auto year = static_cast<long long>(time.year);
    if (style == DateStyle::Iso) {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u UTC", year, time.month, time.day,
                      time.hour, time.minute, time.second);
        return text;
    }
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02u:%02u:%02u +0000",
                  kDays[weekday(time.year, time.month, time.day)], time.day, kMonths[time.month - 1], year,
                  time.hour, time.minute, time.second);
    return text;
}

}  // namespace tessara

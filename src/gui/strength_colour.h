// The colour the strength meter draws each rating in, in both themes.
#pragma once

#include <cstdint>

#include "actions/strength.h"

namespace tessara {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb rating_colour(StrengthRating rating);

}  // namespace tessara

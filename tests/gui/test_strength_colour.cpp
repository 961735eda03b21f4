#include <gtest/gtest.h>

#include "gui/strength_colour.h"

using namespace tessara;

TEST(Strength, EachRatingHasItsTextAndColour) {
    struct Case {
        StrengthRating rating;
        const char* text;
        Rgb colour;
    };
    const Case cases[] = {
        {StrengthRating::CriticallyWeak, "CRITICALLY WEAK", {0xEF, 0x44, 0x44}},
        {StrengthRating::Weak, "WEAK", {0xF5, 0x9E, 0x0B}},
        {StrengthRating::Fair, "FAIR", {0xF5, 0x9E, 0x0B}},
        {StrengthRating::Good, "GOOD", {0x10, 0xB9, 0x81}},
        {StrengthRating::Strong, "STRONG", {0x10, 0xB9, 0x81}},
        {StrengthRating::MilitaryGrade, "MILITARY-GRADE", {0x00, 0xD4, 0xFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rating_text(c.rating), c.text);
        EXPECT_EQ(rating_colour(c.rating), c.colour) << c.text;
    }
    EXPECT_LT(StrengthRating::CriticallyWeak, StrengthRating::MilitaryGrade);
}

/*
 * Maps each strength rating to one meter colour; Weak and Fair share one colour, as do Good and
 * Strong.
 */
#include "gui/strength_colour.h"

namespace tessara {

Rgb rating_colour(StrengthRating rating) {
    switch (rating) {
        case StrengthRating::CriticallyWeak:
            return {0xEF, 0x44, 0x44};
        case StrengthRating::Weak:
        case StrengthRating::Fair:
            return {0xF5, 0x9E, 0x0B};
        case StrengthRating::Good:
        case StrengthRating::Strong:
            return {0x10, 0xB9, 0x81};
        case StrengthRating::MilitaryGrade:
            return {0x00, 0xD4, 0xFF};
    }
    // A value outside the listed enumerators gets the CriticallyWeak red.
    return {0xEF, 0x44, 0x44};
}

}  // namespace tessara

// One matrix element as the report prints it: two blanks, then the value
// widened to double in fixed notation with six decimals, the same text as
// printf's "  %f" of that double, byte for byte.
#pragma once

#include <cstddef>

#include "fixed_text.h"

namespace hvadump {

// The longest text is that of -FLT_MAX: two blanks, a sign, 39 integer
// digits, the point and six decimals.
constexpr std::size_t kElementTextMax = 2 + kFixedFloatTextMax;

// Writes the text at out, which has room for kElementTextMax bytes, and
// returns the end of what was written (no NUL is added).
//
// The formatter rounds exactly, ties to even, and writes infinities, NaNs
// and negative zero as glibc's printf does ("inf", "-inf", "nan", "-nan",
// "-0.000000"), at a fraction of printf's cost; a check over every float bit
// pattern (hvadump_element_check) keeps that claim honest.
inline char *formatElement(char *out, float value) {
    out[0] = ' ';
    out[1] = ' ';
    return writeFixedFloat(out + 2, value);
}

}  // namespace hvadump

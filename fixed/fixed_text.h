// Real numbers as text in fixed-point notation with six decimals, exactly as
// the C library's "%f" prints them with glibc: the exact binary value rounded
// to the nearest sixth decimal, an exact tie going to the even digit; a minus
// sign whenever the sign bit is set ("-0.000000", and "-0.000000" for a small
// negative value that rounds to zero); "inf", "-inf", "nan" and "-nan".
//
// Everything is done in integer arithmetic, so the text is the same with
// every compiler, C library and processor, whether or not the C++ library
// has floating-point to_chars or a 128-bit integer type.
//
// This folder is the one piece of source that zarnic and hvadump share, on
// purpose: both print real values by the same rule, and an exact formatter is
// subtle enough that it should be written, and proven against printf, once.
// It knows nothing of either file format.
#pragma once

#include <cstddef>

// The longest text of a float: a sign, the 39 integer digits of FLT_MAX, the
// point and six decimals.
constexpr std::size_t kFixedFloatTextMax = 1 + 39 + 1 + 6;

// The longest text of a double: a sign, the 309 integer digits of DBL_MAX,
// the point and six decimals.
constexpr std::size_t kFixedDoubleTextMax = 1 + 309 + 1 + 6;

// Writes the text of the float widened to double at out, which has room for
// kFixedFloatTextMax bytes, and returns the end of what was written (no NUL).
// The same text as writeFixedDouble of the widened value, by a faster route.
char *writeFixedFloat(char *out, float value);

// Writes the text of value at out, which has room for kFixedDoubleTextMax
// bytes, and returns the end of what was written (no NUL).
char *writeFixedDouble(char *out, double value);

// The text of a double as a C string, for messages and reports.
struct FixedText {
    char text[kFixedDoubleTextMax + 1];
};

FixedText formatFixed(double value);

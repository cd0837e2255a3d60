// Fixed-point text with six decimals, the same on every host: the value rounded
// to nearest with ties to even, "-0.000000" for negative zero, and "inf",
// "-inf", "nan", "-nan" for the values that are not finite.
#pragma once

struct FixedText {
    char text[64];  // the widest double has 309 integer digits, but widened
                    // floats and their differences stay below 7e38
};

FixedText formatFixed(double value);

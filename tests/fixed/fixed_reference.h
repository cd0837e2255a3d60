// printf's "%f" of a double, the text formatFixed must reproduce, and the
// bit-pattern helpers that the formatter's tests and checks share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixed_text.h"

inline float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double doubleFromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline std::uint64_t bitsOfDouble(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The text is glibc's on every host. Other C libraries spell a NaN whose sign
// bit is set differently (MinGW's printf gives "nan"), so there the NaN text
// is glibc's, written out; every other value is still printf's.
inline std::string printfFixed(double value) {
#ifndef __GLIBC__
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
#endif
    char text[kFixedDoubleTextMax + 16];
    int length = std::snprintf(text, sizeof text, "%f", value);
    return std::string(text, static_cast<std::size_t>(length));
}

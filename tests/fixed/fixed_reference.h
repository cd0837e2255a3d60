// printf's "%f" of a double, the text formatFixed must reproduce, and the
// bit-pattern helpers that the formatter's tests and checks share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixed_text.h"

// The same bits as another type of the same size.
template <typename To, typename From>
To sameBits(From from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

inline float floatFromBits(std::uint32_t bits) { return sameBits<float>(bits); }
inline double doubleFromBits(std::uint64_t bits) { return sameBits<double>(bits); }
inline std::uint64_t bitsOfDouble(double value) { return sameBits<std::uint64_t>(value); }

inline std::string printfText(const char *format, double value) {
    char text[kFixedDoubleTextMax + 16];
    int length = std::snprintf(text, sizeof text, format, value);
    return std::string(text, static_cast<std::size_t>(length));
}

// The text is glibc's on every host. Other C libraries drop the sign of a NaN
// whose sign bit is set (MinGW's printf gives "nan"), so there a NaN's text is
// put together from parts that owe nothing to the formatter: the sign bit as
// the stored bits hold it, and the letters the C library prints for the same
// NaN without its sign. Every other value is printf's alone.
inline std::string printfFixed(double value) {
#ifndef __GLIBC__
    if (std::isnan(value)) {
        std::string text = bitsOfDouble(value) >> 63 ? "-" : "";
        text += printfText("%f", std::fabs(value));
        return text;
    }
#endif
    return printfText("%f", value);
}

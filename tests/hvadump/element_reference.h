// The text printf gives for an element, which formatElement must reproduce,
// and helpers shared by the element tests and the exhaustive check.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "element_format.h"
#include "hva_messages.h"

namespace hvadump {

inline float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The text is glibc's on every host. Other C libraries spell a NaN whose sign
// bit is set differently (MinGW's printf gives "nan"), so there the NaN text
// is glibc's, written out; every other value is still printf's.
inline std::string printfElement(float value) {
#ifndef __GLIBC__
    if (std::isnan(value)) return std::signbit(value) ? "  -nan" : "  nan";
#endif
    char text[kElementTextMax + 16];
    int length = std::snprintf(text, sizeof text, kElement, static_cast<double>(value));
    return std::string(text, static_cast<std::size_t>(length));
}

inline std::string formattedElement(float value) {
    char text[kElementTextMax];
    return std::string(text, formatElement(text, value));
}

}  // namespace hvadump

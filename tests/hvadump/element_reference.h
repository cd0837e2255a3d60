// The text printf gives for an element, which formatElement must reproduce,
// and helpers shared by the element tests and the exhaustive check.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "element_format.h"
#include "fixed_reference.h"

namespace hvadump {

using ::floatFromBits;

// What each element of a row is, as printf would write it.
constexpr char kElementFormat[] = "  %f";

// As printfFixed, glibc's text on every host: off glibc a NaN's sign comes
// from the widened value's stored bits, and its letters from the C library.
inline std::string printfElement(float value) {
#ifndef __GLIBC__
    if (std::isnan(value)) {
        std::string text = "  ";
        text += printfFixed(static_cast<double>(value));
        return text;
    }
#endif
    return printfText(kElementFormat, static_cast<double>(value));
}

inline std::string formattedElement(float value) {
    char text[kElementTextMax];
    return std::string(text, formatElement(text, value));
}

}  // namespace hvadump

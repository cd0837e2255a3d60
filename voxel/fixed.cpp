#include "fixed.h"

#include <charconv>
#include <cmath>
#include <cstring>

FixedText formatFixed(double value) {
    FixedText out;
    char *end = out.text + sizeof out.text - 1;
    std::to_chars_result result = std::to_chars(out.text, end, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) {
        // Only doubles far beyond any float can get here; say so plainly.
        std::strcpy(out.text, std::signbit(value) ? "-huge" : "huge");
        return out;
    }
    *result.ptr = '\0';
    return out;
}

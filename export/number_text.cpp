#include "number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The significant digits of the exponent form of value with `precision`
// digits, moved by `step` units in the last digit (-1, 0 or 1), as long as
// that text reads back as value; yields their exponent.
bool digitsThatReadBack(double value, int precision, int step, char *digits, int *exponent) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
    const char *mark = std::strchr(text, 'e');
    int count = 0;
    for (const char *c = text; c < mark; ++c)
        if (*c != '.') digits[count++] = *c;
    *exponent = std::atoi(mark + 1);
    // The step is taken in the digits: the value's neighbours lie closer
    // together than a double can tell apart from here.
    int i = count - 1;
    for (; step > 0 && i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    for (; step < 0 && i >= 0 && digits[i] == '0'; --i) digits[i] = '9';
    if (step != 0 && i >= 0) digits[i] = static_cast<char>(digits[i] + step);
    if (step > 0 && i < 0) {  // 9.99 up to 10.0
        digits[0] = '1';
        ++*exponent;
    }
    if (step < 0 && digits[0] == '0') {  // 1.00 down to 0.999, which is 9.99 one place lower
        for (int k = 0; k + 1 < count; ++k) digits[k] = digits[k + 1];
        digits[count - 1] = '9';
        --*exponent;
    }
    int length = 0;
    for (int k = 0; k < count; ++k) {
        text[length++] = digits[k];
        if (k == 0) text[length++] = '.';
    }
    std::snprintf(text + length, sizeof text - length, "e%d", *exponent);
    return std::strtod(text, nullptr) == value;
}

}  // namespace

// The text comes from the C library, which rounds exactly both ways.
char *shortestTextByCLibrary(char *out, double value) {
    char *at = out;
    if (std::signbit(value)) *at++ = '-';
    value = std::fabs(value);
    if (value == 0) {
        *at++ = '0';
        return at;
    }
    char digits[20];
    int count = 0, exponent = 0;
    for (int precision = 1; precision <= 17; ++precision) {
        // The nearest text of this many digits; failing that, beside a power
        // of two, where the interval that reads back is wider above, the next
        // one on the value's other side.
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
        const int step = std::strtod(text, nullptr) < value ? 1 : -1;
        if (digitsThatReadBack(value, precision, 0, digits, &exponent) ||
            digitsThatReadBack(value, precision, step, digits, &exponent)) {
            count = precision;
            break;
        }
    }
    while (count > 1 && digits[count - 1] == '0') --count;
    // The exponent form: d[.ddd]e+XX, with at least two exponent digits.
    char scientific[32];
    int length = 0;
    scientific[length++] = digits[0];
    if (count > 1) scientific[length++] = '.';
    for (int i = 1; i < count; ++i) scientific[length++] = digits[i];
    length += std::snprintf(scientific + length, sizeof scientific - length, "e%c%02d", exponent < 0 ? '-' : '+',
                            std::abs(exponent));
    const int plainLength = exponent < 0 ? count + 1 - exponent : count > exponent + 1 ? count + 1 : exponent + 1;
    if (plainLength > length) {
        std::memcpy(at, scientific, static_cast<std::size_t>(length));
        return at + length;
    }
    if (exponent < 0) {
        *at++ = '0';
        *at++ = '.';
        for (int i = 1; i < -exponent; ++i) *at++ = '0';
        for (int i = 0; i < count; ++i) *at++ = digits[i];
        return at;
    }
    if (count <= exponent) {
        // An integer wider than its shortest digits is written exactly, as
        // the C++ libraries that have to_chars write it.
        return at + std::snprintf(at, 32, "%.0f", value);
    }
    for (int i = 0; i <= exponent; ++i) *at++ = digits[i];
    if (count > exponent + 1) *at++ = '.';
    for (int i = exponent + 1; i < count; ++i) *at++ = digits[i];
    return at;
}

// Compares the JSON's number text from the C library (the one Emscripten's
// build uses) with std::to_chars on the values where the two ways most
// easily part: every power of two and of ten with its neighbours, the ends
// of the double and float ranges, the integers where doubles stop being
// exact, the lengths where the plain form gives way to the exponent form,
// and random doubles and widened floats.
//
//   number_text_check [random values of each kind]
//
// Prints the first values whose texts differ and exits 1 if any do.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "number_text.h"

namespace {

double fromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The value and the `reach` doubles on either side of it.
void addAround(std::vector<double> &values, double value, int reach) {
    double below = value, above = value;
    values.push_back(value);
    for (int k = 0; k < reach; ++k) {
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
        values.push_back(below);
        values.push_back(above);
    }
}

// The same around the float, in floats, each widened.
void addAroundFloat(std::vector<double> &values, float value, int reach) {
    float below = value, above = value;
    values.push_back(value);
    for (int k = 0; k < reach; ++k) {
        below = std::nextafter(below, -std::numeric_limits<float>::infinity());
        above = std::nextafter(above, std::numeric_limits<float>::infinity());
        values.push_back(below);
        values.push_back(above);
    }
}

std::vector<double> hardCases() {
    std::vector<double> values;
    for (int e = -1074; e <= 1023; ++e) addAround(values, std::ldexp(1.0, e), 2);
    for (int e = -149; e <= 127; ++e) addAroundFloat(values, std::ldexp(1.0f, e), 2);
    for (int e = -323; e <= 308; ++e) addAround(values, std::strtod(("1e" + std::to_string(e)).c_str(), nullptr), 2);
    for (int e = -45; e <= 38; ++e) addAroundFloat(values, std::strtof(("1e" + std::to_string(e)).c_str(), nullptr), 2);
    addAround(values, std::numeric_limits<double>::max(), 3);
    addAround(values, std::numeric_limits<double>::denorm_min(), 3);
    addAroundFloat(values, std::numeric_limits<float>::max(), 3);
    addAroundFloat(values, std::numeric_limits<float>::denorm_min(), 3);
    // Integers near 2^53 and 2^24, where the last exact integer lies, and
    // texts of every length from 1 to 17 digits in both forms.
    for (double base : {9007199254740992.0, 16777216.0}) addAround(values, base, 4);
    double nines = 9, ones = 1;
    for (int digits = 1; digits <= 17; ++digits, nines = nines * 10 + 9, ones = ones * 10 + 1)
        for (double scale : {1e-30, 1e-10, 1e-7, 1e-6, 1e-5, 1e-1, 1.0, 1e5, 1e15, 1e16, 1e17, 1e21, 1e22, 1e40}) {
            addAround(values, nines * scale, 1);
            addAround(values, ones * scale, 1);
        }
    for (double v : {123456.75, 0.1, 0.2, 0.3, 1.5, 2.5, 5e-324, 2.2250738585072009e-308, 2.2250738585072014e-308,
                     9.5367431640625e-7, 1e23, 8.41e21, 5e22, 4.35e15, 9.999999999999999e22})
        addAround(values, v, 2);
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i) values.push_back(-values[i]);
    values.push_back(0.0);
    values.push_back(-0.0);
    return values;
}

// splitmix64, for values that differ from run to run of nothing but their count.
std::uint64_t nextRandom(std::uint64_t &state) {
    std::uint64_t bits = state += 0x9E3779B97F4A7C15u;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
    return bits ^ (bits >> 31);
}

}  // namespace

int main(int argc, char **argv) {
    const long randomCount = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::vector<double> values = hardCases();
    std::uint64_t state = 20270102;
    for (long i = 0; i < randomCount; ++i) {
        const std::uint64_t bits = nextRandom(state);
        const double anyDouble = fromBits(bits);
        if (std::isfinite(anyDouble)) values.push_back(anyDouble);
        const float anyFloat = floatFromBits(static_cast<std::uint32_t>(bits >> 32));
        if (std::isfinite(anyFloat)) values.push_back(anyFloat);
        // Values of the size a model's bounds and positions have.
        values.push_back(static_cast<float>(static_cast<std::int64_t>(bits % 2000001) - 1000000) / 64.0f);
    }
    long differ = 0;
    for (double value : values) {
        if (!std::isfinite(value)) continue;  // past the largest value; the JSON writes none of these as numbers
        char expected[64], got[64];
        char *expectedEnd = std::to_chars(expected, expected + sizeof expected, value).ptr;
        char *gotEnd = shortestTextByCLibrary(got, value);
        const std::string want(expected, expectedEnd), have(got, gotEnd);
        if (want == have) continue;
        if (++differ <= 20)
            std::printf("%016llx: to_chars \"%s\", the C library's \"%s\"\n",
                        static_cast<unsigned long long>(bitsOf(value)), want.c_str(), have.c_str());
    }
    std::printf("%zu values, %ld texts differ\n", values.size(), differ);
    return differ == 0 ? 0 : 1;
}

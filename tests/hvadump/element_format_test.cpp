// The element text, which must equal printf's "  %f" of the widened value.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "element_format.h"
#include "element_reference.h"

namespace {

using hvadump::floatFromBits;
using hvadump::formattedElement;
using hvadump::printfElement;

struct ElementCase {
    std::uint32_t bits;
    const char *text;  // worked out from the exact binary value
};

const ElementCase kElements[] = {
    {0x3F800000, "  1.000000"},
    {0xBFC00000, "  -1.500000"},
    {0x3DCCCCCD, "  0.100000"},    // 0.100000001490116...
    {0x42F6E979, "  123.456001"},  // 123.45600128173828125
    {0x4E6E6B28, "  1000000000.000000"},
    // Exact ties at the seventh decimal go to the even sixth decimal.
    {0x3C000000, "  0.007812"},  // 0.0078125
    {0xBC000000, "  -0.007812"},
    {0x3CC00000, "  0.023438"},  // 0.0234375
    {0x3F7E0000, "  0.992188"},  // 0.9921875
    // 1 - 2^-24 = 0.99999994...: rounding carries into the integer digit.
    {0x3F7FFFFF, "  1.000000"},
    // Zeros, subnormals and tiny normals keep their sign.
    {0x00000000, "  0.000000"},
    {0x80000000, "  -0.000000"},
    {0x00000001, "  0.000000"},
    {0x80000001, "  -0.000000"},
    {0x007FFFFF, "  0.000000"},
    {0x807FFFFF, "  -0.000000"},
    {0xB3D6BF95, "  -0.000000"},  // -1e-7
    // From 2^23 to 2^24 every float is an integer, one apart.
    {0x4B000000, "  8388608.000000"},
    {0xCB7FFFFE, "  -16777214.000000"},
    // Around 2^24, where consecutive floats are two apart.
    {0x4B7FFFFF, "  16777215.000000"},
    {0x4B800000, "  16777216.000000"},
    {0x4B800001, "  16777218.000000"},
    // 1e30 is stored as 13234890 * 2^76.
    {0x7149F2CA, "  1000000015047466219876688855040.000000"},
    // (2^24 - 1) * 2^104, the longest text there is.
    {0x7F7FFFFF, "  340282346638528859811704183484516925440.000000"},
    {0xFF7FFFFF, "  -340282346638528859811704183484516925440.000000"},
    {0x7F800000, "  inf"},
    {0xFF800000, "  -inf"},
    // Quiet and signalling NaNs of both signs; widening quiets a signalling
    // NaN but keeps its sign.
    {0x7FC00000, "  nan"},
    {0xFFC00000, "  -nan"},
    {0x7F800001, "  nan"},
    {0xFF800001, "  -nan"},
    {0x7FFFFFFF, "  nan"},
    {0xFFFFFFFF, "  -nan"},
};

TEST(HvadumpElement, FormatsBitPatternsAsWorkedOut) {
    for (const ElementCase &c : kElements) {
        // A heap block of exactly the promised size, so that the sanitizer
        // build sees any byte written past it.
        std::vector<char> text(hvadump::kElementTextMax);
        char *end = hvadump::formatElement(text.data(), floatFromBits(c.bits));
        EXPECT_EQ(std::string(text.data(), end), c.text) << std::hex << "bits 0x" << c.bits;
    }
}

TEST(HvadumpElement, SixteenMillionAndOneIsStoredAsSixteenMillion) {
    EXPECT_EQ(formattedElement(16777217.0f), "  16777216.000000");
}

TEST(HvadumpElement, LongestTextFillsTheBufferExactly) {
    std::vector<char> text(hvadump::kElementTextMax);
    EXPECT_EQ(hvadump::formatElement(text.data(), floatFromBits(0xFF7FFFFF)),
              text.data() + text.size());
}

// A quick stand-in for the exhaustive check: every 4099th bit pattern (an
// odd stride, so that every mantissa and exponent region gets visited),
// plus the hard cases above and their neighbours.
TEST(HvadumpElement, MatchesPrintfOnSampledBitPatterns) {
    std::vector<std::uint32_t> patterns;
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFF; bits += 4099) patterns.push_back(static_cast<std::uint32_t>(bits));
    for (const ElementCase &c : kElements)
        for (std::uint32_t delta = 0; delta < 3; ++delta) {
            patterns.push_back(c.bits + delta);
            patterns.push_back(c.bits - delta);
        }

    int mismatches = 0;
    for (std::uint32_t bits : patterns) {
        float value = floatFromBits(bits);
        std::string got = formattedElement(value), want = printfElement(value);
        if (got != want && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "bits 0x" << bits << ": \"" << got << "\", printf gives \"" << want << "\"";
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace

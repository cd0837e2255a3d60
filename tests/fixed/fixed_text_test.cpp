// The text of doubles: each expectation is the exact binary value, written
// out in decimal and rounded to six decimals by hand (ties to even).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixed_reference.h"
#include "fixed_text.h"

namespace {

struct DoubleCase {
    std::uint64_t bits;
    const char *text;
};

const DoubleCase kDoubles[] = {
    // Around 2^64, where the integer leaves a single 64-bit word.
    {0x43EFFFFFFFFFFFFF, "18446744073709549568.000000"},  // 2^64 - 2^11
    {0x43F0000000000000, "18446744073709551616.000000"},  // 2^64
    {0x4630000000000000, "1267650600228229401496703205376.000000"},  // 2^100
    // FLT_MAX widened, and the widest extent two floats make: FLT_MAX minus
    // -FLT_MAX, 129 bits.
    {0x47EFFFFFE0000000, "340282346638528859811704183484516925440.000000"},
    {0x47FFFFFFE0000000, "680564693277057719623408366969033850880.000000"},
    {0xC7FFFFFFE0000000, "-680564693277057719623408366969033850880.000000"},
    // The largest double, 309 digits.
    {0x7FEFFFFFFFFFFFFF,
     "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045895"
     "35143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423045832"
     "36903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000"},
    // Exact ties at the seventh decimal go to the even sixth decimal, also
    // when the fraction reaches far below the integer part's last bit.
    {0x3F80000000000000, "0.007812"},   // 2^-7
    {0xBF80000000000000, "-0.007812"},
    {0x3F98000000000000, "0.023438"},   // 3 * 2^-7
    {0x42C0000000000001, "35184372088832.007812"},  // 2^45 + 2^-7, the last bit a tie
    {0x42C0000000000003, "35184372088832.023438"},
    // Either side of one half millionth, whose fraction needs more than 64
    // bits once multiplied by 10^6.
    {0x3EA0C6F7A0B5ED8D, "0.000000"},  // 5e-7 is stored as 4.9999999999999998e-7
    {0x3EA0C6F7A0B5ED8E, "0.000001"},
    {0x3EB92A737110E454, "0.000002"},  // 1.5e-6 is stored as 1.50000000000000004e-6
    // Between 2^-13 and 2^-12 a value is m * 2^-65, and its fraction times
    // 10^6 fills the whole lower word: 124.5 millionths is 124.5 * 2^65 / 10^6
    // = 4593239274353678.4 in units of 2^-65. The values either side of it,
    // and one beside 123.5, which rounds up to an even result anyway.
    {0x3F205186DB50F40F, "0.000125"},  // m = 4593239274353679: above the half, up to 125
    {0x3F205186DB50F40E, "0.000124"},  // m = 4593239274353678: below the half
    {0x3F202FF8EC0F8834, "0.000124"},  // m = 4556345786206260: above 123.5
    {0x3FEFFFFEF39085F4, "0.999999"},  // just below 0.9999995
    {0x3FEFFFFEF39085F5, "1.000000"},  // just above: rounds up into the integer part
    // Largest integer parts that still have a fraction, and no fraction.
    {0x432FFFFFFFFFFFFF, "4503599627370495.500000"},  // 2^52 - 1/2
    {0x433FFFFFFFFFFFFF, "9007199254740991.000000"},  // 2^53 - 1
    // Zeros and the smallest values keep their sign.
    {0x0000000000000000, "0.000000"},
    {0x8000000000000000, "-0.000000"},
    {0x0000000000000001, "0.000000"},
    {0x8010000000000000, "-0.000000"},
    {0xBE7AD7F29ABCAF48, "-0.000000"},  // -1e-7
    {0x7FF0000000000000, "inf"},
    {0xFFF0000000000000, "-inf"},
    {0x7FF8000000000000, "nan"},
    {0xFFF8000000000000, "-nan"},
    {0x7FF0000000000001, "nan"},
};

TEST(FixedText, FormatsDoublesAsWorkedOut) {
    for (const DoubleCase &c : kDoubles)
        EXPECT_EQ(std::string(formatFixed(doubleFromBits(c.bits)).text), c.text) << std::hex << "bits 0x" << c.bits;
}

TEST(FixedText, LongestDoubleFillsTheBufferExactly) {
    // A heap block of exactly the promised size, so that the sanitizer build
    // sees any byte written past it.
    std::vector<char> text(kFixedDoubleTextMax);
    EXPECT_EQ(writeFixedDouble(text.data(), -DBL_MAX), text.data() + text.size());
}

TEST(FixedText, FloatRouteAgreesWithWideningOnTheHardFloats) {
    // The float route writes what the double route writes for the widened
    // value: its own arithmetic for ties, carries and the widest integers.
    for (std::uint32_t bits : {0x3C000000u, 0x3CC00000u, 0x3F7FFFFFu, 0x5F800000u, 0x5F7FFFFFu, 0x7F7FFFFFu,
                               0xFF7FFFFFu, 0x00000001u, 0x80000000u, 0x7FC00000u, 0xFF800001u, 0x35000000u,
                               0x35000001u, 0x34FFFFFFu}) {
        char text[kFixedFloatTextMax];
        float value = floatFromBits(bits);
        EXPECT_EQ(std::string(text, writeFixedFloat(text, value)), formatFixed(value).text)
            << std::hex << "bits 0x" << bits;
    }
}

}  // namespace

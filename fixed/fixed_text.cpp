#include "fixed_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

// A finite value is m * 2^e with an integer significand m. With e >= 0 it is
// an integer, written as one. With e < 0 it splits into the integer part
// m >> -e and the fraction bits f = m mod 2^-e; the six decimals are
// f * 10^6 / 2^-e rounded to nearest. A tie goes to the even result: the
// whole count of millionths is integer * 10^6 + decimals, and 10^6 is even,
// so its parity is that of the decimals alone. Rounding up may reach 10^6,
// which carries into the integer part.
//
// Every product below fits in 64 bits, so no 128-bit type is needed on any
// host. Wider numbers are held in pieces: a double's fraction times 10^6 (up
// to 73 bits) in two 64-bit halves; a large integer in limbs, so that a limb
// times a factor, plus a carry, is a plain 64-bit product. A float's integer
// is its significand times a power of two from a table of decimal limbs of
// nine digits; a double's is cut into binary limbs of 32 bits and turned
// into decimal ones by division.

namespace {

constexpr std::uint32_t kMillion = 1000000;
constexpr std::uint32_t kBillion = 1000000000;  // one decimal limb: nine digits

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char *writeTwo(char *out, std::uint32_t value) {  // value < 100
    std::memcpy(out, kDigitPairs + 2 * value, 2);
    return out + 2;
}

char *writeFour(char *out, std::uint32_t value) {  // value < 10^4
    out = writeTwo(out, value / 100);
    return writeTwo(out, value % 100);
}

char *writeEight(char *out, std::uint32_t value) {  // value < 10^8
    out = writeFour(out, value / 10000);
    return writeFour(out, value % 10000);
}

char *writeNine(char *out, std::uint32_t value) {  // value < 10^9
    *out++ = static_cast<char>('0' + value / 100000000);
    return writeEight(out, value % 100000000);
}

// The point and six decimals.
char *writeDecimals(char *out, std::uint32_t millionths) {  // millionths < 10^6
    *out++ = '.';
    out = writeTwo(out, millionths / 10000);
    return writeFour(out, millionths % 10000);
}

// A text of known length, copied in one go.
template <std::size_t size>
char *writeText(char *out, const char (&text)[size]) {
    std::memcpy(out, text, size - 1);
    return out + size - 1;
}

// The number of decimal digits of value, 1 for zero: the bit length leaves
// two candidates, and one comparison, without a branch, picks one.
//
// A value of b bits lies in [2^(b-1), 2^b), so it has floor(b * log10(2)) or
// one more digits: one more exactly when it reaches 10^floor(b * log10(2)).
// 1233 / 4096 = 0.3010254 is just below log10(2) = 0.3010300, by less than
// 4.6e-6, so for b up to 32 the product falls short of b * log10(2) by less
// than 1.5e-4. No such multiple of log10(2) lies that little above an integer
// (the nearest, 10 * log10(2) = 3.0103, lies 0.0103 above 3), so the shift
// gives floor(b * log10(2)) for every bit length.
constexpr std::uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};

int digitCount(std::uint32_t value) {
    value |= 1;  // zero has one digit; no power of ten above 1 is odd
    int bits = 32 - std::countl_zero(value);
    int guess = (bits * 1233) >> 12;  // floor(bits * log10(2)), as shown above
    return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

// value < 10^9 without leading zeros, "0" for zero.
char *writeUint32(char *out, std::uint32_t value) {
    char *end = out + digitCount(value);
    char *at = end;
    while (value >= 100) {
        at -= 2;
        writeTwo(at, value % 100);
        value /= 100;
    }
    if (value >= 10) {
        writeTwo(at - 2, value);
    } else {
        at[-1] = static_cast<char>('0' + value);
    }
    return end;
}

char *writeUint64(char *out, std::uint64_t value) {
    if (value < kBillion) return writeUint32(out, static_cast<std::uint32_t>(value));
    std::uint64_t high = value / kBillion;
    auto low = static_cast<std::uint32_t>(value % kBillion);
    if (high < kBillion) {
        out = writeUint32(out, static_cast<std::uint32_t>(high));
    } else {
        out = writeUint32(out, static_cast<std::uint32_t>(high / kBillion));
        out = writeNine(out, static_cast<std::uint32_t>(high % kBillion));
    }
    return writeNine(out, low);
}

// A number held as decimal limbs of nine digits, least significant first,
// the most significant one nonzero.
char *writeDecimalLimbs(char *out, const std::uint32_t *limb, int count) {
    out = writeUint32(out, limb[count - 1]);
    for (int i = count - 2; i >= 0; --i) out = writeNine(out, limb[i]);
    return out;
}

// ---------------------------------------------------------------------------
// Floats: m < 2^24 and -149 <= e <= 104.

// 2^e as decimal limbs for the exponents whose integers pass 64 bits. 2^104
// has 32 digits, so four limbs hold each.
constexpr int kFirstWideExponent = 41;  // m << e fits in 64 bits up to e = 40
constexpr int kLastFloatExponent = 104;

struct PowersOfTwo {
    std::uint32_t limb[kLastFloatExponent - kFirstWideExponent + 1][4];
};

constexpr PowersOfTwo makePowersOfTwo() {
    PowersOfTwo table{};
    std::uint32_t power[4] = {1, 0, 0, 0};
    for (int e = 1; e <= kLastFloatExponent; ++e) {
        std::uint32_t carry = 0;
        for (std::uint32_t &limb : power) {
            std::uint32_t doubled = 2 * limb + carry;
            carry = doubled >= kBillion ? 1 : 0;
            limb = doubled - carry * kBillion;
        }
        if (e >= kFirstWideExponent)
            for (int i = 0; i < 4; ++i) table.limb[e - kFirstWideExponent][i] = power[i];
    }
    return table;
}

constexpr PowersOfTwo kPowersOfTwo = makePowersOfTwo();
static_assert(kPowersOfTwo.limb[0][0] == 23255552 && kPowersOfTwo.limb[0][1] == 2199);  // 2^41
static_assert(kPowersOfTwo.limb[63][3] == 20282 && kPowersOfTwo.limb[63][0] == 251286016);  // 2^104

// The integer m * 2^e of a float with e >= 0 as five decimal limbs, least
// significant first; returns how many of them count. Up to e = 40 it fits in
// 64 bits; beyond, it is m times a power of two from the table, up to 39
// digits.
int floatIntegerLimbs(std::uint32_t m, int e, std::uint32_t (&limb)[5]) {
    if (e < kFirstWideExponent) {
        std::uint64_t value = std::uint64_t{m} << e;  // at least 2^23
        std::uint64_t high = value / kBillion;
        limb[0] = static_cast<std::uint32_t>(value % kBillion);
        limb[1] = static_cast<std::uint32_t>(high % kBillion);
        limb[2] = static_cast<std::uint32_t>(high / kBillion);
        return 1 + (value >= kBillion) + (high >= kBillion);
    }
    const std::uint32_t *power = kPowersOfTwo.limb[e - kFirstWideExponent];
    std::uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint64_t product = std::uint64_t{m} * power[i] + carry;  // < 2^24 * 10^9 + 2^24
        limb[i] = static_cast<std::uint32_t>(product % kBillion);
        carry = product / kBillion;
    }
    limb[4] = static_cast<std::uint32_t>(carry);  // below 2^24
    int count = 5;
    while (limb[count - 1] == 0) --count;  // the value is at least 2^41
    return count;
}

// ---------------------------------------------------------------------------
// Doubles: m < 2^53 and -1074 <= e <= 971.

// A 128-bit unsigned number as two 64-bit halves.
struct Wide {
    std::uint64_t high, low;
};

// f * 10^6, for f < 2^53: below 2^73.
Wide timesMillion(std::uint64_t f) {
    std::uint64_t low = (f & 0xFFFFFFFF) * kMillion;  // < 2^52
    std::uint64_t high = (f >> 32) * kMillion;        // < 2^41
    std::uint64_t sum = low + (high << 32);
    return {(high >> 32) + (sum < low ? 1 : 0), sum};
}

// The bits of x below bit `count`, 0 < count < 128, are they all zero?
bool lowBitsZero(Wide x, int count) {
    if (count < 64) return (x.low & ((std::uint64_t{1} << count) - 1)) == 0;
    if (x.low != 0) return false;
    return count == 64 || (x.high & ((std::uint64_t{1} << (count - 64)) - 1)) == 0;
}

bool bitSet(Wide x, int index) {  // 0 <= index < 128
    return index < 64 ? ((x.low >> index) & 1) != 0 : ((x.high >> (index - 64)) & 1) != 0;
}

// f / 2^k in millionths, rounded to nearest with ties to even, for f < 2^k
// and f < 2^53: from 0 to 10^6.
std::uint32_t roundedMillionths(std::uint64_t f, int k) {
    if (k <= 44) {
        // f < 2^44, so f * 10^6 < 2^64.
        std::uint64_t scaled = f * kMillion;
        std::uint64_t quotient = scaled >> k;
        std::uint64_t rest = scaled & ((std::uint64_t{1} << k) - 1);
        std::uint64_t half = std::uint64_t{1} << (k - 1);
        quotient += rest + (quotient & 1) > half ? 1 : 0;
        return static_cast<std::uint32_t>(quotient);
    }
    // f * 10^6 < 2^73 <= 2^(k-1): below one half of a millionth.
    if (k >= 74) return 0;
    Wide scaled = timesMillion(f);
    std::uint64_t quotient =
        k >= 64 ? scaled.high >> (k - 64) : (scaled.low >> k) | (scaled.high << (64 - k));
    if (bitSet(scaled, k - 1) && (!lowBitsZero(scaled, k - 1) || (quotient & 1) != 0)) ++quotient;
    return static_cast<std::uint32_t>(quotient);
}

// m * 2^e for e >= 12, where it passes 64 bits: up to 1024 bits as binary
// limbs of 32 bits, turned into decimal limbs by repeated division by 10^9.
char *writeWideDoubleInteger(char *out, std::uint64_t m, int e) {
    constexpr int kBinaryLimbs = 1024 / 32 + 2;
    constexpr int kDecimalLimbs = 309 / 9 + 1;
    std::uint32_t binary[kBinaryLimbs] = {};
    int at = e / 32, shift = e % 32;
    // m << shift has up to 84 bits: three limbs.
    std::uint64_t shifted = m << shift;
    binary[at] = static_cast<std::uint32_t>(shifted);
    binary[at + 1] = static_cast<std::uint32_t>(shifted >> 32);
    binary[at + 2] = shift == 0 ? 0 : static_cast<std::uint32_t>(m >> (64 - shift));
    int used = at + 3;
    while (binary[used - 1] == 0) --used;

    std::uint32_t decimal[kDecimalLimbs];
    int count = 0;
    while (used > 0) {
        std::uint64_t rest = 0;
        for (int i = used - 1; i >= 0; --i) {
            std::uint64_t part = rest << 32 | binary[i];  // rest < 10^9 < 2^30
            binary[i] = static_cast<std::uint32_t>(part / kBillion);
            rest = part % kBillion;
        }
        decimal[count++] = static_cast<std::uint32_t>(rest);
        while (used > 0 && binary[used - 1] == 0) --used;
    }
    return writeDecimalLimbs(out, decimal, count);
}

}  // namespace

// The float route: a float's significand times 10^6 fits in 64 bits, so a
// value below 2^24 is one multiplication, a shift and a rounding step, where
// the widened double's fraction would take 128-bit arithmetic. It is what makes
// hvadump's elements fast: 7.9 ns per value on rotations against 49.3 ns for
// std::to_chars, 6.2 times faster (bench/README.md, "Micro-benchmarks", row
// `formatElement/d_rotations`).
char *writeFixedFloat(char *out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The sign without a branch: half of all values have one.
    *out = '-';
    out += bits >> 31;
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;

    if (exponent < 150) {  // e < 0, subnormals and zeros included
        const std::uint32_t m = exponent != 0 ? fraction | 0x800000 : fraction;
        const int k = exponent != 0 ? 150 - static_cast<int>(exponent) : 149;
        // m * 10^6 < 2^44 <= 2^(k-1): below one half of a millionth.
        if (k >= 45) return writeText(out, "0.000000");
        // The fraction in millionths, rounded: up when the rest passes one
        // half, or equals it and the quotient is odd. Reaching 10^6 carries
        // into the integer part, which stays below 2^23 + 1.
        const std::uint64_t f = m & ((std::uint64_t{1} << k) - 1);
        const std::uint64_t scaled = f * kMillion;
        std::uint64_t millionths = scaled >> k;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << k) - 1);
        millionths += rest + (millionths & 1) > std::uint64_t{1} << (k - 1) ? 1 : 0;
        const std::uint32_t carry = millionths == kMillion ? 1 : 0;
        const auto integer = static_cast<std::uint32_t>(std::uint64_t{m} >> k) + carry;  // k <= 44
        millionths -= carry * kMillion;

        if (integer < 10) {  // one digit, as for most elements of a rotation: no counting
            *out++ = static_cast<char>('0' + integer);
        } else {
            out = writeUint32(out, integer);
        }
        return writeDecimals(out, static_cast<std::uint32_t>(millionths));
    }
    if (exponent == 0xFF) return fraction != 0 ? writeText(out, "nan") : writeText(out, "inf");

    std::uint32_t limb[5];
    const int count = floatIntegerLimbs(fraction | 0x800000, static_cast<int>(exponent) - 150, limb);
    out = writeDecimalLimbs(out, limb, count);
    return writeText(out, ".000000");
}

char *writeFixedDouble(char *out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    *out = '-';
    out += bits >> 63;
    const auto exponent = static_cast<std::uint32_t>(bits >> 52) & 0x7FF;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent == 0x7FF) return fraction != 0 ? writeText(out, "nan") : writeText(out, "inf");
    const std::uint64_t m = exponent != 0 ? fraction | std::uint64_t{1} << 52 : fraction;
    const int e = exponent != 0 ? static_cast<int>(exponent) - 1075 : -1074;

    if (e >= 0) {
        out = e <= 11 ? writeUint64(out, m << e) : writeWideDoubleInteger(out, m, e);
        return writeText(out, ".000000");
    }
    const int k = -e;
    std::uint64_t integer = k < 64 ? m >> k : 0;
    std::uint64_t f = k < 64 ? m & ((std::uint64_t{1} << k) - 1) : m;
    std::uint32_t millionths = roundedMillionths(f, k);
    if (millionths == kMillion) {
        ++integer;  // below 2^53, no overflow
        millionths = 0;
    }
    out = writeUint64(out, integer);
    return writeDecimals(out, millionths);
}

FixedText formatFixed(double value) {
    FixedText result;
    *writeFixedDouble(result.text, value) = '\0';
    return result;
}

#include "fixed_text.h"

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
// Every product below stays within 64 bits. Numbers wider than that are held
// in 32-bit limbs, so that a limb times a factor, plus a carry, is a plain
// 64-bit product on every host: no 128-bit type is needed anywhere.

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

char *writeText(char *out, const char *text) {
    while (*text) *out++ = *text++;
    return out;
}

// value without leading zeros, "0" for zero.
char *writeUint32(char *out, std::uint32_t value) {
    int digits = 1;
    for (std::uint32_t bound = 10; digits < 10 && value >= bound; bound *= 10) ++digits;
    char *end = out + digits;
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

// m * 2^e for 41 <= e <= 104: up to 39 digits, five limbs.
char *writeWideFloatInteger(char *out, std::uint32_t m, int e) {
    const std::uint32_t *power = kPowersOfTwo.limb[e - kFirstWideExponent];
    std::uint32_t limb[5];
    std::uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint64_t product = std::uint64_t{m} * power[i] + carry;  // < 2^24 * 10^9 + 2^24
        limb[i] = static_cast<std::uint32_t>(product % kBillion);
        carry = product / kBillion;
    }
    limb[4] = static_cast<std::uint32_t>(carry);  // below 2^24
    int count = 5;
    while (limb[count - 1] == 0) --count;  // the value is at least 2^41
    return writeDecimalLimbs(out, limb, count);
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
        if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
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

char *writeFixedFloat(char *out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits >> 31) != 0) *out++ = '-';
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF) return writeText(out, fraction != 0 ? "nan" : "inf");
    const std::uint32_t m = exponent != 0 ? fraction | 0x800000 : fraction;
    const int e = exponent != 0 ? static_cast<int>(exponent) - 150 : -149;

    if (e >= 0) {
        out = e < kFirstWideExponent ? writeUint64(out, std::uint64_t{m} << e) : writeWideFloatInteger(out, m, e);
        return writeText(out, ".000000");
    }
    const int k = -e;
    // m * 10^6 < 2^44 <= 2^(k-1): below one half of a millionth.
    if (k >= 45) return writeText(out, "0.000000");
    // The value in millionths, rounded: below 2^43, so the integer part
    // stays below 2^24.
    std::uint64_t scaled = std::uint64_t{m} * kMillion;
    std::uint64_t quotient = scaled >> k;
    std::uint64_t rest = scaled & ((std::uint64_t{1} << k) - 1);
    std::uint64_t half = std::uint64_t{1} << (k - 1);
    if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
    auto integer = static_cast<std::uint32_t>(quotient / kMillion);
    out = writeUint32(out, integer);
    return writeDecimals(out, static_cast<std::uint32_t>(quotient - std::uint64_t{integer} * kMillion));
}

char *writeFixedDouble(char *out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits >> 63) != 0) *out++ = '-';
    const auto exponent = static_cast<std::uint32_t>(bits >> 52) & 0x7FF;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent == 0x7FF) return writeText(out, fraction != 0 ? "nan" : "inf");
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

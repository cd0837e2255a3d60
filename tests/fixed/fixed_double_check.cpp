// Compares formatFixed with printf's "%f" on every kind of double the report
// and the messages can print, in five groups:
//
//   widened floats   every float bit pattern, widened to double
//   exponent gaps    for every pair of float exponents (subnormals as one),
//                    random significands and signs: the difference and the
//                    sum of the widened pair, which is how the report forms
//                    an extent
//   random pairs     10^8 random pairs of finite floats, half of them with
//                    exponents at most 25 apart, where a difference cancels
//                    and a sum carries; difference and sum again
//   hard cases       ties at the seventh decimal and their neighbours,
//                    values on either side of every half millionth, powers
//                    of two, the largest finite values, subnormals, zeros,
//                    infinities and NaNs
//   random doubles   random bit patterns of doubles of every exponent
//
//   fixed_double_check                    everything, a few minutes on 15 cores
//   fixed_double_check STRIDE             every STRIDE-th case of each group,
//                                         but all of the hard cases
//   fixed_double_check STRIDE HARD_STRIDE and every HARD_STRIDE-th hard case
//
// Prints the first differences and a count per group; exit status 0 when
// there is none.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixed_reference.h"
#include "fixed_text.h"

namespace {

constexpr unsigned long kShownMismatches = 20;
constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;
constexpr std::uint64_t kGapSamples = 32;  // per pair of exponents
constexpr std::uint64_t kRandomPairs = 100000000;
constexpr std::uint64_t kRandomDoubles = 20000000;

std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser: one random word per index
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A finite float with the given biased exponent (0 for subnormals and zero)
// and random sign and significand.
float floatWithExponent(std::uint32_t exponent, std::uint64_t random) {
    auto bits = static_cast<std::uint32_t>(random & 0x807FFFFF) | exponent << 23;
    return floatFromBits(bits);
}

float randomFiniteFloat(std::uint64_t random) {
    return floatWithExponent(static_cast<std::uint32_t>((random >> 32) % 255), random);
}

std::vector<double> hardCases() {
    std::vector<double> cases;
    auto withNeighbours = [&cases](double value, int steps) {
        double below = value, above = value;
        cases.push_back(value);
        for (int i = 0; i < steps; ++i) {
            below = std::nextafter(below, -INFINITY);
            above = std::nextafter(above, INFINITY);
            cases.push_back(below);
            cases.push_back(above);
        }
    };
    // Exact ties: a value whose last bit is worth 2^-7 lies exactly halfway
    // between two millionths (10^6 / 2^7 = 7812.5). Small ones, and ones
    // with integer parts up to 2^45, where the tie is the last bit a
    // double holds.
    for (std::uint64_t j = 1; j < 1u << 16; j += 2) withNeighbours(static_cast<double>(j) / 128, 1);
    for (std::uint64_t i = 0; i < 20000; ++i) {
        std::uint64_t random = mix(i ^ 0x71E5);
        int width = static_cast<int>(random % 46);  // integer part below 2^width
        std::uint64_t integer = width == 0 ? 0 : (random >> 8) & ((std::uint64_t{1} << width) - 1);
        double tie = static_cast<double>(integer * 128 + ((random >> 56) | 1)) / 128;
        withNeighbours(tie, 2);
        withNeighbours(-tie, 2);
    }
    // Either side of every half millionth below 0.01, and of the first one
    // above large integers.
    for (int n = 0; n < 10000; ++n) withNeighbours((n + 0.5) / 1e6, 3);
    for (int width = 0; width <= 52; ++width) {
        double integer = std::ldexp(1.0, width) - 1;
        withNeighbours(integer + 0.0000005, 3);
        withNeighbours(-(integer + 0.0000005), 3);
        withNeighbours(integer + 0.9999995, 3);
    }
    withNeighbours(5e-7, 64);
    withNeighbours(-5e-7, 64);
    // Powers of two, of both signs, with their neighbours; subnormals
    // included, from the smallest upwards.
    for (int e = -1074; e <= 1023; ++e) {
        withNeighbours(std::ldexp(1.0, e), 4);
        withNeighbours(-std::ldexp(1.0, e), 4);
    }
    // The largest finite values: of doubles, of floats, and of what the
    // report makes from two floats.
    const double floatMax = FLT_MAX;
    for (double value : {DBL_MAX, floatMax, 2 * floatMax, floatMax - static_cast<double>(-FLT_MAX)}) {
        withNeighbours(value, 1000);
        withNeighbours(-value, 1000);
    }
    // Subnormals: the smallest, the largest, and random ones.
    for (std::uint64_t bits = 0; bits < 10000; ++bits) {
        cases.push_back(doubleFromBits(bits));
        cases.push_back(doubleFromBits(bits | std::uint64_t{1} << 63));
        cases.push_back(doubleFromBits((std::uint64_t{1} << 52) - 1 - bits));
        cases.push_back(doubleFromBits(((std::uint64_t{1} << 52) - 1 - bits) | std::uint64_t{1} << 63));
        cases.push_back(doubleFromBits(mix(bits) & 0x800FFFFFFFFFFFFFull));
    }
    // Zeros, infinities and NaNs of both signs, quiet and signalling.
    for (std::uint64_t bits : {0x0000000000000000ull, 0x7FF0000000000000ull, 0x7FF8000000000000ull,
                               0x7FF0000000000001ull, 0x7FFFFFFFFFFFFFFFull, 0x7FF4000000000000ull})
        for (std::uint64_t sign : {0ull, 1ull << 63}) cases.push_back(doubleFromBits(bits | sign));
    return cases;
}

// The groups, each a count of cases and a way to make the values of case i.
struct Group {
    const char *name;
    std::uint64_t count;
    std::uint64_t stride;
    std::atomic<unsigned long> mismatches{0};
};

enum GroupIndex { kWidenedFloats, kExponentGaps, kRandomPairsGroup, kHardCases, kRandomDoublesGroup, kGroupCount };

struct Check {
    Group groups[kGroupCount];
    std::vector<double> hard;
    std::uint64_t chunkStart[kGroupCount + 1];  // chunks of the groups, one after the other
    std::atomic<std::uint64_t> nextChunk{0};
    std::atomic<unsigned long> shown{0};
    std::mutex printing;
};

// The values of case i of a group: one, or a difference and a sum.
int valuesOf(const Check &check, int group, std::uint64_t i, double (&values)[2]) {
    switch (group) {
    case kWidenedFloats:
        values[0] = floatFromBits(static_cast<std::uint32_t>(i));
        return 1;
    case kExponentGaps: {
        std::uint64_t pair = i / kGapSamples;
        std::uint64_t random = mix(i ^ 0x6A9);
        double a = floatWithExponent(static_cast<std::uint32_t>(pair / 255), random);
        double b = floatWithExponent(static_cast<std::uint32_t>(pair % 255), mix(random));
        values[0] = a - b;
        values[1] = a + b;
        return 2;
    }
    case kRandomPairsGroup: {
        std::uint64_t random = mix(i ^ 0xBA1125);
        float a = randomFiniteFloat(random);
        std::uint64_t other = mix(random);
        float b;
        if ((other & 1) != 0) {
            int exponent = static_cast<int>((random >> 32) % 255) + static_cast<int>((other >> 40) % 51) - 25;
            b = floatWithExponent(static_cast<std::uint32_t>(std::clamp(exponent, 0, 254)), other);
        } else {
            b = randomFiniteFloat(other);
        }
        values[0] = static_cast<double>(a) - static_cast<double>(b);
        values[1] = static_cast<double>(a) + static_cast<double>(b);
        return 2;
    }
    case kHardCases:
        values[0] = check.hard[i];
        return 1;
    default:
        values[0] = doubleFromBits(mix(i ^ 0xD0B1E));
        return 1;
    }
}

void checkChunks(Check &check) {
    for (;;) {
        std::uint64_t chunk = check.nextChunk.fetch_add(1);
        if (chunk >= check.chunkStart[kGroupCount]) return;
        int group = 0;
        while (chunk >= check.chunkStart[group + 1]) ++group;
        Group &g = check.groups[group];
        std::uint64_t cases = (g.count + g.stride - 1) / g.stride;  // cases visited
        std::uint64_t first = (chunk - check.chunkStart[group]) * kChunk;
        std::uint64_t last = std::min(first + kChunk, cases);
        for (std::uint64_t n = first; n < last; ++n) {
            double values[2];
            int count = valuesOf(check, group, n * g.stride, values);
            for (int v = 0; v < count; ++v) {
                std::string got = formatFixed(values[v]).text;
                std::string want = printfFixed(values[v]);
                if (got == want) continue;
                g.mismatches.fetch_add(1);
                if (check.shown.fetch_add(1) < kShownMismatches) {
                    std::lock_guard<std::mutex> lock(check.printing);
                    std::printf("%s, case %" PRIu64 ": 0x%016" PRIx64 " (%a): \"%s\", printf gives \"%s\"\n", g.name,
                                n * g.stride, bitsOfDouble(values[v]), values[v], got.c_str(), want.c_str());
                }
            }
        }
    }
}

bool parseStride(const char *text, std::uint64_t &stride) {
    char *end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value == 0) return false;
    stride = value;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::uint64_t stride = 1, hardStride = 1;
    if (argc > 3 || (argc >= 2 && !parseStride(argv[1], stride)) || (argc == 3 && !parseStride(argv[2], hardStride))) {
        std::fprintf(stderr, "usage: %s [STRIDE [HARD_STRIDE]]   (check every STRIDE-th case, every HARD_STRIDE-th hard case)\n",
                     argv[0]);
        return 2;
    }

    static Check check;
    check.hard = hardCases();
    const std::uint64_t counts[kGroupCount] = {std::uint64_t{1} << 32, 255 * 255 * kGapSamples, kRandomPairs,
                                               check.hard.size(), kRandomDoubles};
    const char *names[kGroupCount] = {"widened floats", "exponent gaps", "random pairs", "hard cases",
                                      "random doubles"};
    check.chunkStart[0] = 0;
    for (int g = 0; g < kGroupCount; ++g) {
        check.groups[g].name = names[g];
        check.groups[g].count = counts[g];
        check.groups[g].stride = g == kHardCases ? hardStride : stride;
        std::uint64_t cases = (counts[g] + check.groups[g].stride - 1) / check.groups[g].stride;
        check.chunkStart[g + 1] = check.chunkStart[g] + (cases + kChunk - 1) / kChunk;
    }

    unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) threads.emplace_back(checkChunks, std::ref(check));
    for (std::thread &thread : threads) thread.join();

    unsigned long total = 0;
    for (const Group &g : check.groups) {
        std::uint64_t cases = (g.count + g.stride - 1) / g.stride;
        std::printf("%-15s %12" PRIu64 " cases (every %" PRIu64 "): %lu values differ\n", g.name, cases, g.stride,
                    g.mismatches.load());
        total += g.mismatches.load();
    }
    std::printf("on %u threads: %lu values differ in all\n", threadCount, total);
    return total == 0 ? 0 : 1;
}

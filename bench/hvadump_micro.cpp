// Micro-benchmarks for hvadump's kernel, on the same worst-case inputs as the
// whole-process runs.
//   formatElement: the text of one matrix element; "per_value" is the time
//                  of all values of the file divided by their number.
//   toChars:       the same text from the C++ library's std::to_chars on
//                  the widened value, the baseline the formatter is
//                  measured against (the programs themselves never use it).
//   Report:        the whole report, written to /dev/null.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "element_format.h"
#include "hva_report.h"
#include "worst_cases.h"

namespace {

std::vector<float> valuesOf(const std::vector<std::uint8_t> &hva) {
    std::vector<std::uint8_t> bytes = bench::hvaMatrixBytes(hva);
    std::vector<float> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                             std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return values;
}

char *toCharsElement(char *out, float value) {
    out[0] = ' ';
    out[1] = ' ';
    return std::to_chars(out + 2, out + hvadump::kElementTextMax, static_cast<double>(value),
                         std::chars_format::fixed, 6)
        .ptr;
}

template <char *(*format)(char *, float)>
void formatEach(benchmark::State &state, std::vector<std::uint8_t> (*input)()) {
    const std::vector<float> values = valuesOf(input());
    char text[hvadump::kElementTextMax];
    for (auto _ : state) {
        for (float value : values) {
            char *end = format(text, value);
            benchmark::DoNotOptimize(end);
            benchmark::ClobberMemory();
        }
    }
    const double count = static_cast<double>(values.size());
    state.counters["per_value"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void report(benchmark::State &state, std::vector<std::uint8_t> (*input)()) {
    const std::vector<std::uint8_t> image = input();
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (!sink) {
        state.SkipWithError("no /dev/null");
        return;
    }
    for (auto _ : state)
        if (hvadump::printHvaReport(image.data(), image.size(), sink) != 0) state.SkipWithError("the report failed");
    std::fclose(sink);
}

void formatElement(benchmark::State &state, std::vector<std::uint8_t> (*input)()) {
    formatEach<hvadump::formatElement>(state, input);
}

void toChars(benchmark::State &state, std::vector<std::uint8_t> (*input)()) {
    formatEach<toCharsElement>(state, input);
}

BENCHMARK_CAPTURE(formatElement, d_rotations, bench::rotationsHvaFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(toChars, d_rotations, bench::rotationsHvaFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(formatElement, e_random_bits, bench::randomBitsHvaFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(toChars, e_random_bits, bench::randomBitsHvaFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, d_rotations, bench::rotationsHvaFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, e_random_bits, bench::randomBitsHvaFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Micro-benchmarks for zarnic's kernels, on the same worst-case inputs as the
// whole-process runs, so that a slower kernel shows without process noise.
//   DecodeAndPaint: composing a section's picture; "per_voxel" is the time
//                   of one whole picture divided by its voxels.
//   Report:         the information report, written to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bitmap.h"
#include "operations.h"
#include "worst_cases.h"

namespace {

VoxelDocument *documentOf(const std::vector<std::uint8_t> &bytes) {
    return loadVoxelDocumentFromBytes(bytes.data(), bytes.size());
}

// Sums the run counts of every non-empty column; the inputs are well formed.
std::uint64_t voxelsIn(const PicturePlan &plan) {
    std::uint64_t voxels = 0;
    for (std::uint64_t k = 0; k < std::uint64_t{plan.sizeX} * plan.sizeY; ++k) {
        std::int32_t start = readInt32At(plan.startTable + 4 * k);
        if (start == kEmptyVspan) continue;
        std::int64_t position = static_cast<std::int64_t>(plan.dataOffset) + start;
        std::int64_t last = static_cast<std::int64_t>(plan.dataOffset) + readInt32At(plan.endTable + 4 * k);
        while (position <= last) {
            unsigned count = plan.body[position + 1];
            voxels += count;
            position += 3 + 2 * count;
        }
    }
    return voxels;
}

void decodeAndPaint(benchmark::State &state, std::vector<std::uint8_t> (*input)()) {
    VoxelDocument *document = documentOf(input());
    PicturePlan plan;
    if (!document || planSectionPicture(document, 1, &plan) != PictureResult::ok) {
        state.SkipWithError("the input does not plan");
        releaseVoxelDocument(document);
        return;
    }
    std::vector<std::uint8_t> picture(plan.fileSize);
    DecodeStop stop;
    for (auto _ : state) {
        if (drawSectionPicture(plan, picture.data(), &stop) != PictureResult::ok) {
            state.SkipWithError("the input does not draw");
            break;
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    const double voxels = static_cast<double>(voxelsIn(plan));
    state.counters["voxels"] = voxels;
    state.counters["per_voxel"] =
        benchmark::Counter(voxels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    releaseVoxelDocument(document);
}

void report(benchmark::State &state, std::vector<std::uint8_t> (*input)()) {
    VoxelDocument *document = documentOf(input());
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (!document || !sink) {
        state.SkipWithError("no document or no /dev/null");
    } else {
        for (auto _ : state)
            if (printVoxelInfo(document, sink) != 0) state.SkipWithError("the report failed");
    }
    if (sink) std::fclose(sink);
    releaseVoxelDocument(document);
}

BENCHMARK_CAPTURE(decodeAndPaint, a_most_voxels, bench::mostVoxelsFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeAndPaint, b_largest_picture, bench::largestPictureFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, b_largest_picture, bench::largestPictureFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(report, c_shared_tables, bench::sharedTablesFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

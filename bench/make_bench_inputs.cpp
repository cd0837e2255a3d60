// Writes the benchmark inputs into a folder:
//   a-most-voxels.vxl      b-largest-picture.vxl   c-shared-tables.vxl
//   d-rotations.hva        e-random-bits.hva
//   d-rotations.f32        e-random-bits.f32   (the matrix floats alone)
//   f-empty-runs.vxl       g-one-voxel-runs.vxl    h-full-grid.vxl
//   i-terrain.vxl
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "shared_runs.h"
#include "voxel_builder.h"
#include "worst_cases.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_inputs FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    try {
        const std::vector<std::uint8_t> rotations = bench::rotationsHvaFile();
        const std::vector<std::uint8_t> randomBits = bench::randomBitsHvaFile();
        const struct {
            const char *name;
            std::vector<std::uint8_t> bytes;
        } files[] = {
            {"a-most-voxels.vxl", bench::mostVoxelsFile()},
            {"b-largest-picture.vxl", bench::largestPictureFile()},
            {"c-shared-tables.vxl", bench::sharedTablesFile()},
            {"d-rotations.hva", rotations},
            {"d-rotations.f32", bench::hvaMatrixBytes(rotations)},
            {"e-random-bits.hva", randomBits},
            {"e-random-bits.f32", bench::hvaMatrixBytes(randomBits)},
            {"f-empty-runs.vxl", fixture::sectionsSharingEmptyRunsFile(fixture::kEmptyRunsSections, fixture::kEmptyRunsPerColumn)},
            {"g-one-voxel-runs.vxl", fixture::oneVoxelRunsInEveryColumnFile()},
            {"h-full-grid.vxl", fixture::fullGridFile()},
            {"i-terrain.vxl", bench::terrainFile()},
        };
        for (const auto &file : files) {
            std::string path = folder + "/" + file.name;
            if (!fixture::writeBytes(path, file.bytes)) {
                std::fprintf(stderr, "make_bench_inputs: cannot write %s\n", path.c_str());
                return 1;
            }
            std::printf("%-24s %8zu bytes\n", file.name, file.bytes.size());
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_bench_inputs: %s\n", error.what());
        return 1;
    }
    return 0;
}

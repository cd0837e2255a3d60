// zarnic-export, and zarnic's commands that decode runs, on 1 MiB files
// whose columns share their runs far beyond any model's need: each is
// refused at once, or written at once when its cells are a real model's,
// however its sections share their bytes. Every row has a time limit (see
// CMakeLists.txt), and natively each run must also stay within a second of
// processor time and 256 MB: without the export's budgets the first took
// minutes and the one-voxel runs ten seconds and 300 MB.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "process.h"
#include "shared_runs.h"
#include "voxel_builder.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// The step budget is the full grid spelt one voxel to a run: 255 * 255
// columns and 255 * 255 * 255 runs. Stretches are half the 2^22 faces.
const std::string kTooManySteps =
    "Error: the voxel sections take more than 16646400 columns and runs to decode - corrupt file?\n";
const std::string kTooManyStretches =
    "Error: the voxel sections hold more than 2097152 stretches of cells - corrupt file?\n";

// Sections without cells are each warned of, once the model is built.
std::string noCellsIn(int first, int last) {
    std::string lines;
    for (int section = first; section <= last; ++section)
        lines += "Warning: voxel section " + std::to_string(section) + " has no cells; there is nothing of it to show\n";
    return lines;
}

enum class Shape { emptyRunsEverywhere, noBytes256, noBytes257, oneVoxelRuns, fullGrid };

std::vector<std::uint8_t> fileOf(Shape shape) {
    switch (shape) {
        case Shape::emptyRunsEverywhere:
            return fixture::sectionsSharingEmptyRunsFile(fixture::kEmptyRunsSections, fixture::kEmptyRunsPerColumn);
        case Shape::noBytes256: return fixture::sectionsSharingEmptyRunsFile(256, 0);
        case Shape::noBytes257: return fixture::sectionsSharingEmptyRunsFile(257, 0);
        case Shape::oneVoxelRuns: return fixture::oneVoxelRunsInEveryColumnFile();
        case Shape::fullGrid: return fixture::fullGridFile();
    }
    return {};
}

enum class Program { exporter, zarnic };

struct HostileCase {
    const char *name;
    Shape shape;
    Program program;
    std::vector<std::string> args;
    const char *output;
    std::string out, err;
    int status;
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

const HostileCase kCases[] = {
    // Each section alone walks 65,025 columns and 44,347,050 runs.
    {"empty runs in 4379 sections, glb", Shape::emptyRunsEverywhere, Program::exporter, {"in.vxl", "out.glb"},
     "out.glb", "", kTooManySteps, 1},
    {"empty runs in 4379 sections, vox of the first", Shape::emptyRunsEverywhere, Program::exporter,
     {"1", "in.vxl", "out.vox"}, "out.vox", "", kTooManySteps, 1},
    // 256 sections of 65,025 columns each use the steps exactly; one more
    // passes them, though each section alone takes few.
    {"256 sections of vspans without bytes, glb", Shape::noBytes256, Program::exporter, {"in.vxl", "out.glb"},
     "out.glb", "Voxel model saved as \"out.glb\"\n", noCellsIn(1, 256), 0},
    {"257 sections of vspans without bytes, glb", Shape::noBytes257, Program::exporter, {"in.vxl", "out.glb"},
     "out.glb", "", kTooManySteps, 1},
    {"257 sections of vspans without bytes, glb of the last", Shape::noBytes257, Program::exporter,
     {"257", "in.vxl", "out.glb"}, "out.glb", "Voxel section 257 saved as \"out.glb\"\n", noCellsIn(257, 257), 0},
    // 255 runs of one voxel for each of the 65,025 columns: as many steps and
    // cells as the budgets allow, but every cell a stretch of its own.
    {"one-voxel runs in every column, glb", Shape::oneVoxelRuns, Program::exporter, {"in.vxl", "out.glb"}, "out.glb",
     "", kTooManyStretches, 1},
    {"one-voxel runs in every column, vox", Shape::oneVoxelRuns, Program::exporter, {"in.vxl", "out.vox"}, "out.vox",
     "", kTooManyStretches, 1},
    // The whole model as one .vox scene, and the meshes: the same budgets.
    {"empty runs in 4379 sections, vox of the whole model", Shape::emptyRunsEverywhere, Program::exporter,
     {"in.vxl", "out.vox"}, "out.vox", "", kTooManySteps, 1},
    {"empty runs in 4379 sections, ply", Shape::emptyRunsEverywhere, Program::exporter, {"in.vxl", "out.ply"},
     "out.ply", "", kTooManySteps, 1},
    {"one-voxel runs in every column, stl", Shape::oneVoxelRuns, Program::exporter, {"in.vxl", "out.stl"}, "out.stl",
     "", kTooManyStretches, 1},
    {"one-voxel runs in every column, obj", Shape::oneVoxelRuns, Program::exporter, {"in.vxl", "out.obj"}, "out.obj",
     "", kTooManyStretches, 1},
    // The same cells, one run to a column: a real model.
    {"the full grid, glb", Shape::fullGrid, Program::exporter, {"in.vxl", "out.glb"}, "out.glb",
     "Voxel model saved as \"out.glb\"\n", "", 0},
    // zarnic draws and extracts one section, whose walk its own limit bounds.
    {"empty runs in 4379 sections, zarnic's picture of the last", Shape::emptyRunsEverywhere, Program::zarnic,
     {"-b", "4379", "in.vxl", "out.bmp"}, "out.bmp", "Voxel section 4379 saved as \"out.bmp\"\n", "", 0},
    {"empty runs in 4379 sections, zarnic's extraction of the first", Shape::emptyRunsEverywhere, Program::zarnic,
     {"-e", "1", "in.vxl", "out.vxl"}, "out.vxl", "Saved section 1 as a new voxel file \"out.vxl\"\n", "", 0},
    {"one-voxel runs in every column, zarnic's picture", Shape::oneVoxelRuns, Program::zarnic,
     {"-b", "1", "in.vxl", "out.bmp"}, "out.bmp", "Voxel section 1 saved as \"out.bmp\"\n", "", 0},
};

// The processor time (user and system) and the largest resident size of
// the programs this test has run so far; none where the system cannot tell.
struct Usage {
    double seconds = 0;
    long megabytes = 0;
};

Usage childrenUsage() {
    Usage usage;
#ifndef _WIN32
    struct rusage children {};
    if (getrusage(RUSAGE_CHILDREN, &children) == 0) {
        usage.seconds = static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                        static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
        usage.megabytes = children.ru_maxrss / 1024;  // kilobytes on Linux
    }
#endif
    return usage;
}

// Sanitizers and emulators multiply both figures, and Windows gives none;
// there the time limit alone stands. GCC names the sanitizers with macros,
// clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZARNIC_TESTS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZARNIC_TESTS_SANITIZED 1
#endif

bool usageIsThePrograms() {
#if defined(_WIN32) || defined(ZARNIC_TESTS_SANITIZED)
    return false;
#else
    return testsupport::programCommand(ZARNIC_EXPORT_PATH).size() == 1;
#endif
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, IsRefusedOrExportedAtOnce) {
    const HostileCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(fixture::writeBytes(dir.file("in.vxl"), fileOf(c.shape)));
    testsupport::RunOptions options;
    options.workDir = dir.path();
    const Usage before = childrenUsage();
    RunResult run =
        testsupport::runProgram(c.program == Program::zarnic ? ZARNIC_PATH : ZARNIC_EXPORT_PATH, c.args, options);
    const Usage after = childrenUsage();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(fileExists(dir.file(c.output)), c.status == 0);
    if (usageIsThePrograms()) {
        EXPECT_LT(after.seconds - before.seconds, 1.0) << "seconds of processor time";
        EXPECT_LT(after.megabytes, 256) << "megabytes resident";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A large section beside 800 of one cell each: a file like any
// other, under 1 MiB, whose whole-model .vox scene keeps every section's
// cells until it is written. A section's walk reserves room after the whole
// body's size, not its own, so that room kept for each section would ask
// for gigabytes of address space where the cells take a few megabytes.
TEST(HostileInput, AVoxSceneOfHundredsOfSmallSectionsKeepsOnlyTheirCells) {
    if (!usageIsThePrograms()) GTEST_SKIP() << "the address-space limit needs the program itself, natively";
    fixture::VoxelDescription model;
    fixture::SectionDescription large = fixture::section("large", 255, 255, 1);
    fixture::fillCells(large, [](int, int, int) { return 1; });
    model.sections.push_back(large);
    for (int k = 0; k < 800; ++k) {
        fixture::SectionDescription small = fixture::section("small", 1, 1, 1);
        small.voxels.push_back({0, 0, 0, 2});
        model.sections.push_back(small);
    }
    const std::vector<std::uint8_t> bytes = fixture::buildVoxel(model).bytes;
    ASSERT_LT(bytes.size(), 1u << 20);
    TempDir dir;
    ASSERT_TRUE(fixture::writeBytes(dir.file("in.vxl"), bytes));
    testsupport::RunOptions options;
    options.workDir = dir.path();
    // 256 MB of address space, the same as the resident limit above.
    RunResult run = testsupport::runProgram(
        "/bin/sh", {"-c", "ulimit -v 262144 && exec \"$0\" \"$@\"", ZARNIC_EXPORT_PATH, "in.vxl", "out.vox"},
        options);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Voxel model saved as \"out.vox\"\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fileExists(dir.file("out.vox")));
}

TEST(HostileInput, AnExistingOutputIsKept) {
    TempDir dir;
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    ASSERT_TRUE(fixture::writeBytes(dir.file("in.vxl"), fileOf(Shape::oneVoxelRuns)));
    ASSERT_TRUE(fixture::writeBytes(dir.file("out.glb"), old));
    testsupport::RunOptions options;
    options.workDir = dir.path();
    RunResult run = testsupport::runProgram(ZARNIC_EXPORT_PATH, {"in.vxl", "out.glb"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kTooManyStretches);
    EXPECT_EQ(readFile(dir.file("out.glb")), old);
}

}  // namespace

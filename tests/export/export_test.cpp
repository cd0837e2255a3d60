// zarnic-export: its command line, the faces it writes and where, the glTF
// container and palette picture, the .vox chunks and colours, and the
// sections it refuses as the bitmap command does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cells.h"
#include "devices.h"
#include "export_messages.h"
#include "export_models.h"
#include "export_run.h"
#include "fault_injection.h"
#include "formats.h"
#include "glb_reader.h"
#include "helpers.h"
#include "process.h"
#include "voxel_builder.h"

using exporttest::ExportRun;
using exporttest::exportedGlb;
using exporttest::runExport;
using exporttest::testName;
using fixture::SectionDescription;
using fixture::Voxel;
using fixture::VoxelDescription;
using glbtest::Glb;
using glbtest::Json;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// The usage text is the program's own, written once in its messages; the
// rows check where it goes and with which status.
const std::string kUsage = kExportUsageText;
const std::string kOutOfRange = "Voxel section out of range\n";

VoxelDescription oneSection(std::uint8_t sizeX, std::uint8_t sizeY, std::uint8_t sizeZ, std::vector<Voxel> voxels,
                            std::array<float, 3> low = {-1, -1, 0}, std::array<float, 3> high = {1, 1, 2}) {
    VoxelDescription model;
    SectionDescription section;
    section.name = "one";
    section.sizeX = sizeX;
    section.sizeY = sizeY;
    section.sizeZ = sizeZ;
    section.voxels = std::move(voxels);
    section.minBounds = low;
    section.maxBounds = high;
    model.sections.push_back(section);
    return model;
}

VoxelDescription twoSections() {
    VoxelDescription model = oneSection(1, 1, 1, {{0, 0, 0, 5}});
    model.sections[0].name = "first";
    SectionDescription second;
    second.name = "second";
    second.sizeX = 2;
    second.sizeY = 1;
    second.sizeZ = 1;
    second.voxels = {{0, 0, 0, 6}, {1, 0, 0, 6}};
    second.transform = {1, 0, 0, 7.5f, 0, 1, 0, -2, 0, 0, 1, 0.25f};
    model.sections.push_back(second);
    return model;
}

// ---- The command line -------------------------------------------------------

struct CliCase {
    const char *name;
    std::vector<std::string> args;
    std::string out, err;
    int status;
    const char *output;  // the file that must (status 0) or must not (status 1) be there; null: none
};

// ctest lists a row by its name, not by its bytes.
void PrintTo(const CliCase &c, std::ostream *os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, GivesExactStreamsAndStatus) {
    const CliCase &c = GetParam();
    ExportRun e(fixture::buildVoxel(twoSections()).bytes, c.args, c.output ? c.output : "none");
    EXPECT_EQ(e.run.out, c.out);
    EXPECT_EQ(e.run.err, c.err);
    EXPECT_EQ(e.run.status, c.status);
    if (c.output) {
        EXPECT_EQ(e.wrote, c.status == 0) << c.output;
    }
}

const CliCase kCliCases[] = {
    {"no arguments prints the usage", {}, kUsage, "", 0, nullptr},
    {"one argument is refused with the usage", {"in.vxl"}, "", kUsage, 1, nullptr},
    {"--help prints the usage and succeeds", {"--help"}, kUsage, "", 0, nullptr},
    {"--version names the program and the release", {"--version"}, "zarnic-export " ZARNIC_VERSION "\n", "", 0,
     nullptr},
    {"--help is an option only alone", {"--help", "in.vxl", "out.glb"}, "", "Invalid section number \"--help\"\n", 1,
     "out.glb"},
    {"an option's spelling is exact", {"--HELP"}, "", kUsage, 1, nullptr},
    {"four arguments are refused with the usage", {"1", "in.vxl", "out.glb", "more"}, "", kUsage, 1, "out.glb"},
    {"whole model as glb", {"in.vxl", "out.glb"}, "Voxel model saved as \"out.glb\"\n", "", 0, "out.glb"},
    {"one section as glb", {"2", "in.vxl", "out.glb"}, "Voxel section 2 saved as \"out.glb\"\n", "", 0, "out.glb"},
    {"vox without a section is the whole model", {"in.vxl", "out.vox"}, "Voxel model saved as \"out.vox\"\n", "", 0,
     "out.vox"},
    {"vox of section 2", {"2", "in.vxl", "out.vox"}, "Voxel section 2 saved as \"out.vox\"\n", "", 0, "out.vox"},
    {"extension in capitals", {"in.vxl", "OUT.GLB"}, "Voxel model saved as \"OUT.GLB\"\n", "", 0, "OUT.GLB"},
    {"mixed-case vox extension", {"1", "in.vxl", "out.VoX"}, "Voxel section 1 saved as \"out.VoX\"\n", "", 0, "out.VoX"},
    {"unknown extension", {"in.vxl", "out.gltf"}, "", "Error: output \"out.gltf\" must end in .glb, .stl, .ply, .obj or .vox\n", 1,
     "out.gltf"},
    {"extension without a dot", {"in.vxl", "outglb"}, "", "Error: output \"outglb\" must end in .glb, .stl, .ply, .obj or .vox\n", 1,
     "outglb"},
    {"extension checked before the input is loaded", {"missing.vxl", "out.gltf"}, "",
     "Error: output \"out.gltf\" must end in .glb, .stl, .ply, .obj or .vox\n", 1, "out.gltf"},
    {"whole model as stl", {"in.vxl", "out.stl"}, "Voxel model saved as \"out.stl\"\n", "", 0, "out.stl"},
    {"one section as ply", {"1", "in.vxl", "out.PLY"}, "Voxel section 1 saved as \"out.PLY\"\n", "", 0, "out.PLY"},
    {"whole model as obj", {"in.vxl", "out.obj"}, "Voxel model saved as \"out.obj\"\n", "", 0, "out.obj"},
    {"a scale", {"--scale", "0.5", "in.vxl", "out.glb"}, "Voxel model saved as \"out.glb\"\n", "", 0, "out.glb"},
    {"the smallest and largest scales", {"--scale", "0.000001", "--scale", "1e6", "in.vxl", "out.glb"},
     "Voxel model saved as \"out.glb\"\n", "", 0, "out.glb"},
    {"placement by the bounds alone", {"--no-transform", "2", "in.vxl", "out.stl"},
     "Voxel section 2 saved as \"out.stl\"\n", "", 0, "out.stl"},
    {"a scale of 0", {"--scale", "0", "in.vxl", "out.glb"}, "",
     "Invalid scale \"0\": a number from 0.000001 to 1000000 is needed\n", 1, "out.glb"},
    {"a scale beyond a million", {"--scale", "1000001", "in.vxl", "out.glb"}, "",
     "Invalid scale \"1000001\": a number from 0.000001 to 1000000 is needed\n", 1, "out.glb"},
    {"a scale that is not a number", {"--scale", "2x", "in.vxl", "out.glb"}, "",
     "Invalid scale \"2x\": a number from 0.000001 to 1000000 is needed\n", 1, "out.glb"},
    {"a scale not finite", {"--scale", "nan", "in.vxl", "out.glb"}, "",
     "Invalid scale \"nan\": a number from 0.000001 to 1000000 is needed\n", 1, "out.glb"},
    {"a scale after a blank", {"--scale", " 2", "in.vxl", "out.glb"}, "",
     "Invalid scale \" 2\": a number from 0.000001 to 1000000 is needed\n", 1, "out.glb"},
    {"a scale without its number is the usage", {"--scale"}, "", kUsage, 1, nullptr},
    {"a scale for vox is refused", {"--scale", "2", "1", "in.vxl", "out.vox"}, "",
     "Error: a .vox model counts in cells, so --scale does not apply to it\n", 1, "out.vox"},
    {"an unknown option is no section", {"--scale=2", "in.vxl", "out.glb"}, "", "Invalid section number \"--scale=2\"\n",
     1, "out.glb"},
    {"section with letters", {"2x", "in.vxl", "out.glb"}, "", "Invalid section number \"2x\"\n", 1, "out.glb"},
    {"negative section", {"-1", "in.vxl", "out.glb"}, "", "Invalid section number \"-1\"\n", 1, "out.glb"},
    {"empty section", {"", "in.vxl", "out.glb"}, "", "Invalid section number \"\"\n", 1, "out.glb"},
    {"section one past the 32-bit range", {"2147483648", "in.vxl", "out.glb"}, "",
     "Invalid section number \"2147483648\"\n", 1, "out.glb"},
    {"largest 32-bit section is out of range", {"2147483647", "in.vxl", "out.glb"}, "", kOutOfRange, 1, "out.glb"},
    {"section 0", {"0", "in.vxl", "out.glb"}, "", kOutOfRange, 1, "out.glb"},
    {"section one past the count", {"3", "in.vxl", "out.vox"}, "", kOutOfRange, 1, "out.vox"},
    {"input that does not open", {"missing.vxl", "out.glb"}, "", "Error: \"missing.vxl\": Couldn't open file\n", 1,
     "out.glb"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kCliCases),
                         [](const auto &info) { return testName(info.param.name); });

TEST(CommandLineOutput, TheInputIsNeverWrittenOver) {
    // A voxel file that happens to carry an output's extension, named as
    // the output once as it is and once by another spelling.
    const std::vector<std::uint8_t> model = fixture::buildVoxel(twoSections()).bytes;
    for (const char *name : {"model.glb", "model.vox", "model.stl", "model.ply", "model.obj"}) {
        for (const std::string &output : {std::string(name), "./" + std::string(name)}) {
            SCOPED_TRACE(output);
            TempDir dir;
            ASSERT_TRUE(fixture::writeBytes(dir.file(name), model));
            RunResult run = runExport(dir, {name, output});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "Error writing output file \"" + output + "\": it is the input file\n");
            EXPECT_EQ(readFile(dir.file(name)), model);
        }
    }
}

#ifndef _WIN32
// Standard error's or standard output's own file named as the output,
// however the shell opened it: the warning goes to the old file first (the
// success line after), and the export then replaces that file whole, so the
// output holds the .glb alone, without the lines or the old file's tail.
TEST(CommandLineOutput, AStreamsOwnFileHoldsTheExportAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::uint8_t> model =
        fixture::buildVoxel(oneSection(1, 1, 1, {{0, 0, 0, 3}}, {nan, -1, 0}, {1, 1, 2})).bytes;
    const std::string warning =
        "Warning: voxel section 1 has bounds that cannot place it; it is written one unit per cell from the origin\n";
    TempDir fresh;
    ASSERT_TRUE(fixture::writeBytes(fresh.file("in.vxl"), model));
    RunResult plain = runExport(fresh, {"in.vxl", "out.glb"});
    ASSERT_EQ(plain.err, warning);
    const std::vector<std::uint8_t> expected = readFile(fresh.file("out.glb"));
    std::string program;
    for (const std::string &word : testsupport::programCommand(ZARNIC_EXPORT_PATH)) program += "'" + word + "' ";
    // The format comes from the output's extension, so /dev/stderr is no name
    // for an export.
    for (const char *redirection : {"2<>out.glb", "2>>out.glb", "1<>out.glb", "1>>out.glb"}) {
        SCOPED_TRACE(redirection);
        TempDir dir;
        ASSERT_TRUE(fixture::writeBytes(dir.file("in.vxl"), model));
        ASSERT_TRUE(fixture::writeBytes(dir.file("out.glb"), std::vector<std::uint8_t>(20000, 'x')));
        testsupport::RunOptions options;
        options.workDir = dir.path();
        RunResult run = testsupport::runProgram(
            "/bin/sh", {"-c", "exec " + program + "in.vxl out.glb " + redirection}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(dir.file("out.glb")), expected);
        EXPECT_EQ(testsupport::folderEntries(dir.path()), (std::set<std::string>{"in.vxl", "out.glb"}));
    }
}

// A pipe that nothing reads, as every format's output, is refused at once
// with the reason, where opening it to write would wait for a reader for
// ever. The run is ended after 20 s all the same, so that a fault fails the
// test instead of hanging it.
TEST(CommandLineOutput, APipeThatNothingReadsIsRefusedAtOnce) {
    const std::vector<std::uint8_t> model = fixture::buildVoxel(twoSections()).bytes;
    std::string program;
    for (const std::string &word : testsupport::programCommand(ZARNIC_EXPORT_PATH)) program += "'" + word + "' ";
    for (const char *output : {"pipe.glb", "pipe.vox", "pipe.stl", "pipe.ply", "pipe.obj"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        ASSERT_TRUE(fixture::writeBytes(dir.file("in.vxl"), model));
        ASSERT_EQ(mkfifo(dir.file(output).c_str(), 0644), 0);
        testsupport::RunOptions options;
        options.workDir = dir.path();
        RunResult run =
            testsupport::runProgram("/bin/sh", {"-c", "exec timeout 20 " + program + "in.vxl " + output}, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "Error writing output file \"" + std::string(output) + "\": it is a pipe that nothing reads\n");
        // The materials of an OBJ file are written first, and stay.
        std::set<std::string> entries = {"in.vxl", output};
        if (std::string(output) == "pipe.obj") entries.insert("pipe.mtl");
        EXPECT_EQ(testsupport::folderEntries(dir.path()), entries);
    }
}
#endif

#ifndef _WIN32
// An output that takes no byte (its name a link to a device that is always
// full): each format's file fails with the writer's message and no success
// line. OBJ's materials, written first, are a file of their own.
TEST(CommandLineOutput, AnOutputThatTakesNoByteIsAnError) {
    for (const char *name : {"out.glb", "out.vox", "out.stl", "out.ply", "out.obj"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string full = testsupport::fullDevice(dir);
        if (full.empty()) GTEST_SKIP() << "no device that is always full here";
        ASSERT_TRUE(fixture::writeBytes(dir.file("in.vxl"), fixture::buildVoxel(twoSections()).bytes));
        ASSERT_EQ(symlink(full.c_str(), dir.file(name).c_str()), 0);
        RunResult run = runExport(dir, {"in.vxl", name});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Error writing output file \"" + std::string(name) + "\"\n");
        EXPECT_EQ(run.status, 1);
    }
}
#endif

// ---- A standard output that does not take the text ------------------------------

// The usage and the success line are checked once, at the end, as zarnic
// does: a device that is full, a terminal whose window was closed, a write
// that fails once are each a failure with its message, and an output written
// before the success line is complete all the same.
enum class Sink { fullDevice, closedDescriptor, hungUpTerminal, oneWriteFails };

struct StdoutFailureCase {
    const char *name;
    std::vector<std::string> args;
    Sink sink;
};

void PrintTo(const StdoutFailureCase &c, std::ostream *os) { *os << c.name; }

const StdoutFailureCase kStdoutFailures[] = {
    {"usage to a full device", {"--help"}, Sink::fullDevice},
    {"usage to a terminal that has gone", {}, Sink::hungUpTerminal},
    {"version to a closed descriptor", {"--version"}, Sink::closedDescriptor},
    {"success line to a full device", {"in.vxl", "out.glb"}, Sink::fullDevice},
    {"success line to a closed descriptor", {"1", "in.vxl", "out.vox"}, Sink::closedDescriptor},
    {"success line to a terminal that has gone", {"in.vxl", "out.glb"}, Sink::hungUpTerminal},
    {"success line, its one write failing", {"in.vxl", "out.stl"}, Sink::oneWriteFails},
};

class StandardOutput : public ::testing::TestWithParam<StdoutFailureCase> {};

TEST_P(StandardOutput, ThatFailsIsReportedAndTheOutputKept) {
    const StdoutFailureCase &c = GetParam();
    const std::vector<std::uint8_t> model = fixture::buildVoxel(twoSections()).bytes;
    const std::string output = c.args.size() > 1 ? c.args.back() : "";
    std::vector<std::uint8_t> expected;
    if (!output.empty()) {
        ExportRun plain(model, c.args, output);
        ASSERT_EQ(plain.run.status, 0) << plain.run.err;
        expected = plain.written;
    }
    TempDir dir;
    ASSERT_TRUE(fixture::writeBytes(dir.file("in.vxl"), model));
    testsupport::RunOptions options;
    options.workDir = dir.path();
    RunResult run;
    switch (c.sink) {
    case Sink::fullDevice:
        options.stdoutPath = testsupport::fullDevice(dir);
        if (options.stdoutPath.empty()) GTEST_SKIP() << "no device that is always full here";
        break;
    case Sink::closedDescriptor:
        options.closeStdout = true;
        break;
    case Sink::hungUpTerminal:
        options.stdoutDescriptor = testsupport::hungUpTerminal();
        if (options.stdoutDescriptor < 0) GTEST_SKIP() << "no pseudo-terminal here";
        break;
    case Sink::oneWriteFails:
        SKIP_WITHOUT_FAULT_INJECTION();
        break;
    }
    if (c.sink == Sink::oneWriteFails)
        run = testsupport::runWithFaults({"-e", "inject=write:error=EIO:when=1"}, ZARNIC_EXPORT_PATH, c.args, options);
    else
        run = testsupport::runProgram(ZARNIC_EXPORT_PATH, c.args, options);
#ifndef _WIN32
    if (options.stdoutDescriptor >= 0) close(options.stdoutDescriptor);
#endif
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, "Error writing to standard output\n");
    EXPECT_EQ(run.status, 1);
    if (!output.empty()) {
        ASSERT_TRUE(fileExists(dir.file(output)));
        EXPECT_EQ(readFile(dir.file(output)), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardOutput, ::testing::ValuesIn(kStdoutFailures),
                         [](const auto &info) { return testName(info.param.name); });

// ---- Corrupt sections: the bitmap command's lines, no output ---------------

// The bitmap's worked example: 2 x 1 x 3, whose second column's end entry,
// made 15 instead of 16, has its second run reach one byte beyond it. The
// decoding stops at z = 3 in column (1, 0), one byte late, and names the
// addresses of data bytes 18 and 15: 3 apart.
fixture::BuiltVoxel lateColumn(int sections) {
    VoxelDescription model;
    for (int i = 0; i < sections; ++i) {
        SectionDescription section;
        section.sizeX = 2;
        section.sizeY = 1;
        section.sizeZ = 3;
        section.rawColumns = {{0, {0, 2, 5, 0, 7, 0, 2}}, {1, {0, 1, 9, 0, 1, 1, 1, 4, 0, 1}}};
        model.sections.push_back(section);
    }
    fixture::BuiltVoxel built = fixture::buildVoxel(model);
    fixture::pokeInt32(built.bytes, built.endTableAt(sections - 1) + 4, 15);
    return built;
}

// The distance between the two addresses of "Segment ends at %p, marked to end at %p\n".
bool addressDistance(const std::string &line, unsigned long long *distance) {
    const std::string lead = "Segment ends at ", middle = ", marked to end at ";
    std::size_t split = line.find(middle);
    if (line.rfind(lead, 0) != 0 || split == std::string::npos || line.back() != '\n') return false;
    auto parse = [](std::string text, unsigned long long *value) {
        if (text.rfind("0x", 0) == 0) text = text.substr(2);
        if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        *value = std::stoull(text, nullptr, 16);
        return true;
    };
    unsigned long long stopped = 0, marked = 0;
    if (!parse(line.substr(lead.size(), split - lead.size()), &stopped) ||
        !parse(line.substr(split + middle.size(), line.size() - 1 - split - middle.size()), &marked))
        return false;
    *distance = stopped - marked;
    return true;
}

TEST(CorruptSections, AreRefusedWithTheBitmapLinesAndNoOutput) {
    const std::string decodeLine = "Error decoding voxel stream at coordinate (1,0,3) - corrupt file?\n";
    struct Row {
        const char *name;
        std::vector<std::string> args;
        const char *output;
        int sections;
    } rows[] = {
        {"glb of the whole model", {"in.vxl", "out.glb"}, "out.glb", 1},
        {"glb of the section", {"1", "in.vxl", "out.glb"}, "out.glb", 1},
        {"vox of the section", {"in.vxl", "out.vox"}, "out.vox", 1},
        {"glb of a model whose second section is corrupt", {"in.vxl", "out.glb"}, "out.glb", 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExportRun e(lateColumn(row.sections).bytes, row.args, row.output);
        EXPECT_EQ(e.run.status, 1);
        EXPECT_EQ(e.run.out, "");
        ASSERT_EQ(e.run.err.substr(0, decodeLine.size()), decodeLine) << e.run.err;
        unsigned long long distance = 0;
        ASSERT_TRUE(addressDistance(e.run.err.substr(decodeLine.size()), &distance)) << e.run.err;
        EXPECT_EQ(distance, 3u);
        EXPECT_FALSE(e.wrote);
    }
}

TEST(CorruptSections, OutsideTheFileAndAnExistingOutputKept) {
    // Section 2's start table offset points past the body.
    fixture::BuiltVoxel built = fixture::buildVoxel(twoSections());
    fixture::pokeUint32(built.bytes, built.footerAt(1) + fixture::kStartOffsetAt, 0x7FFFFFF0u);
    const std::string outside = "Error: voxel section 2 lies outside the file - corrupt file?\n";
    for (const char *output : {"out.glb", "out.vox"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        ASSERT_TRUE(fixture::writeBytes(dir.file("in.vxl"), built.bytes));
        ASSERT_TRUE(fixture::writeBytes(dir.file(output), {'o', 'l', 'd'}));
        RunResult run = runExport(dir, {"2", "in.vxl", output});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, outside);
        EXPECT_EQ(readFile(dir.file(output)), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    }
    // Section 1 alone is well formed and exports.
    ExportRun e(built.bytes, {"1", "in.vxl", "out.glb"}, "out.glb");
    EXPECT_EQ(e.run.status, 0) << e.run.err;
}

// The header's section count is only a claim: a file that claims every
// section a 32-bit count holds, with room for two, is refused at its first
// missing section in every whole-model format, without taking room for the
// sections it claims.
TEST(CorruptSections, AClaimOfMoreSectionsThanTheFileHoldsIsRefusedAtTheFirst) {
    fixture::BuiltVoxel built = fixture::buildVoxel(twoSections());
    fixture::pokeUint32(built.bytes, fixture::kSectionCountAt, 0x7FFFFFFFu);
    // 28 bytes of section header for each claimed section put the first
    // section's body far past the end of the file.
    const std::string outside = "Error: voxel section 1 lies outside the file - corrupt file?\n";
    for (const char *output : {"out.glb", "out.stl", "out.ply", "out.obj", "out.vox"}) {
        SCOPED_TRACE(output);
        ExportRun e(built.bytes, {"in.vxl", output}, output);
        EXPECT_EQ(e.run.status, 1);
        EXPECT_EQ(e.run.out, "");
        EXPECT_EQ(e.run.err, outside);
        EXPECT_FALSE(e.wrote);
    }
}

// ---- Geometry -------------------------------------------------------------

struct Point {
    double x, y, z;
};

// The mesh of node `node`: its positions, normals and texture coordinates
// by vertex, and its indices.
struct Mesh {
    std::vector<Point> positions, normals;
    std::vector<std::pair<double, double>> texcoords;
    std::vector<std::uint64_t> indices;
    std::uint64_t indexType = 0;
    std::vector<double> min, max;
};

Mesh meshOf(const Glb &glb, std::size_t node) {
    Mesh mesh;
    const Json &primitive = glb.json["meshes"][glb.json["nodes"][node]["mesh"].integer()]["primitives"][0];
    const Json &attributes = primitive["attributes"];
    auto points = [&](const char *name) {
        std::vector<double> v = glbtest::accessorValues(glb, attributes[name].integer());
        std::vector<Point> out;
        for (std::size_t i = 0; i + 2 < v.size(); i += 3) out.push_back({v[i], v[i + 1], v[i + 2]});
        return out;
    };
    mesh.positions = points("POSITION");
    mesh.normals = points("NORMAL");
    std::vector<double> t = glbtest::accessorValues(glb, attributes["TEXCOORD_0"].integer());
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) mesh.texcoords.emplace_back(t[i], t[i + 1]);
    for (double i : glbtest::accessorValues(glb, primitive["indices"].integer()))
        mesh.indices.push_back(static_cast<std::uint64_t>(i));
    const Json &positionAccessor = glb.json["accessors"][attributes["POSITION"].integer()];
    mesh.indexType = glb.json["accessors"][primitive["indices"].integer()]["componentType"].integer();
    for (int k = 0; k < 3; ++k) {
        mesh.min.push_back(positionAccessor["min"][static_cast<std::size_t>(k)].value);
        mesh.max.push_back(positionAccessor["max"][static_cast<std::size_t>(k)].value);
    }
    return mesh;
}

// Every triangle is wound counter-clockwise seen from the side its normal
// points to, and its vertices' normals are that side.
void expectWoundOutwards(const Mesh &mesh) {
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const Point &a = mesh.positions.at(mesh.indices[t]);
        const Point &b = mesh.positions.at(mesh.indices[t + 1]);
        const Point &c = mesh.positions.at(mesh.indices[t + 2]);
        const Point u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        const Point cross{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const Point &n = mesh.normals.at(mesh.indices[t]);
        const double along = cross.x * n.x + cross.y * n.y + cross.z * n.z;
        const double length = std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
        EXPECT_GT(length, 0) << "triangle " << t / 3 << " has no area";
        EXPECT_NEAR(along, length, 1e-9 * length) << "triangle " << t / 3 << " faces away from its normal";
    }
}

struct GeometryCase {
    const char *name;
    VoxelDescription model;
    std::size_t triangles, vertices;
    std::vector<double> min, max;  // glTF X, Y, Z: the section's x, z, y
};

void PrintTo(const GeometryCase &c, std::ostream *os) { *os << c.name; }

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, TrianglesAndBounds) {
    const GeometryCase &c = GetParam();
    Glb glb = exportedGlb(c.model);
    Mesh mesh = meshOf(glb, 0);
    EXPECT_EQ(mesh.indices.size(), 3 * c.triangles);
    EXPECT_EQ(mesh.positions.size(), c.vertices);
    EXPECT_EQ(mesh.indexType, 5123u);
    EXPECT_EQ(mesh.min, c.min);
    EXPECT_EQ(mesh.max, c.max);
    expectWoundOutwards(mesh);
}

// The builder's bounds are (-1, -1, 0) to (1, 1, 2). One cell across them:
// X (x) from -1 to 1, Y (z) from 0 to 2, Z (y) from -1 to 1.
const GeometryCase kGeometryCases[] = {
    {"one voxel", oneSection(1, 1, 1, {{0, 0, 0, 3}}), 12, 24, {-1, 0, -1}, {1, 2, 1}},
    {"solid box of one colour", fixture::solidBoxModel(), 12, 24, {-1.5, 0, -1}, {1.5, 4, 1}},
    // 2 x 1 x 1 over x from -1 to 1: cells one unit wide. Each cell shows
    // five faces; of one colour the pairs in a plane merge.
    {"two colours side by side are not merged", oneSection(2, 1, 1, {{0, 0, 0, 3}, {1, 0, 0, 4}}), 20, 40,
     {-1, 0, -1}, {1, 2, 1}},
    {"one colour side by side is merged", oneSection(2, 1, 1, {{0, 0, 0, 3}, {1, 0, 0, 3}}), 12, 24, {-1, 0, -1},
     {1, 2, 1}},
    // sizeZ 2 over z from 0 to 2: one unit a cell, so the cell at z = 5 spans 5 to 6.
    {"a cell above sizeZ lies above the box", oneSection(1, 1, 2, {{0, 0, 5, 3}}), 12, 24, {-1, 5, -1}, {1, 6, 1}},
    // An L of three cells, one colour, in the x-y plane: the top and bottom
    // are each two rectangles, the bar from (0, 0) to (2, 1) and the cell at
    // (0, 1), and the outline six faces round, two of them two cells long.
    // The bar's side along y = 1 passes the cell's corner at x = 1: the bar
    // is a polygon of five points, three triangles, on the top and on the
    // bottom. The face across x = 0 spans y from 0 to 2 and passes the
    // corners at y = 1 of the top and bottom: six points, four triangles.
    // 3 + 2 + 3 + 2 + 4 + 5 * 2 = 24 triangles, 5 + 4 + 5 + 4 + 6 + 5 * 4 =
    // 44 points.
    {"an L of one colour", oneSection(2, 2, 1, {{0, 0, 0, 3}, {1, 0, 0, 3}, {0, 1, 0, 3}}), 24, 44, {-1, 0, -1},
     {1, 2, 1}},
    // The cell at (0, 1) of a colour of its own: the face across x = 0 is
    // two squares now, meeting at their corners, but the bar's side still
    // passes the cell's corner on the top and bottom. 3 + 2 + 3 + 2 + 2 * 2
    // + 5 * 2 = 24 triangles, where merging alone made 22; 5 + 4 + 5 + 4 +
    // 7 * 4 = 46 points.
    {"an L of two colours", oneSection(2, 2, 1, {{0, 0, 0, 3}, {1, 0, 0, 3}, {0, 1, 0, 4}}), 24, 46, {-1, 0, -1},
     {1, 2, 1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Geometry, ::testing::ValuesIn(kGeometryCases),
                         [](const auto &info) { return testName(info.param.name); });

TEST(Geometry, OneVoxelHasItsEightCornersAndOneFaceEachWay) {
    Mesh mesh = meshOf(exportedGlb(oneSection(1, 1, 1, {{0, 0, 0, 3}})), 0);
    std::set<std::vector<double>> corners, normals;
    for (const Point &p : mesh.positions) corners.insert({p.x, p.y, p.z});
    for (const Point &n : mesh.normals) normals.insert({n.x, n.y, n.z});
    std::set<std::vector<double>> expected;
    for (double x : {-1, 1})
        for (double y : {0, 2})
            for (double z : {-1, 1}) expected.insert({x, y, z});
    EXPECT_EQ(corners, expected);
    EXPECT_EQ(normals, (std::set<std::vector<double>>{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}));
    // Colour 3 is the texel from 3/256 to 4/256: its centre is 3.5/256.
    for (const auto &t : mesh.texcoords) EXPECT_EQ(t, std::make_pair(3.5 / 256, 0.5));
    // Each face: its four corners lie in the plane its normal names.
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        const Point &p = mesh.positions[v], &n = mesh.normals[v];
        if (n.x != 0) {
            EXPECT_EQ(p.x, n.x);
        }
        if (n.y != 0) {
            EXPECT_EQ(p.y, n.y > 0 ? 2 : 0);
        }
        if (n.z != 0) {
            EXPECT_EQ(p.z, n.z);
        }
    }
}

TEST(Geometry, MarkersLieAlongTheirAxes) {
    // One unit per cell from the origin: a cell's centre is at its
    // coordinates plus a half, the section's x, y, z being X, Z, Y.
    Mesh mesh = meshOf(exportedGlb(fixture::markerModel()), 0);
    std::map<int, Point> sum;
    std::map<int, int> count;
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        const int colour = static_cast<int>(mesh.texcoords[v].first * 256);
        sum[colour].x += mesh.positions[v].x;
        sum[colour].y += mesh.positions[v].y;
        sum[colour].z += mesh.positions[v].z;
        ++count[colour];
    }
    const std::map<int, std::vector<double>> centres = {{fixture::kMarkerWhite, {0.5, 0.5, 0.5}},
                                                        {fixture::kMarkerRed, {4.5, 0.5, 0.5}},
                                                        {fixture::kMarkerGreen, {0.5, 0.5, 3.5}},
                                                        {fixture::kMarkerBlue, {0.5, 2.5, 0.5}}};
    ASSERT_EQ(count.size(), 4u);
    for (const auto &[colour, centre] : centres) {
        ASSERT_EQ(count[colour], 24) << colour;  // six faces of four corners
        EXPECT_EQ((std::vector<double>{sum[colour].x / 24, sum[colour].y / 24, sum[colour].z / 24}), centre) << colour;
    }
    expectWoundOutwards(mesh);
}

// With equal positions welded, every edge is used by an even number of
// triangles: two, or four where cells meet along an edge alone. An edge that
// a neighbour's side passes in a T-junction is used once, and shows here.
void expectClosed(const Mesh &mesh) {
    std::map<std::vector<double>, std::size_t> welded;
    std::vector<std::size_t> ids;
    for (const Point &p : mesh.positions) ids.push_back(welded.emplace(std::vector<double>{p.x, p.y, p.z}, welded.size()).first->second);
    std::map<std::pair<std::size_t, std::size_t>, int> uses;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            std::size_t a = ids.at(mesh.indices[t + k]), b = ids.at(mesh.indices[t + (k + 1) % 3]);
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    int odd = 0;
    for (const auto &[edge, count] : uses) odd += count % 2;
    EXPECT_EQ(odd, 0) << "edges used an odd number of times";
}

// A ball of radius 5.5 in bands of three colours, a staircase of one
// colour, and cells meeting along an edge only: shapes whose merged
// rectangles meet in T-junctions.
VoxelDescription banded(int size, int (*colourOf)(int, int, int)) {
    VoxelDescription model;
    SectionDescription section = fixture::section("shape", static_cast<std::uint8_t>(size),
                                                  static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size));
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y)
            for (int z = 0; z < size; ++z) {
                const int colour = colourOf(x, y, z);
                if (colour >= 0) section.voxels.push_back({x, y, z, static_cast<std::uint8_t>(colour)});
            }
    model.sections.push_back(section);
    return model;
}

TEST(Watertight, EveryEdgeIsSharedAndNoTriangleIsFlat) {
    struct Row {
        const char *name;
        VoxelDescription model;
    } rows[] = {
        {"ball in bands", banded(12, [](int x, int y, int z) {
             const double dx = x - 5.5, dy = y - 5.5, dz = z - 5.5;
             return dx * dx + dy * dy + dz * dz <= 5.5 * 5.5 ? 10 + z / 4 : -1;
         })},
        {"staircase", banded(6, [](int x, int y, int z) { return z <= x && y < 4 ? 7 : -1; })},
        {"cells meeting along an edge", banded(3, [](int x, int y, int z) { return (x + y) % 2 == 0 && z < 2 ? 5 : -1; })},
        // Merged alone, the bar's side along y = 1 would pass the corner of
        // the cell of the other colour at x = 1, top and bottom.
        {"an L of two colours", oneSection(2, 2, 1, {{0, 0, 0, 3}, {1, 0, 0, 3}, {0, 1, 0, 4}})},
        // A bar of three cells with two of other colours beside it: its top
        // and bottom each pass two corners, in the order the side runs; and
        // the L again. A cell far up in the far corner takes the planes past
        // what one grid of bits holds (256 x 256 x 2,102), so the corners are
        // found the other way.
        {"a comb and an L under a cell far up",
         oneSection(255, 255, 1, {{0, 0, 0, 3}, {1, 0, 0, 3}, {2, 0, 0, 3}, {0, 1, 0, 4}, {1, 1, 0, 5},
                                  {10, 10, 0, 3}, {11, 10, 0, 3}, {10, 11, 0, 4}, {254, 254, 2100, 6}})},
        {"sample", fixture::sampleModel()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Glb glb = exportedGlb(row.model);
        for (std::size_t node = 0; node < glb.json["nodes"].size(); ++node) {
            Mesh mesh = meshOf(glb, node);
            expectWoundOutwards(mesh);
            expectClosed(mesh);
        }
    }
}

TEST(Geometry, IndicesAreShortWhileTheVerticesFit) {
    // Cells on every second column of a layer touch nowhere: six
    // rectangles, 24 vertices each. 2,730 cells make 65,520 vertices, which
    // 16-bit indices reach; 2,731 make 65,544, which they do not.
    for (int cellCount : {2730, 2731}) {
        SCOPED_TRACE(cellCount);
        std::vector<Voxel> voxels;
        for (int k = 0; k < cellCount; ++k) voxels.push_back({2 * (k % 120), 2 * (k / 120), 0, 7});
        Mesh mesh = meshOf(exportedGlb(oneSection(255, 255, 1, voxels)), 0);
        EXPECT_EQ(mesh.positions.size(), 24u * static_cast<unsigned>(cellCount));
        EXPECT_EQ(mesh.indexType, cellCount == 2730 ? 5123u : 5125u);
        EXPECT_EQ(*std::max_element(mesh.indices.begin(), mesh.indices.end()), 24u * cellCount - 1);
    }
}

TEST(Geometry, FacesBeforeMergingAreCounted) {
    // A 3 x 2 x 4 box shows 2 (3*2 + 3*4 + 2*4) = 52 faces; merged, 6.
    std::vector<std::uint8_t> file = fixture::buildVoxel(fixture::solidBoxModel()).bytes;
    VoxelDocument *document = loadVoxelDocumentFromBytes(file.data(), file.size());
    ASSERT_NE(document, nullptr);
    SectionCells cells;
    WalkBudget left;
    ASSERT_EQ(readSectionCells(document, 1, &cells, &left), 0);
    // Each of the 3 x 2 columns is one run of 4 cells, one stretch: two steps.
    EXPECT_EQ(left.cells, kMostCells - 24);
    EXPECT_EQ(left.steps, kMostSteps - 12);
    EXPECT_EQ(left.stretches, kMostStretches - 6);
    EXPECT_EQ(countSectionFaces(cells), 52u);
    // The faces are what the limit counts, before merging: 52 fit in 52 and
    // leave none, but not in 51, which is refused whole.
    std::vector<FaceRect> rects;
    std::uint64_t facesLeft = 52;
    EXPECT_TRUE(mergeSectionFaces(cells, &rects, &facesLeft));
    EXPECT_EQ(rects.size(), 6u);
    EXPECT_EQ(facesLeft, 0u);
    rects.clear();
    facesLeft = 51;
    EXPECT_FALSE(mergeSectionFaces(cells, &rects, &facesLeft));
    EXPECT_TRUE(rects.empty());
    EXPECT_EQ(facesLeft, 51u);
    releaseVoxelDocument(document);
}

// ---- Bounds that cannot place a section ------------------------------------

TEST(Bounds, UnusableBoundsGiveOneUnitPerCellAndAWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char *name;
        std::array<float, 3> low, high;
    } rows[] = {
        {"not a number", {nan, -1, 0}, {1, 1, 2}},
        {"infinite", {-1, -1, 0}, {1, 1, inf}},
        {"an extent of 0", {-1, 3, 0}, {1, 3, 2}},
        {"a negative extent", {1, -1, 0}, {-1, 1, 2}},
        {"cells too small to tell apart", {1000000, -1, 0}, {1000000.0625f, 1, 2}},
        // A cell 0.5 high at 2^22, where floats lie 0.5 apart: its planes
        // are distinct floats, but one unit in the last place is too close.
        {"a cell one unit in the last place high", {-1, -1, 4194304}, {1, 1, 4194304.5f}},
    };
    const std::string warning =
        "Warning: voxel section 1 has bounds that cannot place it; it is written one unit per cell from the origin\n";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // 1 x 1 x 1, or 255 x 1 x 1 for the row whose cells would be a
        // 4080th of a unit wide at a million units from the origin.
        const bool wide = std::string(row.name) == "cells too small to tell apart";
        Glb glb = exportedGlb(oneSection(wide ? 255 : 1, 1, 1, {{0, 0, 0, 3}}, row.low, row.high), warning);
        Mesh mesh = meshOf(glb, 0);
        EXPECT_EQ(mesh.min, (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(mesh.max, (std::vector<double>{1, 1, 1}));
    }
    // An extent of 0 along an axis without cells places nothing there.
    exportedGlb(oneSection(0, 1, 1, {}, {2, -1, 0}, {2, 1, 2}),
                "Warning: voxel section 1 has no cells; there is nothing of it to show\n");
}

// One section of 1 x 1 x 1 cells whose one voxel lies `skips` runs of 255
// empty cells and then `more` cells up: at height 255 * skips + more. Its
// bounds are not a number, so it is placed one unit per cell.
VoxelDescription liftedVoxel(int skips, std::uint8_t more) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VoxelDescription model = oneSection(1, 1, 1, {}, {nan, nan, nan}, {nan, nan, nan});
    std::vector<std::uint8_t> column;
    for (int k = 0; k < skips; ++k) column.insert(column.end(), {255, 0, 0});
    column.insert(column.end(), {more, 1, 3, 0, 1});
    model.sections[0].rawColumns[0] = column;
    return model;
}

TEST(Bounds, OneUnitPerCellHoldsWhileAFloatTellsThePlanesApart) {
    // A cell millions of cells up, placed one unit (or one scaled unit) per
    // cell, while the step is wider than the floats' spacing there, or as
    // wide for a power of two. Floats lie 1 apart below 2^24, 2 below 2^25
    // and 4 above. 255 * 65,793 = 2^24 - 1; 255 * 43,861 + 254 = 11,184,809,
    // whose planes at a scale of 3 are 2^25 - 5, which rounds to the even
    // 2^25 - 4, and 2^25 - 2; one cell higher the top plane passes 2^25.
    // 255 * 65,792 + 253 = 16,777,213, whose planes at a scale of 3 would be
    // 50,331,639 and 50,331,642, both rounding to 50,331,640, a flat box.
    // 255 * 140,000 = 35,700,000.
    const std::string warning =
        "Warning: voxel section 1 has bounds that cannot place it; it is written one unit per cell from the origin\n";
    struct Row {
        const char *scale;  // null: none given
        int skips;
        std::uint8_t more;
        const char *height;
        double low, high;  // the cell's planes, as written; both 0: refused
    } rows[] = {
        {nullptr, 65793, 0, "16777215", 16777215, 16777216},
        {nullptr, 65793, 1, "16777216", 0, 0},  // 2^24 + 1 would round to 2^24
        {nullptr, 140000, 0, "35700000", 0, 0},
        {"2", 65793, 0, "16777215", 33554430, 33554432},
        {"2", 65793, 1, "16777216", 0, 0},
        {"3", 43861, 254, "11184809", 33554428, 33554430},
        {"3", 43862, 0, "11184810", 0, 0},
        {"3", 65792, 253, "16777213", 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.scale ? row.scale : "no scale") + ", height " + row.height);
        std::vector<std::string> args = {"in.vxl", "out.glb"};
        if (row.scale) args.insert(args.begin(), {"--scale", row.scale});
        ExportRun e(fixture::buildVoxel(liftedVoxel(row.skips, row.more)).bytes, args, "out.glb");
        if (row.high == 0) {
            EXPECT_EQ(e.run.status, 1);
            EXPECT_EQ(e.run.out, "");
            EXPECT_EQ(e.run.err, std::string("Error: voxel section 1 has a voxel at height ") + row.height +
                                     ", too far up for the floats of a .glb model to tell its cells apart\n");
            EXPECT_FALSE(e.wrote);
            continue;
        }
        ASSERT_EQ(e.run.status, 0) << e.run.err;
        EXPECT_EQ(e.run.err, warning);
        Glb glb = glbtest::readGlb(e.written);
        ASSERT_EQ(glb.problem, "");
        Mesh mesh = meshOf(glb, 0);
        const double unit = row.scale ? std::atof(row.scale) : 1;
        EXPECT_EQ(mesh.min, (std::vector<double>{0, row.low, 0}));
        EXPECT_EQ(mesh.max, (std::vector<double>{unit, row.high, unit}));
    }
}

// A cell 1e-33 high is a normal float's height; scaled by a millionth it
// would be 1e-39, below the smallest normal float (2^-126, about 1.2e-38),
// where planes lose their precision. The section goes one scaled unit per
// cell instead, with the warning.
TEST(Bounds, ScaledBelowTheNormalFloatsTheyGiveOneScaledUnitPerCell) {
    const VoxelDescription model = oneSection(1, 1, 1, {{0, 0, 0, 3}}, {-1, -1, 0}, {1, 1, 1e-33f});
    ExportRun e(fixture::buildVoxel(model).bytes, {"--scale", "0.000001", "in.vxl", "out.glb"}, "out.glb");
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.err,
              "Warning: voxel section 1 has bounds that cannot place it; it is written one unit per cell from the origin\n");
    Glb glb = glbtest::readGlb(e.written);
    ASSERT_EQ(glb.problem, "");
    Mesh mesh = meshOf(glb, 0);
    const double unit = static_cast<float>(0.000001);
    EXPECT_EQ(mesh.min, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(mesh.max, (std::vector<double>{unit, unit, unit}));
}

TEST(Bounds, ExtrasKeepTheValuesTheGeometryDoesNotApply) {
    VoxelDescription model = twoSections();
    model.sections[0].minBounds = {std::numeric_limits<float>::quiet_NaN(), -1, 0};
    Glb glb = exportedGlb(model,
                          "Warning: voxel section 1 has bounds that cannot place it; it is written one unit per cell "
                          "from the origin\n");
    ASSERT_EQ(glb.json["nodes"].size(), 2u);
    const Json &first = glb.json["nodes"][0], &second = glb.json["nodes"][1];
    EXPECT_EQ(first["name"].string, "first");
    EXPECT_EQ(second["name"].string, "second");
    EXPECT_EQ(first["extras"]["section"].value, 1);
    EXPECT_EQ(second["extras"]["section"].value, 2);
    EXPECT_EQ(first["extras"]["minBounds"][0].string, "nan");
    EXPECT_EQ(first["extras"]["minBounds"][1].value, -1);
    const double transform[12] = {1, 0, 0, 7.5, 0, 1, 0, -2, 0, 0, 1, 0.25};
    for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(second["extras"]["transform"][k].value, transform[k]) << k;
    EXPECT_EQ(second["extras"]["offset"][0].value, 7.5);
    EXPECT_EQ(second["extras"]["offset"][1].value, -2);
    EXPECT_EQ(second["extras"]["offset"][2].value, 0.25);
    EXPECT_EQ(glb.json["scenes"][0]["nodes"].size(), 2u);
    // The second section, 2 x 1 x 1 over x from -1 to 1, is one bar: 6 rectangles.
    Mesh bar = meshOf(glb, 1);
    EXPECT_EQ(bar.indices.size(), 36u);
    EXPECT_EQ(bar.min, (std::vector<double>{-1, 0, -1}));
}

// ---- Placement by the stored transform ---------------------------------------

struct TransformCase {
    const char *name;
    std::array<float, 12> transform;
    std::string warning;
    // What the node holds, in glTF's axes; empty where it holds nothing.
    std::vector<double> translation, rotation, scale;
};

void PrintTo(const TransformCase &c, std::ostream *os) { *os << c.name; }

class Transforms : public ::testing::TestWithParam<TransformCase> {};

std::vector<double> numbersOf(const Json &node, const char *key) {
    std::vector<double> values;
    if (node.has(key))
        for (const Json &item : node[key].items) values.push_back(item.value);
    return values;
}

TEST_P(Transforms, TheNodeCarriesTheSectionsTransform) {
    const TransformCase &c = GetParam();
    VoxelDescription model = oneSection(1, 1, 1, {{0, 0, 0, 3}});
    model.sections[0].transform = c.transform;
    Glb glb = exportedGlb(model, c.warning);
    const Json &node = glb.json["nodes"][0];
    EXPECT_EQ(numbersOf(node, "translation"), c.translation);
    EXPECT_EQ(numbersOf(node, "scale"), c.scale);
    std::vector<double> rotation = numbersOf(node, "rotation");
    ASSERT_EQ(rotation.size(), c.rotation.size());
    for (std::size_t k = 0; k < rotation.size(); ++k) EXPECT_NEAR(rotation[k], c.rotation[k], 1e-7) << k;
    // The mesh stays in the section's own space, placed by its bounds.
    Mesh mesh = meshOf(glb, 0);
    EXPECT_EQ(mesh.min, (std::vector<double>{-1, 0, -1}));
    EXPECT_EQ(mesh.max, (std::vector<double>{1, 2, 1}));
}

const float kNan = std::numeric_limits<float>::quiet_NaN();
const std::string kOffsetOnly =
    "Warning: voxel section 1 has a transform that is not a rotation and scale; only its offset is applied\n";
// The section's x, y, z are glTF's X, Z, Y: an offset (7.5, -2, 0.25) is the
// translation (7.5, 0.25, -2). A quarter turn about z takes x to y, so X to
// Z: about Y, that is a turn of -90 degrees, the quaternion (0, -sin 45, 0,
// cos 45). A scale of 2, 3, 4 along x, y, z is 2, 4, 3 along X, Y, Z; a
// mirror along x is a scale of -1 along X.
const TransformCase kTransformCases[] = {
    {"an offset", {1, 0, 0, 7.5f, 0, 1, 0, -2, 0, 0, 1, 0.25f}, "", {7.5, 0.25, -2}, {}, {}},
    {"a quarter turn about z", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, "", {}, {0, -std::sqrt(0.5), 0, std::sqrt(0.5)}, {}},
    {"a scale", {2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 4, 0}, "", {1, 0, 0}, {}, {2, 4, 3}},
    {"a mirror", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, "", {}, {}, {-1, 1, 1}},
    {"a shear is left out, the offset kept", {1, 0.5f, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0}, kOffsetOnly, {3, 0, 0}, {}, {}},
    // Columns a thousandth off a right angle: far more than a float's
    // rounding, and a node's rotation and scale cannot hold it.
    {"a shear of a thousandth is left out", {1, 0.001f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, kOffsetOnly, {}, {}, {}},
    {"a singular matrix", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, kOffsetOnly, {0, 2, 0}, {}, {}},
    {"a matrix not finite", {1, 0, 0, 0, 0, kNan, 0, 0, 0, 0, 1, 0}, kOffsetOnly, {}, {}, {}},
    {"an offset not finite", {1, 0, 0, kNan, 0, 1, 0, 0, 0, 0, 1, 0},
     "Warning: voxel section 1 has an offset that cannot place it; it is placed by its bounds alone\n", {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Transforms, ::testing::ValuesIn(kTransformCases),
                         [](const auto &info) { return testName(info.param.name); });

// Bounds of 1e29 either way make a plane 1e29 from the origin; scaled a
// hundredfold by the matrix it would lie at 1e31, past the most a position
// may be (2^100, about 1.27e30, so that sums of a few stay finite floats).
// The matrix is left out and the offset kept.
TEST(Transforms, AScaleThatWouldCarryPositionsTooFarIsLeftOut) {
    VoxelDescription model = oneSection(1, 1, 1, {{0, 0, 0, 3}}, {-1e29f, -1, 0}, {1e29f, 1, 2});
    model.sections[0].transform = {100, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    Glb glb = exportedGlb(model, kOffsetOnly);
    const Json &node = glb.json["nodes"][0];
    EXPECT_EQ(numbersOf(node, "scale"), std::vector<double>{});
    EXPECT_EQ(numbersOf(node, "rotation"), std::vector<double>{});
}

TEST(Names, NodesAndMeshesAfterTheirSectionsAndThePaletteNamed) {
    Glb glb = exportedGlb(twoSections());
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string name = k == 0 ? "first" : "second";
        EXPECT_EQ(glb.json["nodes"][k]["name"].string, name);
        EXPECT_EQ(glb.json["meshes"][glb.json["nodes"][k]["mesh"].integer()]["name"].string, name);
    }
    EXPECT_EQ(glb.json["materials"][0]["name"].string, "palette");
    EXPECT_EQ(glb.json["textures"][0]["name"].string, "palette");
    EXPECT_EQ(glb.json["images"][0]["name"].string, "palette");
}

TEST(Sections, AnEmptySectionBesideAFullOneIsANodeWithoutAMesh) {
    VoxelDescription model = twoSections();
    model.sections[0].voxels.clear();
    Glb glb = exportedGlb(model, "Warning: voxel section 1 has no cells; there is nothing of it to show\n");
    ASSERT_EQ(glb.json["nodes"].size(), 2u);
    EXPECT_FALSE(glb.json["nodes"][0].has("mesh"));
    EXPECT_EQ(glb.json["nodes"][1]["mesh"].integer(), 0u);
    EXPECT_EQ(glb.json["meshes"].size(), 1u);
}

TEST(Sections, OneSectionHoldsOneNode) {
    ExportRun e(fixture::buildVoxel(twoSections()).bytes, {"2", "in.vxl", "out.glb"}, "out.glb");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    Glb glb = glbtest::readGlb(e.written);
    ASSERT_EQ(glb.problem, "");
    ASSERT_EQ(glb.json["nodes"].size(), 1u);
    EXPECT_EQ(glb.json["nodes"][0]["name"].string, "second");
    EXPECT_EQ(glb.json["nodes"][0]["extras"]["section"].value, 2);
    EXPECT_EQ(glb.json["meshes"].size(), 1u);
}

TEST(Sections, AnEmptySectionHasANodeWithoutAMesh) {
    // Sizes 3 x 2 x 2, every column empty: no face, so no mesh, no buffer,
    // no binary chunk, and a warning.
    Glb glb = exportedGlb(oneSection(3, 2, 2, {}), "Warning: voxel section 1 has no cells; there is nothing of it to show\n");
    EXPECT_FALSE(glb.hasBin);
    ASSERT_EQ(glb.json["nodes"].size(), 1u);
    EXPECT_FALSE(glb.json["nodes"][0].has("mesh"));
    EXPECT_FALSE(glb.json.has("meshes"));
    EXPECT_FALSE(glb.json.has("buffers"));
    EXPECT_EQ(glb.json["asset"]["version"].string, "2.0");
}

// ---- The glTF container ------------------------------------------------------

TEST(Container, ViewsLieAlignedInTheBufferAndTheTextureIsNearest) {
    Glb glb = exportedGlb(fixture::sampleModel());
    ASSERT_TRUE(glb.hasBin);
    EXPECT_EQ(glb.json["asset"]["version"].string, "2.0");
    EXPECT_EQ(glb.json["buffers"][0]["byteLength"].integer(), glb.bin.size());
    for (const Json &view : glb.json["bufferViews"].items) {
        EXPECT_EQ(view["byteOffset"].integer() % 4, 0u);
        EXPECT_LE(view["byteOffset"].integer() + view["byteLength"].integer(), glb.bin.size());
    }
    const Json &sampler = glb.json["samplers"][0];
    EXPECT_EQ(sampler["magFilter"].integer(), 9728u);
    EXPECT_EQ(sampler["minFilter"].integer(), 9728u);
    const Json &material = glb.json["materials"][0]["pbrMetallicRoughness"];
    EXPECT_EQ(material["baseColorTexture"]["index"].integer(), 0u);
    // The image's view holds the palette picture.
    const Json &image = glb.json["images"][0];
    EXPECT_EQ(image["mimeType"].string, "image/png");
    const Json &view = glb.json["bufferViews"][image["bufferView"].integer()];
    std::vector<std::uint8_t> png(glb.bin.begin() + static_cast<std::ptrdiff_t>(view["byteOffset"].integer()),
                                  glb.bin.begin() + static_cast<std::ptrdiff_t>(view["byteOffset"].integer() +
                                                                                 view["byteLength"].integer()));
    Palette palette;
    const VoxelDescription sample = fixture::sampleModel();
    std::memcpy(&palette, sample.palette.data(), sizeof palette);
    EXPECT_EQ(png, palettePng(palette));
}

// ---- STL, PLY and OBJ -----------------------------------------------------------

// One voxel of colour 3 across the bounds (-1, -1, 0) to (1, 1, 2), worked
// out by hand. Each face is one square, its corners c0 to c3 counter-
// clockwise seen from the positive side of its plane, from the corner of
// least coordinates, in the plane's axes (y, z) across x, (z, x) across y,
// (x, y) across z; the faces come +x, -x, +y, -y, +z, -z. The z-up formats
// write the section's (x, y, z) as (x, -y, z): plane 0 of y is at 1 there.
// A face on a positive side is the triangles c0 c3 c1 and c1 c3 c2, one on
// a negative side c0 c1 c3 and c1 c2 c3: each counter-clockwise seen from
// outside once y is turned round.
struct HandFace {
    float normal[3];
    float corners[4][3];
    bool positive;
};
const HandFace kZUpVoxel[6] = {
    {{1, 0, 0}, {{1, 1, 0}, {1, -1, 0}, {1, -1, 2}, {1, 1, 2}}, true},
    {{-1, 0, 0}, {{-1, 1, 0}, {-1, -1, 0}, {-1, -1, 2}, {-1, 1, 2}}, false},
    {{0, -1, 0}, {{-1, -1, 0}, {-1, -1, 2}, {1, -1, 2}, {1, -1, 0}}, true},
    {{0, 1, 0}, {{-1, 1, 0}, {-1, 1, 2}, {1, 1, 2}, {1, 1, 0}}, false},
    {{0, 0, 1}, {{-1, 1, 2}, {1, 1, 2}, {1, -1, 2}, {-1, -1, 2}}, true},
    {{0, 0, -1}, {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}}, false},
};

std::vector<int> handTriangles(bool positive) {
    return positive ? std::vector<int>{0, 3, 1, 1, 3, 2} : std::vector<int>{0, 1, 3, 1, 2, 3};
}

void putLe(std::vector<std::uint8_t> &out, std::uint32_t value, int bytes = 4) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}
void putFloatLe(std::vector<std::uint8_t> &out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putLe(out, bits);
}

std::vector<std::uint8_t> exportedFile(const VoxelDescription &model, const std::vector<std::string> &args,
                                       const std::string &output, const std::string &expectedErr = "") {
    ExportRun e(fixture::buildVoxel(model).bytes, args, output);
    EXPECT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, expectedErr);
    return e.written;
}

TEST(Formats, StlOfOneVoxel) {
    std::vector<std::uint8_t> expected;
    const std::string title = "zarnic-export binary STL";
    expected.insert(expected.end(), title.begin(), title.end());
    expected.resize(80, ' ');
    putLe(expected, 12);
    for (const HandFace &face : kZUpVoxel) {
        const std::vector<int> order = handTriangles(face.positive);
        for (std::size_t t = 0; t < 6; t += 3) {
            for (float n : face.normal) putFloatLe(expected, n);
            for (std::size_t k = 0; k < 3; ++k)
                for (float value : face.corners[order[t + k]]) putFloatLe(expected, value);
            putLe(expected, 0, 2);
        }
    }
    EXPECT_EQ(exportedFile(oneSection(1, 1, 1, {{0, 0, 0, 3}}), {"in.vxl", "out.stl"}, "out.stl"), expected);
}

TEST(Formats, PlyOfOneVoxel) {
    const std::string header =
        "ply\nformat binary_little_endian 1.0\ncomment zarnic-export\nelement vertex 24\nproperty float x\n"
        "property float y\nproperty float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
        "element face 12\nproperty list uchar int vertex_indices\nend_header\n";
    std::vector<std::uint8_t> expected(header.begin(), header.end());
    // The default palette's entry 3: (3, 255 - 3, 7 * 3).
    for (const HandFace &face : kZUpVoxel)
        for (const auto &corner : face.corners) {
            for (float value : corner) putFloatLe(expected, value);
            expected.insert(expected.end(), {3, 252, 21});
        }
    for (std::uint32_t f = 0; f < 6; ++f) {
        const std::vector<int> order = handTriangles(kZUpVoxel[f].positive);
        for (std::size_t t = 0; t < 6; t += 3) {
            expected.push_back(3);
            for (std::size_t k = 0; k < 3; ++k) putLe(expected, 4 * f + static_cast<std::uint32_t>(order[t + k]));
        }
    }
    EXPECT_EQ(exportedFile(oneSection(1, 1, 1, {{0, 0, 0, 3}}), {"in.vxl", "out.ply"}, "out.ply"), expected);
}

TEST(Formats, ObjOfOneVoxelAndItsMaterials) {
    // y up: the section's (x, y, z) is (x, z, y), the same faces in the same
    // order, each face's corners as its own four vertices.
    std::string expected = "# zarnic-export\nmtllib out.mtl\no one\nusemtl colour-3\n";
    auto text = [](float value) {
        return value == -1 ? std::string("-1") : value == 1 ? std::string("1") : value == 2 ? std::string("2") : "0";
    };
    for (std::size_t f = 0; f < 6; ++f) {
        const HandFace &face = kZUpVoxel[f];
        for (const auto &c : face.corners) expected += "v " + text(c[0]) + " " + text(c[2]) + " " + text(-c[1]) + "\n";
        const std::vector<int> order = handTriangles(face.positive);
        for (std::size_t t = 0; t < 6; t += 3)
            expected += "f " + std::to_string(4 * f + 1 + static_cast<std::size_t>(order[t])) + " " +
                        std::to_string(4 * f + 1 + static_cast<std::size_t>(order[t + 1])) + " " +
                        std::to_string(4 * f + 1 + static_cast<std::size_t>(order[t + 2])) + "\n";
    }
    ExportRun e(fixture::buildVoxel(oneSection(1, 1, 1, {{0, 0, 0, 3}})).bytes, {"in.vxl", "out.obj"}, "out.obj");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(std::string(e.written.begin(), e.written.end()), expected);
    // 3/255, 252/255 and 21/255, each in the fewest digits that read back.
    const std::vector<std::uint8_t> materials = readFile(e.dir.file("out.mtl"));
    EXPECT_EQ(std::string(materials.begin(), materials.end()),
              "# zarnic-export\nnewmtl colour-3\nKd 0.011764705882352941 0.9882352941176471 0.08235294117647059\n");
}

TEST(Formats, GlbBinaryChunkOfOneVoxel) {
    // glTF has the section's (x, y, z) as (x, z, y), OBJ's axes: the same
    // faces in the same order, each face's corners as its own four vertices,
    // its normal at each. The views follow each other, each a multiple of 4
    // bytes: 24 positions (288 bytes), 24 normals (288), 24 texture
    // coordinates (192), each at the centre of colour 3's texel, (3.5 / 256,
    // 0.5); 36 16-bit indices (72); then the palette picture, the chunk
    // padded with zeros to a multiple of 4.
    std::vector<std::uint8_t> expected;
    auto gltf = [](const float c[3]) { return std::array<float, 3>{c[0], c[2], -c[1]}; };
    for (const HandFace &face : kZUpVoxel)
        for (const auto &corner : face.corners)
            for (float value : gltf(corner)) putFloatLe(expected, value);
    for (const HandFace &face : kZUpVoxel)
        for (int k = 0; k < 4; ++k)
            for (float value : gltf(face.normal)) putFloatLe(expected, value + 0.0f);
    for (int k = 0; k < 24; ++k) {
        putFloatLe(expected, 3.5f / 256);
        putFloatLe(expected, 0.5f);
    }
    for (std::uint32_t f = 0; f < 6; ++f)
        for (int corner : handTriangles(kZUpVoxel[f].positive)) putLe(expected, 4 * f + static_cast<std::uint32_t>(corner), 2);
    ASSERT_EQ(expected.size(), 840u);
    const VoxelDescription model = oneSection(1, 1, 1, {{0, 0, 0, 3}});
    Palette palette;
    std::memcpy(&palette, model.palette.data(), sizeof palette);
    const std::vector<std::uint8_t> png = palettePng(palette);
    expected.insert(expected.end(), png.begin(), png.end());
    expected.resize((expected.size() + 3) / 4 * 4, 0);
    Glb glb = exportedGlb(model);
    EXPECT_EQ(glb.bin, expected);
}

TEST(TransformWarning, NamesTheSectionInEveryFormat) {
    // The second section's matrix shears; the first is left as it is. Its
    // node carries the offset (7.5, -2, 0.25) alone, glTF's (7.5, 0.25, -2).
    VoxelDescription model = twoSections();
    model.sections[1].transform = {1, 0.5f, 0, 7.5f, 0, 1, 0, -2, 0, 0, 1, 0.25f};
    const std::string warning =
        "Warning: voxel section 2 has a transform that is not a rotation and scale; only its offset is applied\n";
    for (const char *output : {"out.glb", "out.stl", "out.ply", "out.obj"}) {
        SCOPED_TRACE(output);
        const std::vector<std::uint8_t> written = exportedFile(model, {"in.vxl", output}, output, warning);
        if (std::string(output) != "out.glb") continue;
        Glb glb = glbtest::readGlb(written);
        ASSERT_EQ(glb.json["nodes"].size(), 2u);
        EXPECT_FALSE(glb.json["nodes"][0].has("translation"));
        EXPECT_EQ(numbersOf(glb.json["nodes"][1], "translation"), (std::vector<double>{7.5, 0.25, -2}));
        EXPECT_FALSE(glb.json["nodes"][1].has("rotation"));
        EXPECT_FALSE(glb.json["nodes"][1].has("scale"));
    }
}

TEST(Formats, TheTransformIsAppliedAndTheScaleMultipliesEveryPosition) {
    // A quarter turn about z takes (x, y) to (-y, x); the offset (10, 0, 1)
    // then moves it. Scaled by 2, the cell's corners x, y in {-1, 1}, z in
    // {0, 2} become {-2, 2} and {0, 4}, the offset (20, 0, 2): x runs 18 to
    // 22, y -2 to 2, z 2 to 6, and z up with y turned round.
    VoxelDescription model = oneSection(1, 1, 1, {{0, 0, 0, 3}});
    model.sections[0].transform = {0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 1};
    const std::vector<std::uint8_t> stl = exportedFile(model, {"--scale", "2", "in.vxl", "out.stl"}, "out.stl");
    ASSERT_EQ(stl.size(), 84u + 12 * 50);
    std::set<std::vector<float>> corners;
    for (std::size_t t = 0; t < 12; ++t)
        for (std::size_t k = 0; k < 3; ++k) {
            std::vector<float> point;
            for (std::size_t i = 0; i < 3; ++i) {
                const std::uint32_t bits = glbtest::le32(stl, 84 + 50 * t + 12 + 12 * k + 4 * i);
                float value;
                std::memcpy(&value, &bits, 4);
                point.push_back(value);
            }
            corners.insert(point);
        }
    std::set<std::vector<float>> expected;
    for (float x : {18, 22})
        for (float y : {-2, 2})
            for (float z : {2, 6}) expected.insert({x, y, z});
    EXPECT_EQ(corners, expected);
    // --no-transform keeps the bounds alone; glTF keeps the transform in the
    // node and scales the mesh and the translation alike.
    Glb glb = glbtest::readGlb(exportedFile(model, {"--scale", "2", "in.vxl", "out.glb"}, "out.glb"));
    EXPECT_EQ(numbersOf(glb.json["nodes"][0], "translation"), (std::vector<double>{20, 2, 0}));
    EXPECT_EQ(meshOf(glb, 0).min, (std::vector<double>{-2, 0, -2}));
    Glb plain = glbtest::readGlb(exportedFile(model, {"--no-transform", "in.vxl", "out.glb"}, "out.glb"));
    EXPECT_FALSE(plain.json["nodes"][0].has("translation"));
    EXPECT_FALSE(plain.json["nodes"][0].has("rotation"));
}

// Files larger than the block they pass through: 2,731 cells on every
// second column of a layer touch nowhere, so each is six faces of four
// points and two triangles, 24 points and 12 triangles a cell: 65,544
// points and 32,772 triangles, 1.6 MB of STL, 1.4 MB of PLY, 4 MB of OBJ.
// Every rectangle comes once, whole, in order, across the blocks.
TEST(Formats, FilesOfSeveralBlocksHoldEveryFaceOnceInOrder) {
    std::vector<Voxel> voxels;
    for (int k = 0; k < 2731; ++k) voxels.push_back({2 * (k % 120), 2 * (k / 120), 0, 7});
    const VoxelDescription model = oneSection(255, 255, 1, voxels);
    constexpr std::uint32_t kPoints = 65544, kTriangles = 32772;

    const std::vector<std::uint8_t> stl = exportedFile(model, {"in.vxl", "out.stl"}, "out.stl");
    ASSERT_EQ(stl.size(), 84u + 50u * kTriangles);
    EXPECT_EQ(glbtest::le32(stl, 80), kTriangles);
    // A tuple rather than a vector: GCC 12 for big-endian targets warns of
    // the vector comparison's memcmp with an impossible length.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, int> normals;
    for (std::uint32_t t = 0; t < kTriangles; ++t)
        ++normals[{glbtest::le32(stl, 84 + 50 * t), glbtest::le32(stl, 88 + 50 * t), glbtest::le32(stl, 92 + 50 * t)}];
    EXPECT_EQ(normals.size(), 6u);
    for (const auto &[normal, count] : normals) EXPECT_EQ(count, 2 * 2731);

    const std::vector<std::uint8_t> ply = exportedFile(model, {"in.vxl", "out.ply"}, "out.ply");
    const std::string head = "element face 32772\nproperty list uchar int vertex_indices\nend_header\n";
    const std::string text(ply.begin(), ply.end());
    const std::size_t faces = text.find(head) + head.size() + 15 * kPoints;
    ASSERT_EQ(ply.size(), faces + 13 * kTriangles);
    EXPECT_NE(text.find("element vertex 65544\n"), std::string::npos);
    // Triangle t is one of polygon t / 2, whose points are 4 (t / 2) on.
    for (std::uint32_t t = 0; t < kTriangles; ++t) {
        ASSERT_EQ(ply[faces + 13 * t], 3) << t;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t index = glbtest::le32(ply, faces + 13 * t + 1 + 4 * k);
            ASSERT_EQ(index / 4, t / 2) << t;
        }
    }

    ExportRun obj(fixture::buildVoxel(model).bytes, {"in.vxl", "out.obj"}, "out.obj");
    ASSERT_EQ(obj.run.status, 0) << obj.run.err;
    const std::string lines(obj.written.begin(), obj.written.end());
    std::size_t points = 0, triangles = 0, objects = 0, materials = 0;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the text ends with a whole line";
        const std::string line = lines.substr(at, end - at);
        if (line.rfind("v ", 0) == 0) ++points;
        if (line.rfind("o ", 0) == 0) ++objects;
        if (line.rfind("usemtl ", 0) == 0) ++materials;
        if (line.rfind("f ", 0) == 0) {
            // OBJ counts its points from 1.
            unsigned a, b, c;
            ASSERT_EQ(std::sscanf(line.c_str(), "f %u %u %u", &a, &b, &c), 3) << line;
            for (unsigned index : {a, b, c}) ASSERT_EQ((index - 1) / 4, triangles / 2) << line;
            ++triangles;
        }
        at = end + 1;
    }
    EXPECT_EQ(points, kPoints);
    EXPECT_EQ(triangles, kTriangles);
    EXPECT_EQ(objects, 1u);
    EXPECT_EQ(materials, 1u);
}

TEST(Formats, EveryFormatIsClosedOnTheSample) {
    // The STL of the sample, welded by position: every edge used an even
    // number of times, and no triangle flat.
    const std::vector<std::uint8_t> stl = exportedFile(fixture::sampleModel(), {"in.vxl", "out.stl"}, "out.stl");
    ASSERT_GE(stl.size(), 84u);
    const std::uint32_t count = glbtest::le32(stl, 80);
    ASSERT_EQ(stl.size(), 84u + 50ull * count);
    Mesh mesh;
    for (std::uint32_t t = 0; t < count; ++t) {
        auto floatAt = [&](std::size_t at) {
            const std::uint32_t bits = glbtest::le32(stl, at);
            float value;
            std::memcpy(&value, &bits, 4);
            return static_cast<double>(value);
        };
        const std::size_t at = 84 + 50ull * t;
        const Point normal{floatAt(at), floatAt(at + 4), floatAt(at + 8)};
        for (std::size_t k = 0; k < 3; ++k) {
            mesh.positions.push_back({floatAt(at + 12 + 12 * k), floatAt(at + 16 + 12 * k), floatAt(at + 20 + 12 * k)});
            mesh.normals.push_back(normal);
            mesh.indices.push_back(mesh.indices.size());
        }
    }
    expectWoundOutwards(mesh);
    expectClosed(mesh);
}

// ---- The palette picture -----------------------------------------------------

TEST(PalettePicture, ChecksumsOfKnownTexts) {
    const std::string digits = "123456789", word = "Wikipedia";
    EXPECT_EQ(crc32Of(reinterpret_cast<const std::uint8_t *>(digits.data()), digits.size()), 0xCBF43926u);
    EXPECT_EQ(adler32Of(reinterpret_cast<const std::uint8_t *>(word.data()), word.size()), 0x11E60398u);
    EXPECT_EQ(crc32Of(nullptr, 0), 0u);
    EXPECT_EQ(adler32Of(nullptr, 0), 1u);
}

TEST(PalettePicture, OneStoredBlockOfTheRow) {
    Palette palette;
    for (int i = 0; i < 256; ++i)
        palette.entries[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i ^ 0x55),
                              static_cast<std::uint8_t>(255 - i)};
    const std::vector<std::uint8_t> png = palettePng(palette);
    // Signature 8, IHDR 12 + 13, IDAT 12 + 780 (zlib header 2, block header
    // 5, the 769 bytes of the row, Adler-32 4), IEND 12.
    ASSERT_EQ(png.size(), 837u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(png[at]) << 24 | static_cast<std::uint32_t>(png[at + 1]) << 16 |
               static_cast<std::uint32_t>(png[at + 2]) << 8 | png[at + 3];
    };
    EXPECT_EQ(be32(8), 13u);
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(16), 256u);
    EXPECT_EQ(be32(20), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + 24, png.begin() + 29), (std::vector<std::uint8_t>{8, 2, 0, 0, 0}));
    EXPECT_EQ(be32(29), crc32Of(png.data() + 12, 17));
    EXPECT_EQ(be32(33), 780u);
    EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
    // 0x78 0x01, then a final stored block: 769 = 0x0301 and its complement.
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + 41, png.begin() + 48),
              (std::vector<std::uint8_t>{0x78, 0x01, 0x01, 0x01, 0x03, 0xFE, 0xFC}));
    EXPECT_EQ(png[48], 0);  // the row's filter: none
    for (int i = 0; i < 256; ++i) {
        const std::size_t at = 49 + 3 * static_cast<std::size_t>(i);
        ASSERT_EQ(png[at], palette.entries[i].red) << i;
        ASSERT_EQ(png[at + 1], palette.entries[i].green) << i;
        ASSERT_EQ(png[at + 2], palette.entries[i].blue) << i;
    }
    EXPECT_EQ(be32(817), adler32Of(png.data() + 48, 769));
    EXPECT_EQ(be32(821), crc32Of(png.data() + 37, 4 + 780));
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + 825, png.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

// ---- .vox ----------------------------------------------------------------------

struct VoxFile {
    std::string problem;
    std::uint32_t size[3] = {};
    std::vector<std::array<std::uint8_t, 4>> cells;
    std::vector<std::uint8_t> rgba;  // 1024 bytes
};

VoxFile readVox(const std::vector<std::uint8_t> &file) {
    VoxFile vox;
    auto le = [&](std::size_t at) { return glbtest::le32(file, at); };
    if (file.size() < 20 || std::string(file.begin(), file.begin() + 4) != "VOX " || le(4) != 150)
        return vox.problem = "header", vox;
    if (std::string(file.begin() + 8, file.begin() + 12) != "MAIN" || le(12) != 0 || 20 + std::size_t{le(16)} != file.size())
        return vox.problem = "MAIN", vox;
    std::size_t at = 20;
    std::vector<std::string> order;
    while (at + 12 <= file.size()) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::size_t content = le(at + 4), children = le(at + 8), data = at + 12;
        if (children != 0 || data + content > file.size()) return vox.problem = "chunk " + id, vox;
        order.push_back(id);
        if (id == "SIZE" && content == 12) {
            for (int k = 0; k < 3; ++k) vox.size[k] = le(data + 4 * static_cast<std::size_t>(k));
        } else if (id == "XYZI" && content >= 4 && content == 4 + 4 * std::size_t{le(data)}) {
            for (std::size_t i = 0; i < le(data); ++i) {
                const std::size_t c = data + 4 + 4 * i;
                vox.cells.push_back({file[c], file[c + 1], file[c + 2], file[c + 3]});
            }
        } else if (id == "RGBA" && content == 1024) {
            vox.rgba.assign(file.begin() + static_cast<std::ptrdiff_t>(data),
                            file.begin() + static_cast<std::ptrdiff_t>(data + 1024));
        } else {
            return vox.problem = "chunk " + id, vox;
        }
        at = data + content;
    }
    if (at != file.size() || order != std::vector<std::string>{"SIZE", "XYZI", "RGBA"}) vox.problem = "chunk order";
    return vox;
}

// The RGBA slot of colour index i (1 to 255).
std::array<std::uint8_t, 4> slotOf(const VoxFile &vox, int index) {
    const std::size_t at = 4 * static_cast<std::size_t>(index - 1);
    return {vox.rgba[at], vox.rgba[at + 1], vox.rgba[at + 2], vox.rgba[at + 3]};
}

VoxFile exportedVox(const VoxelDescription &model, const std::string &expectedErr = "") {
    ExportRun e(fixture::buildVoxel(model).bytes, {"1", "in.vxl", "out.vox"}, "out.vox");
    EXPECT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, expectedErr);
    VoxFile vox = readVox(e.written);
    EXPECT_EQ(vox.problem, "");
    return vox;
}

TEST(Vox, MarkersTurnYRoundAndKeepZUp) {
    // 5 x 4 x 3; entries 1 to 4 are before the last unused entry, 255, so
    // each moves up by one.
    VoxFile vox = exportedVox(fixture::markerModel());
    EXPECT_EQ(std::vector<std::uint32_t>(vox.size, vox.size + 3), (std::vector<std::uint32_t>{5, 4, 3}));
    // In the walk's order: column (0, 0) with z 0 and 2, then (4, 0), then (0, 3).
    const std::vector<std::array<std::uint8_t, 4>> cells = {{0, 3, 0, 2}, {0, 3, 2, 5}, {4, 3, 0, 3}, {0, 0, 0, 4}};
    EXPECT_EQ(vox.cells, cells);
    EXPECT_EQ(slotOf(vox, 2), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(slotOf(vox, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(slotOf(vox, 4), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(slotOf(vox, 5), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(Vox, AllEntriesUsedMergesTheClosestPair) {
    // Entry 200 is left out and written as entry 10, whose index is 11; the
    // entries before 200 move up by one, those after it keep their numbers.
    VoxFile vox = exportedVox(fixture::allColoursModel(),
                              "Warning: voxel section 1 uses all 256 colours, one more than .vox holds: colour 200 is "
                              "written as colour 10, the closest\n");
    ASSERT_EQ(vox.cells.size(), 256u);
    for (int entry = 0; entry < 256; ++entry) {
        const std::array<std::uint8_t, 4> &cell = vox.cells[static_cast<std::size_t>(entry)];
        const int x = entry % 16, y = entry / 16;
        EXPECT_EQ(cell[0], x);
        EXPECT_EQ(cell[1], 15 - y);
        EXPECT_EQ(cell[2], 0);
        const int index = entry == 200 ? 11 : entry < 200 ? entry + 1 : entry;
        EXPECT_EQ(cell[3], index) << entry;
        // Every index shows its entry's grey exactly.
        if (entry != 200) {
            const auto grey = static_cast<std::uint8_t>(entry);
            EXPECT_EQ(slotOf(vox, index), (std::array<std::uint8_t, 4>{grey, grey, grey, 255})) << entry;
        }
    }
}

TEST(Vox, ColoursStayExactUpTo255Entries) {
    // Entries 0 and 255 used, 254 the last unused: 0 -> 1, 255 -> 255.
    VoxelDescription model = oneSection(2, 1, 1, {{0, 0, 0, 0}, {1, 0, 0, 255}});
    VoxFile vox = exportedVox(model);
    ASSERT_EQ(vox.cells.size(), 2u);
    EXPECT_EQ(vox.cells[0][3], 1);
    EXPECT_EQ(vox.cells[1][3], 255);
    // The default palette: entry i is (i, 255 - i, 7i mod 256).
    EXPECT_EQ(slotOf(vox, 1), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(slotOf(vox, 255), (std::array<std::uint8_t, 4>{255, 0, static_cast<std::uint8_t>(7 * 255), 255}));
    EXPECT_EQ(slotOf(vox, 254), (std::array<std::uint8_t, 4>{253, 2, static_cast<std::uint8_t>(7 * 253), 255}));
}

TEST(Vox, HeightsUpTo255Fit) {
    // sizeZ 1; a cell at z = 255 makes the model 256 tall, one at 256 is refused.
    VoxFile vox = exportedVox(oneSection(1, 1, 1, {{0, 0, 255, 6}}));
    EXPECT_EQ(std::vector<std::uint32_t>(vox.size, vox.size + 3), (std::vector<std::uint32_t>{1, 1, 256}));
    ASSERT_EQ(vox.cells.size(), 1u);
    EXPECT_EQ(vox.cells[0], (std::array<std::uint8_t, 4>{0, 0, 255, 7}));

    ExportRun e(fixture::buildVoxel(oneSection(1, 1, 1, {{0, 0, 256, 6}})).bytes, {"in.vxl", "out.vox"}, "out.vox");
    EXPECT_EQ(e.run.status, 1);
    EXPECT_EQ(e.run.out, "");
    EXPECT_EQ(e.run.err, "Error: voxel section 1 has a voxel at height 256, beyond the 256 cells a .vox model holds\n");
    EXPECT_FALSE(e.wrote);
}

TEST(Vox, AnEmptySectionKeepsItsSize) {
    const std::string empty = "Warning: voxel section 1 has no cells; there is nothing of it to show\n";
    VoxFile vox = exportedVox(oneSection(3, 2, 4, {}), empty);
    EXPECT_EQ(std::vector<std::uint32_t>(vox.size, vox.size + 3), (std::vector<std::uint32_t>{3, 2, 4}));
    EXPECT_TRUE(vox.cells.empty());
    // Sizes of 0 become 1: a model of no size is none.
    VoxFile flat = exportedVox(oneSection(0, 0, 0, {}), empty);
    EXPECT_EQ(std::vector<std::uint32_t>(flat.size, flat.size + 3), (std::vector<std::uint32_t>{1, 1, 1}));
}

// The whole model's scene, worked out by hand. "hull": 2 x 1 x 1 cells of
// entry 6, bounds (0, 0, 0) to (2, 1, 1), one unit a cell, no offset.
// "crate": one cell of entry 5 across (-1, -1, 0) to (1, 1, 2), two units a
// cell, offset (15, -9, 2): its cell (0, 0, 0) lies at ((-1 + 15) / 2,
// (-1 - 9) / 2, (0 + 2) / 2) = (7, -5, 1) cells. "empty" has no cells and no
// model. With y turned round, a model's cells lie from y = -(corner + sizeY)
// on; its translation is that corner plus half its size, rounded down: hull
// (0, -1, 0) + (1, 0, 0) = "1 -1 0", crate (7, 4, 1) + 0 = "7 4 1". Entries
// 5 and 6 come before the last unused one, 255: they are indices 6 and 7.
VoxelDescription sceneModel() {
    VoxelDescription model;
    SectionDescription hull = fixture::section("hull", 2, 1, 1);
    hull.voxels = {{0, 0, 0, 6}, {1, 0, 0, 6}};
    hull.minBounds = {0, 0, 0};
    hull.maxBounds = {2, 1, 1};
    SectionDescription crate = fixture::section("crate", 1, 1, 1);
    crate.voxels = {{0, 0, 0, 5}};
    crate.transform = {1, 0, 0, 15, 0, 1, 0, -9, 0, 0, 1, 2};
    SectionDescription empty = fixture::section("empty", 2, 2, 2);
    model.sections = {hull, empty, crate};
    return model;
}

struct VoxBytes {
    std::vector<std::uint8_t> bytes;
    void le(std::int64_t value) { putLe(bytes, static_cast<std::uint32_t>(value)); }
    void text(const std::string &t) {
        le(static_cast<std::int64_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
    }
    void chunk(const char *id, const VoxBytes &content) {
        bytes.insert(bytes.end(), id, id + 4);
        le(static_cast<std::int64_t>(content.bytes.size()));
        le(0);
        bytes.insert(bytes.end(), content.bytes.begin(), content.bytes.end());
    }
};

// The default palette: entry i is (i, 255 - i, 7i mod 256), index i + 1
// for every entry but the one left out, 255, when the cells use no other.
VoxBytes defaultRgba() {
    VoxBytes rgba;
    rgba.bytes.resize(1024);
    for (int entry = 0; entry < 255; ++entry) {
        const std::size_t at = 4 * static_cast<std::size_t>(entry);
        rgba.bytes[at] = static_cast<std::uint8_t>(entry);
        rgba.bytes[at + 1] = static_cast<std::uint8_t>(255 - entry);
        rgba.bytes[at + 2] = static_cast<std::uint8_t>(7 * entry);
        rgba.bytes[at + 3] = 255;
    }
    return rgba;
}

VoxBytes voxFileAround(const VoxBytes &children) {
    VoxBytes file;
    file.bytes = {'V', 'O', 'X', ' '};
    file.le(150);
    file.bytes.insert(file.bytes.end(), {'M', 'A', 'I', 'N'});
    file.le(0);
    file.le(static_cast<std::int64_t>(children.bytes.size()));
    file.bytes.insert(file.bytes.end(), children.bytes.begin(), children.bytes.end());
    return file;
}

TEST(Vox, OneVoxelByteForByte) {
    // One cell of entry 3 at (0, 0, 0) of a 1 x 1 x 1 section: y turned round
    // is still 0, and entry 3 is index 4. 8 bytes of header, MAIN's 12 and
    // its children, 1,080 bytes: SIZE 12 + 12, XYZI 12 + 8, RGBA 12 + 1024;
    // 1,100 bytes in all.
    VoxBytes children, size, xyzi;
    for (std::int64_t v : {1, 1, 1}) size.le(v);
    xyzi.le(1);
    xyzi.bytes.insert(xyzi.bytes.end(), {0, 0, 0, 4});
    children.chunk("SIZE", size);
    children.chunk("XYZI", xyzi);
    children.chunk("RGBA", defaultRgba());
    const VoxBytes file = voxFileAround(children);
    ASSERT_EQ(file.bytes.size(), 1100u);
    for (const char *section : {"1", ""}) {
        SCOPED_TRACE(*section ? "section 1" : "the whole model");
        std::vector<std::string> args = {"in.vxl", "out.vox"};
        if (*section) args.insert(args.begin(), section);
        const std::vector<std::uint8_t> written = exportedFile(oneSection(1, 1, 1, {{0, 0, 0, 3}}), args, "out.vox");
        // The scene puts its nodes between the model and the palette; a
        // file of one section has none.
        if (*section) {
            EXPECT_EQ(written, file.bytes);
        } else {
            ASSERT_GT(written.size(), 64u);
            EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 20, written.begin() + 64),
                      std::vector<std::uint8_t>(file.bytes.begin() + 20, file.bytes.begin() + 64));
            EXPECT_EQ(std::vector<std::uint8_t>(written.end() - 1036, written.end()),
                      std::vector<std::uint8_t>(file.bytes.end() - 1036, file.bytes.end()));
        }
    }
}

// The scene's file, its crate placed at `cratePlace`.
VoxBytes sceneFile(const std::string &cratePlace) {
    VoxBytes children;
    auto model = [&](std::vector<std::uint32_t> size, std::vector<std::array<std::uint8_t, 4>> cells) {
        VoxBytes sizes, xyzi;
        for (std::uint32_t v : size) sizes.le(v);
        xyzi.le(static_cast<std::int64_t>(cells.size()));
        for (const auto &c : cells) xyzi.bytes.insert(xyzi.bytes.end(), c.begin(), c.end());
        children.chunk("SIZE", sizes);
        children.chunk("XYZI", xyzi);
    };
    model({2, 1, 1}, {{0, 0, 0, 7}, {1, 0, 0, 7}});
    model({1, 1, 1}, {{0, 0, 0, 6}});
    VoxBytes root, group;
    // The root: node 0, no attributes, child 1, reserved -1, layer -1, one
    // frame of no attributes. The group: node 1, no attributes, children 2 and 4.
    for (std::int64_t v : {0, 0, 1, -1, -1, 1, 0}) root.le(v);
    children.chunk("nTRN", root);
    for (std::int64_t v : {1, 0, 2, 2, 4}) group.le(v);
    children.chunk("nGRP", group);
    const std::string names[2] = {"hull", "crate"}, places[2] = {"1 -1 0", cratePlace};
    for (int k = 0; k < 2; ++k) {
        VoxBytes place, shape;
        place.le(2 + 2 * k);
        place.le(1);
        place.text("_name");
        place.text(names[k]);
        for (std::int64_t v : {3 + 2 * k, -1, 0, 1, 1}) place.le(v);
        place.text("_t");
        place.text(places[k]);
        children.chunk("nTRN", place);
        for (std::int64_t v : {3 + 2 * k, 0, 1, k, 0}) shape.le(v);
        children.chunk("nSHP", shape);
    }
    children.chunk("RGBA", defaultRgba());
    return voxFileAround(children);
}

TEST(VoxScene, TheWholeModelIsOneSceneOfItsSectionsWithCells) {
    // By its bounds alone, the crate's cell (0, 0, 0) lies at (-1 / 2, -1 / 2,
    // 0 / 2) cells, rounded (halves to the even neighbour): (0, 0, 0); y
    // turned round, its lowest corner is (0, -1, 0), and so is its centre.
    // An offset that is not finite places it so too, with a warning, as does
    // one of 1e8 along x: 5e7 cells of 2, beyond the 2^24 cells a scene
    // places.
    const std::string empty = "Warning: voxel section 2 has no cells; there is nothing of it to show\n";
    const std::string offsetUnusable =
        "Warning: voxel section 3 has an offset that cannot place it; it is placed by its bounds alone\n";
    const struct {
        std::vector<std::string> args;
        float offsetX;  // the crate's, 15 as sceneModel has it
        std::string cratePlace, err;
    } rows[] = {
        {{"in.vxl", "out.vox"}, 15, "7 4 1", empty},
        {{"--no-transform", "in.vxl", "out.vox"}, 15, "0 -1 0", empty},
        {{"in.vxl", "out.vox"}, std::numeric_limits<float>::infinity(), "0 -1 0", empty + offsetUnusable},
        {{"in.vxl", "out.vox"}, 1e8f, "0 -1 0", empty + offsetUnusable},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args[0] + ", offset " + std::to_string(row.offsetX));
        VoxelDescription model = sceneModel();
        model.sections[2].transform[3] = row.offsetX;
        ExportRun e(fixture::buildVoxel(model).bytes, row.args, "out.vox");
        EXPECT_EQ(e.run.status, 0);
        EXPECT_EQ(e.run.out, "Voxel model saved as \"out.vox\"\n");
        EXPECT_EQ(e.run.err, row.err);
        EXPECT_EQ(e.written, sceneFile(row.cratePlace).bytes);
    }
}

// The scene's names are printable ASCII: any other byte of a section's name
// (a control character, DEL, bytes from 0x80 up) is written as '_', and a
// section without a name is named by its number.
TEST(VoxScene, NamesArePrintableAndNoSectionIsNameless) {
    VoxelDescription model = sceneModel();
    model.sections[0].name = std::string("a\x1F") + "~\x7F" + "\xC3\xA9";
    model.sections[2].name = "";
    const std::vector<std::uint8_t> written =
        exportedFile(model, {"in.vxl", "out.vox"}, "out.vox",
                     "Warning: voxel section 2 has no cells; there is nothing of it to show\n");
    auto holds = [&](const std::string &name) {
        VoxBytes text;
        text.text("_name");
        text.text(name);
        return std::search(written.begin(), written.end(), text.bytes.begin(), text.bytes.end()) != written.end();
    };
    EXPECT_TRUE(holds("a_~___"));
    EXPECT_TRUE(holds("section 3"));
}

TEST(VoxScene, AModelWithoutCellsIsOneEmptyModel) {
    ExportRun e(fixture::buildVoxel(oneSection(3, 2, 4, {})).bytes, {"in.vxl", "out.vox"}, "out.vox");
    EXPECT_EQ(e.run.status, 0);
    EXPECT_EQ(e.run.err, "Warning: voxel section 1 has no cells; there is nothing of it to show\n");
    ASSERT_GE(e.written.size(), 44u);
    EXPECT_EQ(std::string(e.written.begin() + 20, e.written.begin() + 24), "SIZE");
    EXPECT_EQ(glbtest::le32(e.written, 32), 3u);
    EXPECT_EQ(glbtest::le32(e.written, 36), 2u);
    EXPECT_EQ(glbtest::le32(e.written, 40), 4u);
}

}  // namespace

// hvadump run as a user runs it: a file on disk, a command line, and the
// exact bytes that come out on each stream.
#include <cctype>
#include <cfloat>
#include <csignal>
#include <ostream>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices.h"
#include "element_reference.h"
#include "fault_injection.h"
#include "hva_builder.h"
#include "process.h"

namespace {

using hvafixture::HvaDescription;
using hvafixture::Matrix;
using hvafixture::buildHva;
using hvafixture::pokeFloat;
using hvafixture::pokeText;
using hvafixture::pokeUint32;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

const std::string kProgram = HVADUMP_PATH;

constexpr char kMustSupplyFileName[] = "Must supply file name\n";
constexpr char kCouldntOpenFile[] = "Couldn't open file\n";
constexpr char kNotHvaFormat[] = "File is not HVA format\n";
constexpr char kSizeMismatch[] = "HVA size mismatch\n";
constexpr char kErrorWritingOutput[] = "Error writing to standard output\n";

// The 152-byte file of the worked example, put together byte by byte at the
// offsets the format gives, without the builder.
Bytes workedExample() {
    Bytes image(152, 0);
    pokeText(image, 0, "demo");
    pokeUint32(image, 16, 1);  // frames
    pokeUint32(image, 20, 2);  // sections
    pokeText(image, 24, "base");
    pokeText(image, 40, "top");
    const float base[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float top[12] = {0.5f, 0, 0, 2.25f, 0, 1, 0, -1.5f, 0, 0, 1, 0.1f};
    for (int i = 0; i < 12; ++i) {
        pokeFloat(image, 56 + 4 * i, base[i]);
        pokeFloat(image, 104 + 4 * i, top[i]);
    }
    return image;
}

const char kWorkedExampleHeader[] =
    "HVA filepath = \"demo\"\n"
    "HVA frames   = 1\n"
    "HVA sections = 2\n";

const char kWorkedExampleReport[] =
    "HVA filepath = \"demo\"\n"
    "HVA frames   = 1\n"
    "HVA sections = 2\n"
    "\tFrame 0 of section 0: \"base\"\n"
    "\t  1.000000  0.000000  0.000000  0.000000\n"
    "\t  0.000000  1.000000  0.000000  0.000000\n"
    "\t  0.000000  0.000000  1.000000  0.000000\n"
    "\tFrame 0 of section 1: \"top\"\n"
    "\t  0.500000  0.000000  0.000000  2.250000\n"
    "\t  0.000000  1.000000  0.000000  -1.500000\n"
    "\t  0.000000  0.000000  1.000000  0.100000\n";

Bytes workedExampleOneShort() {
    Bytes image = workedExample();
    image.pop_back();
    return image;
}

Bytes workedExampleOneLong() {
    Bytes image = workedExample();
    image.push_back(0);
    return image;
}

// Two frames of two sections whose element (r, c) of frame f, section s is
// 1000 f + 100 s + 10 r + c, except that the first element stored at offset
// 152 is 7.5: frame-major order puts frame 1, section 0 there.
Bytes twoFramesTwoSections() {
    HvaDescription description;
    description.filePath = "grid";
    description.names = {"left", "right"};
    for (int f = 0; f < 2; ++f) {
        std::vector<Matrix> frame;
        for (int s = 0; s < 2; ++s) {
            Matrix matrix;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    matrix[4 * r + c] = static_cast<float>(1000 * f + 100 * s + 10 * r + c);
            frame.push_back(matrix);
        }
        description.frames.push_back(frame);
    }
    Bytes image = buildHva(description);
    pokeFloat(image, 152, 7.5f);
    return image;
}

const char kTwoFramesTwoSectionsReport[] =
    "HVA filepath = \"grid\"\n"
    "HVA frames   = 2\n"
    "HVA sections = 2\n"
    "\tFrame 0 of section 0: \"left\"\n"
    "\t  0.000000  1.000000  2.000000  3.000000\n"
    "\t  10.000000  11.000000  12.000000  13.000000\n"
    "\t  20.000000  21.000000  22.000000  23.000000\n"
    "\tFrame 0 of section 1: \"right\"\n"
    "\t  100.000000  101.000000  102.000000  103.000000\n"
    "\t  110.000000  111.000000  112.000000  113.000000\n"
    "\t  120.000000  121.000000  122.000000  123.000000\n"
    "\tFrame 1 of section 0: \"left\"\n"
    "\t  7.500000  1001.000000  1002.000000  1003.000000\n"
    "\t  1010.000000  1011.000000  1012.000000  1013.000000\n"
    "\t  1020.000000  1021.000000  1022.000000  1023.000000\n"
    "\tFrame 1 of section 1: \"right\"\n"
    "\t  1100.000000  1101.000000  1102.000000  1103.000000\n"
    "\t  1110.000000  1111.000000  1112.000000  1113.000000\n"
    "\t  1120.000000  1121.000000  1122.000000  1123.000000\n";

// A bare header with the given text and counts, and extra zero bytes after it.
Bytes header(const std::string &filePath, std::uint32_t frames, std::uint32_t sections,
             std::size_t extra = 0) {
    Bytes image(24 + extra, 0);
    pokeText(image, 0, filePath);
    pokeUint32(image, 16, frames);
    pokeUint32(image, 20, sections);
    return image;
}

Bytes fiveFramesNoSections() { return header("idle", 5, 0); }
Bytes allFramesNoSections() { return header("idle", 0xFFFFFFFF, 0); }
Bytes noFramesThreeSections() {
    Bytes image = header("names", 0, 3, 48);
    pokeText(image, 24, "a");
    pokeText(image, 40, "b");
    pokeText(image, 56, "c");
    return image;
}
Bytes mostSectionsNoFrames() { return header("wide", 0, 65534, 16 * 65534); }

// Counts whose true size is enormous, but which a 32-bit product turns into
// the size of the file they sit in: 16 + 48 * 2^28 wraps to 16, and 16 * 2^28 to 0.
Bytes frameProductWraps32() { return header("wrap", 268435456, 1, 16); }
Bytes sectionProductWraps32() { return header("wrap", 0, 268435456); }
// 2^31 * (16 + 48 * 357913941) is 2^65, which wraps to 0 even in 64 bits.
Bytes productWraps64() { return header("wrap", 357913941, 2147483648u); }
Bytes allBitsSet() { return header("wrap", 0xFFFFFFFF, 0xFFFFFFFF); }

Bytes emptyFile() { return {}; }
Bytes bytes23() { return Bytes(23, 0); }
Bytes bytes24() { return Bytes(24, 0); }
Bytes bytesOneMebi() { return Bytes(1048576, 0); }
Bytes bytesOneMebiPlusOne() { return Bytes(1048577, 0); }

// A filePath of sixteen letters runs straight into frameCount, whose bytes
// "QRST" are letters too; the text must stop at the field's end.
Bytes filePathWithoutNul() {
    Bytes image = header("", 0, 0);
    pokeText(image, 0, "ABCDEFGHIJKLMNOPQRST");  // 0x54535251 frames
    return image;
}

// The name of section 0 fills its field and is followed by that of section 1.
Bytes nameWithoutNul() {
    HvaDescription description;
    description.names = {"0123456789abcdef", "next"};
    description.frames = {{Matrix{}, Matrix{}}};
    return buildHva(description);
}

// One section of 21,844 frames: the largest file with one section, 1,048,552 bytes.
Bytes longAnimation() {
    HvaDescription description;
    description.filePath = "long";
    description.names = {"spin"};
    description.frames.assign(21844, {hvafixture::kIdentity});
    return buildHva(description);
}

// A case's description as a test name: letters and digits, the rest as '_'.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

struct CliCase {
    const char *name;
    std::vector<std::string> args;  // "FILE" stands for the fixture's path
    Bytes (*fixture)();             // nullptr: no file is written
    std::string out, err;
    int status;
};

const CliCase kCases[] = {
    {"worked example", {"FILE"}, workedExample, kWorkedExampleReport, "", 0},
    {"frame-major order", {"FILE"}, twoFramesTwoSections, kTwoFramesTwoSectionsReport, "", 0},
    {"no sections, five frames", {"FILE"}, fiveFramesNoSections,
     "HVA filepath = \"idle\"\nHVA frames   = 5\nHVA sections = 0\n", "", 0},
    {"no sections, frame count with every bit set", {"FILE"}, allFramesNoSections,
     "HVA filepath = \"idle\"\nHVA frames   = 4294967295\nHVA sections = 0\n", "", 0},
    {"no frames, three names", {"FILE"}, noFramesThreeSections,
     "HVA filepath = \"names\"\nHVA frames   = 0\nHVA sections = 3\n", "", 0},
    {"most sections a file can hold", {"FILE"}, mostSectionsNoFrames,
     "HVA filepath = \"wide\"\nHVA frames   = 0\nHVA sections = 65534\n", "", 0},
    {"one byte short", {"FILE"}, workedExampleOneShort, kWorkedExampleHeader, kSizeMismatch, 1},
    {"one byte long", {"FILE"}, workedExampleOneLong, kWorkedExampleHeader, kSizeMismatch, 1},
    {"frame product wraps in 32 bits", {"FILE"}, frameProductWraps32,
     "HVA filepath = \"wrap\"\nHVA frames   = 268435456\nHVA sections = 1\n", kSizeMismatch, 1},
    {"section product wraps in 32 bits", {"FILE"}, sectionProductWraps32,
     "HVA filepath = \"wrap\"\nHVA frames   = 0\nHVA sections = 268435456\n", kSizeMismatch, 1},
    {"product wraps in 64 bits, count above 2^31", {"FILE"}, productWraps64,
     "HVA filepath = \"wrap\"\nHVA frames   = 357913941\nHVA sections = 2147483648\n", kSizeMismatch, 1},
    {"both counts with every bit set", {"FILE"}, allBitsSet,
     "HVA filepath = \"wrap\"\nHVA frames   = 4294967295\nHVA sections = 4294967295\n", kSizeMismatch, 1},
    {"empty file", {"FILE"}, emptyFile, "", kNotHvaFormat, 1},
    {"23 bytes", {"FILE"}, bytes23, "", kNotHvaFormat, 1},
    {"24 bytes", {"FILE"}, bytes24, "HVA filepath = \"\"\nHVA frames   = 0\nHVA sections = 0\n", "", 0},
    {"1,048,576 bytes is judged by its counts", {"FILE"}, bytesOneMebi,
     "HVA filepath = \"\"\nHVA frames   = 0\nHVA sections = 0\n", kSizeMismatch, 1},
    {"1,048,577 bytes", {"FILE"}, bytesOneMebiPlusOne, "", kNotHvaFormat, 1},
    {"filePath without NUL", {"FILE"}, filePathWithoutNul,
     "HVA filepath = \"ABCDEFGHIJKLMNOP\"\nHVA frames   = 1414746705\nHVA sections = 0\n", "", 0},
    {"name without NUL", {"FILE"}, nameWithoutNul,
     "HVA filepath = \"\"\n"
     "HVA frames   = 1\n"
     "HVA sections = 2\n"
     "\tFrame 0 of section 0: \"0123456789abcdef\"\n"
     "\t  0.000000  0.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  0.000000  0.000000\n"
     "\tFrame 0 of section 1: \"next\"\n"
     "\t  0.000000  0.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  0.000000  0.000000\n",
     "", 0},
    {"demo sample", {"FILE"}, hvafixture::sampleHvaFile,
     "HVA filepath = \"demo_tank\"\n"
     "HVA frames   = 4\n"
     "HVA sections = 2\n"
     "\tFrame 0 of section 0: \"tank\"\n"
     "\t  1.000000  0.000000  0.000000  0.000000\n"
     "\t  0.000000  1.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  1.000000  0.000000\n"
     "\tFrame 0 of section 1: \"crate\"\n"
     "\t  1.000000  0.000000  0.000000  0.000000\n"
     "\t  0.000000  1.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  1.000000  0.000000\n"
     "\tFrame 1 of section 0: \"tank\"\n"
     "\t  1.000000  0.000000  0.000000  0.250000\n"
     "\t  0.000000  1.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  1.000000  0.000000\n"
     "\tFrame 1 of section 1: \"crate\"\n"
     "\t  0.866025  -0.500000  0.000000  0.000000\n"
     "\t  0.500000  0.866025  0.000000  0.000000\n"
     "\t  0.000000  0.000000  1.000000  0.000000\n"
     "\tFrame 2 of section 0: \"tank\"\n"
     "\t  1.000000  0.000000  0.000000  0.500000\n"
     "\t  0.000000  1.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  1.000000  0.000000\n"
     "\tFrame 2 of section 1: \"crate\"\n"
     "\t  0.500000  -0.866025  0.000000  0.000000\n"
     "\t  0.866025  0.500000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  1.000000  0.000000\n"
     "\tFrame 3 of section 0: \"tank\"\n"
     "\t  1.000000  0.000000  0.000000  0.750000\n"
     "\t  0.000000  1.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  1.000000  0.000000\n"
     "\tFrame 3 of section 1: \"crate\"\n"
     "\t  0.000000  -1.000000  0.000000  0.000000\n"
     "\t  1.000000  0.000000  0.000000  0.000000\n"
     "\t  0.000000  0.000000  1.000000  0.000000\n",
     "", 0},
    {"no argument", {}, nullptr, "", kMustSupplyFileName, 1},
    {"two arguments", {"FILE", "FILE"}, workedExample, "", kMustSupplyFileName, 1},
    {"three arguments", {"FILE", "FILE", "FILE"}, workedExample, "", kMustSupplyFileName, 1},
    {"missing file", {"FILE"}, nullptr, "", kCouldntOpenFile, 1},
    // A folder opens for reading, and its size lies within the bounds, but
    // reading it fails.
    {"a folder opens but cannot be read", {"FOLDER"}, nullptr, "", "Error reading file\n", 1},
};

// Test names carry the description; this keeps ctest's names free of raw bytes.
void PrintTo(const CliCase &c, std::ostream *os) { *os << c.name; }

class HvadumpCli : public testing::TestWithParam<CliCase> {};

TEST_P(HvadumpCli, PrintsExactly) {
    const CliCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("input.hva");
    if (c.fixture) testsupport::writeFile(path, c.fixture());
    std::vector<std::string> args = c.args;
    for (std::string &arg : args) {
        if (arg == "FILE") arg = path;
        if (arg == "FOLDER") {
            arg = testsupport::unreadableFolder(dir, "folder", 24);
            if (arg.empty()) GTEST_SKIP() << "no folder here that opens and has the size of an HVA file";
        }
    }

    RunResult result = testsupport::runProgram(kProgram, args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, HvadumpCli, testing::ValuesIn(kCases),
                         caseName<CliCase>);

// The largest one-section file: every frame block, in order, and nothing else.
TEST(HvadumpLarge, ReportsEveryFrameOfTheLargestOneSectionFile) {
    TempDir dir;
    const std::string path = dir.file("long.hva");
    const Bytes image = longAnimation();
    ASSERT_EQ(image.size(), 1048552u);
    testsupport::writeFile(path, image);

    std::string expected = "HVA filepath = \"long\"\nHVA frames   = 21844\nHVA sections = 1\n";
    for (int f = 0; f < 21844; ++f)
        expected += "\tFrame " + std::to_string(f) +
                    " of section 0: \"spin\"\n"
                    "\t  1.000000  0.000000  0.000000  0.000000\n"
                    "\t  0.000000  1.000000  0.000000  0.000000\n"
                    "\t  0.000000  0.000000  1.000000  0.000000\n";
    RunResult result = testsupport::runProgram(kProgram, {path});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == expected) << "report of " << result.out.size() << " bytes, expected "
                                        << expected.size();
}

// The longest element text of every kind, many times over: 2,000 frames of
// two sections, the first all -FLT_MAX, so that every one of its rows is the
// longest a report has (a tab, four texts of 49 bytes, the line end: 198
// bytes), the second the longest infinity, NaN, zero and positive value. The
// report passes its output block some thirty times, at every place in a row.
constexpr float kMostNegative = -FLT_MAX;  // -(2^24 - 1) * 2^104

Bytes longestTexts() {
    const float negativeZero = hvadump::floatFromBits(0x80000000u);
    const float negativeNan = hvadump::floatFromBits(0xFFFFFFFFu);
    const float negativeInfinity = hvadump::floatFromBits(0xFF800000u);
    const float smallestNegative = hvadump::floatFromBits(0x80000001u);  // -2^-149
    HvaDescription description;
    description.filePath = "longest";
    description.names = {"most negative", "other kinds"};
    Matrix longest;
    longest.fill(kMostNegative);
    const Matrix kinds = {negativeInfinity, negativeInfinity, negativeInfinity, negativeInfinity,
                          negativeNan,      negativeNan,      negativeNan,      negativeNan,
                          negativeZero,     smallestNegative, -kMostNegative,   kMostNegative};
    description.frames.assign(2000, {longest, kinds});
    return buildHva(description);
}

TEST(HvadumpLarge, ReportsTheLongestTextsOfEveryKind) {
    TempDir dir;
    const std::string path = dir.file("longest.hva");
    const Bytes image = longestTexts();
    ASSERT_EQ(image.size(), 24u + 2 * 16 + 2000u * 2 * 48);
    testsupport::writeFile(path, image);

    const std::string max = "340282346638528859811704183484516925440.000000";
    const std::string longestRow = "\t  -" + max + "  -" + max + "  -" + max + "  -" + max + "\n";
    ASSERT_EQ(longestRow.size(), 198u);
    std::string expected = "HVA filepath = \"longest\"\nHVA frames   = 2000\nHVA sections = 2\n";
    for (int f = 0; f < 2000; ++f) {
        const std::string frame = std::to_string(f);
        expected += "\tFrame " + frame + " of section 0: \"most negative\"\n" + longestRow + longestRow + longestRow;
        expected += "\tFrame " + frame + " of section 1: \"other kinds\"\n"
                    "\t  -inf  -inf  -inf  -inf\n"
                    "\t  -nan  -nan  -nan  -nan\n"
                    "\t  -0.000000  -0.000000  " + max + "  -" + max + "\n";
    }
    RunResult result = testsupport::runProgram(kProgram, {path});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == expected) << "report of " << result.out.size() << " bytes, expected "
                                        << expected.size();
}

// The size is taken in 64 bits on every host. The worked example followed by
// 4 GiB of zeros is far too large; a 32-bit size would wrap to 152 bytes and
// report the example, and 32-bit file offsets would not get the size at all.
// The file is sparse: only its first bytes take room on the disk.
TEST(HvadumpLarge, FileBeyondFourGibibytesIsNotHva) {
    TempDir dir;
    const std::string path = dir.file("huge.hva");
    testsupport::writeFile(path, workedExample());
    std::error_code error;
    std::filesystem::resize_file(path, (std::uint64_t{1} << 32) + 152, error);
    if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
    RunResult result = testsupport::runProgram(kProgram, {path});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kNotHvaFormat);
    EXPECT_EQ(result.status, 1);
}

// Both streams into one file, and into one pipe: the header lines must be
// out of the program before the complaint about them.
TEST(HvadumpStreams, HeaderLinesPrecedeSizeMismatch) {
    for (bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe ? "pipe" : "file");
        TempDir dir;
        const std::string input = dir.file("short.hva");
        const std::string merged = dir.file("merged.txt");
        testsupport::writeFile(input, workedExampleOneShort());
        testsupport::writeFile(merged, {});
        RunOptions options;
        options.errorsToStdout = true;
        if (throughPipe)
            options.stdoutPipe = RunOptions::Pipe::whole;
        else
            options.stdoutPath = merged;
        RunResult result = testsupport::runProgram(kProgram, {input}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(throughPipe ? result.out : testsupport::fromHostText(testsupport::readText(merged)),
                  std::string(kWorkedExampleHeader) + kSizeMismatch);
    }
}

// fullDevice fails every write; oneWriteFails fails the first with an
// input/output error and lets every later one succeed.
enum class Sink { fullDevice, closedStdout, oneWriteFails };

struct WriteFailureCase {
    const char *name;
    Bytes (*fixture)();
    Sink sink;
};

// Small reports fail only when stdio finally flushes; large ones fail in the
// middle, and must still say so once.
const WriteFailureCase kWriteFailures[] = {
    {"small report to full device", workedExample, Sink::fullDevice},
    {"small report to closed stdout", workedExample, Sink::closedStdout},
    {"large report to full device", longAnimation, Sink::fullDevice},
    {"large report to closed stdout", longAnimation, Sink::closedStdout},
    {"header before size mismatch to full device", workedExampleOneShort, Sink::fullDevice},
    {"header lines only to closed stdout", fiveFramesNoSections, Sink::closedStdout},
    // The report's writes are the run's only ones.
    {"small report, its one write failing", workedExample, Sink::oneWriteFails},
    {"large report, its first block failing", longAnimation, Sink::oneWriteFails},
};

void PrintTo(const WriteFailureCase &c, std::ostream *os) { *os << c.name; }

class HvadumpWriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(HvadumpWriteFailure, FailsWithOneMessage) {
    const WriteFailureCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("input.hva");
    testsupport::writeFile(path, c.fixture());
    RunOptions options;
    RunResult result;
    switch (c.sink) {
    case Sink::closedStdout:
        options.closeStdout = true;
        result = testsupport::runProgram(kProgram, {path}, options);
        break;
    case Sink::fullDevice:
        options.stdoutPath = testsupport::fullDevice(dir);
        if (options.stdoutPath.empty()) GTEST_SKIP() << "no device that is always full here";
        result = testsupport::runProgram(kProgram, {path}, options);
        break;
    case Sink::oneWriteFails:
        SKIP_WITHOUT_FAULT_INJECTION();
        result = testsupport::runWithFaults({"-e", "inject=write:error=EIO:when=1"}, kProgram, {path});
        break;
    }
    EXPECT_EQ(result.err, kErrorWritingOutput);
    EXPECT_EQ(result.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HvadumpWriteFailure, testing::ValuesIn(kWriteFailures),
                         caseName<WriteFailureCase>);

// A reader that has gone away is no failure worth a message: the program
// ends by SIGPIPE, as cat does, whether the pipe was closed before the first
// line (a small report, written when the program ends) or after it, in the
// middle of a report of megabytes (as `hvadump FILE | head -1` closes it).
TEST(HvadumpStreams, ReaderThatGoesAwayEndsTheRunQuietly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGPIPE";
#else
    struct Case {
        const char *name;
        Bytes (*fixture)();
        RunOptions::Pipe pipe;
        const char *out;
    };
    const Case cases[] = {
        {"small report, pipe closed at the start", workedExample, RunOptions::Pipe::closed, ""},
        {"large report, pipe closed at the start", longAnimation, RunOptions::Pipe::closed, ""},
        {"large report, pipe closed after one line", longAnimation, RunOptions::Pipe::firstLine,
         "HVA filepath = \"long\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir.file("input.hva");
        testsupport::writeFile(input, c.fixture());
        RunOptions options;
        options.stdoutPipe = c.pipe;
        RunResult result = testsupport::runProgram(kProgram, {input}, options);
        EXPECT_EQ(result.signal, SIGPIPE);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
#endif
}

}  // namespace

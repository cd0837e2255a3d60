// The command line as a user meets it: argument vectors in, streams and exit
// status out.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "hva_builder.h"
#include "utf16_text.h"
#include "zarnic_run.h"

namespace {

const char kUsage[] =
    "\n\n\nUsage: zarnic [flags] [input] [output]\n\nFlags:\n"
    "-i           Display information about the voxel (default)\n"
    "-b [section] Convert the specified voxel section to a bitmap\n"
    "-e [section] Extract the voxel section as a new voxel\n"
    "-r [size]    Resize the voxel by the specified factor\n"
    "-j [input]   Join two voxels together to form a multisection output file\n"
    "\nIf [section] is not given, it is assumed to be the first voxel section -\n"
    "use -i to determine how many sections a voxel contains.\n\n";

// The report on oneSectionModel(): 2 x 2 columns, voxels in columns 0 and 3.
// Body: two tables of 4 entries (32 bytes), column 0 one run of 2 voxels
// (7 bytes), column 3 one run of 1 voxel (5 bytes): 44 bytes.
const std::string kSoloReport =
    "Voxel comprises of 1 section(s), total voxel data 44 bytes\n"
    "Section 0 \"solo\"\n"
    "\tsize    : 2x2x3 voxels\n"
    "\tvspans  : 4, of which 2 contain data\n" +
    kDefaultBoundsReport;

struct CliCase {
    const char *name;
    std::vector<std::string> args;  // "good.vxl" names a well-formed file in the folder
    const char *out;
    const char *err;
    int status;
};

const CliCase kCases[] = {
    {"no arguments prints the usage", {}, kUsage, "", 0},
    {"a lone name is a report", {"good.vxl"}, kSoloReport.c_str(), "", 0},
    {"a lone flag is a file name", {"-i"}, "", "Error: \"-i\": Couldn't open file\n", 1},
    {"-i and a name", {"-i", "good.vxl"}, kSoloReport.c_str(), "", 0},
    {"-I and a name", {"-I", "good.vxl"}, kSoloReport.c_str(), "", 0},
    {"missing file named as typed", {"-i", "./no such.vxl"}, "", "Error: \"./no such.vxl\": Couldn't open file\n", 1},
    // good.vxl matches both patterns; nothing may expand them.
    {"a wildcard is a name as typed", {"*.vxl"}, "", "Error: \"*.vxl\": Couldn't open file\n", 1},
    {"a pattern is a name as typed", {"-i", "goo?.vxl"}, "", "Error: \"goo?.vxl\": Couldn't open file\n", 1},
    {"flag too long", {"-ix", "good.vxl"}, "", "Flag required\n", 1},
    {"lone dash", {"-", "good.vxl"}, "", "Flag required\n", 1},
    {"word instead of flag", {"info", "good.vxl"}, "", "Flag required\n", 1},
    {"malformed flag with many arguments", {"-xx", "a", "b", "c", "d", "e"}, "", "Flag required\n", 1},
    {"-i with two names", {"-i", "a", "b"}, "", "Unknown flag\n", 1},
    {"-i with three names", {"-I", "a", "b", "c"}, "", "Unknown flag\n", 1},
    {"unknown letter, one argument", {"-x", "a"}, "", "Unknown flag\n", 1},
    {"unknown letter, three arguments", {"-q", "a", "b", "c"}, "", "Unknown flag\n", 1},
    {"unknown letter, four arguments", {"-x", "a", "b", "c", "d"}, "", "Invalid command\n", 1},
    {"a dash is a flag letter too", {"--", "a"}, "", "Unknown flag\n", 1},
    {"-i with four arguments", {"-i", "a", "b", "c", "d"}, "", "Invalid command\n", 1},
    {"-e with five arguments", {"-e", "1", "a", "b", "c", "d"}, "", "Invalid command\n", 1},
    {"-b with one argument", {"-b", "good.vxl"}, "", "Invalid command\n", 1},
    {"-E with one argument", {"-E", "good.vxl"}, "", "Invalid command\n", 1},
    {"-j with one argument", {"-j", "a"}, "", "Invalid command\n", 1},
    {"-J with two arguments", {"-J", "a", "b"}, "", "Invalid command\n", 1},
    {"-r with one argument", {"-r", "2"}, "", "Invalid command\n", 1},
    {"-R with two arguments", {"-R", "2", "a"}, "", "Invalid command\n", 1},
    {"non-ASCII flag letter", {"-\xc3", "a"}, "", "Unknown flag\n", 1},
    {"section number past the 32-bit range is not wrapped to 1",
     {"-e", "4294967297", "good.vxl", "out.vxl"}, "", "\tVoxel section out of range\n", 1},
    {"section number below the 32-bit range is not wrapped to 1",
     {"-e", "-4294967295", "good.vxl", "out.vxl"}, "", "\tVoxel section out of range\n", 1},
    // A folder opens for reading, and its size lies within the bounds, but
    // reading it fails.
    {"a folder opens but cannot be read", {"-i", "folder"}, "", "Error: \"folder\": Couldn't open file\n", 1},
    {"-b on an input that does not load", {"-b", "2", "folder", "out.bmp"}, "",
     "Error: \"folder\": Couldn't open file\n", 1},
    {"-e on an input that does not load", {"-e", "missing.vxl", "out.vxl"}, "",
     "Error: \"missing.vxl\": Couldn't open file\n", 1},
    {"resize of a missing input reports the load, not the factor",
     {"-r", "abc", "missing.vxl", "out.vxl"}, "", "Error: \"missing.vxl\": Couldn't open file\n", 1},
    {"join stops at a first input that does not load",
     {"-j", "missing.vxl", "also-missing.vxl", "out.vxl"}, "", "Error: \"missing.vxl\": Couldn't open file\n", 1},
};

void PrintTo(const CliCase &c, std::ostream *os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, GivesExactStreamsAndStatus) {
    const CliCase &c = GetParam();
#ifdef _WIN32
    // Windows hands a program text, which it carries as UTF-8: a lone byte
    // of 0x80 or more cannot be an argument there.
    for (const std::string &a : c.args)
        if (!isUtf8(a)) GTEST_SKIP() << "not UTF-8, so no argument on Windows";
#endif
    TempDir dir;
    testsupport::writeFile(dir.file("good.vxl"), fixture::buildVoxel(oneSectionModel()).bytes);
    if (std::find(c.args.begin(), c.args.end(), "folder") != c.args.end() &&
        testsupport::unreadableFolder(dir, "folder", 922).empty())
        GTEST_SKIP() << "no folder here that opens and has the size of a voxel file";
    testsupport::RunResult r = runZarnicIn(dir.path(), c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(testsupport::fileExists(dir.file("out.vxl")));
    EXPECT_FALSE(testsupport::fileExists(dir.file("out.bmp")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(kCases), [](const auto &info) { return testName(info.param.name); });

// Standard output is a text stream: the usage text reaches a file with each
// "\n" written as the host's line end ("\r\n" on Windows), byte for byte.
TEST(CommandLineOutput, UsageReachesAFileWithTheHostsLineEnds) {
    TempDir dir;
    testsupport::writeFile(dir.file("usage.txt"), {});
    testsupport::RunOptions options;
    options.stdoutPath = dir.file("usage.txt");
    testsupport::RunResult r = runZarnicIn(dir.path(), {}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testsupport::readText(dir.file("usage.txt")), testsupport::hostText(kUsage));
}

// The captured streams are read back strictly: only the host's line end
// counts as one, so a program that wrote a bare "\n" on Windows is caught.
struct LineEndCase {
    const char *name;
    std::string bytes;    // as a program wrote them
    std::string posix;    // what the test then sees on POSIX hosts
    std::string windows;  // ... and on Windows
};

const std::string kBare = testsupport::kBareLineFeed;

const LineEndCase kLineEnds[] = {
    {"no line end", "abc", "abc", "abc"},
    {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n", "a\nb\n"},
    {"bare LF", "a\nb\n", "a\nb\n", "a" + kBare + "b" + kBare},
    {"LF first", "\nx", "\nx", kBare + "x"},
    {"lone CR kept", "a\rb", "a\rb", "a\rb"},
    {"CR CR LF", "a\r\r\n", "a\r\r\n", "a\r\n"},
};

TEST(CommandLineOutput, CapturedStreamsAreReadAsTheHostWritesText) {
    for (const LineEndCase &c : kLineEnds) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        EXPECT_EQ(testsupport::fromHostText(c.bytes), c.windows);
#else
        EXPECT_EQ(testsupport::fromHostText(c.bytes), c.posix);
#endif
    }
#ifdef _WIN32
    EXPECT_EQ(testsupport::hostText("a\n\nb"), "a\r\n\r\nb");
#else
    EXPECT_EQ(testsupport::hostText("a\n\nb"), "a\n\nb");
#endif
}

// Two sections of oneSectionModel() (44 bytes of body each), the second of
// which claims an end table 64 KiB into the 88-byte body: the report prints
// section 0 in full, then refuses the second.
fixture::BuiltVoxel secondSectionOutside() {
    fixture::VoxelDescription model = oneSectionModel();
    model.sections.push_back(model.sections[0]);
    fixture::BuiltVoxel built = fixture::buildVoxel(model);
    fixture::pokeUint32(built.bytes, built.footerAt(1) + fixture::kEndOffsetAt, 0x10000);
    return built;
}

const std::string kSecondOutsideMerged =
    "Voxel comprises of 2 section(s), total voxel data 88 bytes\n"
    "Section 0 \"solo\"\n"
    "\tsize    : 2x2x3 voxels\n"
    "\tvspans  : 4, of which 2 contain data\n" +
    kDefaultBoundsReport + "Error: voxel section 2 lies outside the file - corrupt file?\n";

// Standard output is fully buffered and standard error is not; with both
// streams in one file or one pipe (2>&1), the message must still come after
// the report lines printed before it.
TEST(CommandLineOutput, MessageFollowsTheReportLinesBeforeIt) {
    for (bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe ? "pipe" : "file");
        TempDir dir;
        testsupport::writeFile(dir.file("bad.vxl"), secondSectionOutside().bytes);
        testsupport::writeFile(dir.file("merged.txt"), {});
        testsupport::RunOptions options;
        options.errorsToStdout = true;
        if (throughPipe)
            options.stdoutPipe = testsupport::RunOptions::Pipe::whole;
        else
            options.stdoutPath = dir.file("merged.txt");
        testsupport::RunResult r = runZarnicIn(dir.path(), {"bad.vxl"}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(throughPipe ? r.out : testsupport::fromHostText(testsupport::readText(dir.file("merged.txt"))),
                  kSecondOutsideMerged);
    }
}

// 2,000 sections of one empty column each: a report of about 660 KB, far
// more than stdio's buffer and a pipe hold together, so it is written while
// the report runs. Each body holds the two one-entry tables: 8 bytes.
fixture::VoxelDescription manySectionsModel() {
    fixture::VoxelDescription model;
    fixture::SectionDescription section;
    section.name = "many";
    model.sections.assign(2000, section);
    return model;
}

// oneWriteFails: the first write fails with an input/output error and every
// later one succeeds, so only the stream's error flag remembers what was lost.
// hungUpTerminal: a terminal whose window was closed, where every write fails
// so.
enum class Sink { closedPipe, fullDevice, closedDescriptor, oneWriteFails, hungUpTerminal };

struct StdoutFailureCase {
    const char *name;
    std::vector<std::string> args;  // good.vxl and many.vxl are in the folder
    Sink sink;
};

const StdoutFailureCase kStdoutFailures[] = {
    {"usage to a closed pipe", {}, Sink::closedPipe},
    {"usage to a full device", {}, Sink::fullDevice},
    {"usage to a closed descriptor", {}, Sink::closedDescriptor},
    {"small report to a closed pipe", {"good.vxl"}, Sink::closedPipe},
    {"small report to a full device", {"good.vxl"}, Sink::fullDevice},
    {"small report to a closed descriptor", {"good.vxl"}, Sink::closedDescriptor},
    {"large report to a closed pipe", {"many.vxl"}, Sink::closedPipe},
    {"large report to a full device", {"many.vxl"}, Sink::fullDevice},
    {"large report to a closed descriptor", {"-i", "many.vxl"}, Sink::closedDescriptor},
    {"success line to a closed pipe", {"-e", "good.vxl", "out.vxl"}, Sink::closedPipe},
    {"success line to a full device", {"-e", "good.vxl", "out.vxl"}, Sink::fullDevice},
    {"success line to a closed descriptor", {"-e", "good.vxl", "out.vxl"}, Sink::closedDescriptor},
    // The report's writes are the run's only ones: the first that fails is
    // the flush at the end of a small report, a block in the middle of a
    // large one.
    {"small report, its one write failing", {"good.vxl"}, Sink::oneWriteFails},
    {"large report, its first write failing", {"many.vxl"}, Sink::oneWriteFails},
    {"usage to a terminal that has gone", {}, Sink::hungUpTerminal},
    {"large report to a terminal that has gone", {"many.vxl"}, Sink::hungUpTerminal},
    {"success line to a terminal that has gone", {"-e", "good.vxl", "out.vxl"}, Sink::hungUpTerminal},
};

void PrintTo(const StdoutFailureCase &c, std::ostream *os) { *os << c.name; }

class StandardOutputFailure : public testing::TestWithParam<StdoutFailureCase> {};

// A reader that has gone away ends the run by SIGPIPE without a word, as it
// ends cat; any other stream that does not take the text is a failure with
// its message. Either way an output file, written before the success line,
// is complete.
TEST_P(StandardOutputFailure, IsReportedUnlessTheReaderWentAway) {
    const StdoutFailureCase &c = GetParam();
    TempDir dir;
    testsupport::writeFile(dir.file("good.vxl"), fixture::buildVoxel(oneSectionModel()).bytes);
    testsupport::writeFile(dir.file("many.vxl"), fixture::buildVoxel(manySectionsModel()).bytes);
    testsupport::RunOptions options;
    switch (c.sink) {
    case Sink::closedPipe:
#ifdef _WIN32
        GTEST_SKIP() << "Windows has no SIGPIPE";
#endif
        options.stdoutPipe = testsupport::RunOptions::Pipe::closed;
        break;
    case Sink::fullDevice:
        options.stdoutPath = testsupport::fullDevice(dir);
        if (options.stdoutPath.empty()) GTEST_SKIP() << "no device that is always full here";
        break;
    case Sink::closedDescriptor:
        options.closeStdout = true;
        break;
    case Sink::oneWriteFails:
        SKIP_WITHOUT_FAULT_INJECTION();
        break;
    case Sink::hungUpTerminal:
        options.stdoutDescriptor = testsupport::hungUpTerminal();
        if (options.stdoutDescriptor < 0) GTEST_SKIP() << "no pseudo-terminal here";
        break;
    }
    testsupport::RunResult r;
    if (c.sink == Sink::oneWriteFails) {
        options.workDir = dir.path();
        r = testsupport::runWithFaults({"-e", "inject=write:error=EIO:when=1"}, ZARNIC_PATH, c.args, options);
    } else {
        r = runZarnicIn(dir.path(), c.args, options);
    }
    if (c.sink == Sink::closedPipe) {
#ifndef _WIN32
        EXPECT_EQ(r.signal, SIGPIPE);
#endif
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "Error writing to standard output\n");
        EXPECT_EQ(r.status, 1);
    }
    if (c.args.size() == 3) {
        EXPECT_EQ(testsupport::readFile(dir.file("out.vxl")), fixture::buildVoxel(oneSectionModel()).bytes);
    }
    if (c.sink == Sink::fullDevice && dir.file("full") == options.stdoutPath) {
        EXPECT_TRUE(testsupport::isCharacterDevice(options.stdoutPath, 1, 7));
    }
#ifndef _WIN32
    if (options.stdoutDescriptor >= 0) close(options.stdoutDescriptor);
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardOutputFailure, testing::ValuesIn(kStdoutFailures),
                         [](const auto &info) { return testName(info.param.name); });

// `zarnic FILE | head -1`: the reader takes the first line and goes; the
// report, still being written, ends there by SIGPIPE and says nothing.
TEST(CommandLineOutput, ReaderThatTakesOneLineEndsTheReportQuietly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGPIPE";
#else
    TempDir dir;
    testsupport::writeFile(dir.file("many.vxl"), fixture::buildVoxel(manySectionsModel()).bytes);
    testsupport::RunOptions options;
    options.stdoutPipe = testsupport::RunOptions::Pipe::firstLine;
    testsupport::RunResult r = runZarnicIn(dir.path(), {"many.vxl"}, options);
    EXPECT_EQ(r.out, "Voxel comprises of 2000 section(s), total voxel data 16000 bytes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.signal, SIGPIPE);
#endif
}

// The demonstration's two files belong together: the animation names the
// model's sections, in the model's order, in its 16-byte name fields.
TEST(SampleFiles, AnimationNamesTheSectionsOfTheModel) {
    const std::vector<std::uint8_t> animation = hvafixture::sampleHvaFile();
    const fixture::VoxelDescription model = fixture::sampleModel();
    ASSERT_EQ(fixture::peekUint32(animation, 20), model.sections.size());
    for (std::size_t s = 0; s < model.sections.size(); ++s) {
        std::string field(animation.begin() + 24 + 16 * s, animation.begin() + 40 + 16 * s);
        EXPECT_EQ(field.substr(0, field.find('\0')), model.sections[s].name) << "section " << s;
    }
}

}  // namespace

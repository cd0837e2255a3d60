// The information report, from fixtures whose expected text is worked out by
// hand from their description.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>

#include "zarnic_run.h"

namespace {

// Section "alpha": 2 x 1 columns, one voxel in column 0 (a 5-byte run):
// tables 8 + 8 bytes, region 21 bytes. Section two: 1 x 1, empty: region 8.
VoxelDescription twoSections() {
    VoxelDescription model;
    SectionDescription alpha = fixture::section("alpha", 2, 1, 3);
    alpha.number = 5;
    alpha.voxels = {{0, 0, 0, 1}};
    alpha.minBounds = {-1, -0.5f, -0.5f};
    alpha.maxBounds = {1, 0.5f, 16777216.0f};
    alpha.transform = {1, 0, 0, 0.25f, 0, 1, 0, -2, 0, 0, 1, 10};
    SectionDescription fifteen;
    fifteen.name = "fifteen_chars_x";
    fifteen.number = 0;
    fifteen.minBounds = {2, 2, 2};
    fifteen.maxBounds = {1, 3, 2};
    model.sections = {alpha, fifteen};
    return model;
}

const std::string kAlphaBlock =
    "Section 5 \"alpha\"\n"
    "\tsize    : 2x1x3 voxels\n"
    "\tvspans  : 2, of which 1 contain data\n"
    "\tscale   : x = 2.000000 (-1.000000 to 1.000000)\n"
    "\t          y = 1.000000 (-0.500000 to 0.500000)\n"
    // The extent is taken on the widened values: 2^24 + 0.5 has no float.
    "\t          z = 16777216.500000 (-0.500000 to 16777216.000000)\n"
    "\toffset  : x = 0.250000\n"
    "\t          y = -2.000000\n"
    "\t          z = 10.000000\n";

const std::string kFifteenBlock =
    "Section 0 \"fifteen_chars_x\"\n"
    "\tsize    : 1x1x1 voxels\n"
    "\tvspans  : 1, of which 0 contain data\n"
    "\tscale   : x = -1.000000 (2.000000 to 1.000000)\n"
    "\t          y = 1.000000 (2.000000 to 3.000000)\n"
    "\t          z = 0.000000 (2.000000 to 2.000000)\n"
    "\toffset  : x = 0.000000\n"
    "\t          y = 0.000000\n"
    "\t          z = 0.000000\n";

const std::string kTwoSummary = "Voxel comprises of 2 section(s), total voxel data 29 bytes\n";

testsupport::RunResult report(const std::vector<std::uint8_t> &bytes) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), bytes);
    return runZarnicIn(dir.path(), {"-i", "in.vxl"});
}

// The report on a file of this one section.
testsupport::RunResult reportOn(const SectionDescription &section) {
    VoxelDescription model;
    model.sections = {section};
    return report(buildVoxel(model).bytes);
}

TEST(Report, PrintsEverySectionByItsStoredNumber) {
    testsupport::RunResult r = report(buildVoxel(twoSections()).bytes);
    EXPECT_EQ(r.out, kTwoSummary + kAlphaBlock + kFifteenBlock);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Each case pokes one field of the two-section file; the report either has a
// defined text or stops with the corruption message after the sections it read.
struct PokeCase {
    const char *name;
    void (*poke)(BuiltVoxel &);
    std::string out;
    std::string err;
    int status;
};

const std::string kCorrupt2 = "Error: voxel section 2 lies outside the file - corrupt file?\n";
const std::string kCorrupt1 = "Error: voxel section 1 lies outside the file - corrupt file?\n";

const PokeCase kPokes[] = {
    {"no sections prints the first line only",
     [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, fixture::kSectionCountAt, 0); },
     "Voxel comprises of 0 section(s), total voxel data 29 bytes\n", "", 0},
    {"a negative section count means no sections",
     [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, fixture::kSectionCountAt, -1); },
     "Voxel comprises of -1 section(s), total voxel data 29 bytes\n", "", 0},
    {"end offset below start offset counts unsigned and reads nothing",
     [](BuiltVoxel &b) {
         fixture::pokeUint32(b.bytes, b.footerAt(1) + fixture::kStartOffsetAt, 29);
         fixture::pokeUint32(b.bytes, b.footerAt(1) + fixture::kEndOffsetAt, 21);
     },
     // (21 - 29) mod 2^32 = 4294967288, divided by 4.
     kTwoSummary + kAlphaBlock +
         "Section 0 \"fifteen_chars_x\"\n\tsize    : 1x1x1 voxels\n\tvspans  : 1073741822, of which 0 contain data\n" +
         kFifteenBlock.substr(kFifteenBlock.find("\tscale")),
     "", 0},
    {"fewer footers than sections stops at the first missing footer",
     [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, fixture::kFooterCountAt, 1); },
     kTwoSummary + kAlphaBlock, kCorrupt2, 1},
    {"a start-table walk that leaves the body",
     [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, b.footerAt(1) + fixture::kEndOffsetAt, 33); },
     kTwoSummary + kAlphaBlock, kCorrupt2, 1},
    {"a start table that begins past the body",
     [](BuiltVoxel &b) {
         fixture::pokeUint32(b.bytes, b.footerAt(0) + fixture::kStartOffsetAt, 0xFFFFFFF0u);
         fixture::pokeUint32(b.bytes, b.footerAt(0) + fixture::kEndOffsetAt, 0xFFFFFFF8u);
     },
     kTwoSummary, kCorrupt1, 1},
    {"a body size beyond the file",
     [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, fixture::kBodySizeAt, 0xFFFFFFFFu); },
     "Voxel comprises of 2 section(s), total voxel data 4294967295 bytes\n", kCorrupt1, 1},
    {"a huge section count",
     [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, fixture::kSectionCountAt, 0x7FFFFFFF); },
     "Voxel comprises of 2147483647 section(s), total voxel data 29 bytes\n", kCorrupt1, 1},
    {"a huge footer count changes nothing the report reads",
     [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, fixture::kFooterCountAt, 0x7FFFFFFF); },
     kTwoSummary + kAlphaBlock + kFifteenBlock, "", 0},
};

void PrintTo(const PokeCase &c, std::ostream *os) { *os << c.name; }

class ReportPoke : public testing::TestWithParam<PokeCase> {};

TEST_P(ReportPoke, PrintsWhatTheFileDefines) {
    BuiltVoxel built = buildVoxel(twoSections());
    GetParam().poke(built);
    testsupport::RunResult r = report(built.bytes);
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportPoke, testing::ValuesIn(kPokes), [](const auto &info) { return testName(info.param.name); });

TEST(Report, NameWithoutZeroBytePrintsSixteenBytesOnly) {
    SectionDescription section;
    section.name = "sixteen_chars_ab";
    section.number = 0x41414141;  // "AAAA" right after the name: printed only if the name overruns
    section.minBounds = {0, 0, 0};
    section.maxBounds = {0, 0, 0};
    testsupport::RunResult r = reportOn(section);
    EXPECT_EQ(r.out,
              "Voxel comprises of 1 section(s), total voxel data 8 bytes\n"
              "Section 1094795585 \"sixteen_chars_ab\"\n"
              "\tsize    : 1x1x1 voxels\n"
              "\tvspans  : 1, of which 0 contain data\n"
              "\tscale   : x = 0.000000 (0.000000 to 0.000000)\n"
              "\t          y = 0.000000 (0.000000 to 0.000000)\n"
              "\t          z = 0.000000 (0.000000 to 0.000000)\n"
              "\toffset  : x = 0.000000\n"
              "\t          y = 0.000000\n"
              "\t          z = 0.000000\n");
    EXPECT_EQ(r.status, 0);
}

// The extent is the difference of the widened bounds, rounded once to double.
// Exactly it is 2^60 + 128 + 2^-16: the doubles there lie 256 apart, and the
// value is just above the midpoint 2^60 + 128, so it rounds up to 2^60 + 256.
// A difference first rounded to 64 bits (the x87 unit's extended precision)
// lands on the midpoint and then goes to the even neighbour, 2^60.
TEST(Report, ExtentIsRoundedOnceToDouble) {
    SectionDescription section;
    section.minBounds = {-(128.0f + 0x1p-16f), 0, 0};
    section.maxBounds = {0x1p60f, 1, 1};
    testsupport::RunResult r = reportOn(section);
    EXPECT_EQ(r.out,
              "Voxel comprises of 1 section(s), total voxel data 8 bytes\n"
              "Section 0 \"section\"\n"
              "\tsize    : 1x1x1 voxels\n"
              "\tvspans  : 1, of which 0 contain data\n"
              "\tscale   : x = 1152921504606847232.000000 (-128.000015 to 1152921504606846976.000000)\n"
              "\t          y = 1.000000 (0.000000 to 1.000000)\n"
              "\t          z = 1.000000 (0.000000 to 1.000000)\n"
              "\toffset  : x = 0.000000\n"
              "\t          y = 0.000000\n"
              "\t          z = 0.000000\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Where an extent is a NaN, its sign is the one thing the text shows, and it
// must read the same on every host: that of the maximum if it is a NaN, else
// that of the minimum, else (infinity minus infinity of one sign) "-nan".
TEST(Report, NotANumberExtentsHaveTheSameSignOnEveryHost) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VoxelDescription model;
    SectionDescription first;
    first.name = "a";
    first.minBounds = {inf, -nan, -nan};
    first.maxBounds = {inf, nan, 1};
    SectionDescription second;
    second.name = "b";
    second.minBounds = {-inf, 2, -inf};
    second.maxBounds = {-inf, -nan, inf};
    // A NaN minimum without its sign bit, below a maximum that is a number.
    SectionDescription third;
    third.name = "c";
    third.minBounds = {nan, 0, 0};
    third.maxBounds = {1, 1, 1};
    model.sections = {first, second, third};
    testsupport::RunResult r = report(buildVoxel(model).bytes);
    const std::string offsets = "\toffset  : x = 0.000000\n\t          y = 0.000000\n\t          z = 0.000000\n";
    EXPECT_EQ(r.out,
              "Voxel comprises of 3 section(s), total voxel data 24 bytes\n"
              "Section 0 \"a\"\n\tsize    : 1x1x1 voxels\n\tvspans  : 1, of which 0 contain data\n"
              "\tscale   : x = -nan (inf to inf)\n"
              "\t          y = nan (-nan to nan)\n"
              "\t          z = -nan (-nan to 1.000000)\n" +
                  offsets +
                  "Section 1 \"b\"\n\tsize    : 1x1x1 voxels\n\tvspans  : 1, of which 0 contain data\n"
                  "\tscale   : x = -nan (-inf to -inf)\n"
                  "\t          y = -nan (2.000000 to -nan)\n"
                  "\t          z = inf (-inf to inf)\n" +
                  offsets +
                  "Section 2 \"c\"\n\tsize    : 1x1x1 voxels\n\tvspans  : 1, of which 0 contain data\n"
                  "\tscale   : x = nan (nan to 1.000000)\n"
                  "\t          y = 1.000000 (0.000000 to 1.000000)\n"
                  "\t          z = 1.000000 (0.000000 to 1.000000)\n" +
                  offsets);
    EXPECT_EQ(r.status, 0);
}

// Many sections sharing one long start table: every section gets the same
// count, whichever way the report arrives at it.
TEST(Report, SectionsSharingTablesAllCountTheirVspans) {
    VoxelDescription model;
    SectionDescription wide;
    wide.sizeX = 40;
    wide.sizeY = 1;
    for (int x = 0; x < 40; x += 2) wide.voxels.push_back({x, 0, 0, 3});  // 20 of 40 filled
    model.sections = {wide};
    BuiltVoxel built = buildVoxel(model);
    // Copy the one section's header and footer 60 times: the walks add up to
    // far more than the body, so most counts come from running totals.
    std::vector<std::uint8_t> header(built.bytes.begin() + 802, built.bytes.begin() + 830);
    std::vector<std::uint8_t> footer(built.bytes.begin() + static_cast<long>(built.footersAt),
                                     built.bytes.begin() + static_cast<long>(built.footersAt) + 92);
    std::vector<std::uint8_t> bytes(built.bytes.begin(), built.bytes.begin() + 802);
    for (int i = 0; i < 60; ++i) bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), built.bytes.begin() + static_cast<long>(built.bodyAt),
                 built.bytes.begin() + static_cast<long>(built.footersAt));
    for (int i = 0; i < 60; ++i) bytes.insert(bytes.end(), footer.begin(), footer.end());
    fixture::pokeInt32(bytes, fixture::kSectionCountAt, 60);
    fixture::pokeInt32(bytes, fixture::kFooterCountAt, 60);
    testsupport::RunResult r = report(bytes);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t lines = 0;
    for (std::size_t at = r.out.find("\tvspans  : 40, of which 20 contain data\n"); at != std::string::npos;
         at = r.out.find("\tvspans  : 40, of which 20 contain data\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 60u);
}

// Sections sharing one table at offsets 0 to 8, most of them not multiples of
// 4. One 40 x 1 section with all vspans empty gives a body of 320 bytes of
// 0xFF; a zero byte at 1, 5, 9, 162, 166 and 170 turns one entry of each walk
// that covers it into a vspan with data (the zeros lie 4 apart, so no entry
// holds two). A walk of 40 entries from s covers bytes s to s + 159. The first
// two walks (s = 0 and 4, 80 entries) may read the body directly; the rest
// come from running totals, one for each remainder of s divided by 4.
TEST(Report, SectionsSharingUnalignedTablesCountTheirOwnEntries) {
    VoxelDescription model;
    SectionDescription wide;
    wide.sizeX = 40;
    wide.sizeY = 1;
    model.sections = {wide};
    BuiltVoxel built = buildVoxel(model);
    ASSERT_EQ(built.footersAt - built.bodyAt, 320u);
    for (std::size_t zero : {1, 5, 9, 162, 166, 170}) built.bytes[built.bodyAt + zero] = 0;

    const std::uint32_t starts[] = {0, 4, 1, 2, 3, 5, 6, 7, 8};
    // The zeros each window [s, s + 159] holds.
    const int filled[] = {3, 3, 3, 2, 3, 3, 2, 3, 3};
    std::vector<std::uint8_t> header(built.bytes.begin() + 802, built.bytes.begin() + 830);
    std::vector<std::uint8_t> bytes(built.bytes.begin(), built.bytes.begin() + 802);
    for (std::size_t i = 0; i < std::size(starts); ++i) bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), built.bytes.begin() + static_cast<long>(built.bodyAt),
                 built.bytes.begin() + static_cast<long>(built.footersAt));
    for (std::uint32_t start : starts) {
        std::size_t at = bytes.size();
        bytes.insert(bytes.end(), built.bytes.begin() + static_cast<long>(built.footersAt), built.bytes.end());
        fixture::pokeUint32(bytes, at + fixture::kStartOffsetAt, start);
        fixture::pokeUint32(bytes, at + fixture::kEndOffsetAt, start + 160);
    }
    fixture::pokeInt32(bytes, fixture::kSectionCountAt, static_cast<std::int32_t>(std::size(starts)));
    fixture::pokeInt32(bytes, fixture::kFooterCountAt, static_cast<std::int32_t>(std::size(starts)));
    testsupport::RunResult r = report(bytes);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> seen, expected;
    for (std::size_t at = r.out.find("\tvspans"); at != std::string::npos; at = r.out.find("\tvspans", at + 1))
        seen.push_back(r.out.substr(at, r.out.find('\n', at) + 1 - at));
    for (int count : filled) expected.push_back("\tvspans  : 40, of which " + std::to_string(count) + " contain data\n");
    EXPECT_EQ(seen, expected);
}

}  // namespace

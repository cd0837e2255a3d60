// Extracting one section as a voxel file of its own: what the saved file holds,
// which numbers are refused, and sections whose records lie outside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document.h"
#include "operations.h"
#include "zarnic_run.h"

namespace {

// Two sections of one column each in a 34-byte body. Section 1 holds body
// bytes 0-20: tables at 0 and 4, thirteen data bytes from 8 (a run of five
// voxels). Section 2 holds bytes 21-33: tables at 21 and 25, five data bytes
// from 29 (a run of one voxel), so its end entry is 4.
BuiltVoxel twoSmallSections() {
    VoxelDescription model;
    SectionDescription first;
    first.name = "first";
    first.number = 10;
    first.sizeZ = 5;
    first.rawColumns[0] = {0, 5, 1, 0xA1, 2, 0xA2, 3, 0xA3, 4, 0xA4, 5, 0xA5, 0xC1};
    SectionDescription second;
    second.name = "second";
    second.number = 11;
    second.sizeZ = 3;
    second.rawColumns[0] = {2, 1, 9, 0xB1, 0xC2};
    second.minBounds = {-3, -2, -1};
    second.maxBounds = {3, 2, 1};
    second.transform = {0, 1, 0, 7.5f, -1, 0, 0, 2, 0, 0, 1, -4};
    second.opaque12 = 0.25f;
    model.sections = {first, second};
    return fixture::buildVoxel(model);
}

// Three sections whose extents a reader can work out by hand. Numbers 5 to 7,
// so that the reset of the number to 0 shows for every section.
//  - "blocky", 2x1: column 0 a run of one voxel (5 bytes, end entry 4),
//    column 1 one voxel after a skip (5 bytes, end entry 9): extent 16 + 9 + 1 = 26.
//  - "hollow", 3x1, no voxels: extent 24, the two tables alone.
//  - "corner", 2x2, one voxel in column 0 (5 bytes, end entry 4), columns 1 to 3
//    empty: extent 32 + 4 + 1 = 37.
BuiltVoxel threeSections() {
    VoxelDescription model;
    SectionDescription blocky = fixture::section("blocky", 2, 1, 2);
    blocky.number = 5;
    blocky.voxels = {{0, 0, 0, 3}, {1, 0, 1, 4}};
    SectionDescription hollow;
    hollow.name = "hollow";
    hollow.number = 6;
    hollow.sizeX = 3;
    SectionDescription corner = fixture::section("corner", 2, 2, 3);
    corner.number = 7;
    corner.voxels = {{0, 0, 2, 8}};
    corner.minBounds = {-5, -5, 0};
    corner.maxBounds = {5, 5, 3};
    model.sections = {blocky, hollow, corner};
    return fixture::buildVoxel(model);
}

// What extracting section k + 1 saves, taken straight from the file's own
// bytes: its header with one section, one footer and the new body size; the
// palette; section k's header numbered 0; `bodySize` bytes of the body from
// the section's start table on; its footer with the start offset 0 and the
// end and data offsets given, which the caller works out by hand.
Bytes extracted(const BuiltVoxel &in, int k, std::uint32_t bodySize, std::uint32_t endOffset,
                std::uint32_t dataOffset) {
    Bytes want = slice(in.bytes, 0, 802);
    fixture::pokeInt32(want, fixture::kSectionCountAt, 1);
    fixture::pokeInt32(want, fixture::kFooterCountAt, 1);
    fixture::pokeUint32(want, fixture::kBodySizeAt, bodySize);
    append(want, slice(in.bytes, in.sectionHeaderAt(k), 28));
    fixture::pokeInt32(want, 802 + 16, 0);
    append(want, slice(in.bytes, in.startTableAt(k), bodySize));
    const std::size_t footerAt = want.size();
    append(want, slice(in.bytes, in.footerAt(k), 92));
    fixture::pokeUint32(want, footerAt + fixture::kStartOffsetAt, 0);
    fixture::pokeUint32(want, footerAt + fixture::kEndOffsetAt, endOffset);
    fixture::pokeUint32(want, footerAt + fixture::kDataOffsetAt, dataOffset);
    return want;
}

// The same for a well-laid-out file, whose offsets are the section's own,
// counted from its start.
Bytes extracted(const BuiltVoxel &in, int k, std::uint32_t bodySize) {
    const fixture::SectionPlace &place = in.places[static_cast<std::size_t>(k)];
    return extracted(in, k, bodySize, place.endOffset - place.startOffset, place.dataOffset - place.startOffset);
}

const char kOutOfRange[] = "\tVoxel section out of range\n";

std::string savedLine(int section, const char *output) {
    return "Saved section " + std::to_string(section) + " as a new voxel file \"" + output + "\"\n";
}

std::string corrupt(int section) {
    return "Error: voxel section " + std::to_string(section) + " lies outside the file - corrupt file?\n";
}

// Extracts section 2 of `file`, which must succeed with its one line; what it
// saved.
Bytes runExtract2(const Bytes &file) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), file);
    testsupport::RunResult r = runZarnicIn(dir.path(), {"-e", "2", "in.vxl", "out.vxl"});
    EXPECT_EQ(r.out, savedLine(2, "out.vxl"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return r.status == 0 ? testsupport::readFile(dir.file("out.vxl")) : Bytes();
}

TEST(Extract, TheTwoSectionExample) {
    BuiltVoxel in = twoSmallSections();
    // The fixture is the example: a 34-byte body, section 2 at 21, 25 and 29.
    ASSERT_EQ(in.footersAt - in.bodyAt, 34u);
    ASSERT_EQ(in.places[1].startOffset, 21u);
    ASSERT_EQ(in.places[1].endOffset, 25u);
    ASSERT_EQ(in.places[1].dataOffset, 29u);
    ASSERT_EQ(fixture::peekInt32(in.bytes, in.endTableAt(1)), 4);

    Bytes want = extracted(in, 1, 13, 4, 8);  // body bytes 21 to 33
    ASSERT_EQ(want.size(), 935u);
    EXPECT_EQ(runExtract2(in.bytes), want);
}

// Section 2 of the two-section example with one offset below its start
// offset 21. The rebased offset wraps, and so does the body size; the saved
// body is the slice from 21 on.
struct WrappedCase {
    const char *name;
    std::size_t field;   // the footer field set below 21
    std::uint32_t value;
    std::uint32_t bodySize, endOffset, dataOffset;  // as saved
};

const WrappedCase kWrapped[] = {
    // Data offset 20: 20 - 21 = 0xFFFFFFFF; the end entry 4 adds 5, giving 4.
    {"a data offset below the start offset", fixture::kDataOffsetAt, 20, 4, 4, 0xFFFFFFFFu},
    // End offset 0: 0 - 21 = 0xFFFFFFEB, which from the new body's start
    // names body byte 0 again, section 1's start table. Its entry 0 there
    // gives 8 + 0 + 1 = 9.
    {"an end offset below the start offset", fixture::kEndOffsetAt, 0, 9, 0xFFFFFFEBu, 8},
};

TEST(Extract, OffsetsBelowTheStartOffsetWrapIn32Bits) {
    for (const WrappedCase &c : kWrapped) {
        SCOPED_TRACE(c.name);
        BuiltVoxel in = twoSmallSections();
        fixture::pokeUint32(in.bytes, in.footerAt(1) + c.field, c.value);
        Bytes want = extracted(in, 1, c.bodySize, c.endOffset, c.dataOffset);
        ASSERT_EQ(want.size(), 922u + c.bodySize);
        EXPECT_EQ(runExtract2(in.bytes), want);
    }
}

TEST(Extract, AWellFormedSingleSectionFileIsCopiedByteForByte) {
    Bytes in = fixture::buildVoxel(oneSectionModel()).bytes;
    const std::vector<std::string> forms[] = {
        {"-e", "in.vxl", "out.vxl"},
        {"-e", "1", "in.vxl", "out.vxl"},
        {"-E", "1", "in.vxl", "out.vxl"},
    };
    for (const std::vector<std::string> &args : forms) {
        SCOPED_TRACE(args[1]);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), in);
        testsupport::RunResult r = runZarnicIn(dir.path(), args);
        EXPECT_EQ(r.out, savedLine(1, "out.vxl"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testsupport::readFile(dir.file("out.vxl")), in);
    }
}

struct ExtractCase {
    const char *name;
    std::vector<std::string> args;
    int section;  // as the success line names it
    int k;        // the section saved, counting from 0
    std::uint32_t bodySize;
    void (*prepare)(BuiltVoxel &);  // may be null
    BuiltVoxel (*input)() = threeSections;
};

// A 0 x 5 section, which has no columns, in a body of four bytes of its own:
// start offset 1, data offset 4, and an end offset of 9, past the body, that
// nothing reads. Extracting it saves body bytes 1 to 3, D1 D2 D3, with the
// offsets counted from 1: start 0, end 8, data 3.
BuiltVoxel noColumnsInAFourByteBody() {
    VoxelDescription model;
    SectionDescription flat = fixture::section("flat", 0, 5, 2);
    model.sections = {flat};
    BuiltVoxel in = fixture::buildVoxel(model);
    const Bytes body = {0xD0, 0xD1, 0xD2, 0xD3};
    in.bytes.insert(in.bytes.begin() + static_cast<std::ptrdiff_t>(in.bodyAt), body.begin(), body.end());
    in.footersAt += body.size();
    fixture::pokeUint32(in.bytes, fixture::kBodySizeAt, 4);
    in.places[0] = {1, 9, 4, 4};
    fixture::pokeUint32(in.bytes, in.footerAt(0) + fixture::kStartOffsetAt, 1);
    fixture::pokeUint32(in.bytes, in.footerAt(0) + fixture::kEndOffsetAt, 9);
    fixture::pokeUint32(in.bytes, in.footerAt(0) + fixture::kDataOffsetAt, 4);
    return in;
}

const ExtractCase kExtractCases[] = {
    {"no number takes section 1", {"-e", "in.vxl", "out.vxl"}, 1, 0, 26, nullptr},
    {"all vspans empty: the two tables", {"-e", "2", "in.vxl", "out.vxl"}, 2, 1, 24, nullptr},
    {"only column 0 holds data", {"-e", "3", "in.vxl", "out.vxl"}, 3, 2, 37, nullptr},
    {"letters after the number are ignored", {"-e", "2x", "in.vxl", "out.vxl"}, 2, 1, 24, nullptr},
    {"blank and plus before the number", {"-e", " +3", "in.vxl", "out.vxl"}, 3, 2, 37, nullptr},
    // Column 1's end entry made 2, below column 0's 4: the top column decides,
    // giving 16 + 2 + 1, where the largest entry would give 21.
    {"the highest non-empty column decides, not the largest entry",
     {"-e", "1", "in.vxl", "out.vxl"}, 1, 0, 19,
     [](BuiltVoxel &in) { fixture::pokeInt32(in.bytes, in.endTableAt(0) + 4, 2); }},
    // Start offset 0, data offset 0xFFFFFFFF, last end entry 9: the body
    // size 0xFFFFFFFF + 9 + 1 wraps to 9, the first 9 bytes of the body.
    {"a data offset of 0xFFFFFFFF wraps the body size to the last end entry",
     {"-e", "1", "in.vxl", "out.vxl"}, 1, 0, 9,
     [](BuiltVoxel &in) {
         in.places[0].dataOffset = 0xFFFFFFFFu;
         fixture::pokeUint32(in.bytes, in.footerAt(0) + fixture::kDataOffsetAt, 0xFFFFFFFFu);
     }},
    // No columns: the end table is never read, wherever its offset points.
    {"a section of no columns whose end offset lies past the body",
     {"-e", "in.vxl", "out.vxl"}, 1, 0, 3, nullptr, noColumnsInAFourByteBody},
};

TEST(Extract, SavesTheChosenSectionAlone) {
    for (const ExtractCase &c : kExtractCases) {
        SCOPED_TRACE(c.name);
        BuiltVoxel in = c.input();
        if (c.prepare) c.prepare(in);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), in.bytes);
        testsupport::RunResult r = runZarnicIn(dir.path(), c.args);
        EXPECT_EQ(r.out, savedLine(c.section, "out.vxl"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        Bytes out = testsupport::readFile(dir.file("out.vxl"));
        EXPECT_EQ(out.size(), 922u + c.bodySize);
        EXPECT_EQ(out, extracted(in, c.k, c.bodySize));
    }
}

TEST(Extract, FootersBeyondTheSectionsAreNotSaved) {
    // A third footer after the two: footerCount 3, sectionCount still 2.
    BuiltVoxel in = twoSmallSections();
    append(in.bytes, slice(in.bytes, in.footerAt(0), 92));
    fixture::pokeInt32(in.bytes, fixture::kFooterCountAt, 3);

    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), in.bytes);
    testsupport::RunResult r = runZarnicIn(dir.path(), {"-e", "2", "in.vxl", "out.vxl"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    BuiltVoxel plain = twoSmallSections();
    EXPECT_EQ(testsupport::readFile(dir.file("out.vxl")), extracted(plain, 1, 13));

    r = runZarnicIn(dir.path(), {"-e", "3", "in.vxl", "third.vxl"});
    EXPECT_EQ(r.err, kOutOfRange);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(testsupport::fileExists(dir.file("third.vxl")));
}

TEST(Extract, TheOutputMayNameTheInput) {
    BuiltVoxel in = twoSmallSections();
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), in.bytes);
    testsupport::RunResult r = runZarnicIn(dir.path(), {"-e", "2", "in.vxl", "in.vxl"});
    EXPECT_EQ(r.out, savedLine(2, "in.vxl"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testsupport::readFile(dir.file("in.vxl")), extracted(in, 1, 13));
}

TEST(Extract, ACutOffFooterSpoilsOnlyItsOwnSection) {
    BuiltVoxel in = twoSmallSections();
    in.bytes.pop_back();  // the last byte of footer 2
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), in.bytes);
    testsupport::RunResult r = runZarnicIn(dir.path(), {"-e", "1", "in.vxl", "out.vxl"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testsupport::readFile(dir.file("out.vxl")), extracted(in, 0, 21));

    r = runZarnicIn(dir.path(), {"-e", "2", "in.vxl", "two.vxl"});
    EXPECT_EQ(r.err, corrupt(2));
    EXPECT_EQ(r.status, 1);
}

struct RefusalCase {
    const char *name;
    const char *section;
    BuiltVoxel (*input)();
    void (*prepare)(BuiltVoxel &);  // may be null
    std::string err;
    bool refusedByTheSave;  // the extraction itself succeeds
};

BuiltVoxel noSize() {
    VoxelDescription model;
    SectionDescription flat;
    flat.sizeX = 0;  // no columns, no tables, an empty body
    model.sections = {flat};
    return fixture::buildVoxel(model);
}

// Moves section 2 of twoSmallSections to offset `at` as a section of no columns.
void emptySection2At(BuiltVoxel &in, std::uint32_t at) {
    std::size_t footer = in.footerAt(1);
    in.bytes[footer + fixture::kSizeXAt] = 0;
    fixture::pokeUint32(in.bytes, footer + fixture::kStartOffsetAt, at);
    fixture::pokeUint32(in.bytes, footer + fixture::kEndOffsetAt, at);
    fixture::pokeUint32(in.bytes, footer + fixture::kDataOffsetAt, at);
}

// Section 2's footer field at `field` set to `value`, and the entry of its
// end table, for the rows below.
template <std::size_t field, std::uint32_t value>
void section2Footer(BuiltVoxel &in) {
    fixture::pokeUint32(in.bytes, in.footerAt(1) + field, value);
}
template <std::int32_t entry>
void section2EndEntry(BuiltVoxel &in) {
    fixture::pokeInt32(in.bytes, in.endTableAt(1), entry);
}

const char kSaveFailed[] = "Error writing voxel file \"out.vxl\"\n";

const RefusalCase kRefusals[] = {
    {"number 0", "0", threeSections, nullptr, kOutOfRange, false},
    {"a negative number", "-1", threeSections, nullptr, kOutOfRange, false},
    {"one past the last section", "4", threeSections, nullptr, kOutOfRange, false},
    {"no digits", "abc", threeSections, nullptr, kOutOfRange, false},
    {"above the 32-bit range", "2147483648", threeSections, nullptr, kOutOfRange, false},
    {"below the 32-bit range", "-2147483649", threeSections, nullptr, kOutOfRange, false},
    {"a file of no sections", "1", threeSections,
     [](BuiltVoxel &in) { fixture::pokeInt32(in.bytes, fixture::kSectionCountAt, 0); }, kOutOfRange, false},

    {"the footer lies beyond footerCount", "2", twoSmallSections,
     [](BuiltVoxel &in) { fixture::pokeInt32(in.bytes, fixture::kFooterCountAt, 1); }, corrupt(2), false},
    {"the footer is cut off by the file's end", "2", twoSmallSections, [](BuiltVoxel &in) { in.bytes.pop_back(); },
     corrupt(2), false},
    {"the end table runs past the body", "2", twoSmallSections, section2Footer<fixture::kEndOffsetAt, 31>, corrupt(2),
     false},
    // Two columns, the end table at 30 to 37 of the 34-byte body: the scan
    // would read entry 1 first, from the first footer's start offset 0, and
    // 8 + 0 + 1 bytes from 21 lie inside the body.
    {"an end table that straddles the body's end", "2", twoSmallSections,
     [](BuiltVoxel &in) {
         in.bytes[in.footerAt(1) + fixture::kSizeXAt] = 2;
         fixture::pokeUint32(in.bytes, in.footerAt(1) + fixture::kEndOffsetAt, 30);
     },
     corrupt(2), false},
    // The scan reads the end table where it lies, at 20: the bytes C1 00 00 00
    // (section 1's last data byte, then section 2's start entry 0), so the
    // entry 193 makes the extent 8 + 193 + 1 from 21, far past the body.
    {"an end table before the start table whose entry runs past the body", "2", twoSmallSections,
     section2Footer<fixture::kEndOffsetAt, 20>, corrupt(2), false},
    // Data offset 20 below the start offset 21 wraps to 0xFFFFFFFF; end
    // entry 0 brings the body size round to exactly 0.
    {"a wrapped body size of 0 cannot be saved", "2", twoSmallSections,
     [](BuiltVoxel &in) {
         fixture::pokeUint32(in.bytes, in.footerAt(1) + fixture::kDataOffsetAt, 20);
         fixture::pokeInt32(in.bytes, in.endTableAt(1), 0);
     },
     kSaveFailed, true},
    // End entry 5 makes the extent 8 + 5 + 1 = 14 bytes from 21: one past the body.
    {"the last column ends past the body", "2", twoSmallSections, section2EndEntry<5>, corrupt(2), false},
    {"the last column ends before the data begins", "2", twoSmallSections, section2EndEntry<-30>, corrupt(2), false},
    {"a section of no columns past the body", "2", twoSmallSections,
     [](BuiltVoxel &in) { emptySection2At(in, 35); }, corrupt(2), false},

    // At the body's very end the same section is inside, but its slice is empty.
    {"a section of no columns at the body's end", "2", twoSmallSections,
     [](BuiltVoxel &in) { emptySection2At(in, 34); }, kSaveFailed, true},
    {"a section of no columns in an empty body", "1", noSize, nullptr, kSaveFailed, true},
};

TEST(Extract, RefusalsWriteNothing) {
    for (const RefusalCase &c : kRefusals) {
        SCOPED_TRACE(c.name);
        BuiltVoxel in = c.input();
        if (c.prepare) c.prepare(in);
        expectRefusalKeepsOutput({{"in.vxl", in.bytes}}, {"-e", c.section, "in.vxl", "out.vxl"}, c.err);
    }
}

// What a document is made of, to see that a refusal changed none of it.
struct DocumentState {
    const void *views[5];
    std::uint64_t rooms[3];
    Bytes image;

    explicit DocumentState(const VoxelDocument *d)
        : views{d->header, d->palette, d->sectionHeaders, d->body, d->footers},
          rooms{d->sectionHeadersRoom, d->bodyRoom, d->footersRoom},
          image(d->image, d->image + d->imageSize) {}

    bool operator==(const DocumentState &other) const {
        return std::memcmp(views, other.views, sizeof views) == 0 &&
               std::memcmp(rooms, other.rooms, sizeof rooms) == 0 && image == other.image;
    }
};

TEST(Extract, ARefusedSectionLeavesTheDocumentAsLoaded) {
    for (const RefusalCase &c : kRefusals) {
        if (c.refusedByTheSave) continue;
        SCOPED_TRACE(c.name);
        BuiltVoxel in = c.input();
        if (c.prepare) c.prepare(in);
        VoxelDocument *document = loadVoxelDocumentFromBytes(in.bytes.data(), in.bytes.size());
        ASSERT_NE(document, nullptr);
        DocumentState before(document);
        // The number as the command line hands it on: clamped to 32 bits.
        auto section = static_cast<std::int32_t>(std::clamp<long>(std::strtol(c.section, nullptr, 10), INT32_MIN, INT32_MAX));
        testing::internal::CaptureStderr();
        EXPECT_EQ(extractSection(document, section), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_TRUE(DocumentState(document) == before);
        releaseVoxelDocument(document);
    }
}

}  // namespace

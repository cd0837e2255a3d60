// Joining two voxel files: what the joined file holds, the palette warning,
// the order of loads, sums and counts that cannot be joined, and joins that
// run out of memory part of the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "document.h"
#include "operations.h"
#include "zarnic_run.h"

namespace {

std::vector<Voxel> column(int x, int y, int voxels) {
    std::vector<Voxel> out;
    for (int z = 0; z < voxels; ++z) out.push_back({x, y, z, static_cast<std::uint8_t>(10 + z)});
    return out;
}

// Three sections numbered 0 to 2 in a body of exactly 100 bytes: one run per
// column, of 3 + 2 * voxels bytes.
//  - "alpha", 1x1, 5 voxels: 8 + 13 = 21 bytes from 0.
//  - "beta", 1x1, 8 voxels: 8 + 19 = 27 bytes from 21.
//  - "gamma", 2x1, 8 and 7 voxels: 16 + 19 + 17 = 52 bytes from 48.
// The file is 802 + 3 * 28 + 100 + 3 * 92 = 1262 bytes.
BuiltVoxel three() {
    VoxelDescription model;
    SectionDescription alpha;
    alpha.name = "alpha";
    alpha.sizeZ = 8;
    alpha.voxels = column(0, 0, 5);
    SectionDescription beta;
    beta.name = "beta";
    beta.sizeZ = 8;
    beta.voxels = column(0, 0, 8);
    SectionDescription gamma = fixture::section("gamma", 2, 1, 8);
    gamma.voxels = column(0, 0, 8);
    for (const Voxel &v : column(1, 0, 7)) gamma.voxels.push_back(v);
    model.sections = {alpha, beta, gamma};
    return fixture::buildVoxel(model);
}

// One section numbered 0, 2x2, so its offsets are 0, 16 and 32; two voxels in
// columns 0 and 3 make a body of 32 + 5 + 5 = 42 bytes, a file of 964. Its
// header's opaque field differs from three()'s, to tell the headers apart.
BuiltVoxel one() {
    VoxelDescription model;
    SectionDescription delta = fixture::section("delta", 2, 2, 4);
    delta.voxels = {{0, 0, 0, 1}, {1, 1, 3, 2}};
    delta.minBounds = {-2, -2, 0};
    delta.maxBounds = {2, 2, 4};
    model.sections = {delta};
    BuiltVoxel built = fixture::buildVoxel(model);
    fixture::pokeUint32(built.bytes, 16, 0x0A0B0C0D);
    return built;
}

// One section with no columns: an empty body, a file of 922 bytes.
BuiltVoxel bodiless() {
    VoxelDescription model;
    SectionDescription flat;
    flat.sizeX = 0;
    model.sections = {flat};
    return fixture::buildVoxel(model);
}

// one() with a second footer after its own, a copy of it: footerCount 2.
BuiltVoxel oneWithTwoFooters() {
    BuiltVoxel built = one();
    append(built.bytes, slice(built.bytes, built.footerAt(0), 92));
    fixture::pokeInt32(built.bytes, fixture::kFooterCountAt, 2);
    return built;
}

// What joining a and b saves, from the two files' bytes and counts: a's header
// with the sums and a's palette; a's section headers, then b's with a's
// section count added to each number; a's body, then b's; a's footers, then
// b's with a's body size added to the three offsets.
Bytes joined(const BuiltVoxel &a, const BuiltVoxel &b) {
    auto count = [](const BuiltVoxel &v, std::size_t at) { return static_cast<std::size_t>(fixture::peekInt32(v.bytes, at)); };
    std::size_t aSections = count(a, fixture::kSectionCountAt), bSections = count(b, fixture::kSectionCountAt);
    std::size_t aFooters = count(a, fixture::kFooterCountAt), bFooters = count(b, fixture::kFooterCountAt);
    std::uint32_t aBody = fixture::peekUint32(a.bytes, fixture::kBodySizeAt);
    std::uint32_t bBody = fixture::peekUint32(b.bytes, fixture::kBodySizeAt);

    Bytes want = slice(a.bytes, 0, 802);
    fixture::pokeInt32(want, fixture::kSectionCountAt, static_cast<std::int32_t>(aSections + bSections));
    fixture::pokeInt32(want, fixture::kFooterCountAt, static_cast<std::int32_t>(aFooters + bFooters));
    fixture::pokeUint32(want, fixture::kBodySizeAt, aBody + bBody);
    append(want, slice(a.bytes, 802, 28 * aSections));
    for (std::size_t i = 0; i < bSections; ++i) {
        std::size_t at = want.size() + 16;
        append(want, slice(b.bytes, 802 + 28 * i, 28));
        fixture::pokeInt32(want, at, fixture::peekInt32(want, at) + static_cast<std::int32_t>(aSections));
    }
    append(want, slice(a.bytes, a.bodyAt, aBody));
    append(want, slice(b.bytes, b.bodyAt, bBody));
    append(want, slice(a.bytes, a.footersAt, 92 * aFooters));
    for (std::size_t i = 0; i < bFooters; ++i) {
        std::size_t at = want.size();
        append(want, slice(b.bytes, b.footersAt + 92 * i, 92));
        for (std::size_t field : {fixture::kStartOffsetAt, fixture::kEndOffsetAt, fixture::kDataOffsetAt})
            fixture::pokeUint32(want, at + field, fixture::peekUint32(want, at + field) + aBody);
    }
    return want;
}

const char kJoined[] = "Joined voxel saved as file \"out.vxl\"\n";
const char kPaletteWarning[] = "\tWarning: voxel palettes differ, colours will not be correct\n";

struct Joined {
    testsupport::RunResult run;
    Bytes out;
};

Joined joinInFolder(const BuiltVoxel &a, const BuiltVoxel &b) {
    TempDir dir;
    testsupport::writeFile(dir.file("a.vxl"), a.bytes);
    testsupport::writeFile(dir.file("b.vxl"), b.bytes);
    Joined j{runZarnicIn(dir.path(), {"-j", "a.vxl", "b.vxl", "out.vxl"}), {}};
    if (testsupport::fileExists(dir.file("out.vxl"))) j.out = testsupport::readFile(dir.file("out.vxl"));
    return j;
}

TEST(Join, ThreeSectionsAndOne) {
    BuiltVoxel a = three(), b = one();
    ASSERT_EQ(a.footersAt - a.bodyAt, 100u);
    ASSERT_EQ(b.places[0].endOffset, 16u);
    ASSERT_EQ(b.places[0].dataOffset, 32u);

    Joined j = joinInFolder(a, b);
    EXPECT_EQ(j.run.out, kJoined);
    EXPECT_EQ(j.run.err, "");
    EXPECT_EQ(j.run.status, 0);
    ASSERT_EQ(j.out.size(), 1262u + 964u - 802u);
    EXPECT_EQ(fixture::peekInt32(j.out, fixture::kSectionCountAt), 4);
    EXPECT_EQ(fixture::peekInt32(j.out, fixture::kFooterCountAt), 4);
    EXPECT_EQ(fixture::peekUint32(j.out, fixture::kBodySizeAt), 142u);
    EXPECT_EQ(fixture::peekInt32(j.out, 802 + 3 * 28 + 16), 3);  // the appended section's number
    const std::size_t appendedFooter = 802 + 4 * 28 + 142 + 3 * 92;
    EXPECT_EQ(fixture::peekUint32(j.out, appendedFooter + fixture::kStartOffsetAt), 100u);
    EXPECT_EQ(fixture::peekUint32(j.out, appendedFooter + fixture::kEndOffsetAt), 116u);
    EXPECT_EQ(fixture::peekUint32(j.out, appendedFooter + fixture::kDataOffsetAt), 132u);
    EXPECT_EQ(j.out, joined(a, b));
}

struct PairCase {
    const char *name;
    BuiltVoxel (*first)();
    BuiltVoxel (*second)();
    std::size_t size;
    std::vector<std::int32_t> numbers;        // of every section, in order
    std::vector<std::uint32_t> startOffsets;  // of every footer, in order
};

const PairCase kPairs[] = {
    {"three then one", three, one, 1424, {0, 1, 2, 3}, {0, 21, 48, 100}},
    {"one then three: the first gives header, palette and first sections", one, three, 1424, {0, 1, 2, 3},
     {0, 42, 63, 90}},
    // A file with itself: twice its size less one header and palette.
    {"three with itself", three, three, 2 * 1262 - 802, {0, 1, 2, 3, 4, 5}, {0, 21, 48, 100, 121, 148}},
    {"one with itself", one, one, 2 * 964 - 802, {0, 1}, {0, 42}},
    {"a footer beyond the sections is carried", oneWithTwoFooters, one, 964 + 92 + 964 - 802, {0, 1}, {0, 0, 42}},
    {"the second's footers beyond its sections are moved too", one, oneWithTwoFooters, 964 + 964 + 92 - 802, {0, 1},
     {0, 42, 42}},
    {"an empty first body shifts nothing", bodiless, one, 922 + 964 - 802, {0, 1}, {0, 0}},
};

TEST(Join, TheSecondFilesSectionsFollowTheFirsts) {
    for (const PairCase &c : kPairs) {
        SCOPED_TRACE(c.name);
        BuiltVoxel a = c.first(), b = c.second();
        Joined j = joinInFolder(a, b);
        EXPECT_EQ(j.run.out, kJoined);
        EXPECT_EQ(j.run.err, "");
        EXPECT_EQ(j.run.status, 0);
        ASSERT_EQ(j.out.size(), c.size);
        EXPECT_EQ(j.out, joined(a, b));
        std::size_t sections = c.numbers.size(), footers = c.startOffsets.size();
        std::size_t footersAt = j.out.size() - 92 * footers;
        for (std::size_t i = 0; i < sections; ++i)
            EXPECT_EQ(fixture::peekInt32(j.out, 802 + 28 * i + 16), c.numbers[i]) << "section " << i;
        for (std::size_t i = 0; i < footers; ++i)
            EXPECT_EQ(fixture::peekUint32(j.out, footersAt + 92 * i), c.startOffsets[i]) << "footer " << i;
    }
}

TEST(Join, DifferentPalettesWarnOnceAndKeepTheFirst) {
    for (std::size_t byte : {std::size_t{0}, std::size_t{767}}) {
        SCOPED_TRACE(byte);
        BuiltVoxel a = one(), b = one();
        b.bytes[34 + byte] ^= 0x01;
        Joined j = joinInFolder(a, b);
        EXPECT_EQ(j.run.out, kJoined);
        EXPECT_EQ(j.run.err, kPaletteWarning);
        EXPECT_EQ(j.run.status, 0);
        EXPECT_EQ(slice(j.out, 34, 768), slice(a.bytes, 34, 768));
        EXPECT_EQ(j.out, joined(a, b));
    }
}

TEST(Join, TheOutputMayNameAnInput) {
    BuiltVoxel a = three(), b = one();
    for (const char *output : {"a.vxl", "b.vxl"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        testsupport::writeFile(dir.file("a.vxl"), a.bytes);
        testsupport::writeFile(dir.file("b.vxl"), b.bytes);
        testsupport::RunResult r = runZarnicIn(dir.path(), {"-j", "a.vxl", "b.vxl", output});
        EXPECT_EQ(r.out, std::string("Joined voxel saved as file \"") + output + "\"\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testsupport::readFile(dir.file(output)), joined(a, b));
    }
}

struct LoadCase {
    const char *name;
    const char *first;
    const char *second;
    const char *err;
};

// "good.vxl" is one(), "short.vxl" 921 bytes of it; other names do not exist.
const LoadCase kLoads[] = {
    {"first missing: the second is never loaded", "gone.vxl", "also-gone.vxl",
     "Error: \"gone.vxl\": Couldn't open file\n"},
    {"first missing, second fine", "gone.vxl", "good.vxl", "Error: \"gone.vxl\": Couldn't open file\n"},
    {"first too short, second missing", "short.vxl", "gone.vxl",
     "Error: \"short.vxl\": File is not a voxel animation\n"},
    {"second missing", "good.vxl", "gone.vxl", "Error: \"gone.vxl\": Couldn't open file\n"},
    {"second too short", "good.vxl", "short.vxl", "Error: \"short.vxl\": File is not a voxel animation\n"},
};

TEST(Join, InputsThatDoNotLoad) {
    for (const LoadCase &c : kLoads) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bytes good = one().bytes;
        testsupport::writeFile(dir.file("good.vxl"), good);
        testsupport::writeFile(dir.file("short.vxl"), slice(good, 0, 921));
        testsupport::RunResult r = runZarnicIn(dir.path(), {"-j", c.first, c.second, "out.vxl"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(testsupport::fileExists(dir.file("out.vxl")));
    }
}

struct RefusalCase {
    const char *name;
    BuiltVoxel (*first)();
    BuiltVoxel (*second)();
    void (*prepare)(Bytes &first, Bytes &second);
    const char *err;
};

const char kSaveFailed[] = "Error writing voxel file \"out.vxl\"\n";
const char kTooLarge[] = "Error: joined voxel would be too large\n";
const char kRecordsOutside[] = "Error: voxel records lie outside the file - corrupt file?\n";

void poke(Bytes &bytes, std::size_t at, std::int32_t value) { fixture::pokeInt32(bytes, at, value); }

const RefusalCase kRefusals[] = {
    // The join succeeds; the save cannot write an empty block.
    {"section counts adding up to 0", one, one,
     [](Bytes &a, Bytes &b) { poke(a, fixture::kSectionCountAt, 0);
         poke(b, fixture::kSectionCountAt, 0); },
     kSaveFailed},
    {"footer counts adding up to 0", one, one,
     [](Bytes &a, Bytes &b) { poke(a, fixture::kFooterCountAt, 0);
         poke(b, fixture::kFooterCountAt, 0); },
     kSaveFailed},
    {"body sizes adding up to 0", bodiless, bodiless, nullptr, kSaveFailed},

    // Sums beyond the header's fields, and one short of them.
    {"section counts beyond int32", one, one, [](Bytes &a, Bytes &) { poke(a, fixture::kSectionCountAt, INT32_MAX); },
     kTooLarge},
    {"section counts beyond int32, second", one, one,
     [](Bytes &, Bytes &b) { poke(b, fixture::kSectionCountAt, INT32_MAX); }, kTooLarge},
    {"footer counts beyond int32", one, one, [](Bytes &a, Bytes &) { poke(a, fixture::kFooterCountAt, INT32_MAX); },
     kTooLarge},
    {"body sizes beyond uint32", one, one,
     [](Bytes &a, Bytes &) { fixture::pokeUint32(a, fixture::kBodySizeAt, UINT32_MAX); }, kTooLarge},
    {"section counts that just fit, but not the file", one, one,
     [](Bytes &a, Bytes &b) { poke(a, fixture::kSectionCountAt, INT32_MAX);
         poke(b, fixture::kSectionCountAt, 0); },
     kRecordsOutside},
    {"body sizes that just fit, but not the file", one, bodiless,
     [](Bytes &a, Bytes &) { fixture::pokeUint32(a, fixture::kBodySizeAt, UINT32_MAX); }, kRecordsOutside},

    // Counts that run past an image.
    {"the first names a footer it lacks", one, one, [](Bytes &a, Bytes &) { poke(a, fixture::kFooterCountAt, 2); },
     kRecordsOutside},
    {"the second names a footer it lacks", one, one, [](Bytes &, Bytes &b) { poke(b, fixture::kFooterCountAt, 2); },
     kRecordsOutside},
    {"the second's body pushes its footer past its end", one, one,
     [](Bytes &, Bytes &b) { fixture::pokeUint32(b, fixture::kBodySizeAt, 43); }, kRecordsOutside},
};

TEST(Join, RefusalsWriteNothing) {
    for (const RefusalCase &c : kRefusals) {
        SCOPED_TRACE(c.name);
        Bytes a = c.first().bytes, b = c.second().bytes;
        if (c.prepare) c.prepare(a, b);
        expectRefusalKeepsOutput({{"a.vxl", a}, {"b.vxl", b}}, {"-j", "a.vxl", "b.vxl", "out.vxl"}, c.err);
    }
}

// ---- The join's own failure states, through the operation itself.

int allocationsBeforeFailure = 0;  // the allocation that fails, counting from 1; 0: none

void *failingAllocator(std::size_t size) {
    if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0) return nullptr;
    return std::malloc(size);
}

// Like an allocator whose malloc(0) yields no block.
void *nullForZero(std::size_t size) { return size == 0 ? nullptr : std::malloc(size); }

class JoinOperation : public testing::Test {
protected:
    void *(*const usualAllocator)(std::size_t) = joinBlockAllocator;
    TempDir dir;

    ~JoinOperation() override { joinBlockAllocator = usualAllocator; }

    static VoxelDocument *load(const Bytes &bytes) {
        VoxelDocument *document = loadVoxelDocumentFromBytes(bytes.data(), bytes.size());
        EXPECT_NE(document, nullptr);
        return document;
    }

    // What the document would save now.
    Bytes bytesSavedFrom(const VoxelDocument *document) {
        std::string path = dir.file("saved.vxl");
        EXPECT_EQ(saveVoxelDocument(path.c_str(), document), 0);
        return testsupport::readFile(path);
    }
};

TEST_F(JoinOperation, RunningOutOfMemoryLeavesTheFirstDescribingItsOwnFile) {
    const Bytes a = three().bytes, b = one().bytes;
    for (int failing : {1, 2, 3}) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        VoxelDocument *first = load(a);
        VoxelDocument *second = load(b);
        ASSERT_TRUE(first && second);
        allocationsBeforeFailure = failing;
        joinBlockAllocator = failingAllocator;
        testing::internal::CaptureStderr();
        EXPECT_EQ(joinDocuments(first, second), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: not enough memory to join voxels\n");
        joinBlockAllocator = usualAllocator;

        // Whatever was allocated is attached; the counts still describe the
        // first file, so it saves as it was loaded.
        EXPECT_EQ(bytesSavedFrom(first), a);
        // The second's numbers are shifted only once its headers' block exists.
        Bytes expectedSecond = b;
        if (failing == 3) fixture::pokeInt32(expectedSecond, 802 + 16, 3);
        EXPECT_EQ(Bytes(second->image, second->image + second->imageSize), expectedSecond);
        releaseVoxelDocument(first);
        releaseVoxelDocument(second);
    }
}

TEST_F(JoinOperation, EmptyBlocksAreNotAShortageOfMemory) {
    Bytes a = one().bytes, b = one().bytes;
    fixture::pokeInt32(a, fixture::kSectionCountAt, 0);
    fixture::pokeInt32(b, fixture::kSectionCountAt, 0);
    VoxelDocument *first = load(a);
    VoxelDocument *second = load(b);
    ASSERT_TRUE(first && second);
    joinBlockAllocator = nullForZero;
    testing::internal::CaptureStderr();
    EXPECT_EQ(joinDocuments(first, second), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(first->header->sectionCount.get(), 0);
    EXPECT_EQ(first->header->footerCount.get(), 2);
    EXPECT_EQ(first->header->bodySize.get(), 84u);
    EXPECT_EQ(first->sectionHeadersRoom, 0u);
    releaseVoxelDocument(first);
    releaseVoxelDocument(second);
}

}  // namespace

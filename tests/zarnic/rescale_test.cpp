// Rescaling the bounds: single-precision products of the six bounds of every
// footer, the factors refused and how they print, and footer counts that do
// not fit the file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "document.h"
#include "operations.h"
#include "zarnic_run.h"

namespace {

// Bounds of one footer: minBounds x, y, z, then maxBounds x, y, z.
using Bounds = std::array<float, 6>;

// Two sections whose bounds are exact in binary, so every product below can be
// worked out by hand. The transforms are far from the identity, to show they
// are left alone.
BuiltVoxel twoBoxes() {
    VoxelDescription model;
    SectionDescription box;
    box.name = "box";
    box.minBounds = {-4, -2, 0};
    box.maxBounds = {4, 2, 8};
    box.transform = {1.5f, 0, 0, 3, 0, 1, 0, -5, 0, 0, 2, 7.25f};
    SectionDescription slab;
    slab.name = "slab";
    slab.minBounds = {-1.5f, 0, -3};
    slab.maxBounds = {0.25f, 6, 3};
    slab.transform = {0, -1, 0, 12, 1, 0, 0, 0.5f, 0, 0, 1, -1};
    model.sections = {box, slab};
    return fixture::buildVoxel(model);
}

std::size_t boundAt(const BuiltVoxel &in, int footer, int i) {
    return in.footerAt(footer) + fixture::kMinBoundsAt + 4 * static_cast<std::size_t>(i);
}

const char kSaved[] = "Resized voxel saved as file \"out.vxl\"\n";
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ScaleCase {
    const char *factor;
    Bounds box, slab;  // a NaN here stands for any NaN
};

const ScaleCase kScaleCases[] = {
    {"2", {-8, -4, 0, 8, 4, 16}, {-3, 0, -6, 0.5f, 12, 6}},
    {"0.5", {-2, -1, 0, 2, 1, 4}, {-0.75f, 0, -1.5f, 0.125f, 3, 1.5f}},
    // 1.4e-45 narrows to the smallest subnormal, 2^-149, and passes. Each product
    // is a whole number of those units: 1.5 units is a tie and goes to the even
    // 2, a quarter unit goes to +0.
    {"1.4e-45",
     {-0x1p-147f, -0x1p-148f, 0, 0x1p-147f, 0x1p-148f, 0x1p-146f},
     {-0x1p-148f, 0, -0x1.8p-148f, 0, 0x1.8p-147f, 0x1.8p-148f}},
    // Too large for a float: +inf passes; zero times infinity is a NaN.
    {"1e39", {-kInf, -kInf, kNaN, kInf, kInf, kInf}, {-kInf, kNaN, -kInf, kInf, kInf, kInf}},
    {"inf", {-kInf, -kInf, kNaN, kInf, kInf, kInf}, {-kInf, kNaN, -kInf, kInf, kInf, kInf}},
    // A NaN compares neither below nor equal to zero, so it passes too.
    {"nan", {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
};

void expectBounds(const Bytes &out, const BuiltVoxel &in, int footer, const Bounds &want) {
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("footer " + std::to_string(footer) + ", bound " + std::to_string(i));
        float got = fixture::peekFloat(out, boundAt(in, footer, i));
        if (std::isnan(want[static_cast<std::size_t>(i)]))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(floatToBits(got), floatToBits(want[static_cast<std::size_t>(i)]))
                << got;
    }
}

// The output with the input's bounds put back: what must equal the input.
Bytes withBoundsOf(Bytes out, const BuiltVoxel &in, int footers) {
    for (int f = 0; f < footers; ++f)
        std::memcpy(out.data() + boundAt(in, f, 0), in.bytes.data() + boundAt(in, f, 0), 24);
    return out;
}

TEST(Rescale, MultipliesTheBoundsAndNothingElse) {
    BuiltVoxel in = twoBoxes();
    for (const ScaleCase &c : kScaleCases) {
        SCOPED_TRACE(c.factor);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), in.bytes);
        testsupport::RunResult r = runZarnicIn(dir.path(), {"-r", c.factor, "in.vxl", "out.vxl"});
        EXPECT_EQ(r.out, kSaved);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        Bytes out = testsupport::readFile(dir.file("out.vxl"));
        ASSERT_EQ(out.size(), in.bytes.size());
        EXPECT_EQ(withBoundsOf(out, in, 2), in.bytes);
        expectBounds(out, in, 0, c.box);
        expectBounds(out, in, 1, c.slab);
    }
}

// Which NaN a product gives is left open by IEEE 754 and differs between
// hosts, but the output file may not: the bound's NaN, quieted, wins over the
// factor's; the factor's NaN, quieted, comes next; and zero times infinity
// gives 0xFFC00000. The bits are poked and peeked as integers, so no
// floating-point register sees them on the way.
struct NaNProductCase {
    const char *factor;
    std::uint32_t bound, product;
};

const NaNProductCase kNaNProducts[] = {
    {"inf", 0x00000000, 0xFFC00000},   // +0 times infinity
    {"inf", 0x80000000, 0xFFC00000},   // -0 times infinity
    {"1e39", 0x00000000, 0xFFC00000},  // the factor narrows to infinity
    {"2", 0x7FC00001, 0x7FC00001},     // a quiet NaN passes unchanged
    {"2", 0xFF800002, 0xFFC00002},     // a signalling NaN is quieted, sign and payload kept
    {"nan", 0xFF800002, 0xFFC00002},   // of two NaNs, the bound's
    {"-nan", 0x7FC00003, 0x7FC00003},
    {"nan", 0x3F800000, 0x7FC00000},   // 1 times NaN: the factor's
    {"-nan", 0x3F800000, 0xFFC00000},
    {"-nan", 0x00000000, 0xFFC00000},
};

TEST(Rescale, NotANumberProductsAreTheSameOnEveryHost) {
    BuiltVoxel in = twoBoxes();
    for (const NaNProductCase &c : kNaNProducts) {
        SCOPED_TRACE(testing::Message() << c.factor << " times 0x" << std::hex << c.bound);
        Bytes bytes = in.bytes;
        for (int i = 0; i < 6; ++i) fixture::pokeUint32(bytes, boundAt(in, 0, i), c.bound);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), bytes);
        testsupport::RunResult r = runZarnicIn(dir.path(), {"-r", c.factor, "in.vxl", "out.vxl"});
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes out = testsupport::readFile(dir.file("out.vxl"));
        ASSERT_EQ(out.size(), bytes.size());
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(fixture::peekUint32(out, boundAt(in, 0, i)), c.product) << "bound " << i;
    }
}

// Only the picture is refused over its input: a rescaled file replaces the
// one it came from, as asked.
TEST(Rescale, TheOutputMayNameTheInput) {
    BuiltVoxel in = twoBoxes();
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), in.bytes);
    testsupport::RunResult r = runZarnicIn(dir.path(), {"-r", "2", "in.vxl", "in.vxl"});
    EXPECT_EQ(r.out, "Resized voxel saved as file \"in.vxl\"\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    Bytes out = testsupport::readFile(dir.file("in.vxl"));
    ASSERT_EQ(out.size(), in.bytes.size());
    EXPECT_EQ(withBoundsOf(out, in, 2), in.bytes);
    expectBounds(out, in, 0, {-8, -4, 0, 8, 4, 16});
    expectBounds(out, in, 1, {-3, 0, -6, 0.5f, 12, 6});
}

TEST(Rescale, FactorOneSavesAByteForByteCopy) {
    BuiltVoxel in = twoBoxes();
    // 1.00000001 is nearer to 1 than to any other float.
    for (const char *factor : {"1", "1.00000001", "+1e0"}) {
        SCOPED_TRACE(factor);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), in.bytes);
        testsupport::RunResult r = runZarnicIn(dir.path(), {"-R", factor, "in.vxl", "out.vxl"});
        EXPECT_EQ(r.out, kSaved);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testsupport::readFile(dir.file("out.vxl")), in.bytes);
    }
}

TEST(Rescale, EveryFooterIsScaledAlsoBeyondTheSections) {
    // One section, and a second footer after its own: footerCount 2. The extra
    // footer is the first with minBounds x -0.5 and maxBounds z 3.
    VoxelDescription model;
    SectionDescription box;
    box.minBounds = {-4, -2, 0};
    box.maxBounds = {4, 2, 8};
    model.sections = {box};
    BuiltVoxel in = fixture::buildVoxel(model);
    Bytes extra(in.bytes.end() - 92, in.bytes.end());
    fixture::pokeFloat(extra, fixture::kMinBoundsAt, -0.5f);
    fixture::pokeFloat(extra, fixture::kMaxBoundsAt + 8, 3);
    in.bytes.insert(in.bytes.end(), extra.begin(), extra.end());
    fixture::pokeInt32(in.bytes, fixture::kFooterCountAt, 2);

    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), in.bytes);
    testsupport::RunResult r = runZarnicIn(dir.path(), {"-r", "2", "in.vxl", "out.vxl"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    Bytes out = testsupport::readFile(dir.file("out.vxl"));
    ASSERT_EQ(out.size(), in.bytes.size());
    EXPECT_EQ(withBoundsOf(out, in, 2), in.bytes);
    expectBounds(out, in, 0, {-8, -4, 0, 8, 4, 16});
    expectBounds(out, in, 1, {-1, -4, 0, 8, 4, 6});
}

struct RefusedFactor {
    const char *factor;
    const char *printed;
};

// What the narrowed factor prints as, with six decimals.
const RefusedFactor kRefusedFactors[] = {
    {"abc", "0.000000"},    {"0", "0.000000"},         {"-0", "-0.000000"},
    {"-1", "-1.000000"},    {"-2.5", "-2.500000"},     {"-0.1", "-0.100000"},
    {"1e-50", "0.000000"},  {"-1e-50", "-0.000000"},   {"-1e39", "-inf"},
    {"-inf", "-inf"},
};

TEST(Rescale, FactorsAtOrBelowZeroAreRefused) {
    BuiltVoxel in = twoBoxes();
    for (const RefusedFactor &c : kRefusedFactors) {
        SCOPED_TRACE(c.factor);
        expectRefusalKeepsOutput({{"in.vxl", in.bytes}}, {"-r", c.factor, "in.vxl", "out.vxl"},
                                 std::string("Invalid scaling factor ") + c.printed + "\n");
    }
}

struct FooterCountCase {
    const char *name;
    std::int32_t footerCount;
    const char *err;
};

const char kSaveFailed[] = "Error writing voxel file \"out.vxl\"\n";
const char kRecordsOutside[] = "Error: voxel records lie outside the file - corrupt file?\n";

const FooterCountCase kFooterCounts[] = {
    {"no footers: nothing to scale, the save refuses", 0, kSaveFailed},
    {"a negative count is no footers", -1, kSaveFailed},
    {"one footer more than the file holds", 3, kRecordsOutside},
    {"far more footers than the file holds", INT32_MAX, kRecordsOutside},
};

TEST(Rescale, FooterCountsTheFileCannotHold) {
    BuiltVoxel in = twoBoxes();
    for (const FooterCountCase &c : kFooterCounts) {
        SCOPED_TRACE(c.name);
        Bytes bytes = in.bytes;
        fixture::pokeInt32(bytes, fixture::kFooterCountAt, c.footerCount);
        expectRefusalKeepsOutput({{"in.vxl", bytes}}, {"-r", "2", "in.vxl", "out.vxl"}, c.err);
    }
}

TEST(Rescale, FootersOutsideTheFileLeaveTheDocumentAsLoaded) {
    // Two footers in the file, three in the count: none may be scaled.
    Bytes bytes = twoBoxes().bytes;
    fixture::pokeInt32(bytes, fixture::kFooterCountAt, 3);
    VoxelDocument *document = loadVoxelDocumentFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(document, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rescaleBounds(document, 2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kRecordsOutside);
    EXPECT_EQ(Bytes(document->image, document->image + document->imageSize), bytes);
    releaseVoxelDocument(document);
}

struct LoadFirstCase {
    const char *name;
    const char *input;
    const char *err;
};

const LoadFirstCase kLoadFirst[] = {
    {"a missing input", "missing.vxl", "Error: \"missing.vxl\": Couldn't open file\n"},
    {"an input too short to be a voxel file", "short.vxl", "Error: \"short.vxl\": File is not a voxel animation\n"},
};

TEST(Rescale, TheInputIsLoadedBeforeTheFactorIsTested) {
    for (const LoadFirstCase &c : kLoadFirst) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bytes shortFile = twoBoxes().bytes;
        shortFile.resize(921);
        testsupport::writeFile(dir.file("short.vxl"), shortFile);
        testsupport::RunResult r = runZarnicIn(dir.path(), {"-r", "abc", c.input, "out.vxl"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(testsupport::fileExists(dir.file("out.vxl")));
    }
}

}  // namespace

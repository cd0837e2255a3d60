// The size rule and the report function, called directly on images in memory.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hva_builder.h"
#include "hva_format.h"
#include "hva_report.h"

namespace {

using hvadump::hvaSizeMatchesCounts;

struct SizeCase {
    const char *name;
    std::uint32_t frameCount, sectionCount;
    std::uint64_t fileSize;
    bool matches;
};

const SizeCase kSizeCases[] = {
    {"one frame, two sections", 1, 2, 152, true},
    {"two frames, two sections", 2, 2, 248, true},
    {"no sections ignores frames", 0xFFFFFFFF, 0, 24, true},
    {"no sections needs a bare header", 5, 0, 25, false},
    {"names only", 0, 3, 72, true},
    {"largest one-section file", 21844, 1, 1048552, true},
    {"most sections", 0, 65534, 1048568, true},
    {"below the header", 0, 0, 23, false},
    // Counts whose product wraps to the file size in 32 bits...
    {"48 * 2^28 wraps in 32 bits", 268435456, 1, 40, false},
    {"16 * 2^28 wraps in 32 bits", 0, 268435456, 24, false},
    // ...and in 64 bits: 2^31 * (16 + 48 * 357913941) = 2^65.
    {"2^65 wraps in 64 bits", 357913941, 2147483648u, 24, false},
    {"2^65 wraps in 64 bits, one section's worth", 357913941, 2147483648u, 24 + 16 + 48 * 357913941ull, false},
    {"every bit set", 0xFFFFFFFF, 0xFFFFFFFF, 24, false},
    // File sizes far above the bound: nothing wraps there either.
    {"largest counts, largest size", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull, false},
    {"largest counts, one section", 0xFFFFFFFF, 1, 24 + 16 + 48 * 0xFFFFFFFFull, true},
};

TEST(HvadumpSizeRule, Table) {
    for (const SizeCase &c : kSizeCases)
        EXPECT_EQ(hvaSizeMatchesCounts(c.frameCount, c.sectionCount, c.fileSize), c.matches) << c.name;
}

// For counts small enough that the plain formula cannot wrap, the rule is
// exactly that formula, and a byte either way breaks it.
TEST(HvadumpSizeRule, AgreesWithThePlainFormulaForSmallCounts) {
    for (std::uint32_t frames = 0; frames < 40; ++frames)
        for (std::uint32_t sections = 0; sections < 40; ++sections) {
            std::uint64_t size = 24 + std::uint64_t{sections} * (16 + 48 * std::uint64_t{frames});
            EXPECT_TRUE(hvaSizeMatchesCounts(frames, sections, size)) << frames << " x " << sections;
            EXPECT_FALSE(hvaSizeMatchesCounts(frames, sections, size - 1)) << frames << " x " << sections;
            EXPECT_FALSE(hvaSizeMatchesCounts(frames, sections, size + 1)) << frames << " x " << sections;
        }
}

std::string readAll(std::FILE *stream) {
    std::rewind(stream);
    std::string text;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) text.append(block, n);
    return text;
}

// Fuzzers hand the function images of any size: one too short for a header
// is refused without a byte read past its end (the sanitizer build checks).
TEST(HvadumpReport, RefusesImagesShorterThanAHeader) {
    for (std::size_t size = 0; size < 24; ++size) {
        std::unique_ptr<std::uint8_t[]> image(size ? new std::uint8_t[size]() : nullptr);
        std::FILE *out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(hvadump::printHvaReport(image.get(), size, out), 1) << size << " bytes";
        EXPECT_EQ(readAll(out), "") << size << " bytes";
        std::fclose(out);
    }
}

// The records assume no alignment, so an image may start at any address.
TEST(HvadumpReport, ReportsAnImageAtAnOddAddress) {
    hvafixture::HvaDescription description;
    description.filePath = "odd";
    description.names = {"only"};
    description.frames = {{{1.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2}}};
    std::vector<std::uint8_t> image = hvafixture::buildHva(description);
    std::vector<std::uint8_t> shifted(image.size() + 1);
    std::memcpy(shifted.data() + 1, image.data(), image.size());

    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(hvadump::printHvaReport(shifted.data() + 1, image.size(), out), 0);
    EXPECT_EQ(readAll(out),
              "HVA filepath = \"odd\"\n"
              "HVA frames   = 1\n"
              "HVA sections = 1\n"
              "\tFrame 0 of section 0: \"only\"\n"
              "\t  1.500000  0.000000  0.000000  0.000000\n"
              "\t  0.000000  1.000000  0.000000  0.000000\n"
              "\t  0.000000  0.000000  1.000000  -2.000000\n");
    std::fclose(out);
}

}  // namespace

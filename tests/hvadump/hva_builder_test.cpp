// The builder writes the layout the program reads: checked against bytes
// placed by hand at the offsets of the format.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "hva_builder.h"

namespace {

using namespace hvafixture;

// Assembles the value least significant byte first, whatever the host's byte order: 02 00 00 00
// gives 2. Widening before the shift keeps a top byte of 0x80 or more from overflowing int, and
// at() throws on an offset past the end.
std::uint32_t uint32At(const std::vector<std::uint8_t> &image, std::size_t offset) {
    return std::uint32_t{image.at(offset)} | std::uint32_t{image.at(offset + 1)} << 8 |
           std::uint32_t{image.at(offset + 2)} << 16 | std::uint32_t{image.at(offset + 3)} << 24;
}

// Copies the bits with memcpy, since reading them through a cast pointer would break the aliasing
// rules.
float floatAt(const std::vector<std::uint8_t> &image, std::size_t offset) {
    std::uint32_t bits = uint32At(image, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(HvadumpBuilder, LaysOutHeaderNamesAndFrameMajorMatrices) {
    HvaDescription description;
    description.filePath = "path";
    description.names = {"a", "b"};
    // The digits are frame, then section; {} zeroes the elements not set below.
    Matrix m00{}, m01{}, m10{}, m11{};
    m00[0] = 1;
    m01[0] = 2;
    m10[0] = 3;
    m11[11] = 4;
    description.frames = {{m00, m01}, {m10, m11}};
    std::vector<std::uint8_t> image = buildHva(description);

    // 24 header bytes + 2 names of 16 + 4 matrices of 48 = 248.
    ASSERT_EQ(image.size(), 248u);
    EXPECT_EQ(std::memcmp(image.data(), "path\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(uint32At(image, 16), 2u);
    EXPECT_EQ(uint32At(image, 20), 2u);
    EXPECT_EQ(image[24], 'a');
    EXPECT_EQ(image[40], 'b');
    // Matrices start at 24 + 2 * 16 = 56 and follow every 48 bytes.
    EXPECT_EQ(floatAt(image, 56), 1.0f);
    EXPECT_EQ(floatAt(image, 104), 2.0f);
    EXPECT_EQ(floatAt(image, 152), 3.0f);  // frame 1, section 0
    // Element 11, the last, lies 11 * 4 = 44 bytes into its matrix.
    EXPECT_EQ(floatAt(image, 200 + 44), 4.0f);
    EXPECT_EQ(matrixAt(2, 1, 0), 152u);
}

TEST(HvadumpBuilder, RawCountsOverrideTheDescription) {
    HvaDescription description;
    description.names = {"a"};
    description.frameCount = 0xFFFFFFFF;
    description.sectionCount = 0x80000000;
    std::vector<std::uint8_t> image = buildHva(description);
    // 24 + 16: the huge counts reach only the header fields and add no data.
    ASSERT_EQ(image.size(), 40u);
    EXPECT_EQ(uint32At(image, 16), 0xFFFFFFFFu);
    EXPECT_EQ(uint32At(image, 20), 0x80000000u);
}

TEST(HvadumpBuilder, SampleIsAWellFormedFile) {
    std::vector<std::uint8_t> image = sampleHvaFile();
    ASSERT_GE(image.size(), 24u);
    // 64-bit counts keep the size product below in 64 bits.
    std::uint64_t frames = uint32At(image, 16), sections = uint32At(image, 20);
    EXPECT_EQ(frames, 4u);
    EXPECT_EQ(sections, 2u);
    // 24 + 2 * (16 + 48 * 4) = 440.
    EXPECT_EQ(image.size(), 24 + sections * (16 + 48 * frames));
}

}  // namespace

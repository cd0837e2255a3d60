// The records of a voxel file, laid out byte for byte as the file holds them.
//
// Every multi-byte field is a little-endian byte array with accessors, so a
// record can sit at any offset of a loaded image (section headers start at
// offset 802) on any host, without packing pragmas or misaligned casts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct LeUint16 {
    std::uint8_t b[2];
    std::uint16_t get() const { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }
    void set(std::uint16_t value) {
        b[0] = static_cast<std::uint8_t>(value);
        b[1] = static_cast<std::uint8_t>(value >> 8);
    }
};

struct LeUint32 {
    std::uint8_t b[4];
    std::uint32_t get() const {
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    void set(std::uint32_t value) {
        b[0] = static_cast<std::uint8_t>(value);
        b[1] = static_cast<std::uint8_t>(value >> 8);
        b[2] = static_cast<std::uint8_t>(value >> 16);
        b[3] = static_cast<std::uint8_t>(value >> 24);
    }
};

struct LeInt32 {
    LeUint32 bits;
    std::int32_t get() const { return static_cast<std::int32_t>(bits.get()); }
    void set(std::int32_t value) { bits.set(static_cast<std::uint32_t>(value)); }
};

// A float's bit pattern and back. memcpy rather than std::bit_cast, which
// some C++ libraries still in use do not have; compilers make it a register move.
inline std::uint32_t floatToBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline float bitsToFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
static_assert(sizeof(float) == sizeof(std::uint32_t));

struct LeFloat32 {
    LeUint32 bits;
    float get() const { return bitsToFloat(bits.get()); }
    void set(float value) { bits.set(floatToBits(value)); }
};

constexpr std::uint8_t kVoxelSignature[16] = {'V', 'o', 'x', 'e', 'l', ' ', 'A', 'n',
                                              'i', 'm', 'a', 't', 'i', 'o', 'n', 0};

struct VoxelHeader {
    std::uint8_t signature[16];
    LeUint32 opaque16;  // carried, never read
    LeInt32 sectionCount;
    LeInt32 footerCount;
    LeUint32 bodySize;
    std::uint8_t opaque32[2];  // carried, never read
};

struct PaletteEntry {
    std::uint8_t red, green, blue;
};

struct Palette {
    PaletteEntry entries[256];
};

struct SectionHeader {
    std::uint8_t name[16];  // ends at its first zero byte, if it has one
    LeInt32 number;         // counts from 0, unlike section numbers on the command line
    LeUint32 opaque20;
    LeUint32 opaque24;
};

struct SectionFooter {
    LeUint32 vspanStartOffset;  // the three offsets count from the first byte of the body
    LeUint32 vspanEndOffset;
    LeUint32 vspanDataOffset;
    LeFloat32 opaque12;
    LeFloat32 transform[12];  // 3 x 4, row by row; the fourth column is the section's offset
    LeFloat32 minBounds[3];
    LeFloat32 maxBounds[3];
    std::uint8_t sizeX, sizeY, sizeZ;
    std::uint8_t opaque91;
};

static_assert(sizeof(VoxelHeader) == 34 && alignof(VoxelHeader) == 1);
static_assert(offsetof(VoxelHeader, sectionCount) == 20 && offsetof(VoxelHeader, bodySize) == 28);
static_assert(sizeof(Palette) == 768 && alignof(Palette) == 1);
static_assert(sizeof(SectionHeader) == 28 && alignof(SectionHeader) == 1);
static_assert(offsetof(SectionHeader, number) == 16);
static_assert(sizeof(SectionFooter) == 92 && alignof(SectionFooter) == 1);
static_assert(offsetof(SectionFooter, transform) == 16 && offsetof(SectionFooter, minBounds) == 64);
static_assert(offsetof(SectionFooter, maxBounds) == 76 && offsetof(SectionFooter, sizeX) == 88);

constexpr std::uint64_t kHeaderAndPaletteSize = sizeof(VoxelHeader) + sizeof(Palette);  // 802
constexpr std::uint64_t kSmallestVoxelFile =
    kHeaderAndPaletteSize + sizeof(SectionHeader) + sizeof(SectionFooter);  // 922
constexpr std::uint64_t kLargestVoxelFile = 1048576;

// A vspan table entry of -1 marks an empty column.
constexpr std::int32_t kEmptyVspan = -1;

// Reads a little-endian int32 at any byte position.
inline std::int32_t readInt32At(const std::uint8_t *at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) |
                                     static_cast<std::uint32_t>(at[1]) << 8 |
                                     static_cast<std::uint32_t>(at[2]) << 16 |
                                     static_cast<std::uint32_t>(at[3]) << 24);
}

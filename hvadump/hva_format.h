// The HVA file as it lies on disk: a 24-byte header, one 16-byte name per
// section, then one 48-byte matrix per frame and section, frame after frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hvadump {

// Multi-byte fields are little-endian byte arrays, so a record can be viewed
// at any offset of the image on any host without alignment or byte-order trouble.
struct LeUint32 {
    std::uint8_t b[4];
    std::uint32_t get() const {
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
               std::uint32_t{b[3]} << 24;
    }
    void set(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

struct LeFloat32 {
    LeUint32 bits;
    float get() const {
        std::uint32_t raw = bits.get();
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    void set(float value) {
        std::uint32_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        bits.set(raw);
    }
};

// A text field of the file: ended by its first NUL byte, or by the end of
// its 16 bytes when it holds none.
struct HvaText {
    std::uint8_t text[16];
};

struct HvaHeader {
    HvaText filePath;
    LeUint32 frameCount;
    LeUint32 sectionCount;
};

// Three rows of four columns, stored row after row.
struct HvaMatrix {
    LeFloat32 element[3][4];
};

static_assert(sizeof(LeUint32) == 4 && alignof(LeUint32) == 1);
static_assert(sizeof(LeFloat32) == 4 && alignof(LeFloat32) == 1);
static_assert(sizeof(HvaText) == 16 && alignof(HvaText) == 1);
static_assert(sizeof(HvaHeader) == 24 && alignof(HvaHeader) == 1);
static_assert(offsetof(HvaHeader, frameCount) == 16 && offsetof(HvaHeader, sectionCount) == 20);
static_assert(sizeof(HvaMatrix) == 48 && alignof(HvaMatrix) == 1);

// File sizes accepted before the counts are looked at, both ends included:
// anything shorter has no whole header, and the whole file is held in memory.
constexpr std::uint64_t kMinHvaFileSize = sizeof(HvaHeader);
constexpr std::uint64_t kMaxHvaFileSize = std::uint64_t{1} << 20;

inline bool hvaFileSizeInBounds(std::uint64_t size) {
    return size >= kMinHvaFileSize && size <= kMaxHvaFileSize;
}

// True when a file of fileSize bytes holds exactly the header, sectionCount
// names and frameCount * sectionCount matrices. The two counts together can
// describe more bytes than a 64-bit integer holds, so they are never
// multiplied together: frameCount is held to what the file could contain
// before it is scaled (which leaves that product below the file size), and
// sectionCount only divides.
inline bool hvaSizeMatchesCounts(std::uint32_t frameCount, std::uint32_t sectionCount,
                                 std::uint64_t fileSize) {
    if (fileSize < sizeof(HvaHeader)) return false;
    std::uint64_t body = fileSize - sizeof(HvaHeader);
    if (sectionCount == 0) return body == 0;  // no names and no matrices, whatever frameCount says
    if (frameCount > body / sizeof(HvaMatrix)) return false;
    std::uint64_t perSection = sizeof(HvaText) + sizeof(HvaMatrix) * std::uint64_t{frameCount};
    return body % sectionCount == 0 && body / sectionCount == perSection;
}

}  // namespace hvadump

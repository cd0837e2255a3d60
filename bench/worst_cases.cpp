#include "worst_cases.h"

#include <cmath>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>

#include "hva_builder.h"
#include "voxel_builder.h"

namespace bench {

namespace {

constexpr std::size_t kLargestFile = 1048576;

// A file of exactly 1,048,576 bytes still passes; one byte more throws, so a changed size or count
// shows up here and not as an odd measurement.
std::vector<std::uint8_t> checkedSize(std::vector<std::uint8_t> bytes, const char *what) {
    if (bytes.size() > kLargestFile) throw std::length_error(std::string(what) + " is larger than 1 MiB");
    return bytes;
}

// The sum wraps modulo 256: (66, 29, 254) gives 1601, stored as 65. Neighbours along x, y or z
// differ by 7, 13 or 3, so two touching voxels never share a colour.
std::uint8_t colourOf(int x, int y, int z) { return static_cast<std::uint8_t>(x * 7 + y * 13 + z * 3); }

// Raw generator output only: the standard distributions may differ between
// libraries, and the inputs should be the same bytes everywhere.
struct Random {
    std::mt19937 generator;
    explicit Random(std::uint32_t seed) : generator(seed) {}
    std::uint32_t bits() { return static_cast<std::uint32_t>(generator()); }
    // 24 bits survive the shift, so the largest result is 1 - 2^-24 and a double holds every
    // result exactly.
    double unit() { return static_cast<double>(bits() >> 8) * 0x1p-24; }  // [0, 1)
    double between(double low, double high) { return low + (high - low) * unit(); }
};

}  // namespace

std::vector<std::uint8_t> mostVoxelsFile() {
    fixture::VoxelDescription model;
    fixture::SectionDescription section;
    section.name = "most voxels";
    section.sizeX = kMostVoxelsSizeX;
    section.sizeY = kMostVoxelsSizeY;
    section.sizeZ = kMostVoxelsSizeZ;
    section.voxels.reserve(std::size_t{kMostVoxelsSizeX} * kMostVoxelsSizeY * kMostVoxelsSizeZ);
    // Each of the 2,010 columns takes 3 + 2 * 255 = 513 bytes of run and 8 of tables, 1,047,210 in
    // all; one more row of 67 columns would add 34,907 and break the limit.
    for (int y = 0; y < section.sizeY; ++y)
        for (int x = 0; x < section.sizeX; ++x)
            for (int z = 0; z < section.sizeZ; ++z) section.voxels.push_back({x, y, z, colourOf(x, y, z)});
    model.sections.push_back(std::move(section));
    return checkedSize(fixture::buildVoxel(model).bytes, "the most-voxels file");
}

std::vector<std::uint8_t> largestPictureFile() {
    fixture::VoxelDescription model;
    fixture::SectionDescription section;
    section.name = "largest picture";
    section.sizeX = section.sizeY = section.sizeZ = 255;
    // A run of 2 voxels is 7 bytes and one of 3 is 9: five columns in nine
    // get the longer run, which fills the file to within a few bytes.
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x) {
            // The base is at most 249, so the highest voxel lies at 251, inside the 255 cells.
            // Column (1, 2) starts at 13 and, as 5 % 9 is not below 5, holds two voxels, at 13 and
            // 14.
            int base = (3 * x + 5 * y) % 250;
            int count = (x + 2 * y) % 9 < 5 ? 3 : 2;
            for (int z = base; z < base + count; ++z) section.voxels.push_back({x, y, z, colourOf(x, y, z)});
        }
    model.sections.push_back(std::move(section));
    return checkedSize(fixture::buildVoxel(model).bytes, "the largest-picture file");
}

std::vector<std::uint8_t> sharedTablesFile() {
    constexpr std::size_t kRecordsPerSection = 28 + 92;
    constexpr std::size_t kTables = 8 * 255 * 255;
    constexpr std::size_t kBody = kLargestFile - 802 - kRecordsPerSection * kSharedTablesSections - 8;
    // With 4,000 sections kBody is 567,766; less the 520,200 bytes of tables that leaves 47,566,
    // enough for 9,513 columns. More sections mean fewer filled columns.
    constexpr int kFilledColumns = static_cast<int>((kBody - kTables) / 5);  // one voxel each: 5 bytes

    fixture::VoxelDescription model;
    fixture::SectionDescription first;
    first.name = "shared";
    first.sizeX = first.sizeY = first.sizeZ = 255;
    for (int i = 0; i < kFilledColumns; ++i) {
        // Spreads the filled columns evenly over the picture, about 6.8 apart, so no column is
        // chosen twice: i = 0 gives column 0 and the last i gives 65,018, which is x = 248, y =
        // 254.
        int k = static_cast<int>(static_cast<long>(i) * 255 * 255 / kFilledColumns);
        int x = k % 255, y = k / 255;
        first.voxels.push_back({x, y, (x + y) % 255, colourOf(x, y, 0)});
    }
    model.sections.push_back(std::move(first));
    for (int i = 1; i < kSharedTablesSections; ++i) {
        fixture::SectionDescription other;  // no region of its own; its footer is pointed at the first's
        other.name = "part " + std::to_string(i);
        other.sizeX = other.sizeY = other.sizeZ = 0;
        model.sections.push_back(std::move(other));
    }
    fixture::BuiltVoxel built = fixture::buildVoxel(model);

    // Every footer spans the whole body from its first byte, tables and data
    // alike, so each section's walk covers the whole body.
    const std::uint32_t bodySize = fixture::peekUint32(built.bytes, fixture::kBodySizeAt);
    for (int i = 0; i < kSharedTablesSections; ++i) {
        std::size_t at = built.footerAt(i);
        fixture::pokeUint32(built.bytes, at + fixture::kStartOffsetAt, 0);
        // Rounded down to a multiple of 4: 567,765 would become 567,764.
        fixture::pokeUint32(built.bytes, at + fixture::kEndOffsetAt, bodySize / 4 * 4);
        fixture::pokeUint32(built.bytes, at + fixture::kDataOffsetAt, built.places[0].dataOffset);
        // The later sections were described with size 0 to keep them from adding tables of their
        // own; only now do they claim the first one's 255 cells per axis.
        for (std::size_t axis = 0; axis < 3; ++axis) built.bytes.at(at + fixture::kSizeXAt + axis) = 255;
    }
    return checkedSize(std::move(built.bytes), "the shared-tables file");
}

std::vector<std::uint8_t> terrainFile() {
    fixture::VoxelDescription model;
    fixture::SectionDescription section;
    section.name = "terrain";
    section.sizeX = section.sizeY = kTerrainSize;
    section.sizeZ = 10;
    // Hills of a few periods laid over each other: heights from 3 to 9 that
    // change slowly enough to leave wide terraces.
    for (int y = 0; y < static_cast<int>(kTerrainSize); ++y)
        for (int x = 0; x < static_cast<int>(kTerrainSize); ++x) {
            const double hill = std::sin(x * 0.11) * std::cos(y * 0.07) + 0.5 * std::sin((x + 2 * y) * 0.05);
            const int height = 6 + static_cast<int>(std::lround(2.0 * hill));
            for (int z = 0; z < height; ++z) section.voxels.push_back({x, y, z, static_cast<std::uint8_t>(32 + 16 * (z / 2))});
        }
    model.sections.push_back(std::move(section));
    return checkedSize(fixture::buildVoxel(model).bytes, "the terrain file");
}

namespace {

// An animation of one section, with room for kHvaFrames frames.
hvafixture::HvaDescription oneSectionAnimation(const char *filePath, const char *name) {
    hvafixture::HvaDescription description;
    description.filePath = filePath;
    description.names = {name};
    description.frames.reserve(kHvaFrames);
    return description;
}

}  // namespace

std::vector<std::uint8_t> rotationsHvaFile() {
    Random random(20240611);
    hvafixture::HvaDescription description = oneSectionAnimation("rotations", "turret");
    constexpr double kPi = 3.14159265358979323846;
    // At 48 bytes a frame the matrices take 1,048,512 bytes, so even one more frame would pass 1
    // MiB. Each frame draws three angles, then one translation per row; another order would change
    // the file's bytes.
    for (unsigned f = 0; f < kHvaFrames; ++f) {
        double a = random.between(-kPi, kPi), b = random.between(-kPi, kPi), c = random.between(-kPi, kPi);
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        double cc = std::cos(c), sc = std::sin(c);
        // Rz(a) * Ry(b) * Rx(c), then the translation.
        const double rows[3][3] = {
            {ca * cb, ca * sb * sc - sa * cc, ca * sb * cc + sa * sc},
            {sa * cb, sa * sb * sc + ca * cc, sa * sb * cc - ca * sc},
            {-sb, cb * sc, cb * cc},
        };
        hvafixture::Matrix matrix{};
        for (int r = 0; r < 3; ++r) {
            // Rows of four floats: the rotation fills the first three columns and the translation
            // lands at indices 3, 7 and 11.
            for (int col = 0; col < 3; ++col) matrix[static_cast<std::size_t>(4 * r + col)] = static_cast<float>(rows[r][col]);
            matrix[static_cast<std::size_t>(4 * r + 3)] = static_cast<float>(random.between(-128, 128));
        }
        description.frames.push_back({matrix});
    }
    return checkedSize(hvafixture::buildHva(description), "the rotations HVA file");
}

std::vector<std::uint8_t> randomBitsHvaFile() {
    Random random(19700101);
    hvafixture::HvaDescription description = oneSectionAnimation("random bits", "noise");
    for (unsigned f = 0; f < kHvaFrames; ++f) {
        hvafixture::Matrix matrix{};
        for (float &element : matrix) {
            std::uint32_t bits = random.bits();
            // Clearing the lowest exponent bit turns 0xFF into 0xFE and keeps sign and fraction:
            // 0xFF800000, minus infinity, becomes 0xFF000000, or -2^127.
            if ((bits >> 23 & 0xFF) == 0xFF) bits ^= 0x00800000;  // an infinity or NaN becomes finite
            element = fixture::bitsToFloat(bits);
        }
        description.frames.push_back({matrix});
    }
    return checkedSize(hvafixture::buildHva(description), "the random-bits HVA file");
}

std::vector<std::uint8_t> hvaMatrixBytes(const std::vector<std::uint8_t> &hva) {
    std::size_t sections = fixture::peekUint32(hva, hvafixture::kSectionCountAt);
    // The place where a name after the last would start is where the matrices begin. The offset is
    // not compared with the size, so the image must be complete.
    std::size_t first = hvafixture::nameAt(sections);
    return std::vector<std::uint8_t>(hva.begin() + static_cast<std::ptrdiff_t>(first), hva.end());
}

}  // namespace bench

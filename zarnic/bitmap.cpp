// The bitmap command: one section drawn as a 24-bit BMP picture in a fixed
// parallel projection, every voxel one pixel wide and two pixel rows tall.
#include "bitmap.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>


namespace {

// The 14-byte file header and the 40-byte information header, as stored.
struct BitmapHeader {
    std::uint8_t type[2];  // "BM"
    LeUint32 fileSize;
    LeUint16 reserved1;
    LeUint16 reserved2;
    LeUint32 pixelsAt;  // the rows follow the two headers at once
    LeUint32 infoSize;
    LeInt32 width;
    LeInt32 height;  // positive: the bottom row is stored first
    LeUint16 planes;
    LeUint16 bitsPerPixel;
    LeUint32 compression;  // 0: plain rows of pixels
    LeUint32 imageSize;    // 0 is allowed for uncompressed rows
    LeInt32 xPixelsPerMetre;
    LeInt32 yPixelsPerMetre;
    LeUint32 coloursUsed;
    LeUint32 coloursImportant;
};
static_assert(sizeof(BitmapHeader) == 54 && alignof(BitmapHeader) == 1);
static_assert(offsetof(BitmapHeader, pixelsAt) == 10 && offsetof(BitmapHeader, width) == 18);
static_assert(offsetof(BitmapHeader, planes) == 26 && offsetof(BitmapHeader, compression) == 30);
static_assert(offsetof(BitmapHeader, coloursImportant) == 50);

constexpr std::uint64_t kPixelsAt = sizeof(BitmapHeader);

constexpr std::uint8_t kBackground = 24;

void writeHeader(const PicturePlan &plan, std::uint8_t *picture) {
    BitmapHeader header{};  // every field not set here is 0
    header.type[0] = 'B';
    header.type[1] = 'M';
    header.fileSize.set(static_cast<std::uint32_t>(plan.fileSize));
    header.pixelsAt.set(static_cast<std::uint32_t>(kPixelsAt));
    header.infoSize.set(40);
    header.width.set(static_cast<std::int32_t>(plan.width));
    header.height.set(static_cast<std::int32_t>(plan.height));
    header.planes.set(1);
    header.bitsPerPixel.set(24);
    std::memcpy(picture, &header, sizeof header);
}

// Pixels store blue, green, red; the palette holds red, green, blue.
struct PixelColour {
    std::uint8_t bytes[3];
};

// One column (x, y) of the section: where its voxels land in the picture.
struct ColumnTarget {
    std::uint8_t *picture;
    std::uint64_t baseAt;    // offset of the pixel that a voxel at height 0 paints first
    std::int64_t rowsAbove;  // rows from that pixel's row up to the top of the picture
    std::uint64_t stride;
};

// Paints a run's voxels from height z on. Each voxel covers its own row and
// the one above, so each covers the previous voxel's upper row: within a run,
// row z + k ends with voxel k's colour and the row above the run with the
// last voxel's. A run that stays under the top of the picture stores just
// those rows; one that reaches above it paints voxel by voxel, only the rows
// that exist.
void paintRun(const ColumnTarget &column, const PixelColour *colours, const std::uint8_t *entries,
              unsigned count, std::int64_t z) {
    if (count == 0) return;
    if (z + count < column.rowsAbove) {
        std::uint8_t *pixel = column.picture + column.baseAt + static_cast<std::uint64_t>(z) * column.stride;
        for (unsigned k = 0; k < count; ++k, pixel += column.stride) std::memcpy(pixel, colours[entries[2 * k]].bytes, 3);
        std::memcpy(pixel, colours[entries[2 * (count - 1)]].bytes, 3);
        return;
    }
    for (unsigned k = 0; k < count; ++k) {
        std::int64_t height = z + k;
        if (height >= column.rowsAbove) return;  // heights only grow from here
        const PixelColour &colour = colours[entries[2 * k]];
        std::uint8_t *pixel = column.picture + column.baseAt + static_cast<std::uint64_t>(height) * column.stride;
        std::memcpy(pixel, colour.bytes, 3);
        if (height + 1 < column.rowsAbove) std::memcpy(pixel + column.stride, colour.bytes, 3);
    }
}

}  // namespace

PictureResult planSectionPicture(const VoxelDocument *document, std::int32_t section, PicturePlan *plan) {
    const WalkResult planned = planSectionRuns(document, section, plan);
    if (planned != WalkResult::ok) return planned;
    plan->palette = document->palette;
    plan->width = plan->sizeX + plan->sizeY + 5;
    plan->height = plan->width + plan->sizeZ;
    plan->stride = (3 * static_cast<std::uint64_t>(plan->width) + 3) / 4 * 4;  // 3W up to a multiple of 4
    plan->fileSize = kPixelsAt + plan->stride * plan->height;
    return PictureResult::ok;
}

PictureResult drawSectionPicture(const PicturePlan &plan, std::uint8_t *picture, DecodeStop *stop) {
    writeHeader(plan, picture);
    std::memset(picture + kPixelsAt, kBackground, plan.fileSize - kPixelsAt);  // fill bytes too

    PixelColour colours[256];
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry &entry = plan.palette->entries[i];
        colours[i] = PixelColour{{entry.blue, entry.green, entry.red}};
    }

    // Column (x, y) paints from the pixel of its height 0 on: one column
    // right for x, one left for y, one row down for each.
    auto paint = [&](unsigned x, unsigned y, std::int64_t z, const std::uint8_t *entries, unsigned count) {
        std::uint64_t row = plan.sizeX + plan.sizeY - x - y + 2;
        std::uint64_t baseAt =
            kPixelsAt + row * plan.stride + 3 * (static_cast<std::uint64_t>(plan.sizeY) + x - y + 2);
        const ColumnTarget column{picture, baseAt, static_cast<std::int64_t>(plan.height - row), plan.stride};
        paintRun(column, colours, entries, count, z);
    };
    return walkSectionRuns(plan, paint, stop);
}

PictureResult composeSectionPicture(const VoxelDocument *document, std::int32_t section,
                                    std::uint8_t **picture, std::uint64_t *size, DecodeStop *stop) {
    *picture = nullptr;
    *size = 0;
    PicturePlan plan;
    PictureResult result = planSectionPicture(document, section, &plan);
    if (result != PictureResult::ok) return result;
    std::uint8_t *block = static_cast<std::uint8_t *>(allocateForWriting(plan.fileSize));
    if (!block) return PictureResult::noMemory;
    result = drawSectionPicture(plan, block, stop);
    if (result != PictureResult::ok) {
        std::free(block);  // what was painted goes with it
        return result;
    }
    *picture = block;
    *size = plan.fileSize;
    return PictureResult::ok;
}

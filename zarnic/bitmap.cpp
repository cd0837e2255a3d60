// The bitmap command: one section drawn as a 24-bit BMP picture in a fixed
// parallel projection, every voxel one pixel wide and two pixel rows tall.
#include "bitmap.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "operations.h"
#include "output.h"
#include "voxel_messages.h"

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

// Columns may share their bytes, so decoding one column after another can
// walk the same runs many times: a crafted 1 MiB file whose 65,025 columns
// all span the whole body would take half a minute. A column of 255 voxels,
// each in a run of its own, is 1,275 bytes; a section may walk this many
// bytes per column on top of its whole body, which no section whose columns
// lie side by side, nor one that shares real columns among many, comes near.
constexpr std::int64_t kRunBytesPerColumn = 2048;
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

// The address of a body position for the corruption report. A vspan that
// decodes nothing may name positions anywhere, far outside the document, so
// the address is computed as an integer, wrapping as addresses do, and no
// pointer to such a place is ever formed.
const void *addressOfBodyPosition(const std::uint8_t *body, std::int64_t position) {
    return reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(body) +
                                          static_cast<std::uintptr_t>(position));
}

}  // namespace

PictureResult planSectionPicture(const VoxelDocument *document, std::int32_t section, PicturePlan *plan) {
    if (section < 1 || section > document->header->sectionCount.get()) return PictureResult::sectionOutOfRange;
    const SectionFooter *footer = sectionFooterAt(document, static_cast<std::int64_t>(section) - 1);
    std::uint64_t bodySize = 0;
    if (!footer || !bodyInside(document, &bodySize)) return PictureResult::sectionCorrupt;

    unsigned sizeX = footer->sizeX, sizeY = footer->sizeY, sizeZ = footer->sizeZ;
    std::uint64_t tableBytes = 4 * static_cast<std::uint64_t>(sizeX) * sizeY;
    std::uint64_t startOffset = footer->vspanStartOffset.get();
    std::uint64_t endOffset = footer->vspanEndOffset.get();
    // A section without vspans reads nothing of the body, wherever its
    // offsets point. Otherwise every vspan reads its start entry, so the
    // start table must lie in the body. The end table is read from the first
    // non-empty vspan on; as nothing before that vspan can fail, an end
    // table outside the body is refused here when any vspan is non-empty,
    // and the decoder need not ask again for every vspan.
    plan->startTable = nullptr;
    plan->endTable = nullptr;
    if (tableBytes > 0) {
        if (!spanInside(startOffset, tableBytes, bodySize)) return PictureResult::sectionCorrupt;
        plan->startTable = document->body + startOffset;
        if (spanInside(endOffset, tableBytes, bodySize)) {
            plan->endTable = document->body + endOffset;
        } else {
            for (std::uint64_t at = 0; at < tableBytes; at += 4)
                if (readInt32At(plan->startTable + at) != kEmptyVspan) return PictureResult::sectionCorrupt;
        }
    }

    plan->body = document->body;
    plan->bodySize = bodySize;
    plan->dataOffset = footer->vspanDataOffset.get();
    plan->palette = document->palette;
    plan->sizeX = sizeX;
    plan->sizeY = sizeY;
    plan->sizeZ = sizeZ;
    plan->width = sizeX + sizeY + 5;
    plan->height = plan->width + sizeZ;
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

    const std::uint8_t *body = plan.body;
    const std::int64_t bodySize = static_cast<std::int64_t>(plan.bodySize);
    const std::int64_t data = static_cast<std::int64_t>(plan.dataOffset);
    std::int64_t walkLeft = static_cast<std::int64_t>(plan.sizeX) * plan.sizeY * kRunBytesPerColumn + bodySize;
    for (unsigned y = 0; y < plan.sizeY; ++y) {
        for (unsigned x = 0; x < plan.sizeX; ++x) {
            std::uint64_t entryAt = 4 * (static_cast<std::uint64_t>(y) * plan.sizeX + x);
            std::int32_t start = readInt32At(plan.startTable + entryAt);
            if (start == kEmptyVspan) continue;  // its end entry plays no part
            std::int32_t end = readInt32At(plan.endTable + entryAt);

            // Body positions of the vspan's first and marked last byte (the
            // end entry is inclusive). They are only numbers until a run is
            // decoded: a vspan whose start lies beyond its end + 1 reads
            // nothing and is reported wherever the two point.
            std::int64_t position = data + start;
            const std::int64_t last = data + end;
            std::int64_t z = 0;
            if (position <= last) {
                // Decoding reads every byte from here to the marked last one.
                if (position < 0 || last >= bodySize) return PictureResult::sectionCorrupt;

                std::uint64_t row = plan.sizeX + plan.sizeY - x - y + 2;
                std::uint64_t baseAt =
                    kPixelsAt + row * plan.stride + 3 * (static_cast<std::uint64_t>(plan.sizeY) + x - y + 2);
                const ColumnTarget column{picture, baseAt, static_cast<std::int64_t>(plan.height - row), plan.stride};

                // Runs are decoded whole once they begin at or before the last
                // byte; only between runs is the position compared with it. z is
                // never compared with sizeZ; a run of at least 3 bytes adds at
                // most 510, so within a body of at most 1 MiB it stays below 2^31.
                while (position <= last) {
                    std::int64_t room = bodySize - position;  // at least 1, as last < bodySize
                    if (room < 3) return PictureResult::sectionCorrupt;
                    unsigned count = body[position + 1];
                    std::int64_t runLength = 3 + 2 * static_cast<std::int64_t>(count);
                    if (runLength > room) return PictureResult::sectionCorrupt;
                    walkLeft -= runLength;
                    if (walkLeft < 0) return PictureResult::columnsOverlap;
                    z += body[position];
                    paintRun(column, colours, body + position + 2, count, z);
                    z += count;
                    position += runLength;
                }
            }
            if (position != last + 1) {
                stop->x = static_cast<long>(x);
                stop->y = static_cast<long>(y);
                stop->z = static_cast<long>(z);
                stop->stoppedAfter = addressOfBodyPosition(body, position + 1);
                stop->markedEnd = addressOfBodyPosition(body, last);
                return PictureResult::streamCorrupt;
            }
        }
    }
    return PictureResult::ok;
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

int exportSectionBitmap(const VoxelDocument *document, std::int32_t section, const char *outputPath) {
    std::uint8_t *picture = nullptr;
    std::uint64_t size = 0;
    DecodeStop stop;
    switch (composeSectionPicture(document, section, &picture, &size, &stop)) {
    case PictureResult::ok:
        break;
    case PictureResult::sectionOutOfRange:
        return fail(kBitmapOutOfRange);
    case PictureResult::sectionCorrupt:
        return fail(kSectionCorrupt, static_cast<long>(section));
    case PictureResult::noMemory:
        return fail(kBitmapNoMemory);
    case PictureResult::streamCorrupt:
        fail(kDecodeError, stop.x, stop.y, stop.z);
        return fail(kDecodeEnds, stop.stoppedAfter, stop.markedEnd);
    case PictureResult::columnsOverlap:
        return fail(kSectionOverlap, static_cast<long>(section));
    }
    // A picture written over the model it was drawn from would destroy the
    // model, one slip of the keyboard away: whatever name leads to the input
    // (another spelling, a link, a hard link), it is refused.
    if (sameFile(document->source, identityOfPath(outputPath))) {
        std::free(picture);
        return fail(kOutputIsInput, outputPath);
    }
    // The output is touched only now, with the whole picture composed; the
    // writer replaces an existing file only once every byte is written.
    const OutputBlock block{picture, size};
    int written = writeOutputFile(outputPath, &block, 1);
    std::free(picture);
    if (written != 0) return fail(kOutputWriteError, outputPath);
    std::printf(kBitmapSaved, static_cast<long>(section), outputPath);
    return 0;
}

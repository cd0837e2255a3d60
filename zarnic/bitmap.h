// Composing a section's picture in memory, apart from storing it, so that the
// bitmap command, benchmarks and fuzz targets all run the same decoder.
#pragma once

#include <cstdint>

#include "document.h"

// How composing a picture ends.
enum class PictureResult {
    ok,
    sectionOutOfRange,  // the number is below 1 or above sectionCount
    sectionCorrupt,     // the footer, a table that is read, a decoded vspan or a run lies outside the body
    noMemory,           // the picture buffer could not be allocated
    streamCorrupt,      // a column's runs do not end one byte past its marked last byte
    columnsOverlap,     // the columns walk the same runs over and over, far past any real section
};

// Everything the decoder needs, taken from the section's footer. Only the
// tables that will be read are checked here: the start table of a section
// that has vspans, the end table of one that has a non-empty vspan. The data
// is read only by vspans that are decoded; the decoder checks each.
struct PicturePlan {
    const std::uint8_t *body;
    std::uint64_t bodySize;
    // sizeX * sizeY int32 entries each. Null for a section without vspans,
    // and the end table also for one whose vspans are all empty and whose
    // end table does not lie wholly inside the body.
    const std::uint8_t *startTable;
    const std::uint8_t *endTable;
    std::uint64_t dataOffset;  // from the start of the body; may point anywhere
    const Palette *palette;
    unsigned sizeX, sizeY, sizeZ;
    unsigned width, height;  // in pixels
    std::uint64_t stride;    // bytes per row, a multiple of 4
    std::uint64_t fileSize;  // header and rows
};

// Where decoding stopped in the first column, in painting order, that failed.
struct DecodeStop {
    long x = 0, y = 0, z = 0;
    // One beyond the stop position, and the column's marked last byte: the
    // body's address plus a position, computed as integers. A vspan whose
    // start lies beyond its end + 1 names them wherever its entries and the
    // data offset point, even far outside the document; they are only printed.
    const void *stoppedAfter = nullptr;
    const void *markedEnd = nullptr;
};

// Checks the section number, its footer and the tables that will be read,
// and fills `plan`. Allocates nothing. Yields ok,
// sectionOutOfRange or sectionCorrupt.
PictureResult planSectionPicture(const VoxelDocument *document, std::int32_t section, PicturePlan *plan);

// Composes the whole BMP file into `picture`, which holds plan.fileSize bytes.
// Yields ok, sectionCorrupt (a decoded vspan or a run outside the body), streamCorrupt (with `stop` filled in) or columnsOverlap; never
// reads outside the body nor writes outside the picture.
PictureResult drawSectionPicture(const PicturePlan &plan, std::uint8_t *picture, DecodeStop *stop);

// Plans, allocates and draws. On ok, *picture is a block from std::malloc of
// *size bytes that the caller frees; on any other result it is null.
PictureResult composeSectionPicture(const VoxelDocument *document, std::int32_t section,
                                    std::uint8_t **picture, std::uint64_t *size, DecodeStop *stop);

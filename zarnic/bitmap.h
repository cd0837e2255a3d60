// Composing a section's picture in memory, apart from storing it, so that the
// bitmap command, benchmarks and fuzz targets all run the same decoder.
#pragma once

#include <cstdint>

#include "document.h"
#include "vspan_walk.h"

// How composing a picture ends: as the walk does, or noMemory when the
// picture's block could not be had.
using PictureResult = WalkResult;

// The section's runs, as the shared walk reads them, and the picture they
// are painted into.
struct PicturePlan : SectionRuns {
    const Palette *palette;
    unsigned width, height;  // in pixels
    std::uint64_t stride;    // bytes per row, a multiple of 4
    std::uint64_t fileSize;  // header and rows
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

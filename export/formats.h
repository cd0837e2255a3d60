// The two files zarnic-export writes, and the pieces of them worth testing
// on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cells.h"
#include "document.h"
#include "file_identity.h"

// Asks exportGlb for every section; a section number never has this value
// on the command line, where numbers are digits alone.
constexpr std::int32_t kWholeModel = -1;

struct ModelMesh;

// Writes the glTF binary file of the sections in `model`. Yields 0, or 1
// after printing why not. The output is created only once the whole file is
// composed, and never over `input`, the file the document was read from.
int exportGlb(const VoxelDocument *document, const ModelMesh &model, const char *outputPath,
              const FileIdentity &input);

// Writes the .vox file of section `section` (counting from 1), or the whole
// model's scene for kWholeModel. Yields 0, or
// 1 after printing why not. Never written over `input`.
int exportVox(const VoxelDocument *document, std::int32_t section, const char *outputPath,
              const FileIdentity &input);

// The palette as a PNG picture of 256 x 1 pixels, entry i in column i, its
// pixel rows in stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> palettePng(const Palette &palette);

// The checksums the PNG needs.
std::uint32_t crc32Of(const std::uint8_t *bytes, std::size_t size, std::uint32_t crc = 0);
std::uint32_t adler32Of(const std::uint8_t *bytes, std::size_t size);

// Where a section's cells lie in space: plane k of an axis (the face between
// cells k - 1 and k) is at origin + k * step, the axes in the section's own
// order x, y, z. `usable` is false when the bounds could not place the
// section and one unit per cell from the origin is used instead;
// `placeable` is false when even that cannot, as below.
struct SectionPlacement {
    double origin[3];
    double step[3];
    bool usable;
    bool placeable;
};

// One unit per cell puts every plane on an integer, which a float holds
// exactly up to 2^24; beyond that neighbouring planes round to one float and
// a cell there would have no height. Cells reach that high only in a file
// made so, with runs that skip 255 cells tens of thousands of times.
constexpr std::uint64_t kMostPlanesOneUnitApart = std::uint64_t{1} << 24;
SectionPlacement placeSection(const SectionFooter &footer, const SectionCells &cells);

// The .vox colour index (1 to 255) of each palette entry that the cells use,
// and, when all 256 are used, the two merged: `merged` is written as `kept`.
struct VoxColours {
    std::uint8_t indexOf[256];
    bool mergedAny;
    int kept, merged;
};
VoxColours voxColours(const Palette &palette, const SectionCells &cells);
VoxColours voxColoursOfUse(const Palette &palette, const bool used[256]);

// Writes the whole model as one .vox scene: a model for each section with
// cells, named after it and placed by its bounds and offset in whole cells.
int exportVoxScene(const VoxelDocument *document, const char *outputPath, const FileIdentity &input);

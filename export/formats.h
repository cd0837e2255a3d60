// The two files zarnic-export writes, and the pieces of them worth testing
// on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cells.h"
#include "document.h"
#include "file_identity.h"
#include "output.h"

// Asks for every section; a section number never has this value on the
// command line, where numbers are digits alone.
constexpr std::int32_t kWholeModel = -1;

// ---- The files composed in memory, printing nothing: the program writes
// them through the writer, the library hands them over as they are.

// What stopped an export, if anything.
enum class ExportStop {
    none,
    section,       // a section's cells were refused (ExportReport::cells, ::section)
    budget,        // the sections would pass a budget of the walk (ExportReport::cells.passed)
    tooManyFaces,  // more than kMostFaceRects rectangles, or a file beyond 4 GiB
    noSections,    // the whole model was asked for, and it has none
    noMemory,
    tooFarUp,      // glb: a cell too high for one unit per cell (ExportReport::height)
    tooTall,       // .vox: a cell at height 256 or above (ExportReport::height)
};

// What an export found for the program to report: what stopped it, and the
// warnings that did not, in the order the program prints them.
struct ExportReport {
    ExportStop stop = ExportStop::none;
    std::int32_t section = 0;  // the section that stopped it (counting from 1)
    CellsRefusal cells;
    long height = 0;
    std::vector<std::int32_t> unplaced;  // glb: sections placed one unit per cell
    bool coloursMerged = false;          // vox: colour `merged` written as `kept`
    int merged = -1, kept = -1;
};

// The glTF binary file of section `section` (counting from 1), or of every
// section when `section` is kWholeModel: composed but for its binary chunk,
// which its producer fills piece by piece, so that no block need hold the
// whole of a large file. Yields it, or null with report->stop set; free it
// with releaseGlb.
struct GlbFile;
GlbFile *composeGlb(const VoxelDocument *document, std::int32_t section, ExportReport *report);
std::uint64_t glbSize(const GlbFile *file);
// Hands the whole file over, once, from its first byte (output.h).
int handOverGlb(void *glbFile, OutputBlock *blocks, int room);
void releaseGlb(GlbFile *file);

// The .vox file of section `section` (counting from 1) into `file`. Yields
// true, or false with report->stop set.
bool composeVox(const VoxelDocument *document, std::int32_t section, std::vector<std::uint8_t> *file,
                ExportReport *report);

// ---- The program's side: each file written through the writer, and the
// report printed.

// Writes the glTF binary file. Yields 0, or 1 after printing why not; a
// warning goes to standard error for each section placed one unit per cell.
// The output is created only once the whole file is composed, and never
// over `input`, the file the document was read from.
int exportGlb(const VoxelDocument *document, std::int32_t section, const char *outputPath,
              const FileIdentity &input);

// Writes the .vox file. Yields 0, or 1 after printing why not. Never
// written over `input`.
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

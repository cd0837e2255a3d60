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

struct ModelMesh;

// ---- The files composed in memory, printing nothing: the program writes
// them through the writer, the library hands them over as they are.

// What stopped an export, if anything.
enum class ExportStop {
    none,
    section,       // a section's cells were refused (ExportReport::cells, ::section)
    budget,        // the sections would pass a budget of the walk (ExportReport::cells.passed)
    tooManyFaces,  // more rectangles than kMostFaceRects, or more than the format counts
    noSections,    // the whole model was asked for, and it has none
    noMemory,
    tooFarUp,      // a cell too high for one unit per cell (ExportReport::section, ::height)
    tooTall,       // .vox: a cell at height 256 or above (ExportReport::section, ::height)
};

// What an export found for the program to report beyond the model's own
// warnings: what stopped it, and for .vox the colours merged.
struct ExportReport {
    ExportStop stop = ExportStop::none;
    std::int32_t section = 0;  // the section that stopped it (counting from 1)
    CellsRefusal cells;
    long height = 0;
    bool coloursMerged = false;  // vox: colour `merged` written as `kept`
    int merged = -1, kept = -1;
};

// The glTF binary file of the sections in `model`: composed but for its
// binary chunk, which its producer fills piece by piece, so that no block
// need hold the whole of a large file. Yields it, or null with
// report->stop set; free it with releaseGlb.
struct GlbFile;
GlbFile *composeGlb(const VoxelDocument *document, const ModelMesh &model, ExportReport *report);
std::uint64_t glbSize(const GlbFile *file);
// Hands the whole file over, once, from its first byte (output.h).
int handOverGlb(void *glbFile, OutputBlock *blocks, int room);
void releaseGlb(GlbFile *file);

// What the model's sections are warned of, once the whole model is read.
enum class ExportWarning { boundsUnusable, transformUnusable, offsetUnusable, noCells };
struct SectionWarning {
    ExportWarning warning;
    std::int32_t section;
};

// The .vox file of section `section` (counting from 1) into `file`, or for
// kWholeModel the whole model as one scene, each model placed by its
// section's bounds and, where `byOffset`, its offset. Yields true, or false
// with report->stop set; the sections' warnings, in their order, go to
// *warnings when asked for.
bool composeVox(const VoxelDocument *document, std::int32_t section, std::vector<std::uint8_t> *file,
                ExportReport *report, bool byOffset = true, std::vector<SectionWarning> *warnings = nullptr);

// ---- The program's side: each file written through the writer, and the
// report printed.

// Prints the reason an export stopped, and yields 1 (0 when nothing stopped it).
int failExport(const ExportReport &report);

// Writes the glTF binary file of the sections in `model`. Yields 0, or 1
// after printing why not. The output is created only once the whole file is
// composed, and never over `input`, the file the document was read from.
int exportGlb(const VoxelDocument *document, const ModelMesh &model, const char *outputPath,
              const FileIdentity &input);

// Prints the sections' warnings on standard error.
void printSectionWarnings(const std::vector<SectionWarning> &warnings);

// Writes the .vox file of section `section` (counting from 1), or the whole
// model's scene for kWholeModel, placed by the offsets where `byOffset`.
// Yields 0, or 1 after printing why not. Never written over `input`.
int exportVox(const VoxelDocument *document, std::int32_t section, bool byOffset, const char *outputPath,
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

// Whether the planes 0 to `reach`, `step` apart from the origin as the
// fallback places them, stay distinct floats: the step must be wider than
// the floats' spacing just below the farthest plane (closer in, they lie
// closer), or as wide where it is a power of two, whose whole multiples are
// then floats exactly. One unit per cell so holds up to 2^24 cells. Beyond,
// neighbouring planes could round to one float, and a cell there would have
// no height. Cells reach that high only in a file made so, with runs that
// skip 255 cells tens of thousands of times.
bool planesStayApart(std::uint64_t reach, double step);
SectionPlacement placeSection(const SectionFooter &footer, const SectionCells &cells);

// The .vox colour index (1 to 255) of each palette entry that the cells use,
// and, when all 256 are used, the two merged: `merged` is written as `kept`.
struct VoxColours {
    std::uint8_t indexOf[256];
    bool mergedAny;
    int kept, merged;
};
VoxColours voxColours(const Palette &palette, const SectionCells &cells);
// The same for the palette entries marked used.
VoxColours voxColoursOfUse(const Palette &palette, const bool used[256]);

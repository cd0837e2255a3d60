// A section's filled cells, as the shared vspan walk decodes them, and the
// faces between filled and empty cells, merged into rectangles.
#pragma once

#include <cstdint>
#include <vector>

#include "document.h"
#include "vspan_walk.h"

// A stretch of cells one above the other in a column, with no gap between
// them: the cells from index `first` on, at heights z, z + 1, and so on, up
// to where the next stretch begins. Stretches that the file gives as
// separate runs but that continue each other are one stretch here.
struct CellRun {
    std::uint32_t z, first;
};

// The cells of one section, column by column in the walk's order (y outer,
// x inner), each column's stretches in increasing z, each z once. A column's
// cells are those its runs name, whatever their z: a voxel at or above
// sizeZ is a cell like any other.
struct SectionCells {
    unsigned sizeX = 0, sizeY = 0, sizeZ = 0;
    // sizeX * sizeY + 1 entries: column k's stretches are those from
    // runs[columnRuns[k]] up to runs[columnRuns[k + 1]].
    std::vector<std::uint32_t> columnRuns;
    std::vector<CellRun> runs;         // and one more, whose `first` is the number of cells
    std::vector<std::uint8_t> colour;  // palette index, cell by cell
    std::uint32_t top = 0;             // one above the highest cell, 0 when there is none
};

// No export holds more cells than a full grid of 255 x 255 x 255: columns
// that share their runs could otherwise ask for hundreds of millions.
constexpr std::uint64_t kMostCells = 255ull * 255 * 255;

// Why a section's cells were refused: the walk's result and where decoding
// stopped, or, with the walk's result ok, the export's limit on cells.
struct CellsRefusal {
    WalkResult walk = WalkResult::ok;
    DecodeStop stop;
};

// Decodes section `section` (counting from 1) into `cells`. `cellsLeft` is
// what the export may still hold, and shrinks by what the section adds.
// Yields 0, or 1 with the reason in *why (when asked for): out of range, a
// corrupt section as the bitmap command finds it, or too many cells. Prints
// nothing.
int readSectionCells(const VoxelDocument *document, std::int32_t section, SectionCells *cells,
                     std::uint64_t *cellsLeft, CellsRefusal *why = nullptr);

// Face directions in the section's own axes.
enum FaceDirection { kPlusX, kMinusX, kPlusY, kMinusY, kPlusZ, kMinusZ };

// A rectangle of faces of one colour, all facing one way: the faces of the
// cells from (x0, y0, z0) to (x1 - 1, y1 - 1, z1 - 1), one of the three
// spans being a single cell, on the side `direction` names.
struct FaceRect {
    std::uint8_t direction;
    std::uint8_t colour;
    std::uint32_t x0, y0, z0, x1, y1, z1;
};

// No export holds more rectangles than this: four times the faces that the
// cells of a 1 MiB file could show if no two columns shared their runs.
constexpr std::uint64_t kMostFaceRects = std::uint64_t{1} << 22;

// The faces between a filled cell and an empty one (outside the grid is
// empty), neighbouring faces of one colour in one plane merged greedily into
// rectangles. Appends to `rects`; yields false, adding nothing, when the
// rectangles would pass `rectsLeft`, which shrinks by what is added.
bool mergeSectionFaces(const SectionCells &cells, std::vector<FaceRect> *rects, std::uint64_t *rectsLeft);

// How many faces there are before merging, for the benchmark's report.
std::uint64_t countSectionFaces(const SectionCells &cells);

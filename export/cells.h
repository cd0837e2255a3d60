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

// No export takes more steps to decode than the full grid spelt one voxel to
// a run: a step is a column visited or a run decoded, one that holds no
// voxel too. The walk's own limit is per section, and many sections sharing
// one set of tables and runs could otherwise take minutes.
constexpr std::uint64_t kMostSteps = 255ull * 255 + kMostCells;

// No export holds more rectangles than this: twice the faces that the cells
// of a 1 MiB file could show if no two columns shared their runs. Faces
// are counted before merging, and merging only joins them.
constexpr std::uint64_t kMostFaceRects = std::uint64_t{1} << 22;

// Each stretch shows at least two faces, its lowest cell's below and its
// highest's above, so a glTF export holds at most half as many stretches.
// Counted during the walk, for .vox too, this keeps the cells' lists small.
constexpr std::uint64_t kMostStretches = kMostFaceRects / 2;

// What an export may still walk and hold, over all of its sections: each
// section's walk takes its steps, cells and stretches from here.
struct WalkBudget {
    std::uint64_t steps = kMostSteps, cells = kMostCells, stretches = kMostStretches;
};

// Why a section's cells were refused: the walk's result and where decoding
// stopped, or, with the walk's result ok, the budget it would pass.
enum class BudgetPassed { none, steps, cells, stretches };
struct CellsRefusal {
    WalkResult walk = WalkResult::ok;
    DecodeStop stop;
    BudgetPassed passed = BudgetPassed::none;
};

// Decodes section `section` (counting from 1) into `cells`, taking what it
// walks and keeps from `left`. Yields 0, or 1 with the reason in *why (when
// asked for): out of range, a corrupt section as the bitmap command finds
// it, or the budget it would pass. Prints nothing.
int readSectionCells(const VoxelDocument *document, std::int32_t section, SectionCells *cells, WalkBudget *left,
                     CellsRefusal *why = nullptr);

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

// The faces between a filled cell and an empty one (outside the grid is
// empty), neighbouring faces of one colour in one plane merged greedily into
// rectangles. Appends to `rects`; yields false, adding nothing, when the
// faces before merging would pass `facesLeft`, which shrinks by them: the
// merge's work grows with the faces, however few rectangles they become.
bool mergeSectionFaces(const SectionCells &cells, std::vector<FaceRect> *rects, std::uint64_t *facesLeft);

// How many faces there are before merging, for the benchmark's report.
std::uint64_t countSectionFaces(const SectionCells &cells);

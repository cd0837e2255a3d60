#include "cells.h"

#include <algorithm>
#include <array>

#include "export_messages.h"
#include "voxel_messages.h"
#include "vspan_walk.h"

int readSectionCells(const VoxelDocument *document, std::int32_t section, SectionCells *cells,
                     std::uint64_t *cellsLeft) {
    SectionRuns runs;
    DecodeStop stop;
    WalkResult planned = planSectionRuns(document, section, &runs);
    if (planned == WalkResult::sectionOutOfRange) return fail(kBitmapOutOfRange);
    if (planned != WalkResult::ok) return failSectionWalk(planned, section, stop);

    cells->sizeX = runs.sizeX;
    cells->sizeY = runs.sizeY;
    cells->sizeZ = runs.sizeZ;
    cells->top = 0;
    cells->z.clear();
    cells->colour.clear();
    const std::uint64_t columns = static_cast<std::uint64_t>(runs.sizeX) * runs.sizeY;
    cells->columnStart.assign(columns + 1, 0);
    // Each voxel entry takes two bytes of the body, so unless columns share
    // their runs this is room enough, and the lists never move as they grow.
    const std::uint64_t likely = runs.bodySize / 2 < *cellsLeft ? runs.bodySize / 2 : *cellsLeft;
    cells->z.reserve(likely);
    cells->colour.reserve(likely);

    // Columns come in increasing index, so each column's start is set when
    // its first run comes, and the empty columns before it start there too.
    std::uint64_t nextColumn = 0;
    bool tooMany = false;
    auto keep = [&](unsigned x, unsigned y, std::int64_t z, const std::uint8_t *entries, unsigned count) {
        const std::uint64_t column = static_cast<std::uint64_t>(y) * runs.sizeX + x;
        const auto held = static_cast<std::uint32_t>(cells->z.size());
        while (nextColumn <= column) cells->columnStart[nextColumn++] = held;
        if (count == 0 || tooMany) return;
        if (count > *cellsLeft) {
            tooMany = true;  // the walk goes on to its end, so that a corrupt section is still named as such
            return;
        }
        *cellsLeft -= count;
        cells->z.resize(held + count);
        cells->colour.resize(held + count);
        std::uint32_t *heights = cells->z.data() + held;
        std::uint8_t *colours = cells->colour.data() + held;
        for (unsigned k = 0; k < count; ++k) {
            heights[k] = static_cast<std::uint32_t>(z + k);
            colours[k] = entries[2 * k];
        }
        cells->top = std::max(cells->top, static_cast<std::uint32_t>(z + count));
    };
    WalkResult walked = walkSectionRuns(runs, keep, &stop);
    if (walked != WalkResult::ok) return failSectionWalk(walked, section, stop);
    if (tooMany) return fail(kExportTooManyCells, static_cast<unsigned long>(kMostCells));
    const auto held = static_cast<std::uint32_t>(cells->z.size());
    while (nextColumn <= columns) cells->columnStart[nextColumn++] = held;
    return 0;
}

namespace {

constexpr std::uint32_t kNoCell = 0xFFFFFFFFu;

// A cell's mask: its open faces, one bit per direction, and beside them
// whether the next column along x, and along y, holds a cell at its height.
// The open faces close as rectangles cover them; the other two bits stay,
// and spare the search for a neighbour that is not there.
constexpr std::uint8_t kFaceBits = 0x3F, kNextAlongX = 1 << 6, kNextAlongY = 1 << 7;

// Both columns' cells lie side by side, as in a solid model: each holds
// every height from its lowest to its highest.
bool bothUnbroken(const std::uint32_t *z, std::uint32_t at, std::uint32_t end, std::uint32_t there,
                  std::uint32_t thereEnd) {
    return z[end - 1] - z[at] == end - 1 - at && z[thereEnd - 1] - z[there] == thereEnd - 1 - there;
}

// Closes the faces between the cells of `column` and those at the same
// heights in `other`, the next column along x or y: `plusBit` of the first,
// `minusBit` of the second, and marks the first's cells with `next`. Both
// columns are sorted, so one pass over each finds every pair; unbroken
// columns pair up over the heights both hold.
void closeSharedFaces(const SectionCells &cells, std::uint8_t *masks, std::uint64_t column, std::uint64_t other,
                      int plusBit, int minusBit, std::uint8_t next) {
    std::uint32_t at = cells.columnStart[column], end = cells.columnStart[column + 1];
    std::uint32_t there = cells.columnStart[other], thereEnd = cells.columnStart[other + 1];
    if (at == end || there == thereEnd) return;
    const std::uint32_t *z = cells.z.data();
    const auto plus = static_cast<std::uint8_t>(~(1 << plusBit)), minus = static_cast<std::uint8_t>(~(1 << minusBit));
    if (bothUnbroken(z, at, end, there, thereEnd)) {
        const std::uint32_t low = std::max(z[at], z[there]), high = std::min(z[end - 1], z[thereEnd - 1]);
        if (low > high) return;
        std::uint8_t *mine = masks + at + (low - z[at]), *theirs = masks + there + (low - z[there]);
        for (std::uint32_t k = 0; k <= high - low; ++k) {
            mine[k] = static_cast<std::uint8_t>((mine[k] & plus) | next);
            theirs[k] &= minus;
        }
        return;
    }
    while (at < end && there < thereEnd) {
        if (z[there] < z[at]) {
            ++there;
        } else if (z[there] > z[at]) {
            ++at;
        } else {
            masks[at] = static_cast<std::uint8_t>((masks[at] & plus) | next);
            ++at;
            masks[there++] &= minus;
        }
    }
}

// Each cell's mask: its open faces, the faces between it and an empty cell
// or the outside of the grid, and its neighbours along x and y.
std::vector<std::uint8_t> openFaces(const SectionCells &cells) {
    std::vector<std::uint8_t> masks(cells.z.size(), kFaceBits);
    const std::uint32_t *z = cells.z.data();
    for (unsigned y = 0; y < cells.sizeY; ++y) {
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            const std::uint32_t first = cells.columnStart[column], end = cells.columnStart[column + 1];
            if (first == end) continue;
            for (std::uint32_t at = first; at + 1 < end; ++at) {
                if (z[at + 1] == z[at] + 1) {
                    masks[at] &= static_cast<std::uint8_t>(~(1 << kPlusZ));
                    masks[at + 1] &= static_cast<std::uint8_t>(~(1 << kMinusZ));
                }
            }
            if (x + 1 < cells.sizeX) closeSharedFaces(cells, masks.data(), column, column + 1, kPlusX, kMinusX, kNextAlongX);
            if (y + 1 < cells.sizeY)
                closeSharedFaces(cells, masks.data(), column, column + cells.sizeX, kPlusY, kMinusY, kNextAlongY);
        }
    }
    return masks;
}

// The cell at (x, y, z), or kNoCell when it is empty or outside the grid.
// A column's heights grow by at least one from cell to cell, so height z
// lies no further on than z less the lowest height, and in an unbroken
// column exactly there: only a column with gaps is searched.
std::uint32_t cellAt(const SectionCells &cells, unsigned x, unsigned y, std::uint32_t z) {
    if (x >= cells.sizeX || y >= cells.sizeY) return kNoCell;
    const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
    const std::uint32_t first = cells.columnStart[column], end = cells.columnStart[column + 1];
    const std::uint32_t *heights = cells.z.data();
    if (first == end || z < heights[first] || z > heights[end - 1]) return kNoCell;
    const std::uint32_t limit = z - heights[first] < end - 1 - first ? first + (z - heights[first]) : end - 1;
    if (heights[limit] == z) return limit;
    const std::uint32_t *found = std::lower_bound(heights + first, heights + limit, z);  // heights[limit] > z
    return *found == z ? static_cast<std::uint32_t>(found - heights) : kNoCell;
}

// How many of a cell's six faces a mask leaves open (a table: not every
// processor counts bits in one instruction).
constexpr auto kOpenFaces = [] {
    std::array<std::uint8_t, 64> counts{};
    for (unsigned mask = 0; mask < 64; ++mask)
        for (unsigned bit = 0; bit < 6; ++bit) counts[mask] = static_cast<std::uint8_t>(counts[mask] + ((mask >> bit) & 1));
    return counts;
}();

// A cell and the column it lies in.
struct Cursor {
    unsigned x, y;
    std::uint32_t cell;  // kNoCell for none
};

// The cell one step on along `axis` (0 x, 1 y, 2 z) from the cursor's,
// which must be a cell. The axis is a constant of each caller, so that the
// step compiles to the few loads it needs.
template <int axis>
Cursor stepAlong(const SectionCells &cells, const std::uint8_t *masks, Cursor at) {
    const std::uint32_t z = cells.z[at.cell];
    if constexpr (axis == 2) {
        const std::uint32_t next = at.cell + 1;
        const std::uint32_t end = cells.columnStart[static_cast<std::uint64_t>(at.y) * cells.sizeX + at.x + 1];
        at.cell = next < end && cells.z[next] == z + 1 ? next : kNoCell;
    } else if (!(masks[at.cell] & (axis == 0 ? kNextAlongX : kNextAlongY))) {
        at.cell = kNoCell;
    } else {
        if constexpr (axis == 0)
            ++at.x;
        else
            ++at.y;
        at.cell = cellAt(cells, at.x, at.y, z);
    }
    return at;
}

// The faces of one direction and colour still open, from the cursor's cell
// on: the longest stretch along u, then as many whole rows of it along v as
// there are. Closes them and yields the rectangle. u and v are the axes of
// the direction's planes: faces across x and y grow along z first, then
// along y or x; faces across z along x, then y.
template <int u, int v>
FaceRect mergeFrom(const SectionCells &cells, std::uint8_t *masks, int direction, Cursor start) {
    const auto bit = static_cast<std::uint8_t>(1 << direction);
    const std::uint8_t colour = cells.colour[start.cell];
    auto open = [&](Cursor c) { return c.cell != kNoCell && (masks[c.cell] & bit) && cells.colour[c.cell] == colour; };
    std::uint32_t width = 1;
    for (Cursor c = stepAlong<u>(cells, masks, start); open(c); c = stepAlong<u>(cells, masks, c)) ++width;
    std::uint32_t height = 1;
    for (Cursor row = stepAlong<v>(cells, masks, start); open(row); row = stepAlong<v>(cells, masks, row)) {
        std::uint32_t t = 1;
        Cursor c = row;
        while (t < width && open(c = stepAlong<u>(cells, masks, c))) ++t;
        if (t < width) break;
        ++height;
    }
    Cursor row = start;
    for (std::uint32_t k = 0; k < height; ++k) {
        Cursor c = row;
        for (std::uint32_t t = 0; t < width; ++t) {
            masks[c.cell] &= static_cast<std::uint8_t>(~bit);
            if (t + 1 < width) c = stepAlong<u>(cells, masks, c);
        }
        if (k + 1 < height) row = stepAlong<v>(cells, masks, row);
    }
    // The cells' span: from this one, `width` and `height` cells on.
    const std::uint32_t z = cells.z[start.cell];
    std::uint32_t to[3] = {start.x + 1, start.y + 1, z + 1};
    to[u] += width - 1;
    to[v] += height - 1;
    return FaceRect{static_cast<std::uint8_t>(direction), colour, start.x, start.y, z, to[0], to[1], to[2]};
}

}  // namespace

std::uint64_t countSectionFaces(const SectionCells &cells) {
    std::uint64_t faces = 0;
    for (std::uint8_t mask : openFaces(cells)) faces += kOpenFaces[mask & kFaceBits];
    return faces;
}

bool mergeSectionFaces(const SectionCells &cells, std::vector<FaceRect> *rects, std::uint64_t *rectsLeft) {
    std::vector<std::uint8_t> masks = openFaces(cells);
    const std::size_t before = rects->size();
    // Room for every open face at once (each rectangle covers at least one),
    // as far as the limit allows: the worst cases merge nothing, and growing
    // step by step would copy the list and take fresh pages each time.
    std::uint64_t faces = 0;
    for (std::uint8_t mask : masks) faces += kOpenFaces[mask & kFaceBits];
    const std::uint64_t wanted = before + (faces < *rectsLeft ? faces : *rectsLeft);
    if (wanted > rects->capacity()) rects->reserve(std::max<std::uint64_t>(wanted, 2 * rects->capacity()));

    // Cell by cell in the columns' order, each face direction in turn: a
    // face still open starts a rectangle, which closes the faces it covers.
    for (unsigned y = 0; y < cells.sizeY; ++y) {
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            for (std::uint32_t at = cells.columnStart[column]; at < cells.columnStart[column + 1]; ++at) {
                for (int direction = 0; masks[at] & kFaceBits; ++direction) {
                    if (!(masks[at] & (1 << direction))) continue;
                    if (rects->size() - before >= *rectsLeft) {
                        rects->resize(before);
                        return false;
                    }
                    const Cursor start{x, y, at};
                    rects->push_back(direction < kPlusY   ? mergeFrom<2, 1>(cells, masks.data(), direction, start)
                                     : direction < kPlusZ ? mergeFrom<2, 0>(cells, masks.data(), direction, start)
                                                          : mergeFrom<0, 1>(cells, masks.data(), direction, start));
                }
            }
        }
    }
    *rectsLeft -= rects->size() - before;
    return true;
}

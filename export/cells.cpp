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
constexpr std::uint8_t kLastInColumn = 1 << 6;  // beside the six face bits

// Each cell's open faces (one bit per direction: the face between it and an
// empty cell), whether it ends its column, and its neighbours at the same
// height in the next column along x and along y, or kNoCell.
struct FaceGraph {
    std::vector<std::uint8_t> masks;
    std::vector<std::uint32_t> nextX, nextY;
};

// Links the cells of column (x, y) to those of the column `step` columns
// on, the next one along x or y: both columns are sorted, so one pass over
// each finds every pair at one height. A pair hides the two faces between
// them.
void linkColumns(const SectionCells &cells, FaceGraph &graph, std::uint64_t column, std::uint64_t step,
                 std::vector<std::uint32_t> &next, int plusBit, int minusBit) {
    std::uint32_t at = cells.columnStart[column], end = cells.columnStart[column + 1];
    std::uint32_t other = cells.columnStart[column + step], otherEnd = cells.columnStart[column + step + 1];
    const std::uint32_t *z = cells.z.data();
    while (at < end && other < otherEnd) {
        if (z[other] < z[at]) {
            ++other;
        } else if (z[other] > z[at]) {
            ++at;
        } else {
            next[at] = other;
            graph.masks[at] &= static_cast<std::uint8_t>(~(1 << plusBit));
            graph.masks[other] &= static_cast<std::uint8_t>(~(1 << minusBit));
            ++at;
            ++other;
        }
    }
}

FaceGraph faceGraph(const SectionCells &cells) {
    FaceGraph graph;
    const std::size_t count = cells.z.size();
    graph.masks.assign(count, 0x3F);  // every face open, until a neighbour is found
    graph.nextX.assign(count, kNoCell);
    graph.nextY.assign(count, kNoCell);
    for (unsigned y = 0; y < cells.sizeY; ++y) {
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            const std::uint32_t first = cells.columnStart[column], end = cells.columnStart[column + 1];
            if (first == end) continue;
            for (std::uint32_t at = first; at + 1 < end; ++at) {
                if (cells.z[at + 1] == cells.z[at] + 1) {
                    graph.masks[at] &= static_cast<std::uint8_t>(~(1 << kPlusZ));
                    graph.masks[at + 1] &= static_cast<std::uint8_t>(~(1 << kMinusZ));
                }
            }
            graph.masks[end - 1] |= kLastInColumn;
            if (x + 1 < cells.sizeX) linkColumns(cells, graph, column, 1, graph.nextX, kPlusX, kMinusX);
            if (y + 1 < cells.sizeY) linkColumns(cells, graph, column, cells.sizeX, graph.nextY, kPlusY, kMinusY);
        }
    }
    return graph;
}

// The cell above `at` in its column, or kNoCell.
std::uint32_t cellAbove(const SectionCells &cells, const FaceGraph &graph, std::uint32_t at) {
    return !(graph.masks[at] & kLastInColumn) && cells.z[at + 1] == cells.z[at] + 1 ? at + 1 : kNoCell;
}

}  // namespace

std::uint64_t countSectionFaces(const SectionCells &cells) {
    std::uint64_t faces = 0;
    for (std::uint8_t mask : faceGraph(cells).masks)
        for (int bit = 0; bit < 6; ++bit) faces += (mask >> bit) & 1;
    return faces;
}

namespace {

// How many of a cell's six faces a mask leaves open (a table: not every
// processor counts bits in one instruction).
constexpr auto kOpenFaces = [] {
    std::array<std::uint8_t, 64> counts{};
    for (unsigned mask = 0; mask < 64; ++mask)
        for (unsigned bit = 0; bit < 6; ++bit) counts[mask] = static_cast<std::uint8_t>(counts[mask] + ((mask >> bit) & 1));
    return counts;
}();

}  // namespace

bool mergeSectionFaces(const SectionCells &cells, std::vector<FaceRect> *rects, std::uint64_t *rectsLeft) {
    FaceGraph graph = faceGraph(cells);
    std::vector<std::uint8_t> &masks = graph.masks;
    const std::size_t before = rects->size();
    // Room for every open face at once (each rectangle covers at least one),
    // as far as the limit allows: the worst cases merge nothing, and growing
    // step by step would copy the list and take fresh pages each time.
    std::uint64_t faces = 0;
    for (std::uint8_t mask : masks) faces += kOpenFaces[mask & 0x3F];
    const std::uint64_t wanted = before + (faces < *rectsLeft ? faces : *rectsLeft);
    if (wanted > rects->capacity()) rects->reserve(std::max<std::uint64_t>(wanted, 2 * rects->capacity()));

    for (unsigned y = 0; y < cells.sizeY; ++y) {
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            for (std::uint32_t at = cells.columnStart[column]; at < cells.columnStart[column + 1]; ++at) {
                if (!(masks[at] & 0x3F)) continue;
                for (int direction = 0; direction < 6; ++direction) {
                    const auto bit = static_cast<std::uint8_t>(1 << direction);
                    if (!(masks[at] & bit)) continue;
                    const std::uint8_t colour = cells.colour[at];
                    // The two axes of the face's plane, as steps from cell to
                    // cell: faces across x and y grow along z first, then
                    // along y or x; faces across z along x, then y. Every
                    // cell is a face of this direction and colour still open.
                    auto stepU = [&](std::uint32_t c) {
                        return direction >= kPlusZ ? graph.nextX[c] : cellAbove(cells, graph, c);
                    };
                    auto stepV = [&](std::uint32_t c) {
                        return direction == kPlusX || direction == kMinusX || direction >= kPlusZ ? graph.nextY[c]
                                                                                                 : graph.nextX[c];
                    };
                    auto open = [&](std::uint32_t c) {
                        return c != kNoCell && (masks[c] & bit) && cells.colour[c] == colour;
                    };
                    // The longest stretch along u, then as many whole rows of
                    // it along v as there are.
                    std::uint32_t width = 1;
                    for (std::uint32_t c = stepU(at); open(c); c = stepU(c)) ++width;
                    std::uint32_t height = 1;
                    for (std::uint32_t row = stepV(at); open(row); row = stepV(row)) {
                        std::uint32_t t = 1, c = row;
                        while (t < width && open(c = stepU(c))) ++t;
                        if (t < width) break;
                        ++height;
                    }
                    for (std::uint32_t v = 0, row = at; v < height; ++v, row = stepV(row)) {
                        std::uint32_t c = row;
                        for (std::uint32_t u = 0; u < width; ++u) {
                            masks[c] &= static_cast<std::uint8_t>(~bit);
                            if (u + 1 < width) c = stepU(c);
                        }
                    }
                    if (rects->size() - before >= *rectsLeft) {
                        rects->resize(before);
                        return false;
                    }
                    // The cells' span: from this one, `width` and `height` cells on.
                    std::uint32_t x1 = x + 1, y1 = y + 1, z1 = cells.z[at] + 1;
                    switch (direction) {
                    case kPlusX:
                    case kMinusX:
                        z1 = cells.z[at] + width, y1 = y + height;
                        break;
                    case kPlusY:
                    case kMinusY:
                        z1 = cells.z[at] + width, x1 = x + height;
                        break;
                    default:
                        x1 = x + width, y1 = y + height;
                        break;
                    }
                    rects->push_back(FaceRect{static_cast<std::uint8_t>(direction), colour, x, y, cells.z[at], x1, y1, z1});
                }
            }
        }
    }
    *rectsLeft -= rects->size() - before;
    return true;
}

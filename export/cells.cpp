#include "cells.h"

#include <algorithm>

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
        for (unsigned k = 0; k < count; ++k) {
            cells->z.push_back(static_cast<std::uint32_t>(z + k));
            cells->colour.push_back(entries[2 * k]);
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

constexpr std::int64_t kNoCell = -1;

// The index of cell (x, y, z), or kNoCell when it is empty or outside the grid.
std::int64_t findCell(const SectionCells &cells, std::int64_t x, std::int64_t y, std::int64_t z) {
    if (x < 0 || y < 0 || z < 0 || x >= cells.sizeX || y >= cells.sizeY) return kNoCell;
    const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + static_cast<std::uint64_t>(x);
    const auto first = cells.z.begin() + cells.columnStart[column];
    const auto last = cells.z.begin() + cells.columnStart[column + 1];
    const auto found = std::lower_bound(first, last, static_cast<std::uint64_t>(z));
    if (found == last || *found != z) return kNoCell;
    return found - cells.z.begin();
}

// One bit per direction: the cell's face on that side is between it and an
// empty cell.
std::vector<std::uint8_t> faceMasks(const SectionCells &cells) {
    std::vector<std::uint8_t> masks(cells.z.size(), 0);
    // Marks the faces on one side of column (x, y): a cell has one where the
    // neighbouring column holds no cell at its height. Both columns are
    // sorted, so one pass over each does.
    auto markAgainst = [&](unsigned x, unsigned y, int dx, int dy, int bit) {
        const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
        std::uint32_t at = cells.columnStart[column], end = cells.columnStart[column + 1];
        const std::int64_t nx = static_cast<std::int64_t>(x) + dx, ny = static_cast<std::int64_t>(y) + dy;
        std::uint32_t other = 0, otherEnd = 0;
        if (nx >= 0 && ny >= 0 && nx < cells.sizeX && ny < cells.sizeY) {
            const std::uint64_t neighbour = static_cast<std::uint64_t>(ny) * cells.sizeX + static_cast<std::uint64_t>(nx);
            other = cells.columnStart[neighbour];
            otherEnd = cells.columnStart[neighbour + 1];
        }
        for (; at < end; ++at) {
            while (other < otherEnd && cells.z[other] < cells.z[at]) ++other;
            if (other == otherEnd || cells.z[other] != cells.z[at]) masks[at] |= static_cast<std::uint8_t>(1 << bit);
        }
    };
    for (unsigned y = 0; y < cells.sizeY; ++y) {
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            const std::uint32_t first = cells.columnStart[column], end = cells.columnStart[column + 1];
            for (std::uint32_t at = first; at < end; ++at) {
                if (at + 1 == end || cells.z[at + 1] != cells.z[at] + 1) masks[at] |= 1 << kPlusZ;
                if (at == first || cells.z[at - 1] + 1 != cells.z[at]) masks[at] |= 1 << kMinusZ;
            }
            markAgainst(x, y, 1, 0, kPlusX);
            markAgainst(x, y, -1, 0, kMinusX);
            markAgainst(x, y, 0, 1, kPlusY);
            markAgainst(x, y, 0, -1, kMinusY);
        }
    }
    return masks;
}

// A face's cell from its place in a plane: u and v run along the plane's two
// axes, `plane` along the face's normal. Faces across x and y grow along z
// first, faces across z along x first.
struct CellAt {
    std::int64_t x, y, z;
};
CellAt cellInPlane(int direction, std::int64_t u, std::int64_t v, std::int64_t plane) {
    switch (direction) {
    case kPlusX:
    case kMinusX:
        return {plane, v, u};
    case kPlusY:
    case kMinusY:
        return {v, plane, u};
    default:
        return {u, v, plane};
    }
}

}  // namespace

std::uint64_t countSectionFaces(const SectionCells &cells) {
    std::uint64_t faces = 0;
    for (std::uint8_t mask : faceMasks(cells))
        for (int bit = 0; bit < 6; ++bit) faces += (mask >> bit) & 1;
    return faces;
}

bool mergeSectionFaces(const SectionCells &cells, std::vector<FaceRect> *rects, std::uint64_t *rectsLeft) {
    std::vector<std::uint8_t> masks = faceMasks(cells);
    const std::size_t before = rects->size();

    for (unsigned y = 0; y < cells.sizeY; ++y) {
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            for (std::uint32_t at = cells.columnStart[column]; at < cells.columnStart[column + 1]; ++at) {
                for (int direction = 0; direction < 6; ++direction) {
                    const auto bit = static_cast<std::uint8_t>(1 << direction);
                    if (!(masks[at] & bit)) continue;
                    const std::uint8_t colour = cells.colour[at];
                    const std::int64_t z = cells.z[at];
                    std::int64_t u0, v0, plane;
                    switch (direction) {
                    case kPlusX:
                    case kMinusX:
                        u0 = z, v0 = y, plane = x;
                        break;
                    case kPlusY:
                    case kMinusY:
                        u0 = z, v0 = x, plane = y;
                        break;
                    default:
                        u0 = x, v0 = y, plane = z;
                        break;
                    }
                    // A face that is still to be merged, of this colour and direction.
                    auto open = [&](std::int64_t u, std::int64_t v) {
                        CellAt c = cellInPlane(direction, u, v, plane);
                        std::int64_t found = findCell(cells, c.x, c.y, c.z);
                        return found != kNoCell && (masks[static_cast<std::size_t>(found)] & bit) &&
                               cells.colour[static_cast<std::size_t>(found)] == colour;
                    };
                    // The longest stretch along u, then as many whole rows of
                    // it along v as there are.
                    std::int64_t width = 1;
                    while (open(u0 + width, v0)) ++width;
                    std::int64_t height = 1;
                    for (;;) {
                        std::int64_t t = 0;
                        while (t < width && open(u0 + t, v0 + height)) ++t;
                        if (t < width) break;
                        ++height;
                    }
                    for (std::int64_t v = v0; v < v0 + height; ++v)
                        for (std::int64_t u = u0; u < u0 + width; ++u) {
                            CellAt c = cellInPlane(direction, u, v, plane);
                            masks[static_cast<std::size_t>(findCell(cells, c.x, c.y, c.z))] &=
                                static_cast<std::uint8_t>(~bit);
                        }
                    if (rects->size() - before >= *rectsLeft) {
                        rects->resize(before);
                        return false;
                    }
                    CellAt first = cellInPlane(direction, u0, v0, plane);
                    CellAt last = cellInPlane(direction, u0 + width - 1, v0 + height - 1, plane);
                    rects->push_back(FaceRect{static_cast<std::uint8_t>(direction), colour,
                                              static_cast<std::uint32_t>(first.x), static_cast<std::uint32_t>(first.y),
                                              static_cast<std::uint32_t>(first.z), static_cast<std::uint32_t>(last.x + 1),
                                              static_cast<std::uint32_t>(last.y + 1),
                                              static_cast<std::uint32_t>(last.z + 1)});
                }
            }
        }
    }
    *rectsLeft -= rects->size() - before;
    return true;
}

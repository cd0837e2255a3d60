// Whether a section's rectangles are exactly its open faces: every face
// between a cell and an empty place (outside the grid in x and y, below 0
// or above the column's cells in z) is covered by one rectangle of its
// cell's colour and its direction, once, and no rectangle covers anything
// else. Shared by the exporter's fuzz target and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cells.h"

namespace facecover {

// The cell at (x, y, z), -1 when there is none: a plain scan of the
// column's stretches, so that it shares nothing with the exporter's search.
inline std::int64_t cellAt(const SectionCells &cells, std::int64_t x, std::int64_t y, std::int64_t z) {
    if (x < 0 || y < 0 || z < 0 || x >= cells.sizeX || y >= cells.sizeY) return -1;
    const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + static_cast<std::uint64_t>(x);
    for (std::uint32_t r = cells.columnRuns[column]; r < cells.columnRuns[column + 1]; ++r) {
        const std::int64_t low = cells.runs[r].z, count = cells.runs[r + 1].first - cells.runs[r].first;
        if (z >= low && z < low + count) return cells.runs[r].first + (z - low);
    }
    return -1;
}

constexpr int kStep[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

inline bool isOpen(const SectionCells &cells, std::int64_t x, std::int64_t y, std::int64_t z, int direction) {
    return cellAt(cells, x + kStep[direction][0], y + kStep[direction][1], z + kStep[direction][2]) < 0;
}

// Empty when the rectangles are exactly the open faces; otherwise the first
// thing found wrong.
inline std::string problem(const SectionCells &cells, const std::vector<FaceRect> &rects) {
    std::vector<std::uint8_t> covered(cells.colour.size(), 0);
    std::uint64_t open = 0, coveredCount = 0;
    for (std::uint64_t column = 0; column + 1 < cells.columnRuns.size(); ++column) {
        const std::int64_t x = static_cast<std::int64_t>(column % (cells.sizeX ? cells.sizeX : 1));
        const std::int64_t y = static_cast<std::int64_t>(column / (cells.sizeX ? cells.sizeX : 1));
        for (std::uint32_t r = cells.columnRuns[column]; r < cells.columnRuns[column + 1]; ++r)
            for (std::uint32_t at = cells.runs[r].first; at < cells.runs[r + 1].first; ++at)
                for (int d = 0; d < 6; ++d) open += isOpen(cells, x, y, cells.runs[r].z + (at - cells.runs[r].first), d);
    }
    for (const FaceRect &rect : rects) {
        if (rect.direction > kMinusZ) return "a rectangle faces no direction";
        if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1 || rect.z0 >= rect.z1) return "a rectangle is empty";
        const std::uint32_t spans[3] = {rect.x1 - rect.x0, rect.y1 - rect.y0, rect.z1 - rect.z0};
        if (spans[rect.direction / 2] != 1) return "a rectangle is more than one cell thick";
        const std::uint64_t area = std::uint64_t{spans[0]} * spans[1] * spans[2];
        if (area > open - coveredCount) return "the rectangles cover more faces than are open";
        for (std::int64_t z = rect.z0; z < rect.z1; ++z)
            for (std::int64_t y = rect.y0; y < rect.y1; ++y)
                for (std::int64_t x = rect.x0; x < rect.x1; ++x) {
                    const std::int64_t cell = cellAt(cells, x, y, z);
                    if (cell < 0) return "a rectangle covers an empty place";
                    if (cells.colour[static_cast<std::size_t>(cell)] != rect.colour)
                        return "a rectangle covers a cell of another colour";
                    if (!isOpen(cells, x, y, z, rect.direction)) return "a rectangle covers a face between two cells";
                    std::uint8_t &bits = covered[static_cast<std::size_t>(cell)];
                    if (bits & (1 << rect.direction)) return "two rectangles cover one face";
                    bits = static_cast<std::uint8_t>(bits | (1 << rect.direction));
                    ++coveredCount;
                }
    }
    if (coveredCount != open) return "an open face is covered by no rectangle";
    return "";
}

}  // namespace facecover

#include "cells.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "vspan_walk.h"

int readSectionCells(const VoxelDocument *document, std::int32_t section, SectionCells *cells, WalkBudget *left,
                     CellsRefusal *why) {
    CellsRefusal unasked;
    if (!why) why = &unasked;
    *why = CellsRefusal{};
    SectionRuns runs;
    why->walk = planSectionRuns(document, section, &runs);
    if (why->walk != WalkResult::ok) return 1;

    cells->sizeX = runs.sizeX;
    cells->sizeY = runs.sizeY;
    cells->sizeZ = runs.sizeZ;
    cells->top = 0;
    cells->runs.clear();
    cells->colour.clear();
    const std::uint64_t columns = static_cast<std::uint64_t>(runs.sizeX) * runs.sizeY;
    cells->columnRuns.assign(columns + 1, 0);
    // Each voxel entry takes two bytes of the body and each run at least
    // three, so unless columns share their runs this is room enough, and the
    // lists never move as they grow.
    const std::uint64_t likely = std::min(runs.bodySize / 2, left->cells);
    cells->colour.reserve(likely);
    cells->runs.reserve(std::min({likely, runs.bodySize / 3, left->stretches}) + 1);

    // Columns come in increasing index, so each column's first stretch is
    // set when its first run comes, and the empty columns before it start
    // there too. Once a budget would be passed nothing more is kept, but the
    // walk goes on to its end (its own limit bounds it), so that a corrupt
    // section is still named as such.
    std::uint64_t nextColumn = 0;
    using Passed = BudgetPassed;
    Passed passed = Passed::none;
    if (columns > left->steps)
        passed = Passed::steps;
    else
        left->steps -= columns;
    auto keep = [&](unsigned x, unsigned y, std::int64_t z, const std::uint8_t *entries, unsigned count) {
        const std::uint64_t column = static_cast<std::uint64_t>(y) * runs.sizeX + x;
        const auto stretches = static_cast<std::uint32_t>(cells->runs.size());
        while (nextColumn <= column) cells->columnRuns[nextColumn++] = stretches;
        if (passed != Passed::none) return;
        if (left->steps == 0) {
            passed = Passed::steps;
            return;
        }
        --left->steps;
        if (count == 0) return;
        if (count > left->cells) {
            passed = Passed::cells;
            return;
        }
        left->cells -= count;
        const auto held = static_cast<std::uint32_t>(cells->colour.size());
        const bool continues = stretches > cells->columnRuns[column] &&
                               cells->runs.back().z + (held - cells->runs.back().first) == z;
        if (!continues) {
            if (left->stretches == 0) {
                passed = Passed::stretches;
                return;
            }
            --left->stretches;
            cells->runs.push_back(CellRun{static_cast<std::uint32_t>(z), held});
        }
        cells->colour.resize(held + count);
        std::uint8_t *colours = cells->colour.data() + held;
        for (unsigned k = 0; k < count; ++k) colours[k] = entries[2 * k];
        cells->top = std::max(cells->top, static_cast<std::uint32_t>(z + count));
    };
    why->walk = walkSectionRuns(runs, keep, &why->stop);
    why->passed = passed;
    if (why->walk != WalkResult::ok || passed != Passed::none) return 1;
    const auto stretches = static_cast<std::uint32_t>(cells->runs.size());
    while (nextColumn <= columns) cells->columnRuns[nextColumn++] = stretches;
    cells->runs.push_back(CellRun{0, static_cast<std::uint32_t>(cells->colour.size())});
    return 0;
}

namespace {

constexpr std::uint32_t kNoCell = 0xFFFFFFFFu;

// A cell's mask: its open faces, one bit per direction, and beside them
// whether the next column along x, and along y, holds a cell at its height.
// The open faces close as rectangles cover them; the other two bits stay,
// and spare the search for a neighbour that is not there.
constexpr std::uint8_t kFaceBits = 0x3F, kNextAlongX = 1 << 6, kNextAlongY = 1 << 7;

// One above the highest cell of stretch r.
std::uint32_t stretchTop(const SectionCells &cells, std::uint32_t r) {
    return cells.runs[r].z + (cells.runs[r + 1].first - cells.runs[r].first);
}

// The masks are followed by this many spare bytes, so that a run of masks
// can be changed eight at a time, its last word reaching past the last cell.
constexpr std::size_t kSpareMasks = 8;

// Sets p[k] = (p[k] & keep) | add for k below n, eight masks to a word: a
// column's stretches are mostly a few cells high, so this is one step where
// a byte at a time would be several. The bytes of the last word past n are
// written back as they were.
void changeMasks(std::uint8_t *p, std::uint32_t n, std::uint8_t keep, std::uint8_t add) {
    constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
    const std::uint64_t keepAll = kEachByte * keep, addAll = kEachByte * add;
    std::uint64_t word;
    for (; n >= 8; n -= 8, p += 8) {
        std::memcpy(&word, p, 8);
        word = (word & keepAll) | addAll;
        std::memcpy(p, &word, 8);
    }
    if (n == 0) return;
    // The first n bytes of a word, in memory order whatever the byte order.
    static constexpr std::uint8_t kLanes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint64_t lanes;
    std::memcpy(&lanes, kLanes + 8 - n, 8);
    std::memcpy(&word, p, 8);
    word = (word & (keepAll | ~lanes)) | (addAll & lanes);
    std::memcpy(p, &word, 8);
}

// Closes the faces between the cells of `column` and those at the same
// heights in `other`, the next column along x or y: `plusBit` of the first,
// `minusBit` of the second, and marks the first's cells with `next`. Both
// columns' stretches are sorted, so one pass over each finds every height
// they share.
void closeSharedFaces(const SectionCells &cells, std::uint8_t *masks, std::uint64_t column, std::uint64_t other,
                      int plusBit, int minusBit, std::uint8_t next) {
    std::uint32_t r = cells.columnRuns[column], rEnd = cells.columnRuns[column + 1];
    std::uint32_t s = cells.columnRuns[other], sEnd = cells.columnRuns[other + 1];
    const auto plus = static_cast<std::uint8_t>(~(1 << plusBit)), minus = static_cast<std::uint8_t>(~(1 << minusBit));
    while (r < rEnd && s < sEnd) {
        const CellRun mine = cells.runs[r], theirs = cells.runs[s];
        const std::uint32_t myTop = stretchTop(cells, r), theirTop = stretchTop(cells, s);
        const std::uint32_t low = std::max(mine.z, theirs.z), high = std::min(myTop, theirTop);
        if (low < high) {
            changeMasks(masks + mine.first + (low - mine.z), high - low, plus, next);
            changeMasks(masks + theirs.first + (low - theirs.z), high - low, minus, 0);
        }
        if (myTop < theirTop)
            ++r;
        else
            ++s;
    }
}

// Each cell's mask: its open faces, the faces between it and an empty cell
// or the outside of the grid, and its neighbours along x and y; then
// kSpareMasks more, which mean nothing.
std::vector<std::uint8_t> openFaces(const SectionCells &cells) {
    std::vector<std::uint8_t> masks(cells.colour.size() + kSpareMasks, kFaceBits);
    // Within a stretch, only the lowest cell is open below and only the
    // highest above. Every stretch first: the cells inside one are written
    // whole, before any neighbour closes their sides.
    for (std::size_t r = 0; r + 1 < cells.runs.size(); ++r) {
        const std::uint32_t first = cells.runs[r].first, last = cells.runs[r + 1].first - 1;
        if (last == first) continue;
        masks[first] &= static_cast<std::uint8_t>(~(1 << kPlusZ));
        std::memset(masks.data() + first + 1, kFaceBits & ~(1 << kPlusZ | 1 << kMinusZ), last - first - 1);
        masks[last] &= static_cast<std::uint8_t>(~(1 << kMinusZ));
    }
    for (unsigned y = 0; y < cells.sizeY; ++y) {
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            if (x + 1 < cells.sizeX) closeSharedFaces(cells, masks.data(), column, column + 1, kPlusX, kMinusX, kNextAlongX);
            if (y + 1 < cells.sizeY)
                closeSharedFaces(cells, masks.data(), column, column + cells.sizeX, kPlusY, kMinusY, kNextAlongY);
        }
    }
    return masks;
}

// A cell, where it lies, and the end of its stretch.
struct Cursor {
    unsigned x, y;
    std::uint32_t z;
    std::uint32_t cell;  // kNoCell for none
    std::uint32_t stretchEnd;
};

// The cell at height z in `column`, which holds one there: the last of the
// column's stretches that begins at or below z. Most columns hold a single
// stretch, and then that is it.
Cursor cellInColumn(const SectionCells &cells, unsigned x, unsigned y, std::uint32_t z) {
    const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
    const CellRun *runs = cells.runs.data();
    const CellRun *stretch = runs + cells.columnRuns[column], *end = runs + cells.columnRuns[column + 1];
    if (end - stretch > 1)
        stretch = std::upper_bound(stretch, end, z, [](std::uint32_t height, const CellRun &run) { return height < run.z; }) - 1;
    return Cursor{x, y, z, stretch->first + (z - stretch->z), stretch[1].first};
}

// How many of a cell's six faces a mask leaves open (a table: not every
// processor counts bits in one instruction).
constexpr auto kOpenFaces = [] {
    std::array<std::uint8_t, 64> counts{};
    for (unsigned mask = 0; mask < 64; ++mask)
        for (unsigned bit = 0; bit < 6; ++bit) counts[mask] = static_cast<std::uint8_t>(counts[mask] + ((mask >> bit) & 1));
    return counts;
}();

// Whether none of the eight cells from `masks` on has an open face: most
// cells of a solid model lie inside it, and are passed over eight at a time.
bool noneOpenOfEight(const std::uint8_t *masks) {
    std::uint64_t word;
    std::memcpy(&word, masks, sizeof word);
    return (word & 0x3F3F3F3F3F3F3F3Full) == 0;
}

std::uint64_t countOpenFaces(const std::vector<std::uint8_t> &masks) {
    const std::size_t cells = masks.size() - kSpareMasks;
    std::uint64_t faces = 0;
    std::size_t at = 0;
    for (; at + 8 <= cells; at += 8)
        if (!noneOpenOfEight(masks.data() + at))
            for (std::size_t k = at; k < at + 8; ++k) faces += kOpenFaces[masks[k] & kFaceBits];
    for (; at < cells; ++at) faces += kOpenFaces[masks[at] & kFaceBits];
    return faces;
}

// The cell one step on along `axis` (0 x, 1 y, 2 z) from the cursor's,
// which must be a cell. The axis is a constant of each caller, so that the
// step compiles to the few loads it needs.
template <int axis>
Cursor stepAlong(const SectionCells &cells, const std::uint8_t *masks, Cursor at) {
    if constexpr (axis == 2) {
        ++at.z;
        at.cell = at.cell + 1 < at.stretchEnd ? at.cell + 1 : kNoCell;
        return at;
    } else {
        if (!(masks[at.cell] & (axis == 0 ? kNextAlongX : kNextAlongY))) {
            at.cell = kNoCell;
            return at;
        }
        return axis == 0 ? cellInColumn(cells, at.x + 1, at.y, at.z) : cellInColumn(cells, at.x, at.y + 1, at.z);
    }
}

// The faces of one direction and colour still open, from the cursor's cell
// on: the longest line of them along u, then as many whole rows of it along v as
// there are. Closes them and yields the rectangle. u and v are the axes of
// the direction's planes: faces across x and y grow along z first, then
// along y or x; faces across z along x, then y. The cells of the rows taken
// are noted in `covered` as they are found, so that closing them takes no
// second walk.
template <int u, int v>
FaceRect mergeFrom(const SectionCells &cells, std::uint8_t *masks, int direction, Cursor start,
                   std::vector<std::uint32_t> *covered) {
    const auto bit = static_cast<std::uint8_t>(1 << direction);
    const std::uint8_t colour = cells.colour[start.cell];
    auto open = [&](Cursor c) { return c.cell != kNoCell && (masks[c.cell] & bit) && cells.colour[c.cell] == colour; };
    covered->clear();
    covered->push_back(start.cell);
    std::uint32_t width = 1;
    for (Cursor c = stepAlong<u>(cells, masks, start); open(c); c = stepAlong<u>(cells, masks, c)) {
        covered->push_back(c.cell);
        ++width;
    }
    std::uint32_t height = 1;
    for (Cursor row = stepAlong<v>(cells, masks, start); open(row); row = stepAlong<v>(cells, masks, row)) {
        const std::size_t rowStart = covered->size();
        covered->push_back(row.cell);
        std::uint32_t t = 1;
        Cursor c = row;
        while (t < width && open(c = stepAlong<u>(cells, masks, c))) {
            covered->push_back(c.cell);
            ++t;
        }
        if (t < width) {
            covered->resize(rowStart);
            break;
        }
        ++height;
    }
    for (const std::uint32_t cell : *covered) masks[cell] &= static_cast<std::uint8_t>(~bit);
    // The cells' span: from this one, `width` and `height` cells on.
    const std::uint32_t z = start.z;
    std::uint32_t to[3] = {start.x + 1, start.y + 1, z + 1};
    to[u] += width - 1;
    to[v] += height - 1;
    return FaceRect{static_cast<std::uint8_t>(direction), colour, start.x, start.y, z, to[0], to[1], to[2]};
}

}  // namespace

std::uint64_t countSectionFaces(const SectionCells &cells) {
    return countOpenFaces(openFaces(cells));
}

bool mergeSectionFaces(const SectionCells &cells, std::vector<FaceRect> *rects, std::uint64_t *facesLeft) {
    std::vector<std::uint8_t> masks = openFaces(cells);
    const std::uint64_t faces = countOpenFaces(masks);
    if (faces > *facesLeft) return false;
    *facesLeft -= faces;
    // Room for every open face at once (each rectangle covers at least one):
    // the worst cases merge nothing, and growing step by step would copy the
    // list and take fresh pages each time.
    const std::uint64_t wanted = rects->size() + faces;
    if (wanted > rects->capacity()) rects->reserve(std::max<std::uint64_t>(wanted, 2 * rects->capacity()));

    // Cell by cell in the columns' order, each face direction in turn: a
    // face still open starts a rectangle, which closes the faces it covers.
    std::vector<std::uint32_t> covered;
    for (unsigned y = 0; y < cells.sizeY; ++y) {
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            for (std::uint32_t r = cells.columnRuns[column]; r < cells.columnRuns[column + 1]; ++r) {
                const CellRun stretch = cells.runs[r];
                const std::uint32_t end = cells.runs[r + 1].first;
                for (std::uint32_t at = stretch.first; at < end; ++at) {
                    if (end - at >= 8 && noneOpenOfEight(masks.data() + at)) {
                        at += 7;
                        continue;
                    }
                    // The lowest direction still open, until none is: a
                    // rectangle closes only faces of its own direction.
                    for (unsigned open; (open = masks[at] & kFaceBits) != 0;) {
                        const int direction = std::countr_zero(open);
                        const Cursor start{x, y, stretch.z + (at - stretch.first), at, end};
                        std::uint8_t *m = masks.data();
                        rects->push_back(direction < kPlusY   ? mergeFrom<2, 1>(cells, m, direction, start, &covered)
                                         : direction < kPlusZ ? mergeFrom<2, 0>(cells, m, direction, start, &covered)
                                                              : mergeFrom<0, 1>(cells, m, direction, start, &covered));
                    }
                }
            }
        }
    }
    return true;
}

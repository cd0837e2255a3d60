// The corners on the rectangles' sides, found on a grid of the section's
// planes (or, for a section too tall for one, through one sorted list of
// corners for each axis), and the polygons' triangles.
#include "polygons.h"

#include <algorithm>
#include <cstdint>

namespace {

// The two axes of the planes across axis n, in the order whose cross
// product is axis n: (y, z) across x, (z, x) across y, (x, y) across z.
constexpr int kPlaneAxes[3][2] = {{1, 2}, {2, 0}, {0, 1}};

// A point's key in the list of axis k: the two other coordinates first, so
// that the points of one line along k lie together, ordered along it. Plane
// numbers along x and y are below 256 (a section is at most 255 cells
// across); along z they take 32 bits.
std::uint64_t keyAlong(int k, const std::uint32_t p[3]) {
    switch (k) {
        case 0: return std::uint64_t{p[1]} << 40 | std::uint64_t{p[2]} << 8 | p[0];
        case 1: return std::uint64_t{p[0]} << 40 | std::uint64_t{p[2]} << 8 | p[1];
        default: return std::uint64_t{p[0]} << 40 | std::uint64_t{p[1]} << 32 | p[2];
    }
}

// The rectangle's four corners, counter-clockwise as seen from the positive
// side of its plane, from the one of least coordinates.
void cornersOf(const FaceRect &rect, GridPoint corners[4], int *a, int *b) {
    const int n = rect.direction / 2;
    const bool positive = rect.direction % 2 == 0;
    *a = kPlaneAxes[n][0];
    *b = kPlaneAxes[n][1];
    // Spelt out for each axis: the corners are made four times per
    // rectangle, and a loop over variable axes keeps them in memory.
    switch (n) {
        case 0: {
            const std::uint32_t x = positive ? rect.x1 : rect.x0;
            corners[0] = {{x, rect.y0, rect.z0}};
            corners[1] = {{x, rect.y1, rect.z0}};
            corners[2] = {{x, rect.y1, rect.z1}};
            corners[3] = {{x, rect.y0, rect.z1}};
            break;
        }
        case 1: {
            const std::uint32_t y = positive ? rect.y1 : rect.y0;
            corners[0] = {{rect.x0, y, rect.z0}};
            corners[1] = {{rect.x0, y, rect.z1}};
            corners[2] = {{rect.x1, y, rect.z1}};
            corners[3] = {{rect.x1, y, rect.z0}};
            break;
        }
        default: {
            const std::uint32_t z = positive ? rect.z1 : rect.z0;
            corners[0] = {{rect.x0, rect.y0, z}};
            corners[1] = {{rect.x1, rect.y0, z}};
            corners[2] = {{rect.x1, rect.y1, z}};
            corners[3] = {{rect.x0, rect.y1, z}};
            break;
        }
    }
}

// Whether a side of the rectangle is long enough to pass a corner: one face
// wide, none is.
bool hasLongSide(const FaceRect &rect) {
    const std::uint32_t spans = (rect.x1 - rect.x0) + (rect.y1 - rect.y0) + (rect.z1 - rect.z0);
    return spans > 3;
}

// The corners as sorted lists, one for each axis: any section.
struct CornerLists {
    std::vector<std::uint64_t> lists[3];

    explicit CornerLists(const FaceRect *rects, std::size_t count) {
        for (auto &list : lists) list.reserve(4 * count);
        for (std::size_t r = 0; r < count; ++r) {
            GridPoint corners[4];
            int a, b;
            cornersOf(rects[r], corners, &a, &b);
            for (const GridPoint &corner : corners)
                for (int k = 0; k < 3; ++k) lists[k].push_back(keyAlong(k, corner.at));
        }
        for (auto &list : lists) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
    }

    // The corners on the line along axis k through p, strictly between
    // plane numbers `from` and `to`, appended in the order from `from` to `to`.
    void between(int k, GridPoint p, std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t> *out) const {
        const bool rising = from < to;
        const std::uint32_t low = rising ? from : to, high = rising ? to : from;
        if (high - low < 2) return;
        const std::vector<std::uint64_t> &list = lists[k];
        p.at[k] = low + 1;
        const std::uint64_t first = keyAlong(k, p.at);
        p.at[k] = high - 1;
        const std::uint64_t last = keyAlong(k, p.at);
        auto begin = std::lower_bound(list.begin(), list.end(), first);
        auto end = std::upper_bound(begin, list.end(), last);
        const std::uint64_t mask = k == 2 ? 0xFFFFFFFFull : 0xFFull;
        const std::size_t at = out->size();
        for (auto it = begin; it != end; ++it) out->push_back(static_cast<std::uint32_t>(*it & mask));
        if (!rising) std::reverse(out->begin() + static_cast<std::ptrdiff_t>(at), out->end());
    }
};

// The corners as one bit per point of the grid of planes, z innermost: no
// sorting, one bit set per corner, and a side is read plane by plane, so
// that the work is the rectangles' perimeters, itself at most four times the
// faces merged. For a grid of at most kMostGridBits points.
constexpr std::uint64_t kMostGridBits = std::uint64_t{1} << 27;

struct CornerGrid {
    std::uint64_t stride[3];
    std::vector<std::uint64_t> bits;

    CornerGrid(const FaceRect *rects, std::size_t count, const std::uint64_t reach[3]) {
        stride[2] = 1;
        stride[1] = reach[2];
        stride[0] = reach[1] * reach[2];
        bits.assign((reach[0] * stride[0] + 63) / 64, 0);
        for (std::size_t r = 0; r < count; ++r) {
            GridPoint corners[4];
            int a, b;
            cornersOf(rects[r], corners, &a, &b);
            for (const GridPoint &corner : corners) {
                const std::uint64_t at = indexOf(corner);
                bits[at / 64] |= std::uint64_t{1} << (at % 64);
            }
        }
    }

    std::uint64_t indexOf(const GridPoint &p) const { return p.at[0] * stride[0] + p.at[1] * stride[1] + p.at[2]; }

    bool holds(std::uint64_t at) const { return (bits[at / 64] >> (at % 64)) & 1; }

    void between(int k, GridPoint p, std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t> *out) const {
        p.at[k] = 0;
        const std::uint64_t line = indexOf(p), step = stride[k];
        if (from < to) {
            for (std::uint32_t t = from + 1; t < to; ++t)
                if (holds(line + t * step)) out->push_back(t);
        } else {
            for (std::uint32_t t = from - 1; t > to; --t)
                if (holds(line + t * step)) out->push_back(t);
        }
    }
};

// Sides 0 and 2 run along a, sides 1 and 3 along b, each from its corner to
// the next one round.
template <typename Corners>
void collectSidePoints(const Corners &found, const FaceRect *rects, std::size_t count, SidePoints *sides) {
    sides->sideStart.clear();
    sides->points.clear();
    sides->sideStart.reserve(4 * count + 1);
    for (std::size_t r = 0; r < count; ++r) {
        if (!hasLongSide(rects[r])) {
            const auto none = static_cast<std::uint32_t>(sides->points.size());
            sides->sideStart.insert(sides->sideStart.end(), {none, none, none, none});
            continue;
        }
        GridPoint corners[4];
        int a, b;
        cornersOf(rects[r], corners, &a, &b);
        for (int s = 0; s < 4; ++s) {
            const int k = s % 2 == 0 ? a : b;
            sides->sideStart.push_back(static_cast<std::uint32_t>(sides->points.size()));
            const std::uint32_t from = corners[s].at[k], to = corners[(s + 1) % 4].at[k];
            if (from + 1 < to || to + 1 < from) found.between(k, corners[s], from, to, &sides->points);
        }
    }
    sides->sideStart.push_back(static_cast<std::uint32_t>(sides->points.size()));
}

// The six indices of the two triangles of a polygon of four points, the
// rectangle's corners alone, as polygonOf's zipper makes them.
const std::uint32_t *cornerTriangles(const FaceRect &rect) {
    static constexpr std::uint32_t kTwoTriangles[2][6] = {{0, 3, 1, 1, 3, 2}, {0, 1, 3, 1, 2, 3}};
    return kTwoTriangles[rect.direction % 2 == 0];
}

}  // namespace

void findSidePoints(const FaceRect *rects, std::size_t count, SidePoints *sides) {
    // The planes the rectangles reach, from 0: x and y below 256, z taking
    // up to 32 bits.
    std::uint64_t reach[3] = {1, 1, 1};
    for (std::size_t r = 0; r < count; ++r) {
        reach[0] = std::max<std::uint64_t>(reach[0], rects[r].x1 + std::uint64_t{1});
        reach[1] = std::max<std::uint64_t>(reach[1], rects[r].y1 + std::uint64_t{1});
        reach[2] = std::max<std::uint64_t>(reach[2], rects[r].z1 + std::uint64_t{1});
    }
    // Where no side is long enough, no point lies inside one.
    if (std::none_of(rects, rects + count, hasLongSide)) {
        sides->sideStart.clear();
        sides->points.clear();
        return;
    }
    if (reach[0] * reach[1] * reach[2] <= kMostGridBits)
        collectSidePoints(CornerGrid(rects, count, reach), rects, count, sides);
    else
        collectSidePoints(CornerLists(rects, count), rects, count, sides);
}

void polygonOf(const FaceRect &rect, const SidePoints &sides, std::size_t r, FacePolygon *polygon) {
    GridPoint corners[4];
    int a, b;
    cornersOf(rect, corners, &a, &b);
    const bool positive = rect.direction % 2 == 0;
    // Most rectangles meet no other corner: their two triangles, as the
    // zipper below makes them for four points.
    if (polygonSize(sides, r) == 4) {
        if (polygon->points.size() != 4) polygon->points.resize(4);
        if (polygon->triangles.size() != 6) polygon->triangles.resize(6);
        std::copy(corners, corners + 4, polygon->points.data());
        std::copy_n(cornerTriangles(rect), 6, polygon->triangles.data());
        return;
    }
    polygon->points.clear();
    polygon->triangles.clear();
    std::uint32_t cornerAt[4];
    for (int s = 0; s < 4; ++s) {
        cornerAt[s] = static_cast<std::uint32_t>(polygon->points.size());
        polygon->points.push_back(corners[s]);
        const int k = s % 2 == 0 ? a : b;
        for (std::uint32_t i = sides.sideStart[4 * r + s]; i < sides.sideStart[4 * r + s + 1]; ++i) {
            GridPoint p = corners[s];
            p.at[k] = sides.points[i];
            polygon->points.push_back(p);
        }
    }
    // A zipper between the two ways round from the first corner to the
    // third, closing with the ear at each of them. A triangle of two
    // neighbouring points and a third has no area only when the third lies
    // on the same side's line; of the points on the other way round, only
    // the first and third corners do, and the zipper never pairs them so.
    const auto n = static_cast<std::uint32_t>(polygon->points.size());
    const std::uint32_t c = cornerAt[2];
    auto triangle = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
        polygon->triangles.insert(polygon->triangles.end(), {i, positive ? j : k, positive ? k : j});
    };
    triangle(0, 1, n - 1);
    std::uint32_t l = 1, rr = n - 1;
    while (l + 1 < c || rr > c + 1) {
        // Each way advances in step with how far round it has come.
        const bool advanceLeft =
            rr == c + 1 || (l + 1 < c && std::uint64_t{l} * (n - c) <= std::uint64_t{n - rr} * c);
        if (advanceLeft) {
            triangle(l, l + 1, rr);
            ++l;
        } else {
            triangle(l, rr - 1, rr);
            --rr;
        }
    }
    triangle(l, c, rr);
}

const std::uint32_t *trianglesOf(const FaceRect &rect, const SidePoints &sides, std::size_t r, FacePolygon *polygon) {
    if (polygonSize(sides, r) == 4) return cornerTriangles(rect);
    polygonOf(rect, sides, r, polygon);
    return polygon->triangles.data();
}

// The corners on the rectangles' sides, found through one sorted list of
// corners for each axis, and the polygons' triangles.
#include "polygons.h"

#include <algorithm>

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
    const std::uint32_t low[3] = {rect.x0, rect.y0, rect.z0}, high[3] = {rect.x1, rect.y1, rect.z1};
    *a = kPlaneAxes[n][0];
    *b = kPlaneAxes[n][1];
    for (int c = 0; c < 4; ++c) {
        GridPoint &p = corners[c];
        p.at[n] = positive ? high[n] : low[n];
        p.at[*a] = c == 1 || c == 2 ? high[*a] : low[*a];
        p.at[*b] = c >= 2 ? high[*b] : low[*b];
    }
}

// The points of `list` on the line along axis k through p, strictly between
// plane numbers `from` and `to`, appended in the order from `from` to `to`.
void pointsBetween(const std::vector<std::uint64_t> &list, int k, GridPoint p, std::uint32_t from,
                   std::uint32_t to, std::vector<std::uint32_t> *out) {
    const bool rising = from < to;
    const std::uint32_t low = rising ? from : to, high = rising ? to : from;
    if (high - low < 2) return;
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

}  // namespace

void findSidePoints(const FaceRect *rects, std::size_t count, SidePoints *sides) {
    std::vector<std::uint64_t> lists[3];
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
    sides->sideStart.clear();
    sides->points.clear();
    sides->sideStart.reserve(4 * count + 1);
    for (std::size_t r = 0; r < count; ++r) {
        GridPoint corners[4];
        int a, b;
        cornersOf(rects[r], corners, &a, &b);
        // Sides 0 and 2 run along a, sides 1 and 3 along b.
        for (int s = 0; s < 4; ++s) {
            const int k = s % 2 == 0 ? a : b;
            sides->sideStart.push_back(static_cast<std::uint32_t>(sides->points.size()));
            pointsBetween(lists[k], k, corners[s], corners[s].at[k], corners[(s + 1) % 4].at[k], &sides->points);
        }
    }
    sides->sideStart.push_back(static_cast<std::uint32_t>(sides->points.size()));
}

void polygonOf(const FaceRect &rect, const SidePoints &sides, std::size_t r, FacePolygon *polygon) {
    GridPoint corners[4];
    int a, b;
    cornersOf(rect, corners, &a, &b);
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
    const bool positive = rect.direction % 2 == 0;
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

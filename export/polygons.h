// Merged rectangles as polygons that meet corner to corner: wherever a
// rectangle's side passes a corner of another face, that corner is a
// vertex of the side too, so that no renderer leaves a crack at a
// T-junction and the mesh is closed once equal positions are welded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cells.h"

// The corners that lie inside the sides of each of a section's rectangles.
// Side s of rectangle r (0 to 3, counter-clockwise as seen from the side the
// faces look to, from the corner of least coordinates) holds
// points[sideStart[4r + s]] up to points[sideStart[4r + s + 1]], each the
// plane number along the side, in the order the side runs. Where no side
// holds a point (no rectangle is more than one face wide), both lists are
// empty: a model of single faces needs no entries at all.
struct SidePoints {
    std::vector<std::uint32_t> sideStart;  // 4 entries a rectangle, and one more; or none
    std::vector<std::uint32_t> points;
};

// Finds the corners on the sides of rects[0] to rects[count - 1], which
// must be the faces of one section. May throw std::bad_alloc.
void findSidePoints(const FaceRect *rects, std::size_t count, SidePoints *sides);

// A point of the section's grid of planes, in its own axes x, y, z.
struct GridPoint {
    std::uint32_t at[3];
};

// Rectangle r's polygon: its corners and side points in order, from the
// corner of least coordinates counter-clockwise as seen from the positive
// side of its plane, and its triangles, three indices into the polygon
// each, wound counter-clockwise as seen from the side the faces look to and
// none of zero area: n points make n - 2 triangles, a plain rectangle two.
struct FacePolygon {
    std::vector<GridPoint> points;
    std::vector<std::uint32_t> triangles;
};
void polygonOf(const FaceRect &rect, const SidePoints &sides, std::size_t r, FacePolygon *polygon);

// Rectangle r's triangles alone, 3 (n - 2) indices for its n points, as
// polygonOf gives them: for a polygon of its corners alone, which most are,
// from a table with no polygon made; for any other, those of *polygon, made.
const std::uint32_t *trianglesOf(const FaceRect &rect, const SidePoints &sides, std::size_t r, FacePolygon *polygon);

// How many points rectangle r's polygon has.
inline std::uint64_t polygonSize(const SidePoints &sides, std::size_t r) {
    return sides.sideStart.empty() ? 4 : 4 + sides.sideStart[4 * r + 4] - sides.sideStart[4 * r];
}

// Prints, for each voxel file named, the faces of every section before and
// after merging, the triangles of the merged rectangles alone (two each),
// and the triangles the export writes, whose rectangles take every corner on
// their sides as points of their polygons: the figures the benchmark's notes
// quote.
#include <cstdio>

#include "cells.h"
#include "polygons.h"
#include "voxel_file.h"

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        LoadFailure failure;
        FileIdentity source;
        VoxelDocument *document = readVoxelFile(argv[i], &failure, &source);
        if (!document) return 1;
        WalkBudget left;
        std::uint64_t facesLeft = kMostFaceRects, faces = 0, cellCount = 0, written = 0;
        std::vector<FaceRect> rects;
        SectionCells cells;
        SidePoints sides;
        const std::int32_t sections = document->header->sectionCount.get();
        for (std::int32_t number = 1; number <= sections; ++number) {
            if (readSectionCells(document, number, &cells, &left) != 0) break;
            cellCount += cells.colour.size();
            faces += countSectionFaces(cells);
            const std::size_t first = rects.size();
            if (!mergeSectionFaces(cells, &rects, &facesLeft)) break;
            // A polygon of n points is n - 2 triangles.
            findSidePoints(rects.data() + first, rects.size() - first, &sides);
            for (std::size_t r = 0; r < rects.size() - first; ++r) written += polygonSize(sides, r) - 2;
        }
        std::printf("%s: %llu cells, %llu faces (%llu triangles) before merging, %llu rectangles (%llu triangles) "
                    "after, %llu triangles corner to corner\n",
                    argv[i], static_cast<unsigned long long>(cellCount), static_cast<unsigned long long>(faces),
                    static_cast<unsigned long long>(2 * faces), static_cast<unsigned long long>(rects.size()),
                    static_cast<unsigned long long>(2 * rects.size()), static_cast<unsigned long long>(written));
        releaseVoxelDocument(document);
    }
    return 0;
}

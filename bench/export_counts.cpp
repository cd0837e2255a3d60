// Prints, for each voxel file named, the faces of every section before and
// after merging, and the triangles the glTF export writes: the figures the
// benchmark's notes quote.
#include <cstdio>

#include "cells.h"
#include "voxel_file.h"

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        LoadFailure failure;
        FileIdentity source;
        VoxelDocument *document = readVoxelFile(argv[i], &failure, &source);
        if (!document) return 1;
        WalkBudget left;
        std::uint64_t facesLeft = kMostFaceRects, faces = 0, cellCount = 0;
        std::vector<FaceRect> rects;
        SectionCells cells;
        const std::int32_t sections = document->header->sectionCount.get();
        for (std::int32_t number = 1; number <= sections; ++number) {
            if (readSectionCells(document, number, &cells, &left) != 0) break;
            cellCount += cells.colour.size();
            faces += countSectionFaces(cells);
            if (!mergeSectionFaces(cells, &rects, &facesLeft)) break;
        }
        std::printf("%s: %llu cells, %llu faces (%llu triangles) before merging, %llu rectangles (%llu triangles) after\n",
                    argv[i], static_cast<unsigned long long>(cellCount), static_cast<unsigned long long>(faces),
                    static_cast<unsigned long long>(2 * faces), static_cast<unsigned long long>(rects.size()),
                    static_cast<unsigned long long>(2 * rects.size()));
        releaseVoxelDocument(document);
    }
    return 0;
}

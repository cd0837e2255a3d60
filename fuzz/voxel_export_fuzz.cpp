// Byte 0 is the section number, as a signed byte, 0 for the whole model; the
// rest is a voxel file. The exporter decodes each section into cells and
// merges their open faces into rectangles, the steps that read the file, all
// sections drawing on one budget; writing the result out only lays down what
// they found.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cells.h"
#include "face_cover.h"
#include "voxel_fuzz.h"

FUZZ_QUIET_INITIALIZE()

namespace {

constexpr std::size_t kMostCellsChecked = 1 << 16;

// Every rectangle lies on the cells found: one cell thick along its
// direction's axis, not empty along the others, inside the grid in x and y
// and below the highest cell in z.
bool rectanglesLieOnTheCells(const SectionCells &cells, const std::vector<FaceRect> &rects) {
    for (const FaceRect &rect : rects) {
        if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1 || rect.z0 >= rect.z1) return false;
        if (rect.x1 > cells.sizeX || rect.y1 > cells.sizeY || rect.z1 > cells.top) return false;
        const unsigned axis = rect.direction / 2;
        const std::uint32_t thickness =
            axis == 0 ? rect.x1 - rect.x0 : axis == 1 ? rect.y1 - rect.y0 : rect.z1 - rect.z0;
        if (rect.direction > kMinusZ || thickness != 1) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int section = 0;
    VoxelDocument *document = fuzzing::loadSectionInput(data, size, &section);
    if (!document) return 0;

    // Decoded from a copy whose image has a block of its own, so that a read
    // anywhere outside the image is caught.
    const fuzzing::ImageOfItsOwn own(document);
    fuzzing::Snapshot before(own.document());
    const std::int32_t first = section == 0 ? 1 : section;
    const std::int32_t last = section == 0 ? own.document()->header->sectionCount.get() : section;
    SectionCells cells;
    WalkBudget left;
    std::uint64_t facesLeft = kMostFaceRects;
    for (std::int32_t number = first; number <= last; ++number) {
        if (readSectionCells(own.document(), number, &cells, &left) != 0) break;
        fuzzing::require(cells.columnRuns.size() == std::uint64_t{cells.sizeX} * cells.sizeY + 1,
                         "the cells have no stretch list for every column");
        std::vector<FaceRect> rects;
        if (!mergeSectionFaces(cells, &rects, &facesLeft)) break;
        fuzzing::require(rectanglesLieOnTheCells(cells, rects), "a rectangle lies off the section's cells");
        // Every open face covered once, by its own colour and direction, and
        // nothing else: checked where the plain search it takes stays quick
        // (columns that share their runs can hold millions of cells).
        if (cells.colour.size() <= kMostCellsChecked) {
            const std::string wrong = facecover::problem(cells, rects);
            fuzzing::require(wrong.empty(), wrong.c_str());
        }
    }
    fuzzing::require(before.unchanged(own.document()), "reading the cells changed the document");
    releaseVoxelDocument(document);
    return 0;
}

// What every format zarnic-export writes is made of: each section's merged
// faces as polygons that meet corner to corner, where its bounds place its
// cells, and how its stored transform places it beyond that.
#pragma once

#include <cstdint>
#include <vector>

#include "cells.h"
#include "formats.h"
#include "polygons.h"

// What the command line asks of the geometry.
struct ExportOptions {
    double scale = 1;           // multiplies every position
    bool byTransform = true;    // false: placed by the bounds alone, as before
};

// A section's place beyond its bounds: a point p that the bounds place goes
// to linear * p + offset, in the section's own axes, scaled as the
// positions are.
struct SectionTransform {
    double linear[3][3];  // by rows
    double offset[3];
};

struct SectionMesh {
    std::int32_t number;  // counting from 1
    const SectionFooter *footer;
    const SectionHeader *header;  // null when it lies outside the file
    SectionPlacement placement;
    SectionTransform transform;
    std::size_t firstRect, rectCount;
    SidePoints sides;  // for the rectangles from firstRect on
};

struct ModelMesh {
    std::vector<SectionMesh> sections;
    std::vector<FaceRect> rects;
    std::vector<SectionWarning> warnings;  // in the order of the sections
};

// Builds the mesh of section `section` (counting from 1), or of every
// section for kWholeModel. Yields 0, or 1 with report->stop set; notes a
// warning for each section that its bounds cannot place, whose transform
// cannot be applied whole, or that has no cells, for the program to print
// once the whole model is built: a model refused is refused in one message.
// Prints nothing.
int buildModelMesh(const VoxelDocument *document, std::int32_t section, const ExportOptions &options,
                   ModelMesh *model, ExportReport *report);

// The transform that can be applied, as buildModelMesh decides it: the whole
// matrix where it is finite and a rotation with a scale along each axis
// (what a glTF node can hold), the offset alone where it is not, nothing
// where the offset is not finite either. `usedWhole` says which, as 2, 1
// or 0. `largest` bounds the size of any position the bounds give.
SectionTransform usableTransform(const SectionFooter &footer, double scale, double largest, int *usedWhole);

// Where plane k of the section's axis lies, before the transform.
inline double planeOf(const SectionPlacement &place, int axis, std::uint32_t k) {
    return place.origin[axis] + static_cast<double>(k) * place.step[axis];
}

// Whether the transform's matrix turns the model inside out.
bool mirrors(const SectionTransform &transform);

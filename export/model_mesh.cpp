// Every section's cells, merged faces and their corners, placement and
// transform, as all the formats share them.
#include "model_mesh.h"

#include <cmath>
#include <limits>
#include <new>


namespace {

// Beyond this no position is written: the sum of a few of them must stay a
// finite float.
constexpr double kLargestPosition = 0x1p100;

double largestPlane(const SectionPlacement &place, const SectionCells &cells) {
    const std::uint32_t reach[3] = {cells.sizeX, cells.sizeY, cells.sizeZ > cells.top ? cells.sizeZ : cells.top};
    double largest = 0;
    for (int axis = 0; axis < 3; ++axis)
        largest = std::fmax(largest, std::fmax(std::fabs(place.origin[axis]), std::fabs(planeOf(place, axis, reach[axis]))));
    return largest;
}

// The bounds' placement, every position multiplied by `scale`; the
// fallback of one unit per cell where the scaled planes leave the floats.
SectionPlacement scaledPlacement(const SectionFooter &footer, const SectionCells &cells, double scale) {
    SectionPlacement place = placeSection(footer, cells);
    if (scale == 1) return place;
    for (int axis = 0; axis < 3; ++axis) place.origin[axis] *= scale, place.step[axis] *= scale;
    bool fits = largestPlane(place, cells) <= kLargestPosition;
    for (int axis = 0; axis < 3; ++axis) fits = fits && place.step[axis] > 0x1p-126;
    if (!fits) {
        place.usable = false;
        for (int axis = 0; axis < 3; ++axis) place.origin[axis] = 0, place.step[axis] = scale;
    }
    // One scaled unit per cell keeps the planes apart less far up than one
    // unit does, unless the scale is a power of two.
    if (!place.usable) {
        const std::uint32_t reach[3] = {cells.sizeX, cells.sizeY, cells.sizeZ > cells.top ? cells.sizeZ : cells.top};
        place.placeable = true;
        for (int axis = 0; axis < 3; ++axis) place.placeable = place.placeable && planesStayApart(reach[axis], scale);
    }
    return place;
}

bool isRotationAndScale(const double m[3][3]) {
    double column[3][3], length[3];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) column[j][i] = m[i][j];
        length[j] = std::sqrt(column[j][0] * column[j][0] + column[j][1] * column[j][1] + column[j][2] * column[j][2]);
        if (!std::isfinite(length[j]) || !(length[j] > 0x1p-60) || !(length[j] < 0x1p60)) return false;
    }
    // The columns at right angles, as far as float values can say: a
    // shear has no node transform.
    for (int j = 0; j < 3; ++j)
        for (int k = j + 1; k < 3; ++k) {
            const double dot = column[j][0] * column[k][0] + column[j][1] * column[k][1] + column[j][2] * column[k][2];
            if (!(std::fabs(dot) <= 1e-5 * length[j] * length[k])) return false;
        }
    return true;
}

}  // namespace

SectionTransform usableTransform(const SectionFooter &footer, double scale, double largest, int *usedWhole) {
    SectionTransform transform{};
    for (int i = 0; i < 3; ++i) transform.linear[i][i] = 1;
    double offset[3], linear[3][3];
    bool offsetFits = true;
    for (int i = 0; i < 3; ++i) {
        offset[i] = static_cast<double>(footer.transform[4 * i + 3].get()) * scale;
        offsetFits = offsetFits && std::fabs(offset[i]) <= kLargestPosition;
        for (int j = 0; j < 3; ++j) linear[i][j] = footer.transform[4 * i + j].get();
    }
    if (!offsetFits || !(largest <= kLargestPosition)) {
        *usedWhole = 0;
        return transform;
    }
    for (int i = 0; i < 3; ++i) transform.offset[i] = offset[i];
    *usedWhole = 1;
    if (!isRotationAndScale(linear)) return transform;
    double reach = 0;
    for (int i = 0; i < 3; ++i) reach = std::fmax(reach, std::fabs(linear[i][0]) + std::fabs(linear[i][1]) + std::fabs(linear[i][2]));
    if (!(reach * largest <= kLargestPosition)) return transform;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) transform.linear[i][j] = linear[i][j];
    *usedWhole = 2;
    return transform;
}

int buildSections(const VoxelDocument *document, std::int32_t first, std::int32_t last, const ExportOptions &options,
                  ModelMesh *model, ExportReport *report);

// Notes what stopped the build, and yields 1.
int stopped(ExportReport *report, ExportStop stop) {
    report->stop = stop;
    return 1;
}

bool mirrors(const SectionTransform &t) {
    const double (*m)[3] = t.linear;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return det < 0;
}

int buildModelMesh(const VoxelDocument *document, std::int32_t section, const ExportOptions &options,
                   ModelMesh *model, ExportReport *report) {
    *report = ExportReport{};
    const std::int32_t sectionCount = document->header->sectionCount.get();
    std::int32_t first = section, last = section;
    if (section == kWholeModel) {
        if (sectionCount < 1) return stopped(report, ExportStop::noSections);
        first = 1;
        last = sectionCount;
    }
    try {
        return buildSections(document, first, last, options, model, report);
    } catch (const std::bad_alloc &) {
        // The containers of the cells and faces are the one place that can
        // run out; their limits keep that far away for any file.
        return stopped(report, ExportStop::noMemory);
    }
}

int buildSections(const VoxelDocument *document, std::int32_t first, std::int32_t last, const ExportOptions &options,
                  ModelMesh *model, ExportReport *report) {
    WalkBudget left;
    std::uint64_t rectsLeft = kMostFaceRects;
    SectionCells cells;
    for (std::int32_t number = first; number <= last; ++number) {
        report->section = number;
        if (readSectionCells(document, number, &cells, &left, &report->cells) != 0)
            return stopped(report, report->cells.walk == WalkResult::ok ? ExportStop::budget : ExportStop::section);
        model->sections.emplace_back();
        SectionMesh &mesh = model->sections.back();
        mesh.number = number;
        mesh.footer = sectionFooterAt(document, number - 1);  // the walk has found it there
        mesh.header = sectionHeaderAt(document, number - 1);
        mesh.placement = scaledPlacement(*mesh.footer, cells, options.scale);
        if (!mesh.placement.placeable) {
            report->height = static_cast<long>(cells.top - 1);
            return stopped(report, ExportStop::tooFarUp);
        }
        if (!mesh.placement.usable) model->warnings.push_back({ExportWarning::boundsUnusable, number});
        int usedWhole = 2;
        if (options.byTransform) {
            mesh.transform = usableTransform(*mesh.footer, options.scale, largestPlane(mesh.placement, cells), &usedWhole);
        } else {
            mesh.transform = SectionTransform{};
            for (int i = 0; i < 3; ++i) mesh.transform.linear[i][i] = 1;
        }
        if (usedWhole == 1) model->warnings.push_back({ExportWarning::transformUnusable, number});
        if (usedWhole == 0) model->warnings.push_back({ExportWarning::offsetUnusable, number});
        if (cells.colour.empty()) model->warnings.push_back({ExportWarning::noCells, number});
        mesh.firstRect = model->rects.size();
        if (!mergeSectionFaces(cells, &model->rects, &rectsLeft)) return stopped(report, ExportStop::tooManyFaces);
        mesh.rectCount = model->rects.size() - mesh.firstRect;
        findSidePoints(model->rects.data() + mesh.firstRect, mesh.rectCount, &mesh.sides);
    }
    return 0;
}


// Where a section's cells lie in space: its grid mapped into its bounds, or
// one unit per cell from the origin where the bounds cannot place it.
#include <cmath>
#include <limits>

#include "formats.h"

SectionPlacement placeSection(const SectionFooter &footer, const SectionCells &cells) {
    SectionPlacement place{};
    place.usable = true;
    const unsigned sizes[3] = {cells.sizeX, cells.sizeY, cells.sizeZ};
    // The planes each axis reaches: cells above sizeZ lie above the box, on
    // the same grid.
    const std::uint64_t reach[3] = {cells.sizeX, cells.sizeY, cells.sizeZ > cells.top ? cells.sizeZ : cells.top};
    for (int axis = 0; axis < 3; ++axis) {
        const double low = footer.minBounds[axis].get(), high = footer.maxBounds[axis].get();
        place.origin[axis] = low;
        place.step[axis] = 1;
        if (!std::isfinite(low) || !std::isfinite(high)) {
            place.usable = false;
            continue;
        }
        if (reach[axis] == 0) continue;  // no cell lies along this axis
        if (sizes[axis] == 0 || !(high > low)) {
            place.usable = false;
            continue;
        }
        const double step = (high - low) / sizes[axis];
        const double far = low + static_cast<double>(reach[axis]) * step;
        // Every plane must be a finite float, and neighbouring planes must
        // not round to one float: a step of two units in the last place of
        // the largest plane keeps them apart.
        const double largest = std::fmax(std::fabs(low), std::fabs(far));
        if (!(largest <= std::numeric_limits<float>::max()) || !(step > largest * 0x1p-22) ||
            !(step > 0x1p-126)) {
            place.usable = false;
            continue;
        }
        place.step[axis] = step;
    }
    place.placeable = true;
    if (!place.usable) {
        for (int axis = 0; axis < 3; ++axis) {
            place.origin[axis] = 0, place.step[axis] = 1;
            if (!planesStayApart(reach[axis], 1)) place.placeable = false;
        }
    }
    return place;
}

bool planesStayApart(std::uint64_t reach, double step) {
    if (reach == 0) return true;
    int exponent = 0, stepExponent = 0;
    const double fraction = std::frexp(static_cast<double>(reach) * step, &exponent);
    // Floats of 24 bits in [2^(e-1), 2^e) lie 2^(e-24) apart; just below a
    // plane at exactly 2^(e-1), half that.
    const double spacing = std::ldexp(1, exponent - (fraction == 0.5 ? 25 : 24));
    const bool powerOfTwo = std::frexp(step, &stepExponent) == 0.5;
    return step > spacing || (powerOfTwo && step >= spacing);
}

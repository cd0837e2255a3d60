// Multiplying every footer's bounding box by one factor, in place. Only the six
// bounds change; the grid, the transform and everything else stay as loaded.
#include <cstdint>

#include "fixed.h"
#include "messages.h"
#include "operations.h"

int rescaleBounds(VoxelDocument *document, float factor) {
    // Refused only when it compares at or below zero. A NaN compares false
    // either way and passes, as does +inf; a test for "not above zero" would
    // wrongly refuse the NaN.
    if (factor <= 0) return fail(kInvalidFactor, formatFixed(static_cast<double>(factor)).text);

    // Every footer the count names is scaled, also those beyond the sections,
    // so all of them must be in the file before the first one changes.
    const std::int32_t footerCount = document->header->footerCount.get();
    if (!sectionFootersInside(document, footerCount)) return fail(kFileCorrupt);
    for (std::int32_t i = 0; i < footerCount; ++i) {
        SectionFooter &footer = document->footers[i];
        // float times float: one single-precision rounding per product.
        for (LeFloat32 &bound : footer.minBounds) bound.set(bound.get() * factor);
        for (LeFloat32 &bound : footer.maxBounds) bound.set(bound.get() * factor);
    }
    return 0;
}

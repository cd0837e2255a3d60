// Multiplying every footer's bounding box by one factor, in place. Only the six
// bounds change; the grid, the transform and everything else stay as loaded.
#include <cmath>
#include <cstdint>

#include "fixed_text.h"
#include "operations.h"
#include "records.h"
#include "zarnic_messages.h"

namespace {

// IEEE 754 leaves open which NaN a product gives, and hosts differ: x86 makes
// zero times infinity a NaN with the sign bit set where s390x clears it, and
// which of two NaN operands is passed on depends on the hardware and on the
// order the compiler put them in. The output file must be the same on every
// host, so the NaN is chosen here, as x86-64 chooses it: the bound's own NaN,
// quieted; else the factor's, quieted; else (zero times infinity) the NaN
// with the sign bit set and no payload.
float scaled(float bound, float factor) {
    constexpr std::uint32_t kQuietBit = 0x00400000;
    constexpr std::uint32_t kInvalidProduct = 0xFFC00000;
    if (std::isnan(bound)) return bitsToFloat(floatToBits(bound) | kQuietBit);
    if (std::isnan(factor)) return bitsToFloat(floatToBits(factor) | kQuietBit);
    float product = bound * factor;  // one single-precision rounding
    return std::isnan(product) ? bitsToFloat(kInvalidProduct) : product;
}

}  // namespace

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
        for (LeFloat32 &bound : footer.minBounds) bound.set(scaled(bound.get(), factor));
        for (LeFloat32 &bound : footer.maxBounds) bound.set(scaled(bound.get(), factor));
    }
    return 0;
}

// The information report: one line for the file, one block per section.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fixed_text.h"
#include "operations.h"
#include "zarnic_messages.h"

namespace {

// Counts the int32 entries that are not -1 among the `entries` entries that
// start at body offset `start`. Files may point many sections at the same
// long table, so once the direct walks together have covered the body once,
// the rest are answered from running totals, one array per alignment of the
// start offset: the report stays linear in the size of the body.
struct VspanCounter {
    const std::uint8_t *body;
    std::uint64_t bodySize;
    std::uint64_t walked = 0;
    std::uint32_t *totals[4] = {};  // totals[a][j]: filled entries among the first j at offsets a, a+4, ...
    bool outOfMemory = false;

    ~VspanCounter() {
        for (std::uint32_t *t : totals) std::free(t);
    }

    std::uint64_t walk(std::uint64_t start, std::uint64_t entries) const {
        std::uint64_t filled = 0;
        for (std::uint64_t k = 0; k < entries; ++k)
            filled += readInt32At(body + start + 4 * k) != kEmptyVspan;
        return filled;
    }

    const std::uint32_t *totalsFor(unsigned alignment) {
        if (totals[alignment] || outOfMemory) return totals[alignment];
        std::uint64_t slots = (bodySize - alignment) / 4;
        std::uint32_t *t = static_cast<std::uint32_t *>(std::malloc((slots + 1) * sizeof *t));
        if (!t) {
            outOfMemory = true;
            return nullptr;
        }
        t[0] = 0;
        for (std::uint64_t j = 0; j < slots; ++j)
            t[j + 1] = t[j] + (readInt32At(body + alignment + 4 * j) != kEmptyVspan);
        totals[alignment] = t;
        return t;
    }

    // The caller has checked that the entries lie inside the body.
    std::uint64_t count(std::uint64_t start, std::uint64_t entries) {
        if (walked + entries <= bodySize / 4 + 1) {
            walked += entries;
            return walk(start, entries);
        }
        const std::uint32_t *t = totalsFor(static_cast<unsigned>(start % 4));
        if (!t) return walk(start, entries);
        std::uint64_t first = start / 4;
        return t[first + entries] - t[first];
    }
};

// The extent max - min of the widened bounds. Where it is a NaN, IEEE 754
// leaves its sign, the one thing the report shows of it, to the hardware:
// x86 gives infinity minus infinity the sign bit and s390x does not, and which
// of two NaN operands is passed on varies. The report must read the same on
// every host, so the sign is chosen here as x86-64 chooses it: that of max if
// it is a NaN, else that of min if it is one, else (infinity minus infinity)
// the sign bit set.
double extentOf(double max, double min) {
    if (std::isnan(max)) return max;
    if (std::isnan(min)) return min;
    double extent = max - min;
    return std::isnan(extent) ? -std::numeric_limits<double>::quiet_NaN() : extent;
}

void printSection(std::FILE *out, const SectionHeader *section, const SectionFooter *footer,
                  std::uint64_t vspans, std::uint64_t filled) {
    std::fprintf(out, kInfoSection, static_cast<long>(section->number.get()),
                 static_cast<int>(strnlen(reinterpret_cast<const char *>(section->name), sizeof section->name)),
                 reinterpret_cast<const char *>(section->name), footer->sizeX, footer->sizeY, footer->sizeZ);
    std::fprintf(out, kInfoVspans, static_cast<unsigned long>(vspans), static_cast<long>(filled));
    double min[3], max[3];
    for (int axis = 0; axis < 3; ++axis) {
        min[axis] = footer->minBounds[axis].get();
        max[axis] = footer->maxBounds[axis].get();
    }
    std::fprintf(out, kInfoScale, formatFixed(extentOf(max[0], min[0])).text, formatFixed(min[0]).text,
                 formatFixed(max[0]).text, formatFixed(extentOf(max[1], min[1])).text, formatFixed(min[1]).text,
                 formatFixed(max[1]).text, formatFixed(extentOf(max[2], min[2])).text, formatFixed(min[2]).text,
                 formatFixed(max[2]).text);
    std::fprintf(out, kInfoOffset, formatFixed(footer->transform[3].get()).text,
                 formatFixed(footer->transform[7].get()).text, formatFixed(footer->transform[11].get()).text);
}

}  // namespace

int printVoxelInfo(const VoxelDocument *document, std::FILE *out) {
    const VoxelHeader *header = document->header;
    std::int32_t sectionCount = header->sectionCount.get();
    std::fprintf(out, kInfoSummary, static_cast<long>(sectionCount),
                 static_cast<unsigned long>(header->bodySize.get()));
    std::uint64_t bodySize = 0;
    bool bodyOk = bodyInside(document, &bodySize);
    VspanCounter counter{document->body, bodySize};
    for (std::int32_t i = 0; i < sectionCount; ++i) {
        const SectionHeader *section = sectionHeaderAt(document, i);
        const SectionFooter *footer = sectionFooterAt(document, i);
        if (!section || !footer || !bodyOk) return fail(kSectionCorrupt, static_cast<long>(i) + 1);
        std::uint32_t start = footer->vspanStartOffset.get();
        std::uint32_t end = footer->vspanEndOffset.get();
        // The walk reads every entry that begins before the end offset.
        std::uint64_t entries = end > start ? (static_cast<std::uint64_t>(end) - start + 3) / 4 : 0;
        if (entries && !spanInside(start, 4 * entries, bodySize))
            return fail(kSectionCorrupt, static_cast<long>(i) + 1);
        std::uint32_t vspans = (end - start) / 4;  // unsigned 32-bit, as stored
        printSection(out, section, footer, vspans, counter.count(start, entries));
    }
    return 0;
}

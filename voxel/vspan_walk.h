// One walk over a section's vspans, for every program that needs its cells:
// the bitmap paints each run, the exporter keeps each run's cells. Both read
// the same runs with the same checks, so a section one refuses as corrupt the
// other refuses with the same lines.
#pragma once

#include <cstdint>

#include "document.h"

// How a walk over a section's runs ends.
enum class WalkResult {
    ok,
    sectionOutOfRange,  // the number is below 1 or above sectionCount
    sectionCorrupt,     // the footer, a table that is read, a decoded vspan or a run lies outside the body
    streamCorrupt,      // a column's runs do not end one byte past its marked last byte
    columnsOverlap,     // the columns walk the same runs over and over, far past any real section
    noMemory,           // what a caller makes of the runs found no room (never the walk's own result)
};

// Everything the walk needs, taken from the section's footer. Only the
// tables that will be read are checked here: the start table of a section
// that has vspans, the end table of one that has a non-empty vspan. The data
// is read only by vspans that are decoded; the walk checks each.
struct SectionRuns {
    const std::uint8_t *body;
    std::uint64_t bodySize;
    // sizeX * sizeY int32 entries each. Null for a section without vspans,
    // and the end table also for one whose vspans are all empty and whose
    // end table does not lie wholly inside the body.
    const std::uint8_t *startTable;
    const std::uint8_t *endTable;
    std::uint64_t dataOffset;  // from the start of the body; may point anywhere
    unsigned sizeX, sizeY, sizeZ;
};

// Where decoding stopped in the first column, in walking order, that failed.
struct DecodeStop {
    long x = 0, y = 0, z = 0;
    // One beyond the stop position, and the column's marked last byte: the
    // body's address plus a position, computed as integers. A vspan whose
    // start lies beyond its end + 1 names them wherever its entries and the
    // data offset point, even far outside the document; they are only printed.
    const void *stoppedAfter = nullptr;
    const void *markedEnd = nullptr;
};

// Checks the section number (counting from 1), its footer and the tables
// that will be read, and fills `runs`. Allocates nothing. Yields ok,
// sectionOutOfRange or sectionCorrupt.
WalkResult planSectionRuns(const VoxelDocument *document, std::int32_t section, SectionRuns *runs);

// The lines with which a program refuses a section, each ending in a
// newline, as they are printed on standard error.
struct RefusalLines {
    int count;
    char text[2][160];
};

// The lines for a walk that ended in `result`: none for ok and noMemory
// (whose words are each caller's own), one for a section out of range,
// corrupt or overlapping itself, two for a stream that does not end where
// it is marked to. `section` counts from 1. Prints nothing.
RefusalLines describeSectionRefusal(WalkResult result, std::int32_t section, const DecodeStop &stop);

namespace vspanwalk {

// Columns may share their bytes, so decoding one column after another can
// walk the same runs many times: a crafted 1 MiB file whose 65,025 columns
// all span the whole body would take half a minute. A column of 255 voxels,
// each in a run of its own, is 1,275 bytes; a section may walk this many
// bytes per column on top of its whole body, which no section whose columns
// lie side by side, nor one that shares real columns among many, comes near.
constexpr std::int64_t kRunBytesPerColumn = 2048;

// The address of a body position for the corruption report. A vspan that
// decodes nothing may name positions anywhere, far outside the document, so
// the address is computed as an integer, wrapping as addresses do, and no
// pointer to such a place is ever formed.
inline const void *addressOfBodyPosition(const std::uint8_t *body, std::int64_t position) {
    return reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(body) +
                                          static_cast<std::uintptr_t>(position));
}

}  // namespace vspanwalk

// Decodes every column in order, y outer and x inner, and calls
// visit(x, y, z, entries, count) once for every run, count 0 included:
// `entries` are the run's count voxel entries of two bytes, the colour index
// first, for the cells (x, y, z) to (x, y, z + count - 1). Within a column z
// only grows, so its cells come in increasing z, each once. z is never
// compared with sizeZ; a run of at least 3 bytes adds at most 510, so within
// a body of at most 1 MiB it stays below 2^31.
//
// Yields ok, sectionCorrupt (a decoded vspan or a run outside the body),
// streamCorrupt (with `stop` filled in) or columnsOverlap, and never reads
// outside the body. The runs visited before a failure stand: a caller that
// refuses the section discards what it made of them.
//
// A template, so that the visitor is compiled into the loop: the bitmap
// paints a run in a few stores, and a call through a pointer for each run
// would cost it a measurable part of its time.
template <typename Visit>
WalkResult walkSectionRuns(const SectionRuns &runs, Visit &&visit, DecodeStop *stop) {
    const std::uint8_t *body = runs.body;
    const std::int64_t bodySize = static_cast<std::int64_t>(runs.bodySize);
    const std::int64_t data = static_cast<std::int64_t>(runs.dataOffset);
    std::int64_t walkLeft =
        static_cast<std::int64_t>(runs.sizeX) * runs.sizeY * vspanwalk::kRunBytesPerColumn + bodySize;
    for (unsigned y = 0; y < runs.sizeY; ++y) {
        for (unsigned x = 0; x < runs.sizeX; ++x) {
            std::uint64_t entryAt = 4 * (static_cast<std::uint64_t>(y) * runs.sizeX + x);
            std::int32_t start = readInt32At(runs.startTable + entryAt);
            if (start == kEmptyVspan) continue;  // its end entry plays no part
            std::int32_t end = readInt32At(runs.endTable + entryAt);

            // Body positions of the vspan's first and marked last byte (the
            // end entry is inclusive). They are only numbers until a run is
            // decoded: a vspan whose start lies beyond its end + 1 reads
            // nothing and is reported wherever the two point.
            std::int64_t position = data + start;
            const std::int64_t last = data + end;
            std::int64_t z = 0;
            if (position <= last) {
                // Decoding reads every byte from here to the marked last one.
                if (position < 0 || last >= bodySize) return WalkResult::sectionCorrupt;
                // Runs are decoded whole once they begin at or before the
                // last byte; only between runs is the position compared with it.
                while (position <= last) {
                    std::int64_t room = bodySize - position;  // at least 1, as last < bodySize
                    if (room < 3) return WalkResult::sectionCorrupt;
                    unsigned count = body[position + 1];
                    std::int64_t runLength = 3 + 2 * static_cast<std::int64_t>(count);
                    if (runLength > room) return WalkResult::sectionCorrupt;
                    walkLeft -= runLength;
                    if (walkLeft < 0) return WalkResult::columnsOverlap;
                    z += body[position];
                    visit(x, y, z, body + position + 2, count);
                    z += count;
                    position += runLength;
                }
            }
            if (position != last + 1) {
                stop->x = static_cast<long>(x);
                stop->y = static_cast<long>(y);
                stop->z = static_cast<long>(z);
                stop->stoppedAfter = vspanwalk::addressOfBodyPosition(body, position + 1);
                stop->markedEnd = vspanwalk::addressOfBodyPosition(body, last);
                return WalkResult::streamCorrupt;
            }
        }
    }
    return WalkResult::ok;
}

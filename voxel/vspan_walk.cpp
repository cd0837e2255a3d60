#include "vspan_walk.h"

#include <cstdio>

#include "reasons.h"

WalkResult planSectionRuns(const VoxelDocument *document, std::int32_t section, SectionRuns *runs) {
    if (section < 1 || section > document->header->sectionCount.get()) return WalkResult::sectionOutOfRange;
    const SectionFooter *footer = sectionFooterAt(document, static_cast<std::int64_t>(section) - 1);
    std::uint64_t bodySize = 0;
    if (!footer || !bodyInside(document, &bodySize)) return WalkResult::sectionCorrupt;

    unsigned sizeX = footer->sizeX, sizeY = footer->sizeY;
    std::uint64_t tableBytes = 4 * static_cast<std::uint64_t>(sizeX) * sizeY;
    std::uint64_t startOffset = footer->vspanStartOffset.get();
    std::uint64_t endOffset = footer->vspanEndOffset.get();
    // A section without vspans reads nothing of the body, wherever its
    // offsets point. Otherwise every vspan reads its start entry, so the
    // start table must lie in the body. The end table is read from the first
    // non-empty vspan on; as nothing before that vspan can fail, an end
    // table outside the body is refused here when any vspan is non-empty,
    // and the walk need not ask again for every vspan.
    runs->startTable = nullptr;
    runs->endTable = nullptr;
    if (tableBytes > 0) {
        if (!spanInside(startOffset, tableBytes, bodySize)) return WalkResult::sectionCorrupt;
        runs->startTable = document->body + startOffset;
        if (spanInside(endOffset, tableBytes, bodySize)) {
            runs->endTable = document->body + endOffset;
        } else {
            for (std::uint64_t at = 0; at < tableBytes; at += 4)
                if (readInt32At(runs->startTable + at) != kEmptyVspan) return WalkResult::sectionCorrupt;
        }
    }

    runs->body = document->body;
    runs->bodySize = bodySize;
    runs->dataOffset = footer->vspanDataOffset.get();
    runs->sizeX = sizeX;
    runs->sizeY = sizeY;
    runs->sizeZ = footer->sizeZ;
    return WalkResult::ok;
}

RefusalLines describeSectionRefusal(WalkResult result, std::int32_t section, const DecodeStop &stop) {
    RefusalLines lines{};
    auto line = [&lines]<typename... Values>(const char *format, Values... values) {
        std::snprintf(lines.text[lines.count++], sizeof lines.text[0], format, values...);
    };
    switch (result) {
    case WalkResult::ok:
    case WalkResult::noMemory:
        break;
    case WalkResult::sectionOutOfRange:
        line("%s", kSectionOutOfRange);
        break;
    case WalkResult::sectionCorrupt:
        line(kSectionCorrupt, static_cast<long>(section));
        break;
    case WalkResult::streamCorrupt:
        line(kDecodeError, stop.x, stop.y, stop.z);
        line(kDecodeEnds, stop.stoppedAfter, stop.markedEnd);
        break;
    case WalkResult::columnsOverlap:
        line(kSectionOverlap, static_cast<long>(section));
        break;
    }
    return lines;
}

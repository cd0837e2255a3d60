// Reducing a document to one of its sections, in place: the views move forward
// inside the image onto the chosen section's header, region and footer, so the
// save writes that section alone. Nothing is allocated or copied.
#include <cstdint>

#include "operations.h"
#include "zarnic_messages.h"

int extractSection(VoxelDocument *document, std::int32_t section) {
    VoxelHeader *header = document->header;
    if (section < 1 || section > header->sectionCount.get()) return fail(kExtractOutOfRange);
    const std::int64_t k = static_cast<std::int64_t>(section) - 1;

    // Everything the reduction reads or the save will write is checked here,
    // before the first field changes, so a refused section leaves the document
    // exactly as it was loaded.
    SectionHeader *chosenHeader = sectionHeaderAt(document, k);
    SectionFooter *footer = sectionFooterAt(document, k);
    std::uint64_t oldBodySize = 0;
    if (!chosenHeader || !footer || !bodyInside(document, &oldBodySize))
        return fail(kSectionCorrupt, static_cast<long>(section));

    // The rebased offsets and the new body size are 32-bit values that wrap,
    // like the fields that hold them. Counted modulo 2^32 from the new start
    // of the body, the rebased offsets still name the bytes they named
    // before, and a data offset below the start offset wraps high and comes
    // back down once the end entry is added. So no sum is refused for
    // passing 2^32; only a read or a save outside the old body is: the end
    // table that the scan reads, or the slice that the new body size gives
    // from the start offset on.
    const std::uint32_t start = footer->vspanStartOffset.get();
    const std::uint32_t oldEnd = footer->vspanEndOffset.get();
    const std::uint32_t end = oldEnd - start;
    const std::uint32_t data = footer->vspanDataOffset.get() - start;
    const std::uint64_t columns = static_cast<std::uint64_t>(footer->sizeX) * footer->sizeY;
    if (columns > 0 && !spanInside(oldEnd, 4 * columns, oldBodySize))
        return fail(kSectionCorrupt, static_cast<long>(section));

    // The extent comes from the non-empty column with the highest index, not
    // from the largest end entry: a section's data ends with that column's runs.
    // End entries are inclusive, hence the + 1.
    std::uint32_t newBodySize = data;
    for (std::uint64_t i = columns; i-- > 0;) {
        std::int32_t entry = readInt32At(document->body + oldEnd + 4 * i);
        if (entry != kEmptyVspan) {
            newBodySize += static_cast<std::uint32_t>(entry) + 1u;
            break;
        }
    }
    // This also keeps the start offset inside the body, where the body view
    // is about to move.
    if (!spanInside(start, newBodySize, oldBodySize)) return fail(kSectionCorrupt, static_cast<long>(section));

    header->sectionCount.set(1);
    header->footerCount.set(1);
    moveView(document->footers, document->footersRoom, sizeof(SectionFooter) * static_cast<std::uint64_t>(k));
    moveView(document->sectionHeaders, document->sectionHeadersRoom,
             sizeof(SectionHeader) * static_cast<std::uint64_t>(k));
    chosenHeader->number.set(0);  // the view now points at it
    moveView(document->body, document->bodyRoom, start);
    footer->vspanEndOffset.set(end);
    footer->vspanDataOffset.set(data);
    footer->vspanStartOffset.set(0);
    header->bodySize.set(newBodySize);
    return 0;
}

// Appending the sections of a second document to a first. The first document's
// section headers, body and footers views move to three new blocks that hold
// both parts; its header and palette stay in its own image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "operations.h"
#include "zarnic_messages.h"

namespace {

// The attached-block slot of each view the join re-points.
enum JoinSlot { kBodySlot, kSectionHeadersSlot, kFootersSlot };

// What a join reads from one document, checked against its image once.
struct JoinPart {
    std::uint64_t sections;  // records; a count of 0 or below means none
    std::uint64_t footers;
    std::uint64_t bodySize;
};

std::uint64_t records(std::int32_t count) { return count > 0 ? static_cast<std::uint64_t>(count) : 0; }

JoinPart partOf(const VoxelDocument *document) {
    const VoxelHeader *header = document->header;
    return {records(header->sectionCount.get()), records(header->footerCount.get()), header->bodySize.get()};
}

bool partInside(const VoxelDocument *document, const JoinPart &part) {
    std::uint64_t bodySize = 0;
    return bodyInside(document, &bodySize) &&
           sectionHeadersInside(document, static_cast<std::int64_t>(part.sections)) &&
           sectionFootersInside(document, static_cast<std::int64_t>(part.footers));
}

// A block for `size` bytes. An empty part still gets a block of its own, so a
// zero-byte request can never look like memory running out.
void *allocateBlock(std::uint64_t size) { return joinBlockAllocator(size > 0 ? static_cast<std::size_t>(size) : 1); }

// Fills a new block with the first document's part and, right after it, the second's.
void fillBlock(void *block, const void *first, std::uint64_t firstSize, const void *second,
               std::uint64_t secondSize) {
    std::uint8_t *to = static_cast<std::uint8_t *>(block);
    if (firstSize > 0) std::memcpy(to, first, static_cast<std::size_t>(firstSize));
    if (secondSize > 0) std::memcpy(to + firstSize, second, static_cast<std::size_t>(secondSize));
}

}  // namespace

void *(*joinBlockAllocator)(std::size_t size) = allocateForWriting;

int joinDocuments(VoxelDocument *first, VoxelDocument *second) {
    const JoinPart a = partOf(first);
    const JoinPart b = partOf(second);

    // The sums must fit the header's fields. Checked on the counts as they
    // stand, before the images, so a count that could never be joined is
    // reported as such.
    if (a.sections + b.sections > INT32_MAX || a.footers + b.footers > INT32_MAX ||
        a.bodySize + b.bodySize > UINT32_MAX)
        return fail(kJoinTooLarge);
    if (!partInside(first, a) || !partInside(second, b)) return fail(kFileCorrupt);

    if (std::memcmp(first->palette, second->palette, sizeof(Palette)) != 0) {
        // A warning: the join goes on with the first palette. Like every
        // message, it comes after whatever standard output already holds.
        std::fflush(stdout);
        std::fputs(kPalettesDiffer, stderr);
    }

    // Each block is attached as soon as its view points at it, so a join that
    // runs out of memory halfway leaves nothing that its document's release
    // does not free.
    const std::uint64_t bodySize = a.bodySize + b.bodySize;
    void *body = allocateBlock(bodySize);
    if (!body) return fail(kJoinNoMemory);
    fillBlock(body, first->body, a.bodySize, second->body, b.bodySize);
    attachBlock(first, kBodySlot, body);
    first->body = static_cast<std::uint8_t *>(body);
    first->bodyRoom = bodySize;

    // The second document is scratch: its records are renumbered and shifted
    // in its own image, then copied as they are.
    const std::uint64_t headersSize = sizeof(SectionHeader) * (a.sections + b.sections);
    void *headers = allocateBlock(headersSize);
    if (!headers) return fail(kJoinNoMemory);
    const std::uint32_t numberShift = static_cast<std::uint32_t>(a.sections);
    for (std::uint64_t i = 0; i < b.sections; ++i) {
        LeUint32 &number = second->sectionHeaders[i].number.bits;
        number.set(number.get() + numberShift);  // wraps, as the file's int32 would
    }
    fillBlock(headers, first->sectionHeaders, sizeof(SectionHeader) * a.sections, second->sectionHeaders,
              sizeof(SectionHeader) * b.sections);
    attachBlock(first, kSectionHeadersSlot, headers);
    first->sectionHeaders = static_cast<SectionHeader *>(headers);
    first->sectionHeadersRoom = headersSize;

    const std::uint64_t footersSize = sizeof(SectionFooter) * (a.footers + b.footers);
    void *footers = allocateBlock(footersSize);
    if (!footers) return fail(kJoinNoMemory);
    // The second file's regions now sit behind the first body. The offsets
    // wrap in 32 bits as stored; a wrapped one is refused by whoever reads it.
    const std::uint32_t offsetShift = static_cast<std::uint32_t>(a.bodySize);
    for (std::uint64_t i = 0; i < b.footers; ++i) {
        SectionFooter &footer = second->footers[i];
        footer.vspanStartOffset.set(footer.vspanStartOffset.get() + offsetShift);
        footer.vspanEndOffset.set(footer.vspanEndOffset.get() + offsetShift);
        footer.vspanDataOffset.set(footer.vspanDataOffset.get() + offsetShift);
    }
    fillBlock(footers, first->footers, sizeof(SectionFooter) * a.footers, second->footers,
              sizeof(SectionFooter) * b.footers);
    attachBlock(first, kFootersSlot, footers);
    first->footers = static_cast<SectionFooter *>(footers);
    first->footersRoom = footersSize;

    // The header last: until here the first document still describes its own file.
    VoxelHeader *header = first->header;
    header->bodySize.set(static_cast<std::uint32_t>(bodySize));
    header->sectionCount.set(static_cast<std::int32_t>(a.sections + b.sections));
    header->footerCount.set(static_cast<std::int32_t>(a.footers + b.footers));
    return 0;
}

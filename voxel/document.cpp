#include "document.h"

#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif


namespace {

// Views are stored ahead of the image; keep the image's start at a multiple of
// the block's alignment so nothing about the record layout depends on it.
constexpr std::size_t kImageAt = (sizeof(VoxelDocument) + 15) / 16 * 16;

VoxelDocument *allocateDocument(std::uint64_t imageSize) {
    void *block = allocateForWriting(kImageAt + static_cast<std::size_t>(imageSize));
    if (!block) return nullptr;
    VoxelDocument *document = new (block) VoxelDocument{};
    document->image = static_cast<std::uint8_t *>(block) + kImageAt;
    document->imageSize = imageSize;
    return document;
}

// Points the five views where the header's counts place the blocks. Counts
// that place a block beyond the image leave its view at the image's end with
// no room, so the file still loads and each reader refuses what is missing.
void setViews(VoxelDocument *document) {
    std::uint8_t *image = document->image;
    std::uint64_t size = document->imageSize;
    document->header = reinterpret_cast<VoxelHeader *>(image);
    document->palette = reinterpret_cast<Palette *>(image + sizeof(VoxelHeader));

    document->sectionHeaders = reinterpret_cast<SectionHeader *>(image + kHeaderAndPaletteSize);
    document->sectionHeadersRoom = size - kHeaderAndPaletteSize;

    std::int32_t sectionCount = document->header->sectionCount.get();
    std::uint64_t headersSize = sectionCount > 0 ? 28 * static_cast<std::uint64_t>(sectionCount) : 0;
    document->body = reinterpret_cast<std::uint8_t *>(document->sectionHeaders);
    document->bodyRoom = document->sectionHeadersRoom;
    moveView(document->body, document->bodyRoom, headersSize);

    document->footers = reinterpret_cast<SectionFooter *>(document->body);
    document->footersRoom = document->bodyRoom;
    moveView(document->footers, document->footersRoom, document->header->bodySize.get());
}

bool sizeAcceptable(std::uint64_t size) {
    return size >= kSmallestVoxelFile && size <= kLargestVoxelFile;
}

}  // namespace

VoxelDocument *allocateVoxelDocument(std::uint64_t imageSize, LoadFailure *failure) {
    VoxelDocument *document = nullptr;
    LoadFailure why = kLoadOk;
    if (!sizeAcceptable(imageSize))
        why = kLoadNotVoxel;  // refused before any memory is taken
    else if (!(document = allocateDocument(imageSize)))
        why = kLoadNoMemory;
    if (failure) *failure = why;
    return document;
}

VoxelDocument *finishVoxelDocument(VoxelDocument *document, LoadFailure *failure) {
    setViews(document);
    if (std::memcmp(document->image, kVoxelSignature, sizeof kVoxelSignature) == 0) return document;
    std::free(document);
    if (failure) *failure = kLoadNotVoxel;
    return nullptr;
}

VoxelDocument *loadVoxelDocumentFromBytes(const std::uint8_t *bytes, std::uint64_t size, LoadFailure *failure) {
    VoxelDocument *document = allocateVoxelDocument(size, failure);
    if (!document) return nullptr;
    std::memcpy(document->image, bytes, size);
    return finishVoxelDocument(document, failure);
}

void releaseVoxelDocument(VoxelDocument *document) {
    if (!document) return;
    for (void *block : document->attachedBlocks) std::free(block);
    std::free(document);
}

void *allocateForWriting(std::size_t size) {
    void *block = std::malloc(size);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Only the whole pages inside the block: the ones at its edges may be
    // shared with other allocations. A kernel without the request refuses
    // it, and the pages then arrive one fault at a time as before. Pages are
    // 4 KiB on x86 but 16 or 64 KiB on some ARM and POWER kernels, so the
    // size is the system's.
    static const long page = sysconf(_SC_PAGESIZE);
    constexpr std::size_t kWorthIt = std::size_t{64} << 10;
    if (block && size >= kWorthIt && page > 0 && (page & (page - 1)) == 0) {
        const std::uintptr_t mask = static_cast<std::uintptr_t>(page) - 1;
        std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + mask) & ~mask;
        std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~mask;
        if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
    }
#endif
    return block;
}

void attachBlock(VoxelDocument *document, int slot, void *block) {
    std::free(document->attachedBlocks[slot]);
    document->attachedBlocks[slot] = block;
}

SectionHeader *sectionHeaderAt(const VoxelDocument *document, std::int64_t index) {
    if (index < 0 || index >= document->header->sectionCount.get()) return nullptr;
    if (!spanInside(sizeof(SectionHeader) * static_cast<std::uint64_t>(index), sizeof(SectionHeader),
                    document->sectionHeadersRoom))
        return nullptr;
    return document->sectionHeaders + index;
}

SectionFooter *sectionFooterAt(const VoxelDocument *document, std::int64_t index) {
    if (index < 0 || index >= document->header->footerCount.get()) return nullptr;
    if (!spanInside(sizeof(SectionFooter) * static_cast<std::uint64_t>(index), sizeof(SectionFooter),
                    document->footersRoom))
        return nullptr;
    return document->footers + index;
}

bool bodyInside(const VoxelDocument *document, std::uint64_t *bodySize) {
    *bodySize = document->header->bodySize.get();
    return spanInside(0, *bodySize, document->bodyRoom);
}

bool sectionHeadersInside(const VoxelDocument *document, std::int64_t count) {
    std::uint64_t records = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    return spanInside(0, sizeof(SectionHeader) * records, document->sectionHeadersRoom);
}

bool sectionFootersInside(const VoxelDocument *document, std::int64_t count) {
    std::uint64_t records = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    return spanInside(0, sizeof(SectionFooter) * records, document->footersRoom);
}

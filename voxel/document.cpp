#include "document.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host.h"
#include "output.h"
#include "voxel_messages.h"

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

// Reads the file into a new document. Closes the file on every path before
// the caller prints anything.
LoadFailure readDocument(const char *fileName, VoxelDocument **loaded) {
    std::FILE *file = hostOpenFile(fileName, "rb");
    if (!file) return kLoadCannotOpen;
    // Unbuffered, the one fread is one read of the whole file, straight
    // into the image; buffered, the C library would pass its tail through
    // a buffer of its own.
    std::setvbuf(file, nullptr, _IONBF, 0);
    LoadFailure failure = kLoadOk;
    struct stat st;
    VoxelDocument *document = nullptr;
    if (fstat(fileno(file), &st) != 0) {
        failure = kLoadCannotOpen;
    } else if (!sizeAcceptable(static_cast<std::uint64_t>(st.st_size))) {
        failure = kLoadNotVoxel;  // refused before any memory is taken
    } else if (!(document = allocateDocument(static_cast<std::uint64_t>(st.st_size)))) {
        failure = kLoadNoMemory;
    } else if (std::fread(document->image, document->imageSize, 1, file) != 1) {
        failure = kLoadCannotOpen;
    } else {
        document->source = identityOfStream(file);
    }
    std::fclose(file);
    if (failure != kLoadOk) {
        std::free(document);
        return failure;
    }
    *loaded = document;
    return kLoadOk;
}

VoxelDocument *finishLoad(LoadFailure failure, VoxelDocument *document, const char *fileName) {
    if (failure == kLoadOk) {
        setViews(document);
        if (std::memcmp(document->image, kVoxelSignature, sizeof kVoxelSignature) == 0) return document;
        failure = kLoadNotVoxel;
        std::free(document);
    }
    fail(kLoadError, fileName, kLoadFailureTexts[failure]);
    return nullptr;
}

}  // namespace

VoxelDocument *loadVoxelDocument(const char *fileName) {
    VoxelDocument *document = nullptr;
    LoadFailure failure = readDocument(fileName, &document);
    return finishLoad(failure, document, fileName);
}

VoxelDocument *loadVoxelDocumentFromBytes(const std::uint8_t *bytes, std::uint64_t size,
                                          const char *fileName) {
    VoxelDocument *document = nullptr;
    LoadFailure failure = kLoadOk;
    if (!sizeAcceptable(size))
        failure = kLoadNotVoxel;
    else if (!(document = allocateDocument(size)))
        failure = kLoadNoMemory;
    else
        std::memcpy(document->image, bytes, size);
    return finishLoad(failure, document, fileName);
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

int saveVoxelDocument(const char *fileName, const VoxelDocument *document) {
    const VoxelHeader *header = document->header;
    std::int32_t sectionCount = header->sectionCount.get();
    std::int32_t footerCount = header->footerCount.get();
    std::uint64_t bodySize = header->bodySize.get();
    // An empty block cannot be written, and a block that runs past its view
    // would be read from outside the document: refuse both before the output
    // is opened, so nothing is created or cut.
    if (sectionCount <= 0 || footerCount <= 0 || bodySize == 0 ||
        !sectionHeadersInside(document, sectionCount) || !sectionFootersInside(document, footerCount) ||
        !bodyInside(document, &bodySize))
        return fail(kSaveError, fileName);
    const OutputBlock blocks[] = {
        {document->header, sizeof(VoxelHeader)},
        {document->palette, sizeof(Palette)},
        {document->sectionHeaders, sizeof(SectionHeader) * static_cast<std::uint64_t>(sectionCount)},
        {document->body, bodySize},
        {document->footers, sizeof(SectionFooter) * static_cast<std::uint64_t>(footerCount)},
    };
    if (writeOutputFile(fileName, blocks, sizeof blocks / sizeof blocks[0]) != 0)
        return fail(kSaveError, fileName);
    return 0;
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

// A loaded voxel file: one heap block holding five views and then the file image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

// True when [offset, offset + length) lies inside [0, limit). Unsigned 64-bit
// arithmetic, so no sum of 32-bit file values can wrap. Every range taken from
// a file goes through this question before anything reads it.
inline bool spanInside(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
    return offset <= limit && length <= limit - offset;
}

struct VoxelDocument {
    VoxelHeader *header;
    Palette *palette;
    SectionHeader *sectionHeaders;
    std::uint8_t *body;
    SectionFooter *footers;

    // How many bytes each movable view may reach from where it points: the rest
    // of the storage it points into. The header's counts come from the file and
    // may claim more than the file holds; a view that would start beyond its
    // storage points at the storage's end with no room at all.
    std::uint64_t sectionHeadersRoom;
    std::uint64_t bodyRoom;
    std::uint64_t footersRoom;

    std::uint64_t imageSize;
    // Blocks that an operation attached to the views; released with the document.
    void *attachedBlocks[3];
    std::uint8_t *image;  // the file's bytes exactly as read, right after this record
};

// The ways a load can fail; kLoadFailureTexts (reasons.h) holds the text of each.
enum LoadFailure { kLoadCannotOpen, kLoadNotVoxel, kLoadNoMemory, kLoadOk };

// A document made from a copy of `size` bytes. Yields it, or null with the
// reason in *failure (when failure is not null). Prints nothing; reading a
// file is voxel_file.h's.
VoxelDocument *loadVoxelDocumentFromBytes(const std::uint8_t *bytes, std::uint64_t size,
                                          LoadFailure *failure = nullptr);

// The two halves of that load, for a reader that fills the image itself (a
// file read straight into it). The first yields a document with room for
// imageSize bytes, or null with the reason; the second, once the image holds
// the bytes, sets up the views and checks the signature, and frees the
// document and yields null (kLoadNotVoxel) when it is not a voxel file.
VoxelDocument *allocateVoxelDocument(std::uint64_t imageSize, LoadFailure *failure);
VoxelDocument *finishVoxelDocument(VoxelDocument *document, LoadFailure *failure);

// Frees the document's block and every block attached to its views.
void releaseVoxelDocument(VoxelDocument *document);

// ---- Checked access: the one place that decides whether a record lies inside
// the document. Each answers null (or false) when the record is not wholly
// inside the storage of its view or beyond the count the header gives.

// Section header `index` (from 0), if index < sectionCount and it lies in its view.
SectionHeader *sectionHeaderAt(const VoxelDocument *document, std::int64_t index);

// Footer `index` (from 0), if index < footerCount and it lies in its view.
SectionFooter *sectionFooterAt(const VoxelDocument *document, std::int64_t index);

// The body's size, if the whole body (bodySize bytes) lies in its view.
bool bodyInside(const VoxelDocument *document, std::uint64_t *bodySize);

// Whether the first `count` records of each block lie in their views.
bool sectionHeadersInside(const VoxelDocument *document, std::int64_t count);
bool sectionFootersInside(const VoxelDocument *document, std::int64_t count);

// Moves a view forward inside its storage. A move beyond the storage leaves
// the view at the storage's end with no room, so nothing can be read through it.
template <typename Record>
void moveView(Record *&view, std::uint64_t &room, std::uint64_t bytes) {
    std::uint64_t step = bytes <= room ? bytes : room;
    view = reinterpret_cast<Record *>(reinterpret_cast<std::uint8_t *>(view) + step);
    room -= step;
}

// Points a view at a block the document now owns; freed by releaseVoxelDocument.
void attachBlock(VoxelDocument *document, int slot, void *block);

// std::malloc for a block that the caller is about to fill whole (a file
// image, a picture, a joined body); free it with std::free. On Linux a large
// block's pages are made present with one request instead of one fault at
// the first touch of each: malloc and one read of 1 MiB took 0.75 ms instead
// of 1.27 ms, and `zarnic -b` on the benchmark's input (b) went from 1.90 to
// 1.54 times its floor (bench/README.md, "What was changed for speed", row
// "3. and pages of large blocks made present at once").
void *allocateForWriting(std::size_t size);

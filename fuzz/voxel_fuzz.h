// Shared by the voxel fuzz targets: loading an input, the promises every
// operation makes about the document it leaves, and reading a result back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bitmap.h"
#include "document.h"
#include "fuzz_support.h"
#include "operations.h"

namespace fuzzing {

inline VoxelDocument *loadInput(const std::uint8_t *bytes, std::size_t size) {
    return loadVoxelDocumentFromBytes(bytes, size);
}

// An input whose byte 0 is a section number, as a signed byte, so that
// numbers below 1 and beyond the section count come up as often as good ones,
// and the rest a voxel file: its document, or null where it does not load.
inline VoxelDocument *loadSectionInput(const std::uint8_t *data, std::size_t size, int *section) {
    InputReader input{data, size};
    *section = static_cast<std::int8_t>(input.byte());
    return loadInput(input.data, input.size);
}

// The save sizes every block from the header's counts, so a document whose
// counts claim more than its views hold cannot be saved.
inline bool countsAgreeWithViews(const VoxelDocument *document) {
    std::uint64_t bodySize = 0;
    const VoxelHeader *header = document->header;
    return sectionHeadersInside(document, header->sectionCount.get()) &&
           sectionFootersInside(document, header->footerCount.get()) && bodyInside(document, &bodySize);
}

// A refused operation must leave the document exactly as it was loaded:
// every byte of the image and where every view points.
class Snapshot {
public:
    explicit Snapshot(const VoxelDocument *document)
        : views_(*document), image_(document->image, document->image + document->imageSize) {}

    bool unchanged(const VoxelDocument *document) const {
        return std::memcmp(&views_, document, sizeof views_) == 0 &&
               std::memcmp(image_.data(), document->image, image_.size()) == 0;
    }

private:
    VoxelDocument views_;
    std::vector<std::uint8_t> image_;
};

// The document with its file image moved into a block of exactly the image's
// size, apart from the record that holds the views. In the loaded document
// the record sits right before the image, in the same block, so a read a
// little before the image would land in the record unseen; here the
// sanitizer's guard zones lie on both sides of the image, and any read
// outside it is caught. Views that point into the image follow it; the
// rest (blocks an operation attached) are kept as they are.
class ImageOfItsOwn {
public:
    explicit ImageOfItsOwn(const VoxelDocument *document)
        : document_(*document), image_(static_cast<std::uint8_t *>(std::malloc(document->imageSize))) {
        if (!image_) std::abort();
        std::memcpy(image_, document->image, document->imageSize);
        follow(document_.header);
        follow(document_.palette);
        follow(document_.sectionHeaders);
        follow(document_.body);
        follow(document_.footers);
        document_.image = image_;
    }
    ~ImageOfItsOwn() { std::free(image_); }
    ImageOfItsOwn(const ImageOfItsOwn &) = delete;
    ImageOfItsOwn &operator=(const ImageOfItsOwn &) = delete;

    const VoxelDocument *document() const { return &document_; }

private:
    // A view may point just past the image's last byte, with no room left.
    template <typename Record>
    void follow(Record *&view) {
        auto at = reinterpret_cast<std::uintptr_t>(view);
        auto old = reinterpret_cast<std::uintptr_t>(document_.image);
        if (at >= old && at - old <= document_.imageSize)
            view = reinterpret_cast<Record *>(image_ + (at - old));
    }

    VoxelDocument document_;
    std::uint8_t *image_;
};

// The document as if it held only its section `number` (from 1): the same
// storage, with the section header and footer views moved forward to that
// section and a header of its own that counts one of each. What the report
// and the picture read through it goes through the same checked access.
struct OneSectionView {
    VoxelHeader header;
    VoxelDocument document;
};

inline void viewOneSection(const VoxelDocument *document, std::int32_t number, OneSectionView *view) {
    view->header = *document->header;
    view->header.sectionCount.set(1);
    view->header.footerCount.set(1);
    view->document = *document;
    view->document.header = &view->header;
    std::uint64_t before = static_cast<std::uint64_t>(number) - 1;
    moveView(view->document.sectionHeaders, view->document.sectionHeadersRoom, before * sizeof(SectionHeader));
    moveView(view->document.footers, view->document.footersRoom, before * sizeof(SectionFooter));
}

// Whether the columns of a planned picture span at most `limit` bytes of
// runs together, counting a byte again for every column that shares it.
inline bool columnsSpanAtMost(const PicturePlan &plan, std::uint64_t limit) {
    std::uint64_t total = 0;
    std::uint64_t columns = static_cast<std::uint64_t>(plan.sizeX) * plan.sizeY;
    for (std::uint64_t k = 0; k < columns && total <= limit; ++k) {
        std::int32_t start = readInt32At(plan.startTable + 4 * k);
        if (start == kEmptyVspan) continue;
        std::int64_t length = static_cast<std::int64_t>(readInt32At(plan.endTable + 4 * k)) - start + 1;
        if (length > 0) total += static_cast<std::uint64_t>(length);
    }
    return total <= limit;
}

// A picture is drawn in the read-back only when its columns span at most
// this much: every section whose columns lie side by side in a body of up to
// 1 MiB stays below it by far. Columns that share their runs can ask for
// billions of bytes walked, which the bitmap command walks up to a budget of
// its own before it refuses; drawing those is the bitmap target's work, and
// here it would leave time for little else.
constexpr std::uint64_t kReadBackSpanAtMost = std::uint64_t{1} << 16;

// The start table of a section of 255 x 255 columns.
constexpr std::uint32_t kLargestTableBytes = 4 * 255 * 255;

// Reads what an operation produced the way the next command would: the
// report and the picture of each of the given sections (numbered from 1,
// as on the command line). Anything the operation left pointing outside its
// storage shows up here. Only these sections are read, so a result of
// thousands of sections costs no more than one of a few.
inline void readBack(const VoxelDocument *document, std::initializer_list<std::int32_t> sections) {
    std::int32_t count = document->header->sectionCount.get();
    std::int32_t done = 0;  // the last section read, so that none is read twice
    for (std::int32_t number : sections) {
        if (number < 1 || number > count || number == done) continue;
        done = number;
        OneSectionView view;
        viewOneSection(document, number, &view);
        // The report counts through every entry before the end table, which
        // a footer may put anywhere in the body; past the tables of the
        // largest section there are that is the report target's work. An end
        // offset below the start offset counts nothing.
        const SectionFooter *footer = sectionFooterAt(&view.document, 0);
        if (!footer || footer->vspanEndOffset.get() <= footer->vspanStartOffset.get() ||
            footer->vspanEndOffset.get() - footer->vspanStartOffset.get() <= kLargestTableBytes)
            printVoxelInfo(&view.document, reportSink());
        PicturePlan plan;
        if (planSectionPicture(&view.document, 1, &plan) == PictureResult::ok &&
            !columnsSpanAtMost(plan, kReadBackSpanAtMost))
            continue;
        std::uint8_t *picture = nullptr;
        std::uint64_t size = 0;
        DecodeStop stop;
        composeSectionPicture(&view.document, 1, &picture, &size, &stop);
        std::free(picture);
    }
}

}  // namespace fuzzing

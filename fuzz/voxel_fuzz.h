// Shared by the voxel fuzz targets: loading an input, the promises every
// operation makes about the document it leaves, and reading a result back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap.h"
#include "document.h"
#include "fuzz_support.h"
#include "operations.h"

namespace fuzzing {

inline VoxelDocument *loadInput(const std::uint8_t *bytes, std::size_t size) {
    return loadVoxelDocumentFromBytes(bytes, size, "fuzz input");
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

// Reads what an operation produced the way the next command would: the
// report, and the picture of the first and the last section. Anything the
// operation left pointing outside its storage shows up here.
inline void readBack(const VoxelDocument *document) {
    printVoxelInfo(document, reportSink());
    std::int32_t last = document->header->sectionCount.get();
    for (std::int32_t section : {std::int32_t{1}, last}) {
        std::uint8_t *picture = nullptr;
        std::uint64_t size = 0;
        DecodeStop stop;
        composeSectionPicture(document, section, &picture, &size, &stop);
        std::free(picture);
        if (last <= 1) break;
    }
}

}  // namespace fuzzing

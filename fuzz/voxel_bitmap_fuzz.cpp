// Byte 0 is the section number, as a signed byte, so numbers below 1 and
// beyond the section count come up as often as good ones. The rest is a voxel
// file, whose section is composed into a picture in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "voxel_fuzz.h"

namespace {

// Where a corruption report's addresses may point: inside the loaded image.
bool insideImage(const VoxelDocument *document, const void *address) {
    auto at = reinterpret_cast<std::uintptr_t>(address);
    auto image = reinterpret_cast<std::uintptr_t>(document->image);
    return at >= image && at - image < document->imageSize;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzing::quietStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzing::InputReader input{data, size};
    const auto section = static_cast<std::int8_t>(input.byte());
    VoxelDocument *document = fuzzing::loadInput(input.data, input.size);
    if (!document) return 0;

    fuzzing::Snapshot before(document);
    std::uint8_t *picture = nullptr;
    std::uint64_t pictureSize = 0;
    DecodeStop stop;
    PictureResult result = composeSectionPicture(document, section, &picture, &pictureSize, &stop);
    if (result == PictureResult::ok) {
        // Two rows of at least 16 bytes under a 54-byte header, whatever the sizes.
        fuzzing::require(picture && pictureSize >= 54 + 5 * 16 && picture[0] == 'B' && picture[1] == 'M',
                         "a composed picture is not a whole picture file");
    }
    if (result == PictureResult::streamCorrupt) {
        fuzzing::require(insideImage(document, stop.stoppedAfter) && insideImage(document, stop.markedEnd),
                         "a corruption report names an address outside the image");
    }
    std::free(picture);
    fuzzing::require(before.unchanged(document), "composing a picture changed the document");
    releaseVoxelDocument(document);
    return 0;
}

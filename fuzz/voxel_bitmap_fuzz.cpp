// Byte 0 is the section number, as a signed byte, so numbers below 1 and
// beyond the section count come up as often as good ones. The rest is a voxel
// file, whose section is composed into a picture in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "voxel_fuzz.h"

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int section = 0;
    VoxelDocument *document = fuzzing::loadSectionInput(data, size, &section);
    if (!document) return 0;

    // The picture is composed from a copy whose image has a block of its own,
    // so a read anywhere outside the image is caught. A corruption report's
    // addresses are only numbers: a vspan that decodes nothing may name
    // places far outside the document, and nothing is read there.
    const fuzzing::ImageOfItsOwn own(document);
    fuzzing::Snapshot before(own.document());
    std::uint8_t *picture = nullptr;
    std::uint64_t pictureSize = 0;
    DecodeStop stop;
    PictureResult result = composeSectionPicture(own.document(), section, &picture, &pictureSize, &stop);
    if (result == PictureResult::ok) {
        // Two rows of at least 16 bytes under a 54-byte header, whatever the sizes.
        fuzzing::require(picture && pictureSize >= 54 + 5 * 16 && picture[0] == 'B' && picture[1] == 'M',
                         "a composed picture is not a whole picture file");
    }
    if (result == PictureResult::streamCorrupt) {
        const SectionFooter *footer = sectionFooterAt(own.document(), section - 1);
        fuzzing::require(footer && stop.x >= 0 && stop.x < footer->sizeX && stop.y >= 0 && stop.y < footer->sizeY &&
                             stop.z >= 0,
                         "a corruption report names no vspan of the section");
    }
    std::free(picture);
    fuzzing::require(before.unchanged(own.document()), "composing a picture changed the document");
    releaseVoxelDocument(document);
    return 0;
}

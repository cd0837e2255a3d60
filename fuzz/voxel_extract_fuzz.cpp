// Byte 0 is the section number, as a signed byte; the rest is a voxel file.
// The section is extracted and the result saved into a discarding sink.
#include <cstddef>
#include <cstdint>

#include "voxel_fuzz.h"

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int section = 0;
    VoxelDocument *document = fuzzing::loadSectionInput(data, size, &section);
    if (!document) return 0;

    fuzzing::Snapshot before(document);
    if (extractSection(document, section) == 0) {
        fuzzing::require(document->header->sectionCount.get() == 1 && document->header->footerCount.get() == 1,
                         "an extracted document holds other than one section");
        fuzzing::require(fuzzing::countsAgreeWithViews(document),
                         "an extracted document claims more than its views hold");
        saveVoxelDocument(fuzzing::discardPath(), document);
        fuzzing::readBack(document, {1});
    } else {
        fuzzing::require(before.unchanged(document), "a refused extraction changed the document");
    }
    releaseVoxelDocument(document);
    return 0;
}

// Bytes 0 to 3 are the factor's float32 bits, little-endian, so zeros of
// both signs, negatives, subnormals, infinities and NaNs all come up. The rest
// is a voxel file; its bounds are scaled and the result saved into a sink.
#include <cstddef>
#include <cstdint>

#include "voxel_fuzz.h"

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzing::InputReader input{data, size};
    const float factor = bitsToFloat(input.uint32());
    VoxelDocument *document = fuzzing::loadInput(input.data, input.size);
    if (!document) return 0;

    fuzzing::Snapshot before(document);
    if (rescaleBounds(document, factor) == 0) {
        fuzzing::require(!(factor <= 0), "a factor at or below zero was accepted");
        saveVoxelDocument(fuzzing::discardPath(), document);
        fuzzing::readBack(document, {1, document->header->sectionCount.get()});
    } else {
        fuzzing::require(before.unchanged(document), "a refused rescaling changed the document");
    }
    releaseVoxelDocument(document);
    return 0;
}

// The whole input is a voxel file; the report on it is printed into a sink.
#include <cstddef>
#include <cstdint>

#include "voxel_fuzz.h"

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    VoxelDocument *document = fuzzing::loadInput(data, size);
    if (!document) return 0;
    fuzzing::Snapshot before(document);
    printVoxelInfo(document, fuzzing::reportSink());
    fuzzing::require(before.unchanged(document), "the report changed the document");
    releaseVoxelDocument(document);
    return 0;
}

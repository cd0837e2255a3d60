// Byte 0 picks which of the join's three block requests fails (0 or a
// multiple of 4: none), so the paths that run out of memory halfway are
// explored too. Bytes 1 to 3 are a split position, little-endian. The rest,
// the payload, is joined with a second copy of itself; then the payload's
// bytes before the split are joined with those from the split on. Each
// successful join is saved into a sink and read back.
#include <cstddef>
#include <cstdint>

#include "voxel_fuzz.h"

namespace {

int requestsUntilFailure = 0;  // the request that fails, counting from 1; 0: none

// The join's own allocator, taken at start-up, serves every request but the
// one chosen to fail.
void *(*realAllocator)(std::size_t) = nullptr;

void *failingAllocator(std::size_t size) {
    if (requestsUntilFailure > 0 && --requestsUntilFailure == 0) return nullptr;
    return realAllocator(size);
}

void join(const std::uint8_t *first, std::size_t firstSize, const std::uint8_t *second, std::size_t secondSize,
          int failingRequest) {
    VoxelDocument *a = fuzzing::loadInput(first, firstSize);
    VoxelDocument *b = a ? fuzzing::loadInput(second, secondSize) : nullptr;
    if (a && b) {
        // A first document that agrees with its counts still agrees after the
        // join, whether it succeeded, was refused or ran out of memory.
        bool agreed = fuzzing::countsAgreeWithViews(a);
        const std::int32_t firstCount = a->header->sectionCount.get();
        requestsUntilFailure = failingRequest;
        int status = joinDocuments(a, b);
        requestsUntilFailure = 0;
        if (status == 0 || agreed)
            fuzzing::require(fuzzing::countsAgreeWithViews(a), "a joined document claims more than its views hold");
        if (status == 0) {
            saveVoxelDocument(fuzzing::discardPath(), a);
            // The first and the last of the appended sections, whose
            // offsets and numbers the join rewrote; the last one also ends
            // every block the join made.
            const std::int32_t count = a->header->sectionCount.get();
            fuzzing::readBack(a, {firstCount < count ? firstCount + 1 : count, count});
        }
    }
    releaseVoxelDocument(a);
    releaseVoxelDocument(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzing::quietStandardError();
    realAllocator = joinBlockAllocator;
    joinBlockAllocator = failingAllocator;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzing::InputReader input{data, size};
    const int failingRequest = input.byte() % 4;
    std::size_t split = input.byte();
    split |= static_cast<std::size_t>(input.byte()) << 8;
    split |= static_cast<std::size_t>(input.byte()) << 16;
    if (split > input.size) split = input.size;

    join(input.data, input.size, input.data, input.size, failingRequest);
    join(input.data, split, input.data + split, input.size - split, failingRequest);
    return 0;
}

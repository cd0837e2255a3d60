// A fixed list of blocks, written as an output composed piece by piece: the
// same on every system.
#include "output.h"

namespace {

struct FixedBlocks {
    const OutputBlock *blocks;
    std::size_t count, next;
};

int handOverFixedBlocks(void *context, OutputBlock *blocks, int room) {
    FixedBlocks *list = static_cast<FixedBlocks *>(context);
    int given = 0;
    while (given < room && list->next < list->count) blocks[given++] = list->blocks[list->next++];
    return given;
}

}  // namespace

int writeOutputFile(const char *path, const OutputBlock *blocks, std::size_t count, const OutputOptions *options) {
    FixedBlocks list{blocks, count, 0};
    OutputOptions sized = options ? *options : OutputOptions{};
    sized.knownSize = 0;
    for (std::size_t i = 0; i < count; ++i) sized.knownSize += blocks[i].size;
    return writeOutputFileFrom(path, handOverFixedBlocks, &list, &sized);
}

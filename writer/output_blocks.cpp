// What the writer does the same on every system: the refusal of the input
// file, and a fixed list of blocks written as an output composed piece by piece.
#include "output.h"
#include "output_system.h"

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

int writeOutputFileFrom(const char *path, OutputProducer produce, void *context, const OutputOptions *options) {
    if (options && sameFile(options->notOver, identityOfPath(path))) return kOutputIsNotOver;
    return writeChosenOutput(path, produce, context);
}

int writeOutputFile(const char *path, const OutputBlock *blocks, std::size_t count, const OutputOptions *options) {
    FixedBlocks list{blocks, count, 0};
    return writeOutputFileFrom(path, handOverFixedBlocks, &list, options);
}

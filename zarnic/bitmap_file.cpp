// The bitmap command: the picture composed in memory (bitmap.cpp), then
// written as the output file.
#include <cstdio>
#include <cstdlib>

#include "bitmap.h"
#include "operations.h"
#include "output.h"
#include "zarnic_messages.h"

int exportSectionBitmap(const VoxelDocument *document, std::int32_t section, const char *outputPath,
                        const FileIdentity &input) {
    std::uint8_t *picture = nullptr;
    std::uint64_t size = 0;
    DecodeStop stop;
    const PictureResult composed = composeSectionPicture(document, section, &picture, &size, &stop);
    if (composed == PictureResult::noMemory) return fail(kBitmapNoMemory);
    if (composed != PictureResult::ok) return failLines(describeSectionRefusal(composed, section, stop));
    // The output is touched only now, with the whole picture composed; the
    // writer replaces an existing file only once every byte is written, and
    // never writes over the model the picture was drawn from.
    const OutputBlock block{picture, size};
    const OutputOptions options{input};
    const int written = writeOutputFile(outputPath, &block, 1, &options);
    std::free(picture);
    if (const char *why = outputRefusalReason(written)) return fail(kOutputRefused, outputPath, why);
    if (written != 0) return fail(kOutputWriteError, outputPath);
    std::printf(kBitmapSaved, static_cast<long>(section), outputPath);
    return 0;
}

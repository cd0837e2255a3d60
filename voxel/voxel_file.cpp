#include "voxel_file.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "host.h"

VoxelDocument *readVoxelFile(const char *fileName, LoadFailure *failure, FileIdentity *source) {
    *source = FileIdentity{false, 0, 0};
    std::FILE *file = hostOpenFile(fileName, "rb");
    if (!file) {
        *failure = kLoadCannotOpen;
        return nullptr;
    }
    // Unbuffered, the one fread is one read of the whole file, straight
    // into the image; buffered, the C library would pass its tail through
    // a buffer of its own.
    std::setvbuf(file, nullptr, _IONBF, 0);
    struct stat st;
    VoxelDocument *document = nullptr;
    if (fstat(fileno(file), &st) != 0) {
        *failure = kLoadCannotOpen;
    } else if ((document = allocateVoxelDocument(static_cast<std::uint64_t>(st.st_size), failure)) &&
               std::fread(document->image, document->imageSize, 1, file) != 1) {
        *failure = kLoadCannotOpen;
        std::free(document);
        document = nullptr;
    } else if (document) {
        *source = identityOfStream(file);
    }
    // Closed on every path before the caller prints anything.
    std::fclose(file);
    return document ? finishVoxelDocument(document, failure) : nullptr;
}

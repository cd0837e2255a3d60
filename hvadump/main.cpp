// hvadump FILE: checks an HVA file against the counts in its header and
// prints its header, section names and every matrix of every frame.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "hva_format.h"
#include "hva_messages.h"
#include "hva_report.h"

using namespace hvadump;

namespace {

int runHvadump(int argc, char **argv) {
    // SIGPIPE keeps its default action: a reader that goes away ends the
    // run quietly, as it ends cat. Every other failed write is reported.
    if (argc != 2) return fail(kMustSupplyFileName);

    // The input stays open until the program ends.
    std::FILE *file = hostOpenFile(argv[1], "rb");
    if (!file) return fail(kCouldntOpenFile);

    // The size comes from the file system, so nothing is allocated or read
    // for a file that cannot be HVA.
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return fail(kCouldntGetFileSize);
    if (info.st_size < 0 || !hvaFileSizeInBounds(static_cast<std::uint64_t>(info.st_size)))
        return fail(kNotHvaFormat);
    auto size = static_cast<std::size_t>(info.st_size);

    auto *image = static_cast<std::uint8_t *>(std::malloc(size));
    if (!image) return fail(kCouldntAllocate);
    int status = std::fread(image, size, 1, file) == 1 ? printHvaReport(image, size, stdout)
                                                       : fail(kErrorReadingFile);
    // Ending the program would return the block as well; freeing it keeps
    // leak checkers quiet about a block that was never lost.
    std::free(image);
    return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t **argv) { return runHvadump(argc, hostStart(argc, argv)); }
#else
int main(int argc, char **argv) { return runHvadump(argc, argv); }
#endif

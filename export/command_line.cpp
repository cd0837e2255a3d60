// zarnic-export's command line: [section] input output, the format from the
// output's extension.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "export_command.h"
#include "export_messages.h"
#include "formats.h"
#include "host.h"
#include "voxel_messages.h"

namespace {

enum class Format { unknown, glb, vox };

Format formatOf(const char *path) {
    const std::size_t length = std::strlen(path);
    if (length < 4) return Format::unknown;
    char extension[5] = {};
    for (int i = 0; i < 4; ++i)
        extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[length - 4 + i])));
    if (std::strcmp(extension, ".glb") == 0) return Format::glb;
    if (std::strcmp(extension, ".vox") == 0) return Format::vox;
    return Format::unknown;
}

// A section number is decimal digits alone, at most the largest int32.
bool parseSection(const char *text, std::int32_t *section) {
    if (*text == '\0') return false;
    std::int64_t value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = 10 * value + (*p - '0');
        if (value > INT32_MAX) return false;
    }
    *section = static_cast<std::int32_t>(value);
    return true;
}

// Standard output is checked once, at the end, as zarnic does.
int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fail(kStdoutFailed);
        return 1;
    }
    return status;
}

int chooseExport(int n, char **args) {
    // Asked for, the usage is the output and the run a success; a file
    // cannot be named --help or --version here, as one argument names none.
    if (n == 0 || (n == 1 && std::strcmp(args[1], "--help") == 0)) {
        std::fputs(kExportUsageText, stdout);
        return 0;
    }
    if (n == 1 && std::strcmp(args[1], "--version") == 0) {
        std::printf(kExportVersion, ZARNIC_VERSION);
        return 0;
    }
    if (n != 2 && n != 3) {
        std::fputs(kExportUsageText, stderr);
        return 1;
    }
    std::int32_t section = kWholeModel;  // where the format holds one
    if (n == 3 && !parseSection(args[1], &section)) return fail(kExportInvalidSection, args[1]);
    const char *input = args[n - 1];
    const char *output = args[n];
    const Format format = formatOf(output);
    if (format == Format::unknown) return fail(kExportUnknownFormat, output);
    if (format == Format::vox && n == 2) section = 1;

    VoxelDocument *document = loadVoxelDocument(input);
    if (!document) return 1;
    int status = format == Format::glb ? exportGlb(document, section, output) : exportVox(document, section, output);
    releaseVoxelDocument(document);
    if (status == 0) {
        if (section == kWholeModel)
            std::printf(kExportModelSaved, output);
        else
            std::printf(kExportSectionSaved, static_cast<long>(section), output);
    }
    return status;
}

}  // namespace

int runExport(int argc, char **argv) {
    // As in zarnic: a run lives for milliseconds, and its growing lists of
    // cells and faces would otherwise each take a mapping of their own at
    // every step, and fault in its pages again.
    hostKeepBlocksOnHeap(std::size_t{256} << 20);
    return finish(chooseExport(argc - 1, argv));
}

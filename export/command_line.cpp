// zarnic-export's command line: [section] input output, the format from the
// output's extension.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "export_command.h"
#include "export_messages.h"
#include "baked.h"
#include "formats.h"
#include "output.h"
#include "host.h"
#include "model_mesh.h"
#include "voxel_file.h"

namespace {

enum class Format { unknown, glb, vox, stl, ply, obj };

Format formatOf(const char *path) {
    const std::size_t length = std::strlen(path);
    if (length < 4) return Format::unknown;
    char extension[5] = {};
    for (int i = 0; i < 4; ++i)
        extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[length - 4 + i])));
    if (std::strcmp(extension, ".glb") == 0) return Format::glb;
    if (std::strcmp(extension, ".vox") == 0) return Format::vox;
    if (std::strcmp(extension, ".stl") == 0) return Format::stl;
    if (std::strcmp(extension, ".ply") == 0) return Format::ply;
    if (std::strcmp(extension, ".obj") == 0) return Format::obj;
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

// A scale is a decimal number, from a millionth to a million: beyond that
// no model is meant, and positions could leave the floats.
bool parseScale(const char *text, double *scale) {
    if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return false;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value >= 1e-6 && value <= 1e6)) return false;
    *scale = value;
    return true;
}

// The writer's result as the program reports it.
int reportWritten(int written, const char *path) {
    if (const char *why = outputRefusalReason(written)) return fail(kOutputRefused, path, why);
    if (written != 0) return fail(kOutputWriteError, path);
    return 0;
}

// Writes one composed file, as every format does: never over the input.
int writeComposed(const char *path, const void *bytes, std::size_t size, const FileIdentity &input) {
    const OutputBlock block{bytes, size};
    const OutputOptions options{input};
    return reportWritten(writeOutputFile(path, &block, 1, &options), path);
}

// Writes STL or PLY as it is composed, never over the input.
int writeBaked(const char *path, const ModelMesh &model, const Palette *palette, const FileIdentity &input) {
    BakedStream *stream = composeBaked(model, palette);
    if (!stream) return fail(kExportTooManyFaces, static_cast<unsigned long>(kMostFaceRects));
    const OutputOptions options{input, bakedSize(stream)};
    const int written = writeOutputFileFrom(path, handOverBaked, stream, &options);
    releaseBaked(stream);
    return reportWritten(written, path);
}

// The formats written from the merged mesh: glTF, STL, PLY and OBJ.
int exportMesh(const VoxelDocument *document, Format format, std::int32_t section, const ExportOptions &options,
               const char *output, const FileIdentity &source) {
    ModelMesh model;
    ExportReport found;
    if (buildModelMesh(document, section, options, &model, &found) != 0) return failExport(found);
    printSectionWarnings(model.warnings);
    if (format == Format::glb) return exportGlb(document, model, output, source);
    try {
        if (format == Format::obj) {
            // The materials beside it, named as it is with .mtl for .obj,
            // and written first: the OBJ file is what names them.
            std::string materials(output);
            materials.replace(materials.size() - 4, 4, ".mtl");
            const std::size_t slash = materials.find_last_of("/\\");
            const std::string text = mtlText(model, *document->palette);
            if (writeComposed(materials.c_str(), text.data(), text.size(), source) != 0) return 1;
            ObjStream *obj = composeObj(model, slash == std::string::npos ? materials : materials.substr(slash + 1));
            const OutputOptions options{source};
            const int written = writeOutputFileFrom(output, handOverObj, obj, &options);
            releaseObj(obj);
            return reportWritten(written, output);
        }
        return writeBaked(output, model, format == Format::stl ? nullptr : document->palette, source);
    } catch (const std::bad_alloc &) {
        return fail(kExportNoMemory);
    }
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
    if (n == 1 && std::strcmp(args[1], "--help") == 0) {
        std::fputs(kExportUsageText, stdout);
        return 0;
    }
    if (n == 1 && std::strcmp(args[1], "--version") == 0) {
        std::printf(kExportVersion, ZARNIC_VERSION);
        return 0;
    }
    // Leading options, each in full: --scale F and --no-transform.
    ExportOptions options;
    while (n > 0 && std::strncmp(args[1], "--", 2) == 0) {
        if (std::strcmp(args[1], "--no-transform") == 0) {
            options.byTransform = false;
        } else if (std::strcmp(args[1], "--scale") == 0 && n >= 2) {
            if (!parseScale(args[2], &options.scale)) return fail(kExportInvalidScale, args[2]);
            ++args;
            --n;
        } else {
            break;
        }
        ++args;
        --n;
    }
    if (n == 0) {
        std::fputs(kExportUsageText, stdout);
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
    if (format == Format::vox && options.scale != 1) return fail(kExportVoxScale);

    LoadFailure failure = kLoadOk;
    FileIdentity source{};
    VoxelDocument *document = readVoxelFile(input, &failure, &source);
    if (!document) return fail(kLoadError, input, kLoadFailureTexts[failure]);
    const int status = format == Format::vox ? exportVox(document, section, options.byTransform, output, source)
                                             : exportMesh(document, format, section, options, output, source);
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

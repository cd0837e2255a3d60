#include "hva_report.h"

#include <algorithm>
#include <cstdarg>

#include "element_format.h"
#include "hva_format.h"
#include "hva_messages.h"

namespace hvadump {

namespace {

// The report is gathered in blocks this large and written with one fwrite
// each, so even a megabyte of matrices costs only a few dozen writes.
constexpr std::size_t kBlockSize = std::size_t{1} << 16;

// Room that any single line of the report fits in: a row is a tab, four
// elements and the line end; a name line holds two indices of at most ten
// digits and a name of at most sixteen bytes.
constexpr std::size_t kLineMax = 256;
static_assert(1 + 4 * kElementTextMax + 1 <= kLineMax);

struct ReportOutput {
    std::FILE *stream;
    bool failed;       // a write fell short; nothing more is attempted
    std::size_t used;  // bytes of text waiting in block
    char block[kBlockSize];
};

void writeBlock(ReportOutput &output) {
    if (output.used != 0 && !output.failed &&
        std::fwrite(output.block, 1, output.used, output.stream) != output.used)
        output.failed = true;
    output.used = 0;
}

// Makes sure one more line fits in the block and returns where it goes.
char *lineSpace(ReportOutput &output) {
    if (kBlockSize - output.used < kLineMax) writeBlock(output);
    return output.block + output.used;
}

void endLine(ReportOutput &output, const char *end) {
    output.used = static_cast<std::size_t>(end - output.block);
}

// Appends a line made from a format. Every line the report prints this way
// fits in kLineMax; a longer one would be cut rather than overrun the block.
[[gnu::format(printf, 2, 3)]] void printLine(ReportOutput &output, const char *format, ...) {
    char *line = lineSpace(output);
    std::va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, kLineMax, format, args);
    va_end(args);
    if (length > 0) output.used += std::min(static_cast<std::size_t>(length), kLineMax - 1);
}

char *appendText(char *out, const char *text) {
    while (*text) *out++ = *text++;
    return out;
}

void printRow(ReportOutput &output, const LeFloat32 (&row)[4]) {
    char *out = appendText(lineSpace(output), kRowStart);
    for (const LeFloat32 &element : row) out = formatElement(out, element.get());
    endLine(output, appendText(out, kRowEnd));
}

// The field's text as a C string: up to its first NUL, and never past its
// sixteen bytes when it holds none.
struct FieldText {
    char text[sizeof(HvaText) + 1];
};

FieldText fieldText(const HvaText &field) {
    FieldText result{};
    for (std::size_t i = 0; i < sizeof field.text && field.text[i] != 0; ++i)
        result.text[i] = static_cast<char>(field.text[i]);
    return result;
}

// Hands everything gathered to the stream and learns whether all of it,
// including what stdio still held, was taken.
bool finishOutput(ReportOutput &output) {
    writeBlock(output);
    if (std::fflush(output.stream) != 0 || std::ferror(output.stream)) output.failed = true;
    return !output.failed;
}

}  // namespace

int fail(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return 1;
}

int printHvaReport(const std::uint8_t *image, std::size_t size, std::FILE *out) {
    if (!hvaFileSizeInBounds(size)) return fail(kNotHvaFormat);
    const auto *header = reinterpret_cast<const HvaHeader *>(image);
    std::uint32_t frameCount = header->frameCount.get();
    std::uint32_t sectionCount = header->sectionCount.get();

    ReportOutput output;  // the block is filled before it is read, so it is left uninitialised
    output.stream = out;
    output.failed = false;
    output.used = 0;
    printLine(output, kFilePathLine, fieldText(header->filePath).text);
    printLine(output, kFramesLine, static_cast<unsigned long>(frameCount));
    printLine(output, kSectionsLine, static_cast<unsigned long>(sectionCount));

    if (!hvaSizeMatchesCounts(frameCount, sectionCount, size)) {
        // The header lines belong on the stream before the complaint about them.
        if (!finishOutput(output)) return fail(kErrorWritingOutput);
        return fail(kSizeMismatch);
    }

    // The size rule holds, so frameCount * sectionCount matrices follow the
    // names, and both indices stay far below INT_MAX.
    const auto *names = reinterpret_cast<const HvaText *>(image + sizeof(HvaHeader));
    const auto *matrices = reinterpret_cast<const HvaMatrix *>(names + sectionCount);
    // With no sections there is nothing to print, however many frames are
    // claimed, so the frames are not even counted through.
    for (std::uint32_t frame = 0; frame < frameCount && sectionCount != 0; ++frame) {
        for (std::uint32_t section = 0; section < sectionCount && !output.failed; ++section) {
            printLine(output, kFrameLine, static_cast<int>(frame), static_cast<int>(section),
                      fieldText(names[section]).text);
            const HvaMatrix &matrix = matrices[std::size_t{frame} * sectionCount + section];
            for (const auto &row : matrix.element) printRow(output, row);
        }
    }
    if (!finishOutput(output)) return fail(kErrorWritingOutput);
    return 0;
}

}  // namespace hvadump

#include "hva_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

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

// The frame line comes once per matrix, too often for vsnprintf, so it is
// composed here. Its format is cut at its conversions when the program is
// compiled, and the text still comes from kFrameLine alone.
struct FramePieces {
    char text[4][32];
    std::size_t length[4];
    bool valid;  // text with %i, %i and %s, in this order
};

constexpr FramePieces splitFrameLine() {
    constexpr char kConversions[] = {'i', 'i', 's'};
    FramePieces pieces{};
    std::size_t piece = 0;
    for (const char *c = kFrameLine; *c != 0; ++c) {
        if (*c == '%') {
            if (piece == 3 || c[1] != kConversions[piece]) return pieces;
            ++c;
            ++piece;
        } else if (pieces.length[piece] == sizeof pieces.text[piece]) {
            return pieces;
        } else {
            pieces.text[piece][pieces.length[piece]++] = *c;
        }
    }
    pieces.valid = piece == 3;
    return pieces;
}

constexpr FramePieces kFramePieces = splitFrameLine();
static_assert(kFramePieces.valid, "the frame line is composed for the conversions %i, %i and %s");
static_assert(sizeof kFramePieces.text + 2 * 10 + sizeof(HvaText) <= kLineMax);

char *appendPiece(char *out, int piece) {
    std::memcpy(out, kFramePieces.text[piece], kFramePieces.length[piece]);
    return out + kFramePieces.length[piece];
}

// A frame or section index in decimal, as %i prints it: they stay below 2^31.
char *appendIndex(char *out, std::uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

void printFrameLine(ReportOutput &output, std::uint32_t frame, std::uint32_t section, const HvaText &name) {
    char *out = appendPiece(lineSpace(output), 0);
    out = appendPiece(appendIndex(out, frame), 1);
    out = appendPiece(appendIndex(out, section), 2);
    // The name up to its NUL, and never past its sixteen bytes.
    for (std::size_t i = 0; i < sizeof name.text && name.text[i] != 0; ++i) *out++ = static_cast<char>(name.text[i]);
    endLine(output, appendPiece(out, 3));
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
            printFrameLine(output, frame, section, names[section]);
            const HvaMatrix &matrix = matrices[std::size_t{frame} * sectionCount + section];
            for (const auto &row : matrix.element) printRow(output, row);
        }
    }
    if (!finishOutput(output)) return fail(kErrorWritingOutput);
    return 0;
}

}  // namespace hvadump

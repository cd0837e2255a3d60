// Choosing the command from the arguments, and running it: load, operate,
// save, release, and only then the success line.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "operations.h"
#include "zarnic_messages.h"

namespace {

// Base-10 text to a 32-bit number as strtol reads it: white space, a sign,
// digits up to the first other character; out-of-range values become the
// nearest end of the 32-bit range on every host, whatever the width of long.
std::int32_t parseSectionNumber(const char *text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

float parseFactor(const char *text) { return static_cast<float>(std::strtod(text, nullptr)); }

// Standard output is checked once, at the end: a report or success line that
// did not reach it makes the run a failure. A reader that has gone away is
// the exception: SIGPIPE keeps its default action, so the write into the
// closed pipe ends the run quietly, with the signal, as it ends cat.
int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fail(kStdoutFailed);
        return 1;
    }
    return status;
}

int runReport(const char *input) {
    VoxelDocument *document = loadVoxelDocument(input);
    if (!document) return 1;
    int status = printVoxelInfo(document, stdout);
    releaseVoxelDocument(document);
    return status;
}

int runBitmap(std::int32_t section, const char *input, const char *output) {
    FileIdentity source{};
    VoxelDocument *document = loadVoxelDocument(input, &source);
    if (!document) return 1;
    int status = exportSectionBitmap(document, section, output, source);
    releaseVoxelDocument(document);
    return status;
}

int runExtract(std::int32_t section, const char *input, const char *output) {
    VoxelDocument *document = loadVoxelDocument(input);
    int status = 1;
    if (document && extractSection(document, section) == 0 && saveVoxelDocument(output, document) == 0)
        status = 0;
    releaseVoxelDocument(document);
    if (status == 0) std::printf(kSavedSection, static_cast<long>(section), output);
    return status;
}

int runResize(const char *factorText, const char *input, const char *output) {
    float factor = parseFactor(factorText);  // converted before anything is loaded
    VoxelDocument *document = loadVoxelDocument(input);
    int status = 1;
    if (document && rescaleBounds(document, factor) == 0 && saveVoxelDocument(output, document) == 0)
        status = 0;
    releaseVoxelDocument(document);
    if (status == 0) std::printf(kResizedSaved, output);
    return status;
}

int runJoin(const char *firstInput, const char *secondInput, const char *output) {
    VoxelDocument *first = loadVoxelDocument(firstInput);
    VoxelDocument *second = first ? loadVoxelDocument(secondInput) : nullptr;
    int status = 1;
    if (first && second && joinDocuments(first, second) == 0 && saveVoxelDocument(output, first) == 0)
        status = 0;
    releaseVoxelDocument(first);
    releaseVoxelDocument(second);
    if (status == 0) std::printf(kJoinedSaved, output);
    return status;
}

bool isFlag(const char *argument) {
    return argument[0] == '-' && argument[1] != '\0' && argument[2] == '\0';
}

char foldCase(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }

// The order of these checks decides which message a malformed line gets.
int chooseCommand(int n, char **args) {
    if (n == 0) {
        std::fputs(kUsageText, stdout);
        return 0;
    }
    if (n == 1) return runReport(args[1]);
    if (!isFlag(args[1])) return fail(kFlagRequired);
    char letter = foldCase(args[1][1]);
    if (n == 2 && letter == 'i') return runReport(args[2]);
    if (n > 4) return fail(kInvalidCommand);
    switch (letter) {
    case 'e':
    case 'b': {
        if (n == 2) return fail(kInvalidCommand);
        std::int32_t section = n == 4 ? parseSectionNumber(args[2]) : 1;
        const char *input = args[n - 1];
        const char *output = args[n];
        return letter == 'e' ? runExtract(section, input, output) : runBitmap(section, input, output);
    }
    case 'j':
        if (n != 4) return fail(kInvalidCommand);
        return runJoin(args[2], args[3], args[4]);
    case 'r':
        if (n != 4) return fail(kInvalidCommand);
        return runResize(args[2], args[3], args[4]);
    default:
        return fail(kUnknownFlag);
    }
}

}  // namespace

int runZarnic(int argc, char **argv) {
    // A run lives for milliseconds and holds a few blocks of at most a few
    // MiB: taking them from the heap instead of one mapping each, and never
    // handing memory back, saves a system call per block and per release.
    // In 81 pairs just before and after, `zarnic -e` on the benchmark's input
    // (a) went from 1.151 to 0.928 times its floor, `-r 2` from 1.173 to
    // 0.938 (bench/README.md, "What was changed for speed", item 5, "Large
    // blocks from the heap").
    hostKeepBlocksOnHeap(std::size_t{32} << 20);
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    return finish(chooseCommand(argc - 1, argv));
}

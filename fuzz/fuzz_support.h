// What every fuzz target shares: a quiet standard error, a sink for reports,
// a hard stop for broken promises, and the leading bytes of an input that
// choose a section, a factor or a split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace fuzzing {

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

// An output path that takes whatever is written. The output writer writes
// straight into anything that is not a regular file, so a save costs one
// write, with no temporary file and no flush to disk. Root gets a null device
// node of its own, made once in a private folder and removed at exit: a
// broken writer that renamed a file over its output would otherwise replace
// the machine's /dev/null. Where root may not make device nodes, a plain file
// in that folder takes the bytes instead.
#ifdef _WIN32
inline const char *discardPath() { return kNullDevice; }
#else
inline const char *discardPath() {
    static char folder[] = "/tmp/zarnic-fuzz-XXXXXX";
    static char path[sizeof folder + 8];
    static const char *const chosen = [] {
        if (geteuid() != 0) return kNullDevice;
        if (!mkdtemp(folder)) std::abort();
        std::snprintf(path, sizeof path, "%s/null", folder);
        if (mknod(path, S_IFCHR | 0666, makedev(1, 3)) != 0) std::snprintf(path, sizeof path, "%s/sink", folder);
        std::atexit([] {
            unlink(path);
            rmdir(folder);
        });
        return static_cast<const char *>(path);
    }();
    return chosen;
}
#endif

// The standard error stream as the program started with it.
inline std::FILE *originalStandardError() {
    static std::FILE *const stream = stderr;
    return stream;
}

// The code under test prints a message for nearly every hostile input; at
// thousands of inputs a second that would bury everything else. Only the C
// stream is pointed elsewhere: descriptor 2 stays open, so libFuzzer's own
// lines (it keeps the stream it had at start-up) and the sanitizers' reports
// (written straight to the descriptor) still arrive.
inline void quietStandardError() {
    originalStandardError();
#ifdef __GLIBC__
    if (std::FILE *sink = std::fopen(kNullDevice, "w")) stderr = sink;
#endif
}

// Where the reports go: opened once, and written like any terminal would be.
inline std::FILE *reportSink() {
    static std::FILE *const sink = std::fopen(kNullDevice, "w");
    if (!sink) std::abort();
    return sink;
}

// A promise of the code under test that the input broke. Named on the
// original standard error and ended with abort, which libFuzzer records as a
// crash together with the input.
inline void require(bool holds, const char *promise) {
    if (holds) return;
    std::fprintf(originalStandardError(), "broken promise: %s\n", promise);
    std::fflush(originalStandardError());
    std::abort();
}

// The input, read from the front. Bytes past its end read as 0, so every
// input means something, however short.
// The initializer of a target that needs nothing but a quiet standard error.
#define FUZZ_QUIET_INITIALIZE()                                  \
    extern "C" int LLVMFuzzerInitialize(int *, char ***) {       \
        fuzzing::quietStandardError();                           \
        return 0;                                                \
    }

struct InputReader {
    const std::uint8_t *data;
    std::size_t size;

    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    std::uint32_t uint32() {  // little-endian, like the files
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return value;
    }
};

}  // namespace fuzzing

// Writing an output file so that a failure never damages what was there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_identity.h"

struct OutputBlock {
    const void *bytes;
    std::uint64_t size;
};

// Writes the blocks, in order, as the whole content of the file at `path`.
// A regular file (new or existing) is written to a temporary file beside it
// and renamed over it, so the old file stays whole until the new one is
// complete. An existing file keeps its permission bits and group (and its
// owner, where the kernel lets us), and is flushed to disk before the
// rename. A symbolic link is followed by the kernel only: it keeps pointing
// at its target, which is the file replaced, and a link that the kernel will
// not follow (a loop, a protected link) or that leads nowhere is refused.
// Anything that exists and is not a regular file (a pipe, a terminal,
// /dev/stdout) is written directly. Yields 0 on success and 1 on any failure,
// printing nothing; no temporary file is left behind either way, nor when
// SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the program during the write
// (SIGKILL cannot be caught). SIGXFSZ is ignored while writing, so a file-size
// limit makes the write fail instead of ending the program.
// On Windows the same holds, except that the replaced file gets the folder's
// inherited permissions (there are no permission bits) and no links are
// followed; devices such as NUL are written directly.
//
// With options, an output that is the file options->notOver names (the
// input it was made from, reached by whatever name, link or hard link) is
// refused with kOutputIsNotOver, and nothing is written: written over, the
// input would be lost one slip of the keyboard away. The check is made on
// what the writer itself finds and opens, at every step up to the rename, so
// a name swapped for a link to the input meanwhile is refused too.
struct OutputOptions {
    FileIdentity notOver;
};
constexpr int kOutputIsNotOver = 2;
int writeOutputFile(const char *path, const OutputBlock *blocks, std::size_t count,
                    const OutputOptions *options = nullptr);

// Hands over the next blocks of an output while it is written: fills
// `blocks` with 1 to `room` blocks and yields how many, yields 0 once the
// output is complete, or -1 when it cannot go on, which fails the write.
// What it handed over stays valid until its next call, so one block may be
// filled again and again.
using OutputProducer = int (*)(void *context, OutputBlock *blocks, int room);

// As writeOutputFile, with the content composed piece by piece as it is
// written, so that no block need hold all of it. `produce` is asked for the
// content once, only after what the output is has been decided, and every
// failure (its own among them) leaves a file that is replaced or created as
// it was, with no temporary file; a pipe or device keeps what reached it.
int writeOutputFileFrom(const char *path, OutputProducer produce, void *context,
                        const OutputOptions *options = nullptr);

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
// complete. An existing file keeps its permission bits, group, access list
// and other attributes (and its owner, where the kernel lets us), and takes
// none that it lacked, such as the folder's default access list; it is
// flushed to disk before the rename. Another writer's rename over the same
// name meanwhile is looked at again, never taken for a missing file: what
// the new file keeps comes from a complete file there. A symbolic link is
// followed by the kernel only: it keeps pointing at its target, which is the
// file replaced, and a link that the kernel will not follow (a loop, a
// protected link) or that leads nowhere is refused. Anything that exists and
// is not a regular file (a pipe, a terminal, /dev/stdout) is written
// directly, but a pipe that nothing reads is refused at once
// (kOutputNoReader). A regular file that standard output or standard error
// writes to, however it was opened or named, is replaced like any other.
// Refused as well: another user's file or pipe in a shared sticky folder
// (kOutputPlanted), and a regular file in an append-only folder
// (kOutputAppendOnly). Yields 0 on success and 1, or one of the reasons
// below, on failure, printing nothing. No temporary file is left behind
// either way, nor when a signal whose default action ends the program
// arrives during the write; only SIGKILL and the real-time signals that the
// C library keeps for itself (32 and 33 with the GNU C library) cannot be
// caught by any program and may leave it, and the writer never changes the
// mask of those two. SIGXFSZ is ignored while writing, so a file-size
// limit makes the write fail instead of ending the program.
// On Windows the same holds, except that the replaced file gets the folder's
// inherited permissions (there are no permission bits), no links are
// followed, devices such as NUL are written directly, and the folders and
// pipes above are not looked at. A console control handler removes the
// temporary file when Ctrl+C, Ctrl+Break, closing the console, logging off
// or shutting down ends the program; a process killed outright
// (TerminateProcess, `taskkill /f`) may leave it.
//
// With options, an output that is the file options->notOver names (the
// input it was made from, reached by whatever name, link or hard link) is
// refused with kOutputIsNotOver, and nothing is written: written over, the
// input would be lost one slip of the keyboard away. The check is made on
// what the writer itself finds and opens, at every step up to the rename, so
// a name swapped for a link to the input meanwhile is refused too. On
// Windows, which follows no link here, the name is looked at once, before
// anything is written.
//
// knownSize, where the caller knows it, is the whole output's size in bytes
// (0: not known). A file system that grows a file a little at a time
// (WebAssembly's in-memory one adds an eighth beyond 1 MiB, copying the whole
// file each time) is given the size before the content is written, so that
// the file is allocated once; without it, the content is gathered there in
// memory and written at once. Elsewhere it changes nothing. The file
// written is the content handed over, whatever its size turns out to be.
struct OutputOptions {
    FileIdentity notOver;
    std::uint64_t knownSize = 0;
};
constexpr int kOutputIsNotOver = 2;

// Other outputs refused for a reason a program may name (see
// outputRefusalReason in output_messages.h); every other failure yields 1.
// A pipe that nothing reads: the open would wait for a reader for ever.
constexpr int kOutputNoReader = 3;
// Another user's file or pipe in a folder that others may write to and whose
// sticky bit is set (/tmp): the kernel's rule for fs.protected_regular and
// fs.protected_fifos, kept whatever they are set to. A file of our own, or of
// the folder's owner, is written.
constexpr int kOutputPlanted = 4;
// A folder marked append-only, where a temporary file could be neither
// renamed nor removed: found out before anything is created.
constexpr int kOutputAppendOnly = 5;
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

// A temporary file beside an output, on POSIX systems: created in a folder
// held open, written, flushed, and either renamed over the output or removed,
// also when a signal ends the program meanwhile. What the output is, and what
// the new file keeps from an old one, is decided by the writer (output.cpp).
#pragma once
#ifndef _WIN32

#include <cstddef>

#include <sys/types.h>

#include "output.h"

// Writes every block to `fd`, taking partial writes and interruptions in
// stride; empty blocks, and no blocks at all, write nothing and succeed.
bool writeAllBlocks(int fd, const OutputBlock *blocks, std::size_t count);

// As many blocks as one writev takes here, and as a producer is offered.
constexpr int kMaxVectors = 16;

// Gives `take` each lot of blocks that `produce` hands over, until it yields
// 0 (true) or fails, or `take` does (false).
template <typename Take>
bool takeProduced(OutputProducer produce, void *context, Take take) {
    OutputBlock blocks[kMaxVectors];
    for (;;) {
        const int given = produce(context, blocks, kMaxVectors);
        if (given == 0) return true;
        if (given < 0 || given > kMaxVectors) return false;
        if (!take(static_cast<const OutputBlock *>(blocks), static_cast<std::size_t>(given))) return false;
    }
}

// Writes to `fd` all that `produce` hands over, until it yields 0 (true) or
// fails, or a write fails (false).
bool writeProduced(int fd, OutputProducer produce, void *context);

// For the length of one output: every signal whose default action ends the
// program (all but SIGKILL, SIGSTOP and the real-time signals the C library
// keeps for itself, which no program may catch) removes the temporary file first,
// then ends it as it would have; a signal already handled or ignored keeps
// its disposition. SIGXFSZ is ignored instead, so that a file-size limit
// makes the write fail rather than end the program.
void catchEndingSignals();
void restoreEndingSignals();

// Creates ".NAME.XXXXXX" in the folder `folder` (a descriptor held open)
// beside the output `name`, under a name not yet taken, with `mode` (the
// kernel applies the umask and the folder's default access list). Yields the
// file's descriptor, or -1. Only one temporary file exists at a time.
int createTemporaryFile(int folder, const char *name, mode_t mode);

// Renames the temporary file over `name` in its folder; closes the
// descriptor first. On any failure the temporary file is removed.
bool commitTemporaryFile(int fd, const char *name);

// Closes and removes the temporary file.
void discardTemporaryFile(int fd);

#endif

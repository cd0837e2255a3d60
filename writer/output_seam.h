// For tests alone: the steps of the POSIX writer at which a test may change
// the folder, as another user could at that very moment, without holding the
// program under a tracer. No program sets it.
#pragma once
#ifndef _WIN32

enum class OutputStep {
    resolving,  // the output's folder is held; its name is about to be looked up
    opened,     // the old file is open, and about to be examined
    renaming,   // the new file is complete, and about to be renamed over the name
};

using OutputSeam = void (*)(OutputStep step, void *context);

// Calls `seam` at each step of every output written from now on; null stops it.
void setOutputSeam(OutputSeam seam, void *context);

#endif

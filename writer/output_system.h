// The writer's own: each system's way of writing an output once it is
// decided that it may be written (output.cpp, output_windows.cpp).
#pragma once

#include "output.h"

// writeOutputFileFrom without options: yields 0 or 1.
int writeChosenOutput(const char *path, OutputProducer produce, void *context);

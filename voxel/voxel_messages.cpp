/*
 * Prints a formatted message on standard error, adding no newline.
 */
#include "voxel_messages.h"

#include <cstdarg>
#include <cstdio>

int fail(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    // Yields 1 even if printing failed.
    return 1;
}

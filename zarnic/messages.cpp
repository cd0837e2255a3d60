#include <cstdarg>
#include <cstdio>

#include "zarnic_messages.h"

int zarnic::fail(const char *format, ...) {
    // Standard output is fully buffered and standard error is not. Whatever
    // the report has printed so far goes out first, so that where both
    // streams reach one file, pipe or terminal, a message follows the lines
    // it is about.
    std::fflush(stdout);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return 1;
}

int zarnic::failLines(const RefusalLines &lines) {
    for (int i = 0; i < lines.count; ++i) fail("%s", lines.text[i]);
    return 1;
}

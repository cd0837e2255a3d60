#include <cstdarg>
#include <cstdio>

#include "export_messages.h"

int zexport::fail(const char *format, ...) {
    // As in zarnic: whatever standard output holds goes out first, so that
    // a message follows the lines it is about.
    std::fflush(stdout);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return 1;
}

int zexport::failLines(const RefusalLines &lines) {
    for (int i = 0; i < lines.count; ++i) fail("%s", lines.text[i]);
    return 1;
}

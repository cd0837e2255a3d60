// The report on an HVA file image that is already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace hvadump {

// Prints format on standard error and returns 1, the failing status.
[[gnu::format(printf, 1, 2)]] int fail(const char *format, ...);

// Checks the image against the counts in its header and prints the report
// on out: the three header lines, then a name line and three matrix rows for
// every frame and, within it, every section. Returns 0 when the whole report
// reached out. Otherwise prints one message on standard error and returns 1:
// the size mismatch (after the header lines have been flushed to out), or a
// failure to write out.
//
// The image needs no particular alignment and may be of any size; one
// outside the bounds a file may have is refused as not HVA format.
int printHvaReport(const std::uint8_t *image, std::size_t size, std::FILE *out);

}  // namespace hvadump

// A double as the shortest text that reads back as it, for a C++ library
// without floating-point to_chars (Emscripten's): the JSON's numbers use it
// there, and the tests compare it with to_chars where both exist.
#pragma once

// The same text std::to_chars gives: the fewest significant digits that
// read back as the value, the nearest such when several do, and of the plain
// and the exponent forms the shorter, the plain one on a tie. Only finite
// values; `out` has room for 32 bytes. Yields the end of the text.
char *shortestTextByCLibrary(char *out, double value);

// The programs' few dealings with the system that differ between hosts.
// Inside, every argument and file name is a string of bytes, printed as it
// came. On Windows those bytes are UTF-8: the system's names are UTF-16, and
// its functions that take bytes would read them in the local code page,
// which cannot hold most names. Elsewhere the bytes are the system's own
// and everything here passes them straight through.
#pragma once

#include <cstddef>
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// A run lives for milliseconds: blocks of up to `largest` bytes come from the
// heap instead of a mapping each, and freed memory is not handed back to the
// system before twice that much lies unused.
inline void hostKeepBlocksOnHeap(std::size_t largest) {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(largest));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * largest));
#else
    (void)largest;
#endif
}

#ifdef _WIN32
#include <string>

// For a program's wmain, before anything else: the arguments as UTF-8, valid
// until the program ends. Where standard output or error is a console, the
// UTF-8 printed there reaches it as characters, whatever its code page
// (and all of it before the program ends); files and pipes get the bytes
// unchanged.
char **hostStart(int argc, wchar_t **arguments);

// A UTF-8 name as the system's functions take it.
std::wstring hostWideName(const char *name);

std::FILE *hostOpenFile(const char *name, const char *mode);
#else
inline std::FILE *hostOpenFile(const char *name, const char *mode) { return std::fopen(name, mode); }
#endif

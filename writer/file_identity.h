// Which file an open stream or a name leads to, whatever the spelling: the
// same file reached through another path, a symbolic link or a hard link has
// the same identity.
#pragma once

#include <cstdint>
#include <cstdio>

struct FileIdentity {
    bool known;  // false where nothing is there or the system cannot tell
    std::uint64_t device;
    std::uint64_t file;
};

// The file open as `stream`.
FileIdentity identityOfStream(std::FILE *stream);

// The file that `path` leads to, following symbolic links as opening it would.
FileIdentity identityOfPath(const char *path);

// True only when both are known and are the same file.
bool sameFile(const FileIdentity &a, const FileIdentity &b);

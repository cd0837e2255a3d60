// Devices and pipes as outputs, without ever handing the machine's own
// device nodes to a writer that could replace them.
#pragma once

#include <string>

#include "process.h"

namespace testsupport {

// A null device (everything written vanishes) to name as an output. As root,
// a writer that renames a file over its output could replace the system's
// /dev/null, so root gets a node of its own in `dir` (character device 1,3);
// any other user gets the system's, which a rename cannot touch. "NUL" on
// Windows.
std::string nullDevice(const TempDir &dir);

#ifndef _WIN32
// The always-full device comes from fullDevice() in process.h.

// True when `path` is still the character device major,minor, not a file that
// took its place.
bool isCharacterDevice(const std::string &path, unsigned major, unsigned minor);
#endif

}  // namespace testsupport

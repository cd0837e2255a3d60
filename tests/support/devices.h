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

// A device that takes no byte: every write to it fails for want of space
// (character device 1,7). As root the test makes its own node in `dir`, for
// the same reason as above. Empty where there is no such device (on Windows,
// or as root where nodes cannot be made or opened).
std::string fullDevice(const TempDir &dir);

// A terminal whose other end has gone, as when its window is closed: the
// descriptor of a pseudo-terminal whose controlling side is closed, on which
// every write fails with an input/output error (EIO). The caller closes it.
// -1 where there is none (on Windows).
int hungUpTerminal();

// True when `path` is still the character device major,minor, not a file that
// took its place. Always false on Windows, which has no such devices.
bool isCharacterDevice(const std::string &path, unsigned major, unsigned minor);

}  // namespace testsupport

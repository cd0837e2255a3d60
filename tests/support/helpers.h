// Small helpers that tests of every program share: pieces of byte strings,
// what a folder holds, where a tool of the machine is, and whether the run is
// continuous integration's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes of `bytes` from `at` on.
Bytes slice(const Bytes &bytes, std::size_t at, std::size_t size);
void append(Bytes &to, const Bytes &more);

// The names in `folder` (spelt in UTF-8, as the tests spell every name), in
// UTF-8 whatever the host's code page.
std::set<std::string> folderEntries(const std::string &folder);

// The full path of the machine's program `name` in the system's folders;
// empty where there is none (and on Windows, whose tests use none).
std::string onPath(const std::string &name);

// True in continuous integration (CI=true), which installs every tool the
// tests use: a test that would be skipped for want of one fails there instead.
bool underCi();

}  // namespace testsupport

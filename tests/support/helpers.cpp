/*
 * Thin wrappers over the standard library and the host's file system, sharing no state.
 */
#include "helpers.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>

namespace testsupport {

// The caller keeps at + size within the vector, as nothing is checked here; at 2 and size 3 give
// indexes 2 to 4.
Bytes slice(const Bytes &bytes, std::size_t at, std::size_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

void append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

std::set<std::string> folderEntries(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(std::u8string(folder.begin(), folder.end()))) {
        std::u8string name = entry.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

std::string onPath(const std::string &name) {
#ifdef _WIN32
    (void)name;
    return "";
#else
    // The first executable match wins, in this order; the PATH variable is not consulted.
    for (const char *folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"}) {
        std::string candidate = std::string(folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
#endif
}

bool underCi() {
    const char *ci = std::getenv("CI");
    // An unset variable is null, hence the test first; CI=1 does not count.
    return ci && std::string(ci) == "true";
}

}  // namespace testsupport

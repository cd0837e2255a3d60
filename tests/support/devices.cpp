/*
 * Supplies tests with special output targets and a check on them. On POSIX both device paths come
 * from one helper, which picks the system's node or makes a new one by effective user id; Windows
 * gets fixed answers.
 */
#include "devices.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace testsupport {

#ifdef _WIN32

std::string nullDevice(const TempDir &) { return "NUL"; }

std::string fullDevice(const TempDir &) { return ""; }

int hungUpTerminal() { return -1; }

bool isCharacterDevice(const std::string &, unsigned, unsigned) { return false; }

#else

namespace {

// The system's /dev/NAME, or as root a node of its own in `dir`; empty when
// root's node cannot be made.
std::string deviceFor(const TempDir &dir, const char *name, unsigned major, unsigned minor) {
    if (geteuid() != 0) return std::string("/dev/") + name;
    std::string path = dir.file(name);
    // This also fails when the name is taken, so asking twice for one device in the same folder
    // yields an empty path.
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) return "";
    return path;
}

}  // namespace

std::string nullDevice(const TempDir &dir) {
    std::string path = deviceFor(dir, "null", 1, 3);
    if (path.empty()) throw std::runtime_error("cannot make the device node " + dir.file("null"));
    return path;
}

std::string fullDevice(const TempDir &dir) {
    std::string path = deviceFor(dir, "full", 1, 7);
    if (path.empty() || geteuid() != 0) return path;
    // A folder mounted without devices refuses to open it.
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return "";
    close(fd);
    return path;
}

int hungUpTerminal() {
    // O_NOCTTY keeps the terminal from becoming the test's controlling one, whose hang-up could
    // raise SIGHUP.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    int terminal = -1;
    if (grantpt(master) == 0 && unlockpt(master) == 0) {
        const char *name = ptsname(master);
        if (name) terminal = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    // The close comes after the open, since the name cannot be opened once the master is gone.
    close(master);
    return terminal;
}

bool isCharacterDevice(const std::string &path, unsigned major, unsigned minor) {
    struct stat st;
    // lstat does not follow links, so a symbolic link to the right device gives false.
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) == major &&
           ::minor(st.st_rdev) == minor;
}

#endif

}  // namespace testsupport

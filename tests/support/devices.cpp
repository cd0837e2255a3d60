#include "devices.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace testsupport {

#ifdef _WIN32

std::string nullDevice(const TempDir &) { return "NUL"; }

#else

namespace {

std::string deviceFor(const TempDir &dir, const char *name, unsigned major, unsigned minor) {
    if (geteuid() != 0) return std::string("/dev/") + name;
    std::string path = dir.file(name);
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0)
        throw std::runtime_error("cannot make the device node " + path);
    return path;
}

}  // namespace

std::string nullDevice(const TempDir &dir) { return deviceFor(dir, "null", 1, 3); }

bool isCharacterDevice(const std::string &path, unsigned major, unsigned minor) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) == major &&
           ::minor(st.st_rdev) == minor;
}

#endif

}  // namespace testsupport

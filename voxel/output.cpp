#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Writes every block, taking partial writes and interruptions in stride.
bool writeBlocks(int fd, const OutputBlock *blocks, std::size_t count) {
    constexpr int kMaxVectors = 16;
    std::size_t next = 0;
    std::uint64_t doneInNext = 0;
    while (next < count) {
        iovec vectors[kMaxVectors];
        int used = 0;
        for (std::size_t i = next; i < count && used < kMaxVectors; ++i) {
            std::uint64_t skip = i == next ? doneInNext : 0;
            vectors[used].iov_base =
                const_cast<std::uint8_t *>(static_cast<const std::uint8_t *>(blocks[i].bytes) + skip);
            vectors[used].iov_len = blocks[i].size - skip;
            ++used;
        }
        ssize_t written = writev(fd, vectors, used);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        std::uint64_t left = static_cast<std::uint64_t>(written);
        while (next < count && left >= blocks[next].size - doneInNext) {
            left -= blocks[next].size - doneInNext;
            doneInNext = 0;
            ++next;
        }
        doneInNext += left;
    }
    return true;
}

// Follows symbolic links to the path of the file they end at (which need not
// exist yet), so the replacement is written beside the target, not over a link.
std::string resolveLinks(const char *path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char target[4096];
        ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0) return current;
        target[length] = '\0';
        if (target[0] == '/') {
            current = target;
        } else {
            std::size_t slash = current.rfind('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
    }
    return current;
}

std::string folderOf(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t modeForNewFile() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int writeDirectly(const std::string &path, const OutputBlock *blocks, std::size_t count) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return 1;
    bool written = writeBlocks(fd, blocks, count);
    bool closed = close(fd) == 0;
    return written && closed ? 0 : 1;
}

int replaceFile(const std::string &path, const struct stat *existing, const OutputBlock *blocks,
                std::size_t count) {
    std::string temporary = folderOf(path) + "/." + baseOf(path) + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return 1;
    bool ok = writeBlocks(fd, blocks, count);
    if (ok && existing) {
        // Keep the owner where we may (as root), and always the permission bits.
        if (fchown(fd, existing->st_uid, existing->st_gid) != 0) { /* not ours to keep */ }
        ok = fchmod(fd, existing->st_mode & 07777) == 0;
    } else if (ok) {
        ok = fchmod(fd, modeForNewFile()) == 0;
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int writeOutputFile(const char *path, const OutputBlock *blocks, std::size_t count) {
    std::string target = resolveLinks(path);
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return writeDirectly(target, blocks, count);
        return replaceFile(target, &st, blocks, count);
    }
    return replaceFile(target, nullptr, blocks, count);
}

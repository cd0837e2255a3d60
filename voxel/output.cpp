#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

// WriteFile takes at most a DWORD at a time; the blocks are far smaller, but
// a short write is taken in stride all the same.
bool writeBlocks(HANDLE file, const OutputBlock *blocks, std::size_t count) {
    constexpr std::uint64_t kMaxChunk = std::uint64_t{1} << 30;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *at = static_cast<const std::uint8_t *>(blocks[i].bytes);
        std::uint64_t left = blocks[i].size;
        while (left > 0) {
            DWORD chunk = static_cast<DWORD>(left < kMaxChunk ? left : kMaxChunk);
            DWORD written = 0;
            if (!WriteFile(file, at, chunk, &written, nullptr) || written == 0) return false;
            at += written;
            left -= written;
        }
    }
    return true;
}

// Where the file name starts: after the last separator of either kind, or
// after the drive of a drive-relative name such as "C:out.vxl".
std::size_t nameStart(const std::string &path) {
    std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos) return separator + 1;
    if (path.size() >= 2 && path[1] == ':') return 2;
    return 0;
}

int writeDirectly(const std::string &path, const OutputBlock *blocks, std::size_t count) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    bool written = writeBlocks(file, blocks, count);
    bool closed = CloseHandle(file) != 0;
    return written && closed ? 0 : 1;
}

// The new content goes to a temporary file beside the old one, which is then
// moved over it. Renaming onto an existing name fails on Windows; the
// replacing move is the platform's way to swap the file in one step, and
// write-through makes it wait until the move is on disk. The new file takes
// the folder's inherited permissions; Windows has no permission bits to keep.
int replaceFile(const std::string &path, const OutputBlock *blocks, std::size_t count) {
    std::size_t start = nameStart(path);
    std::string stem = path.substr(0, start) + "." + path.substr(start) + ".";
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW never takes over a file that is there: try further names.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%lx-%u", static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        temporary = stem + suffix;
        file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return 1;
    }
    if (file == INVALID_HANDLE_VALUE) return 1;
    bool ok = writeBlocks(file, blocks, count);
    ok = ok && FlushFileBuffers(file) != 0;
    ok = CloseHandle(file) != 0 && ok;
    ok = ok && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileA(temporary.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int writeOutputFile(const char *path, const OutputBlock *blocks, std::size_t count) {
    // What is there decides: a file on disk is replaced, a folder refused, and
    // a device (NUL, CON) or pipe written directly. A name that cannot be
    // opened is taken as a new file; its folder decides whether that works.
    HANDLE existing = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return replaceFile(path, blocks, count);
    DWORD type = GetFileType(existing);
    BY_HANDLE_FILE_INFORMATION information{};
    bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(existing, &information) &&
                  (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(existing);
    if (folder) return 1;
    if (type != FILE_TYPE_DISK) return writeDirectly(path, blocks, count);
    return replaceFile(path, blocks, count);
}

#else  // POSIX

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
    // No fsync: what the rename promises is that a failed or interrupted run
    // never leaves a damaged output, and it keeps that promise by itself.
    // Waiting for the disk would cost more than the rest of the command (on
    // a virtual disk, one and a half times copying the file with cp), and
    // ext4 and btrfs start writing a file renamed over another at the rename.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok ? 0 : 1;
}

// The descriptor of the standard stream that already writes to this file,
// or -1. An output named /dev/stdout, say, is written through that stream's
// own descriptor, so that what the stream prints afterwards follows it.
int standardStreamWritingTo(const struct stat &file) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) return fd;
    }
    return -1;
}

}  // namespace

int writeOutputFile(const char *path, const OutputBlock *blocks, std::size_t count) {
    struct stat st;
    if (stat(path, &st) != 0) return replaceFile(resolveLinks(path), nullptr, blocks, count);
    int stream = standardStreamWritingTo(st);
    if (stream >= 0) {
        std::fflush(stream == STDOUT_FILENO ? stdout : stderr);
        return writeBlocks(stream, blocks, count) ? 0 : 1;
    }
    // Any other pipe or device is written as named: there is nothing to
    // replace, and a link to it (/dev/fd/5 to "pipe:[…]") leads to no folder
    // to write beside.
    if (!S_ISREG(st.st_mode)) return writeDirectly(path, blocks, count);
    // A regular file is replaced beside its real name. One that has no name
    // left (reached through a descriptor of a deleted file) is written as named.
    char *real = realpath(path, nullptr);
    if (!real) return writeDirectly(path, blocks, count);
    // The rename needs only the folder's permission; a file its owner made
    // read-only must stay as it is, as it would if it were opened for writing.
    int status = access(real, W_OK) == 0 ? replaceFile(real, &st, blocks, count) : 1;
    std::free(real);
    return status;
}

#endif

// The output writer on POSIX systems.
#ifndef _WIN32
#include "output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "temporary_name.h"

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

// ---- The temporary file and the signals that would strand it

// The temporary file's name, complete before the file is created, so that a
// signal handler need only pass it to unlink (which is safe in a handler).
// `gTemporaryExists` is set only while the file is there under that name.
char gTemporary[PATH_MAX];
volatile std::sig_atomic_t gTemporaryExists = 0;

// The signals that end a program by default and that a user sends to stop a
// run: from the keyboard (SIGINT, SIGQUIT), from a closed terminal (SIGHUP)
// or from kill (SIGTERM). SIGKILL cannot be caught.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

extern "C" void removeTemporaryAndStop(int signalNumber) {
    if (gTemporaryExists) unlink(gTemporary);
    gTemporaryExists = 0;
    // Then end the program as the signal would have: the signal is blocked
    // while its handler runs, so it arrives again, to its default action, as
    // soon as the handler returns.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);
}

struct SignalsBefore {
    struct sigaction stop[kStopSignalCount];
    bool caught[kStopSignalCount];
    struct sigaction fileSizeLimit;
};

// For the length of one write: a stop signal removes the temporary file
// before it ends the program. Only signals still at their default action are
// caught; one that the program or its parent ignores (nohup) stays ignored.
// SIGXFSZ, sent when a write passes the file-size limit, is ignored, so that
// the write fails with EFBIG and the run reports it like any other failed
// write instead of dying with the temporary file left behind.
void catchSignals(SignalsBefore *before) {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndStop;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kStopSignals) sigaddset(&action.sa_mask, signalNumber);
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
        before->caught[i] = sigaction(kStopSignals[i], &action, &before->stop[i]) == 0;
        if (before->caught[i] && before->stop[i].sa_handler != SIG_DFL) {
            sigaction(kStopSignals[i], &before->stop[i], nullptr);
            before->caught[i] = false;
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &before->fileSizeLimit);
}

void restoreSignals(const SignalsBefore &before) {
    for (std::size_t i = 0; i < kStopSignalCount; ++i)
        if (before.caught[i]) sigaction(kStopSignals[i], &before.stop[i], nullptr);
    sigaction(SIGXFSZ, &before.fileSizeLimit, nullptr);
}

// Creating and renaming the temporary file happen with the stop signals held
// back, so that the handler never sees a name that is not yet, or no longer,
// the program's own file. A signal that arrives meanwhile is handled as soon
// as they are let through again.
void holdStopSignals(sigset_t *before) {
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : kStopSignals) sigaddset(&held, signalNumber);
    sigprocmask(SIG_BLOCK, &held, before);
}

void releaseStopSignals(const sigset_t &before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

// ---- Names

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

// The temporary file is ".NAME.XXXXXX" in the target's folder.
std::string temporaryStem(const std::string &target) {
    return folderOf(target) + "/." + nameForTemporary(baseOf(target), 8) + ".";
}

// Creates the temporary file under a name not yet taken, leaving the name in
// gTemporary. The kernel applies the umask (and a folder's default access
// list) to `mode`, as it does for any new file.
int createTemporary(const std::string &stem, mode_t mode) {
    static std::uint64_t sequence = 0;
    if (stem.size() + 7 > sizeof gTemporary) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(gTemporary, stem.data(), stem.size());
    char *suffix = gTemporary + stem.size();
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
                         (static_cast<std::uint64_t>(getpid()) << 40);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // splitmix64: the names only have to differ, not to be unguessable;
        // O_EXCL makes sure that no file already there is taken over.
        std::uint64_t bits = seed + 0x9E3779B97F4A7C15u * ++sequence;
        bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
        bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
        bits ^= bits >> 31;
        for (int i = 0; i < 6; ++i, bits >>= 6) suffix[i] = kLetters[bits % 62];
        suffix[6] = '\0';
        int fd = open(gTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// ---- Writing

// The replacement keeps the old file's owner and group where the kernel lets
// us (as root), and otherwise at least the group where we belong to it. A
// set-user-id or set-group-id bit passes on only with the owner and group
// it was given for.
bool keepOwnerAndMode(int fd, const struct stat &existing) {
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
        // The new file stays in the group that it was created in.
    }
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    mode_t mode = existing.st_mode & 07777;
    if (now.st_uid != existing.st_uid) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (now.st_gid != existing.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    return fchmod(fd, mode) == 0;
}

// Writes the blocks to a temporary file beside `target` and renames it over
// `target`; `existing` describes the file replaced, or is null for a new one.
int replaceFile(const std::string &target, const struct stat *existing, const OutputBlock *blocks,
                std::size_t count) {
    sigset_t signalsBefore;
    holdStopSignals(&signalsBefore);
    // A replacement starts readable by us alone and takes the old file's
    // mode once written; a new file starts with the mode it keeps.
    int fd = createTemporary(temporaryStem(target), existing ? 0600 : 0666);
    if (fd >= 0) gTemporaryExists = 1;
    releaseStopSignals(signalsBefore);
    if (fd < 0) return 1;

    bool ok = writeBlocks(fd, blocks, count);
    if (ok && existing) ok = keepOwnerAndMode(fd, *existing);
    // Where an old file is replaced, its content is at stake: some file
    // systems (XFS; ext4 mounted noauto_da_alloc) may put the rename on disk
    // before the new data, and a power cut then leaves an empty file where
    // the old one stood. A new file puts nothing at stake and is not waited for.
    if (ok && existing) ok = fsync(fd) == 0;
    ok = close(fd) == 0 && ok;

    holdStopSignals(&signalsBefore);
    ok = ok && rename(gTemporary, target.c_str()) == 0;
    if (!ok) unlink(gTemporary);
    gTemporaryExists = 0;
    releaseStopSignals(signalsBefore);
    return ok ? 0 : 1;
}

// Writes into what is already there, a device, a pipe or a file that has no
// name left, as long as the name still leads to the thing examined.
int writeDirectly(const char *path, const struct stat &examined, bool truncate, const OutputBlock *blocks,
                  std::size_t count) {
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat opened;
    bool ok = fstat(fd, &opened) == 0 && opened.st_dev == examined.st_dev && opened.st_ino == examined.st_ino;
    if (ok && truncate) ok = ftruncate(fd, 0) == 0;
    ok = ok && writeBlocks(fd, blocks, count);
    ok = close(fd) == 0 && ok;
    return ok ? 0 : 1;
}

// The descriptor of the standard stream that already writes to this file,
// or -1. An output named /dev/stdout, say, is written through that stream's
// own descriptor, so that what the stream prints afterwards follows it, and
// a log that standard error appends to is appended to, not replaced.
int standardStreamWritingTo(const struct stat &file) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) return fd;
    }
    return -1;
}

int writeOutput(const char *path, const OutputBlock *blocks, std::size_t count) {
    struct stat entry;
    if (lstat(path, &entry) != 0) {
        // Only a name that is not there at all is a new file. Any other
        // failure (a folder we may not search, a name too long) refuses it.
        return errno == ENOENT ? replaceFile(path, nullptr, blocks, count) : 1;
    }
    const bool link = S_ISLNK(entry.st_mode);
    struct stat st = entry;
    // A link is followed by the kernel alone, and what it will not follow is
    // refused, as a shell's redirection would be: a loop (ELOOP), a link that
    // fs.protected_symlinks forbids (EACCES). A link to nothing (ENOENT) is
    // refused too, where a redirection would create the file it names: that
    // would take following the link ourselves, past the kernel's checks.
    if (link && stat(path, &st) != 0) return 1;

    int stream = standardStreamWritingTo(st);
    if (stream >= 0) {
        std::fflush(stream == STDOUT_FILENO ? stdout : stderr);
        return writeBlocks(stream, blocks, count) ? 0 : 1;
    }
    // Any other pipe or device is written as named: there is nothing to
    // replace, and a link to it (/dev/fd/5 to "pipe:[…]") leads to no folder
    // to write beside. A folder is refused by the open.
    if (!S_ISREG(st.st_mode)) return writeDirectly(path, st, false, blocks, count);
    // A file with no name left (a deleted file reached through /dev/fd) has
    // no folder either: it is emptied and written as named.
    if (st.st_nlink == 0) return writeDirectly(path, st, true, blocks, count);

    // A regular file is replaced beside its real name. The name the links
    // spell out must lead to the very file the kernel reached, or the links
    // changed under us (or are not names at all, as in /proc): refused.
    std::string target = path;
    if (link) {
        char *real = realpath(path, nullptr);
        if (!real) return 1;
        target = real;
        std::free(real);
        struct stat resolved;
        if (lstat(target.c_str(), &resolved) != 0 || resolved.st_dev != st.st_dev || resolved.st_ino != st.st_ino)
            return 1;
    }
    // The rename needs only the folder's permission; a file its owner made
    // read-only must stay as it is, as it would if it were opened for writing.
    if (access(target.c_str(), W_OK) != 0) return 1;
    return replaceFile(target, &st, blocks, count);
}

}  // namespace

int writeOutputFile(const char *path, const OutputBlock *blocks, std::size_t count) {
    SignalsBefore before;
    catchSignals(&before);
    int status = writeOutput(path, blocks, count);
    restoreSignals(before);
    return status;
}

#endif

// The output writer on POSIX systems: what the output is, and what a new
// file keeps from the old one. The temporary file itself is temporary_file.cpp.
#ifndef _WIN32
#include "output.h"

#include <sys/stat.h>
#include <unistd.h>
// Linux keeps extended attributes (access lists among them) with this
// interface; elsewhere (macOS spells it with other arguments, WebAssembly's
// file system has none) a file is taken as having none to keep.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#define ZARNIC_HAVE_XATTR 1
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
// The folder's append-only flag, asked of the file system.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "output_seam.h"
#include "temporary_file.h"

#ifndef O_PATH
// Where no handle names a place alone, a handle for reading does the same;
// a file we may not read is then refused instead of replaced.
#define O_PATH O_RDONLY
#endif

namespace {

// The content of the output, handed over while it is written, and the file
// it must never land on (notOver.known is false when there is none).
struct Content {
    OutputProducer produce;
    void *context;
    FileIdentity notOver;
    std::uint64_t knownSize;
};

// What a decision came to: written (0), refused (1), the file that must not
// be written over found (kOutputIsNotOver), or the file found changed
// between two looks, so that the decision is taken once more.
constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kChanged = -1;

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isNotOver(const Content &content, const struct stat &st) {
    return content.notOver.known && content.notOver.device == static_cast<std::uint64_t>(st.st_dev) &&
           content.notOver.file == static_cast<std::uint64_t>(st.st_ino);
}

OutputSeam gSeam = nullptr;
void *gSeamContext = nullptr;

void reachStep(OutputStep step) {
    if (gSeam) gSeam(step, gSeamContext);
}

// Whatever the name holds at this moment, just before the rename puts the new
// file there: the file that must not be written over is refused even here.
bool nameHoldsNotOver(int folder, const std::string &name, const Content &content) {
    struct stat st;
    return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && isNotOver(content, st);
}

// ---- What a folder allows

// A folder marked append-only (chattr +a) lets a file be created in it, but
// never renamed or removed: a temporary file would stay there for good. It is
// asked before anything is created. statx tells without reading the folder;
// where it cannot, the flags are read from the folder opened for reading.
// Where neither can tell, the folder is taken as a plain one.
bool folderIsAppendOnly(int folder) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#ifdef STATX_ATTR_APPEND
    struct statx about;
    if (statx(folder, "", AT_EMPTY_PATH, 0, &about) == 0 && (about.stx_attributes_mask & STATX_ATTR_APPEND))
        return (about.stx_attributes & STATX_ATTR_APPEND) != 0;
#endif
    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool appendOnly = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
    close(fd);
    return appendOnly;
#else
    (void)folder;
    return false;
#endif
}

// In a folder that others may write to, whose sticky bit keeps them from
// removing each other's files (/tmp), a file or a pipe put there by another
// user is a trap: replaced, the new file would still be theirs, and a pipe
// would hand them the output. The kernel refuses such a file to a shell's
// redirection where fs.protected_regular and fs.protected_fifos are set; the
// writer refuses it whatever they are set to, by the same rule: only a file
// of our own, or of the folder's owner, is written there.
bool plantedByAnother(int folder, const struct stat &file) {
    if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) return false;
    struct stat shared;
    if (fstat(folder, &shared) != 0) return true;
    if (!(shared.st_mode & S_ISVTX) || !(shared.st_mode & (S_IWGRP | S_IWOTH))) return false;
    return file.st_uid != geteuid() && file.st_uid != shared.st_uid;
}

// ---- The old file, and what the new one keeps of it

// The old file, held open so that what the new file keeps comes from the
// very file found. A file we may not read is held by its place alone, and
// its attributes are read through /proc.
struct OldFile {
    int fd = -1;
    bool readable = true;
    std::string byProc;
    struct stat st {};
};

#ifdef ZARNIC_HAVE_XATTR
ssize_t listAttributes(const OldFile &old, char *list, std::size_t size) {
    return old.readable ? flistxattr(old.fd, list, size) : listxattr(old.byProc.c_str(), list, size);
}

ssize_t getAttribute(const OldFile &old, const char *name, void *value, std::size_t size) {
    return old.readable ? fgetxattr(old.fd, name, value, size) : getxattr(old.byProc.c_str(), name, value, size);
}

int setAttribute(int fd, const char *name, const std::vector<char> &value) {
    return fsetxattr(fd, name, value.data(), value.size(), 0);
}

ssize_t listAttributesOf(int fd, char *list, std::size_t size) { return flistxattr(fd, list, size); }

int removeAttribute(int fd, const char *name) { return fremovexattr(fd, name); }
#else
ssize_t listAttributes(const OldFile &, char *, std::size_t) {
    errno = ENOTSUP;
    return -1;
}

ssize_t getAttribute(const OldFile &, const char *, void *, std::size_t) {
    errno = ENOTSUP;
    return -1;
}

int setAttribute(int, const char *, const std::vector<char> &) {
    errno = ENOTSUP;
    return -1;
}

ssize_t listAttributesOf(int, char *, std::size_t) {
    errno = ENOTSUP;
    return -1;
}

int removeAttribute(int, const char *) {
    errno = ENOTSUP;
    return -1;
}
#endif

// Reads a list or a value whose size may grow between asking and reading.
template <typename Read>
bool readGrowing(Read read, std::vector<char> *into, bool *unsupported) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = read(nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == ENODATA)) *unsupported = true;
        if (size < 0) return false;
        into->resize(static_cast<std::size_t>(size) + 1);
        size = read(into->data(), into->size());
        if (size >= 0) {
            into->resize(static_cast<std::size_t>(size));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

bool startsWith(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Whether a list of attribute names, each ended by a zero byte, holds `name`.
bool hasName(const std::vector<char> &names, const char *name) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
        if (std::strcmp(names.data() + at, name) == 0) return true;
    return false;
}

// Every extended attribute passes on, the access list (system.posix_acl_*)
// included: without it the mode's group bits, which are then the list's
// mask, would grant the owning group what the list granted named users
// alone. What the new file cannot take in the system and user namespaces
// refuses the replacement. The security and trusted namespaces hold what
// only the system sets (a security label, say): what cannot be set there is
// left out. File capabilities never pass to new content, as a write to the
// old file would have dropped them. Where the file system keeps no
// attributes there is nothing to copy.
bool copyAttributes(const OldFile &old, int to) {
    std::vector<char> names;
    bool unsupported = false;
    auto list = [&](char *into, std::size_t size) { return listAttributes(old, into, size); };
    if (!readGrowing(list, &names, &unsupported)) return unsupported;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char *name = names.data() + at;
        if (std::strcmp(name, "security.capability") == 0) continue;
        const bool mayLeaveOut = startsWith(name, "security.") || startsWith(name, "trusted.");
        bool gone = false;
        auto get = [&](char *into, std::size_t size) { return getAttribute(old, name, into, size); };
        if (!readGrowing(get, &value, &gone)) {
            if (gone && errno == ENODATA) continue;  // removed since the list was read
            if (mayLeaveOut) continue;
            return false;
        }
        if (setAttribute(to, name, value) != 0 && !mayLeaveOut) return false;
    }
    return true;
}

// The new file may have been given attributes the old one lacked: above all
// the access list that the folder's default list hands every file created
// in it, which could grant a named user what the old file granted no one.
// They go, as they would with the old file written in place; the security
// namespace is the system's own (a label it gives every new file) and stays.
bool removeAttributesNotKept(const OldFile &old, int to) {
    std::vector<char> oldNames, newNames;
    bool unsupported = false;
    auto listNew = [&](char *into, std::size_t size) { return listAttributesOf(to, into, size); };
    if (!readGrowing(listNew, &newNames, &unsupported)) return unsupported;
    auto listOld = [&](char *into, std::size_t size) { return listAttributes(old, into, size); };
    unsupported = false;
    if (!readGrowing(listOld, &oldNames, &unsupported) && !unsupported) return false;
    for (std::size_t at = 0; at < newNames.size(); at += std::strlen(newNames.data() + at) + 1) {
        const char *name = newNames.data() + at;
        if (startsWith(name, "security.") || hasName(oldNames, name)) continue;
        if (removeAttribute(to, name) != 0 && errno != ENODATA) return false;
    }
    return true;
}

// The replacement keeps the old file's owner and group where the kernel lets
// us (as root), and otherwise at least the group where we belong to it. A
// set-user-id or set-group-id bit passes on only with the owner and group
// it was given for. The mode comes last: setting an access list rewrites the
// group bits, and the mode then sets the list's mask back to the old one.
bool keepOwnerAttributesAndMode(int fd, const OldFile &old) {
    const struct stat &existing = old.st;
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
        // The new file stays in the group that it was created in.
    }
    if (!copyAttributes(old, fd) || !removeAttributesNotKept(old, fd)) return false;
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    mode_t mode = existing.st_mode & 07777;
    if (now.st_uid != existing.st_uid) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (now.st_gid != existing.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    return fchmod(fd, mode) == 0;
}

// ---- Writing

#ifdef __EMSCRIPTEN__
// The content gathered in memory, growing by doubling, and written at once.
bool writeGathered(int fd, OutputProducer produce, void *context) {
    std::vector<std::uint8_t> content;
    try {
        const bool handedOver = takeProduced(produce, context, [&](const OutputBlock *blocks, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                const auto *bytes = static_cast<const std::uint8_t *>(blocks[i].bytes);
                content.insert(content.end(), bytes, bytes + blocks[i].size);
            }
            return true;
        });
        if (!handedOver) return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    const OutputBlock whole{content.data(), content.size()};
    return writeAllBlocks(fd, &whole, 1);
}
#endif

// WebAssembly's in-memory file system grows a file by an eighth at a time
// beyond 1 MiB, copying all of it each time: a 120 MB file written in 1 MiB
// blocks would be copied some forty times over. Given its final size first,
// the file is allocated once, and each block is copied into place; should
// that size have been more than was handed over, the file ends where the
// content did. Where the size is not known, the content is gathered in
// memory and written at once: the file system takes a first write whole,
// with one copy. Other file systems allocate as the data comes, and are
// left to it.
bool writeContent(int fd, const Content &content) {
#ifdef __EMSCRIPTEN__
    if (content.knownSize == 0) return writeGathered(fd, content.produce, content.context);
    // Should this fail, the file grows step by step as before.
    (void)ftruncate(fd, static_cast<off_t>(content.knownSize));
    if (!writeProduced(fd, content.produce, content.context)) return false;
    const off_t end = lseek(fd, 0, SEEK_CUR);
    return end >= 0 && (static_cast<std::uint64_t>(end) == content.knownSize || ftruncate(fd, end) == 0);
#else
    return writeProduced(fd, content.produce, content.context);
#endif
}

// Writes the content to a temporary file in `folder` and renames it over
// `name`; `old` is the file replaced, or null for a new one.
int replaceFile(int folder, const std::string &name, const OldFile *old, const Content &content) {
    if (folderIsAppendOnly(folder)) return kOutputAppendOnly;
    // A replacement starts readable by us alone and takes the old file's
    // mode once written; a new file starts with the mode it keeps.
    int fd = createTemporaryFile(folder, name.c_str(), old ? 0600 : 0666);
    if (fd < 0) return kRefused;
    bool ok = writeContent(fd, content);
    if (ok && old) ok = keepOwnerAttributesAndMode(fd, *old);
    // Where an old file is replaced, its content is at stake: some file
    // systems (XFS; ext4 mounted noauto_da_alloc) may put the rename on disk
    // before the new data, and a power cut then leaves an empty file where
    // the old one stood. A new file puts nothing at stake and is not waited for.
    if (ok && old) ok = fsync(fd) == 0;
    if (ok) reachStep(OutputStep::renaming);
    const bool notOver = ok && nameHoldsNotOver(folder, name, content);
    if (!ok || notOver) {
        discardTemporaryFile(fd);
        return notOver ? kOutputIsNotOver : kRefused;
    }
    return commitTemporaryFile(fd, name.c_str()) ? kWritten : kRefused;
}

// Replaces the regular file that `found` describes, `name` in `folder`.
// `viaLink`: reached through a link, whose target must not change under us.
// Under a plain name, a file that went away or lost its last name meanwhile
// was replaced by another writer: the name is looked at again (kChanged), as
// it still holds a complete file whose attributes the new one must keep.
int replaceExisting(int folder, const std::string &name, const struct stat &found, bool viaLink,
                    const Content &content) {
    OldFile old;
    old.fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old.fd < 0 && errno == EACCES) {
        old.readable = false;
        old.fd = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        old.byProc = "/proc/self/fd/" + std::to_string(old.fd);
    }
    if (old.fd < 0) return errno == ENOENT && !viaLink ? kChanged : kRefused;
    reachStep(OutputStep::opened);
    int status = kRefused;
    // What is open must still be a regular file (a name swapped for a link
    // or a device is refused), and through a link the very file reached.
    // Another regular file under a plain name is another writer's
    // replacement: it is the one the rename now replaces, and lends its mode.
    if (fstat(old.fd, &old.st) != 0 || !S_ISREG(old.st.st_mode) || (viaLink && !sameFile(old.st, found))) {
        status = kRefused;
    } else if (isNotOver(content, old.st)) {
        status = kOutputIsNotOver;
    } else if (plantedByAnother(folder, old.st)) {
        status = kOutputPlanted;
    } else if (old.st.st_nlink == 0) {
        status = viaLink ? kRefused : kChanged;
    } else if (faccessat(folder, name.c_str(), W_OK, 0) != 0) {
        // The rename needs only the folder's permission; a file its owner
        // made read-only must stay as it is, as it would if it were opened
        // for writing.
        status = kRefused;
    } else {
        status = replaceFile(folder, name, &old, content);
    }
    close(old.fd);
    return status;
}

// Opens what is there for writing, without waiting: the open of a pipe that
// nothing reads would hold the program for ever, and fails at once instead
// (ENXIO). Once open, writes wait for the reader as they should.
int openWithoutWaiting(int at, const char *path, int flags) {
    int fd = openat(at, path, flags | O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int now = fcntl(fd, F_GETFL);
    if (now == -1 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) == -1) {
        close(fd);
        errno = EIO;
        return -1;
    }
    return fd;
}

// Writes into what is already there, a device, a pipe or a file that has no
// name left, as long as what opens is the thing examined. `fd` comes
// straight from openWithoutWaiting, its errno with it.
int writeDirectly(int fd, const struct stat &examined, bool truncate, const Content &content) {
    if (fd < 0) return errno == ENXIO ? kOutputNoReader : kRefused;
    struct stat opened;
    bool ok = fstat(fd, &opened) == 0 && sameFile(opened, examined);
    if (ok && isNotOver(content, opened)) {
        close(fd);
        return kOutputIsNotOver;
    }
    if (ok && truncate) ok = ftruncate(fd, 0) == 0;
    ok = ok && writeProduced(fd, content.produce, content.context);
    ok = close(fd) == 0 && ok;
    return ok ? kWritten : kRefused;
}

// The descriptor of the standard stream that already writes to this pipe,
// terminal or device, or -1. An output named /dev/stdout, say, is written
// through that stream's own descriptor, so that what the stream prints
// afterwards follows it. A regular file that either stream writes to, in
// whatever way it was opened (1<>, 2>>, /dev/stderr), is replaced whole like
// any other: written through the descriptor, it would keep the old file's
// tail after the new content, or the log's lines and messages before it. A
// message printed afterwards (the success line) goes to the old file.
int standardStreamWritingTo(const struct stat &file) {
    if (S_ISREG(file.st_mode)) return -1;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (fstat(fd, &st) == 0 && sameFile(st, file)) return fd;
    }
    return -1;
}

int writeThroughStream(int stream, const Content &content) {
    std::fflush(stream == STDOUT_FILENO ? stdout : stderr);
    return writeProduced(stream, content.produce, content.context) ? kWritten : kRefused;
}

// ---- Names and folders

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

// The folder that holds the output, resolved once and held open: every later
// step goes by this descriptor, so that a folder on the path swapped for a
// link meanwhile changes nothing.
int openFolder(const std::string &path) { return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

// A pipe reached through a link is judged in the folder that holds it. One
// with no name at all (a shell's `>(...)`, reached as /dev/fd/N) lives on the
// system's pipe file system and lies in no folder; any other must be found
// where the links lead, or it is refused.
bool pipePlantedByAnother(const char *path, const struct stat &pipe) {
    int ends[2];
    struct stat unnamed {};
    if (::pipe(ends) == 0) {
        const bool known = fstat(ends[0], &unnamed) == 0;
        close(ends[0]);
        close(ends[1]);
        if (known && unnamed.st_dev == pipe.st_dev) return false;
    }
    char *real = realpath(path, nullptr);
    if (!real) return true;
    const std::string target = real;
    std::free(real);
    int folder = openFolder(folderOf(target));
    if (folder < 0) return true;
    struct stat there;
    const bool planted = fstatat(folder, baseOf(target).c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                         !sameFile(there, pipe) || plantedByAnother(folder, there);
    close(folder);
    return planted;
}

// An output named by a link. The kernel alone follows it, and what it will
// not follow is refused, as a shell's redirection would be: a loop (ELOOP),
// a link that fs.protected_symlinks forbids (EACCES). A link to nothing
// (ENOENT) is refused too, where a redirection would create the file it
// names: that would take following the link ourselves, past the kernel's
// checks.
int writeThroughLink(const char *path, const Content &content) {
    struct stat st;
    if (stat(path, &st) != 0) return kRefused;
    if (isNotOver(content, st)) return kOutputIsNotOver;
    int stream = standardStreamWritingTo(st);
    if (stream >= 0) return writeThroughStream(stream, content);
    // Any other pipe or device is written as named: there is nothing to
    // replace, and a link to it (/dev/fd/5 to "pipe:[…]") leads to no folder
    // to write beside. A folder is refused by the open. A file with no name
    // left (a deleted file reached through /dev/fd) has no folder either:
    // it is emptied and written as named.
    if (S_ISFIFO(st.st_mode) && pipePlantedByAnother(path, st)) return kOutputPlanted;
    if (!S_ISREG(st.st_mode) || st.st_nlink == 0)
        return writeDirectly(openWithoutWaiting(AT_FDCWD, path, 0), st, S_ISREG(st.st_mode), content);

    // A regular file is replaced beside its real name, in its folder held
    // open. The name the links spell out must lead to the very file the
    // kernel reached, or the links changed under us (or are not names at
    // all, as in /proc): refused.
    char *real = realpath(path, nullptr);
    if (!real) return kRefused;
    const std::string target = real;
    std::free(real);
    int folder = openFolder(folderOf(target));
    if (folder < 0) return kRefused;
    int status = replaceExisting(folder, baseOf(target), st, true, content);
    close(folder);
    return status;
}

int writeOutput(const char *path, const Content &content) {
    const std::string name = baseOf(path);
    // The folder and the name apart could each be reached where the whole
    // path is too long for the system; such a path is refused, as any
    // program's open would refuse it.
    if (name.empty() || std::strlen(path) >= PATH_MAX) return kRefused;
    int folder = openFolder(folderOf(path));
    if (folder < 0) return kRefused;
    reachStep(OutputStep::resolving);
    struct stat st;
    int status = kRefused;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a name that is not there at all is a new file. Any other
        // failure (a folder we may not search, a name too long) refuses it.
        if (errno == ENOENT) status = replaceFile(folder, name, nullptr, content);
    } else if (S_ISREG(st.st_mode) && isNotOver(content, st)) {
        status = kOutputIsNotOver;
    } else if (plantedByAnother(folder, st)) {
        status = kOutputPlanted;
    } else if (S_ISLNK(st.st_mode)) {
        status = writeThroughLink(path, content);
    } else if (int stream = standardStreamWritingTo(st); stream >= 0) {
        status = writeThroughStream(stream, content);
    } else if (!S_ISREG(st.st_mode)) {
        status = writeDirectly(openWithoutWaiting(folder, name.c_str(), O_NOFOLLOW), st, false, content);
    } else if (st.st_nlink == 0) {
        // The old file has just lost its name, to another writer's rename:
        // the name holds that writer's file now, and is looked at again.
        status = kChanged;
    } else {
        status = replaceExisting(folder, name, st, false, content);
    }
    close(folder);
    return status;
}

}  // namespace

void setOutputSeam(OutputSeam seam, void *context) {
    gSeam = seam;
    gSeamContext = context;
}

int writeOutputFileFrom(const char *path, OutputProducer produce, void *context, const OutputOptions *options) {
    // The content is asked for only once the output is decided on: a look
    // that finds the file changed (kChanged) comes before any write, so the
    // next look starts from the same, untouched content. Each change is
    // another writer's rename, which leaves a complete file under the name;
    // only so many are waited out, so that no one can keep a run looking.
    constexpr int kMostLooks = 1000;
    const Content content{produce, context, options ? options->notOver : FileIdentity{false, 0, 0},
                          options ? options->knownSize : 0};
    catchEndingSignals();
    int status = kChanged;
    for (int look = 0; look < kMostLooks && status == kChanged; ++look) status = writeOutput(path, content);
    restoreEndingSignals();
    return status == kChanged ? kRefused : status;
}

#endif

// The output writer on Windows: a temporary file beside the output, moved
// over it in one step. Names are UTF-8 inside and go to the system as UTF-16.
#ifdef _WIN32
#include <cstdio>
#include <string>

#include <windows.h>

#include "host.h"
#include "output.h"
#include "temporary_name.h"

namespace {

// ---- Ending the program during the write

// Ctrl+C and Ctrl+Break, closing the console, logging off and shutting down
// end the program from a thread of the system's own, which first calls the
// console's control handlers. The writer's handler removes the temporary
// file, under a lock that the rename holds too, so that it never removes a
// name that is no longer the program's own, and a file it removed is never
// renamed. The file is open for deletion by others, so that it can go while
// the writer still holds it: it vanishes once the program ends.
SRWLOCK gTemporaryLock = SRWLOCK_INIT;
std::wstring gTemporary;  // empty while no temporary file exists
bool gEnding = false;

BOOL WINAPI removeTemporaryAndEnd(DWORD) {
    AcquireSRWLockExclusive(&gTemporaryLock);
    gEnding = true;
    if (!gTemporary.empty()) DeleteFileW(gTemporary.c_str());
    gTemporary.clear();
    ReleaseSRWLockExclusive(&gTemporaryLock);
    return FALSE;  // the next handler, the system's, ends the program
}

// WriteFile takes at most a DWORD at a time; the blocks are far smaller, but
// a short write is taken in stride all the same.
bool writeBlock(HANDLE file, const OutputBlock &block) {
    constexpr std::uint64_t kMaxChunk = std::uint64_t{1} << 30;
    const std::uint8_t *at = static_cast<const std::uint8_t *>(block.bytes);
    std::uint64_t left = block.size;
    while (left > 0) {
        DWORD chunk = static_cast<DWORD>(left < kMaxChunk ? left : kMaxChunk);
        DWORD written = 0;
        if (!WriteFile(file, at, chunk, &written, nullptr) || written == 0) return false;
        at += written;
        left -= written;
    }
    return true;
}

// The content of the output, handed over while it is written.
struct Content {
    OutputProducer produce;
    void *context;
};

bool writeContent(HANDLE file, const Content &content) {
    constexpr int kRoom = 16;
    OutputBlock blocks[kRoom];
    for (;;) {
        const int given = content.produce(content.context, blocks, kRoom);
        if (given == 0) return true;
        if (given < 0 || given > kRoom) return false;
        for (int i = 0; i < given; ++i)
            if (!writeBlock(file, blocks[i])) return false;
    }
}

// Where the file name starts: after the last separator of either kind, or
// after the drive of a drive-relative name such as "C:out.vxl".
std::size_t nameStart(const std::string &path) {
    std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos) return separator + 1;
    if (path.size() >= 2 && path[1] == ':') return 2;
    return 0;
}

int writeDirectly(const std::string &path, const Content &content) {
    HANDLE file = CreateFileW(hostWideName(path.c_str()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    bool written = writeContent(file, content);
    bool closed = CloseHandle(file) != 0;
    return written && closed ? 0 : 1;
}

// The new content goes to a temporary file beside the old one, which is then
// moved over it. Renaming onto an existing name fails on Windows; the
// replacing move is the platform's way to swap the file in one step, and
// write-through makes it wait until the move is on disk. The new file takes
// the folder's inherited permissions; Windows has no permission bits to keep.
int replaceFile(const std::string &path, const Content &content) {
    // "." + name + "." + up to 8 hex digits, "-" and 2 digits.
    std::size_t start = nameStart(path);
    std::string stem = path.substr(0, start) + "." + nameForTemporary(path.substr(start), 13) + ".";
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW never takes over a file that is there: try further names.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%lx-%u", static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        temporary = stem + suffix;
        const std::wstring wide = hostWideName(temporary.c_str());
        AcquireSRWLockExclusive(&gTemporaryLock);
        if (!gEnding) {
            file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) gTemporary = wide;
        }
        const DWORD error = GetLastError();
        ReleaseSRWLockExclusive(&gTemporaryLock);
        if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) return 1;
    }
    if (file == INVALID_HANDLE_VALUE) return 1;
    bool ok = writeContent(file, content);
    ok = ok && FlushFileBuffers(file) != 0;
    ok = CloseHandle(file) != 0 && ok;
    AcquireSRWLockExclusive(&gTemporaryLock);
    // Once the handler has run, the file is gone or going: it is not moved.
    ok = ok && !gEnding && !gTemporary.empty() &&
         MoveFileExW(gTemporary.c_str(), hostWideName(path.c_str()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok && !gTemporary.empty()) DeleteFileW(gTemporary.c_str());
    gTemporary.clear();
    ReleaseSRWLockExclusive(&gTemporaryLock);
    return ok ? 0 : 1;
}

int writeChosenOutput(const char *path, const Content &content) {
    // What is there decides: a file on disk is replaced, a folder refused, and
    // a device (NUL, CON) or pipe written directly. A name that cannot be
    // opened is taken as a new file; its folder decides whether that works.
    HANDLE existing = CreateFileW(hostWideName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return replaceFile(path, content);
    DWORD type = GetFileType(existing);
    BY_HANDLE_FILE_INFORMATION information{};
    bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(existing, &information) &&
                  (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(existing);
    if (folder) return 1;
    if (type != FILE_TYPE_DISK) return writeDirectly(path, content);
    return replaceFile(path, content);
}

}  // namespace

int writeOutputFileFrom(const char *path, OutputProducer produce, void *context, const OutputOptions *options) {
    const Content content{produce, context};
    // Windows follows no link here, so the file the name leads to now is the
    // one that would be replaced.
    if (options && sameFile(options->notOver, identityOfPath(path))) return kOutputIsNotOver;
    SetConsoleCtrlHandler(removeTemporaryAndEnd, TRUE);
    const int status = writeChosenOutput(path, content);
    SetConsoleCtrlHandler(removeTemporaryAndEnd, FALSE);
    return status;
}

#endif

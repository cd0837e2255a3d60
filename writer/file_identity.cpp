#include "file_identity.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "host.h"
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
// The C runtime's st_ino is always 0 on Windows; the volume's serial number
// and the file's index are what tell two files apart there. Devices such as
// NUL and pipes have neither, and stay unknown.
FileIdentity identityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information))
        return FileIdentity{false, 0, 0};
    return FileIdentity{true, information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}
#else
FileIdentity identityOfStat(const struct stat &st) {
    return FileIdentity{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
#endif

}  // namespace

FileIdentity identityOfStream(std::FILE *stream) {
#ifdef _WIN32
    return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
#else
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) return FileIdentity{false, 0, 0};
    return identityOfStat(st);
#endif
}

FileIdentity identityOfPath(const char *path) {
#ifdef _WIN32
    // No access asked, only the attributes: the file need not be readable,
    // and a folder opens too (with backup semantics).
    HANDLE handle = CreateFileW(hostWideName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FileIdentity{false, 0, 0};
    FileIdentity identity = identityOfHandle(handle);
    CloseHandle(handle);
    return identity;
#else
    struct stat st;
    if (stat(path, &st) != 0) return FileIdentity{false, 0, 0};
    return identityOfStat(st);
#endif
}

bool sameFile(const FileIdentity &a, const FileIdentity &b) {
    return a.known && b.known && a.device == b.device && a.file == b.file;
}

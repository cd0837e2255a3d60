#ifdef _WIN32
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "host.h"
#include "utf16_text.h"

#ifdef __MINGW32__
// MinGW's C runtime can expand wildcards in the command line before the
// program starts, depending on how it was built. The arguments must reach
// every program as the command processor delivered them, so expansion is
// off. Every program's wmain calls hostStart, so this object, and with it
// this setting, is part of each of them.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

std::u16string asUtf16(const wchar_t *text) {
    std::u16string units;
    for (; *text; ++text) units += static_cast<char16_t>(*text);
    return units;
}

std::wstring asWide(const std::u16string &units) { return std::wstring(units.begin(), units.end()); }

bool isConsole(HANDLE stream) {
    DWORD mode = 0;
    return GetConsoleMode(stream, &mode) != 0;
}

// A console shows characters, not bytes: bytes written to it are read in
// its output code page, and even that page set to UTF-8 is not read right
// everywhere. So the text the programs print to a console goes through a
// pipe instead, to a thread that hands it to the console as UTF-16 with
// WriteConsoleW. Files and pipes keep getting the bytes themselves.
struct ConsoleRelay {
    HANDLE console = nullptr;
    HANDLE readEnd = nullptr;
    HANDLE thread = nullptr;
    bool out = false;  // which of standard output and error it carries
    bool error = false;
};

ConsoleRelay gRelay;

void writeToConsole(HANDLE console, std::string_view bytes) {
    std::u16string units = utf16FromUtf8(bytes);
    std::wstring text = asWide(units);
    const wchar_t *at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        DWORD chunk = left < 16384 ? static_cast<DWORD>(left) : 16384;
        if (!WriteConsoleW(console, at, chunk, &written, nullptr) || written == 0) return;
        at += written;
        left -= written;
    }
}

// A character may arrive split between two reads: its first bytes wait for
// the rest. Whatever is left at the end, a character never finished, shows
// as U+FFFD.
DWORD WINAPI relayToConsole(void *) {
    std::string pending;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(gRelay.readEnd, block, sizeof block, &got, nullptr) && got > 0) {
        pending.append(block, got);
        std::size_t whole = utf8WholeLength(pending);
        writeToConsole(gRelay.console, std::string_view(pending).substr(0, whole));
        pending.erase(0, whole);
    }
    writeToConsole(gRelay.console, pending);
    return 0;
}

// At the end, once everything printed is in the pipe, its write ends close,
// and the thread writes the rest before the process goes.
void finishRelay() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (gRelay.out) _close(1);
    if (gRelay.error) _close(2);
    WaitForSingleObject(gRelay.thread, INFINITE);
}

// Both streams of one console share one pipe, so that what the program
// printed to each shows in the order it was printed; for the same reason
// standard output is left unbuffered, as it was on the console. A process
// has one console, so its text goes to standard output's handle.
void relayConsoleStreams() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    gRelay.out = isConsole(out);
    gRelay.error = isConsole(error);
    if (!gRelay.out && !gRelay.error) return;
    // The C runtime closes the console's handle when its descriptor moves
    // to the pipe, and hands the pipe to the system as the standard handle:
    // the relay keeps a handle of its own.
    HANDLE self = GetCurrentProcess();
    HANDLE writeEnd = nullptr;
    if (!DuplicateHandle(self, gRelay.out ? out : error, self, &gRelay.console, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        gRelay = ConsoleRelay();
        return;
    }
    if (!CreatePipe(&gRelay.readEnd, &writeEnd, nullptr, 0)) {
        CloseHandle(gRelay.console);
        gRelay = ConsoleRelay();
        return;
    }
    // Text mode, as the console's own descriptors are: "\n" reaches the
    // console as "\r\n".
    int pipe = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_TEXT);
    gRelay.thread = pipe < 0 ? nullptr : CreateThread(nullptr, 0, relayToConsole, nullptr, 0, nullptr);
    if (gRelay.thread == nullptr) {
        if (pipe < 0) CloseHandle(writeEnd); else _close(pipe);
        CloseHandle(gRelay.readEnd);
        CloseHandle(gRelay.console);
        gRelay = ConsoleRelay();
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (gRelay.out) {
        _dup2(pipe, 1);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    if (gRelay.error) _dup2(pipe, 2);
    _close(pipe);
    std::atexit(finishRelay);
}

}  // namespace

char **hostStart(int argc, wchar_t **arguments) {
    static std::vector<std::string> texts;
    static std::vector<char *> pointers;
    for (int i = 0; i < argc; ++i) texts.push_back(utf8FromUtf16(asUtf16(arguments[i])));
    for (std::string &text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    relayConsoleStreams();
    return pointers.data();
}

std::wstring hostWideName(const char *name) { return asWide(utf16FromUtf8(name)); }

std::FILE *hostOpenFile(const char *name, const char *mode) {
    return _wfopen(hostWideName(name).c_str(), hostWideName(mode).c_str());
}

#endif

#ifdef _WIN32
#include <cstdlib>
#include <string>
#include <vector>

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

UINT gConsoleCodePage = 0;

// Standard output may still hold text: it must go out in UTF-8 too.
void giveBackConsoleCodePage() {
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(gConsoleCodePage);
}

bool isConsole(DWORD stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

// The console turns the bytes it is given into characters by its output
// code page, an OEM one unless the user chose otherwise. It is the
// console's, shared with the shell and the programs after this one, so it
// is put back as the program ends.
void setUpConsole() {
    if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
    UINT before = GetConsoleOutputCP();
    if (before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    gConsoleCodePage = before;
    std::atexit(giveBackConsoleCodePage);
}

}  // namespace

char **hostStart(int argc, wchar_t **arguments) {
    static std::vector<std::string> texts;
    static std::vector<char *> pointers;
    for (int i = 0; i < argc; ++i) texts.push_back(utf8FromUtf16(asUtf16(arguments[i])));
    for (std::string &text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    setUpConsole();
    return pointers.data();
}

std::wstring hostWideName(const char *name) { return asWide(utf16FromUtf8(name)); }

std::FILE *hostOpenFile(const char *name, const char *mode) {
    return _wfopen(hostWideName(name).c_str(), hostWideName(mode).c_str());
}

#endif

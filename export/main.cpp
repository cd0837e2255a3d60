#include "host.h"
#include "export_command.h"

#ifdef __MINGW32__
// MinGW's C runtime can expand wildcards in the command line before main
// runs, depending on how it was built. The arguments must reach the program
// as the command processor delivered them, so expansion is off.
extern "C" {
int _dowildcard = 0;
}
#endif

#ifdef _WIN32
int wmain(int argc, wchar_t **argv) { return runExport(argc, hostStart(argc, argv)); }
#else
int main(int argc, char **argv) { return runExport(argc, argv); }
#endif

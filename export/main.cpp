#include "export_command.h"

#ifdef __MINGW32__
// MinGW's C runtime can expand wildcards in the command line before main
// runs, depending on how it was built. The arguments must reach the program
// as the command processor delivered them, so expansion is off.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char **argv) { return runExport(argc, argv); }

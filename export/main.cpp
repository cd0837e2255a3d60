/*
 * Returns runExport's result as the exit status; on Windows, hostStart first converts the wide
 * arguments.
 */
#include "host.h"
#include "export_command.h"

#ifdef _WIN32
int wmain(int argc, wchar_t **argv) { return runExport(argc, hostStart(argc, argv)); }
#else
int main(int argc, char **argv) { return runExport(argc, argv); }
#endif

/*
 * Makes runZarnic's result the process exit status.
 */
#include "host.h"
#include "operations.h"

#ifdef _WIN32
// runZarnic takes char strings, so hostStart supplies them.
int wmain(int argc, wchar_t **argv) { return runZarnic(argc, hostStart(argc, argv)); }
#else
int main(int argc, char **argv) { return runZarnic(argc, argv); }
#endif

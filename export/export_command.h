// zarnic-export's whole command line: takes main's arguments, yields the
// exit status.
#pragma once

int runExport(int argc, char **argv);

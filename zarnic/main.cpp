#include "operations.h"

int main(int argc, char **argv) { return runZarnic(argc, argv); }

// The lines with which a program reports an output it could not write,
// written exactly as they appear, the same in every program.
#pragma once

constexpr char kOutputWriteError[] = "Error writing output file \"%s\"\n";
constexpr char kOutputIsInput[] = "Error writing output file \"%s\": it is the input file\n";
constexpr char kStdoutFailed[] = "Error writing to standard output\n";

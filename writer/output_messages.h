// The lines with which a program reports an output it could not write,
// written exactly as they appear, the same in every program.
#pragma once

#include "output.h"

constexpr char kOutputWriteError[] = "Error writing output file \"%s\"\n";
constexpr char kOutputIsInput[] = "Error writing output file \"%s\": it is the input file\n";
constexpr char kStdoutFailed[] = "Error writing to standard output\n";
// An output refused for a reason the writer can name: the output's name,
// then the reason (outputRefusalReason).
constexpr char kOutputRefused[] = "Error writing output file \"%s\": %s\n";

// The reason for a status that writeOutputFile yields, or null where it
// names none (0, and every other failure).
inline const char *outputRefusalReason(int status) {
    switch (status) {
    case kOutputIsNotOver:
        return "it is the input file";
    case kOutputNoReader:
        return "it is a pipe that nothing reads";
    case kOutputPlanted:
        return "it is another user's, in a folder others may write to";
    case kOutputAppendOnly:
        return "its folder is append-only";
    default:
        return nullptr;
    }
}

// Every message zarnic prints of its own, written exactly as it appears. The
// load's and a refused section's words are the reader's (reasons.h), the
// output file's the writer's (output_messages.h).
#pragma once

#include "reasons.h"
#include "output_messages.h"
#include "vspan_walk.h"

namespace zarnic {

// Prints a message on standard error and yields the failure status 1.
[[gnu::format(printf, 1, 2)]] int fail(const char *format, ...);

// Prints the lines that refuse a section, as fail does, and yields 1.
int failLines(const RefusalLines &lines);

}  // namespace zarnic

using zarnic::fail;
using zarnic::failLines;

constexpr char kSaveError[] = "Error writing voxel file \"%s\"\n";
constexpr char kSaveRefused[] = "Error writing voxel file \"%s\": %s\n";
// Command line
constexpr char kFlagRequired[] = "Flag required\n";
constexpr char kInvalidCommand[] = "Invalid command\n";
constexpr char kUnknownFlag[] = "Unknown flag\n";
constexpr char kSavedSection[] = "Saved section %li as a new voxel file \"%s\"\n";
constexpr char kJoinedSaved[] = "Joined voxel saved as file \"%s\"\n";
constexpr char kResizedSaved[] = "Resized voxel saved as file \"%s\"\n";
constexpr char kUsageText[] =
    "\n"
    "\n"
    "\n"
    "Usage: zarnic [flags] [input] [output]\n"
    "\n"
    "Flags:\n"
    "-i           Display information about the voxel (default)\n"
    "-b [section] Convert the specified voxel section to a bitmap\n"
    "-e [section] Extract the voxel section as a new voxel\n"
    "-r [size]    Resize the voxel by the specified factor\n"
    "-j [input]   Join two voxels together to form a multisection output file\n"
    "\n"
    "If [section] is not given, it is assumed to be the first voxel section -\n"
    "use -i to determine how many sections a voxel contains.\n"
    "\n";

// Report. bodySize is unsigned 32-bit: %lu keeps its digits where long is 32 bits.
constexpr char kInfoSummary[] = "Voxel comprises of %li section(s), total voxel data %lu bytes\n";
constexpr char kInfoSection[] = "Section %li \"%.*s\"\n\tsize    : %ix%ix%i voxels\n";
constexpr char kInfoVspans[] = "\tvspans  : %lu, of which %li contain data\n";
// The real values are formatted by formatFixed, so the same text appears on every host.
constexpr char kInfoScale[] =
    "\tscale   : x = %s (%s to %s)\n\t          y = %s (%s to %s)\n\t          z = %s (%s to %s)\n";
constexpr char kInfoOffset[] = "\toffset  : x = %s\n\t          y = %s\n\t          z = %s\n";

// Files whose records lie outside what they hold
constexpr char kFileCorrupt[] = "Error: voxel records lie outside the file - corrupt file?\n";

// Bitmap
constexpr char kBitmapNoMemory[] = "Error: not enough memory for conversion\n";
constexpr char kBitmapSaved[] = "Voxel section %li saved as \"%s\"\n";

// Extract, resize, join
constexpr char kExtractOutOfRange[] = "\tVoxel section out of range\n";
constexpr char kInvalidFactor[] = "Invalid scaling factor %s\n";
constexpr char kPalettesDiffer[] = "\tWarning: voxel palettes differ, colours will not be correct\n";
constexpr char kJoinNoMemory[] = "Error: not enough memory to join voxels\n";
constexpr char kJoinTooLarge[] = "Error: joined voxel would be too large\n";

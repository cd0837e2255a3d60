// Every message zarnic-export prints of its own, written exactly as it
// appears. The load's messages and the lines that refuse a corrupt section
// are the reader's, the same as zarnic prints (reasons.h); an output's the
// writer's (output_messages.h).
#pragma once

#include "output_messages.h"
#include "reasons.h"
#include "vspan_walk.h"

namespace zexport {

// Prints a message on standard error, after whatever standard output holds,
// and yields the failure status 1.
[[gnu::format(printf, 1, 2)]] int fail(const char *format, ...);

// Prints the lines that refuse a section, as fail does, and yields 1.
int failLines(const RefusalLines &lines);

}  // namespace zexport

using zexport::fail;
using zexport::failLines;

// Printed with fputs, not as a format, so a percent sign here would need no doubling. It goes to
// standard output for --help or no arguments, and to standard error when the argument count is
// wrong. The extensions and the scale's range repeat what formatOf and parseScale accept, so they
// change together.
constexpr char kExportUsageText[] =
    "\n"
    "Usage: zarnic-export [--scale F] [--no-transform] [section] [input] [output]\n"
    "\n"
    "Writes a voxel model as a 3D model; the output's extension names the format:\n"
    ".glb  glTF binary: the whole model, or the given section\n"
    ".stl  binary STL, z up: the same\n"
    ".ply  binary PLY with vertex colours, z up: the same\n"
    ".obj  OBJ, y up, with its materials in a .mtl file of the same name: the same\n"
    ".vox  voxel editor model: the given section, or the whole model as one scene\n"
    "\n"
    "Sections count from 1, as zarnic -b counts them. Each section is placed by\n"
    "its bounds and then by its stored transform; --no-transform places it by its\n"
    "bounds alone. --scale F multiplies every position by F (0.000001 to 1000000).\n"
    "--help prints this text, --version the program's version.\n"
    "\n";

constexpr char kExportVersion[] = "zarnic-export %s\n";

// Shown for anything but digits, such as \"-1\" or \"+3\", and for numbers above 2147483647.
constexpr char kExportInvalidSection[] = "Invalid section number \"%s\"\n";
// The extension is compared in lower case, so \"MODEL.GLB\" does not end up here.
constexpr char kExportUnknownFormat[] = "Error: output \"%s\" must end in .glb, .stl, .ply, .obj or .vox\n";
// The bounds are those parseScale tests, both included. Text left over after the number is refused
// too, as in \"2x\".
constexpr char kExportInvalidScale[] = "Invalid scale \"%s\": a number from 0.000001 to 1000000 is needed\n";
// Printed only when the scale differs from 1, so --scale 1 is accepted with .vox.
constexpr char kExportVoxScale[] = "Error: a .vox model counts in cells, so --scale does not apply to it\n";
constexpr char kExportNoSections[] = "Error: the voxel model has no sections\n";
constexpr char kExportNoMemory[] = "Error: not enough memory for the export\n";
// %lu needs an unsigned long, so callers cast the 64-bit limits of this and the next three
// messages.
constexpr char kExportTooManySteps[] =
    "Error: the voxel sections take more than %lu columns and runs to decode - corrupt file?\n";
constexpr char kExportTooManyCells[] = "Error: the voxel sections hold more than %lu cells - corrupt file?\n";
constexpr char kExportTooManyStretches[] =
    "Error: the voxel sections hold more than %lu stretches of cells - corrupt file?\n";
// Shared by failExport and the STL and PLY path; both pass kMostFaceRects, 4194304.
constexpr char kExportTooManyFaces[] = "Error: the model would need more than %lu faces - corrupt file?\n";
// This and the other section warnings take one long, the section's number, and the export goes on
// after them.
constexpr char kExportBoundsUnusable[] =
    "Warning: voxel section %li has bounds that cannot place it; it is written one unit per cell from the origin\n";
constexpr char kExportTransformUnusable[] =
    "Warning: voxel section %li has a transform that is not a rotation and scale; only its offset is applied\n";
constexpr char kExportOffsetUnusable[] =
    "Warning: voxel section %li has an offset that cannot place it; it is placed by its bounds alone\n";
constexpr char kExportSectionEmpty[] = "Warning: voxel section %li has no cells; there is nothing of it to show\n";
// Takes two longs, the section and then the height, as kVoxTooTall does; swapping them would still
// compile and print a wrong line.
constexpr char kExportTooFarUp[] =
    "Error: voxel section %li has a voxel at height %li, too far up for the floats of a .glb model to tell its cells "
    "apart\n";
// Heights count from 0, so 255 is the last that fits and 256 the first refused.
constexpr char kVoxTooTall[] =
    "Error: voxel section %li has a voxel at height %li, beyond the 256 cells a .vox model holds\n";
// The arguments are a long and two ints: the section, the colour given up, and the one written in
// its place.
constexpr char kVoxColoursMerged[] =
    "Warning: voxel section %li uses all 256 colours, one more than .vox holds: colour %i is written as colour %i, "
    "the closest\n";
constexpr char kVoxSceneColoursMerged[] =
    "Warning: the voxel model uses all 256 colours, one more than .vox holds: colour %i is written as colour %i, the "
    "closest\n";
// The two success lines go to standard output through printf, not through fail, and only once the
// export has returned 0.
constexpr char kExportModelSaved[] = "Voxel model saved as \"%s\"\n";
constexpr char kExportSectionSaved[] = "Voxel section %li saved as \"%s\"\n";

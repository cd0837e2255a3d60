// Every message zarnic-export prints of its own, written exactly as it
// appears. The load's messages and the lines that refuse a corrupt section
// are the voxel model's, the same as zarnic prints (voxel_messages.h).
#pragma once

constexpr char kExportUsageText[] =
    "\n"
    "Usage: zarnic-export [section] [input] [output]\n"
    "\n"
    "Writes a voxel model as a 3D model; the output's extension names the format:\n"
    ".glb  glTF binary: the whole model, or the given section\n"
    ".vox  voxel editor model: the given section, or the first\n"
    "\n"
    "Sections count from 1, as zarnic -b counts them.\n"
    "--help prints this text, --version the program's version.\n"
    "\n";

constexpr char kExportVersion[] = "zarnic-export %s\n";

constexpr char kExportInvalidSection[] = "Invalid section number \"%s\"\n";
constexpr char kExportUnknownFormat[] = "Error: output \"%s\" must end in .glb or .vox\n";
constexpr char kExportNoSections[] = "Error: the voxel model has no sections\n";
constexpr char kExportNoMemory[] = "Error: not enough memory for the export\n";
constexpr char kExportTooManyCells[] = "Error: the voxel sections hold more than %lu cells - corrupt file?\n";
constexpr char kExportTooManyFaces[] = "Error: the model would need more than %lu faces - corrupt file?\n";
constexpr char kExportBoundsUnusable[] =
    "Warning: voxel section %li has bounds that cannot place it; it is written one unit per cell from the origin\n";
constexpr char kVoxTooTall[] =
    "Error: voxel section %li has a voxel at height %li, beyond the 256 cells a .vox model holds\n";
constexpr char kVoxColoursMerged[] =
    "Warning: voxel section %li uses all 256 colours, one more than .vox holds: colour %i is written as colour %i, "
    "the closest\n";
constexpr char kExportModelSaved[] = "Voxel model saved as \"%s\"\n";
constexpr char kExportSectionSaved[] = "Voxel section %li saved as \"%s\"\n";

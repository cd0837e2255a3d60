// Everything hvadump prints, written exactly as it appears on the streams.
#pragma once

namespace hvadump {

// Standard error.
constexpr char kMustSupplyFileName[] = "Must supply file name\n";
constexpr char kCouldntOpenFile[] = "Couldn't open file\n";
constexpr char kCouldntGetFileSize[] = "Couldn't get file size\n";
constexpr char kNotHvaFormat[] = "File is not HVA format\n";
constexpr char kCouldntAllocate[] = "Couldn't allocate memory for HVA file\n";
constexpr char kErrorReadingFile[] = "Error reading file\n";
constexpr char kSizeMismatch[] = "HVA size mismatch\n";
constexpr char kErrorWritingOutput[] = "Error writing to standard output\n";

// Standard output: the header lines, then per frame and section the name
// line and three rows of four elements, each row kRowStart, four elements as
// formatElement (element_format.h) writes them, "  %f" without printf, and
// kRowEnd.
constexpr char kFilePathLine[] = "HVA filepath = \"%s\"\n";
constexpr char kFramesLine[] = "HVA frames   = %lu\n";
constexpr char kSectionsLine[] = "HVA sections = %lu\n";
constexpr char kFrameLine[] = "\tFrame %i of section %i: \"%s\"\n";
constexpr char kRowStart[] = "\t";
constexpr char kRowEnd[] = "\n";

}  // namespace hvadump

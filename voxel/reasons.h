// The words in which a voxel file or one of its sections is refused, as
// every program and the library state them. They live with the reader, not
// with a program, so that all of them say the same thing the same way.
#pragma once

// A load that failed: the file's name, then the reason, kLoadFailureTexts[failure].
constexpr char kLoadError[] = "Error: \"%s\": %s\n";
constexpr const char *kLoadFailureTexts[] = {
    "Couldn't open file",
    "File is not a voxel animation",
    "Couldn't allocate memory for voxel data!",
};

// A section that cannot be walked (vspan_walk.h, describeSectionRefusal).
constexpr char kSectionOutOfRange[] = "Voxel section out of range\n";
constexpr char kSectionCorrupt[] = "Error: voxel section %li lies outside the file - corrupt file?\n";
constexpr char kSectionOverlap[] = "Error: voxel section %li repeats its vspan data too often - corrupt file?\n";
constexpr char kDecodeError[] =
    "Error decoding voxel stream at coordinate (%li,%li,%li) - corrupt file?\n";
constexpr char kDecodeEnds[] = "Segment ends at %p, marked to end at %p\n";

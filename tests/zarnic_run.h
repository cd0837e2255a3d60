// Shared by the zarnic test files: running the program and writing fixtures.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "process.h"
#include "voxel_builder.h"

inline testsupport::RunResult runZarnicIn(const std::string &folder, const std::vector<std::string> &args,
                                          const testsupport::RunOptions &base = {}) {
    testsupport::RunOptions options = base;
    options.workDir = folder;
    return testsupport::runProgram(ZARNIC_PATH, args, options);
}

// One plain well-formed section with a few voxels, used where any file will do.
inline fixture::VoxelDescription oneSectionSpec() {
    fixture::VoxelDescription model;
    fixture::SectionDescription section;
    section.name = "solo";
    section.sizeX = 2;
    section.sizeY = 2;
    section.sizeZ = 3;
    section.voxels = {{0, 0, 0, 5}, {0, 0, 1, 6}, {1, 1, 2, 7}};
    model.sections.push_back(section);
    return model;
}

// A test case's description as a test name: letters and digits kept, the rest '_'.
inline std::string testName(const char *description) {
    std::string name;
    for (const char *p = description; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

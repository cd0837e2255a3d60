// Shared by the zarnic test files: running the program and writing fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devices.h"
#include "helpers.h"
#include "process.h"
#include "voxel_builder.h"

// The names every zarnic test file uses.
using Bytes = std::vector<std::uint8_t>;
using fixture::buildVoxel;
using fixture::BuiltVoxel;
using fixture::SectionDescription;
using fixture::Voxel;
using fixture::VoxelDescription;
using testsupport::append;
using testsupport::RunResult;
using testsupport::slice;
using testsupport::TempDir;

inline testsupport::RunResult runZarnicIn(const std::string &folder, const std::vector<std::string> &args,
                                          const testsupport::RunOptions &base = {}) {
    testsupport::RunOptions options = base;
    options.workDir = folder;
    return testsupport::runProgram(ZARNIC_PATH, args, options);
}

// The report's scale and offset lines for a section that keeps the builder's
// bounds, (-1, -1, 0) to (1, 1, 2), and its identity transform.
inline const std::string kDefaultBoundsReport =
    "\tscale   : x = 2.000000 (-1.000000 to 1.000000)\n"
    "\t          y = 2.000000 (-1.000000 to 1.000000)\n"
    "\t          z = 2.000000 (0.000000 to 2.000000)\n"
    "\toffset  : x = 0.000000\n"
    "\t          y = 0.000000\n"
    "\t          z = 0.000000\n";

// One plain well-formed section with a few voxels, used where any file will do.
inline fixture::VoxelDescription oneSectionModel() {
    fixture::VoxelDescription model;
    SectionDescription section = fixture::section("solo", 2, 2, 3);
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

// Runs a command that must be refused with `err`, once with nothing at its
// output (the last argument) and once with a file there already: the first
// time none may appear, the second time it must keep its bytes, and neither
// time may anything else be left in the folder.
inline void expectRefusalKeepsOutput(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> &inputs,
                                     const std::vector<std::string> &args, const std::string &err) {
    const std::string &output = args.back();
    const std::vector<std::uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (bool outputExists : {false, true}) {
        SCOPED_TRACE(outputExists ? "over an existing output" : "no output yet");
        testsupport::TempDir dir;
        for (const auto &[name, bytes] : inputs) testsupport::writeFile(dir.file(name), bytes);
        if (outputExists) testsupport::writeFile(dir.file(output), earlier);
        testsupport::RunResult r = runZarnicIn(dir.path(), args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 1);
        if (outputExists)
            EXPECT_EQ(testsupport::readFile(dir.file(output)), earlier);
        else
            EXPECT_FALSE(testsupport::fileExists(dir.file(output)));
        // Nothing else is left beside them: no temporary file.
        std::set<std::string> expected;
        for (const auto &input : inputs) expected.insert(input.first);
        if (outputExists) expected.insert(output);
        EXPECT_EQ(testsupport::folderEntries(dir.path()), expected);
    }
}

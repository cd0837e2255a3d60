// Running the built zarnic-export on a model in a folder of its own, for
// the export tests of every file: the run, and the output it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "glb_reader.h"
#include "process.h"
#include "voxel_builder.h"

namespace exporttest {

// A description as a test's name: every character but letters and digits
// becomes '_'.
inline std::string testName(const char *description) {
    std::string name;
    for (const char *p = description; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

inline testsupport::RunResult runExport(const testsupport::TempDir &dir, const std::vector<std::string> &args) {
    testsupport::RunOptions options;
    options.workDir = dir.path();
    return testsupport::runProgram(ZARNIC_EXPORT_PATH, args, options);
}

// The run on `input`, as in.vxl, and `output` as it wrote it, if it did.
struct ExportRun {
    testsupport::TempDir dir;
    testsupport::RunResult run;
    std::vector<std::uint8_t> written;
    bool wrote = false;

    ExportRun(const std::vector<std::uint8_t> &input, const std::vector<std::string> &args, const std::string &output) {
        EXPECT_TRUE(fixture::writeBytes(dir.file("in.vxl"), input));
        run = runExport(dir, args);
        wrote = testsupport::fileExists(dir.file(output));
        if (wrote) written = testsupport::readFile(dir.file(output));
        if (wrote && run.status == 0) keepForReaders(output);
    }

    // With ZARNIC_EXPORT_KEEP naming a folder, every file written is copied
    // there, named after the test, for the programs that check the files
    // with other readers.
    void keepForReaders(const std::string &output) const {
        const char *folder = std::getenv("ZARNIC_EXPORT_KEEP");
        if (!folder || !*folder) return;
        static int serial = 0;
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = testName((std::string(test->test_suite_name()) + "." + test->name()).c_str());
        std::string extension = output.substr(output.size() - 4);
        for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fixture::writeBytes(std::string(folder) + "/" + name + "-" + std::to_string(++serial) + extension, written);
    }
};

// The glTF of a model, checked as a container before anything else is.
inline glbtest::Glb exportedGlb(const fixture::VoxelDescription &model, const std::string &expectedErr = "") {
    ExportRun e(fixture::buildVoxel(model).bytes, {"in.vxl", "out.glb"}, "out.glb");
    EXPECT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.out, "Voxel model saved as \"out.glb\"\n");
    EXPECT_EQ(e.run.err, expectedErr);
    glbtest::Glb glb = glbtest::readGlb(e.written);
    EXPECT_EQ(glb.problem, "");
    return glb;
}

}  // namespace exporttest

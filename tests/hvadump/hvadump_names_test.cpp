// hvadump on files named as users name them: spaces, accents and Japanese,
// in the file's name and its folder's. On Windows the name reaches the
// program as UTF-16. The names inside the file are bytes, printed unchanged.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "hva_builder.h"
#include "process.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

std::filesystem::path utf8Path(const std::string &name) { return std::u8string(name.begin(), name.end()); }

// One frame of one section, identity, whose file path and section name are
// UTF-8 text: 日本 and アニメ.
const char kFilePath[] = "\xE6\x97\xA5\xE6\x9C\xAC";
const char kSectionName[] = "\xE3\x82\xA2\xE3\x83\x8B\xE3\x83\xA1";

std::vector<std::uint8_t> namedAnimation() {
    hvafixture::HvaDescription description;
    description.filePath = kFilePath;
    description.names = {kSectionName};
    description.frames = {{hvafixture::kIdentity}};
    return hvafixture::buildHva(description);
}

const std::string kNamedAnimationReport = std::string("HVA filepath = \"") + kFilePath + "\"\n" +
                                          "HVA frames   = 1\n"
                                          "HVA sections = 1\n"
                                          "\tFrame 0 of section 0: \"" + kSectionName + "\"\n" +
                                          "\t  1.000000  0.000000  0.000000  0.000000\n"
                                          "\t  0.000000  1.000000  0.000000  0.000000\n"
                                          "\t  0.000000  0.000000  1.000000  0.000000\n";

struct NameCase {
    const char *folder;  // "" or a folder to make first, with its slash
    const char *file;
};

const NameCase kNames[] = {
    {"", "with spaces.hva"},
    {"", "\xC3\xA9t\xC3\xA9.hva"},                                        // été
    {"", "\xE6\x97\xA5\xE6\x9C\xAC.hva"},                                 // 日本
    {"", "\xE3\x82\xA2\xE3\x83\x8B\xE3\x83\xA1.hva"},                     // アニメ
    {"\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9/", "\xE3\x82\xA2\xE3\x83\x8B\xE3\x83\xA1 x.hva"},  // 日本 é/アニメ x
};

TEST(HvadumpNames, FilesOpenUnderAnyNameAndTheReportKeepsItsBytes) {
    for (const NameCase &c : kNames) {
        const std::string name = std::string(c.folder) + c.file;
        SCOPED_TRACE(name);
        TempDir dir;
        if (*c.folder) std::filesystem::create_directory(utf8Path(dir.file(c.folder)));
        testsupport::writeFile(dir.file(name), namedAnimation());
        RunOptions options;
        options.workDir = dir.path();
        // Standard output as a file and as a pipe: the same bytes either way.
        for (bool throughPipe : {false, true}) {
            options.stdoutPipe = throughPipe ? RunOptions::Pipe::whole : RunOptions::Pipe::none;
            RunResult r = testsupport::runProgram(HVADUMP_PATH, {name}, options);
            EXPECT_EQ(r.out, kNamedAnimationReport) << (throughPipe ? "pipe" : "file");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
        }
        // The same name one letter off is not there.
        RunResult missing = testsupport::runProgram(HVADUMP_PATH, {name + "x"}, options);
        EXPECT_EQ(missing.out, "");
        EXPECT_EQ(missing.err, "Couldn't open file\n");
        EXPECT_EQ(missing.status, 1);
    }
}

}  // namespace

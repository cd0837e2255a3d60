// Names as users type them: spaces, accents and Japanese, in the input, the
// output and the folder, through every command. On Windows the names reach
// the program as UTF-16 and must come out in the messages as the UTF-8
// bytes the test typed, and the files on disk must carry those very names.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "zarnic_run.h"

namespace {

// Names as the tests spell them, in UTF-8, for the file system of this host.
std::filesystem::path utf8Path(const std::string &name) { return std::u8string(name.begin(), name.end()); }

// Each stem names the input "<stem>.vxl" and the outputs "out <stem>.bmp"
// and "out <stem>.vxl"; a stem with a slash puts all of them in a folder.
const char *const kStems[] = {
    "with spaces",
    "\xC3\xA9t\xC3\xA9",                         // été
    "\xE6\x97\xA5\xE6\x9C\xAC",                  // 日本
    "\xE3\x82\xA2\xE3\x83\x8B\xE3\x83\xA1",      // アニメ
    "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9/\xE3\x82\xA2\xE3\x83\x8B\xE3\x83\xA1 x",  // 日本 é/アニメ x
};

struct Command {
    const char *name;
    // The arguments, with IN, OTHER and OUT standing for the input, a second
    // input and the output.
    std::vector<std::string> args;
    const char *outputExtension;  // empty: no output file
    const char *success;          // the line printed, %s for the output's name
};

const Command kCommands[] = {
    {"report", {"IN"}, "", ""},
    {"-i", {"-i", "IN"}, "", ""},
    {"-b", {"-b", "1", "IN", "OUT"}, ".bmp", "Voxel section 1 saved as \"%s\"\n"},
    {"-e", {"-e", "1", "IN", "OUT"}, ".vxl", "Saved section 1 as a new voxel file \"%s\"\n"},
    {"-r", {"-r", "2", "IN", "OUT"}, ".vxl", "Resized voxel saved as file \"%s\"\n"},
    {"-j", {"-j", "IN", "OTHER", "OUT"}, ".vxl", "Joined voxel saved as file \"%s\"\n"},
};

std::string withName(const char *format, const std::string &name) {
    std::string text = format;
    std::size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, name);
}

struct Names {
    std::string folder;  // "" or "<folder>/"
    std::string input, other, output;
};

Names namesFor(const std::string &stem, const char *extension) {
    Names names;
    std::size_t slash = stem.rfind('/');
    if (slash != std::string::npos) names.folder = stem.substr(0, slash + 1);
    std::string base = stem.substr(names.folder.size());
    names.input = names.folder + base + ".vxl";
    names.other = names.folder + "other " + base + ".vxl";
    names.output = names.folder + "out " + base + extension;
    return names;
}

std::vector<std::string> argsFor(const Command &command, const Names &names) {
    std::vector<std::string> args;
    for (const std::string &word : command.args)
        args.push_back(word == "IN" ? names.input : word == "OTHER" ? names.other : word == "OUT" ? names.output : word);
    return args;
}

// Runs the command in a fresh folder holding the input and a second input
// with the model. Yields what came out, and the output file's bytes.
struct Outcome {
    RunResult run;
    Bytes output;
    std::set<std::string> entries;  // of the folder the files are in
};

Outcome runWithNames(const Command &command, const Names &names) {
    TempDir dir;
    if (!names.folder.empty()) std::filesystem::create_directory(utf8Path(dir.file(names.folder)));
    const Bytes model = fixture::buildVoxel(oneSectionModel()).bytes;
    testsupport::writeFile(dir.file(names.input), model);
    testsupport::writeFile(dir.file(names.other), model);
    Outcome outcome;
    outcome.run = runZarnicIn(dir.path(), argsFor(command, names));
    if (*command.outputExtension && testsupport::fileExists(dir.file(names.output)))
        outcome.output = testsupport::readFile(dir.file(names.output));
    outcome.entries = testsupport::folderEntries(dir.file(names.folder));
    return outcome;
}

std::string lastPart(const std::string &path) { return path.substr(path.rfind('/') + 1); }

TEST(Names, EveryCommandTakesAndPrintsThemAsTyped) {
    for (const Command &command : kCommands) {
        // The same command on plain ASCII names gives the content to expect.
        const Outcome plain = runWithNames(command, namesFor("plain", command.outputExtension));
        ASSERT_EQ(plain.run.status, 0) << command.name << ": " << plain.run.err;
        if (!*command.outputExtension) {
            ASSERT_EQ(plain.run.out.rfind("Voxel comprises of 1 section(s), total voxel data 44 bytes\n", 0), 0u);
        }
        for (const char *stem : kStems) {
            SCOPED_TRACE(std::string(command.name) + " with " + stem);
            const Names names = namesFor(stem, command.outputExtension);
            const Outcome outcome = runWithNames(command, names);
            EXPECT_EQ(outcome.run.err, "");
            EXPECT_EQ(outcome.run.status, 0);
            if (*command.outputExtension) {
                EXPECT_EQ(outcome.run.out, withName(command.success, names.output));
                EXPECT_FALSE(outcome.output.empty());
                EXPECT_EQ(outcome.output, plain.output);
                // The output has the name asked for, and nothing else (no
                // temporary file, no name in the wrong code page) is left.
                EXPECT_EQ(outcome.entries, (std::set<std::string>{lastPart(names.input), lastPart(names.other),
                                                                  lastPart(names.output)}));
            } else {
                EXPECT_EQ(outcome.run.out, plain.run.out);
                EXPECT_EQ(outcome.entries, (std::set<std::string>{lastPart(names.input), lastPart(names.other)}));
            }
        }
    }
}

// The messages that name a file name it as typed too: an input that is not
// there, and an output that is a folder and cannot be written.
TEST(Names, MessagesNameTheFilesAsTyped) {
    for (const char *stem : kStems) {
        SCOPED_TRACE(stem);
        const Names names = namesFor(stem, ".vxl");
        TempDir dir;
        if (!names.folder.empty()) std::filesystem::create_directory(utf8Path(dir.file(names.folder)));
        testsupport::writeFile(dir.file(names.input), fixture::buildVoxel(oneSectionModel()).bytes);
        std::filesystem::create_directory(utf8Path(dir.file(names.output)));

        RunResult missing = runZarnicIn(dir.path(), {"-i", names.other});
        EXPECT_EQ(missing.out, "");
        EXPECT_EQ(missing.err, "Error: \"" + names.other + "\": Couldn't open file\n");
        EXPECT_EQ(missing.status, 1);

        RunResult folder = runZarnicIn(dir.path(), {"-e", "1", names.input, names.output});
        EXPECT_EQ(folder.out, "");
        EXPECT_EQ(folder.err, "Error writing voxel file \"" + names.output + "\"\n");
        EXPECT_EQ(folder.status, 1);
        EXPECT_EQ(testsupport::folderEntries(dir.file(names.folder)),
                  (std::set<std::string>{lastPart(names.input), lastPart(names.output)}));
    }
}

// A command asked to replace its own input does so, under any name: the
// new file is moved over the old one, and nothing else is left beside it.
TEST(Names, AnInputIsReplacedInPlace) {
    fixture::VoxelDescription two = oneSectionModel();
    two.sections.push_back(two.sections[0]);
    two.sections[1].name = "second";
    const Bytes twoSections = fixture::buildVoxel(two).bytes;
    Bytes expected;
    {
        TempDir dir;
        testsupport::writeFile(dir.file("plain.vxl"), twoSections);
        ASSERT_EQ(runZarnicIn(dir.path(), {"-e", "1", "plain.vxl", "out.vxl"}).status, 0);
        expected = testsupport::readFile(dir.file("out.vxl"));
        ASSERT_NE(expected, twoSections);
    }
    for (const char *stem : kStems) {
        SCOPED_TRACE(stem);
        const Names names = namesFor(stem, ".vxl");
        TempDir dir;
        if (!names.folder.empty()) std::filesystem::create_directory(utf8Path(dir.file(names.folder)));
        testsupport::writeFile(dir.file(names.input), twoSections);
        RunResult r = runZarnicIn(dir.path(), {"-e", "1", names.input, names.input});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "Saved section 1 as a new voxel file \"" + names.input + "\"\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testsupport::readFile(dir.file(names.input)), expected);
        EXPECT_EQ(testsupport::folderEntries(dir.file(names.folder)), std::set<std::string>{lastPart(names.input)});
    }
}

}  // namespace

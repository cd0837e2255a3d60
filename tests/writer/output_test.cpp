// Writing output files through links, under signals and limits, over other
// users' files and under long names, run through the program as a user
// would. Every refusal must leave the folder exactly as it was: the same
// entries, kinds, modes, owners, link targets and bytes, no temporary file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <linux/fs.h>

#include <climits>
#include <csignal>
#include <cstring>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_injection.h"
#include "output.h"
#include "output_seam.h"
#include "zarnic_run.h"

#ifndef _WIN32
namespace {

using testsupport::onPath;
using testsupport::underCi;

// ---- The state of a folder, to compare before and after

struct EntryState {
    char kind = '?';  // f file, d folder, l link, p pipe, c device
    unsigned mode = 0, uid = 0, gid = 0;
    std::string content;  // a file's bytes or a link's target
    bool operator==(const EntryState &other) const {
        return kind == other.kind && mode == other.mode && uid == other.uid && gid == other.gid &&
               content == other.content;
    }
};

void PrintTo(const EntryState &e, std::ostream *os) {
    *os << e.kind << " " << std::oct << e.mode << std::dec << " " << e.uid << ":" << e.gid << " \""
        << e.content.substr(0, 40) << "\"" << (e.content.size() > 40 ? "..." : "");
}

using FolderState = std::map<std::string, EntryState>;

void addEntries(const std::string &folder, const std::string &prefix, FolderState *state) {
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = prefix + entry.path().filename().string();
        const std::string path = entry.path().string();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        EntryState e;
        e.mode = st.st_mode & 07777;
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        if (S_ISREG(st.st_mode)) {
            e.kind = 'f';
            e.content = testsupport::readText(path);
        } else if (S_ISLNK(st.st_mode)) {
            e.kind = 'l';
            e.content = std::filesystem::read_symlink(path).string();
            e.mode = 0;  // a link's own mode means nothing
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = 'd';
        } else if (S_ISFIFO(st.st_mode)) {
            e.kind = 'p';
        } else if (S_ISCHR(st.st_mode)) {
            e.kind = 'c';
        }
        (*state)[name] = e;
        if (e.kind == 'd') addEntries(path, name + "/", state);
    }
}

FolderState folderState(const std::string &folder) {
    FolderState state;
    addEntries(folder, "", &state);
    return state;
}

// The folder after a run that wrote out.vxl whole as `fresh`: as it was
// `before`, but for that content. A new output is taken as `after` has it
// (its mode and owner the run's), since there was none before to compare.
FolderState withFreshOutput(FolderState before, FolderState after, bool existed, const std::string &fresh) {
    if (!existed) before["out.vxl"] = after["out.vxl"];
    before["out.vxl"].content = fresh;
    return before;
}

// ---- Running the program

const std::string kSaveRefused = "Error writing voxel file \"%\"\n";
const std::string kBitmapRefused = "Error writing output file \"%\"\n";

std::string withName(const std::string &message, const std::string &name) {
    std::string text = message;
    text.replace(text.find('%'), 1, name);
    return text;
}

// The program and the words before it (an emulator in a cross build).
std::vector<std::string> zarnicCommand(const std::vector<std::string> &args) {
    std::vector<std::string> words = testsupport::programCommand(ZARNIC_PATH);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::string shellQuoted(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell script in `folder` in which $ZARNIC stands for the program.
RunResult runScript(const std::string &folder, std::string script) {
    std::string program;
    for (const std::string &word : testsupport::programCommand(ZARNIC_PATH)) {
        if (!program.empty()) program += ' ';
        program += shellQuoted(word);
    }
    const std::size_t at = script.find("$ZARNIC");
    script = script.substr(0, at) + program + script.substr(at + 7);
    testsupport::RunOptions options;
    options.workDir = folder;
    return testsupport::runProgram("/bin/sh", {"-c", script}, options);
}

// Runs the program as another user, with the given supplementary groups.
RunResult runAs(const std::string &folder, unsigned uid, unsigned gid, const std::string &groups,
                const std::vector<std::string> &args) {
    std::vector<std::string> words = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid)};
    words.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
    for (const std::string &word : zarnicCommand(args)) words.push_back(word);
    testsupport::RunOptions options;
    options.workDir = folder;
    return testsupport::runProgram(onPath("setpriv"), words, options);
}

const Bytes &inputFile() {
    static const Bytes bytes = fixture::buildVoxel(oneSectionModel()).bytes;
    return bytes;
}

// What `zarnic -b 1 in.vxl` and `-e 1 in.vxl` write into a plain new file.
std::string referenceOutput(const std::string &flag) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), inputFile());
    RunResult r = runZarnicIn(dir.path(), {flag, "1", "in.vxl", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    return testsupport::readText(dir.file("out"));
}

const std::string kEarlier = "earlier content\n";

// ---- Outputs that are refused, with the folder left as it was

struct RefusedCase {
    const char *name;
    std::function<void(const TempDir &)> setUp;
    std::string output;
    bool asOtherUser = false;  // root may write where the case needs a user who may not
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

void symbolicLink(const std::string &target, const std::string &at) {
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
}

const std::string kLongName(256, 'n');

const std::vector<RefusedCase> kRefused = {
    {"a link to itself", [](const TempDir &d) { symbolicLink("self.out", d.file("self.out")); }, "self.out"},
    {"a loop of two links",
     [](const TempDir &d) {
         symbolicLink("b.out", d.file("a.out"));
         symbolicLink("a.out", d.file("b.out"));
     },
     "a.out"},
    // A shell's redirection would create the file the link names. Following
    // a link to nothing means reading it ourselves, with none of the
    // kernel's checks, so it is refused instead.
    {"a link to nothing, by an absolute name", [](const TempDir &d) { symbolicLink(d.file("nowhere.out"), d.file("l.out")); },
     "l.out"},
    {"a link to nothing, by a relative name", [](const TempDir &d) { symbolicLink("nowhere.out", d.file("l.out")); }, "l.out"},
    {"a link into a missing folder", [](const TempDir &d) { symbolicLink("missing/x.out", d.file("l.out")); }, "l.out"},
    {"a link through a link to nothing",
     [](const TempDir &d) {
         symbolicLink("nowhere.out", d.file("first.out"));
         symbolicLink("first.out", d.file("l.out"));
     },
     "l.out"},
    {"a name longer than any file system takes", [](const TempDir &) {}, kLongName},
    {"a folder", [](const TempDir &d) { std::filesystem::create_directory(d.file("folder")); }, "folder"},
    {"a link to a folder",
     [](const TempDir &d) {
         std::filesystem::create_directory(d.file("folder"));
         symbolicLink("folder", d.file("l.out"));
     },
     "l.out"},
    // The rename needs the folder; a file anyone may write is no help there.
    {"a writable file in a folder the user may not write to",
     [](const TempDir &d) {
         std::filesystem::create_directory(d.file("closed"));
         testsupport::writeFile(d.file("closed/out"), Bytes(kEarlier.begin(), kEarlier.end()));
         chmod(d.file("closed/out").c_str(), 0666);
         chmod(d.file("closed").c_str(), 0555);
     },
     "closed/out", true},
    {"a link to a file the user may not write",
     [](const TempDir &d) {
         // The folder is open to all: only the file's own mode stands in the way.
         chmod(d.path().c_str(), 0777);
         testsupport::writeFile(d.file("kept"), Bytes(kEarlier.begin(), kEarlier.end()));
         chmod(d.file("kept").c_str(), 0444);
         symbolicLink("kept", d.file("l.out"));
     },
     "l.out", true},
};

class RefusedOutput : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOutput, LeavesTheFolderAsItWas) {
    const RefusedCase &c = GetParam();
    const bool otherUser = c.asOtherUser && geteuid() == 0;
    if (otherUser && onPath("setpriv").empty()) GTEST_SKIP() << "no setpriv to run as another user";
    for (const auto &[flag, message] : {std::pair{"-b", kBitmapRefused}, std::pair{"-e", kSaveRefused}}) {
        SCOPED_TRACE(flag);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), inputFile());
        if (otherUser) {
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            ASSERT_EQ(chmod(dir.file("in.vxl").c_str(), 0644), 0);
        }
        c.setUp(dir);
        const FolderState before = folderState(dir.path());
        RunResult r;
        if (otherUser) {
            r = runAs(dir.path(), 65534, 65534, "", {flag, "1", "in.vxl", c.output});
        } else {
            r = runZarnicIn(dir.path(), {flag, "1", "in.vxl", c.output});
        }
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, withName(message, c.output));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(folderState(dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedOutput, testing::ValuesIn(kRefused),
                         [](const auto &info) { return testName(info.param.name); });

// ---- Names up to the longest a file system takes

TEST(OutputNames, EveryLengthUpTo255BytesIsWritten) {
    std::string accented;
    while (accented.size() < 254) accented += "\xC3\xA9";  // é, two bytes
    const std::vector<std::string> names = {std::string(247, 'a'), std::string(248, 'b'), std::string(255, 'c'),
                                            accented + "x"};
    const std::string expected = referenceOutput("-e");
    for (const std::string &name : names) {
        SCOPED_TRACE(name.size());
        for (bool exists : {false, true}) {
            TempDir dir;
            testsupport::writeFile(dir.file("in.vxl"), inputFile());
            if (exists) testsupport::writeFile(dir.file(name), Bytes(kEarlier.begin(), kEarlier.end()));
            RunResult r = runZarnicIn(dir.path(), {"-e", "1", "in.vxl", name});
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(folderState(dir.path()).size(), 2u) << "in.vxl and the output alone";
            EXPECT_EQ(testsupport::readText(dir.file(name)), expected);
        }
    }
}

// ---- Outputs shared with the program's own streams and descriptors

// A deleted file open as descriptor N has no name to replace: /dev/fd/N
// reaches it, and it is emptied and written, with nothing created beside it.
TEST(OutputStreams, ADeletedFileNamedByItsDescriptorIsWritten) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), inputFile());
    const std::string gone = dir.file("gone.bmp");
    int fd = open(gone.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);  // inherited by the program
    ASSERT_GE(fd, 0);
    const std::string longer(4000, 'x');
    ASSERT_EQ(write(fd, longer.data(), longer.size()), static_cast<ssize_t>(longer.size()));
    ASSERT_EQ(unlink(gone.c_str()), 0);
    const std::string output = "/dev/fd/" + std::to_string(fd);
    RunResult r = runZarnicIn(dir.path(), {"-b", "1", "in.vxl", output});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::string got(8192, '\0');
    ssize_t length = pread(fd, got.data(), got.size(), 0);
    close(fd);
    got.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    EXPECT_EQ(got, referenceOutput("-b"));
    EXPECT_EQ(folderState(dir.path()).size(), 1u) << "only in.vxl";
}

// What a program printed to standard output before it writes an output
// named /dev/stdout (a pipe here, so stdio holds the text back) comes out
// before the output, not after it.
TEST(OutputStreams, WhatWasPrintedBeforeComesBeforeTheOutput) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::fflush(stdout);  // nothing of the test's own is handed to the child
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        std::fputs("printed first, ", stdout);
        static const char kBytes[] = "then the output";
        const OutputBlock block{kBytes, sizeof kBytes - 1};
        const int status = writeOutputFile("/dev/stdout", &block, 1);
        std::fflush(stdout);
        _exit(status == 0 ? 0 : 1);
    }
    close(ends[1]);
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
    close(ends[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(text, "printed first, then the output");
}

// Standard output named as the output, where it is a terminal whose window
// was closed: the output cannot be written, and the run says so, under the
// name it was given, and fails. The bitmap's and the section's writers alike.
TEST(OutputStreams, StandardOutputOnATerminalThatHasGoneIsAFailedOutput) {
    for (const auto &[flag, message] : {std::pair{"-b", kBitmapRefused}, std::pair{"-e", kSaveRefused}}) {
        SCOPED_TRACE(flag);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), inputFile());
        testsupport::RunOptions options;
        options.workDir = dir.path();
        options.stdoutDescriptor = testsupport::hungUpTerminal();
        ASSERT_GE(options.stdoutDescriptor, 0) << "no pseudo-terminal here";
        RunResult r = testsupport::runProgram(ZARNIC_PATH, {flag, "1", "in.vxl", "/dev/stdout"}, options);
        close(options.stdoutDescriptor);
        EXPECT_EQ(r.err, withName(message, "/dev/stdout"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(folderState(dir.path()).size(), 1u) << "in.vxl alone";
    }
}

// ---- Replacing a file: what carries over to the new one

TEST(OutputReplace, HardLinksKeepTheOldContent) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), inputFile());
    testsupport::writeFile(dir.file("out.vxl"), Bytes(kEarlier.begin(), kEarlier.end()));
    ASSERT_EQ(::link(dir.file("out.vxl").c_str(), dir.file("other-name").c_str()), 0);
    RunResult r = runZarnicIn(dir.path(), {"-e", "1", "in.vxl", "out.vxl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::readText(dir.file("out.vxl")), referenceOutput("-e"));
    EXPECT_EQ(testsupport::readText(dir.file("other-name")), kEarlier);
}

struct OwnerCase {
    const char *name;
    unsigned fileUid, fileGid, fileMode;
    unsigned runUid, runGid;
    const char *runGroups;
    unsigned newUid, newGid, newMode;
};

void PrintTo(const OwnerCase &c, std::ostream *os) { *os << c.name; }

const std::vector<OwnerCase> kOwners = {
    {"root keeps owner, group and set-id bits", 1001, 2000, 06755, 0, 0, "", 1001, 2000, 06755},
    {"a member of the group keeps the group", 1001, 2000, 0664, 1002, 1002, "2000", 1002, 2000, 0664},
    {"a new owner drops the set-id bits", 1001, 2000, 06775, 1002, 1002, "2000", 1002, 2000, 0775},
    {"the owner outside the group drops set-group-id", 1001, 2000, 06775, 1001, 1001, "", 1001, 1001, 04775},
};

class OutputOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(OutputOwner, CarriesOverWhatTheKernelAllows) {
    const OwnerCase &c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "only root can make files of other owners for this test";
    if (onPath("setpriv").empty()) GTEST_SKIP() << "no setpriv to run as another user";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    testsupport::writeFile(dir.file("in.vxl"), inputFile());
    ASSERT_EQ(chmod(dir.file("in.vxl").c_str(), 0644), 0);
    const std::string shared = dir.file("shared");
    ASSERT_TRUE(std::filesystem::create_directory(shared));
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string output = shared + "/out.vxl";
    testsupport::writeFile(output, Bytes(kEarlier.begin(), kEarlier.end()));
    ASSERT_EQ(chown(output.c_str(), c.fileUid, c.fileGid), 0);
    ASSERT_EQ(chmod(output.c_str(), c.fileMode), 0);

    RunResult r = runAs(dir.path(), c.runUid, c.runGid, c.runGroups, {"-e", "1", "in.vxl", "shared/out.vxl"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.newUid);
    EXPECT_EQ(st.st_gid, c.newGid);
    EXPECT_EQ(st.st_mode & 07777, c.newMode) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(testsupport::readText(output), referenceOutput("-e"));
    EXPECT_EQ(folderState(shared).size(), 1u) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputOwner, testing::ValuesIn(kOwners),
                         [](const auto &info) { return testName(info.param.name); });

// ---- A file-size limit

// With a limit of one block (512 or 1024 bytes, by shell) the temporary file
// can be made but the output not written, while the message still fits in
// standard error's file. The limit's signal would end the program with the
// temporary file left behind; the write must fail instead, with the
// command's message.
TEST(OutputLimits, AFileSizeLimitFailsTheWriteAndLeavesNoTemporaryFile) {
    fixture::VoxelDescription model = oneSectionModel();
    model.sections[0].sizeX = model.sections[0].sizeY = model.sections[0].sizeZ = 20;  // outputs of 4 KiB and more
    const Bytes input = fixture::buildVoxel(model).bytes;
    for (const auto &[flag, message] : {std::pair{"-b", kBitmapRefused}, std::pair{"-e", kSaveRefused}}) {
        for (bool exists : {false, true}) {
            SCOPED_TRACE(std::string(flag) + (exists ? " over an existing output" : " to a new output"));
            TempDir dir;
            testsupport::writeFile(dir.file("in.vxl"), input);
            if (exists) testsupport::writeFile(dir.file("out"), Bytes(kEarlier.begin(), kEarlier.end()));
            const FolderState before = folderState(dir.path());
            RunResult r = runScript(dir.path(), std::string("ulimit -f 1 && exec $ZARNIC ") + flag + " 1 in.vxl out");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, withName(message, "out"));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(folderState(dir.path()), before);
        }
    }
}

// ---- Faults injected with strace

// strace runs the program and makes chosen system calls fail or deliver a
// signal. It is not always there, and a container may forbid tracing; the
// tests then skip and say why (SKIP_WITHOUT_FAULT_INJECTION), except under
// CI, which installs strace.

// Runs the program under strace in `folder` with the options given; the
// trace goes to strace.log there (and so is part of the folder).
RunResult runUnderStrace(const std::string &folder, std::vector<std::string> options,
                         const std::vector<std::string> &args) {
    std::vector<std::string> words = {"-qq", "-o", folder + "/../strace.log",
                                      // The sanitizers' leak check cannot run under a
                                      // tracer, and their own handlers would take the
                                      // signals of a fault that the tests send.
                                      "-E", "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0"};
    words.insert(words.end(), options.begin(), options.end());
    for (const std::string &word : zarnicCommand(args)) words.push_back(word);
    testsupport::RunOptions run;
    run.workDir = folder;
    RunResult r = testsupport::runProgram(onPath("strace"), words, run);
    // strace's own notes ("Requested path ... resolved into ...") are not the program's.
    std::istringstream lines(r.err);
    r.err.clear();
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(onPath("strace") + ": ", 0) != 0) r.err += line + "\n";
    return r;
}

std::vector<std::string> traceLines(const std::string &folder) {
    std::ifstream in(folder + "/../strace.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One system call of a trace: its name, which call of that name it is in the
// run (counting from 1, as strace's `when=` counts), its first argument as a
// number (a descriptor), its quoted strings, its flags and its result.
struct TracedCall {
    std::string call;
    int occurrence = 0;
    long long first = -1;
    std::vector<std::string> strings;
    std::set<std::string> flags;
    long long result = -1;
    bool finished = false;
};

std::vector<TracedCall> tracedCalls(const std::vector<std::string> &lines) {
    std::map<std::string, int> seen;
    std::vector<TracedCall> calls;
    for (const std::string &line : lines) {
        // A line starts with the call's name and its opening parenthesis.
        const std::size_t open = line.find('(');
        if (open == std::string::npos || open == 0) continue;
        TracedCall c;
        c.call = line.substr(0, open);
        if (c.call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
        c.occurrence = ++seen[c.call];
        c.first = std::strtoll(line.c_str() + open + 1, nullptr, 10);
        if (line.compare(open + 1, 9, "AT_FDCWD,") == 0) c.first = -100;
        std::size_t at = open + 1;
        while (at < line.size()) {
            if (line[at] == '"') {
                std::string text;
                for (++at; at < line.size() && line[at] != '"'; ++at) text += line[at] == '\\' ? line[++at] : line[at];
                c.strings.push_back(text);
            } else if (line.compare(at, 2, "O_") == 0 && (line[at - 1] == ' ' || line[at - 1] == '|' || line[at - 1] == '(')) {
                const std::size_t stop = line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789", at);
                c.flags.insert(line.substr(at, stop - at));
                at = stop - 1;
            }
            ++at;
        }
        // A finished call ends in ") = RESULT", padded with spaces to a column.
        const std::size_t equals = line.rfind(" = ");
        const std::size_t close = equals == std::string::npos ? equals : line.find_last_not_of(' ', equals);
        if (close != std::string::npos && line[close] == ')') {
            c.finished = true;
            c.result = std::strtoll(line.c_str() + equals + 3, nullptr, 10);
        }
        calls.push_back(c);
    }
    return calls;
}

// The writer's steps, found by what each call does rather than by a list of
// calls: the temporary file created exclusively beside the output, every
// write to it, the flush, and the rename over the output.
struct WriterSteps {
    std::vector<TracedCall> all;  // every call on the temporary file, in order
    const TracedCall *create = nullptr, *firstWrite = nullptr, *flush = nullptr, *rename = nullptr;
    const TracedCall *setMode = nullptr, *close = nullptr;  // the mode set on it, its closing
    long long bytesWritten = 0;
    std::string temporary;  // its name
    unsigned mode = 0;      // the mode it was created with
};

bool isOneOf(const std::string &call, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (call == name) return true;
    return false;
}

std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

WriterSteps writerSteps(const std::vector<std::string> &lines, const std::string &output) {
    WriterSteps steps;
    long long fd = -1;
    for (const TracedCall &c : tracedCalls(lines)) {
        if (fd < 0) {
            if (isOneOf(c.call, {"open", "openat", "openat2", "creat"}) && c.flags.count("O_CREAT") &&
                c.flags.count("O_EXCL") && c.result >= 0 && !c.strings.empty() &&
                baseName(c.strings[0]).rfind("." + output + ".", 0) == 0) {
                fd = c.result;
                steps.temporary = baseName(c.strings[0]);
                steps.all.push_back(c);
            }
            continue;
        }
        const bool renamesIt = isOneOf(c.call, {"rename", "renameat", "renameat2"}) && c.strings.size() >= 2 &&
                               baseName(c.strings[0]) == steps.temporary && baseName(c.strings[1]) == output;
        if (renamesIt || c.first == fd) steps.all.push_back(c);
        if (renamesIt) break;
    }
    for (const TracedCall &c : steps.all) {
        if (!steps.create) {
            steps.create = &c;
            continue;
        }
        if (isOneOf(c.call, {"write", "writev", "pwrite64", "pwritev", "pwritev2"})) {
            if (!steps.firstWrite) steps.firstWrite = &c;
            steps.bytesWritten += c.result;
        }
        if (isOneOf(c.call, {"fsync", "fdatasync"})) steps.flush = &c;
        if (c.call == "fchmod") steps.setMode = &c;
        if (c.call == "close") steps.close = &c;
        if (isOneOf(c.call, {"rename", "renameat", "renameat2"})) steps.rename = &c;
    }
    return steps;
}

// The calls that the writer may make on its temporary file and its folder.
const char kStepCalls[] =
    "trace=open,openat,openat2,creat,write,writev,pwrite64,pwritev,pwritev2,fchown,fchmod,fsetxattr,fsync,"
    "fdatasync,close,rename,renameat,renameat2";

// A work folder inside a TempDir, so that strace's log lies beside it.
struct TracedRun {
    TempDir dir;
    std::string work = dir.file("work");
    TracedRun(bool outputExists) {
        std::filesystem::create_directory(work);
        testsupport::writeFile(work + "/in.vxl", inputFile());
        if (outputExists) testsupport::writeFile(work + "/out.vxl", Bytes(kEarlier.begin(), kEarlier.end()));
    }
};

const std::vector<std::string> kExtractArgs = {"-e", "1", "in.vxl", "out.vxl"};

// The steps of `zarnic -e 1 in.vxl out.vxl`, traced once per process.
const WriterSteps &extractSteps(bool exists) {
    static std::map<bool, WriterSteps> known;
    if (!known.count(exists)) {
        TracedRun traced(exists);
        RunResult r = runUnderStrace(traced.work, {"-e", kStepCalls}, kExtractArgs);
        EXPECT_EQ(r.status, 0) << r.err;
        known[exists] = writerSteps(traceLines(traced.work), "out.vxl");
    }
    return known[exists];
}

// strace's options that trace the call of `step` and do `action` to it
// (error=E, retval=N, signal=N, delay_enter=MICROSECONDS) at that step alone.
std::vector<std::string> injectedAt(const TracedCall &step, const std::string &action) {
    return {"-e", "trace=" + step.call, "-e",
            "inject=" + step.call + ":" + action + ":when=" + std::to_string(step.occurrence)};
}

TEST(OutputSteps, ATemporaryFileIsCreatedExclusivelyWrittenFlushedAndRenamedOverTheOutput) {
    SKIP_WITHOUT_FAULT_INJECTION();
    const std::string fresh = referenceOutput("-e");
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        const WriterSteps &steps = extractSteps(exists);
        ASSERT_NE(steps.create, nullptr) << "no file created with O_CREAT | O_EXCL beside the output";
        EXPECT_TRUE(steps.create->flags.count("O_NOFOLLOW")) << "a link planted under the name would be followed";
        ASSERT_NE(steps.firstWrite, nullptr);
        EXPECT_EQ(steps.bytesWritten, static_cast<long long>(fresh.size()));
        ASSERT_NE(steps.rename, nullptr) << "the temporary file is never renamed over the output";
        EXPECT_EQ(steps.rename->result, 0);
        // A replacement is flushed after its last write and before the rename.
        if (exists) {
            ASSERT_NE(steps.flush, nullptr);
            EXPECT_GT(steps.flush - steps.firstWrite, 0);
            EXPECT_LT(steps.flush, steps.rename);
            for (const TracedCall &c : steps.all)
                if (isOneOf(c.call, {"write", "writev", "pwrite64", "pwritev", "pwritev2"})) {
                    EXPECT_LT(&c, steps.flush);
                }
        } else {
            EXPECT_EQ(steps.flush, nullptr) << "a new file has nothing at stake to wait for";
        }
    }
}

// Every signal whose default action ends the program. SIGKILL and SIGSTOP
// cannot be caught, SIGXFSZ is ignored while writing (see OutputLimits), and
// the C library keeps the first two real-time signals for itself.
struct SignalCase {
    std::string name;
    int number;
    bool atEveryStep;  // or at the write alone
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

std::vector<SignalCase> endingSignals() {
    std::vector<SignalCase> cases = {
        {"SIGHUP", SIGHUP, true},     {"SIGINT", SIGINT, true},     {"SIGQUIT", SIGQUIT, true},
        {"SIGILL", SIGILL, true},     {"SIGTRAP", SIGTRAP, true},   {"SIGABRT", SIGABRT, true},
        {"SIGBUS", SIGBUS, true},     {"SIGFPE", SIGFPE, true},     {"SIGUSR1", SIGUSR1, true},
        {"SIGSEGV", SIGSEGV, true},   {"SIGUSR2", SIGUSR2, true},   {"SIGPIPE", SIGPIPE, true},
        {"SIGALRM", SIGALRM, true},   {"SIGTERM", SIGTERM, true},   {"SIGXCPU", SIGXCPU, true},
        {"SIGVTALRM", SIGVTALRM, true}, {"SIGPROF", SIGPROF, true}, {"SIGSYS", SIGSYS, true},
#ifdef SIGSTKFLT
        {"SIGSTKFLT", SIGSTKFLT, true},
#endif
#ifdef SIGPOLL
        {"SIGPOLL", SIGPOLL, true},
#endif
#ifdef SIGPWR
        {"SIGPWR", SIGPWR, true},
#endif
    };
    // The first and last real-time signals at every step, the rest at the write.
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        cases.push_back({"SIGRTMIN_" + std::to_string(number - SIGRTMIN), number,
                         number == SIGRTMIN || number == SIGRTMAX});
    return cases;
}

class OutputSignalEnds : public testing::TestWithParam<SignalCase> {};

TEST_P(OutputSignalEnds, AtAnyStepLeavesNoTemporaryFile) {
    SKIP_WITHOUT_FAULT_INJECTION();
    const SignalCase &signal = GetParam();
    const std::string fresh = referenceOutput("-e");
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        const WriterSteps &steps = extractSteps(exists);
        ASSERT_TRUE(steps.create && steps.firstWrite && steps.rename && (steps.flush || !exists));
        std::vector<const TracedCall *> at = {steps.firstWrite};
        if (signal.atEveryStep) at = {steps.create, steps.firstWrite, steps.flush, steps.rename};
        for (const TracedCall *step : at) {
            if (!step) continue;
            SCOPED_TRACE("after " + step->call + " #" + std::to_string(step->occurrence));
            TracedRun traced(exists);
            const FolderState before = folderState(traced.work);
            RunResult r =
                runUnderStrace(traced.work, injectedAt(*step, "signal=" + std::to_string(signal.number)), kExtractArgs);
            EXPECT_EQ(r.signal, signal.number) << "the signal should have ended the program; " << r.err;
            EXPECT_EQ(r.out, "");
            FolderState after = folderState(traced.work);
            if (step == steps.rename) {
                // The signal arrives once the rename is done: the new
                // file is complete, and nothing else is there.
                EXPECT_EQ(after, withFreshOutput(before, after, exists, fresh));
            } else {
                EXPECT_EQ(after, before);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputSignalEnds, testing::ValuesIn(endingSignals()),
                         [](const auto &info) { return info.param.name; });

// A signal that the caller ignores stays ignored: the run goes on and writes
// the whole output.
TEST(OutputSignalsIgnored, AnIgnoredHangupLetsTheWriteFinish) {
    SKIP_WITHOUT_FAULT_INJECTION();
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        const WriterSteps &steps = extractSteps(exists);
        ASSERT_NE(steps.firstWrite, nullptr);
        TracedRun traced(exists);
        std::string strace;
        for (const std::string &word :
             {onPath("strace"), std::string("-qq"), std::string("-o"), traced.dir.file("strace.log"),
              std::string("-E"), std::string("ASAN_OPTIONS=detect_leaks=0"), std::string("-e"),
              "inject=" + steps.firstWrite->call + ":signal=SIGHUP:when=" +
                                     std::to_string(steps.firstWrite->occurrence)})
            strace += shellQuoted(word) + " ";
        RunResult r = runScript(traced.work, "trap '' HUP; exec " + strace + "$ZARNIC -e 1 in.vxl out.vxl");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testsupport::readText(traced.work + "/out.vxl"), referenceOutput("-e"));
        EXPECT_EQ(folderState(traced.work).size(), 2u) << "in.vxl and out.vxl alone";
    }
}

TEST(OutputSignals, FlushesOnlyAReplacedFile) {
    SKIP_WITHOUT_FAULT_INJECTION();
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        TracedRun traced(exists);
        RunResult r = runUnderStrace(traced.work, {"-e", "trace=fsync,fdatasync,sync,syncfs"},
                                     {"-b", "1", "in.vxl", "out.vxl"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = traceLines(traced.work);
        ASSERT_EQ(lines.size(), exists ? 1u : 0u);
        if (exists) {
            EXPECT_EQ(lines[0].rfind("fsync(", 0), 0u) << lines[0];
        }
    }
}

// A step of the writer that fails, as a full disk, a failing disk or a file
// system that refuses the rename would make it fail: the run is refused with
// the command's message, and the folder is as it was, without the temporary
// file, whether the output was new or replaced. A step that a signal
// interrupts, or a temporary name that someone took a moment before, is
// taken again, and the output is written whole.
struct StepFaultCase {
    const char *name;
    const TracedCall *WriterSteps::*step;
    const char *fault;  // strace's: error=E, or retval=N for a call that succeeds so
    bool onlyOverAnExistingOutput;  // a new file is given no mode and not flushed
    bool written;
};

void PrintTo(const StepFaultCase &c, std::ostream *os) { *os << c.name; }

const StepFaultCase kStepFaults[] = {
    {"the temporary file cannot be created", &WriterSteps::create, "error=ENOSPC", false, false},
    {"its first write fails", &WriterSteps::firstWrite, "error=ENOSPC", false, false},
    // Nothing taken although bytes were due: nothing more will be, and
    // asking again would never end.
    {"its first write takes nothing", &WriterSteps::firstWrite, "retval=0", false, false},
    {"the old file's mode cannot be set", &WriterSteps::setMode, "error=EPERM", true, false},
    {"the flush fails", &WriterSteps::flush, "error=EIO", true, false},
    {"its closing fails", &WriterSteps::close, "error=EIO", false, false},
    {"the rename fails", &WriterSteps::rename, "error=EIO", false, false},
    {"the rename is refused across file systems", &WriterSteps::rename, "error=EXDEV", false, false},
    {"its first write is interrupted by a signal", &WriterSteps::firstWrite, "error=EINTR", false, true},
    {"its first name is taken", &WriterSteps::create, "error=EEXIST", false, true},
};

class OutputStepFaults : public testing::TestWithParam<StepFaultCase> {};

TEST_P(OutputStepFaults, LeaveTheFolderAsItWasOrTheOutputWhole) {
    SKIP_WITHOUT_FAULT_INJECTION();
    const StepFaultCase &c = GetParam();
    const std::string fresh = referenceOutput("-e");
    for (bool exists : {false, true}) {
        if (c.onlyOverAnExistingOutput && !exists) continue;
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        const TracedCall *step = extractSteps(exists).*c.step;
        ASSERT_NE(step, nullptr) << "the writer never took that step";
        TracedRun traced(exists);
        const FolderState before = folderState(traced.work);
        RunResult r = runUnderStrace(traced.work, injectedAt(*step, c.fault), kExtractArgs);
        const FolderState after = folderState(traced.work);
        if (c.written) {
            EXPECT_EQ(r.out, "Saved section 1 as a new voxel file \"out.vxl\"\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(after, withFreshOutput(before, after, exists, fresh));
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, withName(kSaveRefused, "out.vxl"));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(after, before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputStepFaults, testing::ValuesIn(kStepFaults),
                         [](const auto &info) { return testName(info.param.name); });

// fs.protected_symlinks makes the kernel refuse to follow another user's link
// in a sticky folder that anyone may write to, such as /tmp: the stat fails
// with EACCES, as an open would. Such a link must be refused, not followed by
// hand to replace its target. Where the setting is off, strace makes every
// call that follows the link fail that way.
TEST(OutputLinks, ALinkTheKernelWillNotFollowIsRefused) {
    SKIP_WITHOUT_FAULT_INJECTION();
    for (const auto &[flag, message] : {std::pair{"-b", kBitmapRefused}, std::pair{"-e", kSaveRefused}}) {
        SCOPED_TRACE(flag);
        TracedRun traced(false);
        testsupport::writeFile(traced.work + "/target", Bytes(kEarlier.begin(), kEarlier.end()));
        const std::string planted = traced.work + "/out.bmp";
        symbolicLink("target", planted);
        const std::vector<std::string> args = {flag, "1", "in.vxl", "out.bmp"};
        // Which of the calls on the link follow it: a stat without
        // AT_SYMLINK_NOFOLLOW. From the first of them on, each fails. The
        // traced run writes the target; it is made afresh after it.
        RunResult trace = runUnderStrace(traced.work, {"-P", "out.bmp", "-e", "trace=newfstatat"}, args);
        ASSERT_EQ(trace.status, 0) << trace.err;
        testsupport::writeFile(traced.work + "/target", Bytes(kEarlier.begin(), kEarlier.end()));
        ASSERT_EQ(chmod((traced.work + "/target").c_str(), 0444), 0);
        int firstFollowing = 0, count = 0;
        for (const std::string &line : traceLines(traced.work)) {
            if (line.rfind("newfstatat(", 0) != 0) continue;
            ++count;
            if (line.find("AT_SYMLINK_NOFOLLOW") == std::string::npos) {
                firstFollowing = count;
                break;
            }
        }
        ASSERT_GT(firstFollowing, 0) << "the writer never stats the link";

        const FolderState before = folderState(traced.work);
        RunResult r = runUnderStrace(
            traced.work,
            {"-P", "out.bmp", "-e", "trace=newfstatat,openat,access,faccessat,faccessat2", "-e",
             "inject=newfstatat:error=EACCES:when=" + std::to_string(firstFollowing) + "+", "-e",
             "inject=openat,access,faccessat,faccessat2:error=EACCES"},
            args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, withName(message, "out.bmp"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(folderState(traced.work), before);
    }
}

// ---- Steps held while someone else changes the folder

// Runs the program under strace with the `occurrence`th call of `call` held
// at its entry for `holdMicroseconds`. Once the hold has begun (strace has
// written the start of the call's line), `during` runs; the call must still
// be held when it is done, or the run proves nothing.
struct HeldRun {
    RunResult run;
    bool reached = false;     // the call was made
    bool heldThrough = false;  // and was still held once `during` was done
};

HeldRun runHolding(const std::string &folder, const TracedCall &step, long holdMicroseconds,
                   const std::vector<std::string> &args, const std::function<void()> &during) {
    HeldRun held;
    std::atomic<bool> done{false};
    std::thread program([&] {
        held.run = runUnderStrace(folder, injectedAt(step, "delay_enter=" + std::to_string(holdMicroseconds)), args);
        done = true;
    });
    // 0: not made yet, 1: held, 2: finished.
    auto state = [&] {
        for (const TracedCall &c : tracedCalls(traceLines(folder)))
            if (c.call == step.call && c.occurrence == step.occurrence) return c.finished ? 2 : 1;
        return 0;
    };
    int now = 0;
    while (!done && (now = state()) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (now == 0) now = state();
    held.reached = now != 0;
    if (now == 1) {
        during();
        held.heldThrough = state() == 1;
    }
    program.join();
    return held;
}

// How long a step is held: long enough for the test to act on any machine,
// and again ten times as long if it was not.
const long kHolds[] = {250000, 2500000};

// The calls a held step is picked from: the writer's, and those of realpath.
const std::string kHeldCalls = std::string(kStepCalls) + ",readlink,readlinkat";

bool isRoot() { return geteuid() == 0; }

#define SKIP_UNLESS_ROOT(what)                                         \
    do {                                                               \
        if (!isRoot()) {                                               \
            if (underCi()) FAIL() << "CI runs as root, for " << what;  \
            GTEST_SKIP() << "only root can " << what;                  \
        }                                                              \
        if (onPath("setpriv").empty()) GTEST_SKIP() << "no setpriv";   \
    } while (0)

bool isTemporaryOf(const std::string &entry, const std::string &output) {
    return baseName(entry).rfind("." + output + ".", 0) == 0;
}

std::vector<std::string> temporariesIn(const FolderState &state, const std::string &output) {
    std::vector<std::string> found;
    for (const auto &[name, entry] : state)
        if (isTemporaryOf(name, output)) found.push_back(name);
    return found;
}

// A second user who controls a folder on the output's path swaps that folder
// for a link to a folder only root may enter, while root's run is held at
// one of the writer's steps. Whatever the step, the file in root's folder is
// untouched or replaced as root's own, with its mode, and no temporary file
// is left in either folder.
struct FolderSwapCase {
    const char *name;
    bool exists;
    const TracedCall *WriterSteps::*step;
};

void PrintTo(const FolderSwapCase &c, std::ostream *os) { *os << c.name; }

const unsigned kSecondUser = 1001;
const std::string kSecret = "root's own\n";

void folderSwapSetUp(const TracedRun &traced, bool exists) {
    ASSERT_EQ(chmod(traced.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(traced.work.c_str(), 0755), 0);
    ASSERT_EQ(chmod((traced.work + "/in.vxl").c_str(), 0644), 0);
    for (const char *folder : {"/attacker", "/attacker/sub"}) {
        ASSERT_EQ(mkdir((traced.work + folder).c_str(), 0755), 0);
        ASSERT_EQ(chown((traced.work + folder).c_str(), kSecondUser, kSecondUser), 0);
    }
    if (exists) {
        const std::string old = traced.work + "/attacker/sub/out.vxl";
        testsupport::writeFile(old, Bytes(kEarlier.begin(), kEarlier.end()));
        ASSERT_EQ(chown(old.c_str(), kSecondUser, kSecondUser), 0);
        ASSERT_EQ(chmod(old.c_str(), 0666), 0);
    }
    ASSERT_EQ(mkdir((traced.work + "/secret").c_str(), 0700), 0);
    testsupport::writeFile(traced.work + "/secret/out.vxl", Bytes(kSecret.begin(), kSecret.end()));
    ASSERT_EQ(chmod((traced.work + "/secret/out.vxl").c_str(), 0600), 0);
}

const std::vector<FolderSwapCase> kFolderSwaps = {
    {"a new output, held at the creation", false, &WriterSteps::create},
    {"a new output, held at the write", false, &WriterSteps::firstWrite},
    {"a new output, held at the rename", false, &WriterSteps::rename},
    {"a replacement, held at the creation", true, &WriterSteps::create},
    {"a replacement, held at the write", true, &WriterSteps::firstWrite},
    {"a replacement, held at the flush", true, &WriterSteps::flush},
    {"a replacement, held at the rename", true, &WriterSteps::rename},
};

class OutputFolderSwap : public testing::TestWithParam<FolderSwapCase> {};

TEST_P(OutputFolderSwap, LeavesTheFolderSwappedInAsItWasOrWithRootsOwnNewFile) {
    SKIP_WITHOUT_FAULT_INJECTION();
    SKIP_UNLESS_ROOT("make a second user's folder");
    const FolderSwapCase &c = GetParam();
    const std::vector<std::string> args = {"-e", "1", "in.vxl", "attacker/sub/out.vxl"};
    WriterSteps steps;
    {
        TracedRun traced(false);
        folderSwapSetUp(traced, c.exists);
        RunResult r = runUnderStrace(traced.work, {"-e", kHeldCalls}, args);
        ASSERT_EQ(r.status, 0) << r.err;
        steps = writerSteps(traceLines(traced.work), "out.vxl");
    }
    const TracedCall *step = steps.*c.step;
    ASSERT_NE(step, nullptr);
    const std::string fresh = referenceOutput("-e");
    for (long hold : kHolds) {
        TracedRun traced(false);
        folderSwapSetUp(traced, c.exists);
        const FolderState secretBefore = folderState(traced.work + "/secret");
        HeldRun held = runHolding(traced.work, *step, hold, args, [&] {
            testsupport::RunOptions options;
            options.workDir = traced.work;
            RunResult swap = testsupport::runProgram(
                onPath("setpriv"),
                {"--reuid=" + std::to_string(kSecondUser), "--regid=" + std::to_string(kSecondUser), "--clear-groups",
                 "/bin/sh", "-c", "mv attacker/sub attacker/away && ln -s ../secret attacker/sub"},
                options);
            EXPECT_EQ(swap.status, 0) << swap.err;
        });
        ASSERT_TRUE(held.reached) << held.run.err;
        if (!held.heldThrough && hold != kHolds[1]) continue;
        ASSERT_TRUE(held.heldThrough) << "the swap took longer than the hold";
        const FolderState secretAfter = folderState(traced.work + "/secret");
        if (secretAfter != secretBefore) {
            FolderState replaced = secretBefore;
            replaced["out.vxl"].content = fresh;
            EXPECT_EQ(secretAfter, replaced) << "root's file replaced with anything but root's own new file";
        }
        EXPECT_EQ(temporariesIn(folderState(traced.work), "out.vxl"), std::vector<std::string>{});
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFolderSwap, testing::ValuesIn(kFolderSwaps),
                         [](const auto &info) { return testName(info.param.name); });

// A name that the writer has looked at, swapped for a link to another file
// (the victim) while a later step is held: the writer must see that what it
// opens or resolves is not what it examined, and refuse, leaving the victim
// as it was.
struct NameSwapCase {
    const char *name;
    std::function<void(const std::string &work)> setUp;
    std::string output;
    std::function<bool(const TracedCall &)> isHeldStep;
    std::string swapped;  // the name swapped for a link to the victim
    const char *linkToVictim;
};

void PrintTo(const NameSwapCase &c, std::ostream *os) { *os << c.name; }

void makeNullNode(const std::string &at) { ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }

bool opensForWriting(const TracedCall &c, const std::string &name) {
    return isOneOf(c.call, {"open", "openat", "openat2"}) && c.flags.count("O_WRONLY") && !c.flags.count("O_CREAT") &&
           !c.strings.empty() && baseName(c.strings[0]) == name;
}

const std::vector<NameSwapCase> kNameSwaps = {
    {"a device, swapped for a link as it is opened", [](const std::string &work) { makeNullNode(work + "/node"); },
     "node", [](const TracedCall &c) { return opensForWriting(c, "node"); }, "node", "victim"},
    {"a link's device, swapped for a link as it is opened",
     [](const std::string &work) {
         makeNullNode(work + "/node");
         symbolicLink("node", work + "/l.out");
     },
     "l.out", [](const TracedCall &c) { return opensForWriting(c, "l.out"); }, "node", "victim"},
    {"a link's file, swapped for a link as the link is resolved",
     [](const std::string &work) {
         ASSERT_EQ(mkdir((work + "/a").c_str(), 0755), 0);
         testsupport::writeFile(work + "/a/target", Bytes(kEarlier.begin(), kEarlier.end()));
         symbolicLink("a/target", work + "/l.out");
     },
     "l.out",
     [](const TracedCall &c) {
         return isOneOf(c.call, {"readlink", "readlinkat"}) && !c.strings.empty() && baseName(c.strings[0]) == "l.out";
     },
     "a/target", "../victim"},
};

class OutputNameSwap : public testing::TestWithParam<NameSwapCase> {};

TEST_P(OutputNameSwap, IsRefusedWithTheVictimIntact) {
    SKIP_WITHOUT_FAULT_INJECTION();
    SKIP_UNLESS_ROOT("make device nodes");
    const NameSwapCase &c = GetParam();
    const std::vector<std::string> args = {"-e", "1", "in.vxl", c.output};
    const std::string victimContent = "the victim's own content, longer than nothing\n";
    TracedCall step;
    {
        TracedRun traced(false);
        c.setUp(traced.work);
        runUnderStrace(traced.work, {"-e", kHeldCalls}, args);
        bool found = false;
        for (const TracedCall &call : tracedCalls(traceLines(traced.work)))
            if (!found && c.isHeldStep(call)) {
                step = call;
                found = true;
            }
        ASSERT_TRUE(found) << "the step to hold is never made";
    }
    for (long hold : kHolds) {
        TracedRun traced(false);
        c.setUp(traced.work);
        const std::string victim = traced.work + "/victim";
        testsupport::writeFile(victim, Bytes(victimContent.begin(), victimContent.end()));
        HeldRun held = runHolding(traced.work, step, hold, args, [&] {
            const std::string swapped = traced.work + "/" + c.swapped;
            EXPECT_EQ(rename(swapped.c_str(), (swapped + ".gone").c_str()), 0);
            EXPECT_EQ(symlink(c.linkToVictim, swapped.c_str()), 0);
        });
        ASSERT_TRUE(held.reached);
        if (!held.heldThrough && hold != kHolds[1]) continue;
        ASSERT_TRUE(held.heldThrough) << "the swap took longer than the hold";
        EXPECT_EQ(held.run.err, withName(kSaveRefused, c.output));
        EXPECT_EQ(held.run.status, 1);
        EXPECT_EQ(testsupport::readText(victim), victimContent);
        EXPECT_EQ(temporariesIn(folderState(traced.work), baseName(c.output)), std::vector<std::string>{});
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputNameSwap, testing::ValuesIn(kNameSwaps),
                         [](const auto &info) { return testName(info.param.name); });

// A file that others may not read is never, while it is being replaced,
// readable by them as a temporary file: looked at while the writer is held
// at its write, its flush and its rename, with no umask to mask a wider mode.
TEST(OutputReplace, AFileOthersMayNotReadNeverHasAReadableTemporaryFile) {
    SKIP_WITHOUT_FAULT_INJECTION();
    const WriterSteps &steps = extractSteps(true);
    ASSERT_TRUE(steps.firstWrite && steps.flush && steps.rename);
    for (const TracedCall *step : {steps.firstWrite, steps.flush, steps.rename}) {
        SCOPED_TRACE("held at " + step->call + " #" + std::to_string(step->occurrence));
        for (long hold : kHolds) {
            TracedRun traced(true);
            ASSERT_EQ(chmod((traced.work + "/out.vxl").c_str(), 0600), 0);
            std::vector<std::string> seen;
            const mode_t umaskBefore = umask(0);
            HeldRun held = runHolding(traced.work, *step, hold, kExtractArgs, [&] {
                for (const auto &[name, entry] : folderState(traced.work))
                    if (isTemporaryOf(name, "out.vxl")) {
                        std::ostringstream text;
                        text << name << " " << std::oct << entry.mode;
                        seen.push_back(text.str());
                        EXPECT_EQ(entry.mode & 077, 0u) << text.str();
                    }
            });
            umask(umaskBefore);
            ASSERT_TRUE(held.reached);
            if (!held.heldThrough && hold != kHolds[1]) continue;
            ASSERT_TRUE(held.heldThrough);
            EXPECT_EQ(seen.size(), 1u) << "the temporary file should be there while the step is held";
            EXPECT_EQ(held.run.status, 0) << held.run.err;
            break;
        }
    }
}

// ---- Writers at the same time

// Many runs replacing one output at once: each replaces whatever another left
// a moment before, and none may fail for it. The output is then one of them,
// whole.
TEST(OutputConcurrent, FiftyWritersAtOnceAllSucceed) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), inputFile());
    testsupport::writeFile(dir.file("out.vxl"), Bytes(kEarlier.begin(), kEarlier.end()));
    const std::string script =
        "for round in 1 2 3 4 5 6 7 8 9 10; do"
        "  for writer in $(seq 50); do"
        "    { $ZARNIC -e 1 in.vxl out.vxl >>success 2>>errors || echo \"round $round: status $?\" >>failures; } &"
        "  done; wait;"
        "done";
    RunResult r = runScript(dir.path(), script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(testsupport::fileExists(dir.file("failures"))) << testsupport::readText(dir.file("failures"));
    if (testsupport::fileExists(dir.file("errors"))) {
        EXPECT_EQ(testsupport::readText(dir.file("errors")), "");
    }
    EXPECT_EQ(testsupport::readText(dir.file("out.vxl")), referenceOutput("-e"));
    EXPECT_EQ(temporariesIn(folderState(dir.path()), "out.vxl"), std::vector<std::string>{});
}

// ---- A standard stream's own file as the output

// When standard output or standard error writes to the very file named as
// the output, however the shell opened it and however it is named, the
// output is still replaced whole: the success line and any message then go
// to the old file, nothing of the old file's tail is left after the new
// content, and nothing of a log that was appended to comes before it.
struct OwnStreamCase {
    const char *name;
    std::string redirection;
    std::string output;
};

void PrintTo(const OwnStreamCase &c, std::ostream *os) { *os << c.name; }

const std::vector<OwnStreamCase> kOwnStreams = {
    {"opened for reading and writing", "1<>out.vxl", "out.vxl"},
    {"appended to", "1>>out.vxl", "out.vxl"},
    {"emptied, and named as standard output", "1>out.vxl", "/dev/stdout"},
    {"opened for reading and writing, and named as standard output", "1<>out.vxl", "/dev/stdout"},
    {"appended to, and named by its descriptor", "1>>out.vxl", "/dev/fd/1"},
    {"standard error's, opened for reading and writing", "2<>out.vxl", "out.vxl"},
    {"standard error's, opened for reading and writing, and named as standard error", "2<>out.vxl", "/dev/stderr"},
    {"standard error's, opened for reading and writing, and named by its descriptor", "2<>out.vxl", "/dev/fd/2"},
    {"standard error's, appended to", "2>>out.vxl", "out.vxl"},
    {"standard error's, appended to, and named as standard error", "2>>out.vxl", "/dev/stderr"},
};

class OutputOwnStream : public testing::TestWithParam<OwnStreamCase> {};

TEST_P(OutputOwnStream, TheOutputIsWhole) {
    const OwnStreamCase &c = GetParam();
    for (const char *flag : {"-b", "-e"}) {
        SCOPED_TRACE(flag);
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), inputFile());
        const std::string longer(20000, 'x');  // longer than any output here
        testsupport::writeFile(dir.file("out.vxl"), Bytes(longer.begin(), longer.end()));
        RunResult r = runScript(dir.path(), "exec $ZARNIC " + std::string(flag) + " 1 in.vxl " + c.output + " " +
                                                c.redirection);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testsupport::readText(dir.file("out.vxl")), referenceOutput(flag));
        EXPECT_EQ(folderState(dir.path()).size(), 2u) << "in.vxl and out.vxl alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputOwnStream, testing::ValuesIn(kOwnStreams),
                         [](const auto &info) { return testName(info.param.name); });

// ---- Extended attributes and access lists

using Attributes = std::map<std::string, std::string>;

Attributes attributesOf(const std::string &path) {
    Attributes found;
    std::string names(65536, '\0');
    ssize_t size = llistxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size); at += std::strlen(names.data() + at) + 1) {
        std::string value(65536, '\0');
        ssize_t length = lgetxattr(path.c_str(), names.data() + at, value.data(), value.size());
        value.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        found[names.data() + at] = value;
    }
    return found;
}

// The same, of a file open as `fd`.
Attributes attributesOfOpen(int fd) {
    Attributes found;
    std::string names(65536, '\0');
    ssize_t size = flistxattr(fd, names.data(), names.size());
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size); at += std::strlen(names.data() + at) + 1) {
        std::string value(65536, '\0');
        ssize_t length = fgetxattr(fd, names.data() + at, value.data(), value.size());
        value.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        found[names.data() + at] = value;
    }
    return found;
}

// An access list as the kernel takes it: a version, then entries of a tag, a
// permission and an id, in the order owner, named users, group, mask, others.
std::string accessList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto &[tag, permission, id] : entries) {
        put(tag, 2);
        put(permission, 2);
        put(id, 4);
    }
    return bytes;
}

constexpr std::uint32_t kNoId = 0xFFFFFFFF;
// rw- for the owner and for user 1001, nothing for the owning group or for
// others, mask rw-: the file's mode is then 0660, and the group bits are the
// mask, which grants the owning group nothing by itself.
const std::string kAccessList = accessList({{0x01, 6, kNoId}, {0x02, 6, 1001}, {0x04, 0, kNoId}, {0x10, 6, kNoId},
                                            {0x20, 0, kNoId}});

// -w- for the owner and for user 1001, nothing for the owning group or for
// others, mask -w-: the mode 0220.
const std::string kWriteOnlyAccessList =
    accessList({{0x01, 2, kNoId}, {0x02, 2, 1001}, {0x04, 0, kNoId}, {0x10, 2, kNoId}, {0x20, 0, kNoId}});

// A file capability as the kernel keeps it: revision 2, then the permitted
// and inheritable sets, low words first. CAP_NET_BIND_SERVICE (10) permitted.
const std::string kBindServiceCapability = [] {
    std::string bytes;
    for (std::uint32_t word : {0x02000000u, 1u << 10, 0u, 0u, 0u})
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((word >> (8 * i)) & 0xFF);
    return bytes;
}();

struct AttributeCase {
    const char *name;
    Attributes set;  // on the old file
    bool asOtherUser;  // run as the old file's owner, not root
    std::string injected;  // "CALL:error=E": every such call fails so, under strace
    bool written;
    std::vector<std::string> kept;  // the attributes the new file has
    unsigned mode = 0640;           // the old file's
};

void PrintTo(const AttributeCase &c, std::ostream *os) { *os << c.name; }

const std::vector<AttributeCase> kAttributeCases = {
    {"an access list and a user attribute are kept",
     {{"system.posix_acl_access", kAccessList}, {"user.origin", "drawn by hand"}}, false, "", true,
     {"system.posix_acl_access", "user.origin"}},
    {"an access list that cannot be set refuses the replacement", {{"system.posix_acl_access", kAccessList}}, false,
     "fsetxattr:error=EPERM", false, {}},
    {"a user attribute that cannot be set refuses the replacement", {{"user.origin", "drawn by hand"}}, false,
     "fsetxattr:error=ENOSPC", false, {}},
    // Only root may set an attribute in the security namespace.
    {"a security label the user may not set is left out",
     {{"security.zarnic-label", "kept by the system"}, {"user.origin", "drawn by hand"}}, true, "", true,
     {"user.origin"}},
    // A list that cannot be read could hold an access list: the new file
    // would be open to everyone the old one kept out. The old file's list is
    // the first read, and only it fails.
    {"an attribute list that fails to read refuses the replacement",
     {{"system.posix_acl_access", kAccessList}, {"user.origin", "drawn by hand"}}, false,
     "flistxattr:error=EIO:when=1", false, {}},
    {"an attribute that fails to read refuses the replacement", {{"user.origin", "drawn by hand"}}, false,
     "fgetxattr:error=EIO", false, {}},
    // A file system that keeps no attributes (ENOTSUP, spelt so here) has
    // none to pass on.
    {"a file system without attributes replaces the file all the same", {}, false, "flistxattr:error=EOPNOTSUPP",
     true, {}},
    // Its owner may not read it, so it is held by its place alone, and its
    // attributes are read through that. Written, it stays write-only and
    // keeps its access list, which anyone may read.
    {"a write-only file its owner replaces keeps its mode", {}, true, "", true, {}, 0200},
    {"a write-only file its owner replaces keeps its access list", {{"system.posix_acl_access", kWriteOnlyAccessList}},
     true, "", true, {"system.posix_acl_access"}, 0200},
    // A user attribute's value is read only with leave to read the file:
    // without it the attribute cannot be passed on, and is not dropped.
    {"a write-only file with a user attribute is kept as it was", {{"user.origin", "drawn by hand"}}, true, "", false,
     {}, 0200},
    // A file's capabilities were given to its old content: a program
    // written over it would be granted them unasked.
    {"file capabilities never pass to the new content",
     {{"security.capability", kBindServiceCapability}, {"user.origin", "drawn by hand"}}, false, "", true,
     {"user.origin"}},
    // Removed by someone else between the list and the read of its value
    // (ENODATA): there is nothing left to keep.
    {"an attribute gone before its value is read is left out", {{"user.origin", "drawn by hand"}}, false,
     "fgetxattr:error=ENODATA", true, {}},
    // Grown by someone else between asking the list's size and reading it
    // (ERANGE, the second call): the list is asked for again.
    {"an attribute list that grew while it was read is read again",
     {{"system.posix_acl_access", kAccessList}, {"user.origin", "drawn by hand"}}, false,
     "flistxattr:error=ERANGE:when=2", true, {"system.posix_acl_access", "user.origin"}},
};

class OutputAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(OutputAttributes, PassToTheNewFileOrRefuseIt) {
    const AttributeCase &c = GetParam();
    if (!c.injected.empty()) SKIP_WITHOUT_FAULT_INJECTION();
    if (c.asOtherUser) SKIP_UNLESS_ROOT("run as the file's owner");
    TracedRun traced(true);
    const std::string old = traced.work + "/out.vxl";
    ASSERT_EQ(chmod(old.c_str(), c.mode), 0);
    for (const auto &[name, value] : c.set)
        if (lsetxattr(old.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            if (errno == ENOTSUP) GTEST_SKIP() << "the file system here keeps no " << name << " attributes";
            if (errno == EPERM && !isRoot()) GTEST_SKIP() << "only root may set " << name;
            FAIL() << "cannot set " << name << ": " << std::strerror(errno);
        }
    if (c.asOtherUser) {
        ASSERT_EQ(chmod(traced.dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(traced.work.c_str(), 0777), 0);
        ASSERT_EQ(chmod((traced.work + "/in.vxl").c_str(), 0644), 0);
        ASSERT_EQ(chown(old.c_str(), 65534, 65534), 0);
    }
    const Attributes before = attributesOf(old);
    struct stat oldStat;
    ASSERT_EQ(lstat(old.c_str(), &oldStat), 0);
    const FolderState folderBefore = folderState(traced.work);
    RunResult r;
    if (!c.injected.empty()) {
        const std::string call = c.injected.substr(0, c.injected.find(':'));
        r = runUnderStrace(traced.work, {"-e", "trace=" + call, "-e", "inject=" + c.injected}, kExtractArgs);
    } else if (c.asOtherUser) {
        r = runAs(traced.work, 65534, 65534, "", kExtractArgs);
    } else {
        r = runZarnicIn(traced.work, kExtractArgs);
    }
    if (!c.written) {
        EXPECT_EQ(r.err, withName(kSaveRefused, "out.vxl"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(folderState(traced.work), folderBefore);
        EXPECT_EQ(attributesOf(old), before);
        return;
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testsupport::readText(old), referenceOutput("-e"));
    Attributes expected;
    for (const std::string &name : c.kept) expected[name] = before.at(name);
    EXPECT_EQ(attributesOf(old), expected);
    struct stat now;
    ASSERT_EQ(lstat(old.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, oldStat.st_mode & 07777) << std::oct << now.st_mode;
    EXPECT_EQ(temporariesIn(folderState(traced.work), "out.vxl"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputAttributes, testing::ValuesIn(kAttributeCases),
                         [](const auto &info) { return testName(info.param.name); });

// The access list that a folder's default list gives the temporary file is
// taken off before the rename; where it cannot be, the replacement would
// open the file to the user that list names, and is refused instead.
TEST(OutputAttributes, ADefaultAccessListThatCannotBeTakenOffRefusesTheReplacement) {
    SKIP_WITHOUT_FAULT_INJECTION();
    TracedRun traced(true);
    const std::string old = traced.work + "/out.vxl";
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    if (setxattr(traced.work.c_str(), "system.posix_acl_default", kAccessList.data(), kAccessList.size(), 0) != 0) {
        if (errno == ENOTSUP) GTEST_SKIP() << "the file system here keeps no access lists";
        FAIL() << std::strerror(errno);
    }
    const Attributes before = attributesOf(old);
    const FolderState folderBefore = folderState(traced.work);
    RunResult r = runUnderStrace(traced.work, {"-e", "trace=fremovexattr", "-e", "inject=fremovexattr:error=EPERM"},
                                 kExtractArgs);
    EXPECT_EQ(r.err, withName(kSaveRefused, "out.vxl"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(folderState(traced.work), folderBefore);
    EXPECT_EQ(attributesOf(old), before);
}

// ---- Paths at the longest the system takes

// A relative name of exactly `length` bytes: folders of 250 bytes, then the
// file's own name. Made and read through descriptors, as a path that long
// cannot be named from the test's own working folder.
std::string longPath(std::size_t length) {
    std::string path;
    while (length - path.size() > 255 + 1) path += std::string(250, 'd') + "/";
    return path + std::string(length - path.size(), 'f');
}

void makeFoldersOf(int at, const std::string &path) {
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) return;
    const std::string folder = path.substr(0, slash);
    ASSERT_EQ(mkdirat(at, folder.c_str(), 0755), 0);
    int inside = openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(inside, 0);
    makeFoldersOf(inside, path.substr(slash + 1));
    close(inside);
}

std::string readAt(int at, const std::string &path) {
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) {
        int fd = openat(at, path.c_str(), O_RDONLY);
        if (fd < 0) return "(missing)";
        std::string text;
        char chunk[4096];
        for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
        close(fd);
        return text;
    }
    int inside = openat(at, path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY);
    std::string text = inside < 0 ? "(missing)" : readAt(inside, path.substr(slash + 1));
    if (inside >= 0) close(inside);
    return text;
}

// Removes everything under the folder `at`, by descriptors.
void emptyFolder(int at) {
    int copy = dup(at);
    DIR *entries = fdopendir(copy);
    if (!entries) return;
    std::vector<std::string> names;
    while (dirent *entry = readdir(entries))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    closedir(entries);
    for (const std::string &name : names) {
        if (unlinkat(at, name.c_str(), 0) == 0) continue;
        int inside = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (inside < 0) continue;
        emptyFolder(inside);
        close(inside);
        unlinkat(at, name.c_str(), AT_REMOVEDIR);
    }
}

struct LongPathCase {
    std::size_t length;
    bool written;
};

void PrintTo(const LongPathCase &c, std::ostream *os) { *os << c.length << " bytes"; }

// The temporary file's name is taken in the output's folder, so its path may
// pass PATH_MAX where the output's does not; only an output path that the
// system refuses is refused.
const std::vector<LongPathCase> kLongPaths = {
    {PATH_MAX - 9, true}, {PATH_MAX - 8, true}, {PATH_MAX - 1, true}, {PATH_MAX, false}};

class OutputLongPath : public testing::TestWithParam<LongPathCase> {};

TEST_P(OutputLongPath, IsWrittenUpToTheLongestTheSystemTakes) {
    const LongPathCase &c = GetParam();
    const std::string path = longPath(c.length);
    ASSERT_EQ(path.size(), c.length);
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), inputFile());
        int top = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(top, 0);
        makeFoldersOf(top, path);
        const std::string folder = path.substr(0, path.rfind('/'));
        if (exists) {
            int inner = openat(top, folder.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(inner, 0);
            int fd = openat(inner, path.substr(path.rfind('/') + 1).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            close(inner);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, kEarlier.data(), kEarlier.size()), static_cast<ssize_t>(kEarlier.size()));
            close(fd);
        }
        RunResult r = runZarnicIn(dir.path(), {"-e", "1", "in.vxl", path});
        if (c.written) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(readAt(top, path), referenceOutput("-e"));
        } else {
            EXPECT_EQ(r.err, withName(kSaveRefused, path));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(readAt(top, path), exists ? kEarlier : "(missing)");
        }
        int inner = openat(top, folder.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(inner, 0);
        DIR *entries = fdopendir(dup(inner));
        std::size_t count = 0;
        while (dirent *entry = readdir(entries)) count += entry->d_name[0] != '.' || std::strlen(entry->d_name) > 2;
        closedir(entries);
        close(inner);
        EXPECT_EQ(count, c.written || exists ? 1u : 0u) << "the output alone, no temporary file";
        emptyFolder(top);
        close(top);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputLongPath, testing::ValuesIn(kLongPaths),
                         [](const auto &info) { return std::to_string(info.param.length) + "_bytes"; });

// ---- What is written

struct BlocksCase {
    const char *name;
    std::vector<std::string> blocks;
    std::string content;
};

void PrintTo(const BlocksCase &c, std::ostream *os) { *os << c.name; }

const std::vector<BlocksCase> kBlocks = {
    {"no block at all", {}, ""},
    {"one empty block", {""}, ""},
    {"an empty block between two others", {"ab", "", "cd"}, "abcd"},
    {"empty blocks at both ends", {"", "abc", ""}, "abc"},
};

class OutputBlocks : public testing::TestWithParam<BlocksCase> {};

TEST_P(OutputBlocks, AreWrittenInOrderAndEmptyOnesSucceed) {
    const BlocksCase &c = GetParam();
    std::vector<OutputBlock> blocks;
    for (const std::string &block : c.blocks) blocks.push_back({block.data(), block.size()});
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        TempDir dir;
        if (exists) testsupport::writeFile(dir.file("out"), Bytes(kEarlier.begin(), kEarlier.end()));
        EXPECT_EQ(writeOutputFile(dir.file("out").c_str(), blocks.data(), blocks.size()), 0);
        EXPECT_EQ(testsupport::readText(dir.file("out")), c.content);
        EXPECT_EQ(folderState(dir.path()).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputBlocks, testing::ValuesIn(kBlocks),
                         [](const auto &info) { return testName(info.param.name); });

// ---- Content composed while it is written

// A producer that refills one block for every piece, so that each piece must
// reach the file before the next overwrites it; it fails where told to, or
// hands over more blocks than it was offered room for.
struct ProducerCase {
    const char *name;
    std::vector<std::string> pieces;
    int failsAt;   // the call that fails, or -1
    bool overruns; // the first call hands over one block more than the room
    bool written;
    std::string content;
};

void PrintTo(const ProducerCase &c, std::ostream *os) { *os << c.name; }

struct PieceByPiece {
    const ProducerCase *c;
    int calls;
    std::string block;
};

int handOverPieces(void *context, OutputBlock *blocks, int room) {
    PieceByPiece &p = *static_cast<PieceByPiece *>(context);
    const int call = p.calls++;
    if (call == p.c->failsAt) return -1;
    if (p.c->overruns) {
        for (int i = 0; i < room; ++i) blocks[i] = {"x", 1};
        return room + 1;
    }
    if (call == static_cast<int>(p.c->pieces.size())) return 0;
    p.block = p.c->pieces[call];
    blocks[0] = {p.block.data(), p.block.size()};
    return 1;
}

const std::vector<ProducerCase> kProducers = {
    {"nothing at all", {}, -1, false, true, ""},
    {"three pieces through one block", {"glTF", "", "0123456789"}, -1, false, true, "glTF0123456789"},
    {"twenty pieces, more than one write takes", std::vector<std::string>(20, "ab"), -1, false, true,
     "abababababababababababababababababababab"},
    {"failing before the first piece", {"abc"}, 0, false, false, ""},
    {"failing midway", {"abc", "def", "ghi"}, 2, false, false, ""},
    {"failing where it would have ended", {"abc", "def"}, 2, false, false, ""},
    {"handing over more blocks than the room", {}, -1, true, false, ""},
};

class OutputProduced : public testing::TestWithParam<ProducerCase> {};

TEST_P(OutputProduced, WritesAllItHandsOverOrLeavesTheFolderAsItWas) {
    const ProducerCase &c = GetParam();
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        TempDir dir;
        if (exists) testsupport::writeFile(dir.file("out"), Bytes(kEarlier.begin(), kEarlier.end()));
        const FolderState before = folderState(dir.path());
        PieceByPiece producer{&c, 0, {}};
        EXPECT_EQ(writeOutputFileFrom(dir.file("out").c_str(), handOverPieces, &producer), c.written ? 0 : 1);
        if (c.written) {
            EXPECT_EQ(testsupport::readText(dir.file("out")), c.content);
            EXPECT_EQ(folderState(dir.path()).size(), 1u) << "the output alone, no temporary file";
            EXPECT_EQ(producer.calls, static_cast<int>(c.pieces.size()) + 1) << "asked once for each piece and the end";
        } else {
            EXPECT_EQ(folderState(dir.path()), before);
        }
    }
}

// A size given beforehand, right or wrong, never changes what is written:
// the file is the content handed over, no longer and no shorter.
TEST_P(OutputProduced, AKnownSizeGivenBeforehandChangesNothingWritten) {
    const ProducerCase &c = GetParam();
    const std::uint64_t size = c.content.size();
    for (const std::uint64_t known : {size, size + 100, size / 2, std::uint64_t{1}}) {
        SCOPED_TRACE("known size " + std::to_string(known));
        TempDir dir;
        const FolderState before = folderState(dir.path());
        PieceByPiece producer{&c, 0, {}};
        OutputOptions options;
        options.knownSize = known;
        EXPECT_EQ(writeOutputFileFrom(dir.file("out").c_str(), handOverPieces, &producer, &options), c.written ? 0 : 1);
        if (c.written)
            EXPECT_EQ(testsupport::readText(dir.file("out")), c.content);
        else
            EXPECT_EQ(folderState(dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputProduced, testing::ValuesIn(kProducers),
                         [](const auto &info) { return testName(info.param.name); });

// ---- The folder changed at one of the writer's own steps

// What another user does at one step of the writer, as often as told.
struct SeamAction {
    OutputStep step;
    int times;
    std::function<void()> act;
    int done = 0;
};

void actAtStep(OutputStep step, void *context) {
    SeamAction &action = *static_cast<SeamAction *>(context);
    if (step == action.step && action.done < action.times) {
        ++action.done;
        action.act();
    }
}

// Writes `content` to `path` with `action` taken at its step.
int writeWithAction(const std::string &path, const std::string &content, SeamAction *action,
                    const OutputOptions *options = nullptr) {
    const OutputBlock block{content.data(), content.size()};
    setOutputSeam(actAtStep, action);
    const int status = writeOutputFile(path.c_str(), &block, 1, options);
    setOutputSeam(nullptr, nullptr);
    return status;
}

// The input's check belongs to what the writer itself resolves: a name
// swapped for a link to the input, or a hard link to it, at any step up to
// the rename, is refused and the input keeps every byte.
struct InputSwapCase {
    const char *name;
    bool outputExists;
    OutputStep step;
    bool hardLink;
};

void PrintTo(const InputSwapCase &c, std::ostream *os) { *os << c.name; }

const std::vector<InputSwapCase> kInputSwaps = {
    {"a link to the input, swapped in before the name is resolved", true, OutputStep::resolving, false},
    {"a link to the input, put where no file was before the name is resolved", false, OutputStep::resolving, false},
    {"a hard link to the input, swapped in before the name is resolved", true, OutputStep::resolving, true},
    {"a hard link to the input, swapped in before the rename", true, OutputStep::renaming, true},
    {"a hard link to the input, put where no file was before the rename", false, OutputStep::renaming, true},
};

class OutputInputSwap : public testing::TestWithParam<InputSwapCase> {};

TEST_P(OutputInputSwap, IsRefusedAndTheInputKept) {
    const InputSwapCase &c = GetParam();
    TempDir dir;
    const std::string input = dir.file("in.vxl"), output = dir.file("out");
    testsupport::writeFile(input, inputFile());
    if (c.outputExists) testsupport::writeFile(output, Bytes(kEarlier.begin(), kEarlier.end()));
    SeamAction swap{c.step, 1, [&] {
                        std::remove(output.c_str());
                        if (c.hardLink) {
                            ASSERT_EQ(::link(input.c_str(), output.c_str()), 0);
                        } else {
                            ASSERT_EQ(symlink("in.vxl", output.c_str()), 0);
                        }
                    }};
    const OutputOptions options{identityOfPath(input.c_str())};
    EXPECT_EQ(writeWithAction(output, "new content", &swap, &options), kOutputIsNotOver);
    EXPECT_EQ(swap.done, 1) << "the step was never reached";
    EXPECT_EQ(testsupport::readFile(input), inputFile());
    EXPECT_EQ(temporariesIn(folderState(dir.path()), "out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputInputSwap, testing::ValuesIn(kInputSwaps),
                         [](const auto &info) { return testName(info.param.name); });

// Another writer's rename, again and again between the writer's look at the
// old file and its open: what it opens has no name left. The name always
// holds a complete file, so the new one must still take the old one's owner,
// mode and attributes, however many times it has to look again.
TEST(OutputConcurrent, AnOldFileReplacedWhileOpenedLendsItsAttributesAllTheSame) {
    TempDir dir;
    const std::string output = dir.file("out");
    const bool root = isRoot();
    auto makeOld = [&](const std::string &path) {
        testsupport::writeFile(path, Bytes(kEarlier.begin(), kEarlier.end()));
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 1234, 1234), 0);
        }
        ASSERT_EQ(setxattr(path.c_str(), "user.origin", "drawn by hand", 13, 0) == 0 || errno == ENOTSUP, true);
    };
    makeOld(output);
    const Attributes attributes = attributesOf(output);
    int replaced = 0;
    SeamAction otherWriter{OutputStep::opened, 20, [&] {
                               const std::string next = dir.file("next" + std::to_string(replaced++));
                               makeOld(next);
                               ASSERT_EQ(rename(next.c_str(), output.c_str()), 0);
                           }};
    EXPECT_EQ(writeWithAction(output, "new content", &otherWriter), 0);
    EXPECT_EQ(otherWriter.done, 20);
    EXPECT_EQ(testsupport::readText(output), "new content");
    struct stat st;
    ASSERT_EQ(lstat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 1234u);
    }
    EXPECT_EQ(attributesOf(output), attributes);
    EXPECT_EQ(folderState(dir.path()).size(), 1u) << "the output alone";
}

// ---- Folders that refuse some outputs: shared sticky ones, append-only ones

const std::string kRefusedBecause = "Error writing voxel file \"%\": ";

// A pipe held open for reading by the test, so that a write to it would not
// wait: whatever reaches it is read back afterwards. An empty path holds none.
struct HeldPipe {
    int fd = -1;
    explicit HeldPipe(const std::string &path) {
        if (!path.empty()) fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~HeldPipe() {
        if (fd >= 0) close(fd);
    }
    std::string received() const {
        char bytes[65536];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : std::string();
    }
};

// In a folder others may write to with its sticky bit set (/tmp), root's run
// never writes into a file or pipe that another user put there, whatever
// fs.protected_regular and fs.protected_fifos say: replaced, the file would
// still be theirs, with root's output in it. Its own files and the folder
// owner's are written as anywhere else, as is anyone's where there is no
// sticky bit.
struct StickyCase {
    const char *name;
    unsigned folderOwner;
    unsigned folderMode;
    char kind;  // 'f' a file, 'p' a pipe
    unsigned fileOwner;
    bool throughLink;
    bool written;
};

void PrintTo(const StickyCase &c, std::ostream *os) { *os << c.name; }

const std::vector<StickyCase> kStickyFolders = {
    {"another user's file in a shared sticky folder", 0, 01777, 'f', kSecondUser, false, false},
    {"another user's pipe in a shared sticky folder", 0, 01777, 'p', kSecondUser, false, false},
    {"another user's file in a sticky folder its group may write to", 0, 01770, 'f', kSecondUser, false, false},
    {"a link to another user's file in a shared sticky folder", 0, 01777, 'f', kSecondUser, true, false},
    {"a link to another user's pipe in a shared sticky folder", 0, 01777, 'p', kSecondUser, true, false},
    {"our own file in a shared sticky folder", 0, 01777, 'f', 0, false, true},
    {"the folder owner's file in a shared sticky folder", kSecondUser, 01777, 'f', kSecondUser, false, true},
    {"another user's file in a shared folder with no sticky bit", 0, 0777, 'f', kSecondUser, false, true},
};

class OutputStickyFolder : public testing::TestWithParam<StickyCase> {};

TEST_P(OutputStickyFolder, RefusesOnlyAnotherUsersFile) {
    SKIP_UNLESS_ROOT("give a file to another user");
    const StickyCase &c = GetParam();
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), inputFile());
    const std::string shared = dir.file("shared"), planted = shared + "/out.vxl";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
    if (c.kind == 'f') {
        testsupport::writeFile(planted, Bytes(kEarlier.begin(), kEarlier.end()));
    } else {
        ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
    }
    ASSERT_EQ(chown(planted.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    std::string output = "shared/out.vxl";
    if (c.throughLink) {
        symbolicLink(output, dir.file("l.out"));
        output = "l.out";
    }
    HeldPipe reader(c.kind == 'p' ? planted : std::string());
    const FolderState before = folderState(dir.path());
    RunResult r = runZarnicIn(dir.path(), {"-e", "1", "in.vxl", output});
    if (!c.written) {
        EXPECT_EQ(r.err, withName(kRefusedBecause, output) + "it is another user's, in a folder others may write to\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(folderState(dir.path()), before);
        if (c.kind == 'p') {
            EXPECT_EQ(reader.received(), "");
        }
        return;
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testsupport::readText(planted), referenceOutput("-e"));
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.fileOwner);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputStickyFolder, testing::ValuesIn(kStickyFolders),
                         [](const auto &info) { return testName(info.param.name); });

// Marks a folder append-only, or clears the mark; yields 0 or the errno.
int markAppendOnly(const std::string &folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    int flags = 0;
    int error = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
    }
    close(fd);
    return error;
}

// An append-only folder lets a temporary file be created but never renamed
// or removed: the writer finds that out first and creates nothing.
TEST(OutputAppendOnlyFolder, IsRefusedBeforeAnythingIsCreated) {
    SKIP_UNLESS_ROOT("mark a folder append-only");
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), inputFile());
        const std::string folder = dir.file("kept");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (exists) testsupport::writeFile(folder + "/out.vxl", Bytes(kEarlier.begin(), kEarlier.end()));
        const int error = markAppendOnly(folder, true);
        // Cleared again whatever happens, or the folder could not be removed.
        struct Unmark {
            std::string folder;
            ~Unmark() { markAppendOnly(folder, false); }
        } unmark{folder};
        // Elsewhere the row may not be possible; CI runs as root on a file
        // system that keeps the flag, so there it must run.
        std::string cannot;
        if (error == ENOTTY || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL)
            cannot = std::string("the file system here keeps no append-only flag: ") + std::strerror(error);
        // A container may withhold the right to set it (CAP_LINUX_IMMUTABLE)
        // from root; the file system is not at fault there.
        if (error == EPERM) cannot = "root may not mark a folder append-only here";
        if (!cannot.empty()) {
            if (underCi()) FAIL() << cannot << " (" << dir.path() << ")";
            GTEST_SKIP() << cannot << " (" << dir.path() << ")";
        }
        ASSERT_EQ(error, 0) << std::strerror(error);
        const FolderState before = folderState(dir.path());
        RunResult r = runZarnicIn(dir.path(), {"-e", "1", "in.vxl", "kept/out.vxl"});
        EXPECT_EQ(r.err, withName(kRefusedBecause, "kept/out.vxl") + "its folder is append-only\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(folderState(dir.path()), before);
    }
}

// ---- An output directly under the root folder

// The folder of "/out.vxl" is the root folder itself: neither an empty name,
// which opens nothing, nor the working folder. The program runs with a
// folder of the test's as its root, from a folder below it, so that where
// the file lands tells the two apart; it is linked statically wherever the
// toolchain can, and needs nothing else there.
TEST(OutputRootFolder, AFileDirectlyUnderItIsWrittenThere) {
    SKIP_UNLESS_ROOT("give the program a root folder of the test's own");
    const std::string unshare = onPath("unshare");
    if (unshare.empty()) GTEST_SKIP() << "no unshare";
    if (testsupport::programCommand(ZARNIC_PATH).size() != 1) GTEST_SKIP() << "the program runs under an emulator";
    const std::string fresh = referenceOutput("-e");
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        TempDir root;
        std::filesystem::create_directory(root.file("work"));
        std::filesystem::copy_file(ZARNIC_PATH, root.file("zarnic"));
        testsupport::writeFile(root.file("in.vxl"), inputFile());
        if (exists) testsupport::writeFile(root.file("out.vxl"), Bytes(kEarlier.begin(), kEarlier.end()));
        const FolderState before = folderState(root.path());
        RunResult r = testsupport::runProgram(
            unshare, {"--root=" + root.path(), "--wd=/work", "/zarnic", "-e", "1", "/in.vxl", "/out.vxl"});
        if (r.status == 127 || r.err.rfind("unshare: ", 0) == 0)
            GTEST_SKIP() << "the program cannot run under a root of its own here: " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "Saved section 1 as a new voxel file \"/out.vxl\"\n");
        EXPECT_EQ(r.status, 0);
        const FolderState after = folderState(root.path());
        EXPECT_EQ(after, withFreshOutput(before, after, exists, fresh));
    }
}

// A pipe that nothing reads, as the output or as a link's target, is refused
// at once instead of holding the run for ever. The run is ended after 20 s
// all the same, so that a fault fails the test instead of hanging it.
TEST(OutputPipes, APipeThatNothingReadsIsRefusedAtOnce) {
    const std::string reason = "it is a pipe that nothing reads\n";
    for (const auto &[flag, message] :
         {std::pair{"-b", std::string("Error writing output file \"%\": ")}, std::pair{"-e", kRefusedBecause}}) {
        for (const char *output : {"pipe", "l.out"}) {
            SCOPED_TRACE(std::string(flag) + " " + output);
            TempDir dir;
            testsupport::writeFile(dir.file("in.vxl"), inputFile());
            ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
            symbolicLink("pipe", dir.file("l.out"));
            const FolderState before = folderState(dir.path());
            RunResult r = runScript(dir.path(), "exec timeout 20 $ZARNIC " + std::string(flag) + " 1 in.vxl " + output);
            EXPECT_EQ(r.err, withName(message, output) + reason);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(folderState(dir.path()), before);
        }
    }
}

// The C library keeps signals 32 and 33 for itself and lets no program catch
// them. A caller that has them blocked, with one of them pending, must find
// them still blocked all through the write: let through, the pending one
// would end the program with its temporary file left behind.
TEST(OutputSignals, TheCLibrarysOwnSignalsStayBlockedWhereTheCallerBlockedThem) {
    if (testsupport::programCommand(ZARNIC_PATH).size() != 1)
        GTEST_SKIP() << "under an emulator, the program's signals are the emulator's";
    TracedRun run(true);
    // The success line goes to a file of the test's own, beside the folder
    // the run writes in, never to a device of the machine's.
    const std::string successLine = run.dir.file("stdout");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Straight to the kernel: the C library would leave these two out.
        const std::uint64_t reserved = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);
        if (chdir(run.work.c_str()) != 0 || syscall(SYS_rt_sigprocmask, SIG_BLOCK, &reserved, nullptr, 8) != 0) _exit(126);
        syscall(SYS_kill, getpid(), 32);
        const int quiet = open(successLine.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (quiet < 0 || dup2(quiet, 1) < 0) _exit(126);
        execl(ZARNIC_PATH, ZARNIC_PATH, "-e", "1", "in.vxl", "out.vxl", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testsupport::readText(run.work + "/out.vxl"), referenceOutput("-e"));
    EXPECT_EQ(temporariesIn(folderState(run.work), "out.vxl"), std::vector<std::string>{});
}

// ---- Access lists a new file is given, and writers at the same time

// rw- for the owner, r-- for user 1001 and for the owning group, nothing for
// others, mask r--: the mode is 0640.
const std::string kReadOnlyAccessList =
    accessList({{0x01, 6, kNoId}, {0x02, 4, 1001}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}});

// A folder's default access list is handed to every file created in it, the
// temporary file among them. A replacement ends with exactly the old file's
// list, or none where it had none: a file only its owner could read is not
// opened to the user that the folder's list names.
TEST(OutputAttributes, AFoldersDefaultAccessListNeverWidensAReplacement) {
    for (bool oldHasList : {false, true}) {
        SCOPED_TRACE(oldHasList ? "an old file with its own access list" : "an old file with none");
        TempDir dir;
        testsupport::writeFile(dir.file("in.vxl"), inputFile());
        const std::string old = dir.file("out.vxl");
        testsupport::writeFile(old, Bytes(kEarlier.begin(), kEarlier.end()));
        ASSERT_EQ(chmod(old.c_str(), 0640), 0);
        if (oldHasList) {
            ASSERT_EQ(setxattr(old.c_str(), "system.posix_acl_access", kReadOnlyAccessList.data(),
                               kReadOnlyAccessList.size(), 0) == 0 || errno == ENOTSUP, true);
        }
        if (setxattr(dir.path().c_str(), "system.posix_acl_default", kAccessList.data(), kAccessList.size(), 0) != 0) {
            if (errno == ENOTSUP) GTEST_SKIP() << "the file system here keeps no access lists";
            FAIL() << std::strerror(errno);
        }
        const Attributes before = attributesOf(old);
        RunResult r = runZarnicIn(dir.path(), {"-e", "1", "in.vxl", "out.vxl"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testsupport::readText(old), referenceOutput("-e"));
        EXPECT_EQ(attributesOf(old), before);
        struct stat st;
        ASSERT_EQ(lstat(old.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << st.st_mode;
    }
}

// A hundred runs replacing one output at once, while the test reads the name
// over and over: every file it finds there is complete and has the old
// file's owner, mode, access list and attribute. None is ever a new file with
// the defaults, which a writer that took a replaced old file for a missing
// one would leave.
TEST(OutputConcurrent, AHundredWritersKeepTheOldFilesAttributesAtEveryRead) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), inputFile());
    const std::string output = dir.file("out.vxl");
    testsupport::writeFile(output, Bytes(kEarlier.begin(), kEarlier.end()));
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    const bool root = isRoot();
    if (root) {
        ASSERT_EQ(chown(output.c_str(), 1234, 1234), 0);
    }
    if (setxattr(output.c_str(), "user.origin", "drawn by hand", 13, 0) != 0 ||
        setxattr(output.c_str(), "system.posix_acl_access", kReadOnlyAccessList.data(), kReadOnlyAccessList.size(),
                 0) != 0) {
        if (errno == ENOTSUP) GTEST_SKIP() << "the file system here keeps no attributes or access lists";
        FAIL() << std::strerror(errno);
    }
    const Attributes attributes = attributesOf(output);
    std::atomic<bool> done{false};
    std::vector<std::string> wrong;
    int reads = 0;
    std::thread reader([&] {
        while (!done) {
            const int fd = open(output.c_str(), O_RDONLY);
            if (fd < 0) {
                if (wrong.size() < 10) wrong.push_back(std::string("no file: ") + std::strerror(errno));
                continue;
            }
            // All from the one file open, whatever the name holds meanwhile.
            struct stat st;
            fstat(fd, &st);
            const Attributes now = attributesOfOpen(fd);
            close(fd);
            ++reads;
            if ((st.st_mode & 07777) != 0640 || (root && (st.st_uid != 1234 || st.st_gid != 1234)) ||
                now != attributes) {
                std::ostringstream seen;
                seen << st.st_uid << ":" << st.st_gid << " " << std::oct << (st.st_mode & 07777) << std::dec << ", "
                     << now.size() << " attributes";
                if (wrong.size() < 10) wrong.push_back(seen.str());
            }
        }
    });
    const std::string script =
        "for writer in $(seq 100); do"
        "  for round in $(seq 25); do"
        "    $ZARNIC -e 1 in.vxl out.vxl >>success 2>>errors || echo \"writer $writer: status $?\" >>failures;"
        "  done &"
        "done; wait";
    RunResult r = runScript(dir.path(), script);
    done = true;
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(testsupport::fileExists(dir.file("failures"))) << testsupport::readText(dir.file("failures"));
    EXPECT_GT(reads, 0);
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(attributesOf(output), attributes);
    EXPECT_EQ(testsupport::readText(output), referenceOutput("-e"));
}

}  // namespace
#endif

// Writing output files through links, under signals and limits, over other
// users' files and under long names, run through the program as a user
// would. Every refusal must leave the folder exactly as it was: the same
// entries, kinds, modes, owners, link targets and bytes, no temporary file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zarnic_run.h"

#ifndef _WIN32
namespace {

using testsupport::RunResult;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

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

bool underEmulator() { return testsupport::programCommand(ZARNIC_PATH).size() > 1; }

std::string shellQuoted(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell script in `folder` in which $ZARNIC stands for the program.
RunResult runScript(const std::string &folder, std::string script) {
    std::string program;
    for (const std::string &word : testsupport::programCommand(ZARNIC_PATH))
        program += (program.empty() ? "" : " ") + shellQuoted(word);
    const std::size_t at = script.find("$ZARNIC");
    script = script.substr(0, at) + program + script.substr(at + 7);
    testsupport::RunOptions options;
    options.workDir = folder;
    return testsupport::runProgram("/bin/sh", {"-c", script}, options);
}

std::string onPath(const std::string &name) {
    for (const char *folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"}) {
        std::string candidate = std::string(folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool underCi() {
    const char *ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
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

TEST(OutputStreams, StandardErrorAsTheOutputAppendsToItsLog) {
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), inputFile());
    testsupport::writeFile(dir.file("log"), Bytes(kEarlier.begin(), kEarlier.end()));
    RunResult r = runScript(dir.path(), "exec $ZARNIC -b 1 in.vxl /dev/stderr 2>>log");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Voxel section 1 saved as \"/dev/stderr\"\n");
    EXPECT_EQ(testsupport::readText(dir.file("log")), kEarlier + referenceOutput("-b"));
}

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
// tests then skip and say why, except under CI, which installs strace.
std::string straceUnusable() {
    static const std::string reason = [] {
        if (underEmulator()) return std::string("the program runs under an emulator, whose system calls differ");
        std::string strace = onPath("strace");
        if (strace.empty()) return std::string("strace is not installed");
        TempDir dir;
        RunResult r = testsupport::runProgram(strace, {"-qq", "-o", dir.file("log"), "-e", "trace=none", "/bin/true"});
        if (r.status != 0) return "strace cannot trace here: " + r.err;
        return std::string();
    }();
    return reason;
}

#define SKIP_WITHOUT_STRACE()                                                   \
    do {                                                                        \
        std::string why = straceUnusable();                                     \
        if (!why.empty()) {                                                     \
            if (underCi() && why.rfind("strace is not", 0) == 0) FAIL() << why; \
            GTEST_SKIP() << why;                                                \
        }                                                                       \
    } while (0)

// Runs the program under strace in `folder` with the options given; the
// trace goes to strace.log there (and so is part of the folder).
RunResult runUnderStrace(const std::string &folder, std::vector<std::string> options,
                         const std::vector<std::string> &args) {
    std::vector<std::string> words = {"-qq", "-o", folder + "/../strace.log",
                                      // The sanitizers' leak check cannot run under a tracer.
                                      "-E", "ASAN_OPTIONS=detect_leaks=0"};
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

// One system call of the writer: its name, and which call of that name it is
// in the run, counting from 1, as strace's `when=` counts.
struct Step {
    std::string call;
    int occurrence;
};

// The writer's steps from the creation of the temporary file (the one open
// with O_EXCL) to its rename, read from a trace of these calls.
const char kStepCalls[] = "trace=openat,writev,fchown,fchmod,fsync,close,rename";

std::vector<Step> writerSteps(const std::vector<std::string> &lines) {
    std::map<std::string, int> seen;
    std::vector<Step> steps;
    bool started = false;
    for (const std::string &line : lines) {
        // A line starts with the call's name and its opening parenthesis.
        const std::size_t open = line.find('(');
        if (open == std::string::npos || open == 0) continue;
        const std::string call = line.substr(0, open);
        if (call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
        const int occurrence = ++seen[call];
        if (call == "openat" && line.find("O_EXCL") != std::string::npos) started = true;
        if (!started) continue;
        steps.push_back({call, occurrence});
        if (call == "rename") break;
    }
    return steps;
}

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

TEST(OutputSignals, AStopSignalAtAnyStepLeavesNoTemporaryFile) {
    SKIP_WITHOUT_STRACE();
    const std::string fresh = referenceOutput("-e");
    const std::vector<std::string> args = {"-e", "1", "in.vxl", "out.vxl"};
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing output" : "to a new output");
        std::vector<Step> steps;
        {
            TracedRun traced(exists);
            RunResult r = runUnderStrace(traced.work, {"-e", kStepCalls}, args);
            ASSERT_EQ(r.status, 0) << r.err;
            steps = writerSteps(traceLines(traced.work));
        }
        // A new file is written and renamed; a replacement also takes the
        // old owner and mode and is flushed.
        std::vector<std::string> expected = {"openat", "writev", "close", "rename"};
        if (exists) expected = {"openat", "writev", "fchown", "fchmod", "fsync", "close", "rename"};
        std::vector<std::string> calls;
        for (const Step &step : steps) calls.push_back(step.call);
        ASSERT_EQ(calls, expected);

        for (const Step &step : steps) {
            for (const char *signal : {"SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"}) {
                // Every signal at the write, the one most likely to be hit;
                // SIGTERM at every other step.
                if (step.call != "writev" && std::string(signal) != "SIGTERM") continue;
                SCOPED_TRACE(std::string(signal) + " after " + step.call + " #" + std::to_string(step.occurrence));
                TracedRun traced(exists);
                const FolderState before = folderState(traced.work);
                RunResult r = runUnderStrace(
                    traced.work,
                    {"-e", "trace=" + step.call, "-e",
                     "inject=" + step.call + ":signal=" + signal + ":when=" + std::to_string(step.occurrence)},
                    args);
                EXPECT_EQ(r.status, -1) << "the signal should have ended the program";
                EXPECT_EQ(r.out, "");
                FolderState after = folderState(traced.work);
                if (step.call == "rename") {
                    // The signal arrives once the rename is done: the new
                    // file is complete, and nothing else is there.
                    FolderState expectedState = before;
                    if (!exists) expectedState["out.vxl"] = after["out.vxl"];
                    expectedState["out.vxl"].content = fresh;
                    EXPECT_EQ(after, expectedState);
                } else {
                    EXPECT_EQ(after, before);
                }
            }
        }
    }
}

TEST(OutputSignals, FlushesOnlyAReplacedFile) {
    SKIP_WITHOUT_STRACE();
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

// fs.protected_symlinks makes the kernel refuse to follow another user's link
// in a sticky folder that anyone may write to, such as /tmp: the stat fails
// with EACCES, as an open would. Such a link must be refused, not followed by
// hand to replace its target. Where the setting is off, strace makes every
// call that follows the link fail that way.
TEST(OutputLinks, ALinkTheKernelWillNotFollowIsRefused) {
    SKIP_WITHOUT_STRACE();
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

}  // namespace
#endif

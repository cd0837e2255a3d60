// Running a built program the way a user's shell would, for program-level tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended the program, 0 when it exited
    // Everything written to standard output and standard error. For the
    // programs built with the tests, the host's line end is turned back into
    // "\n" (see fromHostText), so tests compare the same text on every host.
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string workDir;     // empty: the test's own working directory
    std::string stdoutPath;  // empty: captured into RunResult::out
    // POSIX only: a descriptor of the test's (a terminal, say) that becomes
    // standard output; the test keeps it and closes it. -1: none.
    int stdoutDescriptor = -1;
    bool closeStdout = false;
    bool errorsToStdout = false;  // standard error goes where standard output goes
    // Standard output through a pipe instead of a file: read whole into
    // RunResult::out; read up to its first line end, which is kept, and then
    // closed, as `| head -1` does; or closed before the program starts. Only
    // `whole` works on Windows, which has no signal for a closed pipe.
    enum class Pipe { none, whole, firstLine, closed };
    Pipe stdoutPipe = Pipe::none;
};

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options = {});

// The words that start `program` on this host: the program itself, or, for
// a program built here by a cross build that runs its programs under an
// emulator, the emulator before it.
std::vector<std::string> programCommand(const std::string &program);

// Standard output and error are text streams: each "\n" goes out as the
// host's line end, "\r\n" on Windows. hostText gives the bytes that a text
// should come out as; fromHostText reads such bytes back strictly, so that a
// line end written any other way shows up as the marker kBareLineFeed (or a
// stray "\r") and fails the comparison.
std::string hostText(const std::string &text);
std::string fromHostText(const std::string &bytes);
constexpr char kBareLineFeed[] = "<line feed without carriage return>";

// A fresh directory that is removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A folder `name` in `dir`, which a program can open as a file but not read,
// that the file system says is at least `size` bytes long: where a folder's
// size grows with its entries, it is given entries until it is. Empty where
// no such folder can be made (on Windows, where a folder does not open).
std::string unreadableFolder(const TempDir &dir, const std::string &name, std::uint64_t size);

bool fileExists(const std::string &path);
std::vector<std::uint8_t> readFile(const std::string &path);
void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes);
std::string readText(const std::string &path);

}  // namespace testsupport

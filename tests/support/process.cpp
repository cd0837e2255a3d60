#include "process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "program_runner.h"
#include "utf16_text.h"

#ifndef _WIN32
extern char **environ;
#endif

namespace testsupport {

namespace {

// The project's own programs are the ones in the build tree. Programs from
// elsewhere (the picture decoders, say) are the build machine's: they run
// without the emulator and their output is passed on as it came.
bool builtHere(const std::string &program) {
    std::string tree = std::string(kBuildTree) + "/";
    return program.compare(0, tree.size(), tree) == 0;
}

std::string keepBytes(const std::string &bytes) { return bytes; }

// The tests spell every name in UTF-8; on Windows that is how the programs
// carry names too, and the system takes them in UTF-16.
std::filesystem::path hostPath(const std::string &name) {
#ifdef _WIN32
    std::u16string units = utf16FromUtf8(name);
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
#else
    return name;
#endif
}

std::string slurpAndRemove(const std::string &path) {
    std::string text = readText(path);
    std::error_code ignored;
    std::filesystem::remove(hostPath(path), ignored);
    return text;
}

// What a finished run left on its streams, into `result`: what came through
// the pipe or the temporary file of standard output, and that of standard
// error; the files go. The programs built here write text, read back as such.
void takeStreams(RunResult *result, const std::string &program, const RunOptions &options,
                 const std::string &piped, const std::string &outPath, const std::string &errPath) {
    std::string (*asText)(const std::string &) = builtHere(program) ? fromHostText : keepBytes;
    if (options.stdoutPipe != RunOptions::Pipe::none)
        result->out = asText(piped);
    else if (options.stdoutPath.empty() && options.stdoutDescriptor < 0)
        result->out = asText(slurpAndRemove(outPath));
    result->err = asText(slurpAndRemove(errPath));
}

}  // namespace

std::vector<std::string> programCommand(const std::string &program) {
    std::vector<std::string> command;
    if (builtHere(program))
        for (const char *const *word = kProgramRunner; *word; ++word) command.push_back(*word);
    command.push_back(program);
    return command;
}

std::string hostText(const std::string &text) {
#ifdef _WIN32
    std::string bytes;
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
#else
    return text;
#endif
}

std::string fromHostText(const std::string &bytes) {
#ifdef _WIN32
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            text += kBareLineFeed;
        else
            text += bytes[i];
    }
    return text;
#else
    return bytes;
#endif
}

#ifdef _WIN32

namespace {

std::wstring wide(const std::string &text) {
    std::u16string units = utf16FromUtf8(text);
    return std::wstring(units.begin(), units.end());
}

// One argument as the C runtime's command-line parser reads it back: quoted
// when it holds blanks or quotes (or is empty), with the backslashes before a
// quote doubled.
std::string quoteArgument(const std::string &argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            quoted.append(2 * backslashes, '\\');
            break;
        }
        if (argument[i] == '"')
            quoted.append(2 * backslashes + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        quoted += argument[i];
    }
    return quoted + "\"";
}

// Handles the child inherits; the parent closes its copies once the child runs.
SECURITY_ATTRIBUTES inheritable() {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    return attributes;
}

HANDLE openInheritable(const std::string &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE makeTempFile(std::string &path) {
    char name[MAX_PATH];
    std::string folder = std::filesystem::temp_directory_path().string();
    if (GetTempFileNameA(folder.c_str(), "zt", 0, name) == 0) throw std::runtime_error("GetTempFileName failed");
    path = name;
    HANDLE handle = openInheritable(path, GENERIC_WRITE, TRUNCATE_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return handle;
}

}  // namespace

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options) {
    // The child may start in another folder (and on another drive), so the
    // program is named by its full path. The command line goes to it as
    // UTF-16, as a shell passes it; a byte that is not UTF-8 has no place
    // there.
    std::string application = std::filesystem::absolute(program).string();
    std::string commandLine = quoteArgument(application);
    for (const std::string &a : args) {
        if (!isUtf8(a)) throw std::invalid_argument("an argument on Windows is text: not UTF-8: " + a);
        commandLine += ' ';
        commandLine += quoteArgument(a);
    }
    std::wstring wideCommandLine = wide(commandLine);

    std::string outPath, errPath;
    HANDLE in = openInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE pipeReader = INVALID_HANDLE_VALUE;
    if (options.stdoutPipe != RunOptions::Pipe::none) {
        if (options.stdoutPipe != RunOptions::Pipe::whole)
            throw std::runtime_error("only a pipe that is read whole works on Windows");
        // Only the writing end is inherited; the reader stays the parent's.
        SECURITY_ATTRIBUTES attributes = inheritable();
        if (!CreatePipe(&pipeReader, &out, &attributes, 0)) throw std::runtime_error("cannot make a pipe");
        SetHandleInformation(pipeReader, HANDLE_FLAG_INHERIT, 0);
    } else if (options.stdoutPath.empty())
        out = makeTempFile(outPath);
    else if (!options.closeStdout)
        out = openInheritable(options.stdoutPath, GENERIC_WRITE, OPEN_EXISTING);
    HANDLE err = makeTempFile(errPath);
    if (out == INVALID_HANDLE_VALUE && !options.stdoutPath.empty() && !options.closeStdout)
        throw std::runtime_error("cannot open " + options.stdoutPath);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    // A closed standard output: the child gets no handle at all.
    startup.hStdOutput = options.closeStdout ? INVALID_HANDLE_VALUE : out;
    startup.hStdError = options.errorsToStdout ? startup.hStdOutput : err;
    PROCESS_INFORMATION child{};
    BOOL started = FALSE;
    DWORD startError = 0;
    // Under wine, a start now and then fails with ERROR_INTERNAL_ERROR when
    // many processes start at once; nothing has run then, so it is tried again.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(50 * attempt);
        started = CreateProcessW(wide(application).c_str(), wideCommandLine.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, options.workDir.empty() ? nullptr : wide(options.workDir).c_str(), &startup,
                                 &child);
        startError = started ? 0 : GetLastError();
        if (startError != ERROR_INTERNAL_ERROR) break;
    }
    CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        if (pipeReader != INVALID_HANDLE_VALUE) CloseHandle(pipeReader);
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(startError));
    }

    // Read until the child, the last writer, has gone.
    std::string piped;
    if (pipeReader != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(pipeReader, chunk, sizeof chunk, &got, nullptr) && got > 0) piped.append(chunk, got);
        CloseHandle(pipeReader);
    }

    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    RunResult result;
    // An unhandled exception ends a process with its NTSTATUS, 0xC0000005 and the like.
    result.status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    takeStreams(&result, program, options, piped, outPath, errPath);
    return result;
}

TempDir::TempDir() {
    // No mkdtemp here: the process id and a counter make the name unique
    // among the test processes, and create_directory refuses one left over.
    static unsigned counter = 0;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::filesystem::path candidate =
            base / ("zarnic-dir-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

bool fileExists(const std::string &path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string unreadableFolder(const TempDir &, const std::string &, std::uint64_t) { return ""; }

#else  // POSIX

namespace {

int makeTempFile(std::string &path) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zarnic-test-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path = pattern;
    return fd;
}

}  // namespace

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options) {
    std::vector<std::string> argvText = programCommand(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::string outPath, errPath;
    using Pipe = RunOptions::Pipe;
    // The reading end must not reach the child, or the pipe would never
    // lose its last reader.
    int pipeFds[2] = {-1, -1};
    if (options.stdoutPipe != Pipe::none && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    if (options.stdoutPipe == Pipe::closed) close(pipeFds[0]);
    int outFd = options.stdoutPipe != Pipe::none     ? pipeFds[1]
                : options.stdoutDescriptor >= 0      ? fcntl(options.stdoutDescriptor, F_DUPFD_CLOEXEC, 3)
                : options.stdoutPath.empty()         ? makeTempFile(outPath)
                                                     : open(options.stdoutPath.c_str(), O_WRONLY);
    int errFd = makeTempFile(errPath);
    if (outFd < 0) throw std::runtime_error("cannot open " + options.stdoutPath);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.closeStdout)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (options.errorsToStdout && options.closeStdout)
        posix_spawn_file_actions_addclose(&actions, 2);
    else if (options.errorsToStdout)
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    else
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    if (!options.workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

    // A reader that goes away ends the program by SIGPIPE unless the signal
    // is ignored; the program meets it as a shell starts it, whatever the
    // test runner does with the signal.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(outFd);
    close(errFd);
    if (rc != 0) {
        if (pipeFds[0] >= 0 && options.stdoutPipe != Pipe::closed) close(pipeFds[0]);
        throw std::runtime_error("cannot start " + program);
    }

    std::string piped;
    if (options.stdoutPipe == Pipe::whole || options.stdoutPipe == Pipe::firstLine) {
        char chunk[4096];
        for (;;) {
            ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            piped.append(chunk, static_cast<std::size_t>(got));
            std::size_t lineEnd = piped.find('\n');
            if (options.stdoutPipe == Pipe::firstLine && lineEnd != std::string::npos) {
                piped.resize(lineEnd + 1);
                break;
            }
        }
        close(pipeFds[0]);
    }

    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    takeStreams(&result, program, options, piped, outPath, errPath);
    return result;
}

TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zarnic-dir-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

bool fileExists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string unreadableFolder(const TempDir &dir, const std::string &name, std::uint64_t size) {
    const std::string folder = dir.file(name);
    if (mkdir(folder.c_str(), 0755) != 0) return "";
    for (int entries = 0; entries < 200; ++entries) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) return "";
        if (static_cast<std::uint64_t>(st.st_size) >= size) return folder;
        writeFile(folder + "/" + std::string(200, 'e') + std::to_string(entries), {});
    }
    return "";
}

#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests make folders read-only to provoke failures; give the rights back first.
    for (auto &entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> readFile(const std::string &path) {
    std::ifstream in(hostPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::string &path) {
    std::vector<std::uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}


void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(hostPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testsupport

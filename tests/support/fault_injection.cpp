/*
 * Probes once whether strace works here, and wraps a program's command line in strace's. Both go
 * through runProgram, so the child it starts is strace itself. runWithFaults does not repeat the
 * probe, so callers ask faultInjectionUnusable first.
 */
#include "fault_injection.h"

#include <sstream>

#include "program_runner.h"

namespace testsupport {

std::string faultInjectionUnusable() {
    // Static, so the probe runs once per process and later calls get the same answer.
    static const std::string reason = []() -> std::string {
#ifdef _WIN32
        return "Windows has no strace";
#else
        if (kProgramRunner[0] != nullptr)
            return "the programs run under an emulator, whose system calls are not the program's";
        std::string strace = onPath("strace");
        if (strace.empty()) return "strace is not installed";
        TempDir dir;
        RunResult r = runProgram(strace, {"-qq", "-o", dir.file("log"), "-e", "trace=none", "/bin/true"});
        if (r.status != 0) return "strace cannot trace here: " + r.err;
        return "";
#endif
    }();
    return reason;
}

RunResult runWithFaults(const std::vector<std::string> &faults, const std::string &program,
                        const std::vector<std::string> &args, const RunOptions &options) {
    TempDir logDir;
    const std::string strace = onPath("strace");
    // strace tampers only with calls it traces, so the trace is kept, in a
    // log of its own; the sanitizers' leak check cannot run under a tracer.
    std::vector<std::string> words = {"-qq", "-o", logDir.file("log"), "-E", "ASAN_OPTIONS=detect_leaks=0"};
    // Order matters: strace takes its options before the program's name and hands every word after
    // it to the program.
    words.insert(words.end(), faults.begin(), faults.end());
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    RunResult r = runProgram(strace, words, options);
    std::istringstream lines(r.err);
    r.err.clear();
    // getline drops the line end, so each kept line gets one back, even a last line that had none.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(strace + ": ", 0) != 0) r.err += line + "\n";
    return r;
}

}  // namespace testsupport

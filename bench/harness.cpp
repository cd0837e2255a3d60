// Runs each case as whole processes, the program and its floor in turn
// (A B A B ...), after a few warm-up pairs, and prints one table row per
// case: the median wall-clock time of each and the median of the paired
// ratios program / floor, against the case's largest allowed ratio. The
// median ratio of the processor times (user + system) is printed beside it:
// on a busy machine it moves less, but it leaves out time spent waiting,
// for a disk flush say, so the verdict is taken from the wall clock.
//
//   bench_harness [--runs N] [--warmup N] CASE...
//   CASE:  --case NAME MAX_RATIO PROGRAM [ARG...] --floor FLOOR [ARG...]
//
// A MAX_RATIO of "-" measures the case without a target.
// "--new PATH" among a command's words removes PATH before every run of that
// command, outside the timing, so that the command writes a new file each
// time instead of replacing the one from the run before.
// An argument ">PATH" sends that command's standard output to PATH, created
// or emptied at every run; without one it goes to /dev/null. Standard error
// goes to /dev/null. A command that exits with a status other than 0 is run
// once more with its standard error shown, and the harness stops.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Command {
    std::vector<std::string> words;
    std::string output = "/dev/null";
    std::vector<std::string> removedFirst;  // --new
};

struct Case {
    std::string name;
    double maxRatio = 0;  // 0: no target
    Command program, floor;
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall;  // seconds from spawning the command to reaping it; negative on failure
    double cpu;   // the child's user and system time
};

double seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// A negative wall time means the command could not be started or did not
// exit with status 0.
Timing runOnce(const Command &command, bool showErrors) {
    for (const std::string &path : command.removedFirst) unlink(path.c_str());
    std::vector<char *> argv;
    for (const std::string &word : command.words) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!showErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    double start = now();
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "bench_harness: cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return {-1, 0};
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return {-1, 0};
    double elapsed = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, 0};
    return {elapsed, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The words as a reader wants them in the table: paths cut to their last part.
std::string shortText(const Command &command) {
    std::string text;
    for (const std::string &word : command.words) {
        std::size_t slash = word.rfind('/');
        if (!text.empty()) text += ' ';
        text += slash == std::string::npos ? word : word.substr(slash + 1);
    }
    if (command.output != "/dev/null") {
        std::size_t slash = command.output.rfind('/');
        text += " > " + (slash == std::string::npos ? command.output : command.output.substr(slash + 1));
    } else {
        text += " > /dev/null";
    }
    return text;
}

bool measure(const Case &c, int runs, int warmup) {
    for (const Command *command : {&c.program, &c.floor})
        if (runOnce(*command, false).wall < 0) {
            std::fprintf(stderr, "bench_harness: case \"%s\": \"%s\" failed:\n", c.name.c_str(),
                         shortText(*command).c_str());
            runOnce(*command, true);
            return false;
        }
    for (int i = 0; i < warmup; ++i) {
        runOnce(c.program, false);
        runOnce(c.floor, false);
    }
    std::vector<double> program, floor, ratio, cpuRatio;
    for (int i = 0; i < runs; ++i) {
        Timing a = runOnce(c.program, false);
        Timing b = runOnce(c.floor, false);
        if (a.wall < 0 || b.wall < 0) {
            std::fprintf(stderr, "bench_harness: case \"%s\" failed during the runs\n", c.name.c_str());
            return false;
        }
        program.push_back(a.wall);
        floor.push_back(b.wall);
        ratio.push_back(a.wall / b.wall);
        if (b.cpu > 0) cpuRatio.push_back(a.cpu / b.cpu);
    }
    double r = median(ratio);
    char verdict[64] = "-", target[32] = "-";
    if (c.maxRatio > 0) std::snprintf(target, sizeof target, "<= %g", c.maxRatio);
    if (c.maxRatio > 0 && r <= c.maxRatio)
        std::snprintf(verdict, sizeof verdict, "met (%.0f%% to spare)", 100 * (c.maxRatio - r) / c.maxRatio);
    else if (c.maxRatio > 0)
        std::snprintf(verdict, sizeof verdict, "MISSED by %.0f%%", 100 * (r / c.maxRatio - 1));
    char cpu[16] = "-";
    if (!cpuRatio.empty()) std::snprintf(cpu, sizeof cpu, "%.2f", median(cpuRatio));
    std::printf("| %s | `%s` | `%s` | %.3f | %.3f | **%.3f** | %s | %s | %s |\n", c.name.c_str(),
                shortText(c.program).c_str(), shortText(c.floor).c_str(), 1e3 * median(program),
                1e3 * median(floor), r, cpu, target, verdict);
    std::fflush(stdout);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_harness [--runs N] [--warmup N] "
                 "--case NAME MAX_RATIO PROGRAM [ARG...] --floor FLOOR [ARG...] ...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 41, warmup = 5;
    std::vector<Case> cases;
    Command *filling = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if ((word == "--runs" || word == "--warmup") && cases.empty() && i + 1 < argc) {
            (word == "--runs" ? runs : warmup) = std::atoi(argv[++i]);
        } else if (word == "--case" && i + 2 < argc) {
            Case c;
            c.name = argv[++i];
            ++i;
            c.maxRatio = std::strcmp(argv[i], "-") == 0 ? 0 : std::strtod(argv[i], nullptr);
            cases.push_back(c);
            filling = &cases.back().program;
        } else if (word == "--floor" && !cases.empty()) {
            filling = &cases.back().floor;
        } else if (!filling) {
            return usage();
        } else if (word == "--new" && i + 1 < argc) {
            filling->removedFirst.push_back(argv[++i]);
        } else if (word.size() > 1 && word[0] == '>') {
            filling->output = word.substr(1);
        } else {
            filling->words.push_back(word);
        }
    }
    if (cases.empty() || runs < 1 || warmup < 0) return usage();
    for (const Case &c : cases)
        if (c.program.words.empty() || c.floor.words.empty()) return usage();

    std::printf("| case | program | floor | program ms | floor ms | median ratio | cpu ratio | target | result |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---|---|\n");
    std::fflush(stdout);
    bool ok = true;
    for (const Case &c : cases) ok = measure(c, runs, warmup) && ok;
    return ok ? 0 : 1;
}

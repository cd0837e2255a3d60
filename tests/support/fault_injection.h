// Running a built program under strace, which makes chosen system calls of
// the program fail: faults that no device or file gives on demand, such as
// one write that fails while the ones after it succeed.
#pragma once

#include <string>
#include <vector>

#include "helpers.h"
#include "process.h"

namespace testsupport {

// Empty when strace can run the programs built here and tamper with their
// system calls; otherwise why it cannot: it is not installed, tracing is
// forbidden here, the host is Windows, or the programs run under an emulator,
// whose system calls are not the program's own.
std::string faultInjectionUnusable();

// Runs `program` with `args` under strace with the given tampering options
// (e.g. {"-e", "inject=write:error=EIO:when=1"}), its streams captured or
// redirected as `options` says. strace's own notes are left out of
// RunResult::err, so what remains there is the program's.
RunResult runWithFaults(const std::vector<std::string> &faults, const std::string &program,
                        const std::vector<std::string> &args, const RunOptions &options = {});

}  // namespace testsupport

// Skips the test, with the reason, where faults cannot be injected, and fails
// it instead under continuous integration when only strace is missing.
#define SKIP_WITHOUT_FAULT_INJECTION()                                                          \
    do {                                                                                        \
        std::string why_ = testsupport::faultInjectionUnusable();                               \
        if (!why_.empty()) {                                                                    \
            if (testsupport::underCi() && why_.rfind("strace is not", 0) == 0) FAIL() << why_;  \
            GTEST_SKIP() << why_;                                                               \
        }                                                                                       \
    } while (0)

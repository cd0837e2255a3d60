// The temporary file beside an output, on POSIX systems.
#ifndef _WIN32
#include "temporary_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include "temporary_name.h"

bool writeAllBlocks(int fd, const OutputBlock *blocks, std::size_t count) {
    std::size_t next = 0;
    std::uint64_t doneInNext = 0;
    for (;;) {
        while (next < count && blocks[next].size == doneInNext) {
            ++next;
            doneInNext = 0;
        }
        if (next == count) return true;
        iovec vectors[kMaxVectors];
        int used = 0;
        for (std::size_t i = next; i < count && used < kMaxVectors; ++i) {
            std::uint64_t skip = i == next ? doneInNext : 0;
            vectors[used].iov_base =
                const_cast<std::uint8_t *>(static_cast<const std::uint8_t *>(blocks[i].bytes) + skip);
            vectors[used].iov_len = blocks[i].size - skip;
            ++used;
        }
        ssize_t written = writev(fd, vectors, used);
        if (written < 0 && errno == EINTR) continue;
        // Nothing written although bytes were due: nothing more will be.
        if (written <= 0) return false;
        std::uint64_t left = static_cast<std::uint64_t>(written);
        while (next < count && left >= blocks[next].size - doneInNext) {
            left -= blocks[next].size - doneInNext;
            doneInNext = 0;
            ++next;
        }
        doneInNext += left;
    }
}

bool writeProduced(int fd, OutputProducer produce, void *context) {
    return takeProduced(produce, context,
                        [fd](const OutputBlock *blocks, std::size_t count) { return writeAllBlocks(fd, blocks, count); });
}

namespace {

// The temporary file's folder and name, complete before the file is created,
// so that a signal handler need only pass them to unlinkat (which is safe in
// a handler). `gExists` is set only while the file is there under that name.
int gFolder = -1;
char gName[256];
volatile std::sig_atomic_t gExists = 0;

// The signals caught for the current output, and what they did before.
constexpr int kMostSignals = 128;
struct sigaction gBefore[kMostSignals];
bool gCaught[kMostSignals];
sigset_t gCaughtSet;
struct sigaction gFileSizeLimitBefore;

// Every signal whose default action ends the program; SIGKILL and SIGSTOP
// cannot be caught, and SIGXFSZ is ignored instead (see catchEndingSignals).
// The real-time signals end it too, and are added from SIGRTMIN on. Below
// SIGRTMIN the C library keeps real-time signals for itself (32 and 33 with
// the GNU C library): it lets no program set their action, so they end the
// program with the temporary file left behind, and their mask is left alone.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

extern "C" void removeTemporaryAndEnd(int signalNumber) {
    if (gExists) unlinkat(gFolder, gName, 0);
    gExists = 0;
    // Then end the program as the signal would have: the signal is blocked
    // while its handler runs, so it arrives again, to its default action, as
    // soon as the handler returns.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);
}

void catchSignal(int signalNumber, const struct sigaction &action) {
    if (signalNumber <= 0 || signalNumber >= kMostSignals) return;
    // Asked first, so that a signal that is ignored (nohup) is never
    // handled, even for an instant.
    gCaught[signalNumber] = sigaction(signalNumber, nullptr, &gBefore[signalNumber]) == 0 &&
                            !(gBefore[signalNumber].sa_flags & SA_SIGINFO) &&
                            gBefore[signalNumber].sa_handler == SIG_DFL &&
                            sigaction(signalNumber, &action, nullptr) == 0;
    if (gCaught[signalNumber]) sigaddset(&gCaughtSet, signalNumber);
}

// Creating and renaming the temporary file happen with the caught signals
// held back, so that the handler never sees a name that is not yet, or no
// longer, the program's own file. A signal that arrives meanwhile is handled
// as soon as they are let through again. Only the signals held here are let
// through, never the whole mask set back: the C library would quietly leave
// out the signals it keeps for itself, unblocking them where the caller had
// them blocked, and a pending one would then end the program on the spot.
void holdSignals(sigset_t *before) { sigprocmask(SIG_BLOCK, &gCaughtSet, before); }
void releaseSignals(const sigset_t &before) {
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber = 1; signalNumber < kMostSignals; ++signalNumber)
        if (gCaught[signalNumber] && sigismember(&before, signalNumber) == 0) sigaddset(&held, signalNumber);
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

}  // namespace

void catchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndEnd;
    sigfillset(&action.sa_mask);
    sigemptyset(&gCaughtSet);
    for (int signalNumber : kEndingSignals) catchSignal(signalNumber, action);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) catchSignal(signalNumber, action);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &gFileSizeLimitBefore);
}

void restoreEndingSignals() {
    for (int signalNumber = 1; signalNumber < kMostSignals; ++signalNumber)
        if (gCaught[signalNumber]) {
            sigaction(signalNumber, &gBefore[signalNumber], nullptr);
            gCaught[signalNumber] = false;
        }
    sigaction(SIGXFSZ, &gFileSizeLimitBefore, nullptr);
}

int createTemporaryFile(int folder, const char *name, mode_t mode) {
    static std::uint64_t sequence = 0;
    std::string stem = ".";
    stem += nameForTemporary(name, 8);
    stem += '.';
    if (stem.size() + 7 > sizeof gName) {
        errno = ENAMETOOLONG;
        return -1;
    }
    sigset_t before;
    holdSignals(&before);
    gFolder = folder;
    std::memcpy(gName, stem.data(), stem.size());
    char *suffix = gName + stem.size();
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
                         (static_cast<std::uint64_t>(getpid()) << 40);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // splitmix64: the names only have to differ, not to be unguessable;
        // O_EXCL makes sure that no file already there is taken over, and
        // O_NOFOLLOW that no link planted under the name is followed.
        std::uint64_t bits = seed + 0x9E3779B97F4A7C15u * ++sequence;
        bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
        bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
        bits ^= bits >> 31;
        for (int i = 0; i < 6; ++i, bits >>= 6) suffix[i] = kLetters[bits % 62];
        suffix[6] = '\0';
        fd = openat(folder, gName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd >= 0) gExists = 1;
    releaseSignals(before);
    return fd;
}

bool commitTemporaryFile(int fd, const char *name) {
    bool ok = close(fd) == 0;
    sigset_t before;
    holdSignals(&before);
    ok = ok && renameat(gFolder, gName, gFolder, name) == 0;
    if (!ok) unlinkat(gFolder, gName, 0);
    gExists = 0;
    releaseSignals(before);
    return ok;
}

void discardTemporaryFile(int fd) {
    close(fd);
    sigset_t before;
    holdSignals(&before);
    unlinkat(gFolder, gName, 0);
    gExists = 0;
    releaseSignals(before);
}

#endif

// The page's one module: zarnic, hvadump and zarnic-export linked together,
// each program's main compiled under a name of its own. The page names the
// program to run as argv[0], as a shell does; the rest of the command line
// is that program's. Every run is a fresh instance, so no program sees what
// another left behind.
#include <cstdio>
#include <cstring>

int zarnicMain(int argc, char **argv);
int hvadumpMain(int argc, char **argv);
int exportMain(int argc, char **argv);

namespace {

struct Program {
    const char *name;
    int (*run)(int argc, char **argv);
};

const Program kPrograms[] = {
    {"zarnic", zarnicMain},
    {"hvadump", hvadumpMain},
    {"zarnic-export", exportMain},
};

// The shell's status for a command it cannot find.
constexpr int kNoSuchProgram = 127;

}  // namespace

int main(int argc, char **argv) {
    const char *name = argc > 0 ? argv[0] : "";
    for (const Program &program : kPrograms)
        if (std::strcmp(name, program.name) == 0) return program.run(argc, argv);
    std::fprintf(stderr, "%s: no such program here\n", name);
    return kNoSuchProgram;
}

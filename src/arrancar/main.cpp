// Kestrin's process entry.
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arrancar/arrancar.hpp"

namespace {

// Every library's functions bound when it is loaded. Bound lazily, the first
// call of each one after the start-up looks it up through the symbol tables
// of all the ~75 libraries, and a tablet's first pairing brings back pages of
// every one of them (some 1.5 MB) just after the start-up's pages were given
// back. The loader binds at load only when LD_BIND_NOW is in the environment
// it starts with: the program starts itself once more with it, then takes it
// out of its environment, so that the programs it launches do not inherit it.
void enlazar_al_cargar(char** argv) {
    constexpr const char* MARCA = "KESTRIN_ENLAZADO";
    if (std::getenv(MARCA)) {
        unsetenv(MARCA);
        unsetenv("LD_BIND_NOW");
        // Started again through /proc/self/exe (the file's own path was
        // gone), the process would be called "exe" in ps, top and pgrep.
        prctl(PR_SET_NAME, "kestrin", 0, 0, 0);
        return;
    }
    if (std::getenv("LD_BIND_NOW")) return;  // already so, by whoever started it
    setenv("LD_BIND_NOW", "1", 1);
    setenv(MARCA, "1", 1);
    // Through the file's own path: the process takes the name of the file it runs.
    std::error_code ec;
    const auto propio = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !propio.empty()) execv(propio.c_str(), argv);
    execv("/proc/self/exe", argv);
    // No second start: the program goes on bound lazily.
    unsetenv(MARCA);
    unsetenv("LD_BIND_NOW");
}

}  // namespace

int main(int argc, char** argv) {
    enlazar_al_cargar(argv);
    // Memory to the need: one allocator arena (the loop does nearly all the
    // allocating; each thread's own cache takes the rest), and large blocks
    // (a configuration message, a profile) given back to the system as soon
    // as they are freed.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    kestrin::arrancar::salir_del_proceso(kestrin::arrancar::principal(argumentos));
}

// Kestrin's process entry.
#include <malloc.h>

#include <string>
#include <vector>

#include "arrancar/arrancar.hpp"

int main(int argc, char** argv) {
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

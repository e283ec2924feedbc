// Kestrin's process entry.
#include <string>
#include <vector>

#include "arrancar/arrancar.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    kestrin::arrancar::salir_del_proceso(kestrin::arrancar::principal(argumentos));
}

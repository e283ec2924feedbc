#include "comun/memoria.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrin::memoria {

namespace {

struct Zona {
    std::uintptr_t inicio = 0;
    std::uintptr_t fin = 0;
    bool de_archivo = false;  // the program's or a library's file, never writable
    bool anonimas = false;    // some page of it is a private copy (relocated data)
};

void soltar(const Zona& z) {
    // Only pages that the file itself holds can be dropped: a private copy
    // (data the loader relocated) would be lost. Locked mappings the system
    // refuses by itself.
    if (!z.de_archivo || z.anonimas) return;
    void* p = reinterpret_cast<void*>(z.inicio);
    ::madvise(p, z.fin - z.inicio, MADV_DONTNEED);
}

}  // namespace

void soltar_paginas_de_arranque() {
    std::ifstream f("/proc/self/smaps");
    if (!f) return;
    std::error_code ec;
    const std::string programa = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::string linea;
    Zona z;
    bool hay = false;
    while (std::getline(f, linea)) {
        unsigned long inicio = 0, fin = 0, desplazamiento = 0, inodo = 0;
        char permisos[8] = {};
        char disp[16] = {};
        // A mapping's head: "start-end perms offset dev inode [path]".
        if (std::sscanf(linea.c_str(), "%lx-%lx %7s %lx %15s %lu", &inicio, &fin, permisos, &desplazamiento, disp,
                        &inodo) == 6 &&
            linea.find('-') < linea.find(' ')) {
            if (hay) soltar(z);
            hay = true;
            z = {};
            z.inicio = inicio;
            z.fin = fin;
            const auto barra = linea.find('/');
            const std::string ruta = barra == std::string::npos ? "" : linea.substr(barra);
            z.de_archivo = inodo != 0 && permisos[1] != 'w' && !ruta.empty() &&
                           (ruta == programa || ruta.find(".so") != std::string::npos);
            continue;
        }
        unsigned long kb = 0;
        if (std::sscanf(linea.c_str(), "Anonymous: %lu kB", &kb) == 1) z.anonimas = kb > 0;
    }
    if (hay) soltar(z);
    ::malloc_trim(0);
}

}  // namespace kestrin::memoria

/*
 * Works out the per-user folder afresh from the environment, falling back on the account record,
 * and creates it on request: casa feeds ruta, which feeds crear.
 */
#include "comun/carpeta_usuario.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "comun/archivos.hpp"

namespace kestrin::carpeta_usuario {

std::filesystem::path casa() {
    const char* h = std::getenv("HOME");
    if (h != nullptr && *h != '\0') return h;
    // The record lives in static storage that a later call may overwrite; the returned path is a
    // copy.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return std::filesystem::current_path();
}

std::filesystem::path ruta() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local != nullptr && *local != '\0') return std::filesystem::path(local) / "Kestrin";
    return casa() / "Kestrin";
}

std::filesystem::path crear() {
    // Only its owner may look inside: it holds keys.
    const auto carpeta = ruta();
    archivos::carpeta_privada(carpeta);
    return carpeta;
}

}  // namespace kestrin::carpeta_usuario

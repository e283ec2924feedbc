/*
 * Forwards the launcher queries to the chosen backend and supplies the path mapping used when a
 * backend has none of its own.
 */
#include "plataforma/epic.hpp"

#include <string>

namespace kestrin::plataforma::epic {

std::filesystem::path Escritorio::ruta_local(std::string_view windows) {
    std::string r(windows);
    // Only the separators change: "C:\Games\X" becomes "C:/Games/X", drive letter kept.
    for (auto& c : r)
        if (c == '\\') c = '/';
    return r;
}

std::optional<std::filesystem::path> carpeta_manifiestos() { return escritorio().carpeta_manifiestos(); }
std::filesystem::path ruta_local(std::string_view windows) { return escritorio().ruta_local(windows); }
std::vector<Registro> registros() { return escritorio().registros(); }

}  // namespace kestrin::plataforma::epic

#include "modulos/cs2_lineups.hpp"

#include "comun/valores.hpp"
#include "comun/documento.hpp"

namespace kestrin::cs2_lineups {

std::filesystem::path CARPETA() { return programa::CARPETA() / "cs2_lineups"; }

std::optional<std::filesystem::path> archivo_foto(const Json& ident) {
    std::string id = valores::texto_de(ident);
    if (id.size() != 12) return std::nullopt;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    auto ruta = CARPETA() / (id + ".jpg");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ruta, ec)) return std::nullopt;
    return ruta;
}

}  // namespace kestrin::cs2_lineups

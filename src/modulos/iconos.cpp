#include "modulos/iconos.hpp"

#include "servidor/config.hpp"

namespace kestrin::iconos {

std::filesystem::path CARPETA() { return servidor::CARPETA() / "iconos"; }

std::optional<std::string> tipo_subida(std::string_view bytes) {
    if (bytes.substr(0, 4) == std::string_view("\x89PNG", 4)) return "png";
    if (bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) return "jpg";
    // RIFF is a general container: only its WEBP form is an image here.
    if (bytes.substr(0, 4) == "RIFF" && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return "webp";
    return std::nullopt;
}

bool id_valido(std::string_view id) {
    if (id.empty() || id.size() > 60) return false;
    for (char c : id) {
        bool bien = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
        if (!bien) return false;
    }
    return true;
}

}  // namespace kestrin::iconos

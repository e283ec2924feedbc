#include "modulos/sonidos.hpp"

#include "comun/programa.hpp"
#include "modulos/claves_app.hpp"

namespace kestrin::sonidos {

// The folder's contents and the player are not built yet: every operation
// answers as for an empty folder, and nothing is added to it.

std::filesystem::path CARPETA() { return programa::CARPETA() / "sonidos"; }

void preparar_carpeta() {
    std::error_code ec;
    std::filesystem::create_directories(CARPETA(), ec);
}

Json lista() { return Json::array(); }

std::string cable_virtual() { return ""; }

bool hay_buscador() { return !claves_app::FREESOUND().empty(); }

Json buscar(const std::string&, bool) { return Json::array(); }

std::string tocar(const std::string&, const Json&) { return "No encuentro ese sonido"; }

void parar() {}

std::string desde_enlace(const std::string&) { return "No pude descargar ese enlace"; }

std::string instalar_freesound(const Json&, const std::string&, const std::string&, const std::string&,
                               const std::string&) {
    return "No pude descargar el sonido";
}

std::string guardar_subida(const std::string&, const std::string&) { return "El sonido no se pudo leer"; }

std::string borrar(const std::string&) { return "No encuentro ese sonido"; }

}  // namespace kestrin::sonidos

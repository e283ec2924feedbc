#include "arrancar/inicio_sesion.hpp"

#include <cstdlib>
#include <stdexcept>

#include "comun/archivos.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "comun/documento.hpp"

namespace kestrin::arrancar {

namespace {

bool con_appdata() {
    const char* v = std::getenv("APPDATA");
    return v != nullptr && *v != '\0';
}

// On this platform a shortcut is a desktop entry: the same text serves the
// Startup folder and the XDG autostart folder.
std::string entrada_de_escritorio() {
    const auto carpeta = programa::CARPETA();
    auto comillas = [](const std::string& s) {
        std::string r = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\' || c == '`' || c == '$') r.push_back('\\');
            r.push_back(c);
        }
        return r + "\"";
    };
    std::string texto = "[Desktop Entry]\nType=Application\nName=" + programa::NOMBRE_APP +
                        "\nComment=" + programa::NOMBRE_APP + "\nExec=" + comillas((carpeta / "kestrin").string()) +
                        "\nPath=" + carpeta.string() + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    auto icono = carpeta / "logo" / "kestrin.ico";
    std::error_code ec;
    if (std::filesystem::exists(icono, ec)) texto += "Icon=" + icono.string() + "\n";
    return texto;
}

}  // namespace

std::filesystem::path carpeta_inicio() {
    if (con_appdata())
        return std::filesystem::path(std::getenv("APPDATA")) / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0') return std::filesystem::path(xdg) / "autostart";
    const char* casa = std::getenv("HOME");
    if (casa == nullptr || *casa == '\0') throw std::runtime_error("No sé dónde está la carpeta de inicio");
    return std::filesystem::path(casa) / ".config" / "autostart";
}

std::filesystem::path acceso() {
    return carpeta_inicio() / (programa::NOMBRE_APP + (con_appdata() ? ".lnk" : ".desktop"));
}

bool arranque_encendido() {
    std::error_code ec;
    return std::filesystem::exists(acceso(), ec);
}

void poner_arranque(bool encender) {
    const auto ruta = acceso();
    if (!encender) {
        std::error_code ec;
        std::filesystem::remove(ruta, ec);
        if (ec) throw std::runtime_error("No pude borrar " + ruta.string() + ": " + ec.message());
        return;
    }
    std::filesystem::create_directories(ruta.parent_path());
    archivos::escribir_directo(ruta, entrada_de_escritorio());
}

void primera_vez_arranque() {
    const auto viejo = carpeta_inicio() / "Tavelpad casero.lnk";
    std::error_code ec;
    if (std::filesystem::exists(viejo, ec)) {
        std::filesystem::remove(viejo);
        poner_arranque(true);
    } else if (arranque_encendido()) {
        try {
            poner_arranque(true);
        } catch (...) {
        }
    }
    // The flag is set from a fresh read under the document lock, so that a
    // tablet's write at the same moment is not lost.
    std::lock_guard g(archivos::bloqueo_documento());
    Json config = documento::cargar_config();
    if (valores::verdad(config, "arranque_preguntado")) return;
    try {
        poner_arranque(true);
    } catch (const std::exception& e) {
        registro::aviso(std::string("No pude activar el inicio con Windows: ") + e.what());
    }
    config["arranque_preguntado"] = true;
    documento::guardar_config(config);
}

}  // namespace kestrin::arrancar

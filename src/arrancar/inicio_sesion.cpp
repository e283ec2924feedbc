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

// A value of a desktop entry: backslash, line ends and tabs escaped.
std::string valor_de_entrada(const std::string& s) {
    std::string r;
    for (char c : s) {
        switch (c) {
            case '\\':
                r += "\\\\";
                break;
            case '\n':
                r += "\\n";
                break;
            case '\r':
                r += "\\r";
                break;
            case '\t':
                r += "\\t";
                break;
            default:
                r.push_back(c);
        }
    }
    return r;
}

// One argument of Exec=, by the desktop entry rules: "%" doubled (a field
// code otherwise), the argument in double quotes with the double quote, the
// backquote, the dollar sign and the backslash escaped by a backslash, and
// then the whole escaped once more as a value.
std::string argumento_exec(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '%') r += "%%";
        else {
            if (c == '"' || c == '`' || c == '$' || c == '\\') r.push_back('\\');
            r.push_back(c);
        }
    }
    return valor_de_entrada(r + "\"");
}

// On this platform a shortcut is a desktop entry: the same text serves the
// Startup folder and the XDG autostart folder.
std::string entrada_de_escritorio() {
    const auto carpeta = programa::CARPETA();
    std::string texto =
        "[Desktop Entry]\nType=Application\nName=" + programa::NOMBRE_APP + "\nComment=" + programa::NOMBRE_APP +
        "\nExec=" + argumento_exec((carpeta / "kestrin").string()) + "\nPath=" + valor_de_entrada(carpeta.string()) +
        "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    auto icono = carpeta / "logo" / "kestrin.ico";
    std::error_code ec;
    if (std::filesystem::exists(icono, ec)) texto += "Icon=" + valor_de_entrada(icono.string()) + "\n";
    return texto;
}

}  // namespace

std::filesystem::path carpeta_inicio() {
    if (con_appdata())
        return std::filesystem::path(std::getenv("APPDATA")) / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
               "Startup";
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
    // A shortcut under the earlier name, of either kind, is replaced.
    bool viejo = false;
    for (const char* nombre : {"Tavelpad casero.lnk", "Tavelpad casero.desktop"}) {
        const auto ruta = carpeta_inicio() / nombre;
        std::error_code ec;
        if (!std::filesystem::exists(ruta, ec)) continue;
        std::filesystem::remove(ruta);
        viejo = true;
    }
    if (viejo) {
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

#include "plataforma/teclado.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "comun/hijos.hpp"
#include "comun/json.hpp"
#include "comun/programa.hpp"
#include "plataforma/falsa_fallos.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::teclado {

namespace {

std::mutex cerrojo;
bool mirado = false;
std::string pantalla_mirada;
bool hay_xdotool = false;

// xdotool is looked for once per display: a session whose display changes
// (or a test that starts its own) is looked at again.
bool mirar_linux() {
    const char* p = std::getenv("DISPLAY");
    const std::string pantalla = p ? p : "";
    std::lock_guard g(cerrojo);
    if (!mirado || pantalla != pantalla_mirada) {
        hay_xdotool = !pantalla.empty() && hijos::buscar_en_path("xdotool").has_value();
        pantalla_mirada = pantalla;
        mirado = true;
    }
    return hay_xdotool;
}

void xdotool(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "xdotool");
    auto r = hijos::ejecutar(argv, std::chrono::seconds(5));
    if (!r.lanzado || r.agotado || r.codigo != 0) throw std::runtime_error("No pude pulsar las teclas");
}

void exigir() {
    if (!disponible()) throw std::runtime_error("Faltan las teclas (" + componente() + ")");
}

}  // namespace

// The key names and their X symbols live in one data file beside the
// program, which the panel also reads for its suggestions. Read once; a
// missing file is looked for again at the next press.
static const std::map<std::string, std::string>& tabla_de_teclas() {
    static std::mutex cerrojo_tabla;
    static std::map<std::string, std::string> tabla;
    std::lock_guard g(cerrojo_tabla);
    if (tabla.empty()) {
        try {
            const Json doc = json::leer_archivo(programa::CARPETA() / "panel" / "teclas.json");
            if (doc.is_object())
                for (auto it = doc.begin(); it != doc.end(); ++it)
                    if (it->is_string()) tabla[it.key()] = it->get<std::string>();
        } catch (const std::exception&) {
        }
    }
    return tabla;
}

std::string simbolo_x(const std::string& nombre) {
    const auto& tabla = tabla_de_teclas();
    auto it = tabla.find(nombre);
    if (it != tabla.end()) return it->second;
    if (nombre.size() >= 2 && nombre.size() <= 3 && nombre[0] == 'f') {
        bool digitos = true;
        for (std::size_t i = 1; i < nombre.size(); ++i) digitos = digitos && nombre[i] >= '0' && nombre[i] <= '9';
        if (digitos) return "F" + nombre.substr(1);
    }
    // Letters and digits stand for themselves; nothing else goes to xdotool,
    // so no name can pass for one of its options.
    bool simple = !nombre.empty();
    for (char c : nombre)
        simple = simple && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    if (simple) return nombre;
    throw ErrorValidacion("Tecla desconocida: " + nombre);
}

void cargar() {
    if (backend() == Backend::LINUX) mirar_linux();
}

void volver_a_mirar_para_tests() {
    std::lock_guard g(cerrojo);
    mirado = false;
}

bool disponible() {
    switch (backend()) {
        case Backend::FALSA:
            return falsa::estado("teclado") != Json(false);
        case Backend::NINGUNA:
            return false;
        case Backend::LINUX:
            break;
    }
    return mirar_linux();
}

std::string componente() { return "xdotool"; }

void pulsar(const std::string& nombre) {
    exigir();
    if (backend() == Backend::FALSA) {
        falsa::fallar_si_toca("tecla");
        falsa::registrar("tecla", {{"tecla", nombre}});
        return;
    }
    xdotool({"key", simbolo_x(nombre)});
}

void pulsar_juego(const std::string& tecla) {
    // The X key symbols of the keys the game can have bound.
    static const std::map<std::string, std::string> simbolos = {
        {"F13", "F13"},
        {"F14", "F14"},
        {"F15", "F15"},
        {"F16", "F16"},
        {"F17", "F17"},
        {"F18", "F18"},
        {"F19", "F19"},
        {"F20", "F20"},
        {"F21", "F21"},
        {"F22", "F22"},
        {"F23", "F23"},
        {"F24", "F24"},
        {"SCROLLLOCK", "Scroll_Lock"},
        {"PAUSE", "Pause"},
    };
    const std::string& simbolo = simbolos.at(tecla);
    exigir();
    if (backend() == Backend::FALSA) {
        falsa::fallar_si_toca("tecla_juego");
        falsa::registrar("tecla_juego", {{"tecla", tecla}});
        return;
    }
    // One run holds the key for its own 15 ms, so the wait does not depend
    // on how long starting a second process takes.
    xdotool({"keydown", simbolo, "sleep", "0.015", "keyup", simbolo, "sleep", "0.015"});
}

void acorde(const std::vector<std::string>& teclas) {
    exigir();
    if (backend() == Backend::FALSA) {
        falsa::fallar_si_toca("atajo");
        falsa::registrar("atajo", {{"teclas", teclas}});
        return;
    }
    std::vector<std::string> simbolos;
    for (const auto& t : teclas) simbolos.push_back(simbolo_x(t));
    std::vector<std::string> argv;
    for (const auto& s : simbolos) {
        argv.push_back("keydown");
        argv.push_back(s);
    }
    for (auto it = simbolos.rbegin(); it != simbolos.rend(); ++it) {
        argv.push_back("keyup");
        argv.push_back(*it);
    }
    if (!argv.empty()) xdotool(argv);
}

}  // namespace kestrin::plataforma::teclado

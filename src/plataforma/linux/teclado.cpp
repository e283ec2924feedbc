#include "plataforma/linux/teclado.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "comun/json.hpp"
#include "comun/programa.hpp"
#include "comun/hijos.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/teclado.hpp"

#include <X11/Xlib.h>

namespace kestrin::plataforma::teclado {

namespace {

// Whether X knows the name as a key symbol. xdotool ignores a name it cannot
// map and still exits 0, so an unknown name must be caught before it runs.
// The lookup needs no display; libX11 fills its symbol table lazily, so
// calls are serialised.
bool es_simbolo_de_x(const std::string& nombre) {
    static std::mutex cerrojo_x;
    std::lock_guard g(cerrojo_x);
    return XStringToKeysym(nombre.c_str()) != NoSymbol;
}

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

class Teclado final : public Escritorio {
public:
    void cargar() override { mirar_linux(); }
    bool disponible() override { return mirar_linux(); }

    void pulsar(const std::string& nombre) override { xdotool({"key", simbolo_x(nombre)}); }

    void pulsar_juego(const std::string&, const std::string& simbolo) override {
        // One run holds the key for its own 15 ms, so the wait does not depend
        // on how long starting a second process takes.
        xdotool({"keydown", simbolo, "sleep", "0.015", "keyup", simbolo, "sleep", "0.015"});
    }

    void acorde(const std::vector<std::string>& teclas) override {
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
};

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
        if (digitos && es_simbolo_de_x("F" + nombre.substr(1))) return "F" + nombre.substr(1);
    }
    // Other names are X key symbols ("a", "7", "Page_Up"); only letters,
    // digits and "_" go to xdotool, so no name can pass for one of its options.
    bool simple = !nombre.empty();
    for (char c : nombre)
        simple = simple && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    if (simple && es_simbolo_de_x(nombre)) return nombre;
    throw ErrorValidacion("Tecla desconocida: " + nombre);
}

void volver_a_mirar_para_tests() {
    std::lock_guard g(cerrojo);
    mirado = false;
}

}  // namespace kestrin::plataforma::teclado

namespace kestrin::plataforma::en_linux {

teclado::Escritorio& teclado() {
    static teclado::Teclado t;
    return t;
}

}  // namespace kestrin::plataforma::en_linux

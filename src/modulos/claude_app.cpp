#include "modulos/claude_app.hpp"

#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "comun/programa.hpp"
#include "comun/valores.hpp"
#include "modulos/catalogo.hpp"
#include "modulos/ventanas.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/iconos.hpp"
#include "plataforma/portapapeles.hpp"
#include "plataforma/teclado.hpp"
#include "plataforma/ventanas.hpp"

namespace kestrin::claude_app {

namespace teclado = plataforma::teclado;
using namespace std::chrono_literals;

namespace {

constexpr auto ARRANQUE = 15s;          // how long a started app may take to show a window
constexpr auto PAUSA_ARRANQUE = 500ms;  // between looks for that window
// Seconds for a window to come to the front (a test instance may shorten it).
double DELANTE() { return programa::espera("KESTRIN_PRUEBA_DELANTE_MS", 4s).count() / 1000.0; }
constexpr auto TRAS_CHAT_NUEVO = 800ms;
constexpr double SIGUE_DELANTE = 1;  // seconds for the front check before the paste
constexpr auto ANTES_DE_ENTER = 300ms;
// For a web chat to load in the browser (a test instance may shorten it).
std::chrono::milliseconds CARGA_WEB() { return programa::espera("KESTRIN_PRUEBA_CARGA_WEB_MS", 4s); }

void reemplazar_todo(std::string& s, const std::string& de, const std::string& por) {
    for (std::string::size_type i = s.find(de); i != std::string::npos; i = s.find(de, i + por.size()))
        s.replace(i, de.size(), por);
}

// The file name of the program that opens web links ("firefox"), "" when none
// is registered: the first word of its command line that is not `env` or a
// variable set by it.
std::string navegador() {
    const auto linea = plataforma::iconos::manejador("https");
    if (!linea) return "";
    std::string::size_type i = 0;
    while (i < linea->size()) {
        while (i < linea->size() && (*linea)[i] == ' ') ++i;
        std::string palabra;
        if (i < linea->size() && ((*linea)[i] == '"' || (*linea)[i] == '\'')) {
            const char comilla = (*linea)[i++];
            const auto fin = linea->find(comilla, i);
            palabra = linea->substr(i, fin == std::string::npos ? std::string::npos : fin - i);
            i = fin == std::string::npos ? linea->size() : fin + 1;
        } else {
            const auto fin = linea->find(' ', i);
            palabra = linea->substr(i, fin == std::string::npos ? std::string::npos : fin - i);
            i = fin == std::string::npos ? linea->size() : fin;
        }
        if (palabra.empty() || palabra == "env" || palabra.find('=') != std::string::npos) continue;
        return palabra.substr(palabra.rfind('/') + 1);
    }
    return "";
}

std::set<std::int64_t> ventanas_abiertas() {
    std::set<std::int64_t> r;
    for (const auto& v : plataforma::ventanas::todas()) r.insert(v.id);
    return r;
}

// The browser's window for a page just opened: a window that appeared since
// (`antes` held the ones there were), else one of the program that opens web
// links; none when neither shows.
std::optional<plataforma::ventanas::Ventana> ventana_del_navegador(const std::set<std::int64_t>& antes) {
    const auto todas = plataforma::ventanas::todas();
    for (const auto& v : todas)
        if (v.visible && v.con_titulo && v.dueno == 0 && v.en_la_barra && !antes.count(v.id)) return v;
    const std::string exe = navegador();
    if (exe.empty()) return std::nullopt;
    const auto id = ventanas::buscar_ventana(exe);
    for (const auto& v : todas)
        if (id && v.id == *id) return v;
    return std::nullopt;
}

// Waits up to `segundos` for the browser's window to be in front, asking once
// for each window found to come forward. Pasting into whatever else is in
// front could send the prompt (or the clipboard) to the wrong program.
bool navegador_delante(const std::set<std::int64_t>& antes, double segundos) {
    namespace pv = plataforma::ventanas;
    using reloj = std::chrono::steady_clock;
    const auto final =
        reloj::now() + std::chrono::duration_cast<reloj::duration>(std::chrono::duration<double>(segundos));
    std::set<std::int64_t> pedidas;
    do {
        if (pv::disponible())
            if (auto v = ventana_del_navegador(antes)) {
                if (pv::delante() == v->id) return true;
                if (pedidas.insert(v->id).second) pv::enfocar(v->id, v->minimizada);
            }
        std::this_thread::sleep_for(100ms);
    } while (reloj::now() < final);
    return false;
}

const std::string& sin_app() {
    static const std::string t = "No encuentro la app de Claude. Instálala desde " + DESCARGA;
    return t;
}

}  // namespace

std::string leer_portapapeles() {
    try {
        if (!plataforma::portapapeles::disponible()) return "";
        return plataforma::portapapeles::leer();
    } catch (...) {
        return "";
    }
}

bool poner_portapapeles(const std::string& texto) {
    try {
        if (!plataforma::portapapeles::disponible()) return false;
        plataforma::portapapeles::poner(texto);
        return true;
    } catch (...) {
        return false;
    }
}

bool detalle::_traer(const std::string& exe, const std::string& inicio, const std::string& sin_app) {
    if (!ventanas::enfocar(exe)) {
        auto valor = catalogo::app_inicio(inicio);
        if (!valor) throw std::runtime_error(sin_app);
        // Started the way the catalogue starts its apps.
        plataforma::abrir::abrir(*valor);
        const auto inicio_t = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - inicio_t < ARRANQUE) {
            if (ventanas::enfocar(exe)) break;
            std::this_thread::sleep_for(PAUSA_ARRANQUE);
        }
    }
    return ventanas::esperar_delante(exe, DELANTE());
}

std::string detalle::_enviar(const Envio& d, std::string texto, bool enviar) {
    if (!teclado::disponible()) return "Faltan las teclas (" + teclado::componente() + ")";
    if (texto.find(MARCA_PORTAPAPELES) != std::string::npos)
        reemplazar_todo(texto, MARCA_PORTAPAPELES, leer_portapapeles());

    std::set<std::int64_t> antes;
    if (d.web) {
        antes = ventanas_abiertas();
        plataforma::abrir::web(*d.web);
    } else {
        const std::string& exe = d.exe.value_or("");
        const std::string& inicio = d.inicio.value_or("");
        if (!_traer(exe, inicio, d.sin_app)) return "No pude poner " + inicio + " delante";
        if (d.nuevo) {
            teclado::acorde(*d.nuevo);
            std::this_thread::sleep_for(TRAS_CHAT_NUEVO);
        }
    }
    if (valores::quitar_blancos(texto).empty()) return d.vacio;
    if (d.web) {
        std::this_thread::sleep_for(CARGA_WEB());
        if (!navegador_delante(antes, DELANTE()))
            return "Error: No pude poner delante el navegador con " + d.marca + "; no he pegado nada";
    } else if (!ventanas::esperar_delante(d.exe.value_or(""), SIGUE_DELANTE)) {
        return d.marca + " dejó de estar delante";
    }

    // A write that failed would paste what the clipboard held before (maybe a
    // password) and could send it: nothing is pasted then.
    if (!poner_portapapeles(texto)) return "No pude usar el portapapeles";
    teclado::acorde({"ctrl", "v"});
    if (!enviar) return "Escrito en " + d.marca + ": revísalo y pulsa Enter";
    std::this_thread::sleep_for(ANTES_DE_ENTER);
    teclado::pulsar("enter");
    return "Enviado a " + d.marca;
}

bool poner_delante() { return detalle::_traer(EXE, INICIO, sin_app()); }

std::string pedir(const std::string& texto, bool enviar) {
    detalle::Envio d;
    d.exe = EXE;
    d.inicio = INICIO;
    d.nuevo = std::vector<std::string>{"ctrl", "n"};
    d.marca = "Claude";
    d.sin_app = sin_app();
    d.vacio = "Chat nuevo en Claude";
    return detalle::_enviar(d, texto, enviar);
}

}  // namespace kestrin::claude_app

#include "modulos/claude_app.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "comun/programa.hpp"
#include "comun/valores.hpp"
#include "modulos/catalogo.hpp"
#include "modulos/ventanas.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/portapapeles.hpp"
#include "plataforma/teclado.hpp"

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

    if (d.web) {
        plataforma::abrir::web(*d.web);
        std::this_thread::sleep_for(CARGA_WEB());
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
    if (!d.web && !ventanas::esperar_delante(d.exe.value_or(""), SIGUE_DELANTE))
        return d.marca + " dejó de estar delante";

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

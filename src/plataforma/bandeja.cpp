#include "plataforma/bandeja.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "comun/archivos.hpp"
#include "comun/hijos.hpp"
#include "comun/json.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::bandeja {

namespace {

std::mutex cerrojo;
std::condition_variable cambio;
bool fin = false;
bool pedir_menu = false;
Icono actual;
std::vector<Entrada> ultimo_menu;

void construir_menu() {
    std::vector<Entrada> menu;
    try {
        if (actual.construir) menu = actual.construir();
    } catch (const std::exception& e) {
        registro::error(std::string("Menú de la bandeja: ") + e.what());
    }
    ultimo_menu = menu;
    if (backend() != Backend::FALSA) return;
    Json l = Json::array();
    for (const auto& e : menu)
        l.push_back({{"texto", e.texto}, {"por_defecto", e.por_defecto}, {"marcada", e.marcada}, {"separador", e.separador}});
    try {
        archivos::escribir_atomico(falsa::carpeta() / "menu.json", json::escribir(l, 2));
    } catch (...) {
    }
}

// The fake tray's clicks: a test writes the text of an entry into `elegir`.
bool elegir_falso() {
    auto ruta = falsa::carpeta() / "elegir";
    std::error_code ec;
    if (!std::filesystem::exists(ruta, ec)) return false;
    std::string texto;
    try {
        texto = valores::quitar_blancos(archivos::leer_texto(ruta));
    } catch (...) {
        return false;
    }
    std::filesystem::remove(ruta, ec);
    for (std::size_t i = 0; i < ultimo_menu.size(); ++i) {
        if (!ultimo_menu[i].separador && ultimo_menu[i].texto == texto) {
            falsa::registrar("bandeja_elegir", {{"texto", texto}});
            try {
                if (actual.elegir) actual.elegir(i);
            } catch (const std::exception& e) {
                registro::error(std::string("Acción de la bandeja: ") + e.what());
            }
            return true;
        }
    }
    return true;
}

}  // namespace

void correr(Icono icono, std::function<void()> al_arrancar) {
    {
        std::lock_guard g(cerrojo);
        actual = std::move(icono);
        fin = false;
    }
    // The menu and the last build are touched by this loop's thread alone.
    construir_menu();
    std::thread([al_arrancar] {
        try {
            if (al_arrancar) al_arrancar();
        } catch (const std::exception& e) {
            registro::error(std::string("Puesta en marcha de la bandeja: ") + e.what());
        }
    }).detach();
    for (;;) {
        bool de_nuevo = false;
        {
            std::unique_lock g(cerrojo);
            cambio.wait_for(g, std::chrono::milliseconds(100));
            if (fin) break;
            de_nuevo = pedir_menu;
            pedir_menu = false;
        }
        if (de_nuevo) construir_menu();
        // Menu actions run on this thread, one at a time, as on a real tray;
        // the menu is built again after each.
        if (backend() == Backend::FALSA && elegir_falso()) construir_menu();
    }
}

void parar() {
    std::lock_guard g(cerrojo);
    fin = true;
    cambio.notify_all();
}

void mostrar(bool visible) {
    if (backend() == Backend::FALSA) falsa::registrar("bandeja_visible", {{"visible", visible}});
}

void poner_titulo(const std::string& titulo) {
    if (backend() == Backend::FALSA) falsa::registrar("bandeja_titulo", {{"titulo", titulo}});
}

void reconstruir() {
    std::lock_guard g(cerrojo);
    pedir_menu = true;
    cambio.notify_all();
}

bool preguntar(const std::string& texto, const std::string& titulo) {
    switch (backend()) {
        case Backend::FALSA: {
            falsa::registrar("bandeja_pregunta", {{"texto", texto}, {"titulo", titulo}});
            return falsa::estado("respuesta") == Json(true);
        }
        case Backend::NINGUNA: return false;
        case Backend::LINUX: break;
    }
    if (!hijos::buscar_en_path("zenity")) return false;
    auto r = hijos::ejecutar({"zenity", "--question", "--default-cancel", "--title", titulo, "--text", texto},
                             std::chrono::minutes(10));
    return r.lanzado && !r.agotado && r.codigo == 0;
}

void notificar(const std::string& mensaje, const std::string& titulo) {
    switch (backend()) {
        case Backend::FALSA: falsa::registrar("bandeja_aviso", {{"texto", mensaje}, {"titulo", titulo}}); return;
        case Backend::NINGUNA: throw std::runtime_error("No hay bandeja en este sistema");
        case Backend::LINUX: registro::info("Aviso en el PC: " + mensaje); return;
    }
}

}  // namespace kestrin::plataforma::bandeja

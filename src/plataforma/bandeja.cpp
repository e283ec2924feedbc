#include "plataforma/bandeja.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "comun/imagen.hpp"
#include "comun/registro.hpp"

namespace kestrin::plataforma::bandeja {

namespace {

// The loop's own state: touched under `cerrojo`, never while calling out.
std::mutex cerrojo;
std::condition_variable cambio;
bool fin = false;
bool pedir_menu = false;
bool despierto = false;            // the backend has something for the loop's thread
std::deque<std::size_t> elegidas;  // entries chosen on the desktop, for the loop's thread
Icono actual;

// What the desktop reads, from the backend's own threads.
std::mutex cerrojo_vista;
Vista vista_actual;

void construir_menu() {
    std::vector<Entrada> menu;
    try {
        if (actual.construir) menu = actual.construir();
    } catch (const std::exception& e) {
        registro::error(std::string("Menú de la bandeja: ") + e.what());
    }
    std::uint32_t rev;
    {
        std::lock_guard g(cerrojo_vista);
        vista_actual.menu = std::move(menu);
        rev = ++vista_actual.revision;
    }
    escritorio().menu_nuevo(rev);
}

}  // namespace

void Escritorio::notificar(const std::string&, const std::string&) {
    throw std::runtime_error("No hay bandeja en este sistema");
}

Vista vista() {
    std::lock_guard g(cerrojo_vista);
    return vista_actual;
}

void elegir(std::size_t i) {
    std::lock_guard g(cerrojo);
    elegidas.push_back(i);
    cambio.notify_all();
}

void despertar() {
    std::lock_guard g(cerrojo);
    despierto = true;
    cambio.notify_all();
}

void ejecutar(std::size_t i) {
    try {
        if (actual.elegir) actual.elegir(i);
    } catch (const std::exception& e) {
        registro::error(std::string("Acción de la bandeja: ") + e.what());
    }
}

bool marcada_ahora(const Entrada& e) {
    if (!e.con_marca) return false;
    if (!e.marca) return e.marcada;
    try {
        return e.marca();
    } catch (...) {
        return false;  // a state that cannot be read shows no mark
    }
}

bool al_abrir() {
    const Vista v = vista();
    for (const auto& e : v.menu)
        if (e.con_marca && marcada_ahora(e) != e.marcada) {
            reconstruir();
            return true;
        }
    return false;
}

std::optional<std::vector<unsigned char>> imagen_de(const std::filesystem::path& png) {
    try {
        auto img = imagen::redimensionar_lanczos(imagen::leer_png(png), LADO, LADO);
        return std::vector<unsigned char>(img.pixeles.begin(), img.pixeles.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void correr(Icono icono, std::function<void()> al_arrancar) {
    {
        std::lock_guard g(cerrojo);
        // An exit asked for before the loop started still counts.
        actual = std::move(icono);
        pedir_menu = despierto = false;
        elegidas.clear();
    }
    {
        std::lock_guard g(cerrojo_vista);
        vista_actual.id = actual.id;
        vista_actual.titulo = actual.titulo;
        vista_actual.visible = false;
    }
    // The menu and the actions are this loop's thread's alone.
    Escritorio& e = escritorio();
    construir_menu();
    e.arrancar(actual);
    std::thread([al_arrancar] {
        try {
            if (al_arrancar) al_arrancar();
        } catch (const std::exception& e) {
            registro::error(std::string("Puesta en marcha de la bandeja: ") + e.what());
        }
    }).detach();
    for (;;) {
        bool de_nuevo = false, atender = false;
        std::deque<std::size_t> ahora;
        {
            std::unique_lock g(cerrojo);
            auto hay_algo = [] { return fin || pedir_menu || despierto || !elegidas.empty(); };
            cambio.wait(g, hay_algo);
            if (fin) {
                fin = false;  // a later loop starts afresh
                break;
            }
            de_nuevo = pedir_menu;
            atender = despierto;
            pedir_menu = despierto = false;
            ahora.swap(elegidas);
        }
        if (atender && e.despertado()) de_nuevo = true;
        // Menu actions run on this thread, one at a time, as on a real tray;
        // the menu is built again after each.
        for (std::size_t i : ahora) {
            ejecutar(i);
            de_nuevo = true;
        }
        if (de_nuevo) construir_menu();
    }
    e.terminar();
}

void parar() {
    std::lock_guard g(cerrojo);
    fin = true;
    cambio.notify_all();
}

void mostrar(bool visible) {
    {
        std::lock_guard g(cerrojo_vista);
        vista_actual.visible = visible;
    }
    escritorio().mostrado(visible);
}

void poner_titulo(const std::string& titulo) {
    bool cambiado = false;
    {
        std::lock_guard g(cerrojo_vista);
        cambiado = vista_actual.titulo != titulo;
        vista_actual.titulo = titulo;
    }
    escritorio().titulado(titulo, cambiado);
}

void reconstruir() {
    std::lock_guard g(cerrojo);
    pedir_menu = true;
    cambio.notify_all();
}

bool preguntar(const std::string& texto, const std::string& titulo) { return escritorio().preguntar(texto, titulo); }

void notificar(const std::string& mensaje, const std::string& titulo) { escritorio().notificar(mensaje, titulo); }

}  // namespace kestrin::plataforma::bandeja

#include "arrancar/arrancar.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "arrancar/inicio_sesion.hpp"
#include "arrancar/terminal.hpp"
#include "comun/memoria.hpp"
#include "comun/archivos.hpp"
#include "comun/carpeta_usuario.hpp"
#include "comun/hijos.hpp"
#include "comun/valores.hpp"
#include "comun/registro.hpp"
#include "modulos/claude_app.hpp"
#include "modulos/https.hpp"
#include "modulos/idioma.hpp"
#include "comun/programa.hpp"
#include "modulos/red.hpp"
#include "modulos/sistema.hpp"
#include "modulos/secretos_config.hpp"
#include "modulos/version_nueva.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/bandeja.hpp"
#include "comun/documento.hpp"
#include "servidor/estado.hpp"
#include "servidor/rutas.hpp"
#include "servidor/web.hpp"
#include "servidor/servidor.hpp"

namespace kestrin::arrancar {

namespace {

std::filesystem::path CARPETA;
// The pairing page of this copy, on the port its listener has.
std::string url_qr() { return "http://localhost:" + std::to_string(programa::PUERTO()) + "/conectar"; }
std::string NOMBRE;
std::string LENGUA;
bool lengua_lista = false;
int marca = -1;  // the single-instance lock, open for the life of the process
// Never destroyed: the process leaves through _exit (see salir_del_proceso),
// so no thread can outlive the server object it reads.
std::unique_ptr<servidor::Servidor> servidor_web;
// The server as the exit sees it, from any thread, once it is built.
std::atomic<servidor::Servidor*> servidor_vivo{nullptr};
// Set by the first exit request (the tray's Salir, a restart, SIGINT or SIGTERM).
std::atomic<bool> salida_pedida{false};
// The server thread and the sign of its end; guarded, since the tray's
// set-up step starts it and the main thread waits for it.
std::mutex cerrojo_hilo;
std::thread hilo;
std::future<void> hilo_terminado;
sigset_t senales;

const std::string PREGUNTA_CIFRADO =
    "Lo que viaja entre la tablet y el PC irá cifrado. A cambio, la tablet avisará de que no conoce este PC y "
    "tendrás que pulsar «Configuración avanzada» y «Continuar» (puede repetirlo pasados unos días), y habrá que "
    "escanear otra vez el QR.\n\nSolo hace falta si usas una red que no es tuya. ¿La enciendo?";

std::string nombre_de_bloqueo() {
    std::string n = "TavelpadCasero";
    if (programa::PRUEBA() != 0) n += std::to_string(programa::PRUEBA());
    return n;
}

void mostrar_qr() { plataforma::abrir::web(url_qr()); }

void abrir_guia() { plataforma::abrir::abrir((CARPETA / "LEEME.txt").string()); }

// The panel's address at one of the PC's network addresses: over HTTPS
// when encrypted connections are on.
std::string direccion_panel(const Json& red, bool segura) {
    const std::string ip = red["ip"].get<std::string>();
    return segura ? "https://" + ip + ":" + std::to_string(programa::PUERTO_SEGURO())
                  : "http://" + ip + ":" + std::to_string(programa::PUERTO());
}

void copiar_direccion() {
    auto redes = red::direcciones();
    if (redes.empty()) {
        avisar("El PC no está conectado a ninguna red");
        return;
    }
    const std::string url = direccion_panel(redes.front(), https::encendida(documento::cargar_config()));
    claude_app::poner_portapapeles(url);
    avisar("Copiado: " + url);
}

void cambiar_arranque() {
    try {
        poner_arranque(!arranque_encendido());
        avisar(arranque_encendido() ? "Se abrirá solo al encender el PC" : "Ya no se abrirá solo al encender el PC");
    } catch (const std::exception& e) {
        avisar(std::string("No pude cambiarlo: ") + e.what());
    }
}

void salir() {
    salida_pedida = true;
    if (auto* s = servidor_vivo.load()) s->should_exit = true;
    plataforma::bandeja::parar();
}

void reiniciar() {
    if (!hijos::lanzar_separado({(CARPETA / "kestrin").string(), "--reiniciar"}, CARPETA))
        throw std::runtime_error("No pude arrancar otra copia de " + (CARPETA / "kestrin").string());
    salir();
}

void cambiar_cifrado() {
    // The question may wait for minutes: it is asked holding nothing, so the
    // tablets' saves go on meanwhile, and the answer is written into the
    // document as it is by then, touching only its own key.
    const bool encender = !https::encendida(documento::cargar_config());
    if (encender && !plataforma::bandeja::preguntar(T(PREGUNTA_CIFRADO), NOMBRE)) return;
    {
        std::lock_guard g(archivos::bloqueo_documento());
        Json config = documento::cargar_config();
        if (https::encendida(config) != encender) {
            config["conexion_segura"] = encender;
            documento::guardar_config(config);
        }
    }
    // An exit asked for while the question waited starts no new copy.
    if (!salida_pedida) reiniciar();
}

struct Entrada {
    std::function<std::string()> texto;
    std::function<void()> accion;
    bool por_defecto = false;
    std::function<bool()> marcada = {};
    std::function<bool()> visible = {};
    bool separador = false;
};

std::vector<Entrada>& menu() {
    static std::vector<Entrada> m;
    return m;
}
std::vector<std::size_t> visibles;  // the last build's entries, by index into menu()

void preparar_menu() {
    auto fijo = [](const char* t) {
        std::string traducido = T(t);
        return [traducido] { return traducido; };
    };
    auto& m = menu();
    m.clear();
    m.push_back({[] { return "\u2B07\uFE0F " + T("Descargar la versión nueva") + " (" + version_nueva::nueva() + ")"; },
                 [] { version_nueva::descargar(); }, false, nullptr, [] { return !version_nueva::nueva().empty(); }});
    m.push_back({fijo("Mostrar código QR para conectar"), mostrar_qr, true});
    m.push_back({fijo("Copiar dirección"), copiar_direccion});
    m.push_back({fijo("Abrir guía"), abrir_guia});
    m.push_back({nullptr, nullptr, false, nullptr, nullptr, true});
    m.push_back({fijo("Iniciar con Windows"), cambiar_arranque, false, [] { return arranque_encendido(); }});
    m.push_back({fijo("Conexión cifrada (avanzado)"), cambiar_cifrado, false,
                 [] { return https::encendida(documento::cargar_config()); }});
    m.push_back({fijo("Reiniciar"), reiniciar});
    m.push_back({fijo("Salir"), salir});
}

std::vector<plataforma::bandeja::Entrada> construir_menu() {
    std::vector<plataforma::bandeja::Entrada> r;
    visibles.clear();
    for (std::size_t i = 0; i < menu().size(); ++i) {
        const auto& e = menu()[i];
        plataforma::bandeja::Entrada v;
        // A hidden entry keeps its place: the desktop's menu shows or hides it.
        v.visible = !e.visible || e.visible();
        v.separador = e.separador;
        if (!e.separador) v.texto = e.texto();
        v.por_defecto = e.por_defecto;
        if (e.marcada) {
            // Read again whenever the desktop lays the menu out.
            v.con_marca = true;
            v.marca = e.marcada;
            v.marcada = plataforma::bandeja::marcada_ahora(v);
        }
        r.push_back(v);
        visibles.push_back(i);
    }
    return r;
}

void elegir(std::size_t i) {
    if (i >= visibles.size()) return;
    const auto& e = menu()[visibles[i]];
    if (e.accion) e.accion();
}

void vigilar_estado() {
    // Every three seconds (a test instance may look more often).
    const auto cada = programa::espera("KESTRIN_PRUEBA_BANDEJA_MS", std::chrono::seconds(3));
    std::string avisada;
    while (!(servidor_web && servidor_web->should_exit.load())) {
        const std::string nueva = version_nueva::nueva();
        if (nueva != avisada) {
            avisada = nueva;
            plataforma::bandeja::reconstruir();
            if (!nueva.empty()) avisar("Hay una versión nueva. Haz clic derecho en este icono para descargarla.");
        }
        plataforma::bandeja::poner_titulo(NOMBRE + " · " + T("Funcionando") + " · " +
                                          linea_estado(servidor::numero_conectadas()));
        std::this_thread::sleep_for(cada);
    }
}

// Set once the listener has its port: a run that fails before that could not take it.
std::atomic<bool> escuchando{false};

void correr_servidor(std::promise<void> fin) {
    pthread_setname_np(pthread_self(), "servidor");
    struct AlTerminar {
        std::promise<void>& fin;
        ~AlTerminar() { fin.set_value(); }
    } al_terminar{fin};
    try {
        servidor_web->run();
    } catch (const std::exception& e) {
        if (escuchando) {
            registro::error(std::string("El servidor se ha parado: ") + e.what());
            avisar(std::string("Se ha parado: ") + e.what());
        } else {
            registro::error("No pude abrir el puerto " + std::to_string(programa::PUERTO()) + ": " + e.what());
        }
    }
    if (!servidor_web->should_exit) {
        // The notice's text written out where it is handed on, so that the
        // translation files' check sees it.
        const std::string puerto = std::to_string(programa::PUERTO());
        terminal::decir({"No pude arrancar en el puerto " + puerto + ". ¿Hay otra copia abierta?"});
        avisar("No pude arrancar en el puerto " + puerto + ". ¿Hay otra copia abierta?");
    }
}

// For a start from a terminal: where to pair a tablet, and where the log is.
std::vector<std::string> lineas_de_arranque() {
    std::vector<std::string> r{"Kestrin: abre " + url_qr() + " en este PC para emparejar una tablet"};
    bool segura = false;
    try {
        segura = https::encendida(documento::cargar_config());
    } catch (...) {
        // The plain address is served in any case.
    }
    for (const auto& d : red::direcciones()) r.push_back("Tablet: " + direccion_panel(d, segura));
    r.push_back("Registro: " + (CARPETA / "logs" / "servidor.log").string());
    return r;
}

std::string texto_direcciones() {
    std::string r = "[";
    bool primero = true;
    for (const auto& d : red::direcciones()) {
        if (!primero) r += ", ";
        primero = false;
        r += d["tipo"].get<std::string>() + " " + d["nombre"].get<std::string>() + " " + d["ip"].get<std::string>();
    }
    return r + "]";
}

// Starts the server thread unless the exit came first.
void arrancar_hilo_servidor() {
    std::lock_guard g(cerrojo_hilo);
    if (salida_pedida) return;
    std::promise<void> fin;
    hilo_terminado = fin.get_future();
    hilo = std::thread(correr_servidor, std::move(fin));
}

// After the tray loop: the server stops and its thread is joined, unless it
// takes longer than a few seconds (the process then ends around it).
void esperar_hilo_servidor() {
    std::lock_guard g(cerrojo_hilo);
    salida_pedida = true;
    if (!hilo.joinable()) return;
    if (auto* s = servidor_vivo.load()) s->should_exit = true;
    if (hilo_terminado.wait_for(std::chrono::seconds(3)) == std::future_status::ready) hilo.join();
    else hilo.detach();
}

void al_arrancar() {
    // An exit asked for before the loop ran may not have reached it.
    if (salida_pedida) {
        plataforma::bandeja::parar();
        return;
    }
    plataforma::bandeja::mostrar(true);
    arrancar_hilo_servidor();
    std::thread(vigilar_estado).detach();
    primera_vez_arranque();
    // The menu was built before the first start wrote the start-with-session
    // entry: its mark is shown from the entry as it is now.
    plataforma::bandeja::reconstruir();
    registro::info("Arrancado. Redes: " + texto_direcciones());
    // What only the start-up used need not stay resident: given back before
    // the welcome's wait (a tablet may pair meanwhile), and again after it.
    memoria::soltar_paginas_de_arranque();
    std::this_thread::sleep_for(programa::espera("KESTRIN_PRUEBA_BIENVENIDA_MS", std::chrono::seconds(2)));
    Json config = documento::cargar_config();
    if (!valores::verdad(config, "emparejada")) mostrar_qr();
    else avisar("Funcionando. Haz clic derecho en este icono para ver el código QR.");
    memoria::soltar_paginas_de_arranque();
}

// SIGINT and SIGTERM end the program as the tray's exit does, at any point
// of the start-up.
void esperar_senales() {
    std::thread([] {
        int s = 0;
        sigwait(&senales, &s);
        registro::info("Kestrin se cierra");
        salir();
    }).detach();
}

}  // namespace

std::vector<unsigned char> dibujar_icono() {
    if (auto emblema = plataforma::bandeja::imagen_de(programa::CARPETA() / "logo" / "emblema-256.png"))
        return *emblema;
    constexpr int LADO = 64;
    std::vector<unsigned char> img(LADO * LADO * 4, 0);
    // A filled rounded rectangle whose two corner points are inside it.
    auto redondeado = [&](int x0, int y0, int x1, int y1, int r, unsigned char cr, unsigned char cg, unsigned char cb) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const int cx = x < x0 + r ? x0 + r : (x > x1 - r ? x1 - r : x);
                const int cy = y < y0 + r ? y0 + r : (y > y1 - r ? y1 - r : y);
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
                unsigned char* p = &img[(y * LADO + x) * 4];
                p[0] = cr;
                p[1] = cg;
                p[2] = cb;
                p[3] = 255;
            }
    };
    redondeado(2, 2, 62, 62, 14, 28, 31, 38);
    const unsigned char colores[4][3] = {{45, 108, 223}, {224, 165, 38}, {22, 160, 133}, {217, 119, 87}};
    for (int i = 0; i < 4; ++i) {
        const int x = 10 + (i % 2) * 24, y = 10 + (i / 2) * 24;
        redondeado(x, y, x + 20, y + 20, 5, colores[i][0], colores[i][1], colores[i][2]);
    }
    return img;
}

std::string T(std::string_view texto) {
    if (!lengua_lista) return std::string(texto);
    try {
        return idioma::t(texto, LENGUA);
    } catch (...) {
        return std::string(texto);
    }
}

void avisar(const std::string& texto) {
    try {
        plataforma::bandeja::notificar(T(texto), NOMBRE.empty() ? programa::NOMBRE_APP : NOMBRE);
    } catch (...) {
        registro::info("Aviso: " + texto);
    }
}

std::string linea_estado(std::size_t n) {
    if (n == 0) return T("sin tablets conectadas");
    if (n == 1) return T("1 tablet conectada");
    return T(std::to_string(n) + " tablets conectadas");
}

bool ya_funcionando() {
    std::filesystem::path carpeta;
    try {
        carpeta = carpeta_usuario::crear();
    } catch (...) {
        return false;  // no lock to be had: run as the only copy
    }
    marca = ::open((carpeta / (nombre_de_bloqueo() + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (marca < 0) return false;  // no lock to be had: run as the only copy
    if (::flock(marca, LOCK_EX | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

void salir_del_proceso(int codigo) {
    // A save in progress ends first (a writer never waits for long under the
    // lock), and none starts after it.
    auto& documento = archivos::bloqueo_documento();
    for (int i = 0; i < 300 && !documento.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    registro::vaciar_salidas();
    // No exit handlers and no static destructors: threads that still run
    // (start-up helpers, the version check, workers) keep what they use.
    ::_exit(codigo);
}

int principal(const std::vector<std::string>& argumentos) {
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // 1. Working folder.
    std::error_code ec;
    CARPETA = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec || CARPETA.empty()) CARPETA = std::filesystem::current_path();
    std::filesystem::current_path(CARPETA, ec);
    programa::fijar_carpeta(CARPETA);

    // 2-3. Log, and the process's output into it.
    try {
        registro::abrir(CARPETA / "logs" / "servidor.log");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    terminal::guardar();
    registro::redirigir_salidas();
    esperar_senales();
    // Every tablet and page holds a descriptor: the soft limit (often 1 024)
    // goes up to what the system allows.
    rlimit limite{};
    if (::getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur < limite.rlim_max) {
        limite.rlim_cur = limite.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limite);
    }

    try {
        // 4. Constants.
        programa::cargar_constantes();

        // 5. Single instance.
        if (ya_funcionando()) {
            bool reinicio = false;
            for (const auto& a : argumentos)
                if (a == "--reiniciar") reinicio = true;
            if (!reinicio) {
                // A second copy shows the running copy's pairing page and ends quietly.
                terminal::decir({"Kestrin ya está funcionando: " + url_qr()});
                try {
                    plataforma::abrir::web(url_qr());
                } catch (const std::exception& e) {
                    registro::aviso(e.what());
                }
                return 0;
            }
            bool libre = false;
            for (int i = 0; i < 30 && !libre && !salida_pedida; ++i) {
                ::close(marca);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                libre = !ya_funcionando();
            }
            if (!libre) return 0;
        }
        if (salida_pedida) return 0;

        // 7-8. Name and language (the first read creates config.json when missing).
        NOMBRE = programa::NOMBRE_APP;
        try {
            LENGUA = idioma::elegido(documento::cargar_config());
            lengua_lista = true;
        } catch (...) {
            // Quietly: the tray's texts stay in Spanish and start-up goes on.
        }
        // A secret found in plain text (written by hand, or by an older
        // version) is protected now, not at the next save of its section.
        if (lengua_lista) {
            try {
                if (secretos_config::proteger(documento::ARCHIVO_CONFIG()))
                    registro::info("Protegidos los secretos que config.json tenía sin proteger");
            } catch (const std::exception& e) {
                registro::error(std::string("No pude proteger los secretos de la configuración: ") + e.what());
            }
        }

        // 9. The shortcut's place (fails without a known Startup folder).
        acceso();

        // 10. The web server object, built but not started.
        servidor_web = servidor::servidor_http();
        servidor_web->al_escuchar = [] {
            escuchando = true;
            registro::info("Kestrin " + programa::VERSION + " arrancado en el puerto " +
                           std::to_string(programa::PUERTO()));
            // Said here, once the port is known; a failure to say it must not stop the server.
            try {
                if (terminal::guardada()) terminal::decir(lineas_de_arranque());
            } catch (const std::exception& e) {
                registro::aviso(std::string("No pude decir en la terminal dónde emparejar: ") + e.what());
            }
        };
        servidor_vivo = servidor_web.get();
        if (salida_pedida) servidor_web->should_exit = true;

        // 12-13. Tray menu, and the tray icon as the channel of the PC's notices.
        preparar_menu();
        sistema::fijar_aviso_icono([](const std::string& mensaje, const std::string& titulo) {
            // Without a notification service the notice goes to the log, as the tray's own do.
            try {
                plataforma::bandeja::notificar(mensaje, titulo);
            } catch (const std::exception&) {
                registro::info("Aviso: " + titulo + ": " + mensaje);
            }
        });

        // 14. The tray loop on this thread, until the exit.
        if (!salida_pedida)
            plataforma::bandeja::correr({"kestrin", NOMBRE, dibujar_icono(), construir_menu, elegir}, al_arrancar);
        esperar_hilo_servidor();
    } catch (const std::exception& e) {
        registro::error(std::string("No puedo arrancar: ") + e.what());
        return 1;
    }
    return 0;
}

}  // namespace kestrin::arrancar

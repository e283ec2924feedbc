/*
 * Settles whether this process is a test instance and derives the ports, waits and folder from
 * that. The test number is read from the environment on first need and kept in atomics, so later
 * queries cost one load. Ports that listeners really opened are recorded separately and take
 * precedence over the computed ones, but only in a test instance that asked for free ports.
 */
#include "comun/programa.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "comun/archivos.hpp"
#include "comun/json.hpp"
#include "comun/valores.hpp"

namespace kestrin::programa {

namespace {
std::once_flag cargadas;
std::atomic<int> prueba{0};
std::atomic<bool> listo{false};

// Runs under call_once: if it throws, the flag stays unset and the next caller reads the variable
// again.
void leer() {
    const char* v = std::getenv("KESTRIN_PRUEBA");
    if (v == nullptr || *v == '\0') {
        prueba = 0;
    } else {
        auto n = valores::entero_de_texto(v);
        // A value outside the int range, such as 3000000000, is refused rather than cut down by
        // the cast below.
        if (!n || *n < INT32_MIN || *n > INT32_MAX)
            throw ErrorValidacion(std::string("KESTRIN_PRUEBA no es un número entero: '") + v + "'");
        prueba = static_cast<int>(*n);
    }
    // Set last, so a thread that sees listo as true also sees the final test number.
    listo = true;
}

std::filesystem::path carpeta_de_programa() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

// Zero means that no listener has reported its port yet.
std::atomic<int> puerto_abierto{0};
std::atomic<int> puerto_seguro_abierto{0};

void escribir_puertos() {
    Json p = Json::object();
    p["http"] = puerto_abierto.load();
    const int s = puerto_seguro_abierto.load();
    // Until the HTTPS port is known the file carries null, not 0.
    p["https"] = s != 0 ? Json(s) : Json();
    archivos::escribir_json(CARPETA() / "puertos.json", p, 1, true);
}

std::mutex cerrojo_carpeta;
std::filesystem::path& carpeta_fijada() {
    static std::filesystem::path c = carpeta_de_programa();
    return c;
}
}  // namespace

void cargar_constantes() {
    if (listo) return;
    std::call_once(cargadas, leer);
}

int PRUEBA() {
    cargar_constantes();
    return prueba;
}

int PUERTO() {
    // A reported port wins; otherwise test number 9000 gives 9000 here and 9001 in PUERTO_SEGURO.
    if (int a = puerto_abierto.load()) return a;
    int p = PRUEBA();
    return p != 0 ? p : PUERTO_NORMAL;
}

int PUERTO_SEGURO() {
    if (int a = puerto_seguro_abierto.load()) return a;
    int p = PRUEBA();
    return (p != 0 ? p : PUERTO_NORMAL) + 1;
}

bool puertos_libres() {
    if (!es_prueba()) return false;
    const char* v = std::getenv("KESTRIN_PUERTOS_LIBRES");
    return v != nullptr && std::string(v) == "1";
}

void fijar_puerto_abierto(int http) {
    if (!puertos_libres()) return;
    puerto_abierto = http;
    escribir_puertos();
}

void fijar_puerto_seguro_abierto(int https) {
    if (!puertos_libres()) return;
    puerto_seguro_abierto = https;
    escribir_puertos();
}

std::chrono::milliseconds espera(const char* nombre, std::chrono::milliseconds normal) {
    if (!es_prueba()) return normal;
    const char* v = std::getenv(nombre);
    if (v == nullptr) return normal;
    auto n = valores::entero_de_texto(v);
    // An unreadable or negative wait falls back to the normal one instead of failing.
    if (!n || *n < 0) return normal;
    return std::chrono::milliseconds(*n);
}

void fijar_prueba_para_tests(int n) {
    // Marks the number as read, so cargar_constantes no longer consults the environment.
    listo = true;
    prueba = n;
}

const std::filesystem::path& CARPETA() {
    std::lock_guard g(cerrojo_carpeta);
    return carpeta_fijada();
}

void fijar_carpeta(const std::filesystem::path& carpeta) {
    std::lock_guard g(cerrojo_carpeta);
    carpeta_fijada() = carpeta;
}

}  // namespace kestrin::programa

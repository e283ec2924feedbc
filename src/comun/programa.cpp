#include "comun/programa.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "comun/json.hpp"
#include "comun/valores.hpp"

namespace kestrin::programa {

namespace {
std::once_flag cargadas;
std::atomic<int> prueba{0};
std::atomic<bool> listo{false};

void leer() {
    const char* v = std::getenv("KESTRIN_PRUEBA");
    if (v == nullptr || *v == '\0') {
        prueba = 0;
    } else {
        auto n = valores::entero_de_texto(v);
        if (!n || *n < INT32_MIN || *n > INT32_MAX)
            throw ErrorValidacion(std::string("KESTRIN_PRUEBA no es un número entero: '") + v + "'");
        prueba = static_cast<int>(*n);
    }
    listo = true;
}

std::filesystem::path carpeta_de_programa() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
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
    int p = PRUEBA();
    return p != 0 ? p : PUERTO_NORMAL;
}

int PUERTO_SEGURO() { return PUERTO() + 1; }

void fijar_prueba_para_tests(int n) {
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

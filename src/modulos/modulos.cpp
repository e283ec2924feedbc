/*
 * Reads the test number from the environment when first needed and derives the port from it; a
 * number fixed earlier by a unit test keeps the environment from being read.
 */
#include "modulos/modulos.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "comun/json.hpp"
#include "comun/valores.hpp"

namespace kestrin::modulos {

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
    // Set last, so whoever sees it true also sees the number. After a throw it stays false and the
    // next call reads again.
    listo = true;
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

void fijar_prueba_para_tests(int n) {
    listo = true;
    prueba = n;
}

}  // namespace kestrin::modulos

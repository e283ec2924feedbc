/*
 * Creates the event loop's context and two separate thread pools on first use, and posts plain
 * functions to them with their exceptions logged. The loop's thread must call `soy_el_bucle`
 * before `en_el_bucle` can answer true there.
 */
#include "servidor/bucle_asio.hpp"

#include <exception>
#include <string>

#include "comun/registro.hpp"

namespace kestrin::servidor::bucle {

namespace {
// One flag per thread, so it needs no lock and is false on the workers.
thread_local bool es_bucle = false;
}

asio::io_context& contexto() {
    // Never destroyed: handlers may still be queued when the process ends.
    static auto* c = new asio::io_context(1);
    return *c;
}

asio::thread_pool& trabajadores() {
    // Never joined at exit: a worker may be blocked on a child process.
    static auto* p = new asio::thread_pool(4);
    return *p;
}

asio::thread_pool& descargas() {
    static auto* p = new asio::thread_pool(8);
    return *p;
}

void soy_el_bucle(bool si) { es_bucle = si; }
bool en_el_bucle() { return es_bucle; }

void en_bucle(std::function<void()> tarea) {
    asio::post(contexto(), [t = std::move(tarea)] {
        // An escaping exception would come out of the context's `run` and interrupt the loop for
        // all connections.
        try {
            t();
        } catch (const std::exception& e) {
            registro::error(std::string("Tarea del bucle: ") + e.what());
        } catch (...) {
            registro::error("Tarea del bucle: fallo desconocido");
        }
    });
}

namespace {

// Shared by both pools. The guard matters here too: an exception that left a pool thread would end
// the process.
void en(asio::thread_pool& hilos, std::function<void()> tarea) {
    asio::post(hilos, [t = std::move(tarea)] {
        try {
            t();
        } catch (const std::exception& e) {
            registro::error(std::string("Tarea en segundo plano: ") + e.what());
        } catch (...) {
            registro::error("Tarea en segundo plano: fallo desconocido");
        }
    });
}

}  // namespace

void en_trabajador(std::function<void()> tarea) { en(trabajadores(), std::move(tarea)); }
void en_descarga(std::function<void()> tarea) { en(descargas(), std::move(tarea)); }

}  // namespace kestrin::servidor::bucle

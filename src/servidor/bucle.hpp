#pragma once
// The server's event loop and its worker pool, as plain functions for code
// that does not speak Asio. Coroutine code includes bucle_asio.hpp instead.
#include <functional>

namespace kestrin::servidor::bucle {

// Runs `tarea` on the event loop, later (never inline).
void en_bucle(std::function<void()> tarea);
// Runs `tarea` on a worker thread, not waited for; what it throws is logged.
void en_trabajador(std::function<void()> tarea);
// The same in the downloads' lane: threads of their own for work that waits
// on outside servers, so that slow ones never hold every worker.
void en_descarga(std::function<void()> tarea);
// Whether the calling thread is the one running the event loop.
bool en_el_bucle();

}  // namespace kestrin::servidor::bucle

#pragma once
// The event loop for coroutine code: the io_context that the thread
// "servidor" runs, the worker pool, and `co_await en_hilo(fn)`, which runs a
// blocking function on the pool and resumes on the loop with its result or
// its exception. Include only from the few files that hold Asio code.
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>

#include "servidor/bucle.hpp"

namespace kestrin::servidor::bucle {

namespace asio = boost::asio;

asio::io_context& contexto();
asio::thread_pool& trabajadores();
// The downloads' lane (see en_descarga).
asio::thread_pool& descargas();
// Marks the calling thread as the loop's thread (the server's run does it).
void soy_el_bucle(bool si);

// `co_await en_hilo(fn)`: `fn` runs on a worker thread; the coroutine
// resumes on its own executor with the result (R must be default
// constructible) or with the exception rethrown. Not itself a coroutine, so
// that `fn` is owned by the pending operation alone.
//
// Pass the function as a named object (`co_await en_hilo(std::move(trabajo))`):
// g++ 12 may destroy a temporary of a co_await expression twice, which is
// harmless only for an object that has been moved from.
template <class G>
auto en_hilo(G&& g, asio::thread_pool& hilos = trabajadores()) {
    using F = std::decay_t<G>;
    using R = std::invoke_result_t<F&>;
    F f(std::move(g));
    if constexpr (std::is_void_v<R>) {
        return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
            [&hilos](auto manejador, F f) {
                auto ex = asio::get_associated_executor(manejador);
                asio::post(hilos, [f = std::move(f), ex, manejador = std::move(manejador)]() mutable {
                    std::exception_ptr e;
                    try {
                        f();
                    } catch (...) {
                        e = std::current_exception();
                    }
                    asio::post(ex, [manejador = std::move(manejador), e]() mutable { manejador(e); });
                });
            },
            asio::use_awaitable, std::move(f));
    } else {
        return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(
            [&hilos](auto manejador, F f) {
                auto ex = asio::get_associated_executor(manejador);
                asio::post(hilos, [f = std::move(f), ex, manejador = std::move(manejador)]() mutable {
                    std::exception_ptr e;
                    R valor{};
                    try {
                        valor = f();
                    } catch (...) {
                        e = std::current_exception();
                    }
                    asio::post(ex, [manejador = std::move(manejador), e, valor = std::move(valor)]() mutable {
                        manejador(e, std::move(valor));
                    });
                });
            },
            asio::use_awaitable, std::move(f));
    }
}

}  // namespace kestrin::servidor::bucle

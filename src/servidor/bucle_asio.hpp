#pragma once
// The event loop for coroutine code: the io_context that the thread
// "servidor" runs, the worker pool, and `co_await en_hilo(fn)`, which runs a
// blocking function on the pool and resumes on the loop with its result or
// its exception. Include only from the few files that hold Asio code.
#include <utility>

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
// Marks the calling thread as the loop's thread (the server's run does it).
void soy_el_bucle(bool si);

template <class F>
auto en_hilo(F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto ex = co_await asio::this_coro::executor;
    if constexpr (std::is_void_v<R>) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
            [f = std::move(f), ex](auto manejador) mutable {
                asio::post(trabajadores(), [f = std::move(f), ex, manejador = std::move(manejador)]() mutable {
                    std::exception_ptr e;
                    try {
                        f();
                    } catch (...) {
                        e = std::current_exception();
                    }
                    asio::post(ex, [manejador = std::move(manejador), e]() mutable { manejador(e); });
                });
            },
            asio::use_awaitable);
    } else {
        std::optional<R> r = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                           void(std::exception_ptr, std::optional<R>)>(
            [f = std::move(f), ex](auto manejador) mutable {
                asio::post(trabajadores(), [f = std::move(f), ex, manejador = std::move(manejador)]() mutable {
                    std::exception_ptr e;
                    std::optional<R> valor;
                    try {
                        valor.emplace(f());
                    } catch (...) {
                        e = std::current_exception();
                    }
                    asio::post(ex, [manejador = std::move(manejador), e, valor = std::move(valor)]() mutable {
                        manejador(e, std::move(valor));
                    });
                });
            },
            asio::use_awaitable);
        co_return std::move(*r);
    }
}

}  // namespace kestrin::servidor::bucle

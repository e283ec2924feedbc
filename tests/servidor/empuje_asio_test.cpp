/*
 * Runs the live data push on real Boost.Asio loops and checks its timing and its waits. One test
 * runs the sending coroutine on a loop driven by the test's own thread, cancels it during a pause
 * and looks at what was sent and when. The other sends from the test thread to a loop on a second
 * thread, where a send blocks until its confirmation arrives, is dropped or takes too long. Both
 * measure real time, so the margins matter.
 */
#include <utility>

#include "servidor/empuje_asio.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <thread>

using namespace kestrin;
using namespace kestrin::servidor::empuje;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

Fuentes tranquilas() {
    Fuentes f;
    f.app_delante = [] { return std::optional<std::string>(); };
    f.uso_cpu = [] { return 10.0; };
    f.uso_memoria = [] { return 20.0; };
    f.leer_volumen = [] { return Json(); };
    f.ahora_suena = [](bool) { return Json(); };
    f.cargar_config = [] { return documento::de_memoria(Json{{"paginas", Json::array()}}); };
    f.obs_estado = [](const Json&, const Json&) { return Json(); };
    f.version_nueva = [] { return std::string(); };
    return f;
}

// The ticks run on the loop itself here: this test is about the steps.
auto en_el_sitio = [](auto fn) -> asio::awaitable<void> {
    fn();
    co_return;
};

}  // namespace

TEST(EmpujeEnBucle, TicksPorSegundoYCancelacionInmediata) {
    asio::io_context bucle;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> enviados;
    auto tarea = std::make_shared<Tarea>(
        tranquilas(),
        [&](std::vector<Json> ms) {
            for (const auto& m : ms) enviados.emplace_back(std::chrono::steady_clock::now(), m["tipo"]);
        },
        std::make_shared<Vista>(), [] { return true; }, [] { return true; });
    EnCurso curso = preparar(bucle.get_executor(), tarea);
    bool terminada = false;
    asio::co_spawn(bucle, enviar_datos(curso, en_el_sitio), [&](std::exception_ptr) { terminada = true; });
    // Cancel in the middle of the second pause.
    asio::steady_timer parar(bucle, 1500ms);
    std::chrono::steady_clock::time_point cancelada;
    parar.async_wait([&](boost::system::error_code) {
        cancelada = std::chrono::steady_clock::now();
        curso.cancelar();
    });
    // Taken before run(), while the coroutine is only queued, so it cannot fall after the first
    // message.
    const auto inicio = std::chrono::steady_clock::now();
    bucle.run();
    EXPECT_TRUE(terminada);
    // At 1.5 s the pause still has about 500ms to go, so ending within 300ms shows that it was cut
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelada, 300ms);
    // The tick near 0 s gives estado and musica, the one near 1 s only estado.
    ASSERT_EQ(enviados.size(), 3u);
    EXPECT_EQ(enviados[0].second, "estado");
    EXPECT_EQ(enviados[1].second, "musica");
    EXPECT_EQ(enviados[2].second, "estado");
    EXPECT_GE(enviados[2].first - inicio, 1000ms);
}

TEST(EmpujeEnBucle, EnviarEsperandoLaConfirmacion) {
    // The "loop" is a thread that confirms each message after a while.
    asio::io_context bucle;
    // Without the guard, run() could return before the first post and later sends would find no
    // loop running.
    auto guardia = asio::make_work_guard(bucle);
    std::thread hilo([&] { bucle.run(); });
    std::vector<std::string> escritos;
    bool cerrada = false;
    auto enviar = enviar_esperando([&](Json m, Confirmar hecho) {
        asio::post(bucle, [&, m = std::move(m), hecho = std::move(hecho)] {
            if (cerrada) return hecho(std::make_exception_ptr(Desconectada()));
            if (m["tipo"] == "perdido") return;  // confirmation dropped uncalled
            escritos.push_back(m["tipo"]);
            hecho(nullptr);
        });
    });
    enviar({{"tipo", "estado"}});
    EXPECT_EQ(escritos, std::vector<std::string>{"estado"});  // written before the call returns
    EXPECT_THROW(enviar({{"tipo", "perdido"}}), Desconectada);
    // Handlers run in posting order on the one loop thread, so the next send already finds cerrada
    // set.
    asio::post(bucle, [&] { cerrada = true; });
    EXPECT_THROW(enviar({{"tipo", "estado"}}), Desconectada);

    auto sin_respuesta = enviar_esperando(
        [](Json, Confirmar hecho) {
            std::thread([h = std::move(hecho)] {
                std::this_thread::sleep_for(300ms);
                h(nullptr);
            }).detach();
        },
        50ms);
    EXPECT_THROW(sin_respuesta({{"tipo", "estado"}}), Desconectada);
    guardia.reset();
    hilo.join();
    // The detached thread confirms at 300ms, long after the 50ms limit; this wait lets that late
    // call happen within the test.
    std::this_thread::sleep_for(400ms);
}

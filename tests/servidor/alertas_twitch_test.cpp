// One alert listener for the program, and the delivery of its alerts.
#include "servidor/alertas_twitch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "apoyo/twitch_falso.hpp"
#include "comun/reloj.hpp"
#include "servidor/bucle_asio.hpp"
#include "servidor/estado.hpp"
#include "servidor/peticiones_twitch.hpp"

using namespace kestrin;
using namespace kestrin::servidor;
using namespace std::chrono_literals;

namespace {

// In the unit tests no tablet connection starts the real listener or a
// real sign-in wait: those reach the fakes of whatever test runs next.
struct SinTwitchDeVerdad : ::testing::Environment {
    void SetUp() override {
        alertas_twitch::detalle::fijar_oyente([](std::stop_token) {});
        peticiones_twitch::detalle::fijar_lanzar_espera([](const Json&) {});
    }
};
[[maybe_unused]] const auto* const entorno = ::testing::AddGlobalTestEnvironment(new SinTwitchDeVerdad);

struct AlertasTwitch : ::testing::Test {
    pruebas::EntornoTwitch e;
    void SetUp() override { bucle::soy_el_bucle(true); }
    void TearDown() override {
        bucle::soy_el_bucle(false);
        alertas_twitch::detalle::fijar_oyente([](std::stop_token) {});
    }
    void opciones(const Json& o, const Json& sonido = "") {
        Json doc = e.config();
        doc["twitch"] = Json{{"opciones", o}, {"sonido_alerta", sonido}};
        e.escribir_config(doc);
    }
    static Json alerta(const std::string& texto) {
        return Json{{"tipo", "twitch_evento"}, {"clase", "channel.follow"}, {"texto", texto}};
    }
};

}  // namespace

TEST_F(AlertasTwitch, UnSoloOyenteHastaQueTermina) {
    std::atomic<int> empezados{0};
    alertas_twitch::detalle::fijar_oyente([&](std::stop_token parar) {
        ++empezados;
        while (!parar.stop_requested()) std::this_thread::sleep_for(1ms);
    });
    alertas_twitch::detalle::parar();  // whatever an earlier test left running
    for (int i = 0; i < 2000; ++i) {
        arrancar_twitch();
        if (empezados == 1) break;
        std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 5; ++i) arrancar_twitch();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(empezados.load(), 1);

    // Once it has ended, the next tablet starts exactly one new listener.
    alertas_twitch::detalle::parar();
    for (int i = 0; i < 2000 && empezados < 2; ++i) {
        arrancar_twitch();
        std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 5; ++i) arrancar_twitch();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(empezados.load(), 2);
    alertas_twitch::detalle::parar();
}

TEST_F(AlertasTwitch, LasAlertasVanAlRegistroSalvoApagadas) {
    const double antes = reloj::ahora() - 0.001;
    opciones(Json{{"alertas", false}});
    alertas_twitch::detalle::al_evento(alerta("💜 Apagada te sigue"));
    EXPECT_EQ(eventos_twitch_desde(antes), Json::array());

    // Vibration off, a sound that is not there: still kept and delivered.
    opciones(Json{{"alertas_vibrar", false}}, "no_existe.mp3");
    for (int i = 0; i < 31; ++i) alertas_twitch::detalle::al_evento(alerta("alerta " + std::to_string(i)));
    const Json feed = eventos_twitch_desde(antes);
    ASSERT_EQ(feed.size(), 30u);
    EXPECT_EQ(feed[0]["texto"], "alerta 1");
    EXPECT_EQ(feed[29]["texto"], "alerta 30");
    EXPECT_EQ(feed[29].size(), 2u);
    EXPECT_EQ(eventos_twitch_desde(feed[29]["n"].get<double>()), Json::array());
    EXPECT_EQ(eventos_twitch_desde(feed[27]["n"].get<double>()).size(), 2u);
}

// Twitch against the running program, with a fake Twitch (sign-in and
// Helix) and a fake EventSub on loopback: the device-code sign-in, the one
// alert listener with its six subscriptions, alerts on every tablet and in
// the feed, the page's requests and a token renewal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/twitch_falso.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;

namespace {

class TwitchWs : public ::testing::Test {
protected:
    TwitchFalso twitch;
    EventSubFalso eventsub;
    Programa p;
    std::string clave;

    void arrancar(bool con_eventsub) {
        p.entorno["KESTRIN_TWITCH_CLIENT_ID"] = "cliente-de-prueba";
        p.entorno["KESTRIN_URL_TWITCH_ID"] = twitch.url();
        p.entorno["KESTRIN_URL_TWITCH_HELIX"] = twitch.url() + "/helix";
        if (con_eventsub) p.entorno["KESTRIN_URL_TWITCH_EVENTSUB"] = eventsub.url();
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    }
    // The account linked as a hand-edited document has it (plain tokens).
    void enlazar() {
        Json doc = json::leer(leer(p / "config.json"));
        doc["twitch"] = {{"cuenta", EntornoTwitch::cuenta_ana()}};
        escribir(p / "config.json", json::escribir(doc, 2) + "\n");
    }
    std::unique_ptr<ClienteWs> tableta() {
        auto t = emparejar(p.puerto(), clave);
        EXPECT_TRUE(t);
        return t;
    }
    // The next message that is not the push loop's; "nada" when none comes.
    static Json siguiente(ClienteWs& ws, std::chrono::milliseconds limite = 5s) {
        auto m = recibir_salvo_empuje(ws, limite);
        return m ? *m : Json("nada");
    }
};

}  // namespace

TEST_F(TwitchWs, ElCodigoSoloAQuienLoPideYLaCuentaATodas) {
    arrancar(false);
    auto a = tableta();
    auto b = tableta();
    ASSERT_TRUE(a && b);
    a->enviar({{"tipo", "twitch_conectar"}});
    EXPECT_EQ(siguiente(*a).dump(),
              R"({"tipo":"twitch_codigo","codigo":"ABCD-1234","url":"https://www.twitch.tv/activate"})");
    // The fake's code asks for a poll a second later, which links the account.
    for (ClienteWs* t : {b.get(), a.get()}) {
        EXPECT_EQ(siguiente(*t).dump(), R"({"tipo":"twitch_codigo","listo":"Ana"})");
        Json c = siguiente(*t);
        EXPECT_EQ(c["tipo"], "config");
        EXPECT_EQ(c["twitch"]["conectada"], true);
        EXPECT_EQ(c["twitch"]["nombre"], "Ana");
        const std::string texto = c.dump();
        for (const char* secreto : {"acceso-1", "refresco-1", "DEV-SECRETO", "1234"})
            EXPECT_EQ(texto.find(secreto), std::string::npos) << secreto;
    }
    const std::string archivo = leer(p / "config.json");
    EXPECT_NE(archivo.find("\"cuenta\""), std::string::npos);
    for (const char* secreto : {"acceso-1", "refresco-1", "DEV-SECRETO"}) {
        EXPECT_EQ(archivo.find(secreto), std::string::npos) << secreto;
        EXPECT_EQ(p.log().find(secreto), std::string::npos) << secreto;
    }

    a->enviar({{"tipo", "twitch_desconectar"}});
    EXPECT_EQ(siguiente(*a)["twitch"]["conectada"], false);
    EXPECT_EQ(siguiente(*a).dump(), R"({"tipo":"aviso","texto":"Cuenta de Twitch desconectada"})");
    EXPECT_EQ(siguiente(*b)["twitch"]["conectada"], false);
}

TEST_F(TwitchWs, UnOyenteSeisSuscripcionesYLaAlertaEnCadaTablet) {
    arrancar(true);
    enlazar();
    auto a = tableta();
    ASSERT_TRUE(eventsub.esperar_conexiones(1)) << p.log();
    auto b = tableta();
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 300 && twitch.de("POST /helix/eventsub/subscriptions").size() < 6; ++i)
        std::this_thread::sleep_for(10ms);
    const auto s = twitch.de("POST /helix/eventsub/subscriptions");
    ASSERT_EQ(s.size(), 6u);
    const char* tipos[] = {
        "channel.follow", "channel.subscribe", "channel.subscription.gift", "channel.subscription.message",
        "channel.cheer",  "channel.raid"};
    for (std::size_t i = 0; i < 6; ++i) {
        const Json cuerpo = Json::parse(s[i].cuerpo);
        EXPECT_EQ(cuerpo["type"], tipos[i]);
        EXPECT_EQ(cuerpo["transport"]["session_id"], "sesion-1");
    }

    eventsub.notificar("channel.follow", {{"user_id", "5"}, {"user_name", "Ana"}});
    for (ClienteWs* t : {a.get(), b.get()})
        EXPECT_EQ(siguiente(*t).dump(),
                  R"({"tipo":"twitch_evento","clase":"channel.follow","texto":"💜 Ana te sigue","vibrar":true})");
    EXPECT_EQ(eventsub.conexiones(), 1);

    // The feed, for the PC itself only.
    auto r = get_http(p.puerto(), "/twitch/eventos");
    ASSERT_EQ(r.estado, 200);
    Json feed = r.json();
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0]["texto"], "💜 Ana te sigue");
    EXPECT_EQ(get_http(p.puerto(), "/twitch/eventos?desde=" + json::texto_real(feed[0]["n"].get<double>())).json(),
              Json::array());
    EXPECT_EQ(get_http(p.puerto(), "/twitch/eventos?desde=abc").estado, 422);
    r = get_http(p.puerto(), "/twitch/eventos", "127.0.0.2");
    EXPECT_EQ(r.estado, 403);
    EXPECT_EQ(r.json(), Json({{"error", "solo en el PC"}}));
}

TEST_F(TwitchWs, LasPeticionesDeLaPaginaYUnaRenovacion) {
    arrancar(false);
    enlazar();
    twitch.tokens_validos({"acceso-2"});
    auto a = tableta();
    ASSERT_TRUE(a);
    a->enviar({{"tipo", "twitch"}, {"accion", "estado"}});
    Json m = siguiente(*a);
    EXPECT_EQ(m["tipo"], "twitch_datos");
    EXPECT_EQ(m["que"], "estado");
    EXPECT_EQ(m["datos"]["en_vivo"], false);
    EXPECT_EQ(twitch.de("POST /oauth2/token").size(), 1u);
    // The renewed token was kept: the next request needs no renewal.
    a->enviar({{"tipo", "twitch"}, {"accion", "marcador"}, {"texto", "gol"}});
    EXPECT_EQ(siguiente(*a).dump(), R"({"tipo":"aviso","texto":"📍 Marcador puesto"})");
    EXPECT_EQ(twitch.de("POST /oauth2/token").size(), 1u);
    const std::string archivo = leer(p / "config.json");
    EXPECT_EQ(archivo.find("acceso-2"), std::string::npos);
    EXPECT_EQ(archivo.find("refresco-2"), std::string::npos);

    a->enviar({{"tipo", "twitch_opciones"}, {"opciones", {{"marcador", false}}}});
    EXPECT_EQ(siguiente(*a)["twitch"]["opciones"]["marcador"], false);
    a->enviar({{"tipo", "twitch"}, {"accion", "marcador"}});
    EXPECT_EQ(siguiente(*a)["texto"], "Esa función de Twitch está apagada (⚙️ de la página Twitch)");

    a->enviar({{"tipo", "twitch_chat_pc"}, {"canal", "Ana_9"}});
    a->enviar({{"tipo", "twitch"}, {"accion", "nada"}});
    a->enviar({{"tipo", "twitch"}, {"accion", "clip"}});
    EXPECT_EQ(siguiente(*a).dump(), R"({"tipo":"aviso","texto":"No se pudo crear el clip"})");
    const std::string acciones = leer(p / "falsa" / "acciones.jsonl");
    EXPECT_NE(acciones.find("/panel/chat_pc.html?canal=ana_9"), std::string::npos) << acciones;
}

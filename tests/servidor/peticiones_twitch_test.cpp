// The tablet's Twitch requests without sockets, against a fake Twitch.
#include "servidor/peticiones_twitch.hpp"

#include <gtest/gtest.h>

#include "apoyo/tablet_prueba.hpp"
#include "apoyo/twitch_falso.hpp"
#include "comun/programa.hpp"
#include "modulos/twitch.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;

namespace {

// Wraps the one message expected, so that comparing it with the whole list from pedir also proves
// that nothing else was sent.
std::vector<Json> uno(Json m) { return {std::move(m)}; }

const char* const APAGADA = "Esa función de Twitch está apagada (⚙️ de la página Twitch)";

// Runs the requests against the fake Twitch in EntornoTwitch and the fake platform, with the
// sign-in wait replaced by a recorder.
struct PeticionesTwitch : ::testing::Test {
    EntornoTwitch e;
    TabletPrueba t;
    std::vector<Json> esperas;  // the sign-in waits that were started

    void SetUp() override {
        ::setenv("KESTRIN_PLATAFORMA_FALSA", (e.programa / "falsa").c_str(), 1);
        std::filesystem::create_directories(e.programa / "falsa");
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        // No real wait is started: its argument is only stored, so tests can count the waits and
        // look at what each was given.
        servidor::peticiones_twitch::detalle::fijar_lanzar_espera([this](const Json& c) { esperas.push_back(c); });
    }
    void TearDown() override {
        // The recorder holds a pointer to this fixture, so it has to be replaced before the
        // fixture is destroyed.
        servidor::peticiones_twitch::detalle::fijar_lanzar_espera([](const Json&) {});
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        ::unsetenv("KESTRIN_PLATAFORMA_FALSA");
    }
    // The messages a request sends, in the order the tablet gets them: each
    // step's replies, then its notice.
    std::vector<Json> pedir(const Json& m) {
        // Goes through the protocol's own table, so a tipo without a handler fails here and not as
        // an empty answer.
        const servidor::Entrada* entrada = servidor::elegir(m);
        if (entrada == nullptr || !entrada->manejador) throw std::logic_error("tipo no atendido");
        std::vector<Json> l;
        // Runs the steps one after another on the test's thread. A result with en_trabajador has
        // more work to come; the loop ends at the first one without it.
        for (servidor::Resultado r = entrada->manejador(t, m);;) {
            for (auto& x : r.enviar) l.push_back(std::move(x));
            if (!r.aviso.empty()) l.push_back(aviso(r.aviso));
            if (!r.en_trabajador) return l;
            // Moved out first, so that r can be overwritten with the result of the step.
            auto siguiente = std::move(r.en_trabajador);
            r = siguiente();
        }
    }
    static Json aviso(const std::string& texto) { return Json{{"tipo", "aviso"}, {"texto", texto}}; }
    // Changes one switch in the stored configuration and leaves the others as they were.
    void apagar(const char* interruptor) {
        Json doc = e.config();
        doc["twitch"]["opciones"][interruptor] = false;
        e.escribir_config(doc);
    }
};

}  // namespace

TEST_F(PeticionesTwitch, SinCuentaOApagadaOSinNombre) {
    // A missing, empty, unknown or non-text action is dropped in silence, even before the check
    // for an account.
    for (const Json& m :
         {Json{{"tipo", "twitch"}}, Json{{"tipo", "twitch"}, {"accion", ""}},
          Json{{"tipo", "twitch"}, {"accion", "borrar_canal"}}, Json{{"tipo", "twitch"}, {"accion", 5}}})
        EXPECT_TRUE(pedir(m).empty()) << m;
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "clip"}}), uno(aviso("Conecta tu cuenta de Twitch primero")));
    // The switch comes first, also for a query.
    apagar("titulo");
    // No account is linked here either, yet the notice is about the switch. The switch "titulo"
    // also covers the category search.
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "categorias"}, {"texto", "a"}}), uno(aviso(APAGADA)));
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "titulo"}}), uno(aviso(APAGADA)));
    // Every refusal so far was decided locally, without a request to Twitch.
    EXPECT_TRUE(e.twitch.peticiones().empty());
    EXPECT_EQ(servidor::peticiones_twitch::NECESITA().size(), 17u);
}

TEST_F(PeticionesTwitch, ConsultasYAcciones) {
    e.enlazar();
    auto r = pedir({{"tipo", "twitch"}, {"accion", "estado"}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["tipo"], "twitch_datos");
    EXPECT_EQ(r[0]["que"], "estado");
    EXPECT_EQ(r[0]["datos"]["en_vivo"], false);
    EXPECT_EQ(r[0].size(), 3u);

    // No current prediction is a normal answer with null datos, not a notice.
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "prediccion_actual"}}),
              uno(Json{{"tipo", "twitch_datos"}, {"que", "prediccion_actual"}, {"datos", nullptr}}));

    // A switch of shield mode: its notice, then the chat modes as they are now.
    e.twitch.una_vez("GET /helix/chat/settings", json_falso(200, {{"data", {{{"emote_mode", true}}}}}));
    // The prepared settings hold only emote_mode, so the other three modes in the reply below come
    // out false.
    r = pedir({{"tipo", "twitch"}, {"accion", "escudo"}, {"encender", true}});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], aviso("🛡️ Modo escudo encendido"));
    EXPECT_EQ(
        r[1].dump(),
        R"({"tipo":"twitch_datos","que":"modos_chat","datos":{"solo_emotes":true,"solo_subs":false,"seguidores":false,"lento":false}})");

    // A chat message shows in the chat: no notice.
    EXPECT_TRUE(pedir({{"tipo", "twitch"}, {"accion", "escribir"}, {"texto", "hola"}}).empty());
    EXPECT_EQ(Json::parse(e.twitch.de("POST /helix/chat/messages").at(0).cuerpo)["message"], "hola");

    // Refused for its missing options, with the reason as the only message.
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "encuesta"}, {"titulo", "T"}}),
              uno(aviso("Una encuesta necesita al menos 2 opciones")));
    // Without a length in the request, the advert lasts 30 seconds.
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "anuncio"}}), uno(aviso("📺 Anuncio de 30 s")));
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "titulo"}, {"titulo", "Nuevo"}}), uno(aviso("Canal actualizado")));
    // Only the field that was given is sent, so the channel's category is left untouched.
    EXPECT_EQ(Json::parse(e.twitch.de("PATCH /helix/channels").at(0).cuerpo), Json({{"title", "Nuevo"}}));
}

TEST_F(PeticionesTwitch, LosSegundosDeModerar) {
    e.enlazar();
    // The text "90" is sent as 90, and its notice shows whole minutes: 90 / 60 gives 1. The
    // fraction in 600.7 is dropped, giving 600 and 10 minutes. Without segundos it is a ban, and
    // the request carries no duration.
    const std::tuple<Json, std::string, Json> casos[] = {
        {Json(), "⛔ Expulsado del chat", nullptr},
        {"90", "⏳ Silenciado 1 min", 90},
        {600.7, "⏳ Silenciado 10 min", 600},
    };
    for (const auto& [segundos, texto, duracion] : casos) {
        Json m = {{"tipo", "twitch"}, {"accion", "moderar"}, {"usuario_id", "u1"}};
        // The null row stands for a missing field, so segundos is left out and not sent as null.
        if (!segundos.is_null()) m["segundos"] = segundos;
        EXPECT_EQ(pedir(m), uno(aviso(texto))) << segundos;
        // The fake keeps the requests of earlier rows too, so the last one is the one for this
        // row.
        const Json datos = Json::parse(e.twitch.de("POST /helix/moderation/bans").back().cuerpo)["data"];
        EXPECT_EQ(datos.contains("duration") ? datos["duration"] : Json(), duracion) << segundos;
    }
    // The count is taken here to show that the two bad requests below are refused before anything
    // goes to Twitch.
    const auto n = e.twitch.peticiones().size();
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "moderar"}, {"usuario_id", "u1"}, {"segundos", "mucho"}}),
              uno(aviso("Los segundos tienen que ser un número entero")));
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "modo_chat"}, {"modo", "turbo"}}),
              uno(aviso("Modo de chat desconocido")));
    EXPECT_EQ(e.twitch.peticiones().size(), n);
}

TEST_F(PeticionesTwitch, SinRedUnSoloAviso) {
    e.enlazar();
    // A free local port has no listener, so the connection fails at once without needing the real
    // network.
    VariableTemporal muerto("KESTRIN_URL_TWITCH_HELIX",
                            "http://127.0.0.1:" + std::to_string(puertos_libres()) + "/helix");
    EXPECT_EQ(pedir({{"tipo", "twitch"}, {"accion", "modo_chat"}, {"modo", "lento"}}),
              uno(aviso("No llego a Twitch (¿hay internet?)")));
}

TEST_F(PeticionesTwitch, ConectarMandaElCodigoSoloAQuienLoPide) {
    // Calls atender and not pedir, because pedir drops the broadcast fields, and this test has to
    // show that they stay empty.
    auto r = t.atender({{"tipo", "twitch_conectar"}});
    EXPECT_FALSE(r.difundir_config);
    EXPECT_TRUE(r.difundir.empty());
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0].dump(),
              R"({"tipo":"twitch_codigo","codigo":"ABCD-1234","url":"https://www.twitch.tv/activate"})");
    ASSERT_EQ(esperas.size(), 1u);
    // The device code goes to the wait alone; the message to the tablet has just the user code and
    // the page.
    EXPECT_EQ(esperas[0]["device_code"], "DEV-SECRETO");

    // Twitch's own message is added to the notice.
    e.twitch.una_vez("POST /oauth2/device", json_falso(400, {{"message", "invalid client"}}));
    EXPECT_EQ(pedir({{"tipo", "twitch_conectar"}}), uno(aviso("Twitch no ha dado un código: invalid client")));
    {
        VariableTemporal muerto("KESTRIN_URL_TWITCH_ID", "http://127.0.0.1:" + std::to_string(puertos_libres()));
        EXPECT_EQ(pedir({{"tipo", "twitch_conectar"}}), uno(aviso("No llego a Twitch (¿hay internet?)")));
    }
    {
        VariableTemporal sin_id("KESTRIN_TWITCH_CLIENT_ID", "");
        EXPECT_EQ(pedir({{"tipo", "twitch_conectar"}}),
                  uno(aviso("Falta el Client ID de Kestrin en Twitch (lo pone el desarrollador)")));
    }
    // Still the one wait from the start: none of the three failures began another.
    EXPECT_EQ(esperas.size(), 1u);
}

TEST_F(PeticionesTwitch, OpcionesYDesconectar) {
    e.enlazar();
    auto r =
        t.atender({{"tipo", "twitch_opciones"}, {"opciones", {{"clip", false}, {"nada", true}}}, {"donde_chat", "pc"}});
    EXPECT_TRUE(r.difundir_config);
    ASSERT_TRUE(r.config.has_value());
    EXPECT_EQ((*r.config)["twitch"]["opciones"]["clip"], false);
    // Fourteen switches are stored although the request named two: the unknown "nada" is dropped
    // and the missing ones are filled in.
    EXPECT_EQ((*r.config)["twitch"]["opciones"].size(), 14u);
    EXPECT_TRUE(r.aviso.empty());
    EXPECT_EQ(e.config()["twitch"]["donde_chat"], "pc");
    // The stored tokens are protected at this write.
    EXPECT_EQ(leer(e.programa / "config.json").find("acceso-1"), std::string::npos);

    // Switches that are no object keep the stored ones.
    r = t.atender({{"tipo", "twitch_opciones"}, {"opciones", Json::array({false})}});
    EXPECT_TRUE(r.difundir_config);
    EXPECT_EQ(e.config()["twitch"]["opciones"]["clip"], false);
    // raid was never sent, so its value comes from the filling in above.
    EXPECT_EQ(e.config()["twitch"]["opciones"]["raid"], true);

    r = t.atender({{"tipo", "twitch_desconectar"}});
    EXPECT_TRUE(r.difundir_config);
    EXPECT_EQ(r.aviso, "Cuenta de Twitch desconectada");
    // Disconnecting removes the account only; preferences such as donde_chat stay.
    EXPECT_FALSE(e.config()["twitch"].contains("cuenta"));
    EXPECT_EQ(e.config()["twitch"]["donde_chat"], "pc");
    // The whole test, the disconnect included, works on the stored configuration without asking
    // Twitch for anything.
    EXPECT_TRUE(e.twitch.peticiones().empty());
}

TEST_F(PeticionesTwitch, ElChatSeAbreSoloParaUnCanalValido) {
    // Names of 2 and 26 letters, a space, letters outside ASCII, characters with a meaning in a
    // URL and an empty name are all refused without a notice.
    for (const char* canal : {"ab", "abcdefghijklmnopqrstuvwxyz", "mi canal", "ñandú", "a/b?c", ""})
        EXPECT_TRUE(pedir({{"tipo", "twitch_chat_pc"}, {"canal", canal}}).empty()) << canal;
    EXPECT_TRUE(plataforma::falsa::acciones().empty());
    EXPECT_TRUE(pedir({{"tipo", "twitch_chat_pc"}, {"canal", "Mi_Canal_9"}}).empty());
    // Capitals are accepted, but the name goes into the address in lower case.
    EXPECT_EQ(plataforma::falsa::acciones(),
              Json::array({{{"que", "web"},
                            {"url", "http://localhost:" + std::to_string(programa::PUERTO()) +
                                        "/panel/chat_pc.html?canal=mi_canal_9"}}}));
}

// The game-state receiver without sockets: who may post, which answers the
// game gets, what reaches the feed, and when the post waits for OBS.
#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "modulos/cs2.hpp"
#include "plataforma/escritorio_falso.hpp"
#include "servidor/rutas.hpp"

using namespace kestrin;
using namespace kestrin::servidor;

namespace {

const std::string TOKEN = "Xy_9-abcdefghijklmnopq";

class Cs2Gsi : public pruebas::EscritorioFalso {
protected:
    void SetUp() override {
        EscritorioFalso::SetUp();
        // The game state is shared by the whole process, so it is cleared before each test and
        // again afterwards.
        cs2::detalle::olvidar_estado();
        documento();
    }
    void TearDown() override {
        cs2::detalle::olvidar_estado();
        EscritorioFalso::TearDown();
    }
    // Keys in "extra" replace whole top-level entries and are not merged: passing "ajustes" would
    // also drop the game switch set here.
    void documento(const Json& extra = Json::object(), bool juego = true) {
        Json d = {{"clave", "ABC123"},
                  {"paginas", Json::array()},
                  {"cs2_token", TOKEN},
                  {"ajustes", {{"funciones", {{"cs2", juego}}}}}};
        for (auto it = extra.begin(); it != extra.end(); ++it) d[it.key()] = it.value();
        config(d);
    }
    // Stands for a request that has already been read; "cliente" is the sender address that the
    // receiver checks.
    static Peticion post(const std::string& cuerpo, const std::string& desde = "127.0.0.1") {
        Peticion p;
        p.metodo = "POST";
        p.ruta = "/cs2/gsi";
        p.cuerpo = cuerpo;
        p.cliente = desde;
        return p;
    }
    // "resto" is taken by value, so adding "auth" does not alter shared constants such as MAPA.
    static std::string con_token(const Json& token, Json resto = Json::object()) {
        resto["auth"] = {{"token", token}};
        return resto.dump();
    }
    // Besides returning the status, checks that the answer was immediate and had no body, whatever
    // the status is.
    static int estado_de(const std::string& cuerpo, const std::string& desde = "127.0.0.1") {
        Respuesta r = cs2_gsi(post(cuerpo, desde));
        EXPECT_FALSE(r.diferida);
        EXPECT_EQ(r.cuerpo, "");
        return r.estado;
    }
};

const Json MAPA = {{"map", {{"name", "de_vertigo"}, {"phase", "live"}}}};

}  // namespace

TEST_F(Cs2Gsi, QuienPuedeEnviar) {
    EXPECT_EQ(estado_de(con_token(TOKEN, MAPA), "127.0.0.2"), 403);
    EXPECT_EQ(estado_de(con_token(TOKEN, MAPA), "192.168.1.20"), 403);
    EXPECT_EQ(estado_de(con_token(TOKEN, MAPA), ""), 403);
    EXPECT_EQ(cs2::ultimo(), std::nullopt);
    // NaN and Infinity are not JSON, and 1e999 is too large for a double, so all of them count as
    // unreadable and give 400.
    for (const char* malo : {"", "no es json", "{\"auth\":", "[1,]", "\xFF\xFE{}", "NaN", "{\"a\": Infinity}", "1e999"})
        EXPECT_EQ(estado_de(malo), 400) << malo;
    // These bodies can be read, so they reach the token check and give 403. The token must be text
    // and match in full: one character less, one more, or the token inside an array all fail.
    const std::string tokens_malos[] = {
        "{}",
        "[]",
        "0",
        "{\"auth\": {}}",
        "{\"auth\": null}",
        con_token("otro"),
        con_token(nullptr),
        con_token(Json::array({TOKEN})),
        con_token(TOKEN.substr(1)),
        con_token(TOKEN + "x"),
    };
    for (const auto& c : tokens_malos) EXPECT_EQ(estado_de(c), 403) << c;
    EXPECT_EQ(cs2::ultimo(), std::nullopt);
    EXPECT_EQ(estado_de(con_token(TOKEN, MAPA), "::1"), 200);
    ASSERT_TRUE(cs2::ultimo());
    EXPECT_EQ((*cs2::ultimo())["mapa"], "de_vertigo");
}

TEST_F(Cs2Gsi, ElInterruptorDeLaBombaSoloTapaLoQueSeEnvia) {
    Json d = MAPA;
    d["round"] = {{"bomb", "planted"}};
    d["phase_countdowns"] = {{"phase", "bomb"}, {"phase_ends_in", 20}};
    EXPECT_EQ(estado_de(con_token(TOKEN, d)), 200);
    EXPECT_EQ((*cs2::ultimo())["bomba_queda"], 20.0);  // the stored state keeps its timers
}

TEST_F(Cs2Gsi, SinTokenGuardadoOConElJuegoApagado) {
    // Each post sends exactly what is stored and is still refused. Equality is not enough: an
    // empty token, or one stored as anything but text, lets nobody in.
    for (const Json& guardado : {Json(""), Json(nullptr), Json(0), Json(12345)}) {
        documento({{"cs2_token", guardado}});
        EXPECT_EQ(estado_de(con_token(guardado, MAPA)), 403) << guardado;
    }
    documento(Json::object(), false);
    EXPECT_EQ(estado_de(con_token(TOKEN, MAPA)), 403);
    // Even with the game switched off an unreadable body gives 400, so the body is parsed before
    // that switch is considered.
    EXPECT_EQ(estado_de("no es json"), 400);
    EXPECT_EQ(cs2::ultimo(), std::nullopt);
}

TEST_F(Cs2Gsi, UnCuerpoSinSitioParaElTokenEsUnFallo) {
    EXPECT_EQ(estado_de(con_token(TOKEN, MAPA)), 200);
    const Json antes = *cs2::ultimo();
    // These are valid JSON but have no object where the token is looked up, and they raise an
    // error instead of giving a status. The empty forms "[]", "0" and a null "auth" in the first
    // test answer 403.
    for (const char* c : {"[1]", "\"texto\"", "7", "true", "{\"auth\": \"x\"}", "{\"auth\": [1]}"})
        EXPECT_ANY_THROW(cs2_gsi(post(c))) << c;
    // A malformed post of the game: an error too, and the state stays.
    Json malo = MAPA;
    // Numbers sent as text are converted, so "1e999" and the "nan" below fail for not being finite
    // values. The comparison at the end shows that nothing of such a post is stored.
    malo["map"]["round"] = "1e999";
    EXPECT_THROW(cs2_gsi(post(con_token(TOKEN, malo))), ErrorValidacion);
    malo = MAPA;
    malo["phase_countdowns"] = {{"phase", "bomb"}, {"phase_ends_in", "nan"}};
    EXPECT_THROW(cs2_gsi(post(con_token(TOKEN, malo))), ErrorValidacion);
    EXPECT_EQ(cs2::ultimo(), antes);
}

TEST_F(Cs2Gsi, ElAceEsperaAObsSoloConObsAce) {
    // Five kills in one round are the ace.
    Json ace = {{"map", {{"name", "de_vertigo"}, {"phase", "live"}, {"round", 3}}},
                {"player", {{"state", {{"round_kills", 5}}}}}};
    // Without the switch the ace only counts.
    EXPECT_EQ(estado_de(con_token(TOKEN, ace)), 200);
    EXPECT_TRUE(cs2::eventos().empty());  // taken by the receiver

    documento({{"cs2", {{"obs_ace", true}}}, {"obs", {{"host", "127.0.0.1"}}}});
    // Moves to another round, so that this is a new ace and not a repeat of the one already
    // counted in round 3.
    ace["map"]["round"] = 4;
    Respuesta r = cs2_gsi(post(con_token(TOKEN, ace)));
    ASSERT_TRUE(r.diferida);  // the replay blocks: the rest of the post goes to a worker
    // Calls the deferred part in the test's own thread; its result is the final answer to the
    // post.
    EXPECT_EQ(r.diferida().estado, 200);
    // A post without an ace answers at once.
    ace["player"]["state"]["round_kills"] = 1;
    EXPECT_EQ(estado_de(con_token(TOKEN, ace)), 200);
}

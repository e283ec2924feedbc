// The game's state posts against the running program: a test instance told
// to set up the game (KESTRIN_PRUEBA_CS2=1) with a Steam tree in its HOME,
// the CS2 feature on and no CS2 page yet; tablets paired over the WebSocket.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/steam_falso.hpp"
#include "comun/json.hpp"
#include "modulos/cs2.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
namespace fs = std::filesystem;

namespace {

// Starting is kept apart from SetUp so that a test can put its own files in place first. The key
// and the token are empty until arrancar has run, so tableta and enviar come after it.
class Cs2GsiWs : public ::testing::Test {
protected:
    Programa p;
    // Directory of the Steam tree where the game's file is looked for once the program has
    // started.
    fs::path cfg;
    std::string clave, token;

    void SetUp() override {
        cfg = SteamFalso(p / "casa").tipico();
        Json doc = json::leer(leer(p / "config_por_defecto.json"));
        // This replaces the whole ajustes object, leaving cs2 as the one function set explicitly.
        doc["ajustes"] = {{"funciones", {{"cs2", true}}}};
        escribir(p / "config.json", json::escribir(doc, 2) + "\n");
        p.entorno["KESTRIN_PRUEBA_CS2"] = "1";
        p.puertos_fijos = true;  // the game's file names the port before the listener opens
    }
    void arrancar() {
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        // The configuration is read again after the program is ready because the token is taken
        // from what the start saved, not from what SetUp wrote.
        const Json doc = json::leer(leer(p / "config.json"));
        clave = doc["clave"].get<std::string>();
        token = doc["cs2_token"].get<std::string>();
    }
    // Google Test's ASSERT macros need a function that returns void, so a failed pairing is
    // recorded with EXPECT and the empty pointer goes back to the caller.
    std::unique_ptr<ClienteWs> tableta(Json* config = nullptr) {
        auto ws = emparejar(p.puerto(), clave, config);
        EXPECT_TRUE(ws) << p.log();
        return ws;
    }
    // Returns the HTTP status. The body is taken by value, so the token is added to a copy and the
    // caller's object can be sent again. A body that brings its own auth keeps it, and a
    // non-object is sent as it is.
    int enviar(Json d, const std::string& desde = "127.0.0.1", const ListaCabeceras& cabeceras = {}) {
        if (d.is_object() && !d.contains("auth")) d["auth"] = {{"token", token}};
        return enviar_texto(d.dump(), desde, cabeceras);
    }
    // Sends the body untouched, for posts that are not JSON or carry a wrong token.
    int enviar_texto(const std::string& cuerpo, const std::string& desde = "127.0.0.1",
                     const ListaCabeceras& cabeceras = {}) {
        PeticionHttp h;
        h.metodo = "POST";
        h.ruta = "/cs2/gsi";
        h.cuerpo = cuerpo;
        h.cabeceras = cabeceras;
        return pedir_http(p.puerto(), h, desde).estado;
    }
    // A post about the PC's own player on de_overpass.
    static Json partida(const std::string& fase, int ronda, int danio, int ct, int t) {
        return {{"provider", {{"steamid", "76561190000000001"}}},
                {"map",
                 {{"name", "de_overpass"},
                  {"mode", "competitive"},
                  {"phase", fase},
                  {"round", ronda},
                  {"team_ct", {{"score", ct}}},
                  {"team_t", {{"score", t}}}}},
                {"round", {{"phase", "live"}}},
                {"player",
                 {{"steamid", "76561190000000001"},
                  {"team", "CT"},
                  {"state", {{"round_totaldmg", danio}, {"round_kills", 1}}}}}};
    }
};

}  // namespace

TEST_F(Cs2GsiWs, ElArranqueAnadeLasPaginasYElToken) {
    arrancar();
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{22}"))) << token;
    // The game's file must hold the same token as the configuration, as posts are accepted by it.
    EXPECT_NE(leer(cfg / cs2::ARCHIVO).find("\"token\" \"" + token + "\""), std::string::npos);
    const Json paginas = json::leer(leer(p / "config.json"))["paginas"];
    // The three pages already in the configuration stay in front and the nine new ones follow, so
    // index 3 is "Partida", 4 is "Compras" and 9 is "Chat y voz".
    ASSERT_EQ(paginas.size(), 3u + 9u);
    std::vector<std::string> nombres;
    for (std::size_t i = 3; i < paginas.size(); ++i) {
        nombres.push_back(paginas[i]["nombre"].get<std::string>());
        EXPECT_EQ(paginas[i]["seccion"], "cs2");
    }
    EXPECT_EQ(nombres, (std::vector<std::string>{"Partida", "Compras", "Miras", "Juego", "Práctica", "Lineups",
                                                 "Chat y voz", "Historial", "Servidores"}));
    EXPECT_EQ(paginas[3]["apps"], (Json{"cs2.exe", "cs2"}));
    EXPECT_EQ(paginas[4]["tipo"], "botones");
    EXPECT_EQ(paginas[4]["botones"].size(), 13u);
    EXPECT_EQ(paginas[9]["botones"].size(), 7u);
    // The tablet gets the pages as the configuration holds them.
    Json config;
    auto ws = tableta(&config);
    EXPECT_EQ(config["paginas"].size(), 12u);
}

TEST_F(Cs2GsiWs, LosEnviosYSusRespuestas) {
    arrancar();
    auto ws = tableta();
    // The post has no player, teams or weapons, yet the state sent to the tablet must still carry
    // its full set of keys, in a fixed order. Round 4 in the post is shown as round 5.
    Json d = {{"map", {{"name", "de_ancient"}, {"phase", "live"}, {"round", 4}}},
              {"round", {{"phase", "live"}, {"bomb", "planted"}}},
              {"phase_countdowns", {{"phase", "bomb"}, {"phase_ends_in", "30.5"}}}};
    EXPECT_EQ(enviar(d), 200);
    auto m = recibir_salvo_empuje(*ws);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["tipo"], "cs2");
    const Json estado = (*m)["datos"];
    std::vector<std::string> claves;
    for (auto it = estado.begin(); it != estado.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"hay", "mapa", "modo", "fase_mapa", "ronda", "fase", "ganador", "bomba",
                                                "bomba_queda", "ronda_queda", "ct", "t", "jugador", "stats", "arma",
                                                "granadas", "hora"}));
    EXPECT_EQ(estado["mapa"], "de_ancient");
    EXPECT_EQ(estado["ronda"], 5);
    EXPECT_EQ(estado["bomba"], "planted");
    EXPECT_EQ(estado["bomba_queda"], nullptr);  // the `bomba` switch is off
    EXPECT_EQ(estado["ronda_queda"], nullptr);

    // Text that does not parse gives 400. A wrong token, another source address or a foreign Host
    // gives 403. JSON that parses but has an unusable shape, such as an array or a round of "inf",
    // gives 500.
    EXPECT_EQ(enviar_texto("no es json"), 400);
    EXPECT_EQ(enviar_texto(Json{{"auth", {{"token", token + "x"}}}, {"map", {{"name", "de_x"}}}}.dump()), 403);
    EXPECT_EQ(enviar(d, "127.0.0.2"), 403);
    EXPECT_EQ(enviar(d, "127.0.0.1", {{"Host", "juegos.example.com"}}), 403);
    EXPECT_EQ(enviar_texto("[1, 2]"), 500);
    Json roto = d;
    roto["map"]["round"] = "inf";
    EXPECT_EQ(enviar(roto), 500);

    // None of those reached the tablets; a tablet that pairs now gets the
    // state of the accepted post, as the game link kept it.
    auto nueva = tableta();
    ASSERT_TRUE(nueva);
    auto s = recibir_salvo_empuje(*nueva);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["tipo"], "cs2");
    // An equal hora shows that the new tablet got the kept state and not one built when it paired.
    EXPECT_EQ((*s)["datos"]["hora"], estado["hora"]);
    EXPECT_EQ(recibir_salvo_empuje(*ws, std::chrono::milliseconds(300)), std::nullopt);
}

TEST_F(Cs2GsiWs, UnaPartidaTerminadaVaAlHistorial) {
    // The unreadable history must exist before the start. Its text is expected to survive in the
    // .ilegible copy while a new list takes its place.
    escribir(p / "cs2_historial.json", "{esto no es una lista");
    arrancar();
    auto ws = tableta();
    // The warmup post does not count. The three rounds bring 100, 250 and 0 damage, so the average
    // is 350 / 3 = 116.67, rounded to 117. The player is on CT, which ends 2 to 1 ahead, hence
    // "victoria".
    const Json envios[] = {partida("warmup", 0, 0, 0, 0), partida("live", 0, 100, 1, 0), partida("live", 1, 250, 1, 1),
                           partida("live", 2, 0, 2, 1), partida("gameover", 2, 0, 2, 1)};
    for (const auto& e : envios) EXPECT_EQ(enviar(e), 200);
    std::vector<Json> llegados;
    // Five posts give five states plus one history message, so the loop stops at six. If one is
    // missing, two seconds of silence end the loop and the size check fails instead of the test
    // hanging.
    while (auto m = recibir_salvo_empuje(*ws, std::chrono::milliseconds(2000))) {
        llegados.push_back(*m);
        if (llegados.size() == 6) break;
    }
    ASSERT_EQ(llegados.size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(llegados[i]["tipo"], "cs2") << i;
    EXPECT_EQ(llegados[4]["tipo"], "cs2_historial");  // before the state of the same post
    EXPECT_EQ(llegados[5]["tipo"], "cs2");
    EXPECT_EQ(llegados[5]["datos"]["fase_mapa"], "gameover");
    const Json lista = llegados[4]["lista"];
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["adr"], 117);
    EXPECT_EQ(lista[0]["resultado"], "victoria");
    // The file on disk must match the list that was pushed to the tablets.
    EXPECT_EQ(json::leer(leer(p / "cs2_historial.json")), lista);
    EXPECT_EQ(leer(p / "cs2_historial.json.ilegible"), "{esto no es una lista");
    EXPECT_NE(p.log().find("WARNING El historial de CS2 no se podía leer"), std::string::npos) << p.log();

    // Asking for the history returns the same list without a new post from the game.
    ws->enviar({{"tipo", "cs2_historial"}});
    auto r = recibir_salvo_empuje(*ws);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Json{{"tipo", "cs2_historial"}, {"lista", lista}}));
}

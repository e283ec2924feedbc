// The game-state feed and the match tracker with a clock of the test's own:
// what each post becomes, the bomb timer across posts, the last state's age,
// the events, and the summaries written to cs2_historial.json.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>

#include "apoyo/apoyo.hpp"
#include "comun/programa.hpp"
#include "comun/reloj.hpp"
#include "modulos/cs2.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// The module keeps its state between calls: the last post, the plant time, the match and the
// queued events. This fixture clears it around each test and gives the module a folder and a clock
// of its own.
class Cs2Estado : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal carpeta;
    // Seconds since 1970. Tests move time by changing this field, with no waiting.
    double hora = 1'700'000'000.0;

    void SetUp() override {
        programa::fijar_carpeta(carpeta.ruta());
        // The lambda reads the field through this, so later changes to hora are seen at the next
        // call.
        reloj::fijar_para_tests([this] { return hora; });
        cs2::detalle::olvidar_estado();
    }
    void TearDown() override {
        cs2::detalle::olvidar_estado();
        // The clock must not outlive the fixture, because its lambda points to this object.
        reloj::fijar_para_tests(nullptr);
    }
    // Reads the file itself and not through cs2::historial(), so a test sees what was really
    // written.
    Json historial_en_disco() { return json::leer(pruebas::leer(cs2::HISTORIAL())); }
};

// A post about the PC's own player on de_dust2.
Json envio(const std::string& fase_mapa, int ronda, int danio = 0, int kills = 0, int ct = 0, int t = 0,
           const std::string& equipo = "CT") {
    // The provider and the player share one id, which is what makes the tracker count the post.
    // "round" is the number of finished rounds, so with the phase "live" a ronda of 0 is played as
    // round 1. The match_stats are fixed, as the tests look only at whether they are carried over.
    return {{"provider", {{"steamid", "76561190000000001"}}},
            {"map",
             {{"name", "de_dust2"},
              {"mode", "competitive"},
              {"phase", fase_mapa},
              {"round", ronda},
              {"team_ct", {{"score", ct}}},
              {"team_t", {{"score", t}}}}},
            {"round", {{"phase", "live"}}},
            {"player",
             {{"steamid", "76561190000000001"},
              {"team", equipo},
              {"state", {{"round_kills", kills}, {"round_totaldmg", danio}}},
              {"match_stats", {{"kills", 20}, {"assists", 3}, {"deaths", 10}, {"mvps", 2}, {"score", 50}}}}}};
}

}  // namespace

// An empty post is valid and gives the full shape with defaults, so the tablet can rely on the
// fields being there. The round is 1 because none is finished, and the player counts as the PC's
// own while no provider id is known.
TEST_F(Cs2Estado, UnEnvioVacio) {
    const Json e = cs2::procesar(Json::object());
    const Json esperado = Json::parse(R"({
        "hay": false, "mapa": "", "modo": "", "fase_mapa": "", "ronda": 1, "fase": "", "ganador": null,
        "bomba": null, "bomba_queda": null, "ronda_queda": null,
        "ct": {"puntos": 0, "nombre": ""}, "t": {"puntos": 0, "nombre": ""},
        "jugador": {"nombre": "", "yo": true, "equipo": "", "vida": null, "chaleco": null, "casco": false,
                    "kit": false, "dinero": null, "cegado": 0, "quemando": 0, "kills_ronda": 0, "hs_ronda": 0,
                    "valor_equipo": null},
        "stats": {"kills": 0, "assists": 0, "deaths": 0, "mvps": 0, "score": 0},
        "arma": null, "granadas": [], "hora": 1700000000.0})");
    EXPECT_EQ(json::escribir_compacto(e), json::escribir_compacto(esperado));  // keys in order too
    EXPECT_EQ(cs2::ultimo(), e);
    EXPECT_TRUE(cs2::eventos().empty());
    // No id has arrived yet, which is different from an empty one.
    EXPECT_FALSE(cs2::steamid_ultimo());
    // Empty sections of any kind count as empty objects.
    EXPECT_EQ(cs2::procesar({{"map", false}, {"player", ""}, {"round", Json::array()}, {"provider", 0}})["hay"], false);
}

TEST_F(Cs2Estado, MapaRondaYJugador) {
    // The posted round counts finished rounds, so one is added unless the phase is "over": 7 gives
    // 8 while live and 7 when over. Text with blanks around a whole number is accepted, 7.9 is cut
    // to 7 before adding, and null counts as 0. Of a workshop map's path only the last part is
    // kept.
    struct {
        Json mapa;
        Json ronda;
        const char* nombre;
        int esperada;
    } casos[] = {
        {{{"name", "workshop/123456/de_nuke"}, {"round", 7}}, {{"phase", "live"}}, "de_nuke", 8},
        {{{"name", "de_mirage"}, {"round", 7}}, {{"phase", "freezetime"}}, "de_mirage", 8},
        {{{"name", "de_mirage"}, {"round", 7}}, {{"phase", "over"}}, "de_mirage", 7},
        {{{"name", "de_mirage"}, {"round", " 7 "}}, Json::object(), "de_mirage", 8},
        {{{"name", "de_mirage"}, {"round", 7.9}}, Json::object(), "de_mirage", 8},
        {{{"round", nullptr}}, {{"phase", "over"}}, "", 0},
    };
    for (const auto& c : casos) {
        const Json e = cs2::procesar({{"map", c.mapa}, {"round", c.ronda}});
        EXPECT_EQ(e["mapa"], c.nombre) << c.mapa;
        EXPECT_EQ(e["ronda"], c.esperada) << c.mapa;
        // A map section that is not empty is enough, even when its only field is null, as in the
        // last case.
        EXPECT_TRUE(e["hay"]);
    }
    // A key that is there with null gives null; the player's figures pass as posted.
    Json e =
        cs2::procesar({{"map", {{"mode", nullptr}, {"team_t", {{"score", 4}, {"name", "Rojos"}}}}},
                       {"player", {{"name", "yo"}, {"state", {{"health", 87}, {"helmet", true}, {"money", "800"}}}}}});
    EXPECT_EQ(e["modo"], nullptr);
    EXPECT_EQ(e["t"], (Json{{"puntos", 4}, {"nombre", "Rojos"}}));
    EXPECT_EQ(e["jugador"]["vida"], 87);
    // Still the text "800": this figure is not converted, unlike the round and the countdowns.
    EXPECT_EQ(e["jugador"]["dinero"], "800");
    EXPECT_TRUE(e["jugador"]["casco"]);
    EXPECT_FALSE(e["jugador"]["kit"]);
}

// The player is taken for the PC's own unless the provider gives an id and the player's differs. A
// player without an id counts as different once the provider has one.
TEST_F(Cs2Estado, ElJugadorEsElDelPcYSuSteamId) {
    EXPECT_TRUE(cs2::procesar({{"player", {{"steamid", "2"}}}})["jugador"]["yo"]);
    EXPECT_FALSE(cs2::steamid_ultimo());
    EXPECT_TRUE(cs2::procesar({{"provider", {{"steamid", "1"}}}, {"player", {{"steamid", "1"}}}})["jugador"]["yo"]);
    EXPECT_FALSE(cs2::procesar({{"provider", {{"steamid", "1"}}}, {"player", {{"steamid", "2"}}}})["jugador"]["yo"]);
    EXPECT_FALSE(cs2::procesar({{"provider", {{"steamid", "1"}}}, {"player", {{"name", "x"}}}})["jugador"]["yo"]);
    EXPECT_EQ(cs2::steamid_ultimo(), "1");
    // Neither an empty id nor a post without a provider erases the id already known.
    cs2::procesar({{"provider", {{"steamid", ""}}}});
    cs2::procesar(Json::object());
    EXPECT_EQ(cs2::steamid_ultimo(), "1");
    // Sent as a number above 2^53, it must reach the text without going through a double, which
    // would change its last digits.
    cs2::procesar({{"provider", {{"steamid", 76561190000000009ULL}}}});
    EXPECT_EQ(cs2::steamid_ultimo(), "76561190000000009");
}

TEST_F(Cs2Estado, ElTemporizadorDeLaBomba) {
    // Leaves "phase_countdowns" out of the post altogether when no countdown is given, so that the
    // module has to use its own plant time.
    auto con = [](const Json& ronda, const Json& cuenta = Json()) {
        Json d = {{"round", ronda}};
        if (!cuenta.is_null()) d["phase_countdowns"] = cuenta;
        return cs2::procesar(d);
    };
    const Json plantada = {{"bomb", "planted"}};
    // The first "planted" post starts a count of 40 seconds.
    EXPECT_EQ(con(plantada)["bomba_queda"], 40.0);
    hora += 15;
    EXPECT_EQ(con(plantada)["bomba_queda"], 25.0);  // the plant time does not move
    // 50 seconds have now passed since the plant, 10 more than the bomb lasts.
    hora += 35;
    EXPECT_EQ(con(plantada)["bomba_queda"], 0.0);  // never below zero
    // The game's own countdown wins while its phase is "bomb".
    Json e = con(plantada, {{"phase", "bomb"}, {"phase_ends_in", "31.2"}});
    // The countdown arrives as text and is turned into a number. While it belongs to the bomb, no
    // time is given for the round.
    EXPECT_EQ(e["bomba_queda"], 31.2);
    EXPECT_EQ(e["ronda_queda"], nullptr);
    // The 5 seconds posted belong to the phase "live" and say nothing about the bomb, so the
    // module's own count, already at zero, is used.
    EXPECT_EQ(con(plantada, {{"phase", "live"}, {"phase_ends_in", 5}})["bomba_queda"], 0.0);
    // Defused, exploded or absent: the plant time goes.
    EXPECT_EQ(con({{"bomb", "defused"}})["bomba_queda"], nullptr);
    EXPECT_EQ(con(Json::object(), {{"phase", "bomb"}, {"phase_ends_in", 12.5}})["bomba_queda"], 12.5);
    // A plant time left over from before would give 0 here. Getting 40 again proves that it was
    // cleared and that this post starts a new count.
    hora += 100;
    EXPECT_EQ(con(plantada)["bomba_queda"], 40.0);
    EXPECT_EQ(con(Json::object())["bomba_queda"], nullptr);

    // Four phases give a time for the round. A missing or null figure, or another phase such as
    // "paused", gives null and not an error.
    struct {
        Json cuenta;
        Json queda;
    } rondas[] = {
        {{{"phase", "freezetime"}, {"phase_ends_in", 14.8}}, 14.8},
        {{{"phase", "live"}, {"phase_ends_in", "90"}}, 90.0},
        {{{"phase", "warmup"}, {"phase_ends_in", 3}}, 3.0},
        {{{"phase", "over"}, {"phase_ends_in", 7}}, 7.0},
        {{{"phase", "freezetime"}}, nullptr},
        {{{"phase", "freezetime"}, {"phase_ends_in", nullptr}}, nullptr},
        {{{"phase", "paused"}, {"phase_ends_in", 9}}, nullptr},
    };
    for (const auto& r : rondas) EXPECT_EQ(con(Json::object(), r.cuenta)["ronda_queda"], r.queda) << r.cuenta;
}

// The grenade list has one entry per grenade carried: a reserve of 2 gives two flashbangs, and a
// reserve of 0 still gives one smoke, since the weapon is in the post.
TEST_F(Cs2Estado, GranadasYArmaActiva) {
    Json armas = {
        {"weapon_0", {{"name", "weapon_knife"}, {"type", "Knife"}, {"state", "active"}}},
        {"weapon_1", {{"name", "weapon_flashbang"}, {"type", "Grenade"}, {"state", "holstered"}, {"ammo_reserve", 2}}},
        {"weapon_2", {{"name", "weapon_smokegrenade"}, {"type", "Grenade"}, {"ammo_reserve", 0}}},
        {"weapon_3",
         {{"name", "weapon_ak47"},
          {"type", "Rifle"},
          {"state", "active"},
          {"ammo_clip", 30},
          {"ammo_clip_max", 30},
          {"ammo_reserve", 90}}}};
    Json e = cs2::procesar({{"player", {{"weapons", armas}}}});
    EXPECT_EQ(e["granadas"], (Json{"flashbang", "flashbang", "smokegrenade"}));
    // The knife is marked active too, but the rifle is the one reported. Comparing the compact
    // text also fixes the order of the fields.
    EXPECT_EQ(json::escribir_compacto(e["arma"]),
              R"({"nombre":"ak47","tipo":"Rifle","cargador":30,"cargador_max":30,"reserva":90})");
    armas.erase("weapon_3");
    armas["weapon_0"]["state"] = "holstered";
    armas["weapon_2"]["state"] = "active";
    // A grenade in the hand is reported like any other weapon.
    EXPECT_EQ(cs2::procesar({{"player", {{"weapons", armas}}}})["arma"]["nombre"], "smokegrenade");
    armas["weapon_2"]["state"] = "holstered";
    EXPECT_EQ(cs2::procesar({{"player", {{"weapons", armas}}}})["arma"], nullptr);
}

TEST_F(Cs2Estado, UltimoCaducaALos30Segundos) {
    EXPECT_EQ(cs2::ultimo(), std::nullopt);
    // Times below are set from the arrival and not added to one another, so each step shows its
    // exact age: 29.9 seconds is still valid and 30 is not.
    const double llegada = hora;
    cs2::procesar({{"map", {{"name", "de_inferno"}}}});
    hora = llegada + 29.9;
    ASSERT_TRUE(cs2::ultimo());
    EXPECT_EQ((*cs2::ultimo())["mapa"], "de_inferno");
    hora = llegada + 30;
    EXPECT_EQ(cs2::ultimo(), std::nullopt);
    hora = llegada + 100;
    EXPECT_EQ(cs2::ultimo(), std::nullopt);
}

// A post is taken whole or not at all. Each malformed one must throw ErrorValidacion and leave the
// last state, the known id and the plant time untouched.
TEST_F(Cs2Estado, UnEnvioMalFormadoDejaElEstado) {
    cs2::procesar({{"map", {{"name", "de_anubis"}}}, {"provider", {{"steamid", "7"}}}});
    const double antes = hora;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One grenade whose reserve is the value under test. That value decides how many entries the
    // list gets, so text, nan and a figure as large as 100000 must be refused.
    auto granada = [](const Json& reserva) {
        return Json{
            {"player",
             {{"weapons", {{"w", {{"name", "weapon_hegrenade"}, {"type", "Grenade"}, {"ammo_reserve", reserva}}}}}}}};
    };
    auto cuenta = [](const char* fase, const Json& v) {
        return Json{{"phase_countdowns", {{"phase", fase}, {"phase_ends_in", v}}}};
    };
    // Sections that are not empty but of the wrong kind come first, then rounds that are not whole
    // numbers in range, then grenade counts and countdowns. The text "7.0" is refused although the
    // number 7.9 is accepted elsewhere. The largest 64-bit round is refused too; adding one to it
    // would overflow.
    const Json malos[] = {
        {{"map", "de_dust2"}},
        {{"provider", "x"}},
        {{"player", {{"state", Json::array({1})}}}},
        {{"map", {{"team_ct", 3}}}},
        {{"player", {{"weapons", {{"w", "weapon_ak47"}}}}}},
        {{"map", {{"round", "siete"}}}},
        {{"map", {{"round", "7.0"}}}},
        {{"map", {{"round", inf}}}},
        {{"map", {{"round", "1e999"}}}},
        {{"map", {{"round", 1e30}}}},
        {{"map", {{"round", std::numeric_limits<std::int64_t>::max()}}}},
        granada("dos"),
        granada(nan),
        granada(100000),
        cuenta("bomb", "nan"),
        cuenta("bomb", "inf"),
        cuenta("live", "Infinity"),
        cuenta("freezetime", nan),
        cuenta("over", "1e999"),
        cuenta("warmup", Json::array()),
        Json::array({1}),
    };
    // Moves the clock so that a state replaced by mistake would carry another "hora" and be
    // noticed.
    hora += 1;
    for (const auto& d : malos) {
        EXPECT_THROW(cs2::procesar(d), ErrorValidacion) << d;
        // Stops here if there is no state, because the next line reads through it.
        ASSERT_TRUE(cs2::ultimo());
        EXPECT_EQ((*cs2::ultimo())["hora"], antes) << d;
    }
    EXPECT_EQ(cs2::steamid_ultimo(), "7");
    // A bomb countdown that fails does not start a plant time either.
    EXPECT_THROW(cs2::procesar({{"round", {{"bomb", "planted"}}},
                                {"phase_countdowns", {{"phase", "bomb"}, {"phase_ends_in", "x"}}}}),
                 ErrorValidacion);
    // Had the refused post started the count, 30 seconds would be left instead of 40.
    hora += 10;
    EXPECT_EQ(cs2::procesar({{"round", {{"bomb", "planted"}}}})["bomba_queda"], 40.0);
}

// ---- The match tracker ----

TEST_F(Cs2Estado, UnaPartidaEntera) {
    // Every warmup post starts the match again: only the last one counts.
    cs2::procesar(envio("warmup", 0, 500));
    cs2::procesar(envio("warmup", 0, 500));
    // This post has no damage, so the 500 of the two before it must not reach the average.
    cs2::procesar(envio("warmup", 0));
    cs2::procesar(envio("live", 0, 30, 1));
    cs2::procesar(envio("live", 0, 80, 2));
    cs2::procesar(envio("live", 0, 100, 2, 1, 0));  // round 1: the highest figure counts
    // Round 2 adds its 250 to the 100 of round 1. With a final score of 2 to 1 that is 350 over 3
    // rounds, 116.67, which gives the 117 expected below.
    cs2::procesar(envio("live", 1, 250, 3, 1, 0));
    cs2::procesar(envio("live", 2, 0, 0, 1, 1));
    // Nothing is written while the match is being played; the summary waits for "gameover".
    EXPECT_FALSE(fs::exists(cs2::HISTORIAL()));
    EXPECT_TRUE(cs2::eventos().empty());
    cs2::procesar(envio("gameover", 2, 0, 0, 2, 1));
    EXPECT_EQ(cs2::eventos(), std::vector<std::string>{"fin"});
    // Reading the events empties the queue, so each one is delivered once.
    EXPECT_TRUE(cs2::eventos().empty());

    const std::string texto = pruebas::leer(cs2::HISTORIAL());
    const Json lista = json::leer(texto);
    EXPECT_EQ(texto, json::escribir(lista, 1));  // one blank per level, no final line end
    ASSERT_EQ(lista.size(), 1u);
    char fecha[32];
    // The date is written in local time and taken from the test's clock, so the expected text is
    // worked out the same way and does not depend on the machine's zone.
    const std::time_t t = static_cast<std::time_t>(hora);
    std::tm local{};
    ::localtime_r(&t, &local);
    std::strftime(fecha, sizeof fecha, "%Y-%m-%d %H:%M", &local);
    const Json esperado = {{"fecha", fecha},
                           {"mapa", "de_dust2"},
                           {"modo", "competitive"},
                           {"mios", 2},
                           {"suyos", 1},
                           {"resultado", "victoria"},
                           {"stats", {{"kills", 20}, {"assists", 3}, {"deaths", 10}, {"mvps", 2}, {"score", 50}}},
                           {"adr", 117},
                           {"mejor_ronda", {{"ronda", 2}, {"kills", 3}}},
                           {"aces", 0}};
    // Compared as text because the order of the fields is part of what is checked.
    EXPECT_EQ(json::escribir_compacto(lista[0]), json::escribir_compacto(esperado));
    EXPECT_EQ(cs2::historial(), lista);

    // Later posts of the same match raise and write nothing.
    cs2::procesar(envio("gameover", 2, 0, 0, 2, 1));
    // Five kills would be an ace in a match being followed, but this one is already closed.
    cs2::procesar(envio("live", 3, 90, 5, 2, 1));
    EXPECT_TRUE(cs2::eventos().empty());
    EXPECT_EQ(pruebas::leer(cs2::HISTORIAL()), texto);
    // A new match on the same map without a warmup is not followed; with one it is.
    cs2::procesar(envio("gameover", 3, 0, 0, 2, 2));
    EXPECT_TRUE(cs2::eventos().empty());
    cs2::procesar(envio("warmup", 0));
    // A match that ends 0 to 0 is saved as well.
    cs2::procesar(envio("gameover", 0, 0, 0, 0, 0));
    EXPECT_EQ(cs2::eventos(), std::vector<std::string>{"fin"});
    EXPECT_EQ(historial_en_disco().size(), 2u);
}

TEST_F(Cs2Estado, QuePostsCuentan) {
    // Nothing tracked: a gameover or any other phase but warmup and live starts nothing.
    cs2::procesar(envio("gameover", 5, 100, 5));
    cs2::procesar(envio("intermission", 5, 100, 5));
    // Not the PC's player, or no map: ignored.
    Json otro = envio("live", 1, 100, 5);
    // The provider's id stays the same, so this is a post about someone else, as when watching
    // another player after dying.
    otro["player"]["steamid"] = "76561190000000002";
    cs2::procesar(otro);
    Json sin_mapa = envio("live", 1, 100, 5);
    sin_mapa["map"]["name"] = "";
    cs2::procesar(sin_mapa);
    EXPECT_TRUE(cs2::eventos().empty());
    // Joining a match under way ("live" on another map) starts one; other phases keep counting it.
    cs2::procesar(envio("live", 3, 100, 5));
    cs2::procesar(envio("intermission", 4, 0, 5));
    // The gameover comes with another player's figures and is ignored: the events below have no
    // "fin", and the match goes on.
    otro["map"]["phase"] = "gameover";
    cs2::procesar(otro);
    EXPECT_EQ(cs2::eventos(), (std::vector<std::string>{"ace", "ace"}));
    Json nuke = envio("live", 0, 50, 1);
    // Another map name with the phase "live" starts a new match in place of the one being
    // followed.
    nuke["map"]["name"] = "de_nuke";
    cs2::procesar(nuke);
    nuke["map"]["phase"] = "gameover";
    nuke["map"]["team_t"]["score"] = 3;
    cs2::procesar(nuke);
    EXPECT_EQ(cs2::eventos(), std::vector<std::string>{"fin"});
    const Json r = historial_en_disco()[0];
    EXPECT_EQ(r["mapa"], "de_nuke");  // the match of de_dust2 was dropped unsaved
    // The two aces went with the dropped match and do not pass to this one.
    EXPECT_EQ(r["aces"], 0);
    EXPECT_EQ(r["adr"], 17);  // 50 over 3 rounds
}

TEST_F(Cs2Estado, AcesYMejorRonda) {
    cs2::procesar(envio("warmup", 0));
    cs2::procesar(envio("live", 1, 0, 3));
    cs2::procesar(envio("live", 2, 0, 1));
    // The same round comes in many posts with the same kills, and its ace is announced once.
    for (int i = 0; i < 10; ++i) cs2::procesar(envio("live", 3, 0, 5));
    EXPECT_EQ(cs2::eventos(), std::vector<std::string>{"ace"});
    cs2::procesar(envio("live", 4, 0, 3));
    // Posted round 8 is played as round 9. Six kills count as an ace too, and the last round is
    // counted before the match is closed, so "ace" comes before "fin".
    cs2::procesar(envio("gameover", 8, 0, 6, 5, 4));  // an ace in the last round, then the end
    EXPECT_EQ(cs2::eventos(), (std::vector<std::string>{"ace", "fin"}));
    EXPECT_TRUE(cs2::eventos().empty());
    const Json r = historial_en_disco()[0];
    // Rounds 4 and 9, the two with five kills or more.
    EXPECT_EQ(r["aces"], 2);
    EXPECT_EQ(r["mejor_ronda"], (Json{{"ronda", 9}, {"kills", 6}}));
    // Without damage the average is null and not 0.
    EXPECT_EQ(r["adr"], nullptr);  // no damage at all

    // A tie goes to the round counted first.
    cs2::procesar(envio("warmup", 0));
    cs2::procesar(envio("live", 1, 0, 3));
    cs2::procesar(envio("live", 4, 0, 3));
    cs2::procesar(envio("live", 2, 0, 2));
    cs2::procesar(envio("gameover", 5, 0, 0, 1, 3));
    // Rounds 2 and 5 both have three kills and the earlier one stays. The newest summary is first
    // in the file, hence the index 0.
    EXPECT_EQ(historial_en_disco()[0]["mejor_ronda"], (Json{{"ronda", 2}, {"kills", 3}}));
}

TEST_F(Cs2Estado, ResultadoYAdr) {
    // Only "CT" takes the CT score as the player's own; an empty team is counted like "T". The
    // average divides the sum of the rounds' damage by the rounds in the score, so 100 and 150 at
    // 2 to 2 give 62.5 and then 62.
    struct {
        const char* equipo;
        int ct, t;
        std::vector<int> danios;
        int mios, suyos;
        const char* resultado;
        Json adr;
    } casos[] = {
        {"CT", 13, 11, {}, 13, 11, "victoria", nullptr},
        {"T", 13, 11, {}, 11, 13, "derrota", nullptr},
        {"", 13, 11, {}, 11, 13, "derrota", nullptr},
        {"CT", 12, 12, {}, 12, 12, "empate", nullptr},
        {"CT", 2, 2, {100, 150}, 2, 2, "empate", 62},  // 250 over 4 rounds: 62.5, halves to even
        {"CT", 2, 1, {100, 250, 0}, 2, 1, "victoria", 117},
        {"CT", 0, 0, {30}, 0, 0, "empate", 30},  // at least one round played
    };
    for (const auto& c : casos) {
        // The warmup starts the match again, so one case's damage does not reach the next.
        cs2::procesar(envio("warmup", 0, 0, 0, 0, 0, c.equipo));
        // Each figure goes in a round of its own; within one round only the highest would count.
        for (std::size_t i = 0; i < c.danios.size(); ++i)
            cs2::procesar(envio("live", static_cast<int>(i), c.danios[i], 0, c.ct, c.t, c.equipo));
        cs2::procesar(envio("gameover", 30, 0, 0, c.ct, c.t, c.equipo));
        const Json r = historial_en_disco()[0];
        EXPECT_EQ(r["mios"], c.mios) << c.equipo << c.ct << c.t;
        EXPECT_EQ(r["suyos"], c.suyos);
        EXPECT_EQ(r["resultado"], c.resultado);
        EXPECT_EQ(r["adr"], c.adr);
    }
    // One summary per case, none merged or skipped.
    EXPECT_EQ(historial_en_disco().size(), std::size(casos));
}

TEST_F(Cs2Estado, ElHistorialGuardaLas50Ultimas) {
    Json viejo = Json::array();
    // The old entries are not real summaries, which shows that they are kept as they are, whatever
    // their fields.
    for (int i = 0; i < 50; ++i) viejo.push_back({{"n", i}});
    pruebas::escribir(cs2::HISTORIAL(), json::escribir(viejo, 1));
    cs2::procesar(envio("warmup", 0));
    cs2::procesar(envio("gameover", 0));
    const Json lista = historial_en_disco();
    ASSERT_EQ(lista.size(), 50u);
    EXPECT_EQ(lista[0]["mapa"], "de_dust2");
    EXPECT_EQ(lista[1], (Json{{"n", 0}}));
    // The new summary enters at the front and pushes out the last, the one with n 49.
    EXPECT_EQ(lista[49], (Json{{"n", 48}}));
}

// A history that cannot be used must not stop a new match from being saved, and its content is
// kept under another name and not overwritten.
TEST_F(Cs2Estado, UnHistorialIlegibleQuedaAparte) {
    // In order: broken JSON, valid JSON that is not a list, a byte that is not valid UTF-8, and a
    // byte order mark before an empty list.
    const std::string malos[] = {"{roto", "{\"no\": \"lista\"}", "[\"caf\xE9\"]", "\xEF\xBB\xBF[]"};
    // Each new copy takes the next free number, so earlier ones are not replaced.
    std::vector<std::string> nombres = {"cs2_historial.json.ilegible", "cs2_historial.json.ilegible.2",
                                        "cs2_historial.json.ilegible.3", "cs2_historial.json.ilegible.4"};
    for (std::size_t i = 0; i < std::size(malos); ++i) {
        pruebas::escribir(cs2::HISTORIAL(), malos[i]);
        EXPECT_EQ(cs2::historial(), Json::array()) << i;
        cs2::procesar(envio("warmup", 0));
        cs2::procesar(envio("gameover", 0));
        EXPECT_EQ(cs2::eventos(), std::vector<std::string>{"fin"});
        EXPECT_EQ(pruebas::leer(carpeta / nombres[i]), malos[i]);  // kept byte for byte
        // The list starts again with just this match; nothing is recovered from the unreadable
        // text.
        ASSERT_EQ(historial_en_disco().size(), 1u);
    }
    EXPECT_EQ(cs2::historial().size(), 1u);
}

TEST_F(Cs2Estado, UnaEscrituraFallidaNoPierdeNada) {
    pruebas::escribir(cs2::HISTORIAL(), "[{\"n\": 1}]");
    // The temporary sibling cannot be written: it is a folder.
    fs::create_directories(carpeta / "cs2_historial.tmp" / "x");
    cs2::procesar(envio("warmup", 0));
    // Queues an ace before the failure, to see later whether it survives.
    cs2::procesar(envio("live", 1, 0, 5));
    const auto ultimo = cs2::ultimo();
    // The type of the error is left open because it comes from the failed write and not from the
    // post.
    EXPECT_ANY_THROW(cs2::procesar(envio("gameover", 1)));
    EXPECT_EQ(cs2::ultimo(), ultimo);
    // The new text goes to the sibling first, so a failure there leaves the old history whole.
    EXPECT_EQ(pruebas::leer(cs2::HISTORIAL()), "[{\"n\": 1}]");
    fs::remove_all(carpeta / "cs2_historial.tmp");
    // The match counts as saved: not tried again; the queued ace waits for the next good post.
    cs2::procesar(envio("gameover", 1));
    // There is no "fin", since the second gameover finds the match closed.
    EXPECT_EQ(cs2::eventos(), std::vector<std::string>{"ace"});
    EXPECT_EQ(pruebas::leer(cs2::HISTORIAL()), "[{\"n\": 1}]");
}

TEST_F(Cs2Estado, CifrasDeLaPartidaQueNoSonNumeros) {
    cs2::procesar(envio("warmup", 0));
    cs2::procesar(envio("live", 1, 120, 1));
    // Each bad figure is tried as damage in a live post and as kills in a gameover. The second
    // matters more: a refused post must neither close the match nor write a summary.
    for (const Json& malo :
         {Json("nan"), Json("inf"), Json("mucho"), Json(1e30), Json(std::numeric_limits<double>::infinity())}) {
        Json d = envio("live", 2, 0, 0);
        d["player"]["state"]["round_totaldmg"] = malo;
        EXPECT_THROW(cs2::procesar(d), ErrorValidacion) << malo;
        d = envio("gameover", 2, 0, 0);
        d["player"]["state"]["round_kills"] = malo;
        EXPECT_THROW(cs2::procesar(d), ErrorValidacion) << malo;
    }
    EXPECT_FALSE(fs::exists(cs2::HISTORIAL()));
    cs2::procesar(envio("gameover", 2, 0, 0, 1, 1));
    // 120 of damage over the 2 rounds of a 1 to 1 score.
    EXPECT_EQ(historial_en_disco()[0]["adr"], 60);  // the refused posts left the match as it was
}

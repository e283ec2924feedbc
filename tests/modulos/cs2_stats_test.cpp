// The player's figures: Steam Web API, FACEIT and the community profile
// faked on loopback, the PC's Steam accounts, the history summary and the
// cache of the whole answer.
#include "modulos/cs2_stats.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "apoyo/http_falso.hpp"
#include "apoyo/steam_falso.hpp"
#include "comun/programa.hpp"
#include "comun/reloj.hpp"

using namespace kestrin;
using pruebas::HttpFalso;
using pruebas::PeticionFalsa;
using pruebas::RespuestaFalsa;

namespace {

// Seventeen digits, the length an id must have to be accepted. The 16 and 18 digit variants in the
// tests below are refused.
const std::string SID = "76561198000000001";
// Sent in the query of the Steam request, and searched for afterwards in failure texts and
// answers, where it must not appear.
const std::string CLAVE_STEAM = "ABCDEF0123456789ABCDEF0123456789";
const std::string CLAVE_FACEIT = "1234abcd-12ab-34cd-56ef-1234567890ab";
// Expected in place of a figure that is missing or would need a division by zero.
const std::string RAYA = "—";

// The name is padded with two spaces on both sides inside its CDATA, so a test that gets it back
// clean has also checked the trimming. juegos is inserted as it is: a run of whole elements made
// by juego(), or nothing.
std::string perfil_xml(const std::string& nombre, const std::string& juegos = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile>\n <steamID64>" + SID +
           "</steamID64>\n <steamID><![CDATA[  " + nombre +
           "  ]]></steamID>\n <privacyState>public</privacyState>\n <vacBanned>0</vacBanned>\n"
           " <avatarMedium><![CDATA[https://avatars.example/m.jpg]]></avatarMedium>\n"
           " <memberSince>March 3, 2012</memberSince>\n <mostPlayedGames>" +
           juegos + "</mostPlayedGames>\n</profile>";
}

// dos is the hours of the last two weeks and total those on record. Both are text, because the
// answer hands them on untouched, thousands comma included.
std::string juego(const std::string& app, const std::string& dos, const std::string& total) {
    return "<mostPlayedGame><gameLink><![CDATA[https://steamcommunity.com/app/" + app + "]]></gameLink><hoursPlayed>" +
           dos + "</hoursPlayed><hoursOnRecord>" + total + "</hoursOnRecord></mostPlayedGame>";
}

// The three services, each answering what the test sets.
struct Servicios {
    // The handlers take this before copying an answer, and the tests before replacing one. It and
    // the answers are declared ahead of the three servers, so they are built before them and
    // destroyed after them; the handlers reach them through this.
    std::mutex m;
    RespuestaFalsa steam{
        200, R"({"playerstats": {"stats": [{"name": "total_kills", "value": 10}]}})", "application/json", {}};
    RespuestaFalsa jugador{
        200,
        R"({"player_id": "ab/c d", "nickname": "Zeta", "games": {"cs2": {"skill_level": 7, "faceit_elo": 1650}}})",
        "application/json",
        {}};
    // The figures mix text and a number (48) on purpose: both forms have to come out right.
    RespuestaFalsa estadisticas{
        200,
        R"({"lifetime": {"Matches": "120", "Win Rate %": "52", "Average K/D Ratio": "1.12", "Average Headshots %": 48, "Current Win Streak": "2"}})",
        "application/json",
        {}};
    RespuestaFalsa perfil{200, perfil_xml("Zeta"), "text/xml", {}};
    HttpFalso api{[this](const PeticionFalsa&) {
        std::lock_guard g(m);
        return steam;
    }};
    HttpFalso faceit{[this](const PeticionFalsa& p) {
        std::lock_guard g(m);
        // One server plays two FACEIT requests. The player lookup has no "/stats/" in its path, so
        // that piece is enough to choose the answer.
        return p.ruta.find("/stats/") != std::string::npos ? estadisticas : jugador;
    }};
    HttpFalso comunidad{[this](const PeticionFalsa&) {
        std::lock_guard g(m);
        return perfil;
    }};
    // Requests received by the three servers together. The cache test compares it before and after
    // a call to tell whether anything was asked.
    std::size_t total() const {
        return api.peticiones().size() + faceit.peticiones().size() + comunidad.peticiones().size();
    }
};

class Stats : public pruebas::JuegoFalso {
protected:
    Servicios s;
    // The clock installed in SetUp reads this member at each call, so adding to it moves the time
    // without waiting.
    double ahora = 5000000;
    void SetUp() override {
        pruebas::JuegoFalso::SetUp();
        programa::fijar_prueba_para_tests(42000);
        ::setenv("KESTRIN_URL_STEAM_API", s.api.url().c_str(), 1);
        ::setenv("KESTRIN_URL_FACEIT", s.faceit.url().c_str(), 1);
        ::setenv("KESTRIN_URL_STEAM_COMUNIDAD", s.comunidad.url().c_str(), 1);
        reloj::fijar_para_tests([this] { return ahora; });
        // The cache outlives the fixture, and the clock starts at the same instant in every test.
        // An answer left by an earlier test would therefore still look fresh.
        cs2_stats::detalle::olvidar_cache();
    }
    void TearDown() override {
        cs2_stats::detalle::olvidar_cache();
        // The installed clock holds a pointer to this fixture and has to be removed before the
        // object goes away.
        reloj::fijar_para_tests(nullptr);
        ::unsetenv("KESTRIN_URL_STEAM_API");
        ::unsetenv("KESTRIN_URL_FACEIT");
        ::unsetenv("KESTRIN_URL_STEAM_COMUNIDAD");
        programa::fijar_prueba_para_tests(0);
        pruebas::JuegoFalso::TearDown();
    }
    // Wraps the list in the shape the Steam answer has and swaps it in under the lock, with status
    // 200.
    void steam_da(const Json& stats) {
        std::lock_guard g(s.m);
        s.steam = RespuestaFalsa{200, Json{{"playerstats", {{"stats", stats}}}}.dump(), "application/json", {}};
    }
    // Gives the text of the exception, or a fixed marker when nothing was thrown, so a call that
    // wrongly succeeds shows up as a different text. Something that is no std::exception passes
    // through.
    std::string fallo(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(sin fallo)";
    }
    // The keys in iteration order, for the tests where the order of the labels matters.
    std::vector<std::string> claves(const Json& o) {
        std::vector<std::string> r;
        for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
        return r;
    }
};

// Builds an array of name and value entries, not an object, so the same name can be given twice.
Json stats_de(std::initializer_list<std::pair<const char*, Json>> l) {
    Json r = Json::array();
    for (const auto& [k, v] : l) r.push_back({{"name", k}, {"value", v}});
    return r;
}

}  // namespace

TEST(Cs2StatsCuenta, ElSteamIdDelJuegoODelEnlace) {
    const std::optional<std::string> nada;
    struct Caso {
        std::string perfil;
        std::optional<std::string> ultimo, esperado;
    };
    // The last account wins if it has exactly 17 digits; with 16 or 18 it is passed over and the
    // link is tried. In the link, 17 digits must follow a lowercase "/profiles/": extra ones are
    // dropped, fewer do not match, and a bare number is not enough. The last row shows that the
    // search goes on past a first "/profiles/" that does not fit.
    const Caso casos[] = {
        {"", SID, SID},
        {"https://steamcommunity.com/profiles/76561198999999999/", SID, SID},
        {"https://steamcommunity.com/profiles/76561198999999999/", "7656119800000000", "76561198999999999"},
        {"", "765611980000000012", nada},
        {"https://steamcommunity.com/profiles/76561198999999999/", nada, "76561198999999999"},
        {"steamcommunity.com/profiles/765611989999999991234", nada, "76561198999999999"},
        {"/profiles/7656119899999999", nada, nada},
        {"https://steamcommunity.com/id/zeta/", nada, nada},
        {"76561198999999999", nada, nada},
        {"https://steamcommunity.com/Profiles/76561198999999999", nada, nada},
        {"/profiles/x /profiles/76561198999999999", nada, "76561198999999999"},
    };
    for (const auto& c : casos) EXPECT_EQ(cs2_stats::steamid_de(c.perfil, c.ultimo), c.esperado) << c.perfil;
}

TEST(Cs2StatsXml, ElContenidoDeUnElemento) {
    // steamID64 stands before steamID so that a search by prefix would return "1" for the name.
    const std::string t = "<a><steamID64>1</steamID64><steamID><![CDATA[ Zeta  Uno ]]></steamID><v>\n 1 \n</v></a>";
    // Trimming affects the ends; the two spaces inside the name stay. A missing element and one
    // that is never closed both give an empty text.
    EXPECT_EQ(cs2_stats::detalle::xml(t, "steamID"), "Zeta  Uno");
    EXPECT_EQ(cs2_stats::detalle::xml(t, "steamID64"), "1");
    EXPECT_EQ(cs2_stats::detalle::xml(t, "v"), "1");
    EXPECT_EQ(cs2_stats::detalle::xml(t, "falta"), "");
    EXPECT_EQ(cs2_stats::detalle::xml("<x>sin cierre", "x"), "");
}

TEST_F(Stats, LasCifrasDeSteam) {
    struct Caso {
        Json stats;
        Json kd, hs, precision, horas;
    };
    // Halves round to even: 5/8 = 0.625 gives 0.62, 1/8 = 12.5 gives "12 %" and 3/8 = 37.5 gives
    // "38 %". Hours follow the same rule from seconds: 5400 is 1.5 and gives 2, 9000 is 2.5 and
    // gives 2 as well. Zero kills leave no base for headshots, nor missing shots for precision,
    // hence the dash.
    const Caso casos[] = {
        {stats_de({{"total_kills", 10}, {"total_deaths", 0}}), 10, "0 %", RAYA, 0},
        {stats_de({{"total_kills", 0}, {"total_deaths", 4}}), 0.0, RAYA, RAYA, 0},
        {stats_de({{"total_kills", 5}, {"total_deaths", 8}, {"total_kills_headshot", 1}}), 0.62, "20 %", RAYA, 0},
        {stats_de({{"total_kills", 201}, {"total_deaths", 200}}), 1.0, "0 %", RAYA, 0},
        {stats_de({{"total_kills", 8}, {"total_deaths", 1}, {"total_kills_headshot", 1}, {"total_time_played", 5400}}),
         8.0, "12 %", RAYA, 2},
        {stats_de({{"total_kills", 8},
                   {"total_kills_headshot", 3},
                   {"total_time_played", 9000},
                   {"total_shots_fired", 8},
                   {"total_shots_hit", 3}}),
         8, "38 %", "38 %", 2},
    };
    for (const auto& c : casos) {
        steam_da(c.stats);
        const Json r = cs2_stats::steam(CLAVE_STEAM, SID);
        // The eight labels and their order do not depend on which stats arrived.
        EXPECT_EQ(claves(r), (std::vector<std::string>{"Kills", "Muertes", "K/D", "Headshots", "Precisión",
                                                       "Rondas ganadas", "MVP", "Horas"}));
        EXPECT_EQ(r["K/D"], c.kd) << c.stats.dump();
        // The type is checked apart from the value. With no deaths K/D is the kill count itself,
        // an integer 10; after a division it is a float, even for a round 8.0.
        EXPECT_EQ(r["K/D"].is_number_float(), c.kd.is_number_float()) << c.stats.dump();
        EXPECT_EQ(r["Headshots"], c.hs) << c.stats.dump();
        EXPECT_EQ(r["Precisión"], c.precision) << c.stats.dump();
        EXPECT_EQ(r["Horas"], c.horas) << c.stats.dump();
    }
    // One stat only: every label, the absent ones 0; a later entry of a name wins.
    steam_da(stats_de({{"total_mvps", 3}, {"total_mvps", 4}}));
    const Json r = cs2_stats::steam(CLAVE_STEAM, SID);
    EXPECT_EQ(r["MVP"], 4);
    EXPECT_EQ(r["Kills"], 0);
    EXPECT_EQ(r["Rondas ganadas"], 0);
    // The request: the path and the query in its order, named by the program.
    const auto p = s.api.peticiones().back();
    EXPECT_EQ(p.ruta, "/ISteamUserStats/GetUserStatsForGame/v2/?appid=730&key=" + CLAVE_STEAM + "&steamid=" + SID);
    EXPECT_EQ(p.cabeceras.at("user-agent"), "Kestrin");
}

TEST_F(Stats, LosFallosDeSteam) {
    const std::string sin_datos = "Steam no da tus datos: pon tu perfil y los detalles del juego en público";
    struct Caso {
        RespuestaFalsa respuesta;
        std::string texto;
    };
    // An empty list counts as no data, the same as a missing one. An entry without a field fails
    // with that field's name in quotes. For HTTP errors the text is the status with its usual
    // reason, unless the server sends its own, as "Try Later" does. These are the raw texts; todas
    // rewords some of them.
    const std::vector<Caso> casos = {
        {{200, "{}", "application/json", {}}, sin_datos},
        {{200, R"({"playerstats": {}})", "application/json", {}}, sin_datos},
        {{200, R"({"playerstats": {"stats": []}})", "application/json", {}}, sin_datos},
        {{200, R"({"playerstats": {"stats": [{"value": 1}]}})", "application/json", {}}, "'name'"},
        {{200, R"({"playerstats": {"stats": [{"name": "total_kills"}]}})", "application/json", {}}, "'value'"},
        {{403, "<html>Forbidden</html>", "text/html", {}}, "HTTP Error 403: Forbidden"},
        {{500, "", "text/plain", {}}, "HTTP Error 500: Internal Server Error"},
        {{503, "", "text/plain", {}, false, "Try Later"}, "HTTP Error 503: Try Later"},
    };
    for (const auto& c : casos) {
        {
            // The inner block ends the lock before the call below. The handler takes the same
            // mutex, so holding it during the request would block the answer.
            std::lock_guard g(s.m);
            s.steam = c.respuesta;
        }
        EXPECT_EQ(fallo([&] { cs2_stats::steam(CLAVE_STEAM, SID); }), c.texto);
    }
    // Other shapes fail too, and no text ever carries the key.
    for (const std::string cuerpo :
         {"[]", R"({"playerstats": {"stats": {"a": 1}}})", R"({"playerstats": [1]})", "no json",
          "{\"playerstats\": {\"stats\": [{\"name\": \"total_kills\", \"value\": \"x\"}]}}"}) {
        {
            std::lock_guard g(s.m);
            s.steam = RespuestaFalsa{200, cuerpo, "application/json", {}};
        }
        const std::string t = fallo([&] { cs2_stats::steam(CLAVE_STEAM, SID); });
        EXPECT_NE(t, "(sin fallo)") << cuerpo;
        // The key travels in the query, so a failure text that quoted the address would carry it.
        EXPECT_EQ(t.find(CLAVE_STEAM), std::string::npos) << t;
    }
}

TEST_F(Stats, LasCifrasDeFaceit) {
    // Values keep the type they arrived with: "120" stays text and 7 a number. The two percentages
    // get " %" added, whether they came as the text "52" or the number 48.
    const Json r = cs2_stats::faceit(CLAVE_FACEIT, SID);
    EXPECT_EQ(r, Json::parse(R"({"Nick": "Zeta", "Nivel": 7, "ELO": 1650, "Partidas": "120", "Victorias": "52 %",
                                 "K/D": "1.12", "Headshots": "48 %", "Racha": "2"})"));
    EXPECT_EQ(claves(r).front(), "Nick");
    const auto ps = s.faceit.peticiones();
    // The lookup has to come first, since the second path is built from the player_id it returns.
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].ruta, "/data/v4/players?game=cs2&game_player_id=" + SID);
    // The id "ab/c d" goes into the path with its space escaped and its slash left alone.
    EXPECT_EQ(ps[1].ruta, "/data/v4/players/ab/c%20d/stats/cs2");
    for (const auto& p : ps) EXPECT_EQ(p.cabeceras.at("authorization"), "Bearer " + CLAVE_FACEIT);
    EXPECT_TRUE(s.api.peticiones().empty());

    // Without the game's entry, lifetime or nickname: dashes, and still both requests.
    {
        std::lock_guard g(s.m);
        // A numeric id is accepted and written as text into the path of the second request, which
        // is checked below.
        s.jugador.cuerpo = R"({"player_id": 42, "games": {}})";
        s.estadisticas.cuerpo = R"({"lifetime": {}})";
    }
    const Json v = cs2_stats::faceit(CLAVE_FACEIT, SID);
    // The percent sign is added to the dash too, giving "— %". The missing nickname is the
    // exception: it becomes an empty text and no dash.
    EXPECT_EQ(v, (Json{{"Nick", ""},
                       {"Nivel", RAYA},
                       {"ELO", RAYA},
                       {"Partidas", RAYA},
                       {"Victorias", RAYA + " %"},
                       {"K/D", RAYA},
                       {"Headshots", RAYA + " %"},
                       {"Racha", RAYA}}));
    EXPECT_EQ(s.faceit.peticiones().back().ruta, "/data/v4/players/42/stats/cs2");

    // An unknown player: 404 and no statistics request; no id: the field's name.
    {
        std::lock_guard g(s.m);
        s.jugador = RespuestaFalsa{404, R"({"errors": []})", "application/json", {}};
    }
    const std::size_t antes = s.faceit.peticiones().size();
    EXPECT_EQ(fallo([&] { cs2_stats::faceit(CLAVE_FACEIT, SID); }), "HTTP Error 404: Not Found");
    // Exactly one more request: after a failed lookup there is no id to ask statistics for.
    EXPECT_EQ(s.faceit.peticiones().size(), antes + 1);
    {
        std::lock_guard g(s.m);
        s.jugador = RespuestaFalsa{200, R"({"nickname": "x"})", "application/json", {}};
    }
    EXPECT_EQ(fallo([&] { cs2_stats::faceit(CLAVE_FACEIT, SID); }), "'player_id'");
    // The statistics failing fails the whole.
    {
        std::lock_guard g(s.m);
        s.jugador = RespuestaFalsa{200, R"({"player_id": "p"})", "application/json", {}};
        s.estadisticas = RespuestaFalsa{401, "", "text/plain", {}};
    }
    // The lookup worked, yet its figures are not returned on their own; the error of the second
    // request is what the caller gets.
    EXPECT_EQ(fallo([&] { cs2_stats::faceit(CLAVE_FACEIT, SID); }), "HTTP Error 401: Unauthorized");
}

TEST_F(Stats, ElPerfilPublico) {
    {
        std::lock_guard g(s.m);
        // Two entries of app 730 among others: the later one wins, so 4.5 and 1,300 are expected
        // and not 3.5 and 1,204. The entry after them belongs to another app and must not
        // overwrite these.
        s.perfil.cuerpo = perfil_xml("Zeta Uno", juego("440", "1.0", "20") + juego("730", "3.5", "1,204") +
                                                     juego("730", "4.5", "1,300") + juego("570", "9", "99"));
    }
    const Json p = cs2_stats::perfil_publico(SID);
    EXPECT_EQ(p, (Json{{"nombre", "Zeta Uno"},
                       {"foto", "https://avatars.example/m.jpg"},
                       {"publico", true},
                       {"vac", false},
                       {"desde", "March 3, 2012"},
                       {"horas_2sem", "4.5"},
                       {"horas", "1,300"}}));
    EXPECT_EQ(claves(p),
              (std::vector<std::string>{"nombre", "foto", "publico", "vac", "desde", "horas_2sem", "horas"}));
    EXPECT_EQ(s.comunidad.peticiones().back().ruta, "/profiles/" + SID + "/?xml=1");
    EXPECT_EQ(s.comunidad.peticiones().back().cabeceras.at("user-agent"), "Kestrin");

    // Private, without the game among the most played, a banned account.
    {
        std::lock_guard g(s.m);
        // The picture and the date are left out and become empty texts. The hours are different:
        // without an entry for app 730 their two keys are absent from the answer.
        s.perfil.cuerpo = "<profile><steamID>P</steamID><privacyState>private</privacyState><vacBanned>1</vacBanned>" +
                          juego("440", "1", "2") + "</profile>";
    }
    EXPECT_EQ(cs2_stats::perfil_publico(SID),
              (Json{{"nombre", "P"}, {"foto", ""}, {"publico", false}, {"vac", true}, {"desde", ""}}));

    {
        std::lock_guard g(s.m);
        // The service answers 200 even here, so the missing account has to be recognised from the
        // body.
        s.perfil.cuerpo =
            "<?xml version=\"1.0\"?><response><error>The specified profile could not be found.</error></response>";
    }
    EXPECT_EQ(fallo([&] { cs2_stats::perfil_publico(SID); }), "No encuentro esa cuenta de Steam");
    {
        std::lock_guard g(s.m);
        s.perfil = RespuestaFalsa{429, "", "text/plain", {}};
    }
    // An HTTP error keeps its own text and is not reported as a missing account.
    EXPECT_EQ(fallo([&] { cs2_stats::perfil_publico(SID); }), "HTTP Error 429: Too Many Requests");
    // Only a SteamID64 goes into the path.
    const std::size_t antes = s.comunidad.peticiones().size();
    // Full-width digits do not count as digits, so the last value is refused like the others. The
    // unchanged request count below shows that the check happens before anything is sent.
    for (const std::string malo :
         {"", "7656119800000000", "../../x?y=76561198000", "７６５６１１９８０００００００００１"})
        EXPECT_EQ(fallo([&] { cs2_stats::perfil_publico(malo); }), "No encuentro esa cuenta de Steam") << malo;
    EXPECT_EQ(s.comunidad.peticiones().size(), antes);
}

TEST_F(Stats, LasCuentasDelPc) {
    EXPECT_EQ(cs2_stats::cuentas_pc(), Json::array()) << "sin Steam";
    pruebas::SteamFalso steam(casa);
    EXPECT_EQ(cs2_stats::cuentas_pc(), Json::array()) << "sin loginusers.vdf";
    // The ids of 16 and 18 digits are skipped. The others bend one thing each or more: an invalid
    // byte in a name, "Timestamp" with a capital, which is not read and leaves 0, an opening brace
    // on the id's own line, a repeated timestamp where the later 100 wins, no name, and a time
    // that is no number and gives 0.
    pruebas::escribir(
        steam.raiz() / "config" / "loginusers.vdf",
        "\"users\"\n{\n"
        "\t\"76561198000000001\"\n\t{\n\t\t\"AccountName\"\t\t\"uno\"\n\t\t\"PersonaName\"\t\t\"Uno \xFF\"\n"
        "\t\t\"MostRecent\"\t\t\"0\"\n\t\t\"Timestamp\"\t\t\"99999\"\n\t}\n"
        "\t\"76561198000000002\"\n\t{\n\t\t\"PersonaName\"\t\t\"Dos\"\n\t\t\"timestamp\"\t\t\"300\"\n\t}\n"
        "\t\"7656119800000003\"\n\t{\n\t\t\"PersonaName\"\t\t\"Corto\"\n\t}\n"
        "\t\"765611980000000044\"\n\t{\n\t\t\"PersonaName\"\t\t\"Largo\"\n\t}\n"
        "\t\"76561198000000005\" {\n\t\t\"PersonaName\"\t\t\"Cinco\"\n\t\t\"timestamp\"\t\t\"300\"\n"
        "\t\t\"MostRecent\"\t\t\"1\"\n\t\t\"timestamp\"\t\t\"100\"\n\t}\n"
        "\t\"76561198000000006\"\n\t{\n\t\t\"timestamp\"\t\t\"300\"\n\t}\n"
        "\t\"76561198000000007\"\n\t{\n\t\t\"PersonaName\"\t\t\"Siete\"\n\t\t\"timestamp\"\t\t\"pronto\"\n\t}\n"
        "}\n");
    const Json c = cs2_stats::cuentas_pc();
    auto cuenta = [](const char* id, const char* nombre, bool reciente, int hora) {
        return Json{{"steamid", id}, {"nombre", nombre}, {"reciente", reciente}, {"hora", hora}};
    };
    // The recent account comes first although its time of 100 is lower than 300. The rest go by
    // time, latest first, and equal times appear in the order of the file: 2 before 6, and 1
    // before 7.
    EXPECT_EQ(
        c,
        (Json::array({cuenta("76561198000000005", "Cinco", true, 100), cuenta("76561198000000002", "Dos", false, 300),
                      cuenta("76561198000000006", "", false, 300), cuenta("76561198000000001", "Uno ", false, 0),
                      cuenta("76561198000000007", "Siete", false, 0)})));
}

TEST(Cs2StatsResumen, LaHistoriaDelPc) {
    // An empty history gives null and not an object full of zeros.
    EXPECT_EQ(cs2_stats::resumen_kestrin(Json::array()), Json());
    // Makes a record with its figures under "stats"; adr and aces stay at the top level. Without
    // the last argument adr is null, as in a match without that figure.
    auto partida = [](const char* resultado, Json kills, Json deaths, Json adr = nullptr) {
        Json p = {{"resultado", resultado},
                  {"stats", {{"kills", kills}, {"assists", 1}, {"deaths", deaths}, {"mvps", 1}}}};
        p["adr"] = adr;
        p["aces"] = 0;
        return p;
    };
    // 30 kills, 0 deaths: a whole K/D. The figures come from each record's stats.
    Json l = Json::array({partida("victoria", 20, 0, 80), partida("derrota", 10, nullptr, 85)});
    Json r = cs2_stats::resumen_kestrin(l);
    EXPECT_EQ(
        r,
        (Json{
            {"Partidas", 2}, {"Victorias", "50 %"}, {"K/D", 30}, {"Kills", 30}, {"MVP", 2}, {"ADR", 82}, {"Aces", 0}}));
    EXPECT_TRUE(r["K/D"].is_number_integer());
    // Now 30 kills over 20 deaths, so K/D becomes a division and a float.
    l[1]["stats"]["deaths"] = 20;
    EXPECT_EQ(cs2_stats::resumen_kestrin(l)["K/D"], 1.5);
    // Older records with the figures at the top; a missing or null one adds 0.
    const Json viejos = Json::array({{{"resultado", "victoria"}, {"kills", 7}, {"deaths", 7}, {"mvps", 2}, {"aces", 1}},
                                     {{"resultado", "empate"}, {"kills", nullptr}}});
    r = cs2_stats::resumen_kestrin(viejos);
    EXPECT_EQ(r["Kills"], 7);
    EXPECT_EQ(r["K/D"], 1.0);
    EXPECT_TRUE(r["K/D"].is_number_float());
    EXPECT_EQ(r["Aces"], 1);
    EXPECT_EQ(r["ADR"], RAYA);
    // Wins rounded half to even.
    for (auto [ganadas, total, texto] :
         {std::tuple{1, 8, "12 %"}, std::tuple{3, 8, "38 %"}, std::tuple{4, 7, "57 %"}}) {
        Json h = Json::array();
        for (int i = 0; i < total; ++i) h.push_back({{"resultado", i < ganadas ? "victoria" : "derrota"}});
        EXPECT_EQ(cs2_stats::resumen_kestrin(h)["Victorias"], texto);
    }
    // Missing and null figures are tolerated, wrong types are not: a record that is no object, or
    // a count given as text, throws.
    EXPECT_THROW(cs2_stats::resumen_kestrin(Json::array({1})), std::runtime_error);
    EXPECT_THROW(cs2_stats::resumen_kestrin(Json::array({{{"kills", "muchas"}}})), std::runtime_error);
}

TEST_F(Stats, TodoJuntoConSuCache) {
    const std::string conecta = "Toca «🔗 Conectar mi cuenta» para ver tus datos de Steam";
    const Json claves_ambas = {{"steam", CLAVE_STEAM}, {"faceit", CLAVE_FACEIT}};
    // No account: the summary and the connect text, nothing asked.
    EXPECT_EQ(cs2_stats::todas(claves_ambas, Json::object(), std::nullopt, "", Json::array()),
              (Json{{"kestrin", nullptr}, {"error", conecta}}));
    EXPECT_EQ(s.total(), 0u);
    // A chosen account without keys: the profile only.
    EXPECT_EQ(cs2_stats::todas(Json::object(), Json::object(), std::nullopt, SID),
              Json::parse(R"({"kestrin": null, "cuenta": {"steamid": ")" + SID + R"(", "nombre": "Zeta",
                 "foto": "https://avatars.example/m.jpg", "publico": true, "vac": false, "desde": "March 3, 2012"}})"));

    // The last-seen account over the profile link's; everything in order.
    const Json perfiles = {{"steam", "https://steamcommunity.com/profiles/76561198999999999"}};
    const Json historia = Json::array(
        {{{"resultado", "victoria"}, {"stats", {{"kills", 9}, {"deaths", 3}, {"mvps", 2}}}, {"adr", 90}, {"aces", 1}}});
    const Json r = cs2_stats::todas(claves_ambas, perfiles, SID, "", historia);
    EXPECT_EQ(claves(r), (std::vector<std::string>{"kestrin", "cuenta", "steam", "faceit"}));
    EXPECT_EQ(r["kestrin"]["K/D"], 3.0);
    EXPECT_EQ(r["cuenta"]["steamid"], SID);
    EXPECT_EQ(r["steam"]["Kills"], 10);
    EXPECT_EQ(r["faceit"]["Nick"], "Zeta");
    EXPECT_NE(s.comunidad.peticiones().back().ruta.find(SID), std::string::npos);

    // Asked again within 300 s: the same answer, nothing asked.
    const std::size_t pedidas = s.total();
    // Just under the limit. The unchanged request count proves that the equal answer came from the
    // cache and not from asking again.
    ahora += 299.9;
    EXPECT_EQ(cs2_stats::todas(claves_ambas, perfiles, SID, "", historia), r);
    EXPECT_EQ(s.total(), pedidas);
    // A new match in the history is a new key.
    Json mas = historia;
    // The same match once more is enough to change the key: the answer now counts 2 matches and
    // the servers are asked again at the same instant.
    mas.push_back(historia[0]);
    EXPECT_EQ(cs2_stats::todas(claves_ambas, perfiles, SID, "", mas)["kestrin"]["Partidas"], 2);
    EXPECT_GT(s.total(), pedidas);
    // 300 s after the store the same key asks again, and failures are worded.
    {
        // The three services start failing while the answer for mas is still stored. The next call
        // must not notice; the one after the clock moves must.
        std::lock_guard g(s.m);
        s.steam = RespuestaFalsa{403, "", "text/plain", {}};
        s.jugador = RespuestaFalsa{404, "", "text/plain", {}};
        s.perfil.cuerpo = "<response/>";
    }
    EXPECT_EQ(cs2_stats::todas(claves_ambas, perfiles, SID, "", mas)["kestrin"]["Partidas"], 2) << "aún en la caché";
    // The stored answer is now exactly 300 s old, which already counts as expired.
    ahora += 300;
    const Json f = cs2_stats::todas(claves_ambas, perfiles, SID, "", mas);
    // The parts fail separately: each holds its own error and the rest of the answer is still
    // built. The account keeps its SteamID beside the error. A 403 from Steam is worded as a bad
    // key, and a 404 from FACEIT as an account not found.
    EXPECT_EQ(f["cuenta"], (Json{{"steamid", SID}, {"error", "No encuentro esa cuenta de Steam"}}));
    EXPECT_EQ(f["steam"], (Json{{"error", "La clave no vale"}}));
    EXPECT_EQ(f["faceit"], (Json{{"error", "No encuentro tu cuenta"}}));
    // A long failure text is cut to 150 characters, and no key leaks into it.
    {
        std::lock_guard g(s.m);
        s.steam = RespuestaFalsa{502, "", "text/plain", {}, false, std::string(300, 'x')};
    }
    // Moves past the limit again, so the failures stored a moment ago cannot be what comes back.
    ahora += 301;
    const Json largo = cs2_stats::todas({{"steam", CLAVE_STEAM}}, perfiles, SID, "", mas);
    // "HTTP Error 502: " takes 16 characters, which leaves room for 134 of the 300 x's.
    EXPECT_EQ(largo["steam"]["error"], ("HTTP Error 502: " + std::string(300, 'x')).substr(0, 150));
    EXPECT_FALSE(largo.contains("faceit"));
    // The whole answer is searched, not just the error text, so the key may not slip in through
    // another field either.
    EXPECT_EQ(largo.dump().find(CLAVE_STEAM), std::string::npos);
}

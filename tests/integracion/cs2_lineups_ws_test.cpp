// Line-ups, the screenshot, the statistics and the Steam accounts against
// the running program: two tablets on the WebSocket, the fake desktop with
// a 4K screen, a Steam tree in HOME and the three outside services faked on
// loopback through KESTRIN_URL_*.
#include <gtest/gtest.h>

#include <mutex>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/hasta_pase.hpp"
#include "apoyo/http_falso.hpp"
#include "apoyo/png_prueba.hpp"
#include "apoyo/steam_falso.hpp"
#include "comun/base64.hpp"
#include "comun/imagen.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string SID = "76561198000000001";
const std::string CLAVE_STEAM = "STEAMKEY0123456789ABCDEF";
const std::string CLAVE_FACEIT = "faceit-0123456789-abcdef";
// Both fakes refuse this key, each in its own way: the Steam one answers 403 when it finds it in
// the query, the Faceit one 404 when it comes as the bearer token. That lets one test check two
// different error texts.
const std::string MALA = "MALA0123456789ABCDEFGH";

std::string png_mitades(int ancho, int alto) { return png_en_memoria(mitades(ancho, alto, {0, 0, 200})); }

// Each test gets its own program, faked services and files. The services are declared before the
// program, so C++ destroys them after it and they outlive it during teardown.
class Cs2LineupsWs : public ::testing::Test {
protected:
    std::mutex m;
    // The reply holds four figures and nothing on shots, rounds won or MVPs, so the statistics
    // test also covers how missing figures are shown.
    HttpFalso api{[this](const PeticionFalsa& p) {
        if (p.ruta.find("key=" + MALA) != std::string::npos) return RespuestaFalsa{403, "", "text/html", {}};
        return RespuestaFalsa{200,
                              R"({"playerstats": {"steamID": "x", "gameName": "", "stats": [
            {"name": "total_kills", "value": 500}, {"name": "total_deaths", "value": 400},
            {"name": "total_kills_headshot", "value": 250}, {"name": "total_time_played", "value": 36000}]}})",
                              "application/json",
                              {}};
    }};
    // The order of the checks matters: the refused key comes first whatever the path, then the
    // statistics path, and any other path gets the player record. With the last two swapped, the
    // statistics would never be served.
    HttpFalso faceit{[this](const PeticionFalsa& p) {
        if (p.cabeceras.count("authorization") && p.cabeceras.at("authorization") == "Bearer " + MALA)
            return RespuestaFalsa{404, R"({"errors": [{"message": "not found"}]})", "application/json", {}};
        if (p.ruta.find("/stats/cs2") != std::string::npos)
            return RespuestaFalsa{200,
                                  R"({"lifetime": {"Matches": "40", "Win Rate %": "55", "Average K/D Ratio": "1.2",
                "Average Headshots %": "47", "Current Win Streak": "3"}})",
                                  "application/json",
                                  {}};
        return RespuestaFalsa{
            200,
            R"({"player_id": "f-1", "nickname": "zeta", "games": {"cs2": {"skill_level": 8, "faceit_elo": 1800}}})",
            "application/json",
            {}};
    }};
    HttpFalso comunidad{[](const PeticionFalsa& p) {
        // Skips the first ten characters of the path and takes the 17 digits of the account
        // number. Its last two digits go into the profile name, so 76561198000000005 becomes
        // "Perfil 05" and a test can tell which profile was fetched.
        const std::string id = p.ruta.substr(10, 17);
        // One account fails on purpose, to show that the list survives a broken profile and falls
        // back to what the PC knows.
        if (id == "76561198000000003") return RespuestaFalsa{500, "", "text/plain", {}};
        return RespuestaFalsa{
            200,
            "<profile><steamID><![CDATA[Perfil " + id.substr(15) +
                "]]></steamID>"
                "<privacyState>public</privacyState><memberSince>2015</memberSince>"
                "<mostPlayedGames><mostPlayedGame><gameLink>https://steamcommunity.com/app/730</gameLink>"
                "<hoursPlayed>2.5</hoursPlayed><hoursOnRecord>900</hoursOnRecord></mostPlayedGame></mostPlayedGames></"
                "profile>",
            "text/xml",
            {}};
    }};
    Programa p;
    std::string clave;

    // Everything the program reads is put in place before it starts: configuration, history,
    // desktop state, Steam tree and service addresses. The pairing key is read back from the file
    // only once the program is ready.
    void SetUp() override {
        Json doc = json::leer(leer(p / "config_por_defecto.json"));
        doc["ajustes"] = {{"funciones", {{"cs2", true}}}};
        doc["cs2"] = {{"claves", {{"steam", CLAVE_STEAM}, {"faceit", CLAVE_FACEIT}}}, {"steamid", SID}};
        // Two matches chosen for easy totals: 30 kills over 20 deaths give a K/D of 1.5, one win
        // in two gives 50 %, and an ADR of 90 and 70 averages 80.
        escribir(p / "config.json", json::escribir(doc, 2) + "\n");
        // The match history as the match tracker writes it: figures in `stats`.
        escribir(
            p / "cs2_historial.json",
            Json::array({
                            {{"mapa", "de_nuke"},
                             {"resultado", "victoria"},
                             {"stats", {{"kills", 20}, {"assists", 2}, {"deaths", 10}, {"mvps", 3}, {"score", 50}}},
                             {"adr", 90},
                             {"aces", 1}},
                            {{"mapa", "de_inferno"},
                             {"resultado", "derrota"},
                             {"stats", {{"kills", 10}, {"assists", 1}, {"deaths", 10}, {"mvps", 1}, {"score", 20}}},
                             {"adr", 70},
                             {"aces", 0}},
                        })
                .dump());
        escribir(p / "falsa" / "estado.json", Json{{"pantalla", {{"ancho", 3840}, {"alto", 2160}}}}.dump());
        // Six accounts on the PC, the third one's profile failing.
        std::string vdf = "\"users\"\n{\n";
        // Account 5 is marked most recent although account 6 has the later time, so sorting by
        // time alone would give a different order. The fixed prefix has 16 digits, so the index
        // must stay a single digit to make 17.
        for (int i = 1; i <= 6; ++i)
            vdf += "\t\"7656119800000000" + std::to_string(i) + "\"\n\t{\n\t\t\"PersonaName\"\t\t\"cuenta" +
                   std::to_string(i) + "\"\n\t\t\"MostRecent\"\t\t\"" + (i == 5 ? "1" : "0") +
                   "\"\n\t\t\"Timestamp\"\t\t\"" + std::to_string(1700000000 + i) + "\"\n\t\t\"timestamp\"\t\t\"" +
                   std::to_string(1700000000 + i) + "\"\n\t}\n";
        escribir(SteamFalso(p / "casa").raiz() / "config" / "loginusers.vdf", vdf + "}\n");
        // The environment has to be filled in before the start below, as a process receives it
        // when it is launched.
        p.entorno["KESTRIN_URL_STEAM_API"] = api.url();
        p.entorno["KESTRIN_URL_FACEIT"] = faceit.url();
        p.entorno["KESTRIN_URL_STEAM_COMUNIDAD"] = comunidad.url();
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    }

    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. The result
    // can therefore be null, and callers must check it before use.
    std::unique_ptr<ClienteWs> tableta() {
        auto ws = emparejar(p.puerto(), clave);
        EXPECT_TRUE(ws) << p.log();
        return ws;
    }
    // Collects what the tablet receives for one request, up to the answer to a pass request sent
    // after it. An empty result thus means that the request got no answer, without waiting for a
    // timeout.
    static std::vector<Json> pedir(ClienteWs& ws, const Json& m, std::chrono::milliseconds limite = 20s) {
        return hasta_pase(ws, m, limite);
    }
    static Json aviso(const std::string& texto) { return Json{{"tipo", "aviso"}, {"texto", texto}}; }
    // The marker "<no>" keeps a store that was never written apart from one holding an empty list,
    // which reads "[]".
    std::string almacen() {
        std::error_code ec;
        return fs::exists(p / "cs2_lineups" / "lineups.json", ec) ? leer(p / "cs2_lineups" / "lineups.json") : "<no>";
    }
    // Total over the three services, so a single number shows whether a request went out or was
    // answered from the cache.
    std::size_t pedidas() const {
        return api.peticiones().size() + faceit.peticiones().size() + comunidad.peticiones().size();
    }
};

}  // namespace

TEST_F(Cs2LineupsWs, GuardarBorrarYLaFotoPorHttp) {
    auto a = tableta(), b = tableta();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pedir(*a, {{"tipo", "cs2_lineups"}}),
              (std::vector<Json>{{{"tipo", "cs2_lineups"}, {"lista", Json::array()}}}));

    const std::string foto = "data:image/jpeg;base64," + base64::codificar(png_mitades(4000, 3000));
    const auto r = pedir(*a, {{"tipo", "cs2_lineup_guardar"},
                              {"lineup",
                               {{"mapa", "mirage"},
                                {"lado", "ct"},
                                {"tipo", "Humo"},
                                {"nombre", "  Humo a ventana  "},
                                {"notas", "desde T spawn"},
                                {"foto", foto}}}});
    // The tablet that saves gets two messages in a fixed order: the notice, then the whole new
    // list.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], aviso("Lineup guardado"));
    ASSERT_EQ(r[1]["tipo"], "cs2_lineups");
    const Json lista = r[1]["lista"];
    ASSERT_EQ(lista.size(), 1u);
    const std::string id = lista[0]["id"].get<std::string>();
    // The stored entry is normalised: the name loses its outer spaces, "Humo" becomes "humo" and a
    // lower-case "ct" ends up as "T". The photo appears only as a flag, never as image data.
    EXPECT_EQ(lista[0], (Json{{"id", id},
                              {"foto", true},
                              {"mapa", "mirage"},
                              {"lado", "T"},
                              {"tipo", "humo"},
                              {"nombre", "Humo a ventana"},
                              {"notas", "desde T spawn"}}));
    // The other tablet gets the same list.
    auto otra = recibir_salvo_empuje(*b, 10s);
    while (otra && (*otra)["tipo"] == "cs2") otra = recibir_salvo_empuje(*b, 10s);
    // The loop above also stops when nothing arrives in time, so this check must come before the
    // value is dereferenced.
    ASSERT_TRUE(otra);
    EXPECT_EQ(*otra, r[1]);
    EXPECT_EQ(almacen(), json::escribir(lista, 1));

    // The photo, reduced into the box, served as JPEG.
    const RespuestaHttp h = get_http(p.puerto(), "/cs2/lineup/" + id + ".jpg");
    ASSERT_EQ(h.estado, 200);
    EXPECT_EQ(h.cabecera("Content-Type").value_or(""), "image/jpeg");
    const imagen::Rgb img = imagen::abrir(h.cuerpo);
    // The 4000x3000 photo is divided by 3.125 on both sides, giving 1280x960 with its proportions
    // kept. It was sent labelled as JPEG although its bytes are PNG, and it is still accepted.
    EXPECT_EQ(img.ancho, 1280);
    EXPECT_EQ(img.alto, 960);

    // Each refusal answers its own text and leaves the store byte for byte.
    const std::string antes = almacen();
    // The map name is case-sensitive, and a name made of spaces counts as empty. The last photo is
    // 5,600,000 base64 characters, or 4,200,000 bytes, and is no image either; the answer about
    // its weight shows that size is checked before format.
    const std::pair<Json, std::string> negativas[] = {
        {{{"mapa", "Mirage"}, {"nombre", "x"}}, "Elige un mapa"},
        {{{"mapa", "nuke"}, {"nombre", "   "}}, "Ponle un nombre (p. ej. Humo a ventana)"},
        {{{"mapa", "nuke"}, {"nombre", "x"}, {"foto", "data:image/png;base64,@@@@"}}, "La foto no se pudo leer"},
        {{{"mapa", "nuke"}, {"nombre", "x"}, {"foto", "data:image/png;base64,R0lGODlh"}},
         "Solo valen fotos PNG, JPG o WEBP"},
        {{{"mapa", "nuke"}, {"nombre", "x"}, {"foto", "data:image/png;base64," + std::string(5'600'000, 'A')}},
         "La foto pesa demasiado"},
    };
    for (const auto& [lineup, texto] : negativas) {
        // Exactly one message is expected, so a refusal must not send the list again.
        EXPECT_EQ(pedir(*a, {{"tipo", "cs2_lineup_guardar"}, {"lineup", lineup}}), std::vector<Json>{aviso(texto)})
            << texto;
        EXPECT_EQ(almacen(), antes) << texto;
    }
    EXPECT_EQ(pedir(*a, {{"tipo", "cs2_lineup_guardar"}, {"lineup", "no"}}),
              std::vector<Json>{aviso("Lineup mal formado")});

    // Deleting: every tablet gets the empty list, the photo is gone.
    const auto d = pedir(*b, {{"tipo", "cs2_lineup_borrar"}, {"id", id}});
    // The tablet deleting here is not the one that saved the line-up, and it gets the list with no
    // notice before it.
    EXPECT_EQ(d, (std::vector<Json>{{{"tipo", "cs2_lineups"}, {"lista", Json::array()}}}));
    EXPECT_EQ(get_http(p.puerto(), "/cs2/lineup/" + id + ".jpg").estado, 404);
    EXPECT_EQ(almacen(), "[]");
}

TEST_F(Cs2LineupsWs, LaCapturaYCopiarAlPc) {
    auto ws = tableta();
    ASSERT_TRUE(ws);
    const auto r = pedir(*ws, {{"tipo", "cs2_captura"}});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0]["tipo"], "cs2_captura");
    const std::string url = r[0]["datos"].get<std::string>();
    ASSERT_EQ(url.rfind("data:image/jpeg;base64,", 0), 0u);
    // The prefix checked above is 23 characters long; the base64 data starts right after it.
    const auto jpg = base64::decodificar(url.substr(23));
    ASSERT_TRUE(jpg.has_value());
    const imagen::Medidas m = imagen::medidas(*jpg);
    // The fake screen is 3840x2160, so both sides are divided by 3.
    EXPECT_EQ(m.ancho, 1280);
    EXPECT_EQ(m.alto, 720);
    // The screenshot as the photo of a line-up.
    const auto g = pedir(
        *ws, {{"tipo", "cs2_lineup_guardar"}, {"lineup", {{"mapa", "ancient"}, {"nombre", "Flash"}, {"foto", url}}}});
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1]["lista"][0]["foto"], true);

    // Removes the screen while the program is running; the next capture has to notice it and
    // answer with the reason.
    escribir(p / "falsa" / "estado.json", "{}");
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_captura"}}),
              std::vector<Json>{aviso("No se pudo hacer la captura: No encuentro la pantalla")});

    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_copiar"}, {"texto", std::string(250, 'z')}}), std::vector<Json>{});
    const std::string acciones = leer(p / "falsa" / "acciones.jsonl");
    // The closing quote right after 200 letters proves that the 250 sent were cut to exactly 200,
    // since a longer text would not match.
    EXPECT_NE(acciones.find(R"({"que":"portapapeles","texto":")" + std::string(200, 'z') + "\"}"), std::string::npos);
}

TEST_F(Cs2LineupsWs, EstadisticasConSuCache) {
    auto ws = tableta();
    ASSERT_TRUE(ws);
    const auto r = pedir(*ws, {{"tipo", "cs2_estadisticas"}});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0]["tipo"], "cs2_estadisticas");
    const Json& d = r[0]["datos"];
    std::vector<std::string> claves;
    for (auto it = d.begin(); it != d.end(); ++it) claves.push_back(it.key());
    // The order of the sections is checked as well as their names.
    EXPECT_EQ(claves, (std::vector<std::string>{"kestrin", "cuenta", "steam", "faceit"}));
    EXPECT_EQ(d["kestrin"], Json::parse(R"({"Partidas": 2, "Victorias": "50 %", "K/D": 1.5, "Kills": 30, "MVP": 4,
        "ADR": 80, "Aces": 1})"));
    EXPECT_EQ(d["cuenta"],
              Json::parse(R"({"steamid": ")" + SID + R"(", "nombre": "Perfil 01", "foto": "", "publico": true,
        "vac": false, "desde": "2015", "horas_2sem": "2.5", "horas": "900"})"));
    // Derived from the faked figures: 500 / 400 is 1.25, 250 headshots in 500 kills are 50 %, and
    // 36000 seconds are 10 hours. Missing counts become 0, while accuracy with no shots becomes a
    // dash.
    EXPECT_EQ(d["steam"], Json::parse(R"({"Kills": 500, "Muertes": 400, "K/D": 1.25, "Headshots": "50 %",
        "Precisión": "—", "Rondas ganadas": 0, "MVP": 0, "Horas": 10})"));
    EXPECT_EQ(d["faceit"],
              Json::parse(R"({"Nick": "zeta", "Nivel": 8, "ELO": 1800, "Partidas": "40", "Victorias": "55 %",
        "K/D": "1.2", "Headshots": "47 %", "Racha": "3"})"));
    EXPECT_EQ(r[0].dump().find(CLAVE_STEAM), std::string::npos);
    EXPECT_EQ(r[0].dump().find(CLAVE_FACEIT), std::string::npos);
    // One request to Steam, one to the community profile and two to Faceit, for the player and for
    // the statistics.
    EXPECT_EQ(pedidas(), 4u);

    // Within 300 seconds nothing is asked again.
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_estadisticas"}}), r);
    // The fakes would repeat the same figures if asked again, so equal answers prove nothing by
    // themselves; the unchanged count shows that the cache was used.
    EXPECT_EQ(pedidas(), 4u);

    // Keys the services refuse: a new key, so asked again, and worded.
    Json doc = json::leer(leer(p / "config.json"));
    // Only the keys change, in a document read back from disk so that the rest of the
    // configuration is kept. The running program picks up the edit on the next request.
    doc["cs2"]["claves"] = {{"steam", MALA}, {"faceit", MALA}};
    escribir(p / "config.json", json::escribir(doc, 2) + "\n");
    const auto f = pedir(*ws, {{"tipo", "cs2_estadisticas"}});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]["datos"]["steam"], (Json{{"error", "La clave no vale"}}));
    EXPECT_EQ(f[0]["datos"]["faceit"], (Json{{"error", "No encuentro tu cuenta"}}));
    // The Steam key travels in the request address, so logging a failed address would expose it.
    EXPECT_EQ(p.log().find(MALA), std::string::npos);
}

TEST_F(Cs2LineupsWs, LasCuentasDelPcConSusPerfiles) {
    auto ws = tableta();
    ASSERT_TRUE(ws);
    const auto r = pedir(*ws, {{"tipo", "cs2_cuentas"}});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0]["tipo"], "cs2_cuentas");
    const Json& c = r[0]["cuentas"];
    // Six accounts are on the PC but only four are listed; accounts 2 and 1, the oldest, are left
    // out.
    ASSERT_EQ(c.size(), 4u);
    // The most recent first, then by time; the third's profile failed.
    EXPECT_EQ(c[0], Json::parse(R"({"steamid": "76561198000000005", "nombre": "Perfil 05", "reciente": true,
        "hora": 1700000005, "foto": "", "publico": true, "vac": false, "desde": "2015", "horas_2sem": "2.5", "horas": "900"})"));
    EXPECT_EQ(c[1]["steamid"], "76561198000000006");
    EXPECT_EQ(c[1]["nombre"], "Perfil 06");
    EXPECT_EQ(c[2]["steamid"], "76561198000000004");
    // With its profile failing, the account keeps its place and the name from the PC's own file,
    // and has none of the profile fields.
    EXPECT_EQ(
        c[3],
        Json::parse(R"({"steamid": "76561198000000003", "nombre": "cuenta3", "reciente": false, "hora": 1700000003})"));
    // One request per listed account: the two left out are not looked up, and the failed one is
    // not tried again.
    EXPECT_EQ(comunidad.peticiones().size(), 4u);
}

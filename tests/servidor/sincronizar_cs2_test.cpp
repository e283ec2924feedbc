// The game link's synchronisation, file half: the game-state token, the
// integration config and the command files after the settings, on a Steam
// tree in a temporary HOME.
#include "servidor/sincronizar_cs2.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "apoyo/steam_falso.hpp"
#include "comun/programa.hpp"
#include "modulos/cs2.hpp"
#include "modulos/idioma.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// A test writes its settings with documento, runs the synchronisation with pasada, then reads the
// settings back with leida or looks at the game's files under cfg.
class Sincronizar : public pruebas::JuegoFalso {
protected:
    // The folder of the fake game where the integration and command files are expected. It can be
    // set only after the base's SetUp.
    fs::path cfg;

    void SetUp() override {
        JuegoFalso::SetUp();
        // The test-instance number is global to the process. It is cleared before and after each
        // test, because any other value makes a run skip the game's files unless the environment
        // asks for them.
        programa::fijar_prueba_para_tests(0);
        cfg = pruebas::SteamFalso(casa).tipico();
    }
    void TearDown() override {
        programa::fijar_prueba_para_tests(0);
        ::unsetenv("KESTRIN_PRUEBA_CS2");
        JuegoFalso::TearDown();
    }
    // A document with the CS2 feature switched on or off and these keys.
    void documento(bool cs2, const Json& extra = Json::object()) {
        // Each call replaces the whole settings file, so a token made by an earlier run is lost
        // unless the test passes it on in extra.
        Json d = {{"clave", "ABC123"}, {"paginas", Json::array()}, {"ajustes", {{"funciones", {{"cs2", cs2}}}}}};
        // Keys are replaced whole, not merged: an extra with ajustes must bring its own
        // funciones.cs2, or the switch given in the first argument is gone.
        for (auto it = extra.begin(); it != extra.end(); ++it) d[it.key()] = it.value();
        config(d);
    }
    std::string texto_config() { return pruebas::leer(carpeta / "config.json"); }
    // Reads from disk on each call, so a test sees what was saved and not what the run held in
    // memory.
    Json leida() { return json::leer(texto_config()); }
    // What one run wrote to standard output.
    std::string pasada() {
        // Google Test allows one capture at a time, so starting and ending it stay together here.
        // An empty result means that the run had nothing to report.
        testing::internal::CaptureStdout();
        servidor::sincronizar_cs2();
        return testing::internal::GetCapturedStdout();
    }
    bool hay(const std::string& nombre) { return fs::exists(cfg / nombre); }
};

}  // namespace

// The whole path with the feature on: a new token in the settings, the same token in the
// integration file, and the command channel made of the binds, command and autoexec files.
TEST_F(Sincronizar, ConElJuegoEncendidoPreparaTokenIntegracionYCanal) {
    documento(true);
    EXPECT_EQ(pasada(), "");
    const Json doc = leida();
    const std::string token = doc["cs2_token"].get<std::string>();
    // Letters, digits, hyphen and underscore need no escaping inside the quoted value of the
    // game's file.
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{22}"))) << token;
    const std::string gsi = pruebas::leer(cfg / cs2::ARCHIVO);
    // The game's files use CRLF line ends, so the search includes them; the port is the normal
    // instance's.
    EXPECT_NE(gsi.find("\"uri\"       \"http://127.0.0.1:8765/cs2/gsi\"\r\n"), std::string::npos);
    EXPECT_NE(gsi.find("\"token\" \"" + token + "\"\r\n"), std::string::npos);
    EXPECT_NE(pruebas::leer(cfg / cs2::BINDS).find("bind \"F13\" \"exec kestrin_cmd\""), std::string::npos);
    // The whole file is compared: here autoexec holds our line and nothing else.
    EXPECT_EQ(pruebas::leer(cfg / cs2::AUTOEXEC), cs2::LINEA_EXEC + "\r\n");

    // A second run on the same settings saves nothing and keeps the token.
    const std::string antes = texto_config();
    // Moves the file's time into the past, so that a rewrite would show. The text alone cannot
    // tell an untouched file from one saved again with the same content.
    pruebas::SteamFalso::envejecer(carpeta / "config.json", 100);
    const auto hora = fs::last_write_time(carpeta / "config.json");
    EXPECT_EQ(pasada(), "");
    EXPECT_EQ(texto_config(), antes);
    EXPECT_EQ(fs::last_write_time(carpeta / "config.json"), hora);

    // Another key reaches the binds file; commands off remove the channel only.
    documento(true, {{"cs2_token", token}, {"cs2", {{"tecla", "PAUSE"}}}});
    pasada();
    EXPECT_NE(pruebas::leer(cfg / cs2::BINDS).find("bind \"PAUSE\" \"exec kestrin_cmd\""), std::string::npos);
    documento(true, {{"cs2_token", token}, {"cs2", {{"comandos", false}}}});
    pasada();
    EXPECT_FALSE(hay(cs2::BINDS));
    EXPECT_FALSE(hay(cs2::CMD));
    // Autoexec goes altogether, as it held only our line.
    EXPECT_FALSE(hay(cs2::AUTOEXEC));
    EXPECT_TRUE(hay(cs2::ARCHIVO));
}

// A token already stored is taken as it is, whatever its length: this one has 10 characters, where
// a new one has 22.
TEST_F(Sincronizar, TokenGuardadoONuevo) {
    documento(true, {{"cs2_token", "Mi-token_1"}});
    pasada();
    EXPECT_EQ(leida()["cs2_token"], "Mi-token_1");
    EXPECT_NE(pruebas::leer(cfg / cs2::ARCHIVO).find("\"token\" \"Mi-token_1\""), std::string::npos);
    documento(true, {{"cs2_token", ""}});
    pasada();
    EXPECT_EQ(leida()["cs2_token"].get<std::string>().size(), 22u);
}

TEST_F(Sincronizar, UnTokenQueRomperiaElArchivoNoLlegaAlJuego) {
    documento(true, {{"cs2_token", "buen-token"}});
    pasada();
    // A first run with a good token gives the text that must survive the bad one.
    const std::string gsi = pruebas::leer(cfg / cs2::ARCHIVO);
    // Removed so that its return at the end proves that the run went on past the bad token.
    fs::remove(cfg / cs2::BINDS);
    // The quote closes the value early, and the line break would then let the token add a uri line
    // of its own to the game's file.
    const std::string malo = "x\"\r\n    \"uri\" \"http://192.0.2.1/\"";
    documento(true, {{"cs2_token", malo}});
    const std::string salida = pasada();
    // rfind with position 0 matches only at the start, so this asks whether the output begins with
    // the prefix.
    EXPECT_EQ(salida.rfind("CS2: ", 0), 0u) << salida;
    EXPECT_EQ(salida.find("192.0.2.1"), std::string::npos) << salida;  // the token is not logged
    // The integration file keeps the earlier good token, and the settings keep the bad one: the
    // run neither repairs nor replaces what the user has stored.
    EXPECT_EQ(pruebas::leer(cfg / cs2::ARCHIVO), gsi);
    EXPECT_EQ(leida()["cs2_token"], malo);
    EXPECT_TRUE(hay(cs2::BINDS));  // the rest of the run still happens
}

// Switching the feature off clears the game's folder but leaves the settings byte for byte, so the
// same token is there when it is switched on again.
TEST_F(Sincronizar, ConElJuegoApagadoQuitaLosArchivosYGuardaElToken) {
    documento(true);
    pasada();
    const std::string token = leida()["cs2_token"].get<std::string>();
    documento(false, {{"cs2_token", token}});
    const std::string antes = texto_config();
    pasada();
    EXPECT_FALSE(hay(cs2::ARCHIVO));
    EXPECT_FALSE(hay(cs2::BINDS));
    EXPECT_FALSE(hay(cs2::AUTOEXEC));
    EXPECT_EQ(texto_config(), antes);
    // Off without a token: none is made.
    documento(false);
    pasada();
    EXPECT_FALSE(leida().contains("cs2_token"));
}

// A test instance shares the game's folder with the normal one, so by default it changes neither
// that folder nor its own settings; not even a token is made.
TEST_F(Sincronizar, EnUnaInstanciaDePruebaSoloSiSePide) {
    documento(true);
    programa::fijar_prueba_para_tests(40000);
    const std::string antes = texto_config();
    pasada();
    EXPECT_EQ(texto_config(), antes);
    EXPECT_FALSE(hay(cs2::ARCHIVO));
    ::setenv("KESTRIN_PRUEBA_CS2", "si", 1);
    pasada();
    // Only the exact value 1 opts in; any other text counts as not asked.
    EXPECT_FALSE(hay(cs2::ARCHIVO));
    ::setenv("KESTRIN_PRUEBA_CS2", "1", 1);
    pasada();
    // The address carries the test instance's number, 40000, as its port instead of 8765, so the
    // game reports to the instance that asked.
    EXPECT_NE(pruebas::leer(cfg / cs2::ARCHIVO).find("http://127.0.0.1:40000/cs2/gsi"), std::string::npos);
}

// Two failures at different depths: settings that cannot be read, then a game file that cannot be
// written. Neither escapes as an exception.
TEST_F(Sincronizar, UnFalloSoloSeApunta) {
    pruebas::escribir(carpeta / "config.json", "{roto");
    const std::string salida = pasada();
    EXPECT_EQ(salida.rfind("CS2: ", 0), 0u) << salida;
    // One failure gives one line, and the unreadable settings stay as they were instead of being
    // replaced by defaults.
    EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 1);
    EXPECT_EQ(pruebas::leer(carpeta / "config.json"), "{roto");
    EXPECT_FALSE(hay(cs2::ARCHIVO));
    // A folder the game's files cannot be written into: the run ends there.
    documento(true);
    // A folder where the integration file should go makes its write fail.
    fs::create_directories(cfg / cs2::ARCHIVO);
    EXPECT_EQ(pasada().rfind("CS2: ", 0), 0u);
    EXPECT_TRUE(leida()["cs2_token"].is_string());  // saved before the game's files
    // The order shows here: the token is saved first, then comes the integration file, then the
    // commands, which this run no longer reached.
    EXPECT_FALSE(hay(cs2::BINDS));
}

// ---- The page half ----

namespace {

// A missing name or type shows as null, which keeps a page without a type apart from one whose
// type is written out as botones.
Json nombres_y_tipos(const Json& paginas) {
    Json r = Json::array();
    for (const auto& p : paginas) r.push_back(Json::array({p.value("nombre", Json()), p.value("tipo", Json())}));
    return r;
}

}  // namespace

// The user's own page stays first and outside the section; the nine new ones follow it in a fixed
// order.
TEST_F(Sincronizar, SinSeccionSeAnadenLasNuevePaginas) {
    documento(true, {{"paginas", Json::parse(R"([{"nombre": "Inicio", "botones": []}])")}});
    EXPECT_EQ(pasada(), "");
    const Json paginas = leida()["paginas"];
    EXPECT_EQ(nombres_y_tipos(paginas), Json::parse(R"([["Inicio", null], ["Partida", "cs2"], ["Compras", "botones"],
        ["Miras", "cs2_miras"], ["Juego", "botones"], ["Práctica", "botones"], ["Lineups", "cs2_lineups"],
        ["Chat y voz", "botones"], ["Historial", "cs2_historial"], ["Servidores", "cs2_servidores"]])"));
    // Comparing the written text also pins the order of the keys, which a comparison of objects
    // might not.
    EXPECT_EQ(json::escribir_compacto(paginas[1]),
              R"({"nombre":"Partida","tipo":"cs2","seccion":"cs2","apps":["cs2.exe","cs2"]})");
    EXPECT_EQ(json::escribir_compacto(paginas[3]), R"({"nombre":"Miras","tipo":"cs2_miras","seccion":"cs2"})");
    EXPECT_EQ(paginas[2]["botones"].size(), 13u);
    EXPECT_EQ(paginas[2]["botones"][0]["valor"], "buy {rifle}");
    EXPECT_EQ(paginas[7]["botones"].size(), 7u);
    // Starts at 1 because Inicio, at 0, belongs to the user.
    for (std::size_t i = 1; i < paginas.size(); ++i) EXPECT_EQ(paginas[i]["seccion"], "cs2");

    // Saved once: the next run finds the section and writes nothing.
    const std::string antes = texto_config();
    EXPECT_EQ(pasada(), "");
    EXPECT_EQ(texto_config(), antes);
}

TEST_F(Sincronizar, NombresEnElIdiomaElegido) {
    // A language loaded by an earlier test would hide the file written next.
    idioma::olvidar_para_tests();
    pruebas::escribir(carpeta / "idiomas" / "en.json",
                      R"j({"Compras": "Buying", "Rifle (AK / M4)": "Rifle", "Partida": "Match"})j");
    // Replaces ajustes as a whole, which is why the switch for CS2 is repeated.
    documento(true, {{"ajustes", {{"funciones", {{"cs2", true}}}, {"idioma", "en"}}}});
    pasada();
    const Json paginas = leida()["paginas"];
    EXPECT_EQ(paginas[0]["nombre"], "Match");
    EXPECT_EQ(paginas[1]["nombre"], "Buying");
    EXPECT_EQ(paginas[1]["botones"][0]["texto"], "Rifle");  // the Spanish title picks the buttons
    // AWP has no entry in the translation and keeps its own text.
    EXPECT_EQ(paginas[1]["botones"][1]["texto"], "AWP");
}

// Three cases in turn: part of the section left, a page of a CS2 kind outside it, and nothing of
// either. The token is passed each time so that a missing one does not cause a save.
TEST_F(Sincronizar, PaginasQuitadasYMarcasDeSeccion) {
    documento(true);
    pasada();
    Json doc = leida();
    const std::string token = doc["cs2_token"].get<std::string>();
    // Some pages of the section removed: they do not come back.
    Json quedan = Json::array({doc["paginas"][0], doc["paginas"][8]});
    // Keeps the first and the last of the nine, Partida and Servidores. One page of the section is
    // enough for the other seven to count as removed on purpose.
    documento(true, {{"cs2_token", token}, {"paginas", quedan}});
    const std::string antes = texto_config();
    pasada();
    EXPECT_EQ(texto_config(), antes);
    // A page of a CS2 kind outside the section is pulled into it, and nothing else added.
    documento(true,
              {{"cs2_token", token},
               {"paginas", Json::parse(R"([{"nombre": "Mis lineups", "tipo": "cs2_lineups"}, {"nombre": "Otra"}])")}});
    pasada();
    EXPECT_EQ(leida()["paginas"], Json::parse(R"([{"nombre": "Mis lineups", "tipo": "cs2_lineups", "seccion": "cs2"},
        {"nombre": "Otra"}])"));
    // With no page of the section or of a CS2 kind left, the whole section returns.
    documento(true, {{"cs2_token", token}, {"paginas", Json::parse(R"([{"nombre": "Otra", "tipo": "botones"}])")}});
    pasada();
    // The user's page plus the nine of the section.
    EXPECT_EQ(leida()["paginas"].size(), 10u);
}

// Migrates an older layout. The page named CS2 becomes Partida, and placeholders whose name is
// that of a real page turn into it in place. The pages still missing go to the end: six before,
// five added, eleven in all. Here missing pages are added although the section exists, unlike in
// the test of removed pages.
TEST_F(Sincronizar, LaPaginaViejaCs2YLosMarcadores) {
    documento(true, {{"cs2_token", "t"}, {"paginas", Json::parse(R"([
        {"nombre": "CS2", "tipo": "cs2", "seccion": "cs2", "apps": ["cs2.exe"]},
        {"nombre": "Compras", "seccion": "cs2", "botones": []},
        {"nombre": "Miras", "tipo": "cs2_pronto", "seccion": "cs2"},
        {"nombre": "Juego", "tipo": "cs2_pronto", "seccion": "cs2"},
        {"nombre": "Más tarde", "tipo": "cs2_pronto", "seccion": "cs2"},
        {"nombre": "Fuera", "tipo": "cs2_pronto", "seccion": "otra"}])")}});
    pasada();
    const Json paginas = leida()["paginas"];
    EXPECT_EQ(nombres_y_tipos(paginas), Json::parse(R"([["Partida", "cs2"], ["Compras", null], ["Miras", "cs2_miras"],
        ["Juego", null], ["Más tarde", "cs2_pronto"], ["Fuera", "cs2_pronto"], ["Práctica", null],
        ["Lineups", "cs2_lineups"], ["Chat y voz", null], ["Historial", "cs2_historial"],
        ["Servidores", "cs2_servidores"]])"));
    EXPECT_EQ(paginas[1]["botones"], Json::array());  // a page already there keeps its buttons
    EXPECT_EQ(json::escribir_compacto(paginas[2]), R"({"nombre":"Miras","tipo":"cs2_miras","seccion":"cs2"})");
    // Juego was a placeholder without buttons and now has the set that belongs to its name, where
    // Compras above kept its own empty list.
    EXPECT_EQ(paginas[3]["botones"].size(), 9u);
    EXPECT_EQ(paginas[5]["seccion"], "cs2");  // pulled into the section, a placeholder without a page of its name
    EXPECT_EQ(paginas[0]["apps"], Json::array({"cs2.exe"}));  // renamed, otherwise as it was
    // A button page added to an old layout carries no type, while one in a freshly made section
    // has botones.
    EXPECT_FALSE(paginas[6].contains("tipo"));
    EXPECT_EQ(paginas[6]["botones"].size(), 15u);
    // The next run finds no page named "CS2" and changes nothing.
    const std::string antes = texto_config();
    pasada();
    EXPECT_EQ(texto_config(), antes);
}

TEST_F(Sincronizar, UnMarcadorDesconocidoNoGuarda) {
    // The token is given so that making one cannot cause a save. The placeholder has no page of
    // its name and is already in the section, so nothing is left to change.
    documento(true, {{"cs2_token", "t"},
                     {"paginas", Json::parse(R"([{"nombre": "Extra", "tipo": "cs2_pronto", "seccion": "cs2"}])")}});
    const std::string antes = texto_config();
    pasada();
    EXPECT_EQ(texto_config(), antes);
}

// Three documents with bad pages: one without a name behind a good page, one whose type is a
// number, and a paginas that is not a list.
TEST_F(Sincronizar, UnaPaginaRotaTerminaLaPasada) {
    for (const char* paginas :
         {R"([{"nombre": "CS2", "tipo": "cs2"}, {"tipo": "cs2_miras"}])", R"([{"tipo": 5}])", R"({"no": "lista"})"}) {
        documento(true, {{"paginas", Json::parse(paginas)}});
        const std::string antes = texto_config();
        const std::string salida = pasada();
        EXPECT_EQ(salida.rfind("CS2: ", 0), 0u) << paginas << salida;
        // The settings had no token and still have none, so the pages are dealt with before the
        // token is saved. In the first document the renaming of the CS2 page is not saved either:
        // a failed run leaves no half-done change.
        EXPECT_EQ(texto_config(), antes) << paginas;
        EXPECT_FALSE(hay(cs2::ARCHIVO));
    }
}

// The game's page set and button catalogue, and the launcher against the
// fake desktop, which records what the PC was asked to open.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "apoyo/steam_falso.hpp"
#include "comun/valores.hpp"
#include "modulos/cs2.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

// Both comparisons are between vectors, so the order counts as well as the content. The titles of
// type "botones" are gathered in page order and must equal the catalogue's keys, which ties the
// two lists together: a page of buttons added to one and not to the other fails here.
TEST(Cs2Paginas, LasNuevePaginas) {
    const std::vector<std::pair<std::string, std::string>> esperadas = {
        {"Partida", "cs2"},        {"Compras", "botones"},         {"Miras", "cs2_miras"},
        {"Juego", "botones"},      {"Práctica", "botones"},        {"Lineups", "cs2_lineups"},
        {"Chat y voz", "botones"}, {"Historial", "cs2_historial"}, {"Servidores", "cs2_servidores"}};
    EXPECT_EQ(cs2::PAGINAS(), esperadas);
    std::vector<std::string> con_botones;
    for (const auto& [titulo, tipo] : cs2::PAGINAS())
        if (tipo == "botones") con_botones.push_back(titulo);
    std::vector<std::string> claves;
    std::vector<std::size_t> filas;
    for (const auto& [titulo, lista] : cs2::BOTONES()) {
        claves.push_back(titulo);
        filas.push_back(lista.size());
    }
    EXPECT_EQ(claves, con_botones);
    // Rows per page in catalogue order: Compras, Juego, Práctica, Chat y voz. These are catalogue
    // rows, not finished buttons; botones_de gives seven for Chat y voz because it puts a macro
    // after the six.
    EXPECT_EQ(filas, (std::vector<std::size_t>{13, 9, 15, 6}));
}

// Checks the finished buttons of one page against a table of icon, text, command and colour.
// {rifle} and {molotov} are expected as they stand, so botones_de hands the placeholders on
// without filling them in.
TEST(Cs2Paginas, BotonesDeCompras) {
    const Json b = cs2::botones_de("Compras");
    // An assertion that ends the test, because the loop below indexes b up to 12 and a shorter
    // array must not get that far.
    ASSERT_EQ(b.size(), 13u);
    const char* filas[][4] = {
        {"🔫", "Rifle (AK / M4)", "buy {rifle}", "#c77d1a"},
        {"svg:cs2_crosshair", "AWP", "buy awp", "#c77d1a"},
        {"🔫", "Galil / FAMAS", "buy galilar; buy famas", "#c77d1a"},
        {"🔫", "Desert Eagle", "buy deagle", "#c77d1a"},
        {"🦺", "Chaleco", "buy vest", "#2d6cdf"},
        {"svg:cs2_ct_emblem", "Chaleco + casco", "buy vesthelm", "#2d6cdf"},
        {"\u2702\uFE0F", "Kit", "buy defuser", "#2d6cdf"},
        {"💨", "Humo", "buy smokegrenade", "#5b6b7a"},
        {"⚡", "Flash", "buy flashbang", "#5b6b7a"},
        {"💥", "Granada", "buy hegrenade", "#5b6b7a"},
        {"svg:cs2_flame", "Molotov", "buy {molotov}", "#5b6b7a"},
        {"svg:cs2_c4", "Todas las granadas", "buy smokegrenade; buy flashbang; buy hegrenade; buy {molotov}",
         "#5b6b7a"},
        {"💰", "Compra completa",
         "buy vesthelm; buy {rifle}; buy defuser; buy smokegrenade; buy flashbang; buy hegrenade; buy {molotov}",
         "#b8860b"},
    };
    for (std::size_t i = 0; i < 13; ++i) {
        std::vector<std::string> claves;
        // The keys are collected in iteration order and compared as a list. The expected order is
        // not alphabetical, so it holds just while Json keeps the order in which the keys were
        // inserted.
        for (auto it = b[i].begin(); it != b[i].end(); ++it) claves.push_back(it.key());
        EXPECT_EQ(claves, (std::vector<std::string>{"id", "texto", "icono", "color", "accion", "valor"}));
        EXPECT_EQ(b[i]["icono"], filas[i][0]) << i;
        EXPECT_EQ(b[i]["texto"], filas[i][1]) << i;
        EXPECT_EQ(b[i]["valor"], filas[i][2]) << i;
        EXPECT_EQ(b[i]["color"], filas[i][3]) << i;
        EXPECT_EQ(b[i]["accion"], "cs2");
    }
}

TEST(Cs2Paginas, LosSignosDelCatalogo) {
    // The variation selector is part of these icons, and the minus sign is U+2212.
    std::set<std::string> iconos, textos;
    // Icons and texts of the whole catalogue go into two sets, so the checks below ask whether a
    // sign occurs somewhere, whatever its page or row.
    for (const auto& [titulo, filas] : cs2::BOTONES())
        for (const auto& f : filas) {
            iconos.insert(f.icono);
            textos.insert(f.texto);
        }
    for (const char* i : {"\u2702\uFE0F", "\U0001F5FA\uFE0F", "\U0001F5B1\uFE0F", "\u23FA\uFE0F", "\u23F9\uFE0F",
                          "\U0001F6E0\uFE0F", "\U0001F32B\uFE0F", "svg:cs2_skull"})
        EXPECT_TRUE(iconos.count(i)) << i;
    // The map sign without U+FE0F is a different string. Finding it would mean that a row had lost
    // its selector.
    EXPECT_FALSE(iconos.count("\U0001F5FA"));
    EXPECT_TRUE(textos.count("Sensibilidad \u2212"));
    EXPECT_TRUE(textos.count("Volumen \u2212"));
    EXPECT_FALSE(textos.count("Volumen -"));
    // The catalogue is a list, so its pages are reached by position: 0 is Compras, 1 Juego, 2
    // Práctica. Reordering the pages breaks these indexes along with the expectations of the first
    // test.
    const auto& juego = cs2::BOTONES()[1].second;
    EXPECT_EQ(juego[7].color, "#b03a2e");
    EXPECT_EQ(juego[8].comando, "stop");
    const auto& practica = cs2::BOTONES()[2].second;
    EXPECT_EQ(practica[0].comando, "practica");
    EXPECT_EQ(practica[0].color, "#8e44ad");
    // Row 14 is the last of the fifteen in Práctica, so this also pins where the list ends.
    EXPECT_EQ(practica[14].comando, "mp_restartgame 1");
}

// The translator wraps what it is given in brackets, which makes visible the texts that pass
// through it. Icons and commands must come out without brackets.
TEST(Cs2Paginas, ChatYVozConSuMacro) {
    auto tr = [](const std::string& t) { return "[" + t + "]"; };
    const Json b = cs2::botones_de("Chat y voz", tr);
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(b[0]["texto"], "[gg]");
    EXPECT_EQ(b[3]["texto"], "[¿Ecoplay?]");
    EXPECT_EQ(b[5]["icono"], "svg:cs2_skull");
    const Json macro = Json::parse(R"({"id": "", "texto": "[Silenciar Discord y juego]", "icono": "🎧",
        "color": "#5865f2", "accion": "macro", "valor": "",
        "pasos": [{"accion": "atajo", "valor": "ctrl+shift+m"}, {"accion": "cs2", "valor": "toggle voice_enable 0 1"}]})");
    // The id differs from call to call, so it is blanked in a copy. The key already exists and
    // keeps its place, and comparing the written text then checks the order of the keys too, steps
    // included.
    Json sin_id = b[6];
    sin_id["id"] = "";
    EXPECT_EQ(json::escribir_compacto(sin_id), json::escribir_compacto(macro));
}

// An id is "c" and eight lowercase hexadecimal digits. The catalogue is walked twice with one set
// of seen ids: an id tied to its button would pass the first round and fail in the second, where
// insert reports it as already present.
TEST(Cs2Paginas, IdsNuevosYTextosCortados) {
    const std::regex id("c[0-9a-f]{8}");
    std::set<std::string> vistos;
    for (int vez = 0; vez < 2; ++vez)
        for (const auto& [titulo, filas] : cs2::BOTONES())
            for (const auto& b : cs2::botones_de(titulo)) {
                const std::string i = b["id"].get<std::string>();
                EXPECT_TRUE(std::regex_match(i, id)) << i;
                EXPECT_TRUE(vistos.insert(i).second) << i;
            }
    // A name that is no page of buttons gives an empty array and no exception. That covers a page
    // of another type, a translated title, a difference in case and the empty string.
    for (const char* otro : {"Partida", "Shopping", "compras", ""})
        EXPECT_EQ(cs2::botones_de(otro), Json::array()) << otro;
    // A long translation: the catalogue's texts are cut to 40 characters, the macro's is not.
    auto largo = [](const std::string& t) { return t + std::string(50, 'x') + "ñ"; };
    // "gg" becomes 2 + 50 + 1 = 53 characters and is cut to 40. The macro's 25 characters grow to
    // 76 and stay whole, final ñ included.
    const Json b = cs2::botones_de("Chat y voz", largo);
    EXPECT_EQ(valores::largo(b[0]["texto"].get<std::string>()), 40u);
    EXPECT_EQ(b[6]["texto"], largo("Silenciar Discord y juego"));
}

// The commands are checked as the catalogue stores them, so the filter has to accept the braces of
// "buy {rifle}" as well as the semicolons that join several purchases.
TEST(Cs2Paginas, CadaComandoPasaElFiltro) {
    for (const auto& [titulo, filas] : cs2::BOTONES())
        for (const auto& f : filas) EXPECT_NO_THROW(cs2::validar_comando(f.comando)) << f.comando;
    // The macro is no catalogue row and the loop above misses it. It comes last on its page, and
    // its step 1 holds the game command; step 0 is a keyboard shortcut.
    const Json macro = cs2::botones_de("Chat y voz").back();
    EXPECT_NO_THROW(cs2::validar_comando(macro["pasos"][1]["valor"]));
}

// ---- The launcher ----

namespace {

// Turns a launch into a pair that can be compared in one expectation: the text for the user and
// the single thing the fake desktop was asked to open. The settings are a member, so a test
// changes them and calls abrir again.
class Cs2Abrir : public pruebas::JuegoFalso {
protected:
    Json ajustes = cs2::ajustes(Json::object());

    // The text, and what was opened: {"abrir": valor} or {"web": url}, or null.
    std::pair<std::string, Json> abrir(const std::string& que, std::int64_t indice = 0) {
        // Clears the record first, since a test calls this several times and earlier openings
        // would count as part of this one.
        olvidar_acciones();
        const std::string texto = cs2::abrir(que, ajustes, indice);
        Json hecho = nullptr;
        for (const auto& a : acciones()) {
            // hecho is still null until an opening has been seen, so a further action after it
            // fails the test. Actions of other kinds leave it null, and the caller then sees that
            // nothing was opened.
            EXPECT_TRUE(hecho.is_null()) << "dos aperturas";
            if (a["que"] == "abrir") hecho = Json{{"abrir", a["valor"]}};
            else if (a["que"] == "web") hecho = Json{{"web", a["url"]}};
        }
        return {texto, hecho};
    }
    static Json abre(const std::string& v) { return {{"abrir", v}}; }
    static Json web(const std::string& v) { return {{"web", v}}; }
};

using Par = std::pair<std::string, Json>;
const std::string EN_EL_NAVEGADOR = "Abierto en el navegador del PC";

}  // namespace

TEST_F(Cs2Abrir, ElJuegoYLasPaginasFijas) {
    EXPECT_EQ(abrir("juego"), Par("Abriendo CS2…", abre("steam://rungameid/730")));
    EXPECT_EQ(abrir("clave_steam"), Par(EN_EL_NAVEGADOR, web("https://steamcommunity.com/dev/apikey")));
    EXPECT_EQ(abrir("clave_faceit"), Par(EN_EL_NAVEGADOR, web("https://developers.faceit.com/")));
    EXPECT_EQ(abrir("privacidad"), Par(EN_EL_NAVEGADOR, web("https://steamcommunity.com/my/edit/settings")));
    // Names match exactly: a key page of another service, a different case, or "buscar" without
    // its colon gives an empty text and opens nothing.
    for (const char* nada : {"clave_leetify", "clave_", "Juego", "", "buscar", "servidores"})
        EXPECT_EQ(abrir(nada), Par("", nullptr)) << nada;
}

TEST_F(Cs2Abrir, LaCarpetaDeDemos) {
    // This has to run before SteamFalso builds its installation on the next line; the same request
    // then succeeds without a new fixture.
    EXPECT_EQ(abrir("demos"), Par("No encuentro CS2 en este PC", nullptr));
    const fs::path cfg = pruebas::SteamFalso(casa).tipico();
    EXPECT_EQ(abrir("demos"), Par("Abierta la carpeta de demos en el PC", abre(cfg.parent_path().string())));
    EXPECT_EQ(cfg.parent_path().filename(), "csgo");
}

TEST_F(Cs2Abrir, BusquedaDeLineups) {
    const std::string r = "https://www.youtube.com/results?search_query=";
    // The search is "cs2 " + words + " lineups", so an empty one leaves two spaces in a row, hence
    // %20%20.
    EXPECT_EQ(abrir("buscar:"), Par(EN_EL_NAVEGADOR, web(r + "cs2%20%20lineups")));
    EXPECT_EQ(abrir("buscar:humo ventana/mirage"),
              Par(EN_EL_NAVEGADOR, web(r + "cs2%20humo%20ventana/mirage%20lineups")));
    // Escaping works on UTF-8 bytes: ñ becomes %C3%B1. The & and = are escaped so that they stay
    // inside the search, while ~ _ . - and the slash above pass unchanged.
    EXPECT_EQ(abrir("buscar:año&x=1~_.-"), Par(EN_EL_NAVEGADOR, web(r + "cs2%20a%C3%B1o%26x%3D1~_.-%20lineups")));
    // 80 characters go in and 53 come out: the 52 a's and the ñ. With the seven of "buscar:" that
    // makes 60. The ñ takes two bytes and survives whole, so the cut counts characters.
    const std::string ochenta = std::string(52, 'a') + "ñ" + std::string(27, 'b');
    EXPECT_EQ(abrir("buscar:" + ochenta),
              Par(EN_EL_NAVEGADOR, web(r + "cs2%20" + std::string(52, 'a') + "%C3%B1%20lineups")));
}

TEST_F(Cs2Abrir, ServidoresGuardados) {
    ajustes["servidores"] = Json::parse(R"([
        {"nombre": "Casa", "direccion": "192.168.1.5:27015", "clave": "secreta"},
        {"nombre": "Abierto", "direccion": "cs.example.org:27016", "clave": ""}])");
    // A password is added as one more path segment; with an empty one the address ends at the
    // port, without a trailing slash.
    EXPECT_EQ(abrir("servidor", 0), Par("Conectando a Casa…", abre("steam://connect/192.168.1.5:27015/secreta")));
    EXPECT_EQ(abrir("servidor", 1), Par("Conectando a Abierto…", abre("steam://connect/cs.example.org:27016")));
    // The list has two entries, so 2 is the first index past its end. A negative index counts as
    // missing too and does not reach back from the end.
    for (std::int64_t i : {2, -1, 1000}) EXPECT_EQ(abrir("servidor", i), Par("Ese servidor ya no está", nullptr)) << i;
    // Entries edited by hand are checked again before anything is opened.
    const char* malos[] = {
        R"({"nombre": "x", "direccion": "1.2.3.4:27015/+exec evil", "clave": ""})",
        R"({"nombre": "x", "direccion": "1.2.3.4", "clave": ""})",
        R"({"nombre": "x", "direccion": 27015, "clave": ""})",
        R"({"nombre": "x", "direccion": "1.2.3.4:27015", "clave": "a b"})",
        R"({"nombre": "x", "direccion": "1.2.3.4:27015", "clave": "a/quit"})",
        R"({"nombre": "x", "direccion": "1.2.3.4:27015", "clave": "a\"b"})",
        R"({"nombre": "x", "direccion": "1.2.3.4:27015", "clave": "0123456789012345678901234567890123456789012345678901234567890"})",
        R"({"direccion": "1.2.3.4:27015", "clave": ""})",
    };
    for (const char* m : malos) {
        // Each bad entry is alone in the list, so index 0 is in range and the refusal can come
        // just from the entry itself.
        ajustes["servidores"] = Json::array({Json::parse(m)});
        EXPECT_EQ(abrir("servidor", 0), Par("Ese servidor ya no está", nullptr)) << m;
    }
    ajustes["servidores"] = Json::array();
    EXPECT_EQ(abrir("servidor", 0), Par("Ese servidor ya no está", nullptr));
}

TEST_F(Cs2Abrir, PerfilesDelJugador) {
    const std::string sin_enlace = "Pon el enlace de tu perfil en 🎯⚙️";
    // With neither a stored link nor a SteamID there is nothing to build an address from, and the
    // user is told where to set it.
    for (const char* p : {"steam", "leetify", "faceit"}) EXPECT_EQ(abrir(p), Par(sin_enlace, nullptr)) << p;
    ajustes["steamid"] = "76561190000000001";
    EXPECT_EQ(abrir("steam"), Par(EN_EL_NAVEGADOR, web("https://steamcommunity.com/profiles/76561190000000001")));
    EXPECT_EQ(abrir("leetify"), Par(EN_EL_NAVEGADOR, web("https://leetify.com/app/profile/76561190000000001")));
    EXPECT_EQ(abrir("faceit"), Par(EN_EL_NAVEGADOR, web("https://www.faceit.com/es/search?q=76561190000000001")));
    ajustes["perfiles"] = {{"steam", "https://steamcommunity.com/id/yo"},
                           {"leetify", "javascript:alert(1)"},
                           {"faceit", "file:///etc/passwd"}};
    // A usable stored link wins over the address built from the SteamID, which is still set at
    // this point.
    EXPECT_EQ(abrir("steam"), Par(EN_EL_NAVEGADOR, web("https://steamcommunity.com/id/yo")));
    // A stored link that is no https:// link counts as absent.
    EXPECT_EQ(abrir("leetify"), Par(EN_EL_NAVEGADOR, web("https://leetify.com/app/profile/76561190000000001")));
    ajustes["steamid"] = "";
    EXPECT_EQ(abrir("faceit"), Par(sin_enlace, nullptr));
}

TEST_F(Cs2Abrir, UnFalloDelPcSeDice) {
    estado({{"fallos", {"abrir", "web"}}});
    // Calls cs2::abrir directly because the exception itself is the result. The game goes through
    // the desktop's "abrir" and the privacy page through "web", so both routes are covered.
    EXPECT_THROW(cs2::abrir("juego", ajustes), std::runtime_error);
    EXPECT_THROW(cs2::abrir("privacidad", ajustes), std::runtime_error);
}

// The tablet's game requests without sockets: what each reads of the
// settings, what it answers, and what reaches the game's folder.
#include "servidor/peticiones_cs2.hpp"

#include <gtest/gtest.h>

#include "apoyo/http_falso.hpp"
#include "apoyo/steam_falso.hpp"
#include "apoyo/tablet_prueba.hpp"
#include "comun/base64.hpp"
#include "comun/imagen.hpp"
#include "comun/programa.hpp"
#include "modulos/cs2.hpp"
#include "modulos/cs2_lineups.hpp"
#include "modulos/cs2_stats.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// Shared by the command and crosshair requests, which both refuse with it while "comandos" is off.
const std::string APAGADOS = "Enciende los comandos en 🎯⚙️ (ajustes de CS2)";

// Answers can take two ways: in the Resultado that pedir() returns, or straight to the tablet
// while the request runs, which "tablet.enviados" collects. The tests check both where the order
// of messages matters.
class PeticionesCs2 : public pruebas::JuegoFalso {
protected:
    fs::path cfg;
    pruebas::TabletPrueba tablet;

    // The base SetUp comes first, because the Steam folder is built under the home it prepares.
    // The game starts in front and with empty settings, so each test begins with the defaults and
    // changes only what it is about.
    void SetUp() override {
        JuegoFalso::SetUp();
        cfg = pruebas::SteamFalso(casa).tipico();
        ajustes_juego(Json::object());
        delante("cs2");
    }
    // Writes the whole config again, so each call replaces the earlier game settings instead of
    // adding to them. Setting only the key, for example, also drops an earlier "comandos" set to
    // false.
    void ajustes_juego(const Json& cs2) { config({{"clave", "ABC123"}, {"paginas", Json::array()}, {"cs2", cs2}}); }
    servidor::Resultado pedir(const Json& m) { return tablet.atender(m); }
    // The text for a missing file differs from the empty string, so a file that was never written
    // is not taken for one written empty.
    std::string cmd() { return fs::exists(cfg / cs2::CMD) ? pruebas::leer(cfg / cs2::CMD) : "<no>"; }
};

}  // namespace

TEST_F(PeticionesCs2, Comando) {
    // The placeholder is filled in before the file is written, and the line ends in CRLF. A key
    // press then follows, F13 here because the settings name no other.
    auto r = pedir({{"tipo", "cs2_comando"}, {"valor", "buy {rifle}"}});
    EXPECT_EQ(r.aviso, "");
    EXPECT_TRUE(r.enviar.empty() && r.difundir.empty() && !r.difundir_config);
    EXPECT_EQ(cmd(), "buy ak47\r\n");
    EXPECT_EQ(teclas(), std::vector<std::string>{"F13"});

    const std::pair<Json, std::string> refusals[] = {
        {{{"tipo", "cs2_comando"}}, "Comando de CS2 vacío o demasiado largo"},
        {{{"tipo", "cs2_comando"}, {"valor", "+attack"}},
         "Ese comando de CS2 no está permitido (Kestrin no hace nada que juegue por ti)"},
    };
    // Forgets the first command's key press, so that the empty list checked below covers all the
    // refusals in between.
    olvidar_acciones();
    for (const auto& [m, texto] : refusals) EXPECT_EQ(pedir(m).aviso, texto) << m.dump();
    delante("steam");
    EXPECT_EQ(pedir({{"tipo", "cs2_comando"}, {"valor", "say 1"}}).aviso, "Pon CS2 delante en el PC");
    // The game goes back in front before the switch is turned off, so the next refusal can only
    // come from the switch.
    delante("cs2");
    ajustes_juego({{"comandos", false}});
    EXPECT_EQ(pedir({{"tipo", "cs2_comando"}, {"valor", "say 1"}}).aviso, APAGADOS);
    // The file still holds the first command: none of the refused ones was written, and no key was
    // pressed for them.
    EXPECT_EQ(cmd(), "buy ak47\r\n");
    EXPECT_TRUE(acciones().empty());

    // The key of the settings; a value of another kind in its text form.
    ajustes_juego({{"tecla", "F22"}});
    EXPECT_EQ(pedir({{"tipo", "cs2_comando"}, {"valor", 5}}).aviso, "");
    EXPECT_EQ(cmd(), "5\r\n");
    // Only F22 is listed, because the F13 of the first command was forgotten above.
    EXPECT_EQ(teclas(), std::vector<std::string>{"F22"});
}

TEST_F(PeticionesCs2, LaPruebaNoMiraElInterruptor) {
    ajustes_juego({{"comandos", false}});
    // A normal command would be refused by the switch. The trial gets past it, and stops because
    // another program is in front.
    delante("explorer.exe");
    EXPECT_EQ(pedir({{"tipo", "cs2_probar"}}).aviso, "Pon CS2 delante en el PC");
    // That program is still in front, yet the notice is now about the game not being found, so the
    // installation is checked before the window.
    fs::remove_all(cfg);
    EXPECT_EQ(pedir({{"tipo", "cs2_probar"}}).aviso, "No encuentro CS2 en este PC");
}

TEST_F(PeticionesCs2, MiraActual) {
    auto r = pedir({{"tipo", "cs2_mira_actual"}});
    EXPECT_EQ(r.aviso, "No encuentro tus ajustes de CS2. Abre CS2 una vez y vuelve a probar");
    EXPECT_TRUE(r.enviar.empty());
    // The same request now finds an account with a crosshair value. The value is sent on as text,
    // "3", the way the game's file writes it.
    pruebas::SteamFalso(casa).cuenta("7", "\"cl_crosshairsize\" \"3\"", 5);
    r = pedir({{"tipo", "cs2_mira_actual"}});
    EXPECT_EQ(r.aviso, "");
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0], Json::parse(R"({"tipo": "cs2_mira_actual", "valores": {"cl_crosshairsize": "3"}})"));
}

TEST_F(PeticionesCs2, ElegirMira) {
    // The list has the awkward cases on purpose: an entry without a name, a name that is a number,
    // the same name twice, and a name that is null.
    const Json miras = Json::parse(R"([{"codigo": "CSGO-aaaaa-bbbbb"}, {"nombre": "A", "valores": {"x": "1"}},
        {"nombre": 1.0}, {"nombre": "A", "valores": {"x": "2"}}, {"nombre": null, "valores": {"x": "3"}}])");
    // Comparing addresses shows which of the two entries called "A" was chosen, the first, and
    // that the result points into the list. It is valid only while the list lives and is not
    // changed.
    EXPECT_EQ(servidor::peticiones_cs2::mira_elegida(miras, {{"nombre", "A"}}), &miras[1]);
    // Numbers compare by value, so 1 finds the entry whose name is 1.0.
    EXPECT_EQ(servidor::peticiones_cs2::mira_elegida(miras, {{"nombre", 1}}), &miras[2]);
    // No name in the request matches the entry that has none. A null name counts as no name, so it
    // also gives the first entry and not the later one with null.
    EXPECT_EQ(servidor::peticiones_cs2::mira_elegida(miras, Json::object()), &miras[0]);
    EXPECT_EQ(servidor::peticiones_cs2::mira_elegida(miras, {{"nombre", nullptr}}), &miras[0]);
    // Upper and lower case are different names, and no match gives nullptr, as does an empty list.
    EXPECT_EQ(servidor::peticiones_cs2::mira_elegida(miras, {{"nombre", "a"}}), nullptr);
    EXPECT_EQ(servidor::peticiones_cs2::mira_elegida(Json::array(), {{"nombre", "A"}}), nullptr);
}

TEST_F(PeticionesCs2, PonerMira) {
    const Json miras = Json::parse(R"([{"nombre": "Solo código", "codigo": "CSGO-aaaaa-bbbbb"},
        {"nombre": "Fina", "valores": {"cl_crosshairsize": "1"}},
        {"nombre": "Fina", "valores": {"cl_crosshairsize": "9"}},
        {"nombre": "Rara", "valores": {"sensitivity": "2"}}])");
    ajustes_juego({{"miras", miras}});
    // An unknown crosshair and one that has only a code are both passed over in silence: no
    // notice, no message and no file.
    for (const char* nombre : {"Nadie", "Solo código"}) {
        auto r = pedir({{"tipo", "cs2_poner_mira"}, {"nombre", nombre}});
        EXPECT_TRUE(r.aviso.empty() && r.enviar.empty()) << nombre;
    }
    EXPECT_FALSE(fs::exists(cfg / cs2::ARCHIVO_MIRA));
    EXPECT_EQ(pedir({{"tipo", "cs2_poner_mira"}, {"nombre", "Fina"}}).aviso, "");
    // Two crosshairs share the name "Fina" and the first one wins, so the size written is 1 and
    // not 9.
    EXPECT_EQ(pruebas::leer(cfg / cs2::ARCHIVO_MIRA), "cl_crosshairsize 1\r\n");
    // The values go to a file of their own, and the command file holds only the line that runs it,
    // so the crosshair reaches the game by the same key as any command.
    EXPECT_EQ(cmd(), "exec kestrin_mira\r\n");
    EXPECT_EQ(teclas(), std::vector<std::string>{"F13"});
    // "sensitivity" is not taken as a crosshair value, which leaves this one with nothing to
    // write.
    EXPECT_EQ(pedir({{"tipo", "cs2_poner_mira"}, {"nombre", "Rara"}}).aviso, "Esta mira no tiene valores");

    ajustes_juego({{"miras", miras}, {"comandos", false}});
    EXPECT_EQ(pedir({{"tipo", "cs2_poner_mira"}, {"nombre", "Fina"}}).aviso, APAGADOS);
    // With commands off, a crosshair that has only a code is still passed over in silence: that
    // case is settled before the switch is looked at.
    EXPECT_EQ(pedir({{"tipo", "cs2_poner_mira"}, {"nombre", "Solo código"}}).aviso, "");
}

TEST_F(PeticionesCs2, Ajustes) {
    ajustes_juego({{"tecla", "F14"}});
    const std::string antes = pruebas::leer(carpeta / "config.json");
    // Each bad change with its notice: two that are not objects, a key outside the allowed ones
    // and a list that is not a list. The loop checks that none asks for a synchronisation or
    // touches the file.
    const std::pair<Json, std::string> malos[] = {
        {Json::array({1}), "No se guardó: Ajustes mal formados"},
        {"x", "No se guardó: Ajustes mal formados"},
        {{{"tecla", "F25"}}, "No se guardó: Tecla no válida"},
        {{{"miras", "muchas"}}, "No se guardó: Demasiadas miras"},
    };
    for (const auto& [cambios, texto] : malos) {
        auto r = pedir({{"tipo", "cs2_ajustes"}, {"cambios", cambios}});
        EXPECT_EQ(r.aviso, texto) << cambios.dump();
        EXPECT_FALSE(r.sincronizar_cs2 || r.difundir_config) << cambios.dump();
        EXPECT_EQ(pruebas::leer(carpeta / "config.json"), antes) << cambios.dump();
    }

    // Without changes: the section saved in its normal form, then the
    // synchronisation and the ConfigTablet of the saved document.
    auto r = pedir({{"tipo", "cs2_ajustes"}, {"cambios", false}});
    EXPECT_EQ(r.aviso, "");
    EXPECT_TRUE(r.sincronizar_cs2 && r.difundir_config);
    const Json guardado = json::leer(pruebas::leer(carpeta / "config.json"));
    // The saved section equals what cs2::ajustes() reads from the saved document, so reading and
    // saving again would not alter it.
    EXPECT_EQ(guardado["cs2"], cs2::ajustes(guardado));
    EXPECT_EQ(guardado["cs2"]["tecla"], "F14");
    ASSERT_TRUE(r.config);
    EXPECT_EQ(*r.config, guardado);

    r = pedir(
        {{"tipo", "cs2_ajustes"}, {"cambios", {{"tecla", "PAUSE"}, {"claves", {{"steam", "ABCDEFGHIJKLMNOP1234"}}}}}});
    EXPECT_EQ(r.aviso, "");
    const Json despues = json::leer(pruebas::leer(carpeta / "config.json"));
    EXPECT_EQ(despues["cs2"]["tecla"], "PAUSE");
    EXPECT_NE(despues["cs2"]["claves"]["steam"], "ABCDEFGHIJKLMNOP1234");  // stored protected
    // Reading through cs2::ajustes() gives back the key as it was typed. Code that needs it must
    // go that way and not take the value from the document.
    EXPECT_EQ(cs2::ajustes(despues)["claves"]["steam"], "ABCDEFGHIJKLMNOP1234");
}

TEST_F(PeticionesCs2, Historial) {
    auto r = pedir({{"tipo", "cs2_historial"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0], Json::parse(R"({"tipo": "cs2_historial", "lista": []})"));
    pruebas::escribir(cs2::HISTORIAL(), R"([{"mapa": "de_nuke"}])");
    // The list in the request is ignored: the reply comes from the history file, and goes only to
    // the tablet that asked.
    r = pedir({{"tipo", "cs2_historial"}, {"lista", "ignorada"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0]["lista"], Json::parse(R"([{"mapa": "de_nuke"}])"));
    EXPECT_TRUE(r.difundir.empty());
}

TEST_F(PeticionesCs2, Abrir) {
    ajustes_juego({{"servidores", Json::parse(R"([{"nombre": "A", "direccion": "10.0.0.1:27015", "clave": ""},
        {"nombre": "B", "direccion": "10.0.0.2:27015", "clave": ""},
        {"nombre": "C", "direccion": "10.0.0.3:27015", "clave": "pw"}])")}});
    // Returns the notice followed by the address opened, if there was one, so one comparison
    // checks both. A null index stands for a request without that key. Forgetting the earlier
    // actions first makes a[0] belong to this request.
    auto conectar = [this](const Json& indice) {
        olvidar_acciones();
        Json m = {{"tipo", "cs2_abrir"}, {"que", "servidor"}};
        if (!indice.is_null()) m["indice"] = indice;
        const std::string aviso = pedir(m).aviso;
        const Json a = acciones("abrir");
        return aviso + (a.empty() ? "" : " " + a[0]["valor"].get<std::string>());
    };
    EXPECT_EQ(conectar(nullptr), "Conectando a A… steam://connect/10.0.0.1:27015");
    // False counts as 0 and gives the first server, the same as no index.
    EXPECT_EQ(conectar(false), "Conectando a A… steam://connect/10.0.0.1:27015");
    // A password goes after the address behind a slash; with an empty one, as for A, nothing is
    // added.
    EXPECT_EQ(conectar(2), "Conectando a C… steam://connect/10.0.0.3:27015/pw");
    EXPECT_EQ(conectar("2"), "Conectando a C… steam://connect/10.0.0.3:27015/pw");
    // The fraction is cut off and not rounded: 1.9 becomes 1, which is B.
    EXPECT_EQ(conectar(1.9), "Conectando a B… steam://connect/10.0.0.2:27015");
    // The three servers have the indices 0 to 2, so 3 is one past the end. This gives its own
    // notice and opens nothing.
    EXPECT_EQ(conectar(3), "Ese servidor ya no está");
    EXPECT_EQ(conectar("x"), "No se pudo abrir: el índice no es un número entero: x");
    EXPECT_EQ(conectar(Json::array({1})), "No se pudo abrir: el índice no es un número entero: [1]");

    EXPECT_EQ(pedir({{"tipo", "cs2_abrir"}, {"que", "juego"}}).aviso, "Abriendo CS2…");
    // Without "que" there is nothing to open, and the request ends without a notice.
    EXPECT_EQ(pedir({{"tipo", "cs2_abrir"}}).aviso, "");
    // From here on the fake desktop fails when asked to open something, and the handler turns that
    // error into a notice.
    estado({{"fallos", {"abrir"}}});
    EXPECT_EQ(pedir({{"tipo", "cs2_abrir"}, {"que", "juego"}}).aviso, "No se pudo abrir: Fallo simulado: abrir");
}

TEST_F(PeticionesCs2, CopiarAlPortapapeles) {
    // The cut is at 200 characters, not bytes. The ñ is character 200 but takes two bytes in
    // UTF-8, so a cut at 200 bytes would leave half of it.
    const std::string largo = std::string(199, 'a') + "ñ" + std::string(100, 'b');
    auto r = pedir({{"tipo", "cs2_copiar"}, {"texto", largo}});
    EXPECT_TRUE(r.aviso.empty() && r.enviar.empty() && r.difundir.empty());
    EXPECT_TRUE(tablet.enviados.empty());
    EXPECT_EQ(acciones("portapapeles"),
              (Json::array({{{"que", "portapapeles"}, {"texto", std::string(199, 'a') + "ñ"}}})));
    pedir({{"tipo", "cs2_copiar"}, {"texto", 42}});
    pedir({{"tipo", "cs2_copiar"}});
    // The actions add up from the start of the test: index 0 is the long text, 1 the number as
    // text, and 2 the request without a text, which copies an empty one.
    EXPECT_EQ(acciones("portapapeles")[1]["texto"], "42");
    EXPECT_EQ(acciones("portapapeles")[2]["texto"], "");
    // A clipboard that cannot be written: still nothing answered.
    estado({{"fallos", {"portapapeles"}}});
    r = pedir({{"tipo", "cs2_copiar"}, {"texto", "x"}});
    EXPECT_TRUE(r.aviso.empty() && r.enviar.empty());
}

TEST_F(PeticionesCs2, Lineups) {
    auto r = pedir({{"tipo", "cs2_lineups"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0], Json::parse(R"({"tipo": "cs2_lineups", "lista": []})"));

    // A save: the notice first, straight to the asking tablet, then the list for all.
    r = pedir({{"tipo", "cs2_lineup_guardar"},
               {"lineup", {{"mapa", "inferno"}, {"nombre", " Molo a banana "}, {"tipo", "molotov"}}}});
    ASSERT_EQ(tablet.enviados.size(), 1u);
    EXPECT_EQ(tablet.enviados[0], Json::parse(R"({"tipo": "aviso", "texto": "Lineup guardado"})"));
    // The notice has already gone straight to the tablet, so the Resultado carries none; otherwise
    // the tablet would show it twice.
    EXPECT_EQ(r.aviso, "");
    ASSERT_EQ(r.difundir.size(), 1u);
    const Json lista = cs2_lineups::lista();
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["nombre"], "Molo a banana");
    // The broadcast has the list as it stands after the save, with the spaces around the name
    // removed.
    EXPECT_EQ(r.difundir[0], (Json{{"tipo", "cs2_lineups"}, {"lista", lista}}));

    // Refusals: only their notice.
    tablet.enviados.clear();
    // The null one stands for a request without "lineup". It, false and an empty object are all
    // read as a lineup with nothing filled in, so the first complaint is the map. A text is
    // refused for its form.
    for (const Json& dado : {Json(), Json(false), Json::object(), Json("texto")}) {
        Json m = {{"tipo", "cs2_lineup_guardar"}};
        if (!dado.is_null()) m["lineup"] = dado;
        r = pedir(m);
        EXPECT_EQ(r.aviso, dado.is_string() ? "Lineup mal formado" : "Elige un mapa") << dado.dump();
        EXPECT_TRUE(r.difundir.empty());
    }
    r = pedir({{"tipo", "cs2_lineup_guardar"},
               {"lineup", {{"mapa", "nuke"}, {"nombre", "x"}, {"foto", "data:image/png;base64,AAAA"}}}});
    // Calling the data image/png is not enough: the photo is refused although the type it declares
    // is an accepted one.
    EXPECT_EQ(r.aviso, "Solo valen fotos PNG, JPG o WEBP");
    EXPECT_TRUE(tablet.enviados.empty());

    // Deleting an unknown id still sends the list to everyone; a known one takes it out.
    r = pedir({{"tipo", "cs2_lineup_borrar"}, {"id", "ffffffffffff"}});
    ASSERT_EQ(r.difundir.size(), 1u);
    EXPECT_EQ(r.difundir[0]["lista"], lista);
    EXPECT_EQ(r.aviso, "");
    r = pedir({{"tipo", "cs2_lineup_borrar"}, {"id", lista[0]["id"]}});
    ASSERT_EQ(r.difundir.size(), 1u);
    EXPECT_EQ(r.difundir[0]["lista"], Json::array());
    // A request without an id is handled like an unknown one: nothing is deleted and the list is
    // still sent.
    EXPECT_TRUE(pedir({{"tipo", "cs2_lineup_borrar"}}).difundir.size() == 1u);
}

TEST_F(PeticionesCs2, Captura) {
    auto r = pedir({{"tipo", "cs2_captura"}});
    // With no screen in the desktop state the capture fails, and the tablet gets a notice in place
    // of an image.
    EXPECT_EQ(r.aviso, "No se pudo hacer la captura: No encuentro la pantalla");
    EXPECT_TRUE(r.enviar.empty());
    estado({{"pantalla", {{"ancho", 1920}, {"alto", 1200}}}});
    r = pedir({{"tipo", "cs2_captura"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0]["tipo"], "cs2_captura");
    const std::string url = r.enviar[0]["datos"].get<std::string>();
    ASSERT_EQ(url.rfind("data:image/jpeg;base64,", 0), 0u);
    // 23 is the length of the "data:image/jpeg;base64," checked on the line above; the rest is the
    // image itself.
    const auto jpg = base64::decodificar(url.substr(23));
    ASSERT_TRUE(jpg.has_value());
    // The capture is scaled down to a width of 1280 and keeps its proportions: 1200 * 1280 / 1920
    // = 800.
    EXPECT_EQ(imagen::medidas(*jpg).ancho, 1280);
    EXPECT_EQ(imagen::medidas(*jpg).alto, 800);
}

TEST_F(PeticionesCs2, Estadisticas) {
    // The statistics cache outlives a test, so it is emptied here and again at the end. Otherwise
    // an answer kept from another test could show up in this one.
    cs2_stats::detalle::olvidar_cache();
    auto r = pedir({{"tipo", "cs2_estadisticas"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0], Json::parse(R"({"tipo": "cs2_estadisticas", "datos": {"kestrin": null,
        "error": "Toca «🔗 Conectar mi cuenta» para ver tus datos de Steam"}})"));
    // A history record that is no match makes the whole answer an error.
    pruebas::escribir(cs2::HISTORIAL(), R"([{"resultado": "victoria", "kills": 3}, "basura"])");
    r = pedir({{"tipo", "cs2_estadisticas"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    // The valid match in the same file is not counted on its own: the error takes the place of all
    // the data.
    EXPECT_EQ(r.enviar[0]["datos"], (Json{{"error", "Historial de partidas mal formado"}}));
    cs2_stats::detalle::olvidar_cache();
}

TEST_F(PeticionesCs2, CuentasConSusPerfiles) {
    // The community site knows every account but the second.
    pruebas::HttpFalso comunidad([](const pruebas::PeticionFalsa& p) {
        if (p.ruta.find("76561198000000002") != std::string::npos)
            return pruebas::RespuestaFalsa{500, "", "text/plain", {}};
        // The path starts with "/profiles/", ten characters, and the 17 digits of the account
        // follow. The last digit then goes into the name, so each profile can be told apart.
        const std::string id = p.ruta.substr(10, 17);
        return pruebas::RespuestaFalsa{
            200, "<profile><steamID>Perfil " + id.substr(16) + "</steamID></profile>", "text/xml", {}};
    });
    programa::fijar_prueba_para_tests(42000);
    pruebas::VariableTemporal url("KESTRIN_URL_STEAM_COMUNIDAD", comunidad.url());
    std::string vdf = "\"users\"\n{\n";
    // Six accounts with times falling from 99 to 94, so the first is the most recent and the last
    // two are the ones left out.
    for (int i = 1; i <= 6; ++i)
        vdf += "\t\"7656119800000000" + std::to_string(i) + "\"\n\t{\n\t\t\"PersonaName\"\t\"n" + std::to_string(i) +
               "\"\n\t\t\"timestamp\"\t\"" + std::to_string(100 - i) + "\"\n\t}\n";
    pruebas::escribir(pruebas::SteamFalso(casa).raiz() / "config" / "loginusers.vdf", vdf + "}\n");
    auto r = pedir({{"tipo", "cs2_cuentas"}});
    // Put back right after the request and before the first ASSERT, because a failed ASSERT leaves
    // the test at once and the value would stay set for later ones.
    programa::fijar_prueba_para_tests(0);
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0]["tipo"], "cs2_cuentas");
    const Json& c = r.enviar[0]["cuentas"];
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], Json::parse(R"({"steamid": "76561198000000001", "nombre": "Perfil 1", "reciente": false, "hora": 99,
        "foto": "", "publico": false, "vac": false, "desde": ""})"));
    // The profile request for this account failed, so it keeps the local name and has none of the
    // profile fields. One failure does not stop the others.
    EXPECT_EQ(c[1], Json::parse(R"({"steamid": "76561198000000002", "nombre": "n2", "reciente": false, "hora": 98})"));
    EXPECT_EQ(c[3]["nombre"], "Perfil 4");
    // The fifth and sixth are neither asked for nor sent.
    EXPECT_EQ(comunidad.peticiones().size(), 4u);
}

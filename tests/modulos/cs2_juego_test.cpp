// The game link's files in the game: finding the config folder through
// Steam, the game-state-integration config, the console-command channel
// with its autoexec.cfg rules, the channel test and the crosshair tools, on
// a Steam tree in a temporary HOME with the fake desktop.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "apoyo/steam_falso.hpp"
#include "modulos/cs2.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

const std::string PON_DELANTE = "Pon CS2 delante en el PC";
const std::string NO_ENCUENTRO = "No encuentro CS2 en este PC";

using Juego = pruebas::JuegoFalso;

std::string leer_o_nada(const fs::path& f) { return fs::exists(f) ? pruebas::leer(f) : "<no>"; }

}  // namespace

TEST_F(Juego, CarpetaDelJuegoEnLaPrimeraBibliotecaQueLoTieneEntero) {
    EXPECT_EQ(cs2::steam(), std::nullopt);
    EXPECT_EQ(cs2::carpeta_cfg(), std::nullopt);
    EXPECT_FALSE(cs2::instalado());

    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    EXPECT_EQ(cs2::steam(), steam.raiz());
    EXPECT_EQ(cs2::carpeta_cfg(), cfg);  // the first listed one has no config folder
    EXPECT_TRUE(cs2::instalado());

    // Steam's own folder comes before every listed library.
    const fs::path propia = pruebas::SteamFalso::biblioteca(steam.raiz(), true, true);
    EXPECT_EQ(cs2::carpeta_cfg(), propia);
    fs::remove(steam.raiz() / "steamapps" / "appmanifest_730.acf");

    // A folder name holding a backslash, doubled in the list, found single.
    const fs::path rara = casa / "mis\\juegos";
    const fs::path cfg_rara = pruebas::SteamFalso::biblioteca(rara, true, true);
    steam.lista({rara, casa / "juegos2"});
    EXPECT_EQ(cs2::carpeta_cfg(), cfg_rara);

    // Without the list only Steam's own folder is searched.
    fs::remove(steam.raiz() / "steamapps" / "libraryfolders.vdf");
    EXPECT_EQ(cs2::carpeta_cfg(), std::nullopt);

    // Steam's second usual place, when the first is not there.
    fs::remove_all(casa / ".steam");
    const fs::path segunda = casa / ".local" / "share" / "Steam";
    const fs::path cfg2 = pruebas::SteamFalso::biblioteca(segunda, true, true);
    EXPECT_EQ(cs2::steam(), segunda);
    EXPECT_EQ(cs2::carpeta_cfg(), cfg2);
}

TEST_F(Juego, ListaDeBibliotecasComoLaEscribeSteam) {
    pruebas::SteamFalso steam(casa);
    const fs::path a = casa / "a", b = casa / "b";
    pruebas::SteamFalso::biblioteca(a, true, false);
    const fs::path cfg_b = pruebas::SteamFalso::biblioteca(b, true, true);
    // Undecodable bytes dropped, any white space between key and value, an
    // empty entry and other keys ignored.
    pruebas::escribir(steam.raiz() / "steamapps" / "libraryfolders.vdf",
                      "\"libraryfolders\"\r\n{\r\n\"0\" { \"path\" \"\" }\r\n\"1\" { \"PATH\" \"" + b.string() +
                          "\" \"label\" \"x\xFF\" }\r\n\"2\" { \"path\"\"" + b.string() +
                          "\" }\r\n\"3\" { \"path\"\r\n\t\"" + a.string() + "\" }\r\n\"4\" { \"path\" \"" + b.string() +
                          "\" }\r\n}\r\n");
    EXPECT_EQ(cs2::carpeta_cfg(), cfg_b);
    fs::remove_all(cfg_b);
    EXPECT_EQ(cs2::carpeta_cfg(), std::nullopt);
}

TEST_F(Juego, ConfigDeIntegracionSeEscribeSoloCuandoCambia) {
    const std::string esperado =
        "\"Kestrin\"\r\n{\r\n    \"uri\"       \"http://127.0.0.1:8765/cs2/gsi\"\r\n    \"timeout\"   \"5.0\"\r\n"
        "    \"buffer\"    \"0.0\"\r\n    \"throttle\"  \"0.1\"\r\n    \"heartbeat\" \"10.0\"\r\n    \"auth\"\r\n    "
        "{\r\n"
        "        \"token\" \"ab_C-9\"\r\n    }\r\n    \"data\"\r\n    {\r\n        \"provider\"            \"1\"\r\n"
        "        \"map\"                 \"1\"\r\n        \"round\"               \"1\"\r\n"
        "        \"player_id\"           \"1\"\r\n        \"player_state\"        \"1\"\r\n"
        "        \"player_weapons\"      \"1\"\r\n        \"player_match_stats\"  \"1\"\r\n"
        "        \"bomb\"                \"1\"\r\n        \"phase_countdowns\"    \"1\"\r\n    }\r\n}\r\n";
    // Not installed: nothing is made.
    EXPECT_FALSE(cs2::activar("ab_C-9", 8765));
    cs2::desactivar();
    EXPECT_FALSE(fs::exists(casa / ".steam"));

    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    const fs::path archivo = cfg / cs2::ARCHIVO;
    EXPECT_TRUE(cs2::activar("ab_C-9", 8765));
    EXPECT_EQ(pruebas::leer(archivo), esperado);

    // The same text again (also when the file has LF line ends): untouched.
    pruebas::SteamFalso::envejecer(archivo, 1000);
    const auto hora = fs::last_write_time(archivo);
    EXPECT_TRUE(cs2::activar("ab_C-9", 8765));
    EXPECT_EQ(fs::last_write_time(archivo), hora);
    std::string lf = esperado;
    for (auto i = lf.find("\r\n"); i != std::string::npos; i = lf.find("\r\n", i)) lf.erase(i, 1);
    pruebas::escribir(archivo, lf);
    pruebas::SteamFalso::envejecer(archivo, 1000);
    EXPECT_TRUE(cs2::activar("ab_C-9", 8765));
    EXPECT_EQ(pruebas::leer(archivo), lf);

    // A byte-order mark, another port or another token: rewritten whole.
    pruebas::escribir(archivo, "\xEF\xBB\xBF" + esperado);
    EXPECT_TRUE(cs2::activar("ab_C-9", 8765));
    EXPECT_EQ(pruebas::leer(archivo), esperado);
    EXPECT_TRUE(cs2::activar("otro", 9000));
    const std::string nuevo = pruebas::leer(archivo);
    EXPECT_NE(nuevo.find("\"uri\"       \"http://127.0.0.1:9000/cs2/gsi\"\r\n"), std::string::npos);
    EXPECT_NE(nuevo.find("\"token\" \"otro\"\r\n"), std::string::npos);

    // A token that would break the file's quoting never reaches it.
    for (const std::string& malo :
         std::vector<std::string>{"a\"b", "a\r\n\"uri\" \"x\"", "", std::string(65, 'a'), "ñ", "a b"}) {
        EXPECT_THROW(cs2::activar(malo, 9000), ErrorValidacion) << malo;
        EXPECT_EQ(pruebas::leer(archivo), nuevo);
    }
    EXPECT_TRUE(cs2::activar(std::string(64, 'a'), 9000));

    cs2::desactivar();
    EXPECT_FALSE(fs::exists(archivo));
    cs2::desactivar();  // already gone: no error
    fs::remove_all(cfg);
    cs2::desactivar();  // no config folder: nothing to do
}

TEST_F(Juego, ReglasDeAutoexec) {
    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    const std::string EXEC = "exec kestrin_binds  // Kestrin\r\n";
    struct Caso {
        const char* nombre;
        std::optional<std::string> antes;  // none: no autoexec.cfg
        std::string puesto;                // autoexec.cfg once set up
        std::string quitado;               // autoexec.cfg after removal ("<no>": deleted)
    };
    const Caso casos[] = {
        {"sin archivo", std::nullopt, EXEC, "<no>"},
        {"vacío", "", EXEC, ""},
        {"líneas LF", "bind x y\nsay hola\n\n\n", "bind x y\r\nsay hola\r\n" + EXEC, "bind x y\r\nsay hola\r\n"},
        {"sin salto final", "a\r\nb", "a\r\nb\r\n" + EXEC, "a\r\nb\r\n"},
        {"CR sueltos", "a\rb\r", "a\r\nb\r\n" + EXEC, "a\r\nb\r\n"},
        {"solo blancos", "  \n", "  " + EXEC, ""},
        {"Latin-1 y BOM", "\xEF\xBB\xBF// caf\xE9\nsay 1\n", "\xEF\xBB\xBF// caf\r\nsay 1\r\n" + EXEC,
         "\xEF\xBB\xBF// caf\r\nsay 1\r\n"},
        {"ya puesto en un comentario", "say 1\n// exec kestrin_binds viejo\n", "say 1\n// exec kestrin_binds viejo\n",
         "say 1\r\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        fs::remove(cfg / cs2::AUTOEXEC);
        fs::remove(cfg / cs2::COPIA_AUTOEXEC);
        if (c.antes) pruebas::escribir(cfg / cs2::AUTOEXEC, *c.antes);
        ASSERT_TRUE(cs2::instalar_comandos("F13"));
        EXPECT_EQ(leer_o_nada(cfg / cs2::AUTOEXEC), c.puesto);
        // The backup is the user's file byte for byte, made only when there was one.
        const bool ya_puesto = c.antes && c.antes->find("exec kestrin_binds") != std::string::npos;
        EXPECT_EQ(leer_o_nada(cfg / cs2::COPIA_AUTOEXEC), c.antes && !ya_puesto ? *c.antes : "<no>");
        // Twice: one exec line, the first backup kept.
        ASSERT_TRUE(cs2::instalar_comandos("F13"));
        EXPECT_EQ(leer_o_nada(cfg / cs2::AUTOEXEC), c.puesto);
        EXPECT_EQ(leer_o_nada(cfg / cs2::COPIA_AUTOEXEC), c.antes && !ya_puesto ? *c.antes : "<no>");
        cs2::quitar_comandos();
        EXPECT_EQ(leer_o_nada(cfg / cs2::AUTOEXEC), c.quitado);
    }
}

TEST_F(Juego, ArchivosDelCanal) {
    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    ASSERT_TRUE(cs2::instalar_comandos("SCROLLLOCK"));
    EXPECT_EQ(pruebas::leer(cfg / cs2::BINDS),
              "// Kestrin: la tecla SCROLLLOCK ejecuta lo que mande la tablet (kestrin_cmd.cfg)\r\n"
              "bind \"SCROLLLOCK\" \"exec kestrin_cmd\"\r\necho \"Kestrin listo: tecla SCROLLLOCK\"\r\n");
    EXPECT_EQ(pruebas::leer(cfg / cs2::CMD), "");
    // A new key rewrites the binds file; the command file keeps its command.
    pruebas::escribir(cfg / cs2::CMD, "say hola\r\n");
    ASSERT_TRUE(cs2::instalar_comandos("F20"));
    EXPECT_NE(pruebas::leer(cfg / cs2::BINDS).find("bind \"F20\" \"exec kestrin_cmd\"\r\n"), std::string::npos);
    EXPECT_EQ(pruebas::leer(cfg / cs2::CMD), "say hola\r\n");

    // Removal: the channel's files go, the backup and the crosshair file stay.
    pruebas::escribir(cfg / cs2::ARCHIVO_PRACTICA, "x");
    pruebas::escribir(cfg / cs2::ARCHIVO_MIRA, "x");
    pruebas::escribir(cfg / cs2::COPIA_AUTOEXEC, "");
    cs2::quitar_comandos();
    for (const auto& f : {cs2::BINDS, cs2::CMD, cs2::ARCHIVO_PRACTICA}) EXPECT_FALSE(fs::exists(cfg / f)) << f;
    for (const auto& f : {cs2::ARCHIVO_MIRA, cs2::COPIA_AUTOEXEC, cs2::AUTOEXEC}) EXPECT_TRUE(fs::exists(cfg / f)) << f;
    cs2::quitar_comandos();  // nothing left to remove: no error

    fs::remove_all(cfg);
    EXPECT_FALSE(cs2::instalar_comandos("F13"));
    EXPECT_FALSE(fs::exists(cfg));
    cs2::quitar_comandos();
}

TEST_F(Juego, EnviarUnComando) {
    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    delante("cs2");
    struct Caso {
        std::string comando, equipo, escrito;
    };
    const Caso casos[] = {
        {"buy {rifle}", "CT", "buy m4a1"},
        {"buy {rifle}", "T", "buy ak47"},
        {"buy {rifle}", "", "buy ak47"},
        {"buy {rifle}", "ct", "buy ak47"},
        {"buy {molotov}; buy {molotov}", "CT", "buy incgrenade; buy incgrenade"},
        {"  buy {molotov} ", "", "buy molotov"},
        {"practica", "", "exec kestrin_practica"},
    };
    for (const auto& c : casos) {
        olvidar_acciones();
        EXPECT_EQ(cs2::ejecutar(c.comando, "F13", c.equipo), "") << c.comando;
        EXPECT_EQ(pruebas::leer(cfg / cs2::CMD), c.escrito + "\r\n") << c.comando;
        EXPECT_EQ(teclas(), std::vector<std::string>{"F13"}) << c.comando;
    }
    const std::string practica = pruebas::leer(cfg / cs2::ARCHIVO_PRACTICA);
    EXPECT_EQ(practica.rfind("// Kestrin: práctica en un servidor tuyo", 0), 0u);
    EXPECT_NE(practica.find("\r\nsv_cheats 1\r\nbot_kick\r\n"), std::string::npos);
    EXPECT_NE(practica.find("\r\necho \"Kestrin: modo práctica activado\"\r\n"), std::string::npos);
    EXPECT_EQ(std::count(practica.begin(), practica.end(), '\n'), 19);

    // The program in front compared in lower case, Windows name or Linux name.
    delante("CS2.EXE");
    EXPECT_EQ(cs2::ejecutar("say 1", "F24"), "");
    EXPECT_EQ(teclas().back(), "F24");

    // Every refusal leaves the command file and the key alone.
    pruebas::escribir(cfg / cs2::CMD, "antes\r\n");
    olvidar_acciones();
    EXPECT_THROW(cs2::ejecutar("bind x y", "F13"), ErrorValidacion);
    EXPECT_THROW(cs2::ejecutar("", "F13"), ErrorValidacion);
    delante("firefox");
    EXPECT_EQ(cs2::ejecutar("say 1", "F13"), PON_DELANTE);
    estado(Json::object());  // no window in front
    EXPECT_EQ(cs2::ejecutar("say 1", "F13"), PON_DELANTE);
    delante("cs2", {{"teclado", false}});
    EXPECT_EQ(cs2::ejecutar("practica", "F13"), "Teclas no disponibles");
    fs::remove(cfg / cs2::ARCHIVO_PRACTICA);
    EXPECT_EQ(cs2::ejecutar("practica", "F13"), "Teclas no disponibles");
    EXPECT_FALSE(fs::exists(cfg / cs2::ARCHIVO_PRACTICA));
    EXPECT_EQ(pruebas::leer(cfg / cs2::CMD), "antes\r\n");
    EXPECT_TRUE(acciones().empty()) << acciones().dump();
    delante("cs2");
    fs::remove_all(casa / "juegos2");
    EXPECT_EQ(cs2::ejecutar("say 1", "F13"), NO_ENCUENTRO);
    EXPECT_TRUE(acciones().empty()) << acciones().dump();
}

TEST_F(Juego, LaTeclaDelJuego) {
    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    delante("cs2");
    for (const auto& t : cs2::TECLAS()) {
        EXPECT_TRUE(cs2::ESCANEO().count(t) && cs2::VIRTUAL().count(t)) << t;
        cs2::pulsar(t);
    }
    EXPECT_EQ(teclas(), cs2::TECLAS());
    EXPECT_EQ(cs2::ESCANEO().at("F24"), 0x76);
    EXPECT_EQ(cs2::VIRTUAL().at("PAUSE"), 0x13);
    // A name the maps lack fails before any input; after the command was written.
    olvidar_acciones();
    EXPECT_THROW(cs2::pulsar("F25"), std::out_of_range);
    EXPECT_THROW(cs2::ejecutar("say 2", "f13"), std::out_of_range);
    EXPECT_EQ(pruebas::leer(cfg / cs2::CMD), "say 2\r\n");
    EXPECT_TRUE(acciones().empty());
    // The platform's failure reaches the caller.
    delante("cs2", {{"fallos", {"tecla_juego"}}});
    EXPECT_THROW(cs2::ejecutar("say 3", "F13"), std::runtime_error);
}

TEST_F(Juego, PruebaDelCanalConElJuegoQueContesta) {
    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    EXPECT_EQ(cs2::probar("F13"), PON_DELANTE);
    delante("cs2");
    // The game: on the key, it logs its console into one of three folders.
    for (const fs::path& donde : {cfg.parent_path(), cfg.parent_path().parent_path(), cfg}) {
        olvidar_acciones();
        std::atomic<bool> fin{false};
        std::thread juego([&] {
            while (!fin && teclas().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!fin) pruebas::escribir(donde / cs2::LOG_PRUEBA, "KESTRIN_OK\n");
        });
        EXPECT_EQ(cs2::probar("F13"), "✅ CS2 recibe los botones de Kestrin") << donde;
        fin = true;
        juego.join();
        EXPECT_FALSE(fs::exists(donde / cs2::LOG_PRUEBA)) << donde;
        EXPECT_EQ(pruebas::leer(cfg / cs2::CMD), cs2::COMANDO_PRUEBA + "\r\n");
    }
    fs::remove_all(cfg);
    EXPECT_EQ(cs2::probar("F13"), NO_ENCUENTRO);
}

TEST_F(Juego, PruebaDelCanalSinRespuestaAconsejaTrasCincoSegundos) {
    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    delante("cs2");
    // A log from an earlier try is no proof.
    const fs::path viejo = cfg.parent_path() / cs2::LOG_PRUEBA;
    pruebas::escribir(viejo, "KESTRIN_OK\n");
    pruebas::SteamFalso::envejecer(viejo, 10);
    cs2::detalle::fijar_paso_de_prueba(std::chrono::milliseconds(20));  // twenty looks, a quarter second apart
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(cs2::probar("F13"),
              "No he podido confirmarlo. Si en CS2 han aparecido (o desaparecido) los FPS arriba, funciona. Si no: "
              "Steam → CS2 → Propiedades → Opciones de lanzamiento → +exec autoexec, reinicia CS2 y prueba otra "
              "tecla en 🎯⚙️");
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(400));
    cs2::detalle::fijar_paso_de_prueba(std::chrono::milliseconds(250));
    EXPECT_TRUE(fs::exists(viejo));
    EXPECT_EQ(teclas(), std::vector<std::string>{"F13"});
}

TEST_F(Juego, MiraActualDelArchivoMasReciente) {
    EXPECT_THROW(
        try { cs2::mira_actual(); } catch (const ErrorValidacion& e) {
            EXPECT_STREQ(e.what(), "No encuentro Steam en este PC");
            throw;
        },
        ErrorValidacion);
    pruebas::SteamFalso steam(casa);
    auto mensaje = [] {
        try {
            return cs2::mira_actual().dump();
        } catch (const ErrorValidacion& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(mensaje(), "No encuentro tus ajustes de CS2. Abre CS2 una vez y vuelve a probar");

    steam.cuenta("111", "\"config\"\n{\n\t\"cl_crosshairsize\"\t\t\"9\"\n}\n", 100);
    steam.cuenta("222",
                 "\"config\"\r\n{\r\n\t\"cl_crosshairgap\"\t\t\"-1.5\"\r\n\t\"Cl_Crosshairsize\" \"7.5\"\r\n"
                 "\t\"cl_crosshaircolor_r\"\t\"\"\r\n\t\"sensitivity\"\t\"2\"\r\n\t\"cl_crosshairgap\" \"-2\"\r\n}\r\n",
                 10);
    // The newer account; a name again keeps its place and takes the last
    // value; the colour's mode added at the end when only its parts are there.
    EXPECT_EQ(mensaje(), R"({"cl_crosshairgap":"-2","cl_crosshaircolor_r":"","cl_crosshaircolor":"5"})");

    steam.cuenta("111", "\"cl_crosshaircolor\" \"1\" \"cl_crosshaircolor_r\" \"255\"", 1);
    EXPECT_EQ(mensaje(), R"({"cl_crosshaircolor":"1","cl_crosshaircolor_r":"255"})");
    steam.cuenta("111", "\"sensitivity\" \"2\"\n\"volume\" \"0.5\"", 1);
    EXPECT_EQ(mensaje(), "No encuentro la mira en tus ajustes de CS2");
}

TEST_F(Juego, PonerUnaMira) {
    const Json valores = {
        {"cl_crosshairsize", "-1.5"},     {"cl_crosshairdot", "true"},     {"cl_crosshair_t", "false"},
        {"cl_crosshairgap", "0"},         {"cl_crosshairalpha", "True"},   {"cl_crosshairstyle", ""},
        {"cl_crosshairthickness", "1 2"}, {"cl_fixedcrosshairgap", "1e3"}, {"sensitivity", "2"},
        {"cl_crosshaircolor", 5}};
    EXPECT_EQ(
        cs2::comando_mira(valores),
        "cl_crosshairsize -1.5; cl_crosshairdot true; cl_crosshair_t false; cl_crosshairgap 0; cl_crosshaircolor 5");
    EXPECT_EQ(cs2::comando_mira({{"sensitivity", "2"}}), "");
    EXPECT_EQ(cs2::comando_mira(Json::array()), "");

    pruebas::SteamFalso steam(casa);
    const fs::path cfg = steam.tipico();
    // The game must be in front before anything else is looked at.
    EXPECT_EQ(cs2::poner_mira({{"sensitivity", "2"}}, "F13"), PON_DELANTE);
    delante("cs2");
    EXPECT_EQ(cs2::poner_mira({{"sensitivity", "2"}}, "F13"), "Esta mira no tiene valores");
    EXPECT_TRUE(acciones().empty());
    EXPECT_FALSE(fs::exists(cfg / cs2::ARCHIVO_MIRA));
    delante("cs2", {{"teclado", false}});
    EXPECT_EQ(cs2::poner_mira(valores, "F13"), "Teclas no disponibles");
    EXPECT_FALSE(fs::exists(cfg / cs2::ARCHIVO_MIRA));

    delante("cs2");
    EXPECT_EQ(cs2::poner_mira({{"cl_crosshairsize", "2"}, {"cl_crosshairgap", "-1"}}, "F14"), "");
    EXPECT_EQ(pruebas::leer(cfg / cs2::ARCHIVO_MIRA), "cl_crosshairsize 2\r\ncl_crosshairgap -1\r\n");
    EXPECT_EQ(pruebas::leer(cfg / cs2::CMD), "exec kestrin_mira\r\n");
    EXPECT_EQ(teclas(), std::vector<std::string>{"F14"});

    fs::remove_all(cfg);
    EXPECT_EQ(cs2::poner_mira(valores, "F13"), NO_ENCUENTRO);
}

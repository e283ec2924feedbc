/*
 * Checks the catalogue of things that can be opened (Start-menu apps, Steam and Epic games, open
 * programs) and the folder browser, against a made-up home and a fake desktop state. A test first
 * lays out files and state, then calls either one source's reader in detalle, which reads afresh,
 * or the public calls, which merge the sources. The merged games and apps are cached for 300
 * seconds of the test clock while the open programs are read live. A test that changes files after
 * the first listing therefore has to force a refresh, move the clock or forget the cache.
 */
#include "modulos/catalogo.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "apoyo/apoyo.hpp"
#include "apoyo/catalogo_falso.hpp"
#include "comun/reloj.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

struct Catalogo : pruebas::CatalogoFalso {
    // Takes the raw value as the desktop would hand it over, so a test can also pass a string or a
    // lone object where a list is expected.
    void apps(const Json& valor) { estado(Json{{"apps_inicio", valor}}); }
    // Keeps order and duplicates, so comparing the result checks the sorting and the merging as
    // well as the names.
    static std::vector<std::string> nombres(const Json& items) {
        std::vector<std::string> r;
        for (const auto& i : items) r.push_back(i["nombre"].get<std::string>());
        return r;
    }
};

using Nombres = std::vector<std::string>;

}  // namespace

// ---- Start-menu apps and the identifier ----

TEST_F(Catalogo, AppsDelMenuInicio) {
    // Two of the twelve entries survive. The others fail on a missing or null id, a blank name, a
    // web address as id (in any letter case), a name that speaks of uninstalling, reading or help,
    // or by not being an object.
    apps(Json::parse(R"([
        {"Name": " Notas ", "AppID": "Ejemplo.Notas!App"},
        {"Name": "Sin id"}, {"Name": "Nulo", "AppID": null}, {"Name": "   ", "AppID": "X"},
        {"Name": "Web", "AppID": "HTTPS://ejemplo.org"},
        {"Name": "Desinstalar Ejemplo", "AppID": "a"}, {"Name": "Ejemplo Uninstall", "AppID": "b"},
        {"Name": "Léame", "AppID": "c"}, {"Name": "README.txt", "AppID": "d"}, {"Name": "Helpdesk Ejemplo", "AppID": "e"},
        "no soy objeto",
        {"Name": "Claude", "AppID": "Anthropic.Claude"}])"));
    Json r = catalogo::detalle::_apps_inicio();
    ASSERT_EQ(r.size(), 2u);
    // Comparing the compact text also fixes the order of the keys. The name has lost its outer
    // blanks, and the doubled backslash is the JSON escape of a single one.
    EXPECT_EQ(json::escribir_compacto(r[0]),
              R"({"nombre":"Notas","tipo":"app","accion":"abrir","valor":"shell:AppsFolder\\Ejemplo.Notas!App"})");
    EXPECT_EQ(r[1]["nombre"], "Claude");
}

TEST_F(Catalogo, SalidasVaciasOMalas) {
    // An empty output means no apps and is no error. A lone object, as below, counts as a list of
    // one.
    apps("");
    EXPECT_EQ(catalogo::detalle::_apps_inicio(), Json::array());
    apps(Json::parse(R"({"Name": "Una", "AppID": "Sola"})"));
    EXPECT_EQ(catalogo::detalle::_apps_inicio().size(), 1u);
    testing::internal::CaptureStdout();
    // A line break alone is not empty and is not JSON either: the result is still an empty list,
    // but this time a message goes to standard output, which is why it is captured.
    apps("\n");
    EXPECT_EQ(catalogo::detalle::_apps_inicio(), Json::array());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No pude leer las apps del menú Inicio:"), std::string::npos);
}

TEST_F(Catalogo, IdentificadorYBusquedaPorNombre) {
    // The identifier is the digest cut to its first 12 hexadecimal digits, in lower case.
    EXPECT_EQ(catalogo::detalle::_id("abc"), "a9993e364706");  // SHA-1 of "abc"
    EXPECT_TRUE(std::regex_match(catalogo::detalle::_id("shell:AppsFolder\\Ñ"), std::regex("[0-9a-f]{12}")));
    apps(Json::parse(R"([{"Name": "ChatGPT", "AppID": "OpenAI.ChatGPT"}])"));
    // No listing was made before this call, so the lookup builds the catalogue by itself. Letter
    // case does not matter.
    EXPECT_EQ(catalogo::app_inicio("chatgpt"), "shell:AppsFolder\\OpenAI.ChatGPT");
    EXPECT_FALSE(catalogo::app_inicio("Claude"));
    Json l = catalogo::lista(false);
    ASSERT_EQ(l.size(), 1u);
    // The identifier comes from the value and not from the name, so it stays the same between
    // listings and buscar can find the entry again by it.
    EXPECT_EQ(l[0]["id"], catalogo::detalle::_id("shell:AppsFolder\\OpenAI.ChatGPT"));
    EXPECT_EQ(catalogo::buscar(l[0]["id"].get<std::string>())->at("nombre"), "ChatGPT");
}

// ---- Steam ----

TEST_F(Catalogo, ValoresDeVdf) {
    using catalogo::detalle::_vdf_valores;
    using V = std::vector<std::string>;
    // Keys in any case, at any depth, in text order; pairs of backslashes made one.
    EXPECT_EQ(_vdf_valores("\"a\"{\"Path\"\t\"D:\\\\Juegos\\\\SteamLibrary\"\n\"x\"{\"PATH\"\n\n\"/b\"}}", "path"),
              (V{"D:\\Juegos\\SteamLibrary", "/b"}));
    // A name with an escaped quote is cut before it and keeps its backslash.
    EXPECT_EQ(_vdf_valores(R"("name" "Dice \"Hola\"")", "name"), (V{"Dice \\"}));
    // An empty value counts; a key with no blank before its value does not.
    EXPECT_EQ(_vdf_valores(R"("installdir" "" "installdir""x")", "installdir"), (V{""}));
    // Numbered libraries with the path as their value name no "path".
    EXPECT_EQ(_vdf_valores("\"libraryfolders\"\n{\n\t\"0\"\t\"/juegos\"\n}\n", "path"), V{});
    // Matches do not overlap: a value that reads like the key is no key.
    EXPECT_EQ(_vdf_valores(R"("name" "name" "x" "appid" "name" "Juego")", "name"), (V{"name", "Juego"}));
}

// Libraries are compared by the real folder they lead to but reported by the path that was met
// first. Steam's own folder comes first, through the link, so its real path in the list adds
// nothing.
TEST_F(Catalogo, BibliotecasUnaVezAunqueLaListaNombreSteamPorSuOtraRuta) {
    c->instalar_steam();
    fs::create_directories(c->biblioteca2() / "steamapps");
    fs::create_directories(casa / "SinSteamapps");
    // The list names Steam again by its real folder (~/.steam/steam is a
    // link to it), the second library twice, a gone one, one without
    // steamapps and a relative one.
    c->lista({c->steam(), c->biblioteca2(), c->biblioteca2() / ".." / "Juegos", casa / "NoEsta", casa / "SinSteamapps",
              "Juegos"});
    // The link is returned as it is, not resolved. The expected library and game paths further
    // down are therefore built from enlace_steam() and not from steam().
    ASSERT_EQ(catalogo::carpeta_steam(), c->enlace_steam());
    EXPECT_EQ(catalogo::detalle::_bibliotecas_steam(c->enlace_steam()),
              (std::vector<fs::path>{c->enlace_steam(), c->biblioteca2()}));
    // Without a list, Steam's own folder alone.
    fs::remove(c->steam() / "steamapps" / "libraryfolders.vdf");
    EXPECT_EQ(catalogo::detalle::_bibliotecas_steam(c->enlace_steam()), std::vector<fs::path>{c->enlace_steam()});
}

TEST_F(Catalogo, JuegosDeSteam) {
    c->instalar_steam();
    c->lista({c->steam(), c->biblioteca2()});
    const auto s = c->steam();
    c->manifiesto(s, "appmanifest_730.acf", c->acf("730", "Juego Ejemplo", "Juego Ejemplo"));
    // File name, extension and keys are all in other letter case, and the doubled backslash in the
    // folder stands for one.
    c->manifiesto(
        s, "APPMANIFEST_10.ACF",
        "\"AppState\"\n{\n\t\"AppID\"\t\"10\"\n\t\"Name\"\t\"Mayúsculas\"\n\t\"InstallDir\"\t\"Win\\\\Dir\"\n}\n");
    // Without an install folder the game is still listed, since Steam starts it by its number; its
    // _carpeta is then empty.
    c->manifiesto(s, "appmanifest_11.acf", "\"AppState\"\n{\n\t\"appid\"\t\"11\"\n\t\"name\"\t\"Sin carpeta\"\n}\n");
    // None of these ten is listed: five are tools, runtimes, soundtracks or kits by their name,
    // two have an id that is not a number, one has no name, and the last two are not manifests by
    // their file name.
    for (const auto& [archivo, texto] : std::vector<std::pair<std::string, std::string>>{
             {"appmanifest_1.acf", c->acf("228980", "Steamworks Common Redistributables", "x")},
             {"appmanifest_2.acf", c->acf("1493710", "Proton Experimental", "x")},
             {"appmanifest_3.acf", c->acf("1628350", "Steam Linux Runtime 3.0 (sniper)", "x")},
             {"appmanifest_4.acf", c->acf("12", "Juego OST Soundtrack", "x")},
             {"appmanifest_6.acf", c->acf("13", "Kit de Desarrollo SDK", "x")},
             {"appmanifest_7.acf", c->acf("abc", "Raro", "x")},
             {"appmanifest_8.acf", c->acf("", "Sin id", "x")},
             {"appmanifest_9.acf", c->acf("14", "", "x")},
             {"appmanifest_.txt", c->acf("15", "Otro archivo", "x")},
             {"libraryfolders.vdf.acf", c->acf("16", "Tampoco", "x")}})
        c->manifiesto(s, archivo, texto);
    // Undecodable bytes do not stop the reading.
    c->manifiesto(c->biblioteca2(), "appmanifest_99.acf", c->acf("99", "zeta \xFF juego", "zeta"));

    Json juegos = catalogo::detalle::_juegos_steam();
    // Indexed by id because the order inside one library is not checked. Two records with the same
    // id would fall together here, so the count below is taken from the list itself.
    std::map<std::string, Json> por_id;
    for (const auto& j : juegos) por_id[j["_appid"].get<std::string>()] = j;
    ASSERT_EQ(juegos.size(), 4u) << juegos.dump();
    const std::string lib = c->enlace_steam().string();
    EXPECT_EQ(json::escribir_compacto(por_id["730"]),
              json::escribir_compacto(Json{{"nombre", "Juego Ejemplo"},
                                           {"tipo", "juego"},
                                           {"accion", "web"},
                                           {"valor", "steam://rungameid/730"},
                                           {"_carpeta", lib + "/steamapps/common/Juego Ejemplo"},
                                           {"_appid", "730"}}));
    EXPECT_EQ(por_id["10"]["nombre"], "Mayúsculas");
    // On Linux a backslash is an ordinary character in a file name, so "Win\Dir" stays one folder
    // name and is not split in two.
    EXPECT_EQ(por_id["10"]["_carpeta"], lib + "/steamapps/common/Win\\Dir");
    EXPECT_EQ(por_id["11"]["_carpeta"], "");
    // The byte FF cannot occur in UTF-8 and comes out as U+FFFD, so the name can be written as
    // JSON.
    EXPECT_EQ(por_id["99"]["nombre"], "zeta \xEF\xBF\xBD juego");
    EXPECT_EQ(por_id["99"]["_carpeta"], c->biblioteca2().string() + "/steamapps/common/zeta");
    // The second library's games come after Steam's own.
    EXPECT_EQ(juegos[3]["_appid"], "99");
}

TEST_F(Catalogo, SinSteamNiEpicNoHayJuegos) {
    // With nothing installed the folder is an absent value, while the game lists are empty arrays
    // and not null.
    EXPECT_EQ(catalogo::carpeta_steam(), std::nullopt);
    EXPECT_EQ(catalogo::detalle::_juegos_steam(), Json::array());
    EXPECT_EQ(catalogo::detalle::_juegos_epic(), Json::array());
}

// ---- Main-executable guess ----

TEST_F(Catalogo, ElEjecutablePrincipal) {
    using catalogo::detalle::_exe_principal;
    const fs::path g = carpeta / "juego";
    // Makes a file of the given size at a path relative to the game folder; the size matters
    // because it settles the choice when no name fits.
    auto exe = [&](const std::string& rel, std::uintmax_t tam) { pruebas::CasaCatalogo::archivo_grande(g / rel, tam); };
    auto de = [&](const std::string& nombre) { return _exe_principal(g.string(), nombre); };
    auto ruta = [&](const std::string& rel) { return std::optional<std::string>((g / rel).string()); };

    // Initials that match the whole stem beat any size.
    exe("SH3.exe", 2'000'000);
    exe("Data.exe", 900'000'000);
    // The initials of "Sky Harbor 3" are "sh3", the whole stem of SH3.exe. It wins with 2,000,000
    // bytes against the 900,000,000 of Data.exe.
    EXPECT_EQ(de("Sky Harbor 3"), ruta("SH3.exe"));
    // Without a likeness, the largest.
    EXPECT_EQ(de("Ace Cop"), ruta("Data.exe"));
    // An empty name has no words to compare, so size decides here too.
    EXPECT_EQ(de(""), ruta("Data.exe"));
    fs::remove(g / "SH3.exe");
    // A long word anywhere inside the stem, below the folder.
    exe("Binaries/Win64/Harbor-Win64-Shipping.exe", 50'000'000);
    // Data.exe is still there and eighteen times larger, but "Harbor" inside the stem counts for
    // more than size.
    EXPECT_EQ(de("Sky Harbor 3"), ruta("Binaries/Win64/Harbor-Win64-Shipping.exe"));
    // Each group starts with an empty folder; a Data.exe left behind would be picked in the next
    // one.
    fs::remove_all(g);

    // Names that are never the game, even alone.
    for (const char* n : {"unins000.exe", "CrashHandler64.exe", "GameLauncher.exe", "vc_redist.x64.exe", "DXSETUP.exe",
                          "GameConfig.exe", "DedicatedServer.exe", "juego.dll", "juego"})
        exe(n, 1'000'000);
    // Seven are ruled out by their name, and the last two because they are no .exe, even though
    // "juego" is exactly the name asked for.
    EXPECT_EQ(de("Juego"), std::nullopt);
    exe("GAME.EXE", 10);
    // Ten bytes are enough when it is the one candidate left, and the extension counts in upper
    // case too.
    EXPECT_EQ(de("Juego"), ruta("GAME.EXE"));
    fs::remove_all(g);

    // Four folders down is seen, five is not; a link to a folder is not entered.
    exe("a/b/c/d/hondo.exe", 10);
    // Larger than hondo.exe, as is the file behind the link, so either one would win by size if
    // the search reached it.
    exe("a/b/c/d/e/masHondo.exe", 1000);
    fs::create_directories(carpeta / "fuera");
    exe("../fuera/enlazado.exe", 5000);
    fs::create_directory_symlink(carpeta / "fuera", g / "enlace");
    EXPECT_EQ(de("Juego"), ruta("a/b/c/d/hondo.exe"));
    fs::remove_all(g);

    // Equal likeness and size: the greater path.
    exe("a/x.exe", 100);
    exe("b/x.exe", 100);
    // The tie rule makes the result independent of the order in which the system lists the
    // folders.
    EXPECT_EQ(de("X"), ruta("b/x.exe"));

    // An empty path, a missing folder and a path that is a file all give no value and do not
    // throw.
    EXPECT_EQ(_exe_principal("", "X"), std::nullopt);
    EXPECT_EQ(_exe_principal((carpeta / "no_esta").string(), "X"), std::nullopt);
    EXPECT_EQ(_exe_principal((g / "a" / "x.exe").string(), "X"), std::nullopt);
}

// ---- Epic and open programs ----

TEST_F(Catalogo, JuegosDeEpicEnElPrefijoDeWine) {
    c->ejemplo();
    // The drive letter is in lower case and its folder lies outside drive_c, so the path has to go
    // through the links in dosdevices. A bIsApplication of 0 does not keep the game out.
    c->manifiesto_epic("d.item", R"({"DisplayName": "Disco D", "AppName": "Dd", "bIsApplication": 0,
        "InstallLocation": "d:\\Juegos\\DD", "LaunchExecutable": "dd.exe"})");
    fs::create_directories(c->prefijo() / "dosdevices");
    fs::create_directories(carpeta / "discoD" / "Juegos" / "DD");
    // Wine names its drives by links such as "d:" in this folder. The expected path below goes
    // through the link and is not resolved.
    fs::create_directory_symlink(carpeta / "discoD", c->prefijo() / "dosdevices" / "d:");
    pruebas::escribir(carpeta / "discoD" / "Juegos" / "DD" / "dd.exe", "MZ");
    // The executable is not on disk. The game is listed all the same, because the launcher starts
    // it by its AppName; only _exe stays empty.
    c->manifiesto_epic("e.item", R"({"DisplayName": "Sin exe", "AppName": "Se", "InstallLocation": "C:\\Nada",
        "LaunchExecutable": "nada.exe"})");
    // Unusable manifests are skipped, the others still read.
    c->manifiesto_epic("f.item", R"(["DisplayName", "AppName"])");
    c->manifiesto_epic("g.item", R"({"DisplayName": 5, "AppName": "Num"})");
    c->manifiesto_epic("h.item", R"({"DisplayName": "Ruta rara", "AppName": "Rr", "InstallLocation": ["C:\\"]})");
    c->manifiesto_epic("i.item", R"({"DisplayName": "", "AppName": "Vacio"})");
    c->manifiesto_epic("j.item", R"({"DisplayName": "Sin app"})");
    c->manifiesto_epic("k.json", R"({"DisplayName": "Otro archivo", "AppName": "Oa"})");
    // A null location is treated like a missing one, unlike the list in h.item, which spoils its
    // manifest. The extension may be in upper case.
    c->manifiesto_epic("l.ITEM", R"({"DisplayName": "Nulos", "AppName": "Nu", "InstallLocation": null})");

    Json juegos = catalogo::detalle::_juegos_epic();
    std::map<std::string, Json> por_nombre;
    for (const auto& j : juegos) por_nombre[j["nombre"].get<std::string>()] = j;
    // The four are Juego E from the example, Disco D, Sin exe and Nulos. The map would hide a
    // repeated name, so the list is what gets counted.
    ASSERT_EQ(nombres(juegos).size(), 4u) << juegos.dump();
    EXPECT_EQ(json::escribir_compacto(por_nombre["Juego E"]),
              json::escribir_compacto(
                  Json{{"nombre", "Juego E"},
                       {"tipo", "juego"},
                       {"accion", "web"},
                       {"valor", "com.epicgames.launcher://apps/Pez?action=launch&silent=true"},
                       {"_exe", (c->prefijo() / "drive_c" / "Games" / "JuegoE" / "Bin" / "JuegoE.exe").string()}}));
    EXPECT_EQ(por_nombre["Disco D"]["_exe"],
              (c->prefijo() / "dosdevices" / "d:" / "Juegos" / "DD" / "dd.exe").string());
    EXPECT_EQ(por_nombre["Sin exe"]["_exe"], "");
    EXPECT_EQ(por_nombre["Nulos"]["_exe"], "");

    // $WINEPREFIX names another prefix.
    pruebas::VariableTemporal otro("WINEPREFIX", (carpeta / "otro").string());
    // The manifests of the example stay in the first prefix, so none is found here, and that gives
    // an empty list and no error.
    EXPECT_EQ(catalogo::detalle::_juegos_epic(), Json::array());
}

TEST_F(Catalogo, JuegosDeSteamEnFlatpakYSnapConLaNativaCadaBibliotecaUnaVez) {
    // The native client (~/.steam/steam a link to ~/.local/share/Steam), the
    // Flatpak's and the Snap's roots, all installed at once.
    c->instalar_steam();
    const auto flatpak = c->steam_flatpak(), snap = c->steam_snap();
    const auto compartida = casa / "Compartida";
    fs::create_directories(compartida / "steamapps");
    // A second name for the shared library, to show that the Flatpak's entry is known as the same
    // folder even though its path differs.
    fs::create_directory_symlink(compartida, casa / "EnlaceCompartida");
    c->lista({c->steam(), compartida});
    // The Flatpak's list names the shared library by a link and the native
    // root again; the Snap has no list.
    fs::create_directories(flatpak / "steamapps");
    pruebas::CasaCatalogo::lista_en(flatpak, {flatpak, casa / "EnlaceCompartida", c->steam()});
    c->manifiesto(c->steam(), "appmanifest_1.acf", c->acf("1", "Nativo", "Nativo"));
    c->manifiesto(compartida, "appmanifest_2.acf", c->acf("2", "Compartido", "Compartido"));
    c->manifiesto(flatpak, "appmanifest_3.acf", c->acf("3", "De Flatpak", "DeFlatpak"));
    c->manifiesto(snap, "appmanifest_4.acf", c->acf("4", "De Snap", "DeSnap"));

    // The order is native, Flatpak, Snap. It decides which path a folder keeps when several roots
    // name it.
    EXPECT_EQ(catalogo::carpetas_steam(), (std::vector<fs::path>{c->enlace_steam(), flatpak, snap}));
    // The roots' lists are read in turn. The shared library stays under the native list's path,
    // and the Flatpak's two repeats add nothing.
    EXPECT_EQ(catalogo::detalle::_bibliotecas_steam(catalogo::carpetas_steam()),
              (std::vector<fs::path>{c->enlace_steam(), compartida, flatpak, snap}));
    Json juegos = catalogo::detalle::_juegos_steam();
    std::vector<std::string> vistos;
    for (const auto& j : juegos)
        vistos.push_back(j["valor"].get<std::string>() + " " + j["_carpeta"].get<std::string>());
    // One line per game. Without the check on repeated folders, games 1 and 2 would appear a
    // second time through the Flatpak's list.
    EXPECT_EQ(vistos, (Nombres{"steam://rungameid/1 " + c->enlace_steam().string() + "/steamapps/common/Nativo",
                               "steam://rungameid/2 " + compartida.string() + "/steamapps/common/Compartido",
                               "steam://rungameid/3 " + flatpak.string() + "/steamapps/common/DeFlatpak",
                               "steam://rungameid/4 " + snap.string() + "/steamapps/common/DeSnap"}));
    // The merged list is sorted by name, so the order of the roots no longer shows.
    EXPECT_EQ(nombres(catalogo::lista(true)), (Nombres{"Compartido", "De Flatpak", "De Snap", "Nativo"}));
    // A Flatpak-only install: its artwork is found too.
    fs::remove_all(casa / ".steam");
    // Removing .steam above takes away the link but not the folder it leads to, so the real one
    // needs its own removal.
    fs::remove_all(c->steam());
    const auto arte = flatpak / "appcache" / "librarycache" / "3" / "0123456789abcdef0123456789abcdef01234567.jpg";
    pruebas::escribir(arte, "JPEG");
    // The listing a few lines up filled the cache with the native games; without this call the
    // icon would be looked up among those.
    catalogo::olvidar_cache();
    ASSERT_EQ(catalogo::carpeta_steam(), flatpak);
    const auto icono = catalogo::icono_de("steam://rungameid/3");
    ASSERT_TRUE(icono.has_value());
    // No folder for this game was made, so there is no executable to take the icon from and the
    // artwork is used.
    EXPECT_EQ(icono->ruta, arte);
}

TEST_F(Catalogo, JuegosDeLegendaryYDeHeroicPorSuLanzador) {
    const auto juego = casa / "Games" / "Uno";
    // This is the one executable written to disk, so the other games below come out with an empty
    // path.
    pruebas::escribir(juego / "Bin" / "Uno.exe", "MZ");
    // Legendary: a game, its add-on, a game Heroic lists too, an app name
    // that is no Epic name, and an entry that is no object.
    pruebas::escribir(c->registro_legendary(),
                      Json{{"Uno", pruebas::CasaCatalogo::instalado("Juego Uno", juego, "Bin/Uno.exe")},
                           {"UnoDLC", pruebas::CasaCatalogo::instalado("Uno: Extra", juego, "", true)},
                           {"Dos", pruebas::CasaCatalogo::instalado("Juego Dos", casa / "Games" / "Dos", "Dos.exe")},
                           {"a;rm -rf ~", pruebas::CasaCatalogo::instalado("Malo", casa, "x")},
                           {"Raro", 5}}
                          .dump());
    // "Dos" is in both records. It must be listed once, and which launcher starts it depends on
    // whether the legendary command is found.
    pruebas::escribir(
        c->registro_heroic(),
        Json{{"Dos", pruebas::CasaCatalogo::instalado("Juego Dos", casa / "Games" / "Dos", "Dos.exe")},
             {"Tres", pruebas::CasaCatalogo::instalado("Juego Tres", casa / "Games" / "Tres", "Tres.exe")},
             {"TresDLC", pruebas::CasaCatalogo::instalado("Tres: Extra", casa / "Games" / "Tres", "", true)}}
            .dump());
    pruebas::escribir(c->registro_heroic_flatpak(),
                      Json{{"Cuatro", pruebas::CasaCatalogo::instalado("Juego Cuatro", casa / "G4", "c.exe")}}.dump());
    // The legendary command on PATH.
    const auto bin = carpeta / "bin";
    pruebas::escribir(bin / "legendary", "#!/bin/sh\n");
    // The search on PATH is for a program that can be run, so the file needs its execute
    // permission.
    fs::permissions(bin / "legendary", fs::perms::owner_all);
    // Held in an optional so that PATH can be changed again in mid-test: emplace destroys the old
    // object before it builds the new one.
    std::optional<pruebas::VariableTemporal> ruta;
    ruta.emplace("PATH", bin.string() + ":/usr/bin:/bin");

    // Gives one line per game with name, action, value and executable. It reads the records again
    // on each call, so no cache has to be dropped between the checks.
    auto formas = [] {
        std::vector<std::string> r;
        for (const auto& j : catalogo::detalle::_juegos_epic())
            r.push_back(j["nombre"].get<std::string>() + " | " + j["accion"].get<std::string>() + " " +
                        j["valor"].get<std::string>() + " | " + j["_exe"].get<std::string>());
        return r;
    };
    // The add-ons are left out. The app name is put into the command and the link as it stands, so
    // an entry whose name has a semicolon and blanks is dropped, as is the one that is a number.
    EXPECT_EQ(formas(), (Nombres{"Juego Uno | comando legendary launch Uno | " + (juego / "Bin" / "Uno.exe").string(),
                                 "Juego Dos | comando legendary launch Dos | ",
                                 "Juego Tres | web heroic://launch/legendary/Tres | ",
                                 "Juego Cuatro | web heroic://launch/legendary/Cuatro | "}));
    EXPECT_EQ(nombres(catalogo::lista(true)), (Nombres{"Juego Cuatro", "Juego Dos", "Juego Tres", "Juego Uno"}));

    // Without legendary only Heroic can start its games; a record that is
    // no JSON is skipped.
    ruta.emplace("PATH", (carpeta / "nada").string());
    pruebas::escribir(c->registro_heroic_flatpak(), "{roto");
    // Uno is in Legendary's record alone and disappears with the command. Dos is now started
    // through Heroic, and Cuatro is gone with the broken record.
    EXPECT_EQ(formas(), (Nombres{"Juego Dos | web heroic://launch/legendary/Dos | ",
                                 "Juego Tres | web heroic://launch/legendary/Tres | "}));
    // $XDG_CONFIG_HOME moves Heroic's record with the rest of the config.
    pruebas::VariableTemporal config("XDG_CONFIG_HOME", (carpeta / "config").string());
    // Heroic's record was written under the old configuration folder, so nothing is left to list.
    EXPECT_EQ(formas(), Nombres{});
}

TEST_F(Catalogo, ProgramasAbiertos) {
    Json e = pruebas::CasaCatalogo::estado_ejemplo();
    e["procesos"].push_back({{"pid", 46}, {"nombre", "msedge.exe"}, {"exe", "/opt/msedge.exe"}});
    e["procesos"].push_back({{"pid", 47}, {"nombre", "Protegido"}});  // its executable cannot be read
    e["procesos"].push_back({{"pid", 48}, {"nombre", "kestrin"}, {"exe", "/opt/kestrin/kestrin"}});
    e["procesos"].push_back({{"pid", 49}, {"nombre", "Herramienta.bin"}, {"exe", "/opt/Herramienta.bin"}});
    // A window each for the four processes added above, and one for 99, which is no process in the
    // state.
    for (int pid : {46, 47, 48, 49, 99})
        e["ventanas"].push_back({{"id", pid * 10}, {"pid", pid}, {"visible", true}, {"titulo", "T"}});
    estado(e);
    // This step looks at windows alone, so 99 and the programs dropped later are still here, in
    // ascending order.
    EXPECT_EQ(catalogo::detalle::_pids_con_ventana(), (std::vector<std::uint32_t>{40, 41, 45, 46, 47, 48, 49, 99}));
    Json a = catalogo::detalle::_abiertas();
    // Of the five added here two remain: 47 has no readable executable, 48 is kestrin itself and
    // 99 has no process. "msedge.exe" gets a friendlier name, and "Herramienta.bin" loses its
    // extension.
    EXPECT_EQ(nombres(a), (Nombres{"firefox-esr", "Edge", "Herramienta"}));
    EXPECT_EQ(
        json::escribir_compacto(a[0]),
        R"({"nombre":"firefox-esr","tipo":"abierta","accion":"enfocar","valor":"firefox-esr","si_no_esta":"/usr/lib/firefox-esr/firefox-esr"})");
    // The value keeps the process name, not the shown "Edge", since that is what finds the program
    // again.
    EXPECT_EQ(a[1]["valor"], "msedge.exe");
}

// ---- The list ----

TEST_F(Catalogo, ListaDeEjemplo) {
    c->ejemplo();
    Json e = pruebas::CasaCatalogo::estado_ejemplo();
    // A Start-menu app named like a game, in other letter case, is not listed.
    e["apps_inicio"].push_back({{"Name", "JUEGO E"}, {"AppID", "otra.desktop"}});
    e["apps_inicio"].push_back({{"Name", "Ábaco"}, {"AppID", "abaco.desktop"}});
    e["apps_inicio"].push_back({{"Name", "zorro"}, {"AppID", "zorro.desktop"}});
    // Stays beside the open "firefox-esr": their names differ, so they are two entries.
    e["apps_inicio"].push_back({{"Name", "Firefox"}, {"AppID", "firefox-esr.desktop"}});
    estado(e);
    Json l = catalogo::lista();
    // Games come first, then apps, then open programs, each group sorted without regard to letter
    // case. Accents are not folded, which is why "Ábaco" follows "zorro".
    EXPECT_EQ(nombres(l),
              (Nombres{"Juego E", "Juego Ejemplo", "zeta juego", "Firefox", "Notas", "zorro", "Ábaco", "firefox-esr"}));
    for (const auto& i : l) EXPECT_EQ(i["id"], catalogo::detalle::_id(i["valor"].get<std::string>()));
    // Fields that begin with an underscore are for internal use, such as finding icons. They stay
    // in the list and para_tablet takes them out of the copy that is sent.
    EXPECT_TRUE(l[1].contains("_carpeta"));
    Json t = catalogo::para_tablet(l);
    EXPECT_EQ(json::escribir_compacto(t[1]), json::escribir_compacto(Json{{"nombre", "Juego Ejemplo"},
                                                                          {"tipo", "juego"},
                                                                          {"accion", "web"},
                                                                          {"valor", "steam://rungameid/730"},
                                                                          {"id", l[1]["id"]}}));
    // The six are nombre, tipo, accion, valor, si_no_esta and id, so an open program keeps its
    // path for when it is no longer running.
    EXPECT_EQ(t[7].size(), 6u);
    EXPECT_TRUE(t[7].contains("si_no_esta"));
    for (const auto& i : t)
        for (auto it = i.begin(); it != i.end(); ++it) EXPECT_NE(it.key()[0], '_');
    // Because of the merge, the app that bears a game's name is none.
    EXPECT_EQ(catalogo::app_inicio("juego e"), std::nullopt);
    EXPECT_EQ(catalogo::app_inicio("NOTAS"), "shell:AppsFolder\\org.ejemplo.Notas.desktop");
}

TEST_F(Catalogo, LaCacheYSuRefresco) {
    // The clock reads this variable by reference, so adding to it below moves time for the cache
    // without waiting.
    double ahora = 1000;
    reloj::fijar_para_tests([&] { return ahora; });
    c->ejemplo();
    Json e = pruebas::CasaCatalogo::estado_ejemplo();
    estado(e);
    // Three games, the app "Notas" and the open Firefox.
    ASSERT_EQ(catalogo::lista().size(), 5u);
    // A new manifest, a new app and a closed program: the open programs are
    // read on every call, the rest waits for a refresh.
    c->manifiesto(c->steam(), "appmanifest_77.acf", c->acf("77", "Nuevo", "Nuevo"));
    e["apps_inicio"].push_back({{"Name", "Otra"}, {"AppID", "otra.desktop"}});
    e["ventanas"] = Json::array();
    estado(e);
    const std::string firefox = catalogo::detalle::_id("firefox-esr");
    // The cache is still fresh, yet the closed program is already gone.
    EXPECT_EQ(catalogo::buscar(firefox), std::nullopt);
    ahora += 300;  // exactly the lifetime: still fresh
    // The five less Firefox. The new game and the new app are on disk and in the state but not yet
    // in the cache.
    EXPECT_EQ(catalogo::lista().size(), 4u);
    ahora += 0.01;  // older: rebuilt
    // The four plus "Nuevo" and "Otra". This rebuild also starts the lifetime anew.
    EXPECT_EQ(catalogo::lista().size(), 6u);
    c->manifiesto(c->steam(), "appmanifest_78.acf", c->acf("78", "Otro nuevo", "x"));
    c->arte("78", "00000000000000000000000000000000000000aa.jpg");
    // Game 78 came after the rebuild, so it waits until the forced listing below makes it seven.
    EXPECT_EQ(catalogo::lista().size(), 6u);
    EXPECT_EQ(catalogo::lista(true).size(), 7u);
    EXPECT_EQ(catalogo::buscar("000000000000"), std::nullopt);
    // A stale cache still answers the lookups by name without a rebuild.
    fs::remove(c->steam() / "steamapps" / "appmanifest_78.acf");
    ahora += 1000;
    EXPECT_EQ(catalogo::app_inicio("otra"), "shell:AppsFolder\\otra.desktop");
    // The manifest of 78 is gone, so a rebuild would lose the game. Its artwork is found because
    // the old cache still holds it.
    ASSERT_TRUE(catalogo::icono_de("steam://rungameid/78"));
}

TEST_F(Catalogo, UnCatalogoVacioSeVuelveALeerCadaVez) {
    // Time stands still here, so the second read cannot come from an expired cache: an empty
    // catalogue just does not count as cached.
    reloj::fijar_para_tests([] { return 5000.0; });
    EXPECT_EQ(catalogo::lista(), Json::array());
    apps(Json::parse(R"([{"Name": "Claude", "AppID": "Anthropic.Claude"}])"));
    EXPECT_EQ(catalogo::app_inicio("claude"), "shell:AppsFolder\\Anthropic.Claude");
}

TEST_F(Catalogo, UnaFuenteQueFallaDejaLaCacheComoEstaba) {
    c->ejemplo();
    estado(pruebas::CasaCatalogo::estado_ejemplo());
    ASSERT_EQ(catalogo::lista().size(), 5u);
    // A manifest that is listed but cannot be read ends the Steam listing.
    const auto m = c->steam() / "steamapps" / "appmanifest_731.acf";
    // A link to nothing shows up when the folder is listed but fails when it is opened, and that
    // works for root too, unlike taking away permissions.
    fs::create_symlink(carpeta / "no_esta", m);
    EXPECT_THROW(catalogo::lista(true), std::system_error);
    // The new list replaces the old one only once it is complete, so the five entries are still
    // there after the exception.
    EXPECT_EQ(catalogo::lista().size(), 5u);
    fs::remove(m);
    // The failure leaves nothing behind: with the bad link gone, a forced refresh works again.
    EXPECT_EQ(catalogo::lista(true).size(), 5u);
}

TEST_F(Catalogo, OrigenDelIcono) {
    c->ejemplo();
    estado(pruebas::CasaCatalogo::estado_ejemplo());
    // Turns the icon's kind and path into one string, with "ninguno" for no icon, so a single
    // comparison covers both.
    auto de = [](const std::string& valor) {
        auto o = catalogo::icono_de(valor);
        return o ? o->tipo + " " + o->ruta.string() : std::string("ninguno");
    };
    const std::string epic = "com.epicgames.launcher://apps/Pez?action=launch&silent=true";
    EXPECT_EQ(de(epic), "exe " + (c->prefijo() / "drive_c" / "Games" / "JuegoE" / "Bin" / "JuegoE.exe").string());
    EXPECT_EQ(de("steam://rungameid/730"),
              "exe " + c->enlace_steam().string() + "/steamapps/common/Juego Ejemplo/JuegoEjemplo.exe");
    // No executable: the first artwork file named by 40 hexadecimal digits.
    const auto arte = c->steam() / "appcache" / "librarycache" / "99";
    // Three files that must not be taken: a name that is no digest, one with upper-case digits and
    // one with another extension.
    pruebas::escribir(arte / "header.jpg", "x");
    pruebas::escribir(arte / "0123456789ABCDEF0123456789ABCDEF01234567.jpg", "x");
    pruebas::escribir(arte / "0123456789abcdef0123456789abcdef01234567.png", "x");
    EXPECT_EQ(de("steam://rungameid/99"), "imagen " + (c->enlace_steam() / "appcache" / "librarycache" / "99" /
                                                       "0123456789abcdef0123456789abcdef01234567.jpg")
                                                          .string());
    fs::remove(arte / "0123456789abcdef0123456789abcdef01234567.jpg");
    // The three others are still in the folder, so this shows that none of them stands in for the
    // removed one.
    EXPECT_EQ(de("steam://rungameid/99"), "ninguno");
    EXPECT_EQ(de("shell:AppsFolder\\org.ejemplo.Notas.desktop"), "ninguno");
    EXPECT_EQ(de("firefox-esr"), "ninguno");
    // The value has to match exactly; letter case is ignored in names but not here.
    EXPECT_EQ(de("STEAM://rungameid/730"), "ninguno");
}

// ---- The folder browser ----

TEST_F(Catalogo, VistaRaiz) {
    fs::create_directories(casa / "Escritorio");
    fs::create_directories(casa / "Música");
    // The documents folder and the USB drive point to places that do not exist, and both must be
    // missing from the view.
    estado(
        Json{{"carpetas_conocidas",
              {{"escritorio", (casa / "Escritorio").string()},
               {"documentos", (casa / "Redirigida").string()},
               {"musica", (casa / "Música").string()}}},
             {"discos", {{{"nombre", "Disco /"}, {"ruta", "/"}}, {{"nombre", "Disco USB"}, {"ruta", "/no/montado"}}}}});
    const Json raiz = catalogo::listar_carpeta("");
    // An empty path is the top view, so "arriba" is null: there is nothing above it. The known
    // folders come before the drives.
    EXPECT_EQ(json::escribir_compacto(raiz),
              json::escribir_compacto(
                  Json{{"ruta", ""},
                       {"arriba", nullptr},
                       {"elementos",
                        {{{"nombre", "Escritorio"}, {"ruta", (casa / "Escritorio").string()}, {"carpeta", true}},
                         {{"nombre", "Música"}, {"ruta", (casa / "Música").string()}, {"carpeta", true}},
                         {{"nombre", "Disco /"}, {"ruta", "/"}, {"carpeta", true}}}}}));
}

TEST_F(Catalogo, ListadoDeUnaCarpeta) {
    const fs::path d = carpeta / "d";
    // The dot file and the three system names are hidden, the latter in any letter case.
    for (const char* n : {"b.txt", "A.txt", ".oculto", "$RECYCLE.BIN", "Desktop.ini", "THUMBS.DB", "c.TXT"})
        pruebas::escribir(d / n, "");
    for (const char* n : {"Zeta", "alfa", ".git", "ñu"}) fs::create_directories(d / n);
    // A link to a folder is listed as a folder, while the broken one below is listed as a file and
    // does not end the listing.
    fs::create_directory_symlink(d / "alfa", d / "enlace");
    fs::create_symlink(d / "no_esta", d / "roto");
    const std::string base = d.string();
    // Forward slashes doubled, "." components and a trailing slash are normalised.
    const Json l = catalogo::listar_carpeta("/" + base + "/./");
    EXPECT_EQ(l["ruta"], base);
    EXPECT_EQ(l["arriba"], carpeta.ruta().string());
    EXPECT_EQ(l["mas"], false);
    std::vector<std::string> vistos;
    for (const auto& e : l["elementos"])
        vistos.push_back(e["nombre"].get<std::string>() + (e["carpeta"].get<bool>() ? "/" : ""));
    // Folders come first, then files, each sorted without regard to letter case; "ñu" falls after
    // "Zeta" because letters beyond ASCII sort after "z".
    EXPECT_EQ(vistos, (Nombres{"alfa/", "enlace/", "Zeta/", "ñu/", "A.txt", "b.txt", "c.TXT", "roto"}));
    EXPECT_EQ(l["elementos"][0]["ruta"], base + "/alfa");

    const Json r = catalogo::listar_carpeta("/");
    EXPECT_EQ(r["ruta"], "/");
    // Above "/" is the top view, written as an empty path, whereas the parent of "/tmp" is "/".
    // The paths below the root must not start with two slashes.
    EXPECT_EQ(r["arriba"], "");
    for (const auto& e : r["elementos"]) EXPECT_EQ(e["ruta"], "/" + e["nombre"].get<std::string>());
    EXPECT_EQ(catalogo::listar_carpeta("/tmp")["arriba"], "/");
    // The ".." is kept: if "a" is a link, removing "a/.." from the text could lead to another
    // folder.
    EXPECT_EQ(catalogo::detalle::_normal("/a/../b//"), "/a/../b");
}

// A name that is not UTF-8 is shown readable, and its path goes out as a
// file URI carrying its bytes that opens the same folder; UTF-8 paths, "%"
// in them included, go as they are.
TEST_F(Catalogo, NombresQueNoSonUtf8) {
    const fs::path d = carpeta / "d";
    // These two bytes never occur in UTF-8, so the name cannot go into JSON as it is.
    const std::string raro = "\xff\xfe";
    fs::create_directories(d / raro);
    fs::create_directories(d / "100% a#b");
    pruebas::escribir(d / raro / "Canci\xf3n \x81.mp3", "");
    pruebas::escribir(d / raro / "ñu.txt", "");
    const std::string base = d.string();
    // Written out and read back, to show that the result holds up as JSON text and not just in
    // memory.
    const Json l = json::leer(json::escribir_compacto(catalogo::listar_carpeta(base)));
    ASSERT_EQ(l["elementos"].size(), 2u);
    EXPECT_EQ(l["elementos"][0]["nombre"], "100% a#b");
    EXPECT_EQ(l["elementos"][0]["ruta"], base + "/100% a#b");
    EXPECT_EQ(l["elementos"][1]["nombre"], "ÿþ");
    const std::string uri = "file://" + base + "/%FF%FE";
    // Bytes FF and FE become %FF%FE. The shown name is just for reading, so the folder has to be
    // opened by this path.
    EXPECT_EQ(l["elementos"][1]["ruta"], uri);

    const Json dentro = json::leer(json::escribir_compacto(catalogo::listar_carpeta(uri)));
    EXPECT_EQ(dentro["ruta"], uri);
    // Going up leaves the odd name behind, so the parent is written as a plain path again.
    EXPECT_EQ(dentro["arriba"], base);
    ASSERT_EQ(dentro["elementos"].size(), 2u);
    // The bytes are read one by one as a Western character set: F3 is "ó", while 81 has no
    // character there and becomes U+FFFD.
    EXPECT_EQ(dentro["elementos"][0]["nombre"], "Canción \xEF\xBF\xBD.mp3");
    EXPECT_EQ(dentro["elementos"][0]["ruta"], uri + "/Canci%F3n%20%81.mp3");
    EXPECT_EQ(dentro["elementos"][1]["nombre"], "ñu.txt");
    // Below such a folder even a UTF-8 name needs the URI, because its full path still holds the
    // two bytes. The "ñ" itself is not escaped.
    EXPECT_EQ(dentro["elementos"][1]["ruta"], uri + "/ñu.txt");
    // A plain path is not unescaped, so the "%" in it is just a character of the name.
    EXPECT_EQ(catalogo::listar_carpeta(base + "/100% a#b")["ruta"], base + "/100% a#b");
    // The escaped form of a UTF-8 path comes back in its plain form.
    EXPECT_EQ(catalogo::listar_carpeta("file://" + base + "/100%25%20a%23b")["ruta"], base + "/100% a#b");

    // A NUL ends no path early: the folder before it is not listed.
    for (const std::string& r : std::vector<std::string>{base + std::string("\0", 1), base + std::string("\0/x", 3),
                                                         "file://" + base + "%00", "file://tmp"}) {
        // The message is part of what is checked, so the exception is caught by hand. ADD_FAILURE
        // is reached when nothing was thrown.
        try {
            catalogo::listar_carpeta(r);
            ADD_FAILURE() << r;
        } catch (const ErrorValidacion& e) {
            EXPECT_STREQ(e.what(), "Esa carpeta no existe") << r;
        }
    }
}

TEST_F(Catalogo, QuinientosYQuinientosUno) {
    const fs::path d = carpeta / "muchos";
    fs::create_directories(d);
    // The files f1000 to f1498, 499 of them, which with the folder make exactly 500.
    for (int i = 0; i < 499; ++i) pruebas::escribir(d / ("f" + std::to_string(1000 + i)), "");
    fs::create_directories(d / "zz_carpeta");
    Json l = catalogo::listar_carpeta(d.string());
    EXPECT_EQ(l["elementos"].size(), 500u);
    // Exactly 500 is still complete, so the flag stays false until one more entry exists.
    EXPECT_EQ(l["mas"], false);
    pruebas::escribir(d / "f0000", "");
    l = catalogo::listar_carpeta(d.string());
    EXPECT_EQ(l["elementos"].size(), 500u);
    EXPECT_EQ(l["mas"], true);
    // Sorted before the cut: the folder first, the last file by name left out.
    EXPECT_EQ(l["elementos"][0]["nombre"], "zz_carpeta");
    EXPECT_EQ(l["elementos"][1]["nombre"], "f0000");
    // Position 0 is the folder and 1 is f0000, so position n holds f(998 + n): 499 gives f1497,
    // and f1498 is the one cut off.
    EXPECT_EQ(l["elementos"][499]["nombre"], "f1497");
}

TEST_F(Catalogo, CarpetasQueNoSePuedenVer) {
    pruebas::escribir(carpeta / "archivo", "");
    // Relative paths, a file, a missing folder and Windows paths all get the same message.
    for (const std::string& r : std::vector<std::string>{"relativa/x", "./tmp", ".", (carpeta / "archivo").string(),
                                                         (carpeta / "no_esta").string(), "C:\\Users", "C:/"}) {
        try {
            catalogo::listar_carpeta(r);
            ADD_FAILURE() << r;
        } catch (const ErrorValidacion& e) {
            EXPECT_STREQ(e.what(), "Esa carpeta no existe") << r;
        }
    }
    // Permission bits do not stop root, so the check below would fail there; the paths above have
    // been checked by this point.
    if (::geteuid() == 0) GTEST_SKIP() << "root ve cualquier carpeta";
    fs::create_directories(carpeta / "cerrada");
    // Without the read permission the folder exists and can be entered but not listed, which has
    // to give a message of its own.
    fs::permissions(carpeta / "cerrada", fs::perms::owner_write | fs::perms::owner_exec);
    try {
        catalogo::listar_carpeta((carpeta / "cerrada").string());
        ADD_FAILURE();
    } catch (const ErrorValidacion& e) {
        EXPECT_STREQ(e.what(), "No hay permiso para ver esa carpeta");
    }
    // Gives back the permission to read, so that a recursive delete can list the folder again.
    fs::permissions(carpeta / "cerrada", fs::perms::owner_all);
}

// ---- The linux backend on a fixture home ----

TEST_F(Catalogo, EnLinuxLasCarpetasXdgYLosJuegosDeSteam) {
    // From here on the real Linux reading is used and not the fake state, so the variables below
    // have to keep this machine's own settings out of the result.
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    c->ejemplo();
    pruebas::VariableTemporal config("XDG_CONFIG_HOME", (carpeta / "config").string());
    pruebas::VariableTemporal datos("XDG_DATA_HOME", (carpeta / "datos").string());
    // Points at a folder with no application entries; otherwise the programs installed on this
    // machine would show up in the list.
    pruebas::VariableTemporal dirs("XDG_DATA_DIRS", (carpeta / "nada").string());
    // With no display there are no windows to read, hence no open programs in the list.
    pruebas::VariableTemporal pantalla("DISPLAY", std::nullopt);
    // Covers a path under $HOME, an absolute one and a name with an escaped quote. There is no
    // documents entry, so that folder has to be found by its usual name, Documents.
    pruebas::escribir(carpeta / "config" / "user-dirs.dirs",
                      "# escrito por xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
                      "XDG_DOWNLOAD_DIR=\"" +
                          (carpeta / "Bajadas").string() + "\"\nXDG_MUSIC_DIR=\"$HOME/M\\\"usica\"\n");
    for (const auto& d : {casa / "Escritorio", carpeta / "Bajadas", casa / "M\"usica", casa / "Documents"})
        fs::create_directories(d);
    const Json s = catalogo::sitios();
    std::vector<std::string> vistos;
    for (const auto& e : s) vistos.push_back(e["nombre"].get<std::string>() + "=" + e["ruta"].get<std::string>());
    // Other drives of this machine may follow "/", so just the first five are compared. The check
    // stops the test before begin() + 5 could run past the end.
    ASSERT_GE(vistos.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(vistos.begin(), vistos.begin() + 5),
              (Nombres{"Escritorio=" + (casa / "Escritorio").string(), "Documentos=" + (casa / "Documents").string(),
                       "Descargas=" + (carpeta / "Bajadas").string(), "Música=" + (casa / "M\"usica").string(),
                       "Disco /=/"}));
    Json l = catalogo::lista(true);
    EXPECT_EQ(nombres(l), (Nombres{"Juego E", "Juego Ejemplo", "zeta juego"}));
}

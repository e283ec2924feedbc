// The button editor's catalogue and folder browser through a paired tablet,
// against the running program with the fake desktop and a fixture home.
#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "apoyo/catalogo_falso.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
namespace fs = std::filesystem;

// Everything the program reads (the fixture home, the fake desktop's state and the configuration)
// is written before arrancar, so that the catalogue and the folder roots are there from the start.
TEST(CatalogoWs, CatalogoYCarpetasDeLaTableta) {
    Programa p;
    CasaCatalogo casa(p / "casa");
    casa.ejemplo();
    Json e = CasaCatalogo::estado_ejemplo();
    fs::create_directories(p / "casa" / "Escritorio");
    // The known folder and the disk are the two entries that the top level of the browser must
    // list further down, in this order.
    e["carpetas_conocidas"] = {{"escritorio", (p / "casa" / "Escritorio").string()}};
    e["discos"] = Json::array({{{"nombre", "Disco /"}, {"ruta", "/"}}});
    escribir(p / "falsa" / "estado.json", e.dump());
    Json cfg = json::leer(leer(p / "config_por_defecto.json"));
    cfg["clave"] = "ABC123";
    escribir(p / "config.json", json::escribir(cfg, 2) + "\n");
    p.entorno["WINEPREFIX"] = casa.prefijo().string();
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    auto ws = emparejar(p.puerto(), "ABC123");
    ASSERT_TRUE(ws) << p.log();

    // The catalogue gets up to ten seconds to arrive, where the folder requests keep the helper's
    // default wait.
    ws->enviar({{"tipo", "catalogo"}});
    auto m = recibir_salvo_empuje(*ws, std::chrono::seconds(10));
    ASSERT_TRUE(m) << p.log();
    ASSERT_EQ((*m)["tipo"], "catalogo");
    std::vector<std::string> nombres;
    // Keys with a leading underscore must not reach the tablet in any entry.
    for (const auto& i : (*m)["lista"]) {
        nombres.push_back(i["nombre"].get<std::string>());
        EXPECT_FALSE(i.contains("_carpeta") || i.contains("_appid") || i.contains("_exe")) << i.dump();
    }
    // The order is part of the check. It is not one alphabetical run, since "zeta juego" comes
    // before "Notas".
    EXPECT_EQ(nombres, (std::vector<std::string>{"Juego E", "Juego Ejemplo", "zeta juego", "Notas", "firefox-esr"}));

    // Without a ruta the request asks for the top level, which has an empty path and a null
    // arriba.
    ws->enviar({{"tipo", "carpeta"}});
    m = recibir_salvo_empuje(*ws);
    ASSERT_TRUE(m);
    // Comparing the written text pins the order of the keys as well as their values.
    EXPECT_EQ(json::escribir_compacto(*m),
              json::escribir_compacto(
                  Json{{"tipo", "carpeta"},
                       {"ruta", ""},
                       {"arriba", nullptr},
                       {"elementos",
                        {{{"nombre", "Escritorio"}, {"ruta", (p / "casa" / "Escritorio").string()}, {"carpeta", true}},
                         {{"nombre", "Disco /"}, {"ruta", "/"}, {"carpeta", true}}}}}));

    // A relative path gets a notice instead of a listing.
    ws->enviar({{"tipo", "carpeta"}, {"ruta", "casa"}});
    m = recibir_salvo_empuje(*ws);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (Json{{"tipo", "aviso"}, {"texto", "Esa carpeta no existe"}}));
}

// A folder whose name is not UTF-8 opens from the browser; a path with a NUL
// in it names no folder.
TEST(CatalogoWs, CarpetasConNombresQueNoSonUtf8) {
    Programa p;
    const fs::path escritorio = p / "casa" / "Escritorio";
    // The bytes FF and FE cannot occur in UTF-8, so this name cannot go into JSON unchanged.
    fs::create_directories(escritorio / "\xff\xfe");
    escribir(escritorio / "\xff\xfe" / "Canci\xf3n.mp3", "");
    Json cfg = json::leer(leer(p / "config_por_defecto.json"));
    cfg["clave"] = "ABC123";
    escribir(p / "config.json", json::escribir(cfg, 2) + "\n");
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    auto ws = emparejar(p.puerto(), "ABC123");
    ASSERT_TRUE(ws) << p.log();

    ws->enviar({{"tipo", "carpeta"}, {"ruta", escritorio.string()}});
    auto m = recibir_salvo_empuje(*ws);
    ASSERT_TRUE(m) << p.log();
    ASSERT_EQ((*m)["elementos"].size(), 1u) << m->dump();
    const Json entrada = (*m)["elementos"][0];
    // Each byte is shown as the Latin-1 character of the same value: FF as ÿ, FE as þ, and F3 as ó
    // in the file below.
    EXPECT_EQ(entrada["nombre"], "ÿþ");
    EXPECT_EQ(entrada["carpeta"], true);

    // The path goes back just as the listing gave it, so the form sent to the tablet must still
    // lead to the folder on disk.
    ws->enviar({{"tipo", "carpeta"}, {"ruta", entrada["ruta"]}});
    m = recibir_salvo_empuje(*ws);
    ASSERT_TRUE(m) << p.log();
    EXPECT_EQ((*m)["tipo"], "carpeta") << m->dump();
    EXPECT_EQ((*m)["ruta"], entrada["ruta"]);
    EXPECT_EQ((*m)["arriba"], escritorio.string());
    ASSERT_EQ((*m)["elementos"].size(), 1u) << m->dump();
    EXPECT_EQ((*m)["elementos"][0]["nombre"], "Canción.mp3");

    // The explicit length 3 keeps the NUL, the slash and the x. Without it the literal would end
    // at the NUL, leaving the path of Escritorio, which does exist.
    ws->enviar({{"tipo", "carpeta"}, {"ruta", escritorio.string() + std::string("\0/x", 3)}});
    m = recibir_salvo_empuje(*ws);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (Json{{"tipo", "aviso"}, {"texto", "Esa carpeta no existe"}}));
}

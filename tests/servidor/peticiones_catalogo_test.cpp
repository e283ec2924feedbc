// The button editor's requests without sockets: the catalogue and the folder
// browser on the fake desktop with a fixture home, and the icon route of a
// catalogue id.
#include "servidor/peticiones_catalogo.hpp"

#include <gtest/gtest.h>

#include "apoyo/catalogo_falso.hpp"
#include "apoyo/tablet_prueba.hpp"
#include "plataforma/plataforma.hpp"
#include "modulos/catalogo.hpp"
#include "modulos/iconos.hpp"
#include "servidor/rutas.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// Each test sends a request through pedir(), which hands it to the TabletPrueba's atender() and
// returns the Resultado, so replies and notices are read from that value instead of from a
// connection.
class PeticionesCatalogo : public pruebas::CatalogoFalso {
protected:
    void SetUp() override {
        // The base SetUp runs first because the two calls after it fill in the catalogue and the
        // desktop state it prepares.
        pruebas::CatalogoFalso::SetUp();
        c->ejemplo();
        estado(pruebas::CasaCatalogo::estado_ejemplo());
    }
    void TearDown() override { pruebas::CatalogoFalso::TearDown(); }
    servidor::Resultado pedir(const Json& m) { return t.atender(m); }
    pruebas::TabletPrueba t;
};

}  // namespace

TEST_F(PeticionesCatalogo, ElCatalogoSinClavesPrivadas) {
    auto r = pedir({{"tipo", "catalogo"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    const Json& m = r.enviar[0];
    // The reply keeps its keys in the order they were written: sorted by name, "lista" would come
    // before "tipo" and this check would fail.
    EXPECT_EQ(m.begin().key(), "tipo");
    EXPECT_EQ(m["tipo"], "catalogo");
    std::vector<std::string> vistos;
    for (const auto& i : m["lista"]) {
        vistos.push_back(i["tipo"].get<std::string>() + " " + i["nombre"].get<std::string>());
        // Keys that start with an underscore are internal to the catalogue and must not reach the
        // tablet. Only the top-level keys of each entry are looked at.
        for (auto it = i.begin(); it != i.end(); ++it) EXPECT_NE(it.key()[0], '_') << i.dump();
    }
    // Kind and name are joined so that one comparison fixes the order too: games, then the app,
    // then the open program.
    EXPECT_EQ(vistos, (std::vector<std::string>{"juego Juego E", "juego Juego Ejemplo", "juego zeta juego", "app Notas",
                                                "abierta firefox-esr"}));
    // A new manifest shows only once the catalogue is refreshed.
    c->manifiesto(c->biblioteca2(), "appmanifest_123.acf", c->acf("123", "Recién", "r"));
    // The value counts, not the presence of the key: 0 leaves the five entries already listed, and
    // true reads the manifests again and finds the sixth.
    EXPECT_EQ(pedir({{"tipo", "catalogo"}, {"refrescar", 0}}).enviar[0]["lista"].size(), 5u);
    EXPECT_EQ(pedir({{"tipo", "catalogo"}, {"refrescar", true}}).enviar[0]["lista"].size(), 6u);
}

TEST_F(PeticionesCatalogo, CarpetasYSusAvisos) {
    fs::create_directories(casa / "Documentos");
    estado({{"carpetas_conocidas", {{"documentos", (casa / "Documentos").string()}}},
            {"discos", {{{"nombre", "Disco /"}, {"ruta", "/"}}}}});
    // No "ruta", null and false all ask for the starting list: the known folders followed by the
    // disks, with an empty path and nothing above it.
    for (const Json& m : {Json{{"tipo", "carpeta"}}, Json{{"tipo", "carpeta"}, {"ruta", nullptr}},
                          Json{{"tipo", "carpeta"}, {"ruta", false}}}) {
        auto r = pedir(m);
        ASSERT_EQ(r.enviar.size(), 1u) << m.dump();
        // Comparing the written text also fixes the order of the keys, and shows that the starting
        // list has no "mas", unlike the listing of a real folder below.
        EXPECT_EQ(json::escribir_compacto(r.enviar[0]),
                  json::escribir_compacto(
                      Json{{"tipo", "carpeta"},
                           {"ruta", ""},
                           {"arriba", nullptr},
                           {"elementos",
                            {{{"nombre", "Documentos"}, {"ruta", (casa / "Documentos").string()}, {"carpeta", true}},
                             {{"nombre", "Disco /"}, {"ruta", "/"}, {"carpeta", true}}}}}));
    }
    pruebas::escribir(casa / "Documentos" / "nota.txt", "");
    // The slash at the end is dropped before the parent is worked out, so "arriba" is the home
    // folder and not Documentos itself.
    auto r = pedir({{"tipo", "carpeta"}, {"ruta", (casa / "Documentos").string() + "/"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(
        json::escribir_compacto(r.enviar[0]),
        json::escribir_compacto(Json{
            {"tipo", "carpeta"},
            {"ruta", (casa / "Documentos").string()},
            {"arriba", casa.string()},
            {"elementos",
             {{{"nombre", "nota.txt"}, {"ruta", (casa / "Documentos" / "nota.txt").string()}, {"carpeta", false}}}},
            {"mas", false}}));
    // A relative path, a file, a missing folder and a number: a notice, no listing.
    for (const Json& ruta : {Json("Documentos"), Json((casa / "Documentos" / "nota.txt").string()),
                             Json((casa / "no_esta").string()), Json(5)}) {
        // A refusal travels in "aviso" and leaves "enviar" empty, so the tablet gets no listing to
        // replace the one it shows.
        auto a = pedir({{"tipo", "carpeta"}, {"ruta", ruta}});
        EXPECT_TRUE(a.enviar.empty()) << ruta.dump();
        EXPECT_EQ(a.aviso, "Esa carpeta no existe") << ruta.dump();
    }
}

TEST_F(PeticionesCatalogo, ElIconoDeUnaEntradaDelCatalogo) {
    // The icon maker asks the desktop for the icon of a game's executable
    // and serves the artwork of a game without one as it is.
    const Json l = catalogo::lista();
    // Ids are looked up by name, so the test does not depend on how they are made. The first entry
    // with that name wins.
    auto id_de = [&](const std::string& nombre) {
        for (const auto& i : l)
            if (i["nombre"] == nombre) return i["id"].get<std::string>();
        return std::string();
    };
    // The route may return its answer at once or leave the work in "diferida". Running that
    // function here gives the finished answer in both cases.
    auto servir = [](const std::string& id) {
        servidor::Respuesta r = servidor::icono("", id);
        return r.diferida ? r.diferida() : r;
    };
    // The answers are dropped on purpose: what matters is which paths the fake desktop was asked
    // for, read from its recorded actions below.
    for (const char* juego : {"Juego Ejemplo", "Juego E"}) servir(id_de(juego));
    std::vector<std::string> pedidos;
    for (const auto& a : plataforma::falsa::acciones())
        if (a["que"] == "icono_programa") pedidos.push_back(a["ruta"]);
    // The paths come in the order of the loop above, not of the catalogue, where Juego E is listed
    // first. The first one still starts at enlace_steam().
    EXPECT_EQ(pedidos, (std::vector<std::string>{
                           c->enlace_steam().string() + "/steamapps/common/Juego Ejemplo/JuegoEjemplo.exe",
                           (c->prefijo() / "drive_c" / "Games" / "JuegoE" / "Bin" / "JuegoE.exe").string()}));
    auto arte = servir(id_de("zeta juego"));
    ASSERT_EQ(arte.estado, 200);
    // An ASSERT, because the lines below dereference the path and would be undefined without one.
    ASSERT_TRUE(arte.archivo);
    EXPECT_EQ(arte.archivo->extension(), ".jpg");
    // These are the opening bytes of a JPEG, so the file served holds an image of the kind its
    // extension names.
    EXPECT_EQ(pruebas::leer(*arte.archivo).substr(0, 4), std::string("\xFF\xD8\xFF\xE0", 4));
    // An app without an icon source, and an id nobody has.
    EXPECT_EQ(servir(id_de("Notas")).estado, 404);
    EXPECT_EQ(servir("abcdef012345").estado, 404);
}

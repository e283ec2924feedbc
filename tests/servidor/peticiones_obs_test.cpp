// The switches request without sockets: what is stored and what the
// connection is asked to send.
#include "servidor/peticiones_obs.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "apoyo/tablet_prueba.hpp"
#include "comun/documento.hpp"
#include "comun/programa.hpp"
#include "comun/usuario_temporal.hpp"

using namespace kestrin;

namespace {

// Points the program folder at a temporary one, so that config.json is read and written there. The
// old folder is stored while the fixture is constructed, before SetUp changes it, and TearDown
// puts it back.
struct OpcionesObs : ::testing::Test {
    pruebas::UsuarioTemporal usuario;
    pruebas::CarpetaTemporal carpeta;
    std::filesystem::path anterior = programa::CARPETA();
    void SetUp() override { programa::fijar_carpeta(carpeta.ruta()); }
    void TearDown() override { programa::fijar_carpeta(anterior); }
    void poner(const std::string& texto) { pruebas::escribir(carpeta / "config.json", texto); }
    Json doc() const { return Json::parse(pruebas::leer(carpeta / "config.json")); }
};

}  // namespace

TEST_F(OpcionesObs, WithoutAnObjectOfChangesTheSwitchesStayAndAllTabletsHear) {
    poner(R"({"clave": "ABC123", "paginas": [], "obs": {"host": "h", "opciones": {"audio": 0, "raro": 1}}})");
    // The first message has no opciones at all, the second has one that is not an object.
    for (const Json& m : {Json{{"tipo", "obs_opciones"}}, Json{{"tipo", "obs_opciones"}, {"opciones", {"audio"}}}}) {
        pruebas::TabletPrueba t;
        const auto r = t.atender(m);
        EXPECT_TRUE(r.difundir_config);
        ASSERT_TRUE(r.config);
        // Nothing is normalised on the way: audio stays the number 0 and the unknown raro
        // survives, in the reply's config and on disk alike.
        EXPECT_EQ((*r.config)["obs"], Json({{"host", "h"}, {"opciones", {{"audio", 0}, {"raro", 1}}}}));
        EXPECT_EQ(doc()["obs"], (*r.config)["obs"]);
        EXPECT_TRUE(r.aviso.empty());
    }
}

TEST_F(OpcionesObs, AMalformedSectionIsReportedAndLeftAlone) {
    const std::string texto = R"({"clave": "ABC123", "paginas": [], "obs": "a mano"})";
    poner(texto);
    pruebas::TabletPrueba t;
    const auto r = t.atender(Json{{"tipo", "obs_opciones"}, {"opciones", {{"audio", false}}}});
    EXPECT_EQ(r.aviso, "La configuración de OBS está mal formada (obs)");
    EXPECT_FALSE(r.difundir_config);
    // Compared as raw text, so even a rewrite with the same content but other spacing would fail.
    EXPECT_EQ(pruebas::leer(carpeta / "config.json"), texto);
}

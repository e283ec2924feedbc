/*
 * Takes profiles through their whole path on a test tablet: pages are exported to a Base64
 * archive, the archive is opened for a preview, and the opened profile is installed into
 * config.json. Opening leaves a pending profile on the tablet, with its images unpacked in a
 * folder of their own, and installing needs that state and clears it when it succeeds. A failed
 * open or install leaves the pending profile as it was. The bundled examples can also be installed
 * in one step, without that state. The setup wizard's flag and the guide files are checked at the
 * end.
 */
#include "servidor/peticiones_perfiles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "apoyo/apoyo.hpp"
#include "apoyo/tablet_prueba.hpp"
#include "comun/base64.hpp"
#include "modulos/iconos.hpp"
#include "modulos/zip_prueba.hpp"
#include "plataforma/plataforma.hpp"
#include "comun/documento.hpp"

using namespace kestrin;
using namespace kestrin::servidor::peticiones_perfiles;
using pruebas::CarpetaTemporal;

namespace {

// The length is given because only the eight signature bytes are wanted there; the rest is plain
// text, not image data. The tests compare these bytes with what is exported, unpacked and
// installed.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "imagen";

// Standard Base64 of a fixture, as a tablet would send it.
std::string b64(const std::string& z) { return base64::codificar(z); }

// Each test starts from the same three pages, one stored button image and the fake platform, all
// inside a temporary folder.
class PeticionesPerfiles : public ::testing::Test {
protected:
    CarpetaTemporal carpeta;
    pruebas::TabletPrueba tablet;
    // A reference into the tablet, so tests see each change at once; tablet has to be declared
    // before it.
    PerfilPendiente& pendiente = tablet.perfil_pendiente;
    // Read when the fixture is constructed, before SetUp switches to the fake backend, so TearDown
    // can restore it.
    plataforma::Backend antes = plataforma::backend();
    void SetUp() override {
        programa::fijar_carpeta(carpeta.ruta());
        ::setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta / "falsa").c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        // b1 has an uploaded image, which has to travel with the profile. b2 runs a command, which
        // the preview has to list under delicados.
        Json b1{{"id", "b1"},      {"texto", "Uno"},           {"icono", "1"},
                {"accion", "web"}, {"valor", "https://a.org"}, {"imagen", "subida"}};
        Json b2{{"id", "b2"}, {"texto", "Dos"}, {"icono", "2"}, {"accion", "comando"}, {"valor", "notepad"}};
        // A page with two buttons, an empty one and a mixer: the mixer matters because an install
        // that adds pages does not bring in a second one.
        config(Json{{"clave", "K"},
                    {"paginas", Json::array({Json{{"nombre", "A"}, {"botones", Json::array({b1, b2})}},
                                             Json{{"nombre", "B"}, {"botones", Json::array()}},
                                             Json{{"nombre", "C"}, {"tipo", "mezclador"}}})}});
        std::filesystem::create_directories(carpeta / "iconos");
        // The file name ties the image to the button through its id, b1.
        pruebas::escribir(carpeta / "iconos" / "subido_b1.png", PNG);
    }
    void TearDown() override {
        plataforma::fijar_backend_para_tests(antes);
        ::unsetenv("KESTRIN_PLATAFORMA_FALSA");
    }
    void config(const Json& doc) { pruebas::escribir(carpeta / "config.json", json::escribir(doc, 2) + "\n"); }
    Json config() const { return json::leer(pruebas::leer(carpeta / "config.json")); }
    Resultado pedir(const Json& mensaje) { return tablet.atender(mensaje); }
    // Reduces a result to one text to compare. A reply wins over a notice, so a result with both
    // gives "(con respuesta)", and "(sin aviso)" means that it had neither.
    static std::string aviso_de(const Resultado& r) {
        if (!r.enviar.empty()) return "(con respuesta)";
        return r.aviso.empty() ? "(sin aviso)" : r.aviso;
    }
};

}  // namespace

TEST_F(PeticionesPerfiles, ExportarAbrirEInstalar) {
    Resultado exp = pedir(Json{{"tipo", "perfil_exportar"}, {"nombre", "Mi mesa"}});
    ASSERT_EQ(exp.enviar.size(), 1u);
    EXPECT_FALSE(exp.difundir_config);
    const Json& archivo = exp.enviar[0];
    EXPECT_EQ(archivo["tipo"], "perfil_archivo");
    EXPECT_EQ(archivo["nombre"], "Mi mesa");
    const std::string datos = archivo["datos"].get<std::string>();
    // Four Base64 characters hold three bytes, so this compares P, K and 3.
    EXPECT_EQ(datos.substr(0, 4), "UEsD");  // "PK\3\4"

    // Exporting does not make a profile pending; only opening one does.
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "perfil_instalar"}})), "Abre primero un perfil");

    Resultado previa = pedir(Json{{"tipo", "perfil_abrir"}, {"datos", "data:application/zip;base64," + datos}});
    ASSERT_EQ(previa.enviar.size(), 1u);
    EXPECT_EQ(previa.enviar[0]["tipo"], "perfil_previa");
    // Only the command button is listed as delicate; the web button is not. Each page is reduced
    // to its name, its type and its number of buttons, with "botones" filled in as the type where
    // the page has none.
    EXPECT_EQ(json::escribir_compacto(previa.enviar[0]["previa"]),
              R"({"delicados":["Dos: notepad"],"nombre":"Mi mesa","tema":"",)"
              R"("paginas":[{"nombre":"A","botones":2,"tipo":"botones"},{"nombre":"B","botones":0,"tipo":"botones"},)"
              R"({"nombre":"C","botones":0,"tipo":"mezclador"}]})");
    // The same archive without the data URL prefix gives the same preview.
    EXPECT_EQ(pedir(Json{{"tipo", "perfil_abrir"}, {"datos", datos}}).enviar, previa.enviar);
    ASSERT_TRUE(pendiente);

    Resultado inst = pedir(Json{{"tipo", "perfil_instalar"}, {"modo", "anadir"}});
    EXPECT_TRUE(inst.difundir_config);
    // The mixer page is not added again: the panel has one already.
    EXPECT_EQ(aviso_de(inst), "Perfil «Mi mesa» instalado: 2 páginas");
    EXPECT_FALSE(pendiente);
    const Json cfg = config();
    // Three stored pages plus A and B make five, so the first new page is at index 3.
    ASSERT_EQ(cfg["paginas"].size(), 5u);
    const std::string nuevo = cfg["paginas"][3]["botones"][0]["id"].get<std::string>();
    // The installed button gets an id of its own, as b1 is taken. Its image is copied under the
    // new id, otherwise both buttons would share one file.
    EXPECT_NE(nuevo, "b1");
    EXPECT_EQ(pruebas::leer(carpeta / "iconos" / ("subido_" + nuevo + ".png")), PNG);

    // The first install used up the pending profile, so a second one has nothing to install and no
    // config to broadcast.
    Resultado otra = pedir(Json{{"tipo", "perfil_instalar"}});
    EXPECT_FALSE(otra.difundir_config);
    EXPECT_EQ(aviso_de(otra), "Abre primero un perfil");
}

// Follows the folder that holds the unpacked images through the three ways a pending profile ends:
// replaced, installed or dropped with the connection.
TEST_F(PeticionesPerfiles, LasImagenesPendientesSeVanConElPerfil) {
    const Json abrir{{"tipo", "perfil_abrir"}, {"datos", pedir(Json{{"tipo", "perfil_exportar"}}).enviar[0]["datos"]}};
    // Looks the folder up again at each call, because every opening makes a new pending profile.
    auto carpeta_pendiente = [&] { return pendiente->apartado->carpeta_hecha(); };
    pedir(abrir);
    ASSERT_TRUE(pendiente);
    const auto primera = carpeta_pendiente();
    // Only b1 has an image, and it is already unpacked before any install.
    ASSERT_EQ(pendiente->imagenes.size(), 1u);
    EXPECT_EQ(pruebas::leer(pendiente->imagenes.begin()->second.archivo), PNG);
    // A new perfil_abrir drops the one before, with its folder.
    pedir(abrir);
    const auto segunda = carpeta_pendiente();
    EXPECT_FALSE(std::filesystem::exists(primera));
    EXPECT_TRUE(std::filesystem::exists(segunda));
    // An install empties it.
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "perfil_instalar"}})).rfind("Perfil «", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(segunda));
    // And so does the end of the connection, which empties its pending profile.
    pedir(abrir);
    const auto tercera = carpeta_pendiente();
    EXPECT_TRUE(std::filesystem::exists(tercera));
    tablet.perfil_pendiente.reset();
    EXPECT_FALSE(std::filesystem::exists(tercera));
}

TEST_F(PeticionesPerfiles, PosicionesYNombreDeLaExportacion) {
    // Counts the exported pages by a round trip: it exports, opens the result and looks at the
    // pending profile.
    auto paginas_de = [&](const Json& mensaje) {
        Resultado r = pedir(mensaje);
        pedir(Json{{"tipo", "perfil_abrir"}, {"datos", r.enviar[0]["datos"]}});
        return pendiente ? pendiente->perfil["paginas"].size() : 0u;
    };
    // Position 99 is outside the three pages and is skipped without an error, which leaves page 0.
    EXPECT_EQ(paginas_de(Json{{"tipo", "perfil_exportar"}, {"indices", Json::array({0, 99})}}), 1u);
    // A value that is not a list counts as no choice, so all three pages go out.
    EXPECT_EQ(paginas_de(Json{{"tipo", "perfil_exportar"}, {"indices", "todas"}}), 3u);
    // The text "2" and the number 1.0 both convert to whole positions, 2 and 1.
    EXPECT_EQ(paginas_de(Json{{"tipo", "perfil_exportar"}, {"indices", Json::array({"2", 1.0})}}), 2u);
    EXPECT_EQ(paginas_de(Json{{"tipo", "perfil_exportar"}}), 3u);
    // No page at all: the archive holds an empty list, which reading refuses.
    Resultado vacio = pedir(Json{{"tipo", "perfil_exportar"}, {"indices", Json::array()}});
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "perfil_abrir"}, {"datos", vacio.enviar[0]["datos"]}})),
              "No se pudo abrir: Tiene que haber al menos una página");

    // An empty name becomes "perfil", and a long one is cut: 50 letters come back as 40.
    EXPECT_EQ(pedir(Json{{"tipo", "perfil_exportar"}, {"nombre", ""}}).enviar[0]["nombre"], "perfil");
    EXPECT_EQ(pedir(Json{{"tipo", "perfil_exportar"}, {"nombre", std::string(50, 'x')}}).enviar[0]["nombre"],
              std::string(40, 'x'));
    // A position that is no whole number is not caught here: it ends the connection.
    EXPECT_ANY_THROW(pedir(Json{{"tipo", "perfil_exportar"}, {"indices", Json::array({"x"})}}));
    EXPECT_ANY_THROW(pedir(Json{{"tipo", "perfil_exportar"}, {"indices", Json::array({nullptr})}}));
}

TEST_F(PeticionesPerfiles, AbrirQueFalla) {
    // The Base64 cases fail at different points. "QQ=" lacks one padding sign, and "Q===" has a
    // single data character, six bits, too few for a byte. "e30=" decodes well and is refused only
    // for its content. Example names must match exactly, so a capital letter or a path is unknown.
    const std::vector<std::pair<Json, std::string>> casos = {
        {Json{{"datos", ""}}, "No se pudo abrir: Ese archivo no es un perfil de Kestrin"},
        {Json::object(), "No se pudo abrir: Ese archivo no es un perfil de Kestrin"},
        {Json{{"datos", "no*es*base64"}}, "No se pudo abrir: El archivo no llegó bien codificado"},
        {Json{{"datos", "QQ="}}, "No se pudo abrir: El archivo no llegó bien codificado"},
        {Json{{"datos", "Q==="}}, "No se pudo abrir: El archivo no llegó bien codificado"},
        {Json{{"ejemplo", "../perfiles/x"}}, "No se pudo abrir: Perfil de ejemplo desconocido"},
        {Json{{"ejemplo", "Oficina"}}, "No se pudo abrir: Perfil de ejemplo desconocido"},
        {Json{{"datos", "e30="}}, "No se pudo abrir: Ese archivo no es un perfil de Kestrin"},  // {}
    };
    // An opened profile stays pending through every failure.
    pedir(Json{{"tipo", "perfil_abrir"}, {"datos", pedir(Json{{"tipo", "perfil_exportar"}}).enviar[0]["datos"]}});
    // The profile opened here is the one installed at the end of the test, after all the failures.
    ASSERT_TRUE(pendiente);
    for (const auto& [campos, esperado] : casos) {
        Json m = campos;
        m["tipo"] = "perfil_abrir";
        EXPECT_EQ(aviso_de(pedir(m)), esperado) << json::escribir_compacto(campos);
    }
    // Damaged compressed data is no validation failure: the plain text.
    auto rota = pruebas::comprimida("perfil.json", R"({"paginas": [{"nombre": "P"}]})");
    // Only the entry's data is replaced, after comprimida has built the entry, so the failure
    // comes when its contents are unpacked.
    rota.datos = std::string("\xFF\xFF\xFF\xFF", 4);
    const std::string zip = pruebas::zip_de({rota});
    // Unlike the cases in the table, this notice has no "No se pudo abrir:" in front.
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "perfil_abrir"}, {"datos", b64(zip)}})),
              "Ese archivo no es un perfil de Kestrin");
    ASSERT_TRUE(pendiente);
    // The name is the default of an export without nombre. Two pages, because the mixer is already
    // there, show that this is the profile opened before the failures.
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "perfil_instalar"}})), "Perfil «Mi perfil» instalado: 2 páginas");
}

TEST_F(PeticionesPerfiles, ArchivoSobreLosLimitesNoEscribeNada) {
    std::vector<pruebas::EntradaZip> entradas{pruebas::guardada("perfil.json", R"({"paginas": [{"nombre": "P"}]})")};
    // Signature plus zeros, exactly MAX_SUBIDA bytes. Zeros compress very well, so the archive
    // stays small beside the 70 × MAX_SUBIDA bytes it unpacks to.
    const std::string imagen = PNG + std::string(iconos::MAX_SUBIDA - PNG.size(), '\0');
    for (int i = 0; i < 70; ++i)
        entradas.push_back(pruebas::comprimida("iconos/subido_b" + std::to_string(i) + ".png", imagen));
    const std::string zip = pruebas::zip_de(entradas);
    const std::string antes = pruebas::leer(carpeta / "config.json");
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "perfil_abrir"}, {"datos", b64(zip)}})),
              "No se pudo abrir: El perfil pesa demasiado");
    EXPECT_FALSE(pendiente);
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "perfil_instalar"}})), "Abre primero un perfil");
    EXPECT_EQ(pruebas::leer(carpeta / "config.json"), antes);
    // The one file left is subido_b1.png from SetUp: no image of the refused profile got there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(carpeta / "iconos"), {}), 1);
}

TEST_F(PeticionesPerfiles, InstalarModosYFallos) {
    pedir(Json{{"tipo", "perfil_abrir"},
               {"datos", pedir(Json{{"tipo", "perfil_exportar"}, {"indices", Json::array({1})}}).enviar[0]["datos"]}});
    // The mode is compared exactly: "Reemplazar" with a capital is not the replace mode, so page B
    // is added and 3 + 1 makes 4.
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "perfil_instalar"}, {"modo", "Reemplazar"}})),
              "Perfil «Mi perfil» instalado: 1 páginas");
    EXPECT_EQ(config()["paginas"].size(), 4u);

    pedir(Json{{"tipo", "perfil_abrir"},
               {"datos", pedir(Json{{"tipo", "perfil_exportar"}, {"indices", Json::array({1})}}).enviar[0]["datos"]}});
    pedir(Json{{"tipo", "perfil_instalar"}, {"modo", "reemplazar"}});
    // With the exact word the four pages give way to the single one in the profile.
    EXPECT_EQ(config()["paginas"].size(), 1u);

    // Over the page limit: a Notice, the profile stays pending.
    Json muchas = Json::array();
    // Fills the configuration up to the limit, so one more page would make 51.
    for (int i = 0; i < 50; ++i) muchas.push_back(Json{{"nombre", "p" + std::to_string(i)}});
    config(Json{{"paginas", muchas}});
    pedir(Json{{"tipo", "perfil_abrir"},
               {"datos", pedir(Json{{"tipo", "perfil_exportar"}, {"indices", Json::array({0})}}).enviar[0]["datos"]}});
    Resultado r = pedir(Json{{"tipo", "perfil_instalar"}});
    EXPECT_FALSE(r.difundir_config);
    EXPECT_EQ(aviso_de(r), "No se instaló: Son demasiadas páginas (máximo 50): mejor reemplaza");
    EXPECT_TRUE(pendiente);
}

TEST_F(PeticionesPerfiles, EjemplosYSuInstalacion) {
    std::filesystem::create_directories(carpeta / "perfiles");
    // The file name without its extension becomes the id, and the list gives the number of pages
    // instead of the pages.
    pruebas::escribir(carpeta / "perfiles" / "demo.json",
                      R"({"nombre": "Demo", "icono": "🎮", "descripcion": "d", "paginas": [{"nombre": "Demo"}]})");
    Resultado lista = pedir(Json{{"tipo", "perfil_ejemplos"}});
    EXPECT_EQ(
        json::escribir_compacto(lista.enviar.at(0)),
        R"({"tipo":"perfil_ejemplos","lista":[{"id":"demo","nombre":"Demo","icono":"🎮","descripcion":"d","paginas":1}]})");

    Resultado ok = pedir(Json{{"tipo", "perfil_ejemplo_instalar"}, {"id", "demo"}});
    EXPECT_TRUE(ok.difundir_config);
    EXPECT_EQ(aviso_de(ok), "(sin aviso)");
    EXPECT_EQ(config()["paginas"].back()["nombre"], "Demo");
    // Installing an example directly never goes through the pending profile.
    EXPECT_FALSE(pendiente);

    Resultado mal = pedir(Json{{"tipo", "perfil_ejemplo_instalar"}, {"id", "Demo"}});
    EXPECT_FALSE(mal.difundir_config);
    EXPECT_EQ(aviso_de(mal), "No se instaló: Perfil de ejemplo desconocido");

    // When both fields are there ejemplo wins, and the bad datos is not even decoded.
    Resultado previa = pedir(Json{{"tipo", "perfil_abrir"}, {"ejemplo", "demo"}, {"datos", "basura"}});
    EXPECT_EQ(previa.enviar.at(0)["previa"]["nombre"], "Demo");
}

TEST_F(PeticionesPerfiles, AsistenteYGuias) {
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "asistente_hecho"}})), "(sin aviso)");
    // A repeat is harmless: the flag stays true and the rest of the configuration is kept.
    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "asistente_hecho"}})), "(sin aviso)");
    EXPECT_EQ(config()["asistente_hecho"], true);
    EXPECT_EQ(config()["clave"], "K");

    EXPECT_EQ(aviso_de(pedir(Json{{"tipo", "abrir_guia"}, {"cual", "cs2"}})), "(sin aviso)");  // no file: nothing
    EXPECT_EQ(plataforma::falsa::acciones(), Json::array());
    pruebas::escribir(carpeta / "LEEME.txt", "léeme");
    pruebas::escribir(carpeta / "GUIA_CS2.txt", "guía");
    // Only the exact "cs2" opens the game guide. "CS2" and a missing cual both fall back to
    // LEEME.txt.
    pedir(Json{{"tipo", "abrir_guia"}, {"cual", "cs2"}});
    pedir(Json{{"tipo", "abrir_guia"}, {"cual", "CS2"}});
    pedir(Json{{"tipo", "abrir_guia"}});
    const Json hechas = plataforma::falsa::acciones();
    ASSERT_EQ(hechas.size(), 3u);
    EXPECT_EQ(hechas[0]["que"], "abrir");
    EXPECT_EQ(hechas[0]["valor"], (carpeta / "GUIA_CS2.txt").string());
    EXPECT_EQ(hechas[1]["valor"], (carpeta / "LEEME.txt").string());
    EXPECT_EQ(hechas[2]["valor"], (carpeta / "LEEME.txt").string());

    // A tipo that the table does not know is an exception, not a notice.
    EXPECT_THROW(pedir(Json{{"tipo", "nada"}}), std::logic_error);
}

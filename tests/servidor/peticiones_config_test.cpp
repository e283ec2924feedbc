/*
 * Calls the handlers that change config.json directly, with no tablet or socket in between. Each
 * test starts from a small document in a temporary folder that the program takes as its own, sends
 * one or more requests, and then checks the returned Resultado and the file read back from disk. A
 * refused request has to give a notice, ask for no broadcast and leave the file as it was. The
 * city tests also run two local HTTP servers, one for geocoding and one for the forecast, which
 * the program reaches through environment variables.
 */
#include "servidor/peticiones_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/http_falso.hpp"
#include "comun/programa.hpp"
#include "modulos/temas.hpp"
#include "modulos/tiempo.hpp"
#include "comun/documento.hpp"

using namespace kestrin;
using namespace kestrin::servidor;
using pruebas::HttpFalso;
using pruebas::PeticionFalsa;
using pruebas::RespuestaFalsa;

namespace {

// The starting document has one page and no "ajustes" section. The tests rely on both: the
// settings must be created on the first save, and the count of pages shows whether a version
// replaced them.
const char* DOC = R"({
  "clave": "ABC123",
  "paginas": [{"nombre": "Inicio", "botones": [{"id": "b1", "texto": "Web", "accion": "web", "valor": "x"}]}],
  "tema": {"id": "original", "mis_colores": false, "iconos": "normal"},
  "ciudad": "Lugo"
})";

// The members are initialised before SetUp runs, so "anterior" holds the folder in use before the
// change and TearDown can put it back. "archivo" is built from "carpeta" and has to stay declared
// after it. GoogleTest makes a new fixture for each test, so no test sees another's file.
struct Peticiones : ::testing::Test {
    pruebas::CarpetaTemporal carpeta;
    std::filesystem::path anterior = programa::CARPETA();
    std::filesystem::path archivo = carpeta / "config.json";
    void SetUp() override {
        programa::fijar_carpeta(carpeta.ruta());
        pruebas::escribir(archivo, DOC);
    }
    void TearDown() override { programa::fijar_carpeta(anterior); }
    // Reads the disk on every call, so checks see what was saved and not a copy in memory. It
    // throws if the file is not valid JSON.
    Json doc() const { return Json::parse(pruebas::leer(archivo)); }
    // Counts the backups. The folder may not exist yet, and directory_iterator would throw on it,
    // so that case is answered with 0 first.
    std::size_t copias() const {
        if (!std::filesystem::exists(carpeta / "copias")) return 0;
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(carpeta / "copias")) ++n;
        return n;
    }
};

}  // namespace

TEST_F(Peticiones, GuardarPaginas) {
    const std::string antes = pruebas::leer(archivo);
    auto r = peticiones_config::guardar_paginas(Json{{"tipo", "guardar_paginas"}});
    EXPECT_EQ(r.aviso, "No se guardó: Tiene que haber al menos una página");
    EXPECT_FALSE(r.difundir_config);

    // The first step is valid and the second waits 70000, over the limit of 60000. The notice
    // names the button by its text and counts steps from 1, hence "paso 2".
    Json malo = Json::parse(R"({"tipo": "guardar_paginas", "paginas": [{"nombre": "P", "botones": [
        {"texto": "Luces", "accion": "macro", "pasos": [{"accion": "web"}, {"accion": "esperar", "valor": 70000}]}]}]})");
    r = peticiones_config::guardar_paginas(malo);
    EXPECT_EQ(r.aviso, "No se guardó: Botón 'Luces', paso 2: 'esperar' tiene que estar entre 0 y 60000");
    EXPECT_FALSE(r.difundir_config);
    // Both refusals came before any write: the bytes are the same and no backup was made.
    EXPECT_EQ(pruebas::leer(archivo), antes);
    EXPECT_EQ(copias(), 0u);

    // The button comes without an id, and the save gives it one of nine characters.
    Json bueno =
        Json::parse(R"({"tipo": "guardar_paginas", "paginas": [{"nombre": "Nueva", "botones": [{"accion": "web"}]}]})");
    r = peticiones_config::guardar_paginas(bueno);
    EXPECT_EQ(r.aviso, "Guardado");
    EXPECT_TRUE(r.difundir_config);
    // Saving pages only asks for the broadcast. It does not hand back the document in "config", as
    // the city request does.
    EXPECT_FALSE(r.config.has_value());
    EXPECT_TRUE(r.difundir.empty());
    EXPECT_EQ(doc()["paginas"][0]["nombre"], "Nueva");
    EXPECT_EQ(doc()["paginas"][0]["botones"][0]["id"].get<std::string>().size(), 9u);
    // One backup for the one save that went through; the two refusals before it left none.
    EXPECT_EQ(copias(), 1u);

    // With a broken file on disk, even valid pages are refused. Only the start of the notice is
    // checked, since rfind with position 0 matches nowhere else.
    pruebas::escribir(archivo, "{");
    r = peticiones_config::guardar_paginas(bueno);
    EXPECT_EQ(r.aviso.rfind("No se guardó: ", 0), 0u);
    EXPECT_FALSE(r.difundir_config);
}

TEST_F(Peticiones, Ajustes) {
    // A request without "cambios" is still a save: it writes the full section of seven entries,
    // with "completo" as the version.
    auto r = peticiones_config::ajustes(Json{{"tipo", "ajustes"}});
    EXPECT_EQ(r.aviso, "");
    EXPECT_TRUE(r.difundir_config);
    EXPECT_FALSE(r.sincronizar_cs2);
    EXPECT_EQ(doc()["ajustes"]["version"], "completo");
    EXPECT_EQ(doc()["ajustes"].size(), 7u);

    // The synchronisation is asked for when the request touches the "cs2" function. Turning "obs"
    // on next is saved as well but does not ask for it.
    r = peticiones_config::ajustes(Json{{"tipo", "ajustes"}, {"cambios", {{"funciones", {{"cs2", false}}}}}});
    EXPECT_TRUE(r.sincronizar_cs2);
    r = peticiones_config::ajustes(Json{{"tipo", "ajustes"}, {"cambios", {{"funciones", {{"obs", true}}}}}});
    EXPECT_FALSE(r.sincronizar_cs2);
    EXPECT_EQ(doc()["ajustes"]["funciones"]["obs"], true);

    const std::string antes = pruebas::leer(archivo);
    // 13 is one over the limit of 12. The next request sends an array where an object is expected.
    // Neither may change a byte of the file.
    r = peticiones_config::ajustes(Json{{"tipo", "ajustes"}, {"cambios", {{"pomodoro", {{"rondas", 13}}}}}});
    EXPECT_EQ(r.aviso, "No se guardó: 'rondas' tiene que estar entre 1 y 12");
    EXPECT_FALSE(r.difundir_config);
    r = peticiones_config::ajustes(Json{{"tipo", "ajustes"}, {"cambios", {1, 2}}});
    EXPECT_EQ(r.aviso, "No se guardó: Ajustes mal formados");
    EXPECT_EQ(pruebas::leer(archivo), antes);
}

TEST_F(Peticiones, Version) {
    // The second argument decides whether the "cs2" version can be chosen: with false it is
    // refused because the game is not found. An unknown id is refused even with true.
    auto r = peticiones_config::version(Json{{"tipo", "version"}}, true);
    EXPECT_EQ(r.aviso, "Versión desconocida");
    EXPECT_FALSE(r.difundir_config);
    EXPECT_FALSE(r.sincronizar_cs2);
    r = peticiones_config::version(Json{{"tipo", "version"}, {"id", "cs2"}, {"a_mano", true}}, false);
    EXPECT_EQ(r.aviso, "No encuentro Counter-Strike 2 en este PC");

    // With "a_mano" the version changes but the user's single page stays. Without it, further
    // down, the same version replaces the pages with its own five.
    r = peticiones_config::version(Json{{"tipo", "version"}, {"id", "streamer"}, {"a_mano", true}}, true);
    EXPECT_EQ(r.aviso, "");
    EXPECT_TRUE(r.difundir_config);
    EXPECT_TRUE(r.sincronizar_cs2);
    EXPECT_EQ(doc()["paginas"].size(), 1u);
    EXPECT_EQ(doc()["ajustes"]["version"], "streamer");

    r = peticiones_config::version(Json{{"tipo", "version"}, {"id", "streamer"}}, true);
    EXPECT_TRUE(r.sincronizar_cs2);
    Json d = doc();
    // An ASSERT, because the next line reads the page at index 2.
    ASSERT_EQ(d["paginas"].size(), 5u);
    EXPECT_EQ(d["paginas"][2]["nombre"], "Chat");
    EXPECT_EQ(d["ajustes"]["funciones"]["streamer"], true);
    EXPECT_EQ(d["ajustes"]["funciones"]["obs"], true);
}

TEST_F(Peticiones, DosTabletasALaVez) {
    // Each request reads the whole document, changes one section and writes it all back. If two
    // overlapped, one could write back an old copy of the other's section, such as page "T18"
    // after "T19" was saved. Each thread changes its own section, so both last values must
    // survive.
    std::thread a([] {
        for (int i = 0; i < 20; ++i)
            peticiones_config::guardar_paginas(
                Json{{"paginas", {Json{{"nombre", "T" + std::to_string(i)}, {"botones", Json::array()}}}}});
    });
    std::thread b([] {
        for (int i = 0; i < 20; ++i)
            peticiones_config::ajustes(Json{{"cambios", {{"avisos", {{"apps", {"app" + std::to_string(i)}}}}}}});
    });
    a.join();
    b.join();
    Json d = doc();
    EXPECT_EQ(d["paginas"][0]["nombre"], "T19");
    // The list of apps is replaced on each save, not added to, so only the last name is left of
    // the twenty.
    EXPECT_EQ(d["ajustes"]["avisos"]["apps"], Json::array({"app19"}));
    EXPECT_EQ(d["clave"], "ABC123");
}

namespace {
// The forecast handler captures "this" and reads pronostico_falla on each request, so a test can
// make the forecast fail halfway through while the geocoder keeps answering.
struct Ciudad : Peticiones {
    bool pronostico_falla = false;
    // The "&" after the name makes the match exact: a name with spaces around it, or one of 81
    // characters, would get the empty result. This is how the tests see that the name was trimmed
    // and cut before it was sent.
    HttpFalso geo{[](const PeticionFalsa& p) {
        if (p.ruta.find("name=Madrid&") != std::string::npos ||
            p.ruta.find("name=" + std::string(80, 'x') + "&") != std::string::npos)
            return RespuestaFalsa{200,
                                  R"j({"results": [{"name": "Madrid (ES)", "latitude": 40.4, "longitude": -3.7}]})j",
                                  "application/json",
                                  {}};
        if (p.ruta.find("name=Lejos&") != std::string::npos)
            return RespuestaFalsa{
                200, R"({"results": [{"name": "Lejos", "latitude": 1.0, "longitude": 1.0}]})", "application/json", {}};
        return RespuestaFalsa{200, R"({"results": []})", "application/json", {}};
    }};
    HttpFalso prevision{[this](const PeticionFalsa&) {
        if (pronostico_falla) return RespuestaFalsa{503, "", "text/plain", {}};
        return RespuestaFalsa{200,
                              R"({"current": {"temperature_2m": 10.4, "weather_code": 0},
            "daily": {"time": ["2025-01-01"], "weather_code": [0], "temperature_2m_max": [11], "temperature_2m_min": [2],
                      "precipitation_probability_max": [5]}})",
                              "application/json",
                              {}};
    }};
    void SetUp() override {
        Peticiones::SetUp();
        programa::fijar_prueba_para_tests(43000);
        ::setenv("KESTRIN_URL_GEOCODIFICACION", geo.url().c_str(), 1);
        ::setenv("KESTRIN_URL_PRONOSTICO", prevision.url().c_str(), 1);
        // A forecast kept from an earlier test could be used without asking the servers of this
        // one. The cache is emptied again at the end for the tests that follow.
        tiempo::vaciar_cache_para_tests();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp. The variables and the test value belong to the
        // whole process and would otherwise reach later tests.
        tiempo::vaciar_cache_para_tests();
        ::unsetenv("KESTRIN_URL_GEOCODIFICACION");
        ::unsetenv("KESTRIN_URL_PRONOSTICO");
        programa::fijar_prueba_para_tests(0);
        Peticiones::TearDown();
    }
};
}  // namespace

TEST_F(Ciudad, GuardaLaCiudadEncontrada) {
    auto r = peticiones_config::ciudad(Json{{"tipo", "ciudad"}, {"nombre", "  Madrid \t"}});
    EXPECT_EQ(r.aviso, "Ciudad: Madrid (ES)");
    EXPECT_TRUE(r.difundir_config);
    ASSERT_TRUE(r.config.has_value());
    // What is stored is the name as typed, without the spaces around it; the geocoder's "Madrid
    // (ES)" is used in the notice and in the report.
    EXPECT_EQ((*r.config)["ciudad"], "Madrid");
    EXPECT_EQ(doc()["ciudad"], "Madrid");
    EXPECT_EQ(*r.config, doc());
    ASSERT_EQ(r.difundir.size(), 1u);
    EXPECT_EQ(r.difundir[0]["tipo"], "tiempo");
    EXPECT_EQ(r.difundir[0]["datos"]["ciudad"], "Madrid (ES)");
    // The server sends 10.4 and the tablet gets the whole number 10.
    EXPECT_EQ(r.difundir[0]["datos"]["ahora"]["temp"], 10);

    // 100 characters are stored as the first 80.
    r = peticiones_config::ciudad(Json{{"nombre", std::string(100, 'x')}});
    EXPECT_EQ(doc()["ciudad"], std::string(80, 'x'));
}

TEST_F(Ciudad, NoEncontrada) {
    const std::string antes = pruebas::leer(archivo);
    // A city nobody knows and a request without a name end in the same notice, and nothing is sent
    // to the tablets.
    for (Json m : {Json{{"nombre", "Atlantis"}}, Json{{"tipo", "ciudad"}}}) {
        auto r = peticiones_config::ciudad(m);
        EXPECT_EQ(r.aviso, "No encuentro esa ciudad");
        EXPECT_FALSE(r.difundir_config);
        EXPECT_TRUE(r.difundir.empty());
    }
    EXPECT_EQ(pruebas::leer(archivo), antes);

    // A city that is found while its forecast fails is not stored with the
    // report of the city asked for before.
    ASSERT_EQ(peticiones_config::ciudad(Json{{"nombre", "Madrid"}}).aviso, "Ciudad: Madrid (ES)");
    // The geocoder still finds Lejos, so only the forecast makes this request fail. The notice is
    // the same as for an unknown city, and the stored city stays Madrid.
    pronostico_falla = true;
    auto r = peticiones_config::ciudad(Json{{"nombre", "Lejos"}});
    EXPECT_EQ(r.aviso, "No encuentro esa ciudad");
    EXPECT_TRUE(r.difundir.empty());
    EXPECT_EQ(doc()["ciudad"], "Madrid");
}

TEST_F(Peticiones, Tema) {
    const std::string antes = pruebas::leer(archivo);
    auto r = peticiones_config::tema(Json{{"tipo", "tema"}, {"id", "no_existe"}});
    EXPECT_EQ(r.aviso, "Ese tema no existe");
    EXPECT_FALSE(r.difundir_config);
    EXPECT_EQ(pruebas::leer(archivo), antes);

    // Takes the id from the list of themes, so the test holds if the themes change.
    const std::string id = temas::lista()[0]["id"].get<std::string>();
    // The odd values do not cause a refusal: 1 is stored as true, and the unknown "raro" ends up
    // as "normal". The id is the one part of this request that can be refused.
    r = peticiones_config::tema(Json{{"tipo", "tema"}, {"id", id}, {"mis_colores", 1}, {"iconos", "raro"}});
    EXPECT_EQ(r.aviso, "");
    EXPECT_TRUE(r.difundir_config);
    // Comparing the text fixes the order of the keys and shows that "mis_colores" was stored as a
    // boolean and not as the number sent.
    EXPECT_EQ(json::escribir_compacto(doc()["tema"]), R"({"id":")" + id + R"(","mis_colores":true,"iconos":"normal"})");
}

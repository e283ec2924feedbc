// Language choice and translation through the files of `idiomas`.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apoyo/apoyo.hpp"
#include "modulos/idioma.hpp"
#include "plataforma/plataforma.hpp"
#include "comun/documento.hpp"

using namespace kestrin;

namespace {

// Each test owns one temporary folder that serves two readers: `idiomas` below it holds the
// translation files and `falsa` the state of the fake desktop. Nothing is shared between tests
// except the process-wide settings that SetUp and TearDown switch.
class Idioma : public ::testing::Test {
protected:
    // The translator keeps what it has loaded, so the reset makes the first lookup of a test read
    // that test's own files.
    void SetUp() override {
        programa::fijar_carpeta(carpeta.ruta());
        setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta / "falsa").c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        idioma::olvidar_para_tests();
    }
    // The second reset drops translations that came from this test's folder, which is gone once
    // the fixture is destroyed.
    void TearDown() override {
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        unsetenv("KESTRIN_PLATAFORMA_FALSA");
        idioma::olvidar_para_tests();
    }
    // Writing a file does not reload a language already looked up; a test that changes one midway
    // must call olvidar_para_tests.
    void archivo(const std::string& lengua, const std::string& texto) {
        pruebas::escribir(carpeta / "idiomas" / (lengua + ".json"), texto);
    }
    // Replaces the whole fake state. The PC's language is read again on each question, so a loop
    // can change it without a reset.
    void windows(const std::string& tag) {
        pruebas::escribir(carpeta / "falsa" / "estado.json", Json{{"idioma", tag}}.dump());
    }
    pruebas::CarpetaTemporal carpeta;
};

}  // namespace

// Only Spain's tag gives plain `es`; other Spanish regions give `es-419`, with hyphen or
// underscore. A numeric region is not recognised, so `es-419` and `en-029` fall to `es`, as
// unknown languages and an empty tag do.
TEST_F(Idioma, ElIdiomaDelPc) {
    struct {
        const char* tag;
        const char* lengua;
    } casos[] = {{"es-ES", "es"},  {"es-MX", "es-419"}, {"es_AR", "es-419"}, {"es", "es-419"},
                 {"en-US", "en"},  {"en-GB", "en"},     {"en", "en"},        {"en-029", "es"},
                 {"es-419", "es"}, {"fr-FR", "es"},     {"de-DE", "es"},     {"", "es"}};
    for (const auto& c : casos) {
        windows(c.tag);
        EXPECT_EQ(idioma::de_windows(), c.lengua) << c.tag;
    }
}

// A non-empty choice in the settings beats the PC; a missing, empty or null one leaves it to the
// PC. The choice is not checked against the known languages: `fr` is returned, and without a file
// its texts stay untranslated.
TEST_F(Idioma, ElegidoPorAjustesOElPc) {
    windows("en-US");
    EXPECT_EQ(idioma::elegido(Json()), "en");
    EXPECT_EQ(idioma::elegido(Json::object()), "en");
    EXPECT_EQ(idioma::elegido(Json{{"ajustes", Json{{"idioma", ""}}}}), "en");
    EXPECT_EQ(idioma::elegido(Json{{"ajustes", nullptr}}), "en");
    windows("es-ES");
    EXPECT_EQ(idioma::elegido(Json{{"ajustes", Json{{"idioma", "en"}}}}), "en");
    EXPECT_EQ(idioma::elegido(Json{{"ajustes", Json{{"idioma", "fr"}}}}), "fr");
    EXPECT_EQ(idioma::t("Hola", "fr"), "Hola");
}

// A text is tried as an exact key, then against the patterns in file order, then word by word. "el
// pc" shows the last step: the PC rule gives "computer", which the next rule turns into "machine".
// Words match whole and in either case, and a capital first letter carries over. Holes that the
// key cannot fill become empty.
TEST_F(Idioma, ExactosPatronesYPalabrasEnSuOrden) {
    archivo("en", R"({
      "Hola": "Hello",
      "Vacío": "",
      "_nota": "not used",
      "Página {}": "Page {}",
      "Página {} de {}": "never used",
      "{} y {}": "{} and {}",
      "Sobra {}": "{} then {} and {}",
      "Falta {} y {}": "only {}",
      "Quedan {} {}": "only {}",
      "_x{}": "pattern {}",
      "_palabras": {"tablet": "tablet device", "PC": "computer", "computer": "machine", "año": "year"}
    })");
    struct {
        const char* es;
        const char* en;
    } casos[] = {
        {"Hola", "Hello"},
        {"Vacío", ""},
        {"_nota", "_nota"},
        {"_palabras", "_palabras"},
        {"Página 3", "Page 3"},
        {"Página 3 de 5", "Page 3 de 5"},  // the first pattern wins
        {"a y b y c", "a and b y c"},      // the first run is the shortest
        {"Sobra x", "x then  and "},
        {"Quedan a b", "only a"},
        {"Falta a y b", "Falta a and b"},  // file order, not the longest key
        {"_x1", "pattern 1"},
        {"Página Hola", "Page Hola"},  // runs are not translated
        {"Página 7\n", "Page 7"},      // a final line break belongs to no run
        {"Mi tablet, el PC", "Mi tablet device, el Machine"},
        {"Otra TABLET, el pc.", "Otra Tablet device, el machine."},
        {"tablets y pc2", "tablets and pc2"},
        {"Añoañoso año_ 2año Año", "Añoañoso año_ 2año Year"},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(idioma::t(c.es, "en"), c.en) << c.es;
    EXPECT_EQ(idioma::t("la tablet", "en"), "la tablet device");
    EXPECT_EQ(idioma::t("el pc", "en"), "el machine");  // a later rule replaces inside an earlier result
}

// A byte-order mark makes the file unreadable, and that failure is remembered just as a good load
// would be. The reset stands in for a restart.
TEST_F(Idioma, EspanolNoLeeNadaYLosArchivosMalosNoTraducen) {
    archivo("es", R"({"Hola": "NO"})");
    EXPECT_EQ(idioma::t("Hola", "es"), "Hola");
    archivo("es-419", R"({"Hola": "Hola 419"})");
    EXPECT_EQ(idioma::t("Hola", "es-419"), "Hola 419");
    archivo("en", "\xEF\xBB\xBF{\"Hola\": \"Hello\"}");
    EXPECT_EQ(idioma::t("Hola", "en"), "Hola");
    // Put right while running: still nothing until the next start.
    archivo("en", R"({"Hola": "Hello"})");
    EXPECT_EQ(idioma::t("Hola", "en"), "Hola");
    idioma::olvidar_para_tests();
    EXPECT_EQ(idioma::t("Hola", "en"), "Hello");
    // Covers a list instead of an object, values of the wrong type, broken JSON and invalid UTF-8;
    // each leaves the text as it was.
    for (const char* malo : {"[1, 2]", "{\"Hola\": 5, \"_palabras\": [1]}", "{no json", "\"\xff\""}) {
        idioma::olvidar_para_tests();
        archivo("en", malo);
        EXPECT_EQ(idioma::t("Hola", "en"), "Hola") << malo;
    }
}

// Leaves the fixture's folder for the one of the running test program, before any lookup, so the
// shipped files are the ones loaded.
TEST_F(Idioma, LosArchivosDelProgramaSeLeen) {
    // The build folder holds the data files beside the programs.
    programa::fijar_carpeta(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(idioma::t("Conectar la tablet", "en"), "Connect the tablet");
    EXPECT_EQ(idioma::t("Tablet en la misma red que este PC.", "es-419"), "Tablet en la misma red que esta PC.");
}

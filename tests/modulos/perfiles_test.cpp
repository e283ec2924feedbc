/*
 * Tests the handling of page profiles: a configuration is exported to a zip, that zip or a bare
 * JSON document is read back, previewed, and installed into a config.json, and the sample profiles
 * are listed and fetched. Inputs are built in memory, including zip entries with deliberately
 * wrong sizes, checksums and names, and results are checked as returned values, exact Spanish
 * messages or files on disk. The program folder, the home folder and the count of bytes held by
 * open profiles are shared by the whole process, so the fixture sets the first two before each of
 * its tests and the counter is compared with a starting value. What reading returns owns the
 * temporary folder of its images, so it must outlive the install that copies them.
 */
#include "modulos/perfiles.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <regex>

#include "apoyo/apoyo.hpp"
#include "comun/valores.hpp"
#include "modulos/iconos.hpp"
#include "modulos/zip_prueba.hpp"
#include "comun/documento.hpp"

using namespace kestrin;
using pruebas::CarpetaTemporal;
using pruebas::comprimida;
using pruebas::guardada;
using pruebas::zip_de;

namespace {

// A real PNG signature followed by filler: the tests need bytes that are recognised by how they
// begin, not an image that decodes. The explicit length makes the signature independent of where a
// C string would end.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "cuerpo-png";
const std::string JPG = std::string("\xFF\xD8\xFF\xE0", 4) + "cuerpo-jpg";

// Folds both outcomes of a read into one string, so a table of cases can compare success and
// refusal alike. Just ErrorValidacion becomes text; another exception passes through and fails the
// calling test. The profile read is dropped at once, so repeated calls don't pile up held bytes.
std::string fallo_lectura(const std::string& datos) {
    try {
        perfiles::leer(datos);
    } catch (const ErrorValidacion& e) {
        return e.what();
    }
    return "(sin fallo)";
}

// Counts bytes, which equal characters here because the fill character is one byte.
std::string repetir(std::size_t n, char c = 'a') { return std::string(n, c); }

// The smallest profile document that reads: one page.
const std::string UNA = R"({"paginas": [{"nombre": "P"}]})";

// A program folder of its own with a config.json, and the home folder fixed.
class Perfiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no config.json or icon passes from
    // one test to the next.
    CarpetaTemporal carpeta;
    std::string casa_original;
    // The order matters: the present home folder is saved before it is replaced, otherwise
    // TearDown would put the test value back. No config.json is written here; a test that installs
    // has to write its own first.
    void SetUp() override {
        programa::fijar_carpeta(carpeta.ruta());
        casa_original = perfiles::CASA();
        perfiles::fijar_casa_para_tests("C:\\Users\\X");
    }
    void TearDown() override { perfiles::fijar_casa_para_tests(casa_original); }
    std::filesystem::path archivo() const { return carpeta / "config.json"; }
    void config(const Json& doc) { pruebas::escribir(archivo(), json::escribir(doc, 2) + "\n"); }
    // Reads the file again on each call, so the tests see what the install really saved and not an
    // object in memory.
    Json config() const { return json::leer(pruebas::leer(archivo())); }
    void icono(const std::string& nombre, const std::string& bytes) {
        std::filesystem::create_directories(carpeta / "iconos");
        pruebas::escribir(carpeta / "iconos" / nombre, bytes);
    }
    // A missing folder gives an empty list, so "no icons" needs no separate check. The sort is
    // needed because directory_iterator gives entries in no specified order.
    std::vector<std::string> iconos() const {
        std::vector<std::string> r;
        if (!std::filesystem::exists(carpeta / "iconos")) return r;
        for (const auto& e : std::filesystem::directory_iterator(carpeta / "iconos"))
            r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

Json pagina(const std::string& nombre, Json botones = Json::array()) {
    return Json{{"nombre", nombre}, {"botones", std::move(botones)}};
}

// The default action carries a web address, which holds no home path and is not among the delicate
// actions, so tests about other things are not disturbed by it.
Json boton(const std::string& id, const std::string& texto, const std::string& accion = "web",
           const std::string& valor = "https://ejemplo.org") {
    return Json{{"id", id}, {"texto", texto}, {"icono", "🔗"}, {"accion", accion}, {"valor", valor}};
}

}  // namespace

// ---------------------------------------------------------------- export

TEST_F(Perfiles, ExportaLasPaginasElegidasEnSuOrden) {
    Json cfg{{"paginas", Json::array({pagina("A"), pagina("B"), pagina("C")})}, {"clave", "K"}};
    // The document is taken as entry 0 of the archive, and the page names are joined, so one short
    // string shows both which pages went out and in what order.
    auto nombres = [&](const std::optional<std::vector<std::int64_t>>& ind) {
        Json doc = json::leer(pruebas::entradas_de(perfiles::exportar(cfg, "p", ind))[0].second);
        std::string r;
        for (const auto& p : doc["paginas"]) r += p["nombre"].get<std::string>();
        return r;
    };
    EXPECT_EQ(nombres(std::nullopt), "ABC");
    // Indices form a set of pages, not a sequence: 2, 0, 0, 9 gives "AC", because pages keep their
    // order in the configuration, the repeated 0 counts once and 9 is past the end.
    EXPECT_EQ(nombres(std::vector<std::int64_t>{2, 0, 0, 9}), "AC");
    // An empty list exports no pages, unlike nullopt, which exports them all.
    EXPECT_EQ(nombres(std::vector<std::int64_t>{}), "");
    // A negative index is ignored; it does not count back from the end.
    EXPECT_EQ(nombres(std::vector<std::int64_t>{-1}), "");
}

TEST_F(Perfiles, DocumentoExportadoYSuForma) {
    Json cfg{{"tema", Json{{"iconos", "normal"}, {"id", "dracula_dev"}, {"otro", 1}, {"mis_colores", false}}},
             {"paginas", Json::array({pagina("Á")})}};
    auto entradas = pruebas::entradas_de(perfiles::exportar(cfg, "Mío"));
    ASSERT_EQ(entradas.size(), 1u);
    EXPECT_EQ(entradas[0].first, "perfil.json");
    // Compared as text rather than as JSON, so the one-space indent, the key order and the
    // unescaped UTF-8 are fixed too. The unknown theme key "otro" is left out.
    EXPECT_EQ(entradas[0].second,
              "{\n \"kestrin\": 1,\n \"nombre\": \"Mío\",\n \"paginas\": [\n  {\n   \"nombre\": \"Á\",\n"
              "   \"botones\": []\n  }\n ],\n \"tema\": {\n  \"iconos\": \"normal\",\n  \"id\": \"dracula_dev\",\n"
              "  \"mis_colores\": false\n }\n}");
    // With neither a theme nor a name the keys are still written, as an empty object and the
    // default name, so a reader finds the same shape.
    Json sin_tema =
        json::leer(pruebas::entradas_de(perfiles::exportar(Json{{"paginas", Json::array()}}, ""))[0].second);
    EXPECT_EQ(json::escribir_compacto(sin_tema), R"({"kestrin":1,"nombre":"Mi perfil","paginas":[],"tema":{}})");
}

TEST_F(Perfiles, NombreExportado) {
    // The cut is at 40 characters, not bytes: six times "ñandú " is 36 characters and "ñand" makes
    // 40, although each ñ and ú takes two bytes. A number becomes its text, and blanks are kept
    // because only an empty name gets the default.
    const std::vector<std::pair<Json, std::string>> casos = {
        {"", "Mi perfil"},
        {repetir(50, 'n'), repetir(40, 'n')},
        {7, "7"},
        {"   ", "   "},
        {"ñandú ñandú ñandú ñandú ñandú ñandú ñandú ñandú", "ñandú ñandú ñandú ñandú ñandú ñandú ñand"},
    };
    for (const auto& [nombre, esperado] : casos) {
        Json doc = json::leer(pruebas::entradas_de(perfiles::exportar(Json::object(), nombre))[0].second);
        EXPECT_EQ(doc["nombre"], esperado) << json::escribir_compacto(nombre);
    }
}

TEST_F(Perfiles, SinPersonalQuitaLoDeEstePC) {
    Json lista = Json::array({
        Json{{"nombre", "Chat"}, {"tipo", "chat"}, {"canal", "yo"}, {"version", "obs"}},
        Json{
            {"nombre", "B"},
            {"botones",
             Json::array({Json{{"accion", "frase"}, {"valor", "f1"}, {"larga", {{"accion", "frase"}, {"valor", "f2"}}}},
                          Json{{"accion", "abrir"}, {"valor", "c:\\users\\x\\Desktop\\a.lnk"}},
                          Json{{"accion", "abrir"}, {"valor", "C:/Users/X/a"}},
                          Json{{"accion", "abrir"}, {"valor", "C:\\Users\\X2\\a"}},
                          Json{{"C:\\Users\\X", "C:\\USERS\\X\\y C:\\Users\\X"}}})}},
    });
    // Kept to show that the cleaning works on a copy. Export is handed the live configuration,
    // which must not lose its phrases or paths.
    const Json copia = lista;
    Json r = perfiles::detalle::_sin_personal(lista);
    EXPECT_EQ(lista, copia);
    // The chat page loses its channel and its version but stays in the list.
    EXPECT_EQ(json::escribir_compacto(r[0]), R"({"nombre":"Chat","tipo":"chat"})");
    const Json& b = r[1]["botones"];
    EXPECT_EQ(b[0]["valor"], "");
    EXPECT_EQ(b[0]["larga"]["valor"], "f2");
    EXPECT_EQ(b[1]["valor"], "%USERPROFILE%\\Desktop\\a.lnk");
    EXPECT_EQ(b[2]["valor"], "C:/Users/X/a");
    EXPECT_EQ(b[3]["valor"], "%USERPROFILE%2\\a");
    // Replacement reaches string values wherever they occur in the text, here twice in one value,
    // but leaves object keys alone even when a key equals the home path.
    EXPECT_EQ(json::escribir_compacto(b[4]), R"({"C:\\Users\\X":"%USERPROFILE%\\y %USERPROFILE%"})");
}

TEST_F(Perfiles, CasaSinCarpetaBajoLaRaizNoSeReemplaza) {
    // Trailing separators are dropped, so "/home/ana/" gives "/home/ana". What is left must name a
    // folder below the root: a bare drive, a root or nothing but separators gives an empty string,
    // which means there is nothing to replace.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"/", ""},
        {"C:\\", ""},
        {"c:", ""},
        {"", ""},
        {"\\\\", ""},
        {"/home/ana/", "/home/ana"},
        {"C:\\Users\\X", "C:\\Users\\X"},
        {"/root", "/root"},
    };
    for (const auto& [casa, esperado] : casos) {
        perfiles::fijar_casa_para_tests(casa);
        EXPECT_EQ(perfiles::detalle::_casa_para_rutas(), esperado) << casa;
    }
    // If "/" were used as the home folder, each slash in "/usr/bin/x" would turn into the
    // placeholder and the exported path would be ruined.
    perfiles::fijar_casa_para_tests("/");
    Json r = perfiles::detalle::_sin_personal(
        Json::array({pagina("P", Json::array({boton("a", "t", "abrir", "/usr/bin/x")}))}));
    EXPECT_EQ(r[0]["botones"][0]["valor"], "/usr/bin/x");
}

TEST_F(Perfiles, CambiarRutasSinDistinguirMayusculas) {
    // Arguments are the value, the text to find and its replacement. This is the direction used
    // when reading, from the placeholder back to a folder; export uses the same function the other
    // way round.
    EXPECT_EQ(perfiles::detalle::_cambiar_rutas("%userprofile%\\Música", "%USERPROFILE%", "C:\\Users\\Ñu"),
              "C:\\Users\\Ñu\\Música");
    // Case folding must cover letters beyond ASCII, since home folders may hold accented names.
    EXPECT_EQ(perfiles::detalle::_cambiar_rutas("ÁRBOL/árbol", "árbol", "x"), "x/x");
    // Both texts are literal: "." is not a pattern that matches any character, and the backslash
    // in the replacement is not an escape.
    EXPECT_EQ(perfiles::detalle::_cambiar_rutas("a.b.c", ".", "\\"), "a\\b\\c");
    // Matches are taken from the left and don't overlap: the first two letters of "aaa" become
    // "b", and the one left over is too short to match.
    EXPECT_EQ(perfiles::detalle::_cambiar_rutas("aaa", "aa", "b"), "ba");
    // Values that are not strings come through with their type unchanged.
    EXPECT_EQ(perfiles::detalle::_cambiar_rutas(Json::array({1, true, nullptr, "x"}), "x", "y"),
              Json::array({1, true, nullptr, "y"}));
    // An empty search text returns the value as it is. This is what makes an empty home folder
    // harmless.
    EXPECT_EQ(perfiles::detalle::_cambiar_rutas("x", "", "y"), "x");
}

TEST_F(Perfiles, ImagenesExportadasPorSuNombreExacto) {
    // Two files for the same button: a single one is exported, and the .jpg is taken over the
    // .png.
    icono("subido_b1.png", PNG);
    icono("subido_b1.jpg", JPG);
    icono("subido_b2x.png", PNG);  // another button's id that begins like b2
    icono("subido_b3.png", PNG);   // b3 shows no uploaded image
    Json cfg{{"paginas", Json::array({pagina("P", Json::array({boton("b1", "uno"), boton("b2", "dos"),
                                                               boton("b3", "tres"), boton("b1", "repetido")}))})}};
    // Marks all four buttons as showing an uploaded image, then takes the third back, so the file
    // of b3 exists but is not wanted. The second b1 must not add its image again.
    for (auto& b : cfg["paginas"][0]["botones"]) b["imagen"] = "subida";
    cfg["paginas"][0]["botones"][2]["imagen"] = "auto";
    auto entradas = pruebas::entradas_de(perfiles::exportar(cfg, "p"));
    ASSERT_EQ(entradas.size(), 2u);
    EXPECT_EQ(entradas[0].first, "perfil.json");
    EXPECT_EQ(entradas[1].first, "iconos/subido_b1.jpg");
    EXPECT_EQ(entradas[1].second, JPG);

    // Buttons that still say "subida" after their files are gone don't make the export fail; just
    // the document goes out.
    std::filesystem::remove_all(carpeta / "iconos");
    EXPECT_EQ(pruebas::entradas_de(perfiles::exportar(cfg, "p")).size(), 1u);
}

// ---------------------------------------------------------------- reading

TEST_F(Perfiles, LimitesDeTamano) {
    const std::string cuerpo = UNA;
    // Blanks after the JSON change its size without changing its meaning, so each limit can be
    // tried at the exact byte and one past it.
    std::string justo = cuerpo + std::string(perfiles::MAX_ARCHIVO - cuerpo.size(), ' ');
    EXPECT_EQ(fallo_lectura(justo), "(sin fallo)");
    EXPECT_EQ(fallo_lectura(justo + " "), "El perfil pesa demasiado");
    // The size is checked before the content: this begins like a zip but is broken, and still gets
    // the message about weight.
    EXPECT_EQ(fallo_lectura("PK" + std::string(perfiles::MAX_ARCHIVO, 'x')), "El perfil pesa demasiado");

    // Inside a zip the document has a limit of its own on its unpacked size. It is compressed so
    // that the archive itself remains small and this limit is the one that acts.
    std::string doc = cuerpo + std::string(perfiles::MAX_DOCUMENTO - cuerpo.size(), ' ');
    EXPECT_EQ(fallo_lectura(zip_de({comprimida("perfil.json", doc)})), "(sin fallo)");
    EXPECT_EQ(fallo_lectura(zip_de({comprimida("perfil.json", doc + " ")})), "El perfil pesa demasiado");

    std::vector<pruebas::EntradaZip> muchas{guardada("perfil.json", cuerpo)};
    // Starts at 1 because perfil.json is already in the list, which gives exactly 4000 entries,
    // the largest number accepted.
    for (int i = 1; i < 4000; ++i) muchas.push_back(guardada("otro/" + std::to_string(i), ""));
    EXPECT_EQ(fallo_lectura(zip_de(muchas)), "(sin fallo)");
    muchas.push_back(guardada("otro/mas", ""));
    EXPECT_EQ(fallo_lectura(zip_de(muchas)), "El perfil pesa demasiado");
    // One entry out and one in leaves 4001, still too many, but now without perfil.json. The
    // message changes, so a missing document is reported ahead of the entry count.
    muchas.erase(muchas.begin());
    muchas.push_back(guardada("otro/mas2", ""));
    EXPECT_EQ(fallo_lectura(zip_de(muchas)), "Ese archivo no es un perfil de Kestrin");
}

TEST_F(Perfiles, BombaDeDescompresion) {
    // The directory says 100 bytes; the data unpacks to 64 MiB of blanks.
    auto bomba = comprimida("perfil.json", UNA + std::string(64 << 20, ' '));
    // The recorded size cannot be relied on: unpacking has to be bounded by the real output, and a
    // mismatch refuses the file.
    bomba.tam = 100;
    EXPECT_EQ(fallo_lectura(zip_de({bomba})), "Ese archivo no es un perfil de Kestrin");

    // Many images, each within its limit, together far past what a profile may unpack to.
    std::vector<pruebas::EntradaZip> entradas{guardada("perfil.json", UNA)};
    // Zeros after the signature compress to almost nothing, so each image reaches its own limit
    // while the archive stays under 200000 bytes.
    const std::string imagen = PNG + std::string(iconos::MAX_SUBIDA - PNG.size(), '\0');
    for (int i = 0; i < 70; ++i) entradas.push_back(comprimida("iconos/subido_b" + std::to_string(i) + ".png", imagen));
    const std::string archivo = zip_de(entradas);
    EXPECT_LT(archivo.size(), 200000u);
    EXPECT_EQ(fallo_lectura(archivo), "El perfil pesa demasiado");
    // Cut to the document and 39 images, which is within the total. Together with the 70 refused
    // above, this shows that the sum is what counts and not the number of images as such.
    entradas.resize(40);
    auto leido = perfiles::leer(zip_de(entradas));
    EXPECT_EQ(leido.imagenes.size(), 39u);
}

TEST_F(Perfiles, SumaDeControlYDatosDanados) {
    auto doc = guardada("perfil.json", UNA);
    doc.crc ^= 1;
    EXPECT_EQ(fallo_lectura(zip_de({doc})), "Ese archivo no es un perfil de Kestrin");

    // A damaged image refuses the whole profile. An image that is merely too large is left out
    // instead, as TamanoDeImagen shows.
    auto img = comprimida("iconos/subido_b1.png", PNG);
    img.crc ^= 0x100;
    EXPECT_EQ(fallo_lectura(zip_de({guardada("perfil.json", UNA), img})), "Ese archivo no es un perfil de Kestrin");

    // A recorded size shorter than the data, or longer.
    auto corta = guardada("perfil.json", UNA);
    corta.tam -= 1;
    EXPECT_EQ(fallo_lectura(zip_de({corta})), "Ese archivo no es un perfil de Kestrin");

    // Compressed data that is no deflate stream is a failure of its own, not a message.
    auto rota = comprimida("perfil.json", UNA);
    rota.datos = std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6);
    EXPECT_THROW(perfiles::leer(zip_de({rota})), std::runtime_error);
    // EXPECT_THROW also accepts a class derived from the one it names, so this second read checks
    // separately that the failure is not an ErrorValidacion, whose text would be shown as an
    // ordinary refusal.
    try {
        perfiles::leer(zip_de({rota}));
    } catch (const ErrorValidacion&) {
        ADD_FAILURE() << "datos dañados tomados como un error de validación";
    } catch (...) {
    }
}

TEST_F(Perfiles, NombresDeEntrada) {
    const std::string doc = UNA;
    // Two documents under one name: refused rather than guessing which one counts.
    EXPECT_EQ(fallo_lectura(zip_de({guardada("perfil.json", doc), guardada("perfil.json", R"({"paginas": [1]})")})),
              "Ese archivo no es un perfil de Kestrin");
    // The document name is matched exactly: another case, a folder in front or a leading slash or
    // dot is not the profile.
    for (const char* nombre : {"x/perfil.json", "Perfil.json", "/perfil.json", "./perfil.json"})
        EXPECT_EQ(fallo_lectura(zip_de({guardada(nombre, doc)})), "Ese archivo no es un perfil de Kestrin") << nombre;

    // Image names: only iconos/subido_<id>.<png|jpg|webp> counts; paths never reach a file name.
    std::vector<pruebas::EntradaZip> e{guardada("perfil.json", doc)};
    // Of these, two pass: the id of exactly 60 letters, and "ñu-1_2", since letters beyond ASCII,
    // digits, hyphen and underscore are allowed. The others are ignored without refusing the
    // profile. They fail by an upper-case or unknown extension, 61 letters, an empty id, a blank,
    // a backslash or an extra path part.
    for (const std::string& n : std::vector<std::string>{
             "iconos/subido_a.PNG", "iconos/subido_b.gif", "iconos/x/subido_c.png",
             "iconos/subido_" + repetir(61) + ".png", "iconos/subido_../../d.png", "../iconos/subido_e.png",
             "iconos\\subido_f.png", "iconos/subido_g.png/h.png", "/iconos/subido_i.png", "iconos/subido_.png",
             "iconos/subido_j k.png", "iconos/subido_" + repetir(60) + ".png", "iconos/subido_ñu-1_2.webp"})
        e.push_back(guardada(n, PNG));
    // The same id twice: the later entry counts, whatever its extension.
    e.push_back(guardada("iconos/subido_z.jpg", JPG));
    e.push_back(guardada("iconos/subido_z.png", PNG));
    auto leido = perfiles::leer(zip_de(e));
    std::vector<std::string> ids;
    for (const auto& [id, img] : leido.imagenes) ids.push_back(id + "." + img.extension);
    // Ids come out in byte order, which puts "ñ" after "z". For z the extension is png, from the
    // entry written last.
    EXPECT_EQ(ids, (std::vector<std::string>{repetir(60) + ".png", "z.png", "ñu-1_2.webp"}));
}

TEST_F(Perfiles, TamanoDeImagen) {
    const std::string justa = PNG + std::string(iconos::MAX_SUBIDA - PNG.size(), 'x');
    auto leido = perfiles::leer(zip_de({guardada("perfil.json", UNA), comprimida("iconos/subido_a.png", justa),
                                        comprimida("iconos/subido_b.png", justa + "x")}));
    // Asserted first, because indexing imagenes with an absent id would add an empty entry and
    // hide the cause.
    ASSERT_EQ(leido.imagenes.size(), 1u);
    EXPECT_EQ(pruebas::leer(leido.imagenes["a"].archivo), justa);
}

TEST_F(Perfiles, DocumentosQueNoSonPerfiles) {
    const std::string bom = "\xEF\xBB\xBF";
    // A byte order mark is accepted before a bare document but not before perfil.json inside a
    // zip. Invalid UTF-8, a broken zip and arrays nested 100 deep all count as not being a
    // profile. A document that has "paginas" gets past that check, even when the value is of the
    // wrong type.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"", "Ese archivo no es un perfil de Kestrin"},
        {"{", "Ese archivo no es un perfil de Kestrin"},
        {"[]", "Ese archivo no es un perfil de Kestrin"},
        {R"({"nombre": "x"})", "Ese archivo no es un perfil de Kestrin"},
        {"{\"paginas\": [], \"x\": \"\xFF\"}", "Ese archivo no es un perfil de Kestrin"},
        {bom + UNA, "(sin fallo)"},
        {zip_de({guardada("perfil.json", bom + UNA)}), "Ese archivo no es un perfil de Kestrin"},
        {"PK\x03\x04 roto", "Ese archivo no es un perfil de Kestrin"},
        {R"({"paginas": [], "x": )" + std::string(100, '[') + std::string(100, ']') + "}",
         "Ese archivo no es un perfil de Kestrin"},
        {R"({"paginas": "no"})", "(sin fallo)"},
        {R"({"paginas": [{"botones": []}]})", "(sin fallo)"},
    };
    for (const auto& [datos, esperado] : casos) {
        std::string f = fallo_lectura(datos);
        // This branch is looser on purpose: reading may succeed or fail here, but a failure must
        // not be the generic message.
        if (esperado == "(sin fallo)" && f != esperado) {
            // The page validation may refuse a page; what matters is that it is a message of its own.
            EXPECT_NE(f, "Ese archivo no es un perfil de Kestrin") << datos.substr(0, 40);
        } else {
            EXPECT_EQ(f, esperado) << datos.substr(0, 40);
        }
    }
    auto solo = perfiles::leer(UNA);
    // For an object size() counts keys, so reading adds no name or theme that the document did not
    // have.
    EXPECT_EQ(solo.perfil.size(), 1u);
    EXPECT_EQ(solo.perfil["paginas"][0]["nombre"], "P");
}

TEST_F(Perfiles, CasaPuestaDeVueltaAlLeer) {
    perfiles::fijar_casa_para_tests("/home/ana");
    Json doc{{"nombre", "%USERPROFILE%"},
             {"paginas", Json::array({pagina("P", Json::array({boton("a", "t", "abrir", "%userprofile%\\Music")}))})},
             {"extra", {{"k", 1}}}};
    // The placeholder is replaced just within the pages: the profile's name keeps it literally,
    // and unknown keys such as "extra" survive. The rest of the path is not converted, hence
    // "/home/ana" followed by a backslash.
    auto leido = perfiles::leer(json::escribir(doc, 2));
    EXPECT_EQ(leido.perfil["nombre"], "%USERPROFILE%");
    EXPECT_EQ(leido.perfil["paginas"][0]["botones"][0]["valor"], "/home/ana\\Music");
    EXPECT_EQ(leido.perfil["extra"]["k"], 1);
}

// ---------------------------------------------------------------- preview

TEST_F(Perfiles, PreviaYBotonesDelicados) {
    // A macro hides its commands in steps, so each step must yield a line of its own, labelled
    // with the text of the button that holds it.
    Json macro{{"accion", "macro"},
               {"pasos", Json::array({Json{{"accion", "comando"}, {"valor", "c1"}},
                                      Json{{"accion", "comando"}, {"valor", "c2"}}})}};
    // Commands are listed whatever they run, while "abrir" and "enfocar" are listed when they lead
    // to a network path, with either kind of slash; a drive path or a single leading backslash is
    // not one. For "enfocar", "si_no_esta" is what counts, and "valor" takes its place when that
    // is empty. A button without text is labelled by its icon.
    Json botones = Json::array({
        Json{{"texto", "Cmd"}, {"icono", "x"}, {"accion", "comando"}, {"valor", "del *"}, {"larga", macro}},
        Json{{"texto", ""}, {"icono", "🖧"}, {"accion", "abrir"}, {"valor", "\\\\srv\\a.exe"}},
        Json{{"texto", "L"}, {"icono", ""}, {"accion", "abrir"}, {"valor", "C:\\a.exe"}},
        Json{{"texto", "L"}, {"icono", ""}, {"accion", "abrir"}, {"valor", "\\a.exe"}},
        Json{{"texto", "E"}, {"icono", ""}, {"accion", "enfocar"}, {"valor", "x.exe"}, {"si_no_esta", "//srv/x.exe"}},
        Json{{"texto", "F"}, {"icono", ""}, {"accion", "enfocar"}, {"valor", "\\\\srv\\y.exe"}, {"si_no_esta", ""}},
        Json{{"texto", repetir(300)}, {"icono", ""}, {"accion", "comando"}, {"valor", "x"}},
    });
    Json perfil{{"nombre", repetir(50, 'n')},
                {"paginas", Json::array({Json{{"nombre", "P"}, {"botones", botones}},
                                         Json{{"nombre", "M"}, {"tipo", "mezclador"}}})}};
    Json p = perfiles::previa(perfil);
    // Seven lines in button order, with the long press right after its button's own action. The
    // last shows the cut: 300 letters plus ": x" are reduced to 200 characters.
    EXPECT_EQ(p["delicados"], Json::array({"Cmd: del *", "Cmd: c1", "Cmd: c2", "🖧: \\\\srv\\a.exe", "E: //srv/x.exe",
                                           "F: \\\\srv\\y.exe", repetir(200)}));
    EXPECT_EQ(p["nombre"], repetir(40, 'n'));
    EXPECT_EQ(p["tema"], "");
    // A page without a type is shown as "botones", and one without a button list counts 0.
    EXPECT_EQ(json::escribir_compacto(p["paginas"]),
              R"([{"nombre":"P","botones":7,"tipo":"botones"},{"nombre":"M","botones":0,"tipo":"mezclador"}])");
    EXPECT_EQ(p.begin().key(), "delicados");

    Json muchos = Json::array();
    for (int i = 0; i < 25; ++i)
        muchos.push_back(Json{{"texto", std::to_string(i)}, {"icono", ""}, {"accion", "comando"}, {"valor", "v"}});
    Json lista =
        perfiles::detalle::_delicados(Json{{"paginas", Json::array({Json{{"nombre", "P"}, {"botones", muchos}}})}});
    // The list stops at 20 entries and keeps the first ones: of buttons 0 to 24, the last shown is
    // 19.
    ASSERT_EQ(lista.size(), 20u);
    EXPECT_EQ(lista[19], "19: v");
    // A theme that is not an object previews as no theme instead of failing.
    EXPECT_EQ(perfiles::previa(Json{{"paginas", Json::array()}, {"tema", "raro"}})["tema"], "");
    EXPECT_EQ(perfiles::previa(Json{{"paginas", Json::array()}, {"tema", {{"id", "x"}}}})["tema"], "x");
    EXPECT_EQ(perfiles::previa(Json{{"paginas", Json::array()}, {"nombre", 5}})["nombre"], "5");
}

// ---------------------------------------------------------------- install

TEST_F(Perfiles, IdaYVueltaExportarInstalar) {
    icono("subido_b1.png", PNG);
    Json origen{{"clave", "K"},
                {"tema", {{"id", "dracula_dev"}, {"mis_colores", true}, {"iconos", "normal"}}},
                {"paginas", Json::array({pagina("Mía", Json::array({boton("b1", "uno"), boton("b2", "dos")}))})}};
    origen["paginas"][0]["botones"][0]["imagen"] = "subida";
    // The missing file is not an error at export. The button arrives still saying "subida", and
    // the install has to remove that key, since no image came with it.
    origen["paginas"][0]["botones"][1]["imagen"] = "subida";  // no file for b2
    const std::string archivo_perfil = perfiles::exportar(origen, "Prueba");

    // Source and destination share the same folder, so the icon of the original b1 is still there
    // when the copies arrive.
    config(Json{{"clave", "K"}, {"paginas", Json::array({pagina("Inicio")})}});
    auto leido = perfiles::leer(archivo_perfil);
    ASSERT_EQ(leido.imagenes.count("b1"), 1u);
    EXPECT_EQ(perfiles::aplicar(archivo(), leido.perfil, leido.imagenes, "anadir", true),
              "Perfil «Prueba» instalado: 1 páginas");
    Json cfg = config();
    ASSERT_EQ(cfg["paginas"].size(), 2u);
    // A copy, not a reference: cfg is read again further down, and the first ids are still needed
    // for comparison then.
    const Json b = cfg["paginas"][1]["botones"];
    ASSERT_EQ(b.size(), 2u) << json::escribir_compacto(cfg);
    const std::regex id("b[0-9a-f]{8}");
    // Asserted because the id is used to build a file name below. Installing gives each button a
    // new id, "b" and eight hexadecimal digits, so a profile cannot take over the image of a
    // button already there.
    ASSERT_TRUE(std::regex_match(b[0]["id"].get<std::string>(), id));
    EXPECT_NE(b[0]["id"], "b1");
    EXPECT_EQ(b[0]["imagen"], "subida");
    EXPECT_FALSE(b[1].contains("imagen"));
    EXPECT_EQ(pruebas::leer(carpeta / "iconos" / ("subido_" + b[0]["id"].get<std::string>() + ".png")), PNG);
    EXPECT_EQ(cfg["tema"]["id"], "dracula_dev");
    EXPECT_EQ(cfg["clave"], "K");

    // Installed twice: two sets of buttons with ids of their own, each with its image.
    perfiles::aplicar(archivo(), leido.perfil, leido.imagenes, "anadir", false);
    cfg = config();
    ASSERT_EQ(cfg["paginas"].size(), 3u);
    EXPECT_NE(cfg["paginas"][2]["botones"][0]["id"], b[0]["id"]);
    EXPECT_EQ(iconos().size(), 3u);  // the original and two installed
}

TEST_F(Perfiles, ImagenQueNoEsUnaImagen) {
    config(Json{{"paginas", Json::array()}});
    Json perfil{{"nombre", "n"},
                {"paginas", Json::array({pagina("P", Json::array({boton("a", "1"), boton("b", "2"), boton("c", "3"),
                                                                  boton("d", "4")}))})}};
    for (auto& b : perfil["paginas"][0]["botones"]) b["imagen"] = "subida";
    const std::vector<std::pair<std::string, std::string>> bytes{
        {"a", "<script>no soy una imagen</script>"},
        {"b", "RIFF\x10\x00\x00\x00WAVEfmt "},
        {"c", JPG},  // named png, is a JPEG: stored as what it is
        {"d", PNG + std::string(iconos::MAX_SUBIDA, 'x')},
    };
    // The images go straight to aplicar here, without passing through leer, so the install has to
    // check size and content on its own. This folder must last until the call returns, since
    // imagenes holds paths into it.
    CarpetaTemporal leidas;
    perfiles::Imagenes imagenes;
    for (const auto& [id, contenido] : bytes) {
        pruebas::escribir(leidas / id, contenido);
        imagenes[id] = {id == "b" ? "webp" : "png", leidas / id};
    }
    perfiles::aplicar(archivo(), perfil, imagenes, "anadir", false);
    const Json b = config()["paginas"][0]["botones"];
    EXPECT_FALSE(b[0].contains("imagen"));
    EXPECT_FALSE(b[1].contains("imagen"));
    EXPECT_EQ(b[2]["imagen"], "subida");
    EXPECT_FALSE(b[3].contains("imagen"));
    // One file in all: the JPEG announced as png is stored as .jpg, because the bytes decide the
    // extension. Refused images leave neither a file nor an "imagen" key, while their buttons are
    // still installed.
    EXPECT_EQ(iconos(), std::vector<std::string>{"subido_" + b[2]["id"].get<std::string>() + ".jpg"});
}

TEST_F(Perfiles, AnadirConLimiteYTipos) {
    Json actuales = Json::array();
    // 44 pages and a mixer make 45. Of the seven added, the second mixer is dropped because the
    // configuration already has one, leaving 6: 45 + 6 = 51, one over the limit.
    for (int i = 0; i < 44; ++i) actuales.push_back(pagina("p" + std::to_string(i)));
    actuales.push_back(Json{{"nombre", "Mezcla"}, {"tipo", "mezclador"}});
    config(Json{{"paginas", actuales}});
    Json seis = Json::array();
    for (int i = 0; i < 5; ++i) seis.push_back(pagina("n" + std::to_string(i)));
    seis.push_back(Json{{"nombre", "Otra mezcla"}, {"tipo", "mezclador"}});
    seis.push_back(Json{{"nombre", "Música"}, {"tipo", "musica"}});
    const std::string antes = pruebas::leer(archivo());
    try {
        perfiles::aplicar(archivo(), Json{{"paginas", seis}}, {}, "anadir", false);
        ADD_FAILURE() << "sin fallo";
    } catch (const ErrorValidacion& e) {
        EXPECT_STREQ(e.what(), "Son demasiadas páginas (máximo 50): mejor reemplaza");
    }
    // Compared byte for byte: a refused install must not even rewrite the file.
    EXPECT_EQ(pruebas::leer(archivo()), antes);

    // One page fewer gives 44 + 6 = 50, exactly the limit. The message counts the 6 pages really
    // added, not the 7 offered, and a profile without a name shows empty quotes.
    actuales.erase(actuales.begin());
    config(Json{{"paginas", actuales}});
    EXPECT_EQ(perfiles::aplicar(archivo(), Json{{"paginas", seis}}, {}, "anadir", false),
              "Perfil «» instalado: 6 páginas");
    Json cfg = config();
    EXPECT_EQ(cfg["paginas"].size(), 50u);
    EXPECT_EQ(cfg["paginas"].back()["nombre"], "Música");
    EXPECT_TRUE(std::filesystem::exists(carpeta / "copias"));

    // Everything filtered out: the unchanged list is saved and the count is 0.
    config(Json{{"paginas", Json::array({Json{{"nombre", "M"}, {"tipo", "mezclador"}}})}});
    EXPECT_EQ(
        perfiles::aplicar(
            archivo(), Json{{"nombre", "x"}, {"paginas", Json::array({Json{{"nombre", "M2"}, {"tipo", "mezclador"}}})}},
            {}, "anadir", false),
        "Perfil «x» instalado: 0 páginas");
}

TEST_F(Perfiles, ReemplazarSegunLaEdicion) {
    Json actuales = Json::array({pagina("B1"), Json{{"nombre", "Obs"}, {"tipo", "obs"}}});
    Json perfil{{"nombre", "R"}, {"paginas", Json::array({pagina("Nueva")})}};
    // With no version in the settings, replacing removes all the old pages, the "obs" one
    // included, and the new page gets no version.
    config(Json{{"paginas", actuales}});
    perfiles::aplicar(archivo(), perfil, {}, "reemplazar", false);
    Json cfg = config();
    ASSERT_EQ(cfg["paginas"].size(), 1u);
    EXPECT_FALSE(cfg["paginas"][0].contains("version"));

    // With version "pc" the replacement is partial: B1 goes, the "obs" page stays, and the new
    // page is placed first and marked with that version.
    config(Json{{"ajustes", {{"version", "pc"}}}, {"paginas", actuales}});
    perfiles::aplicar(archivo(), perfil, {}, "reemplazar", false);
    cfg = config();
    ASSERT_EQ(cfg["paginas"].size(), 2u);
    EXPECT_EQ(cfg["paginas"][0]["nombre"], "Nueva");
    EXPECT_EQ(cfg["paginas"][0]["version"], "pc");
    EXPECT_EQ(cfg["paginas"][1]["nombre"], "Obs");

    // A capital initial is not the replace mode.
    config(Json{{"paginas", actuales}});
    // A mode that is not exactly "reemplazar" adds, the choice that loses nothing: two pages plus
    // one make three.
    perfiles::aplicar(archivo(), perfil, {}, "Reemplazar", false);
    EXPECT_EQ(config()["paginas"].size(), 3u);
}

TEST_F(Perfiles, InterruptorObsYTema) {
    config(Json{
        {"ajustes", {{"funciones", {{"obs", false}}}}}, {"paginas", Json::array()}, {"tema", {{"id", "original"}}}});
    // An unknown theme id is skipped even though the theme was asked for, and the rest of the
    // install goes ahead. A page without a type leaves the "obs" switch off.
    perfiles::aplicar(archivo(), Json{{"paginas", Json::array({pagina("P")})}, {"tema", {{"id", "no_existe"}}}}, {},
                      "anadir", true);
    Json cfg = config();
    EXPECT_EQ(cfg["ajustes"]["funciones"]["obs"], false);
    EXPECT_EQ(cfg["tema"]["id"], "original");

    perfiles::aplicar(
        archivo(),
        Json{{"paginas", Json::array({Json{{"nombre", "O"}, {"tipo", "obs"}}})}, {"tema", {{"id", "dracula_dev"}}}}, {},
        "anadir", false);
    cfg = config();
    // Installing a page of type "obs" turns its switch on, even over an explicit false. The theme
    // stays as it was, though its id is valid, because the last argument is false.
    EXPECT_EQ(cfg["ajustes"]["funciones"]["obs"], true);
    EXPECT_EQ(cfg["tema"]["id"], "original");

    perfiles::aplicar(archivo(),
                      Json{{"paginas", Json::array()}, {"tema", {{"id", "dracula_dev"}, {"mis_colores", 1}}}}, {},
                      "anadir", true);
    cfg = config();
    // The theme is rebuilt rather than copied: the number 1 becomes true and the absent "iconos"
    // gets "normal".
    EXPECT_EQ(json::escribir_compacto(cfg["tema"]), R"({"id":"dracula_dev","mis_colores":true,"iconos":"normal"})");
    // A theme that is no object counts as none.
    EXPECT_NO_THROW(
        perfiles::aplicar(archivo(), Json{{"paginas", Json::array()}, {"tema", "raro"}}, {}, "anadir", true));
}

TEST_F(Perfiles, SinConfiguracionNoSeEscribeNada) {
    Json perfil{{"paginas", Json::array({pagina("P", Json::array({boton("a", "1")}))})}};
    perfil["paginas"][0]["botones"][0]["imagen"] = "subida";
    // config.json does not exist in this test. Which exception comes is left open; what counts is
    // that a failed install leaves no icon folder behind.
    EXPECT_ANY_THROW(perfiles::aplicar(archivo(), perfil, {{"a", {"png", PNG}}}, "anadir", false));
    EXPECT_FALSE(std::filesystem::exists(carpeta / "iconos"));
}

// ---------------------------------------------------------------- samples

TEST_F(Perfiles, ListaDeEjemplos) {
    EXPECT_EQ(perfiles::ejemplos(), Json::array());
    auto dir = carpeta / "perfiles";
    // A folder whose name ends in .json, made together with its parent: it must be passed over and
    // not opened as a file.
    std::filesystem::create_directories(dir / "sub.json");
    // An empty name is kept as empty. The file name stands in just when the key is absent, as with
    // gamma.json below.
    pruebas::escribir(dir / "Beta.json", R"({"nombre": "", "paginas": [{}, {}]})");
    pruebas::escribir(dir / "alfa.JSON", R"({"nombre": "A", "icono": "🎮", "descripcion": "d", "paginas": [], "x": 1})");
    pruebas::escribir(dir / "roto.json", "{");
    pruebas::escribir(dir / "bom.json", "\xEF\xBB\xBF{}");
    pruebas::escribir(dir / "lista.json", "[]");
    pruebas::escribir(dir / "gamma.json", "{}");
    pruebas::escribir(dir / "nota.txt", "{}");
    // Sorted without regard to case: by bytes "Beta" would come before "alfa". The extension also
    // matches in any case, unknown keys are left out, and files that don't parse, start with a
    // byte order mark or hold no object are skipped without an error.
    EXPECT_EQ(json::escribir_compacto(perfiles::ejemplos()),
              R"([{"id":"alfa","nombre":"A","icono":"🎮","descripcion":"d","paginas":0},)"
              R"({"id":"Beta","nombre":"","icono":"📦","descripcion":"","paginas":2},)"
              R"({"id":"gamma","nombre":"gamma","icono":"📦","descripcion":"","paginas":0}])");
}

TEST_F(Perfiles, UnEjemploPorSuId) {
    auto dir = carpeta / "perfiles";
    std::filesystem::create_directories(dir);
    const std::string treinta = repetir(30, 'z');
    pruebas::escribir(dir / (treinta + ".json"), "\xEF\xBB\xBF{\"paginas\": []}");
    // This file and fuera.json exist so that the ids "Demo" and "../fuera" are refused by the
    // check on the id itself, not because nothing is found.
    pruebas::escribir(dir / "Demo.json", "{}");
    pruebas::escribir(carpeta / "fuera.json", "{}");
    // The file comes back byte for byte, mark included; parsing is left to leer. Thirty characters
    // is the longest id accepted.
    EXPECT_EQ(perfiles::ejemplo(treinta), "\xEF\xBB\xBF{\"paginas\": []}");
    // A badly formed id and a well-formed one without a file get the same message.
    for (const std::string& id : std::vector<std::string>{
             std::string(""), repetir(31, 'z'), std::string("Demo"), std::string("a.b"), std::string("../fuera"),
             std::string("..\\fuera"), std::string("no_esta"), std::string("a/b")}) {
        try {
            perfiles::ejemplo(id);
            ADD_FAILURE() << id;
        } catch (const ErrorValidacion& e) {
            EXPECT_STREQ(e.what(), "Perfil de ejemplo desconocido") << id;
        }
    }
}

TEST(PerfilesDeEjemplo, LosQueVanConElProgramaSeLeenYSeInstalan) {
    char exe[4096] = {};
    // readlink adds no terminating zero, so one byte is held back in an array that starts zeroed.
    // /proc/self/exe is Linux only, and the samples are expected beside the test program.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const auto programa = std::filesystem::path(exe).parent_path();
    CarpetaTemporal carpeta;
    std::filesystem::copy(programa / "perfiles", carpeta / "perfiles");
    // The local variable programa does not hide the namespace of that name: a lookup before ::
    // considers only names of namespaces and types.
    programa::fijar_carpeta(carpeta.ruta());
    Json lista = perfiles::ejemplos();
    ASSERT_GE(lista.size(), 3u);
    for (const auto& e : lista) {
        SCOPED_TRACE(e["id"].get<std::string>());
        EXPECT_FALSE(e["nombre"].get<std::string>().empty());
        EXPECT_FALSE(e["descripcion"].get<std::string>().empty());
        EXPECT_GT(e["paginas"].get<int>(), 0);
        // Written anew for each sample, so pages don't add up towards the limit and no earlier
        // page causes one to be filtered out.
        pruebas::escribir(carpeta / "config.json", R"({"clave": "K", "paginas": []})");
        auto leido = perfiles::leer(perfiles::ejemplo(e["id"].get<std::string>()));
        EXPECT_EQ(leido.perfil["paginas"].size(), e["paginas"].get<std::size_t>());
        // The count in the listing, the pages read and the pages installed must agree, so a sample
        // that loses a page along the way fails here.
        EXPECT_EQ(perfiles::aplicar(carpeta / "config.json", leido.perfil, leido.imagenes, "anadir", false),
                  "Perfil «" + e["nombre"].get<std::string>() +
                      "» instalado: " + std::to_string(e["paginas"].get<int>()) + " páginas");
    }
}

// ---------------------------------------------------------------- held on disk

TEST_F(Perfiles, LasImagenesLeidasEsperanEnDisco) {
    // The counter covers the whole process, so the checks are made against its value at the start
    // and not against zero.
    const std::uint64_t base = perfiles::bytes_abiertos();
    const std::string archivo_perfil = zip_de(
        {guardada("perfil.json", UNA), comprimida("iconos/subido_a.png", PNG), comprimida("iconos/subido_b.jpg", JPG)});
    std::optional<perfiles::Leido> pendiente = perfiles::leer(archivo_perfil);
    ASSERT_TRUE(pendiente->apartado);
    const auto primera = pendiente->apartado->carpeta_hecha();
    ASSERT_FALSE(primera.empty());
    EXPECT_TRUE(std::filesystem::equivalent(primera.parent_path(), std::filesystem::temp_directory_path()));
    // Owner-only permissions, because the system's temporary folder is shared with other users.
    EXPECT_EQ(pruebas::modo(primera), 0700u);
    ASSERT_EQ(pendiente->imagenes.size(), 2u);
    for (const auto& [id, img] : pendiente->imagenes) EXPECT_EQ(img.archivo.parent_path(), primera) << id;
    EXPECT_EQ(pruebas::leer(pendiente->imagenes["a"].archivo), PNG);
    EXPECT_EQ(pruebas::leer(pendiente->imagenes["b"].archivo), JPG);
    // At least the two images; what else is counted is left open.
    EXPECT_GE(perfiles::bytes_abiertos(), base + PNG.size() + JPG.size());

    // Another profile read over it: the first one's folder goes.
    pendiente = perfiles::leer(archivo_perfil);
    EXPECT_FALSE(std::filesystem::exists(primera));
    const auto segunda = pendiente->apartado->carpeta_hecha();
    EXPECT_TRUE(std::filesystem::exists(segunda));
    pendiente.reset();
    EXPECT_FALSE(std::filesystem::exists(segunda));
    // Back to exactly the starting value: everything reserved by both reads has been returned.
    EXPECT_EQ(perfiles::bytes_abiertos(), base);

    // A bare document has no images and makes no folder.
    auto sin = perfiles::leer(UNA);
    // The reservation object exists even without images, so callers can use the pointer; just the
    // folder is not made.
    EXPECT_TRUE(sin.apartado->carpeta_hecha().empty());
}

TEST_F(Perfiles, TopeDeLoQueGuardanLosPerfilesAbiertos) {
    const std::string archivo_perfil = zip_de({guardada("perfil.json", UNA), comprimida("iconos/subido_a.png", PNG)});
    const std::uint64_t base = perfiles::bytes_abiertos();
    {
        // Other connections hold all but a few bytes.
        perfiles::Apartado otros(perfiles::MAX_ABIERTOS - base - 10);
        EXPECT_EQ(fallo_lectura(archivo_perfil),
                  "Hay demasiados perfiles abiertos sin instalar: prueba dentro de un rato");
        // A bare document counts towards the total as well, although it writes no image.
        EXPECT_EQ(fallo_lectura(UNA + std::string(20, ' ')),
                  "Hay demasiados perfiles abiertos sin instalar: prueba dentro de un rato");
        // One byte more than the 10 that are left, which fixes the exact edge of the limit.
        EXPECT_THROW(perfiles::Apartado(11), ErrorValidacion);
    }
    // The refused reads must also have returned whatever they had reserved before failing,
    // otherwise the count would stay above the starting value.
    EXPECT_EQ(perfiles::bytes_abiertos(), base);
    EXPECT_EQ(fallo_lectura(archivo_perfil), "(sin fallo)");
}

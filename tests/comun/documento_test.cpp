/*
 * Checks the life of config.json: its creation from the default file, its key, saving, button
 * search, concurrent changes and the cached snapshot. The fixture makes a temporary folder the
 * program folder, which is where cargar_config, guardar_config and instantanea find their files.
 * Most tests write exact bytes, make one call and compare the file afterwards, because what must
 * stay untouched matters as much as what changes.
 */
#include "comun/documento.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <thread>

#include "apoyo/apoyo.hpp"

using namespace kestrin;
using kestrin::pruebas::CarpetaTemporal;

namespace {

class Config : public ::testing::Test {
protected:
    CarpetaTemporal carpeta;
    void SetUp() override { programa::fijar_carpeta(carpeta.ruta()); }
    std::string archivo() const { return pruebas::leer(carpeta / "config.json"); }
};

}  // namespace

TEST_F(Config, PrimerArranqueCopiaElDefectoYAnadeClave) {
    // CRLF line ends and no key, so the load has to normalise, add the key and save.
    pruebas::escribir(carpeta / "config_por_defecto.json",
                      "{\r\n  \"paginas\": [],\r\n  \"modo_noche\": {\"a\": 1.0}\r\n}\r\n");
    Json doc = documento::cargar_config();
    ASSERT_TRUE(doc["clave"].is_string());
    EXPECT_TRUE(std::regex_match(doc["clave"].get<std::string>(), std::regex("[0-9A-F]{6}")));
    EXPECT_EQ(doc.items().begin().key(), "paginas");
    // The new key goes last, after the keys of the default file in their own order.
    EXPECT_EQ((--doc.end()).key(), "clave");
    // Adding the key rewrites the document with an indent of 2; 1.0 must not turn into 1.
    EXPECT_EQ(archivo(), "{\n  \"paginas\": [],\n  \"modo_noche\": {\n    \"a\": 1.0\n  },\n  \"clave\": \"" +
                             doc["clave"].get<std::string>() + "\"\n}\n");
    EXPECT_FALSE(std::filesystem::exists(carpeta / "config.tmp"));
}

TEST_F(Config, CopiaDelDefectoSinReformatear) {
    // With a key already present the copy stands as it was, only its line ends changed.
    pruebas::escribir(carpeta / "config_por_defecto.json", "{\"clave\":\"abc123\",\r\"paginas\":[]}\r\n");
    documento::cargar_config();
    // The lone \r and the \r\n each become one \n, and the compact layout shows that the text was
    // not written anew from the parsed document.
    EXPECT_EQ(archivo(), "{\"clave\":\"abc123\",\n\"paginas\":[]}\n");
}

TEST_F(Config, SinNingunArchivoFallaSinCrearNada) {
    EXPECT_THROW(documento::cargar_config(), std::system_error);
    // A failed first start leaves neither a config.json nor a temporary file behind.
    EXPECT_TRUE(std::filesystem::is_empty(carpeta.ruta()));
}

TEST_F(Config, ClaveVaciaSeReemplazaEnSuSitio) {
    // Values of several types that count as no key; each one is replaced by a generated key of six
    // characters.
    for (const char* vacia : {"\"\"", "null", "0", "false", "[]", "{}"}) {
        pruebas::escribir(carpeta / "config.json", std::string("{\"a\": 1, \"clave\": ") + vacia + ", \"z\": 2}");
        Json doc = documento::cargar_config();
        // Second place, between "a" and "z": the value is replaced where it stood, not removed and
        // added at the end.
        auto it = doc.begin();
        EXPECT_EQ((++it).key(), "clave") << vacia;
        EXPECT_EQ(doc["clave"].get<std::string>().size(), 6u);
        // Reads the file again, since a key that lived only in memory would be different at the
        // next start.
        EXPECT_EQ(documento::leer_config(carpeta / "config.json"), doc);
    }
}

TEST_F(Config, ClaveNoVaciaNuncaCambiaYNadaSeEscribe) {
    // Seven lower-case characters, unlike a generated key: any non-empty text is kept, whatever
    // its shape.
    const std::string texto = "{\"clave\": \"abcdef0\", \"b\": [1, 2]}";
    pruebas::escribir(carpeta / "config.json", texto);
    auto antes = std::filesystem::last_write_time(carpeta / "config.json");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(documento::cargar_config()["clave"], "abcdef0");
    EXPECT_EQ(archivo(), texto);
    // The same text alone would not rule out a rewrite with equal content; the unchanged time
    // does.
    EXPECT_EQ(std::filesystem::last_write_time(carpeta / "config.json"), antes);
}

TEST_F(Config, DocumentoMaloQuedaIntacto) {
    // A usable default lies beside it, so the test also shows that a damaged document is not
    // replaced by the default.
    pruebas::escribir(carpeta / "config_por_defecto.json", "{\"paginas\": []}");
    // Broken syntax, a byte order mark, valid JSON that is not an object, a byte that is not
    // UTF-8, and nesting 10000 deep, which must end in an exception and not in a stack overflow.
    const std::string casos[] = {
        "{no es json",          "\xEF\xBB\xBF{\"clave\": \"ABCDEF\"}", "[1, 2]", "\"texto\"", "{\"a\": \"\xFF\"}",
        std::string(10000, '[')};
    for (const auto& malo : casos) {
        pruebas::escribir(carpeta / "config.json", malo);
        EXPECT_ANY_THROW(documento::cargar_config());
        EXPECT_EQ(archivo(), malo);
    }
}

TEST_F(Config, DefectoQueNoEsUtf8NoSeCopia) {
    // A lone 0xE9 is not valid UTF-8. The check has to come before the copy, or the bad text would
    // become the user's document.
    pruebas::escribir(carpeta / "config_por_defecto.json", "{\"a\": \"\xE9\"}");
    EXPECT_ANY_THROW(documento::cargar_config());
    EXPECT_FALSE(std::filesystem::exists(carpeta / "config.json"));
}

TEST_F(Config, GuardarConservaOrdenYEscribeUtf8) {
    pruebas::escribir(carpeta / "config.json", "{\"z\": 1, \"clave\": \"ABCDEF\", \"a\": {\"y\": 2, \"b\": 3}}");
    Json doc = documento::cargar_config();
    doc["a"]["b"] = "Cerrar sesión";
    // Has to come out as 25.0, still a decimal number when it is read again.
    doc["nuevo"] = 25.0;
    documento::guardar_config(doc);
    EXPECT_EQ(
        archivo(),
        "{\n  \"z\": 1,\n  \"clave\": \"ABCDEF\",\n  \"a\": {\n    \"y\": 2,\n    \"b\": \"Cerrar sesión\"\n  },\n"
        "  \"nuevo\": 25.0\n}\n");
}

TEST_F(Config, BuscarBoton) {
    Json doc = Json::parse(R"({"paginas": [
        {"nombre": "sin botones"},
        {"botones": [{"texto": "sin id"}, {"id": "x", "texto": "primero"}, {"id": 7, "texto": "número"}]},
        {"botones": [{"id": "x", "texto": "segundo"}]}]})");
    // Pages are searched in order and the first match wins. The page without buttons and the
    // button without an id are passed over.
    Json* b = documento::buscar_boton(doc, "x");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((*b)["texto"], "primero");
    // Ids are compared with their type: the text "7" does not find the number 7.
    EXPECT_EQ(documento::buscar_boton(doc, "7"), nullptr);
    ASSERT_NE(documento::buscar_boton(doc, 7), nullptr);
    EXPECT_EQ(documento::buscar_boton(doc, "nada"), nullptr);
    (*b)["texto"] = "cambiado";
    // The result points into the document, so a change through it shows there; it is not a copy.
    EXPECT_EQ(doc["paginas"][1]["botones"][1]["texto"], "cambiado");
    Json sin_paginas = Json::object();
    EXPECT_THROW(documento::buscar_boton(sin_paginas, "x"), ErrorValidacion);
}

TEST_F(Config, DosEscritoresALaVezNoPierdenCambios) {
    pruebas::escribir(carpeta / "config.json", "{\"clave\": \"ABCDEF\"}");
    // Each writer changes only its own key, but every save writes the whole document. If reading
    // and saving were not one step, a writer could put back the other's 48 after its final 49.
    auto escritor = [&](const std::string& clave) {
        for (int i = 0; i < 50; ++i)
            documento::modificar_config(documento::ARCHIVO_CONFIG(), [&](Json& d) { d[clave] = i; });
    };
    std::thread a(escritor, "uno"), b(escritor, "dos");
    a.join();
    b.join();
    Json doc = documento::cargar_config();
    EXPECT_EQ(doc["uno"], 49);
    EXPECT_EQ(doc["dos"], 49);
}

TEST_F(Config, LaInstantaneaVeCadaEdicionDeFuera) {
    const auto ruta = carpeta / "config.json";
    auto mtime = [&] {
        struct stat st {};
        ::stat(ruta.c_str(), &st);
        return st.st_mtim;
    };
    auto poner_mtime = [&](timespec t) {
        // utimensat takes the access time first and the modification time second.
        const timespec ambos[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), ambos, 0), 0);
    };
    pruebas::escribir(ruta, R"({"clave": "ABCDEF", "n": 1})");
    auto primera = documento::instantanea();
    EXPECT_EQ(primera->doc()["n"], 1);
    EXPECT_EQ(documento::instantanea(), primera) << "sin cambios, la misma";

    // Same file, same size, the same second: only the nanoseconds tell.
    timespec antes = mtime();
    pruebas::escribir(ruta, R"({"clave": "ABCDEF", "n": 2})");
    // One nanosecond more than before; the remainder turns 999999999 into 0, so the value stays in
    // range and still differs.
    poner_mtime({antes.tv_sec, (antes.tv_nsec + 1) % 1000000000});
    EXPECT_EQ(documento::instantanea()->doc()["n"], 2);

    // Another file put in its place with the very same size and time: the inode tells.
    antes = mtime();
    const auto otro = carpeta / "otro.json";
    pruebas::escribir(otro, R"({"clave": "ABCDEF", "n": 3})");
    const timespec ambos[2] = {antes, antes};
    // The times are set before the rename, which does not alter them, so the new file arrives with
    // the old one's size and modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, otro.c_str(), ambos, 0), 0);
    ASSERT_EQ(std::rename(otro.c_str(), ruta.c_str()), 0);
    EXPECT_EQ(documento::instantanea()->doc()["n"], 3);

    // A damaged edit fails every read, as a read of the file does, and
    // is left as it is; once mended it is read again.
    pruebas::escribir(ruta, "{\"clave\": \"ABCDEF\", \"n\": ");
    // The snapshot read earlier must not be served in place of the damaged file.
    EXPECT_ANY_THROW(documento::instantanea());
    EXPECT_ANY_THROW(documento::cargar_config());
    EXPECT_EQ(archivo(), "{\"clave\": \"ABCDEF\", \"n\": ");
    pruebas::escribir(ruta, R"({"clave": "ABCDEF", "n": 4})");
    EXPECT_EQ(documento::instantanea()->doc()["n"], 4);

    // The program's own save is the snapshot at once, as written.
    Json doc = documento::cargar_config();
    doc["n"] = 5;
    documento::guardar_config(doc);
    // Compares with the document just saved, so a snapshot from before the save would show up as n
    // = 4.
    EXPECT_EQ(documento::instantanea()->doc(), doc);
    EXPECT_EQ(json::leer(archivo())["n"], 5);
}

/*
 * Checks how a published version number is parsed, fetched and remembered. A local HTTP server
 * plays the site, and mirar() is called again and again with changing bodies, so the result of one
 * call is the starting point of the next.
 */
#include "modulos/version_nueva.hpp"

#include <gtest/gtest.h>

#include "apoyo/http_falso.hpp"
#include "comun/programa.hpp"

using namespace kestrin;

TEST(VersionNueva, Numeros) {
    using V = std::vector<long>;
    EXPECT_EQ(version_nueva::numeros("0.9"), (V{0, 9}));
    // Zeros at the end are dropped, which makes 1.0.0 equal to 1 and leaves nothing of 0.0.
    EXPECT_EQ(version_nueva::numeros("1.0.0"), (V{1}));
    EXPECT_EQ(version_nueva::numeros("00.9"), (V{0, 9}));
    EXPECT_EQ(version_nueva::numeros("0.0"), V{});
    for (const char* malo : {"v1", "1.2.3.4.5", "12345", "1.", "", "1..2", " 1", "1.a"})
        EXPECT_FALSE(version_nueva::numeros(malo)) << malo;
}

TEST(VersionNueva, MirarDocumentos) {
    std::string cuerpo;
    int estado = 200;
    // The handler captures by reference, so assigning cuerpo or estado changes the next answer
    // without a new server.
    pruebas::HttpFalso falso([&](const pruebas::PeticionFalsa& p) {
        pruebas::RespuestaFalsa r;
        r.estado = p.ruta == "/version.json" ? estado : 404;
        r.cuerpo = cuerpo;
        return r;
    });
    // The URL checked below uses a port two above the value set here, hence the subtraction.
    programa::fijar_prueba_para_tests(falso.puerto() - 2);
    EXPECT_EQ(version_nueva::URL(), "http://127.0.0.1:" + std::to_string(falso.puerto()) + "/version.json");
    // An answer that gives no usable version keeps the earlier value: null after "1" leaves "1". A
    // readable one replaces it or clears it: "0.9" after "3.0" gives "". Since "0.10" counts where
    // "0.9" does not, parts compare as numbers and not as text.
    struct Caso {
        std::string cuerpo;
        std::string despues;
    };
    // Each row starts from the value the previous row left.
    const Caso casos[] = {
        {R"({"version": "1.0"})", "1.0"},
        {R"({"version": "0.9.0"})", ""},
        {R"({"version": " 0.10 "})", "0.10"},
        {R"({"version": "0.8"})", ""},
        {R"({"version": 1})", "1"},
        {R"({"version": "1.2.3.4.5"})", "1"},
        {R"({"version": null})", "1"},
        {R"({"version": true})", "1"},
        {R"(["1.5"])", "1"},
        {R"({"otra": "2"})", "1"},
        {R"({"version": 1.5})", "1.5"},
        {R"({"version": "00.9"})", ""},
        {R"({"version": "3.0", "relleno": ")" + std::string(2100, 'x') + "\"}", ""},
        {"no es json", ""},
        // Only the first 2000 bytes are read and parsed: a document padded
        // past them counts, one cut short by them does not.
        {R"({"version": "3.0"})" + std::string(3000, ' '), "3.0"},
        {R"({"version": "0.8", "relleno": ")" + std::string(2100, 'x') + "\"}", "3.0"},
        {R"({"version": "0.9"})", ""},
    };
    for (const auto& c : casos) {
        cuerpo = c.cuerpo;
        EXPECT_EQ(version_nueva::mirar(), c.despues) << c.cuerpo.substr(0, 60);
    }
    cuerpo = R"({"version": "2.0"})";
    // With status 500 the body is ignored and the "" of the last row stays. The same body counts
    // once the status is 200.
    estado = 500;
    EXPECT_EQ(version_nueva::mirar(), "");
    estado = 200;
    EXPECT_EQ(version_nueva::mirar(), "2.0");
    ASSERT_FALSE(falso.peticiones().empty());
    EXPECT_EQ(falso.peticiones().back().cabeceras.at("user-agent"), "Kestrin");
    programa::fijar_prueba_para_tests(0);
}

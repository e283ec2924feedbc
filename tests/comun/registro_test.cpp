/*
 * Checks the log's line format, its rotation by size and that it appends to a file already there.
 * The logging calls take no handle, so the open log is shared state: each test calls abrir,
 * writes, and calls cerrar before looking at the files.
 */
#include "comun/registro.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "apoyo/apoyo.hpp"

using namespace kestrin;
using kestrin::pruebas::CarpetaTemporal;

TEST(Registro, FormatoDeLinea) {
    CarpetaTemporal c;
    // The test does not create the logs folder itself; abrir has to.
    registro::abrir(c / "logs" / "servidor.log");
    registro::info("hola ñ");
    registro::aviso("cuidado");
    registro::error("mal");
    registro::cerrar();
    std::string log = pruebas::leer(c / "logs" / "servidor.log");
    std::regex linea(R"(\d\d/\d\d \d\d:\d\d:\d\d (INFO|WARNING|ERROR) .*)");
    std::istringstream s(log);
    std::string l;
    int n = 0;
    while (std::getline(s, l)) {
        EXPECT_TRUE(std::regex_match(l, linea)) << l;
        ++n;
    }
    EXPECT_EQ(n, 3);
    EXPECT_NE(log.find(" INFO hola ñ\n"), std::string::npos);
    EXPECT_NE(log.find(" WARNING cuidado\n"), std::string::npos);
    EXPECT_NE(log.find(" ERROR mal\n"), std::string::npos);
}

TEST(Registro, RotaConTresCopiasViejas) {
    CarpetaTemporal c;
    auto ruta = c / "logs" / "servidor.log";
    registro::abrir(ruta);
    const std::string mensaje(999, 'x');  // with the prefix, about 1 KB a line
    // About 2.2 MB in total, which must pass the limit at least three times for all three old
    // copies to exist.
    for (int i = 0; i < 2200; ++i) registro::info(mensaje);
    registro::cerrar();
    for (auto nombre : {"servidor.log", "servidor.log.1", "servidor.log.2", "servidor.log.3"}) {
        auto p = c / "logs" / nombre;
        ASSERT_TRUE(std::filesystem::exists(p)) << nombre;
        EXPECT_LT(std::filesystem::file_size(p), registro::TAMANO_MAXIMO) << nombre;
    }
    EXPECT_FALSE(std::filesystem::exists(c / "logs" / "servidor.log.4"));
    // Rotation has to come just before the limit: the copy is below it, yet within 2000 bytes, or
    // about two lines.
    EXPECT_GT(std::filesystem::file_size(c / "logs" / "servidor.log.1"), registro::TAMANO_MAXIMO - 2000);
}

TEST(Registro, SigueElArchivoExistente) {
    CarpetaTemporal c;
    auto ruta = c / "servidor.log";
    pruebas::escribir(ruta, "antes\n");
    registro::abrir(ruta);
    registro::info("después");
    registro::cerrar();
    std::string log = pruebas::leer(ruta);
    // Searching backwards from position 0 can match only at the start, so this proves the old text
    // still comes first.
    EXPECT_EQ(log.rfind("antes\n", 0), 0u);
    EXPECT_NE(log.find("después"), std::string::npos);
}

#include "comun/archivos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoyo/apoyo.hpp"

using namespace kestrin;
using kestrin::pruebas::CarpetaTemporal;

TEST(Archivos, EscrituraAtomicaReemplazaYNoDejaTemporal) {
    CarpetaTemporal c;
    auto destino = c / "config.json";
    pruebas::escribir(destino, "viejo");
    archivos::escribir_json(destino, Json{{"a", "ñ"}}, 2, true);
    EXPECT_EQ(pruebas::leer(destino), "{\n  \"a\": \"ñ\"\n}\n");
    EXPECT_FALSE(std::filesystem::exists(c / "config.tmp"));
    archivos::escribir_json(c / "historial.json", Json{{"a", 1}}, 1, false);
    EXPECT_EQ(pruebas::leer(c / "historial.json"), "{\n \"a\": 1\n}");
}

TEST(Archivos, EscrituraFallidaConservaElDestino) {
    CarpetaTemporal c;
    auto destino = c / "config.json";
    pruebas::escribir(destino, "{}\n");
    // The temporary sibling cannot be created when a folder stands in its place.
    std::filesystem::create_directories(c / "config.tmp" / "x");
    EXPECT_THROW(archivos::escribir_json(destino, Json{{"a", 1}}, 2, true), std::system_error);
    EXPECT_EQ(pruebas::leer(destino), "{}\n");
}

TEST(Archivos, FinesDeLinea) {
    EXPECT_EQ(archivos::fines_de_linea("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(archivos::fines_de_linea("\r\r\n"), "\n\n");
    EXPECT_EQ(archivos::ruta_temporal("/x/config.json"), "/x/config.tmp");
    EXPECT_EQ(archivos::ruta_temporal("/x/lineups"), "/x/lineups.tmp");
}

TEST(Archivos, LeerArchivoQueNoExiste) {
    CarpetaTemporal c;
    EXPECT_THROW(archivos::leer_texto(c / "no"), std::system_error);
}

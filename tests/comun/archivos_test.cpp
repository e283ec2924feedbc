/*
 * Checks how files are written and read: atomically through a temporary sibling, or directly in
 * place, with the permissions each way must leave. Each test works in its own temporary folder and
 * looks at the bytes, the modes and the leftovers on disk.
 */
#include "comun/archivos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoyo/apoyo.hpp"

using namespace kestrin;
using kestrin::pruebas::CarpetaTemporal;
using pruebas::modo;

TEST(Archivos, EscrituraAtomicaReemplazaYNoDejaTemporal) {
    CarpetaTemporal c;
    auto destino = c / "config.json";
    pruebas::escribir(destino, "viejo");
    // The last two arguments show in the result: an indent of 2 and a final line break. The ñ goes
    // out as UTF-8, not as an escape.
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
    // The sibling folder is not empty, so it cannot be cleared away as a stray file either. The
    // failure comes before the target is touched.
    EXPECT_THROW(archivos::escribir_json(destino, Json{{"a", 1}}, 2, true), std::system_error);
    EXPECT_EQ(pruebas::leer(destino), "{}\n");
}

TEST(Archivos, FinesDeLinea) {
    EXPECT_EQ(archivos::fines_de_linea("a\r\nb\rc\nd"), "a\nb\nc\nd");
    // The first \r stands alone and the \r\n counts as one, so three characters give two line
    // ends.
    EXPECT_EQ(archivos::fines_de_linea("\r\r\n"), "\n\n");
    // The extension is replaced, or added when there is none.
    EXPECT_EQ(archivos::ruta_temporal("/x/config.json"), "/x/config.tmp");
    EXPECT_EQ(archivos::ruta_temporal("/x/lineups"), "/x/lineups.tmp");
}

TEST(Archivos, LeerArchivoQueNoExiste) {
    CarpetaTemporal c;
    EXPECT_THROW(archivos::leer_texto(c / "no"), std::system_error);
}

TEST(Archivos, LoQueEscribeElProgramaEsSoloDelUsuario) {
    // A mask of 0 removes nothing, so the writer itself has to ask for 0600. With 0277 a file
    // asked for as 0600 is created as 0400, so the mode must also be set afterwards.
    for (mode_t mascara : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE(mascara);
        CarpetaTemporal c;
        // The mask belongs to the whole process, so it changes after the temporary folder is made
        // and is put back at the end of the round.
        const mode_t antes = ::umask(mascara);
        archivos::escribir_atomico(c / "config.json", "{}\n");
        EXPECT_EQ(modo(c / "config.json"), 0600u);
        // A temporary sibling left open to others by an older write is closed first.
        pruebas::escribir(c / "config.tmp", "");
        ::chmod((c / "config.tmp").c_str(), 0666);
        // A rename carries the sibling's mode over to the target, so a reused 0666 would end up on
        // config.json.
        archivos::escribir_atomico(c / "config.json", "{}\n");
        EXPECT_EQ(modo(c / "config.json"), 0600u);
        archivos::escribir_directo(c / "copia.json", "{}");
        EXPECT_EQ(modo(c / "copia.json"), 0600u);
        // Another program's file written in place keeps its mode.
        pruebas::escribir(c / "autoexec.cfg", "x");
        ::chmod((c / "autoexec.cfg").c_str(), 0644);
        archivos::escribir_directo(c / "autoexec.cfg", "y");
        EXPECT_EQ(modo(c / "autoexec.cfg"), 0644u);
        EXPECT_EQ(pruebas::leer(c / "autoexec.cfg"), "y");

        archivos::carpeta_privada(c / "logs" / "dentro");
        EXPECT_EQ(modo(c / "logs" / "dentro"), 0700u);
        std::filesystem::create_directory(c / "copias");
        ::chmod((c / "copias").c_str(), 0755);
        // A folder that already exists is tightened as well, from 0755 to 0700.
        archivos::carpeta_privada(c / "copias");
        EXPECT_EQ(modo(c / "copias"), 0700u);
        ::umask(antes);
    }
}

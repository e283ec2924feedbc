// The fake desktop's record keeps its file open between actions: whatever a
// test does to the file or its folder, the next action lands where a reader
// looks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "plataforma/escritorio_falso.hpp"
#include "plataforma/falsa/fallos.hpp"

namespace kestrin::pruebas {
namespace {

namespace fs = std::filesystem;

class EscritorioRegistrado : public EscritorioFalso {};

TEST_F(EscritorioRegistrado, LaSiguienteAccionLlegaAlArchivoQueSeLee) {
    const fs::path dir = carpeta / "falsa";
    const fs::path archivo = dir / "acciones.jsonl";
    const struct {
        const char* caso;
        std::function<void()> hacer;
    } casos[] = {
        {"borrado", [&] { fs::remove(archivo); }},
        {"vaciado", [&] { escribir(archivo, ""); }},
        {"cambiado por otro",
         [&] {
             escribir(dir / "nuevo", "");
             fs::rename(dir / "nuevo", archivo);
         }},
        {"carpeta borrada", [&] { fs::remove_all(dir); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        plataforma::falsa::registrar("antes");
        c.hacer();
        plataforma::falsa::registrar("despues", {{"n", 1}});
        EXPECT_EQ(acciones(), Json::array({{{"que", "despues"}, {"n", 1}}}));
        fs::remove(archivo);
    }
}

TEST_F(EscritorioRegistrado, UnFalloSimuladoSeLeeDelEstadoActual) {
    estado({{"fallos", {"web"}}});
    EXPECT_THROW(plataforma::falsa::fallar_si_toca("web"), std::runtime_error);
    EXPECT_NO_THROW(plataforma::falsa::fallar_si_toca("teclas"));
    estado({{"fallos", Json::array()}});
    EXPECT_NO_THROW(plataforma::falsa::fallar_si_toca("web"));
}

}  // namespace
}  // namespace kestrin::pruebas

// The PC side of a button press for a "web" action, without the tablet's
// socket: finding the button in a document of 20 pages of 30 buttons, the
// danger test and the dispatcher, with the fake desktop recording the effect.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "comun/json.hpp"
#include "plataforma/plataforma.hpp"
#include "servidor/acciones.hpp"

using namespace kestrin;

namespace {

Json documento() {
    Json doc = Json::object();
    doc["paginas"] = Json::array();
    for (int p = 0; p < 20; ++p) {
        Json pagina = {{"nombre", "Página " + std::to_string(p)}, {"botones", Json::array()}};
        for (int b = 0; b < 30; ++b)
            pagina["botones"].push_back({{"id", "b" + std::to_string(p * 100 + b)},
                                         {"texto", "Botón " + std::to_string(b)},
                                         {"accion", "web"},
                                         {"valor", "https://example.org/" + std::to_string(b)}});
        doc["paginas"].push_back(std::move(pagina));
    }
    doc["clave"] = "ABCDEF";
    return doc;
}

void BM_PulsacionWeb(benchmark::State& s) {
    auto carpeta = std::filesystem::temp_directory_path() / ("kestrin-banco-acciones-" + std::to_string(::getpid()));
    std::filesystem::create_directories(carpeta);
    ::setenv("KESTRIN_PLATAFORMA_FALSA", carpeta.c_str(), 1);
    plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
    const Json doc = documento();
    const Json mensaje = {{"tipo", "boton"}, {"id", "b1929"}};  // the last button of the last page
    for (auto _ : s) {
        auto p = servidor::preparar_boton(doc, mensaje);
        benchmark::DoNotOptimize(servidor::correr_boton(*p.registro()));
    }
    std::filesystem::remove_all(carpeta);
}
BENCHMARK(BM_PulsacionWeb);

}  // namespace

namespace {
void BM_BuscarBotonSolo(benchmark::State& s) {
    const Json doc = documento();
    const Json mensaje = {{"tipo", "boton"}, {"id", "b1929"}};
    for (auto _ : s) benchmark::DoNotOptimize(servidor::preparar_boton(doc, mensaje));
}
BENCHMARK(BM_BuscarBotonSolo);
}  // namespace

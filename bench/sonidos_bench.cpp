// The sound board: one `tocar` (the name check and the queue put; the
// worker plays on a desktop without sound, so nothing is waited for), and
// the list of a folder of 2 000 sounds against a bare listing of the same
// folder (the ratio is the price of the sorting, the types and the rows).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "apoyo/apoyo.hpp"
#include "comun/programa.hpp"
#include "modulos/sonidos.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

const pruebas::CarpetaTemporal& carpeta() {
    static const pruebas::CarpetaTemporal c;
    static const bool lista = [] {
        fs::create_directories(c.ruta() / "sonidos" / "_borrados");
        for (int i = 0; i < 2000; ++i)
            pruebas::escribir(c.ruta() / "sonidos" / ("Sonido número " + std::to_string(i) + (i % 2 ? ".mp3" : ".WAV")),
                              "ID3");
        pruebas::escribir(c.ruta() / "sonidos" / "LEEME.txt", "");
        return true;
    }();
    (void)lista;
    return c;
}

void BM_Tocar(benchmark::State& s) {
    programa::fijar_carpeta(carpeta().ruta());
    plataforma::fijar_backend_para_tests(plataforma::Backend::NINGUNA);
    for (auto _ : s) benchmark::DoNotOptimize(sonidos::tocar("Sonido número 7.mp3", 70));
    sonidos::detalle::_parar_trabajador();
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
}
BENCHMARK(BM_Tocar)->Iterations(100000);

void BM_ListaDe2000(benchmark::State& s) {
    programa::fijar_carpeta(carpeta().ruta());
    std::size_t n = 0;
    for (auto _ : s) n = sonidos::lista().size();
    s.counters["sonidos"] = static_cast<double>(n);
}
BENCHMARK(BM_ListaDe2000)->Unit(benchmark::kMillisecond);

void BM_ListadoDesnudoDe2000(benchmark::State& s) {
    const fs::path c = carpeta().ruta() / "sonidos";
    std::size_t n = 0;
    for (auto _ : s) {
        n = 0;
        for (const auto& e : fs::directory_iterator(c)) {
            benchmark::DoNotOptimize(e.path().filename().native().size());
            ++n;
        }
    }
    s.counters["entradas"] = static_cast<double>(n);
}
BENCHMARK(BM_ListadoDesnudoDe2000)->Unit(benchmark::kMillisecond);

}  // namespace

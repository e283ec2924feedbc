// The theme list served with every configuration message, and what building
// the adapted themes costs once at start.
#include <benchmark/benchmark.h>

#include "modulos/temas_catalogo.hpp"
#include "modulos/temas.hpp"

using namespace kestrin;

static void BM_ListaDeTemas(benchmark::State& estado) {
    temas::tablas();
    for (auto _ : estado) benchmark::DoNotOptimize(temas::lista());
}
BENCHMARK(BM_ListaDeTemas);

static void BM_ConstruirTemas(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(temas::construir(temas_catalogo::THEMES));
}
BENCHMARK(BM_ConstruirTemas);

// One tablet's push loop: the processor time of its ticks with a page of 12
// live tiles read on the PC (the machine's own statistics, the configuration
// read from disk every tick, every message serialised as for the wire).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "comun/json.hpp"
#include "comun/documento.hpp"
#include "servidor/empuje.hpp"
#include "mosaicos.hpp"

using namespace kestrin;
using namespace kestrin::servidor;

namespace {

const std::filesystem::path& archivo() {
    static std::filesystem::path a = [] {
        auto carpeta = std::filesystem::temp_directory_path() / ("kestrin-banco-empuje-" + std::to_string(::getpid()));
        std::filesystem::create_directories(carpeta);
        const Json botones = bancos::botones_en_vivo();
        Json doc = {{"clave", "ABCDEF"}, {"paginas", Json::array({{{"nombre", "Sistema"}, {"botones", botones}}})}};
        documento::escribir_config(carpeta / "config.json", doc);
        return carpeta / "config.json";
    }();
    return a;
}

void BM_SegundoDeUnaTablet(benchmark::State& s) {
    empuje::Fuentes f = empuje::fuentes();
    f.cargar_config = [] { return documento::de_memoria(documento::leer_config(archivo())); };
    std::size_t bytes = 0;
    empuje::Bucle bucle(f, std::make_shared<empuje::Vista>());
    for (auto _ : s)
        for (const auto& m : bucle.tick().mensajes) bytes += json::escribir_compacto(m).size();
    s.counters["bytes_por_tick"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
// Ticks alternate between even (song, OBS, live tiles) and odd ones: the mean
// time of a tick is the processor time of one tablet per second of connection.
BENCHMARK(BM_SegundoDeUnaTablet)->Unit(benchmark::kMicrosecond);

}  // namespace

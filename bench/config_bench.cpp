// Load and save of a configuration with 20 pages of 30 buttons.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "comun/archivos.hpp"
#include "comun/json.hpp"
#include "comun/documento.hpp"

using namespace kestrin;

namespace {

// Writes the sample document on the first call and returns the same folder afterwards, so each
// benchmark can call it and run alone or in any order under a filter.
std::filesystem::path preparar() {
    static std::filesystem::path carpeta;
    // The static path doubles as the "already done" mark: it is empty only before the first call.
    if (!carpeta.empty()) return carpeta;
    carpeta = std::filesystem::temp_directory_path() / ("kestrin-banco-" + std::to_string(::getpid()));
    std::filesystem::create_directories(carpeta);
    // Set before the save below, so that the program's folder is already the temporary one when
    // the document is written.
    programa::fijar_carpeta(carpeta);
    Json doc = Json::object();
    doc["paginas"] = Json::array();
    for (int p = 0; p < 20; ++p) {
        Json pagina = {{"nombre", "Página " + std::to_string(p)}, {"botones", Json::array()}};
        for (int b = 0; b < 30; ++b) {
            pagina["botones"].push_back(
                {{"id", "b" + std::to_string(p * 100 + b)},
                 {"texto", "Botón número " + std::to_string(b)},
                 {"icono", "🎯"},
                 {"color", "#2d6cdf"},
                 {"accion", "atajo"},
                 {"valor", "ctrl+shift+" + std::to_string(b)},
                 {"en_vivo", {{"tipo", "cpu"}, {"param", ""}, {"amarillo", 70.0}, {"rojo", 90.0}}}});
        }
        doc["paginas"].push_back(std::move(pagina));
    }
    doc["clave"] = "ABCDEF";
    documento::guardar_config(doc);
    return carpeta;
}

void BM_CargarConfig(benchmark::State& s) {
    preparar();
    for (auto _ : s) benchmark::DoNotOptimize(documento::cargar_config());
    // Each iteration loads the whole file, so the bytes processed are its size on disk times the
    // iterations.
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) *
                        static_cast<int64_t>(std::filesystem::file_size(documento::ARCHIVO_CONFIG())));
}
BENCHMARK(BM_CargarConfig)->Unit(benchmark::kMicrosecond);

// The document is loaded once outside the loop, so the timing covers the save alone, over the same
// file each time.
void BM_GuardarConfig(benchmark::State& s) {
    preparar();
    Json doc = documento::cargar_config();
    for (auto _ : s) documento::guardar_config(doc);
}
BENCHMARK(BM_GuardarConfig)->Unit(benchmark::kMicrosecond);

// Turns the loaded document into indented text in memory, without the file write, for comparison
// with BM_GuardarConfig.
void BM_SerializarConfig(benchmark::State& s) {
    preparar();
    Json doc = documento::cargar_config();
    for (auto _ : s) benchmark::DoNotOptimize(json::escribir(doc, 2));
}
BENCHMARK(BM_SerializarConfig)->Unit(benchmark::kMicrosecond);

// The parse alone, of the document as it stands on disk (what an outside
// edit costs before its snapshot can be read), next to nlohmann's own parser.
void BM_LeerDocumento(benchmark::State& s) {
    preparar();
    // Read before the loop to keep file access out of the parse time.
    const std::string texto = archivos::leer_texto(documento::ARCHIVO_CONFIG());
    for (auto _ : s) benchmark::DoNotOptimize(json::leer(texto));
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(texto.size()));
    s.counters["bytes"] = static_cast<double>(texto.size());
}
BENCHMARK(BM_LeerDocumento)->Unit(benchmark::kMicrosecond);

void BM_LeerDocumentoNlohmann(benchmark::State& s) {
    preparar();
    const std::string texto = archivos::leer_texto(documento::ARCHIVO_CONFIG());
    // ordered_json keeps the keys in document order, unlike nlohmann's default type, which sorts
    // them. The input is the same text as in BM_LeerDocumento, so the two byte rates can be
    // compared directly.
    for (auto _ : s) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(texto));
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(texto.size()));
}
BENCHMARK(BM_LeerDocumentoNlohmann)->Unit(benchmark::kMicrosecond);

}  // namespace

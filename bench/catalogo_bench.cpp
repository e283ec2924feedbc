// The button editor's requests against the in-process server on loopback,
// with the fake desktop and a home of 1 000 Steam manifests in two
// libraries: the `catalogo` round trip from the warm cache and with
// `refrescar` (every manifest read again), and `carpeta` of a folder of
// 10 000 entries (the whole folder read and sorted, 500 sent).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apoyo/apoyo.hpp"
#include "apoyo/catalogo_falso.hpp"
#include "clientes_crudos.hpp"
#include "comun/json.hpp"
#include "modulos/catalogo.hpp"
#include "plataforma/plataforma.hpp"
#include "servidor_en_proceso.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

struct Entorno {
    pruebas::CarpetaTemporal casa_tmp;
    fs::path grande = casa_tmp / "grande";
    bancos::ServidorEnProceso srv{
        "catalogo", [this](const fs::path& carpeta) {
            ::setenv("HOME", (casa_tmp / "casa").c_str(), 1);
            ::unsetenv("WINEPREFIX");
            ::setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta / "falsa").c_str(), 1);
            plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
            pruebas::CasaCatalogo c(casa_tmp / "casa");
            c.ejemplo();
            for (int i = 0; i < 1000; ++i) {
                const auto lib = i % 2 ? c.steam() : c.biblioteca2();
                const std::string id = std::to_string(10000 + i);
                c.manifiesto(lib, "appmanifest_" + id + ".acf", c.acf(id, "Juego de banco " + id, "Juego " + id));
            }
            pruebas::escribir(carpeta / "falsa" / "estado.json", pruebas::CasaCatalogo::estado_ejemplo().dump());
            for (int i = 0; i < 10000; ++i) {
                if (i % 10 == 0) fs::create_directories(grande / ("Carpeta " + std::to_string(i)));
                else std::ofstream(grande / ("archivo " + std::to_string(i) + ".txt"));
            }
            Json config = {{"clave", "ABC123"}, {"emparejada", true}, {"paginas", Json::array()}};
            std::ofstream(carpeta / "config.json") << json::escribir(config, 2) << "\n";
            catalogo::olvidar_cache();
        }};
};

Entorno& entorno() {
    static Entorno e;
    return e;
}

// The reply of `tipo` to one request, past the push loop's messages.
std::string pedir(bancos::TabletCruda& t, const std::string& peticion, const std::string& tipo) {
    t.enviar(peticion);
    const std::string marca = "{\"tipo\":\"" + tipo + "\"";
    for (;;) {
        std::string m = t.recibir_mensaje();
        if (m.compare(0, marca.size(), marca) == 0) return m;
    }
}

// The fake desktop for this file's benchmarks only: the others run on the real one.
struct Falsa {
    Falsa() { plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA); }
    ~Falsa() { plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX); }
};

std::unique_ptr<bancos::TabletCruda> tableta() {
    auto t = std::make_unique<bancos::TabletCruda>(entorno().srv.puerto);
    t->enviar("{\"clave\":\"ABC123\"}");
    t->recibir();
    return t;
}

void BM_CatalogoCaliente(benchmark::State& s) {
    Falsa falsa;
    auto t = tableta();
    std::size_t bytes = pedir(*t, R"({"tipo":"catalogo"})", "catalogo").size();
    for (auto _ : s) benchmark::DoNotOptimize(pedir(*t, R"({"tipo":"catalogo"})", "catalogo"));
    s.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CatalogoCaliente)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CatalogoRefrescar(benchmark::State& s) {
    Falsa falsa;
    auto t = tableta();
    for (auto _ : s) benchmark::DoNotOptimize(pedir(*t, R"({"tipo":"catalogo","refrescar":true})", "catalogo"));
}
BENCHMARK(BM_CatalogoRefrescar)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Carpeta10000(benchmark::State& s) {
    Falsa falsa;
    auto t = tableta();
    const std::string peticion =
        json::escribir_compacto(Json{{"tipo", "carpeta"}, {"ruta", entorno().grande.string()}});
    for (auto _ : s) benchmark::DoNotOptimize(pedir(*t, peticion, "carpeta"));
}
BENCHMARK(BM_Carpeta10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

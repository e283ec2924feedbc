// Requests per second of the web server with 50 keep-alive clients on
// loopback: GET /acerca, GET /icono of an uploaded image and of an automatic
// icon already in the cache (its look-up runs on a worker thread). The server
// runs in this process on its own event loop thread, as in the program.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comun/json.hpp"
#include "clientes_crudos.hpp"
#include "servidor_en_proceso.hpp"
#include "comun/programa.hpp"
#include "comun/documento.hpp"
#include "modulos/iconos.hpp"
#include "servidor/servidor.hpp"

using namespace kestrin;

namespace {

constexpr int POR_CLIENTE = 200;

struct Entorno {
    bancos::ServidorEnProceso srv{
        "web", [](const std::filesystem::path& carpeta) {
            const Json automatico = {
                {"id", "b2"}, {"imagen", "auto"}, {"accion", "abrir"}, {"valor", "/opt/editor/editor"}};
            Json config = {
                {"clave", "ABC123"},
                {"paginas", Json::array({Json{
                                {"nombre", "P"},
                                {"botones", Json::array({Json{{"id", "b1"}, {"imagen", "subida"}}, automatico})}}})}};
            pruebas::escribir(carpeta / "config.json", json::escribir(config, 2) + "\n");
            pruebas::escribir(carpeta / "iconos" / "subido_b1.png", std::string(2048, 'x'));
            // A folder of a few dozen cached icons, the button's among them.
            for (int i = 0; i < 40; ++i)
                pruebas::escribir(carpeta / "iconos" / ("auto_" + iconos::detalle::_clave(Json{{"valor", i}}) + ".png"),
                                  std::string(2048, 'a'));
            pruebas::escribir(carpeta / "iconos" / ("auto_" + iconos::detalle::_clave(automatico) + ".png"),
                              std::string(2048, 'x'));
        }};
    int puerto = srv.puerto;
};

Entorno& entorno() {
    static Entorno e;
    return e;
}

void carga(benchmark::State& state, const std::string& ruta) {
    const int CLIENTES = static_cast<int>(state.range(0));
    auto& e = entorno();
    std::vector<std::unique_ptr<bancos::ClienteCrudo>> clientes;
    for (int i = 0; i < CLIENTES; ++i)
        clientes.push_back(std::make_unique<bancos::ClienteCrudo>(e.puerto, bancos::ClienteCrudo::get(e.puerto, ruta)));
    std::atomic<long> fallos{0};
    for (auto _ : state) {
        std::vector<std::thread> hilos;
        for (auto& c : clientes)
            hilos.emplace_back([&c, &fallos] {
                for (int i = 0; i < POR_CLIENTE; ++i)
                    if (!c->pedir()) ++fallos;
            });
        for (auto& h : hilos) h.join();
    }
    state.SetItemsProcessed(state.iterations() * CLIENTES * POR_CLIENTE);
    state.counters["fallos"] = static_cast<double>(fallos.load());
}

void BM_Acerca(benchmark::State& state) { carga(state, "/acerca"); }
void BM_IconoSubido(benchmark::State& state) { carga(state, "/icono?boton=b1"); }
void BM_IconoAutomatico(benchmark::State& state) { carga(state, "/icono?boton=b2"); }

}  // namespace

BENCHMARK(BM_Acerca)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_IconoSubido)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_IconoAutomatico)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

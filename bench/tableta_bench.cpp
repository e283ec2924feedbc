// Tablet connections against the in-process server on loopback: pairing
// handshakes per second (upgrade, greeting with the key, first `config`) and
// the round trip of `recargar` with 1, 10 and 100 paired tablets asking at once.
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
#include "servidor/servidor.hpp"

using namespace kestrin;

namespace {

// The order of the members matters: the key comes before the server, whose set-up function reads
// it to write config.json, and the port comes last because it is copied from the server already
// built.
struct Entorno {
    std::string clave = "ABC123";
    bancos::ServidorEnProceso srv{
        "ws", [this](const std::filesystem::path& carpeta) {
            Json paginas = Json::array();
            for (int p = 0; p < 5; ++p) {
                Json botones = Json::array();
                // Ids stay unique across pages because a page has fewer than 100 buttons: page 3,
                // button 7 gives b307.
                for (int b = 0; b < 20; ++b)
                    botones.push_back({{"id", "b" + std::to_string(p * 100 + b)},
                                       {"texto", "Botón"},
                                       {"accion", "web"},
                                       {"valor", "https://example.com"}});
                paginas.push_back({{"nombre", "Página " + std::to_string(p)}, {"botones", botones}});
            }
            Json config = {{"clave", clave}, {"emparejada", true}, {"paginas", paginas}};
            std::ofstream(carpeta / "config.json") << json::escribir(config, 2) << "\n";
        }};
    int puerto = srv.puerto;
};

// Both benchmarks share one server, started on the first call, which they make before their timed
// loops.
Entorno& entorno() {
    static Entorno e;
    return e;
}

using Tablet = bancos::TabletCruda;

// Each iteration makes a new connection and destroys it at the end of the loop's body, so the
// closing is timed along with the handshake.
void BM_Emparejar(benchmark::State& state) {
    auto& e = entorno();
    const std::string saludo = "{\"clave\":\"" + e.clave + "\"}";
    for (auto _ : state) {
        Tablet t(e.puerto);
        t.enviar(saludo);
        std::string c = t.recibir();
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}

// The tablets pair outside the timing. The first answer of each is read here; left unread, it
// would be taken in the loop for the answer to `recargar`, and each later read would be one
// message behind.
void BM_Recargar(benchmark::State& state) {
    auto& e = entorno();
    const std::string saludo = "{\"clave\":\"" + e.clave + "\"}";
    std::vector<std::unique_ptr<Tablet>> tablets;
    for (int i = 0; i < state.range(0); ++i) {
        tablets.push_back(std::make_unique<Tablet>(e.puerto));
        tablets.back()->enviar(saludo);
        tablets.back()->recibir();
    }
    for (auto _ : state) {
        // All the requests go out before an answer is read, so the server has them pending
        // together and an iteration lasts until the last tablet is served.
        for (auto& t : tablets) t->enviar("{\"tipo\":\"recargar\"}");
        for (auto& t : tablets) benchmark::DoNotOptimize(t->recibir());
    }
    // An item is one tablet's round trip: 50 iterations with 100 tablets count as 5,000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Wall-clock time is used because this thread spends the round trip waiting on a socket, which its
// processor time would not show.
BENCHMARK(BM_Emparejar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Recargar)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

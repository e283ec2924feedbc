// Round trip of a button press (`boton` out, its `aviso` back) for a "web"
// action against the real program, started as a test instance with the fake
// desktop, over loopback. 10 000 presses per run; the median and the 99th
// percentile of one press are reported as counters (microseconds), with 1
// and 20 paired tablets connected, and with 1 or all 20 of them pressing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using reloj = std::chrono::steady_clock;

namespace {

constexpr int PULSACIONES = 10000;

struct Banco {
    Programa p;
    std::string clave;
    Banco() {
        p.arrancar();
        if (!p.esperar_listo()) throw std::runtime_error("kestrin no arrancó");
        Json doc = json::leer(leer(p / "config.json"));
        clave = doc["clave"].get<std::string>();
        // A document of a realistic size: 5 pages of 20 buttons; the pressed one is on the last page.
        Json paginas = Json::array();
        for (int pg = 0; pg < 5; ++pg) {
            Json botones = Json::array();
            for (int b = 0; b < 20; ++b)
                botones.push_back({{"id", "b" + std::to_string(pg * 100 + b)},
                                   {"texto", "Botón " + std::to_string(b)},
                                   {"accion", "web"},
                                   {"valor", "https://example.org/" + std::to_string(b)}});
            paginas.push_back({{"nombre", "Página " + std::to_string(pg)}, {"botones", botones}});
        }
        doc["paginas"] = paginas;
        escribir(p / "config.json", json::escribir(doc, 2) + "\n");
    }
};

Banco& banco() {
    static Banco b;
    return b;
}

std::unique_ptr<ClienteWs> tableta(const Banco& b) {
    auto ws = std::make_unique<ClienteWs>(b.p.puerto());
    ws->enviar({{"clave", b.clave}});
    auto c = ws->recibir(std::chrono::seconds(10));
    if (!c || (*c)["tipo"] != "config") throw std::runtime_error("la tableta no se emparejó");
    return ws;
}

// One press and its notice; other messages (live tiles) are skipped.
void pulsar(ClienteWs& ws, const std::string& mensaje) {
    ws.enviar_texto(mensaje);
    for (;;) {
        auto m = ws.recibir(std::chrono::seconds(10));
        if (!m) throw std::runtime_error("sin aviso");
        if ((*m)["tipo"] == "aviso") {
            if ((*m)["texto"] != "Web abierta")
                throw std::runtime_error("aviso inesperado: " + json::escribir_compacto(*m));
            return;
        }
    }
}

double percentil(std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// range(0): tablets connected; range(1): how many of them press at once.
void BM_PulsarWeb(benchmark::State& state) {
    auto& b = banco();
    const int conectadas = static_cast<int>(state.range(0));
    const int pulsando = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<ClienteWs>> tabletas;
    for (int i = 0; i < conectadas; ++i) tabletas.push_back(tableta(b));
    const std::string mensaje = json::escribir_compacto(Json{{"tipo", "boton"}, {"id", "b419"}});
    for (int i = 0; i < pulsando; ++i)
        for (int k = 0; k < 20; ++k) pulsar(*tabletas[i], mensaje);  // warm-up

    std::vector<double> tiempos;
    for (auto _ : state) {
        tiempos.assign(PULSACIONES, 0.0);
        std::atomic<int> siguiente{0};
        std::atomic<bool> fallo{false};
        std::vector<std::thread> hilos;
        for (int i = 0; i < pulsando; ++i)
            hilos.emplace_back([&, i] {
                try {
                    for (int n; (n = siguiente.fetch_add(1)) < PULSACIONES;) {
                        const auto t0 = reloj::now();
                        pulsar(*tabletas[i], mensaje);
                        tiempos[n] = std::chrono::duration<double, std::micro>(reloj::now() - t0).count();
                    }
                } catch (...) {
                    fallo = true;
                }
            });
        for (auto& h : hilos) h.join();
        if (fallo) {
            state.SkipWithError("una pulsación no recibió su aviso");
            break;
        }
    }
    if (!tiempos.empty()) {
        state.counters["p50_us"] = percentil(tiempos, 0.50);
        state.counters["p99_us"] = percentil(tiempos, 0.99);
        state.counters["pulsaciones"] = PULSACIONES;
    }
    state.SetItemsProcessed(state.iterations() * PULSACIONES);
}

}  // namespace

BENCHMARK(BM_PulsarWeb)
    ->ArgNames({"conectadas", "pulsando"})
    ->Args({1, 1})
    ->Args({20, 1})
    ->Args({20, 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

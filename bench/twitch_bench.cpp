// Twitch alerts against the running program, with a fake EventSub and a
// fake Helix on loopback: a notification until every tablet has its
// "twitch_evento" (1 and 20 tablets), with its median and 99th percentile,
// and GET /twitch/eventos on a full feed of 30 alerts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/twitch_falso.hpp"
#include "clientes_crudos.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using Reloj = std::chrono::steady_clock;

namespace {

// The program with a linked account, its listener subscribed, and `n` tablets.
struct Montaje {
    // The fakes are declared before the program because members are destroyed in reverse order:
    // the tablets go first, then the program, and the servers it talks to last.
    TwitchFalso twitch;
    EventSubFalso eventsub;
    Programa p;
    std::vector<std::unique_ptr<ClienteWs>> tabletas;
    bool listo = false;

    // A step that fails returns early and leaves `listo` false, so callers must check it before
    // they send an alert.
    explicit Montaje(int n) {
        // The addresses of the fakes have to be in the environment before arrancar(), which starts
        // the program with them.
        p.entorno["KESTRIN_TWITCH_CLIENT_ID"] = "cliente-de-banco";
        p.entorno["KESTRIN_URL_TWITCH_ID"] = twitch.url();
        p.entorno["KESTRIN_URL_TWITCH_HELIX"] = twitch.url() + "/helix";
        p.entorno["KESTRIN_URL_TWITCH_EVENTSUB"] = eventsub.url();
        p.arrancar();
        if (!p.esperar_listo()) return;
        // The account is added to the document the program itself wrote, so the pairing key and
        // the other settings survive; the key is then used to pair the tablets.
        Json doc = json::leer(leer(p / "config.json"));
        doc["twitch"] = {{"cuenta", EntornoTwitch::cuenta_ana()}};
        escribir(p / "config.json", json::escribir(doc, 2) + "\n");
        const std::string clave = doc["clave"].get<std::string>();
        for (int i = 0; i < n; ++i) {
            auto t = emparejar(p.puerto(), clave);
            if (!t) return;
            tabletas.push_back(std::move(t));
        }
        if (!eventsub.esperar_conexiones(1)) return;
        // Waits up to 500 × 10 ms, about 5 seconds, for the six subscription requests. An alert
        // sent earlier could find its type not yet subscribed.
        for (int i = 0; i < 500 && twitch.de("POST /helix/eventsub/subscriptions").size() < 6; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The count must be exactly six: a seventh request also leaves the set-up not ready.
        listo = twitch.de("POST /helix/eventsub/subscriptions").size() == 6;
    }

    // One alert, until every tablet has it; false when one did not.
    bool alerta() {
        eventsub.notificar("channel.cheer", {{"user_name", "Ana"}, {"bits", 100}});
        // The tablets are read in turn, but a message for a later one waits in its socket
        // meanwhile, so the total follows the slowest delivery. The 5 seconds are for each tablet,
        // not for all together.
        for (auto& t : tabletas) {
            auto m = recibir_salvo_empuje(*t, std::chrono::seconds(5));
            if (!m || (*m)["tipo"] != "twitch_evento") return false;
        }
        return true;
    }
};

// One set-up per number of tablets, kept until the process ends, since starting the program is
// slow. One that failed is kept too, so later calls get it back with `listo` false instead of
// trying again.
Montaje& montaje(int n) {
    static std::map<int, std::unique_ptr<Montaje>> m;
    auto& hueco = m[n];
    if (!hueco) hueco = std::make_unique<Montaje>(n);
    return *hueco;
}

void BM_AlertaATodasLasTablets(benchmark::State& s) {
    Montaje& m = montaje(static_cast<int>(s.range(0)));
    if (!m.listo) return s.SkipWithError("el programa o sus falsos no arrancaron");
    std::vector<double> tiempos;
    for (auto _ : s) {
        const auto t0 = Reloj::now();
        if (!m.alerta()) return s.SkipWithError("una tablet no recibió la alerta");
        tiempos.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - t0).count());
    }
    // Percentiles are read by position in the sorted times: with 200 samples the median is index
    // 100 and the 99th percentile index 198; with a single sample both are index 0.
    std::sort(tiempos.begin(), tiempos.end());
    s.counters["p50_us"] = tiempos[tiempos.size() / 2];
    s.counters["p99_us"] = tiempos[std::min(tiempos.size() - 1, tiempos.size() * 99 / 100)];
    s.counters["alertas_s"] = benchmark::Counter(static_cast<double>(s.iterations()), benchmark::Counter::kIsRate);
    s.SetLabel(std::to_string(s.range(0)) + " tablets");
}
BENCHMARK(BM_AlertaATodasLasTablets)->Arg(1)->Arg(20)->UseRealTime()->Unit(benchmark::kMicrosecond);

// It uses the same one-tablet set-up as the alert benchmark, so the feed may already hold alerts.
// Each of the 30 is waited for at the tablet before the next is sent, and none is sent while the
// requests are timed.
void BM_FeedDeAlertasLleno(benchmark::State& s) {
    Montaje& m = montaje(1);
    if (!m.listo) return s.SkipWithError("el programa o sus falsos no arrancaron");
    for (int i = 0; i < 30; ++i)
        if (!m.alerta()) return s.SkipWithError("una tablet no recibió la alerta");
    // The client and its request text are made once, outside the timing; an iteration is one
    // request and the check of its answer.
    bancos::ClienteCrudo c(m.p.puerto(), bancos::ClienteCrudo::get(m.p.puerto(), "/twitch/eventos"));
    for (auto _ : s)
        if (!c.pedir()) return s.SkipWithError("el feed no contestó 200");
    s.counters["peticiones_s"] = benchmark::Counter(static_cast<double>(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FeedDeAlertasLleno)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

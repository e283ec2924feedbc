// OBS control against the fake OBS server on loopback: the OBS page snapshot
// with every switch on (10 scenes, 20 sources in 2 groups, 8 audio inputs),
// with its median and 99th percentile, and a scene button on the kept
// connection against a fresh connection for every press.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "apoyo/obs_falso.hpp"
#include "comun/programa.hpp"
#include "modulos/obs.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
using Reloj = std::chrono::steady_clock;

namespace {

// The fake desktop with an OBS process, for the life of one benchmark.
struct Escritorio {
    // As a member it exists before the constructor body uses its path and outlives the destructor
    // body.
    pruebas::CarpetaTemporal carpeta;
    Escritorio() {
        ::setenv("KESTRIN_PLATAFORMA_FALSA", carpeta.ruta().c_str(), 1);
        ::setenv("APPDATA", (carpeta / "roaming").c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        programa::fijar_prueba_para_tests(1);
        pruebas::escribir(carpeta / "estado.json", R"({"procesos": [{"pid": 4242, "nombre": "obs64.exe"}]})");
        // Drops what an earlier benchmark left behind, such as a connection to a fake server that
        // is gone. The destructor does the same for the next one.
        obs::detalle::_olvidar_ahora();
    }
    ~Escritorio() { obs::detalle::_olvidar_ahora(); }
};

void poblar(pruebas::ObsFalso& o) {
    o.cambiar([](Json& e) {
        e["escenas"] = Json::array();
        for (int i = 0; i < 10; ++i) e["escenas"].push_back("Escena " + std::to_string(i));
        e["actual"] = "Escena 0";
        // 20 sources in the program scene: 12 of its own, 2 groups of 4.
        Json items = Json::array();
        // Numbering runs on through scene and groups, so no id repeats: 1 to 12 for the scene's
        // own sources, 13 for the first group and 14 to 16 for its members, then 17 and 18 to 20.
        int id = 1;
        for (int i = 0; i < 12; ++i)
            items.push_back({{"sceneItemId", id++},
                             {"sourceName", "Fuente " + std::to_string(i)},
                             {"sceneItemEnabled", true},
                             {"isGroup", false}});
        for (int g = 0; g < 2; ++g) {
            const std::string grupo = "Grupo " + std::to_string(g);
            items.push_back(
                {{"sceneItemId", id++}, {"sourceName", grupo}, {"sceneItemEnabled", true}, {"isGroup", true}});
            Json miembros = Json::array();
            for (int m = 0; m < 3; ++m)
                miembros.push_back({{"sceneItemId", id++},
                                    {"sourceName", grupo + " " + std::to_string(m)},
                                    {"sceneItemEnabled", m != 1},
                                    {"isGroup", false}});
            // Members are stored under the group's name, in the same table that holds the scene's
            // items under the scene's name. The group's own entry in the scene carries that name
            // as sourceName.
            e["items"][grupo] = miembros;
        }
        // The key must equal the scene set as "actual" above, or the current scene would have no
        // sources.
        e["items"]["Escena 0"] = items;
        e["entradas"] = Json::array();
        for (int i = 0; i < 8; ++i)
            e["entradas"].push_back({{"inputName", "Audio " + std::to_string(i)},
                                     {"inputKind", i % 2 ? "pulse_output_capture" : "pulse_input_capture"},
                                     {"mul", 0.5},
                                     {"db", -6.0},
                                     {"muted", i == 3}});
    });
}

Json ajustes(const pruebas::ObsFalso& o) {
    return {{"host", "127.0.0.1"}, {"puerto", o.puerto()}, {"contrasena", "banco"}};
}

void BM_FotoObsTodo(benchmark::State& s) {
    Escritorio escritorio;
    pruebas::ObsFalso o("banco");
    poblar(o);
    const Json a = ajustes(o);
    const Json op = obs::OPCIONES();
    // This first snapshot checks the connection and keeps its start-up cost out of the samples. On
    // failure the loop does not run, so tiempos stays empty and the percentile block is skipped.
    if (!obs::foto(a, op)["conectado"].get<bool>()) s.SkipWithError("OBS falso no contesta");
    std::vector<double> tiempos;
    for (auto _ : s) {
        const auto t0 = Reloj::now();
        benchmark::DoNotOptimize(obs::foto(a, op));
        // Each snapshot is timed separately because the library reports a mean, from which no
        // percentile can be taken.
        tiempos.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - t0).count());
    }
    std::sort(tiempos.begin(), tiempos.end());
    if (!tiempos.empty()) {
        s.counters["p50_us"] = tiempos[tiempos.size() / 2];
        // Index into the sorted times: 1000 samples read position 990 for p99 and 500 for the
        // median, while a single sample reads position 0 for both.
        s.counters["p99_us"] = tiempos[std::min(tiempos.size() - 1, tiempos.size() * 99 / 100)];
    }
    s.counters["fotos_s"] = benchmark::Counter(static_cast<double>(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FotoObsTodo)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BotonEscena(benchmark::State& s) {
    Escritorio escritorio;
    pruebas::ObsFalso o("banco");
    const Json a = ajustes(o);
    // Argument 0 keeps the connection between presses and 1 drops it before each. Even with 0 the
    // first press has to connect, since Escritorio has just cleared the state, and that cost is
    // averaged in.
    const bool nueva = s.range(0) != 0;
    for (auto _ : s) {
        // Left inside the timed loop, so the figure covers dropping the old connection as well as
        // opening the new one.
        if (nueva) obs::detalle::_olvidar_ahora();
        benchmark::DoNotOptimize(obs::ejecutar("obs_escena", "Juego", a));
    }
    s.SetLabel(nueva ? "conexion nueva" : "conexion guardada");
}
// Real time is used because a press mostly waits for the server's answer, which this thread's
// processor time would not show.
BENCHMARK(BM_BotonEscena)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// One tablet's push tick with the sound readings: the master level every
// tick, the song every second tick and the notification poll on the others,
// beside the same page of 12 live tiles as the plain tick's benchmark. Once
// on the fake desktop, once with the real sound server's client against a
// private PulseAudio (processor time of this process only).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apoyo/pulse_privado.hpp"
#include "comun/documento.hpp"
#include "comun/json.hpp"
#include "plataforma/plataforma.hpp"
#include "servidor/empuje.hpp"
#include "mosaicos.hpp"

using namespace kestrin;
using namespace kestrin::servidor;

namespace {

// The initialiser of the static local runs once, on the first call, so every benchmark and every
// repeat of one reads the same files. The process id in the folder's name keeps two runs at the
// same time from writing over each other.
std::filesystem::path carpeta() {
    static std::filesystem::path c = [] {
        auto d = std::filesystem::temp_directory_path() / ("kestrin-banco-sonido-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "falsa");
        const Json botones = bancos::botones_en_vivo();
        Json doc = {{"clave", "ABCDEF"},
                    {"paginas", Json::array({{{"nombre", "Sistema"}, {"botones", botones}}})},
                    {"ajustes", {{"funciones", {{"avisos", true}}}, {"avisos", {{"apps", {"WhatsApp", "Discord"}}}}}}};
        documento::escribir_config(d / "config.json", doc);
        Json sesiones = Json::array();
        Json procesos = Json::array();
        // Session i carries the pid of process i (100 to 105), so each sound session belongs to a
        // program that the same fake desktop lists.
        for (int i = 0; i < 6; ++i) {
            procesos.push_back(
                {{"pid", 100 + i}, {"nombre", "programa" + std::to_string(i) + ".exe"}, {"memoria", 1 << 26}});
            sesiones.push_back({{"id", "s" + std::to_string(i)}, {"pid", 100 + i}, {"nivel", 0.5}});
        }
        Json avisos = Json::array();
        for (int i = 0; i < 5; ++i)
            avisos.push_back({{"id", i + 1}, {"app", "WhatsApp"}, {"textos", {"Hola", "qué tal"}}});
        Json estado = {
            {"procesos", procesos},
            {"audio", {{"salida", {{"nivel", 0.375}}}, {"micro", {{"silencio", false}}}, {"sesiones", sesiones}}},
            {"medios",
             {{"sesion", {{"titulo", "Canción"}, {"artista", "Grupo"}, {"app", "spotify"}, {"estado", "Playing"}}}}},
            {"notificaciones", {{"acceso", "si"}, {"lista", avisos}}}};
        // The stream is a temporary: the file is closed at the end of this statement, before the
        // folder's path is handed to a reader.
        std::ofstream(d / "falsa" / "estado.json") << estado.dump();
        return d;
    }();
    return c;
}

// The body both benchmarks share. The caller picks the platform backend first, since the sources
// are taken from it as it stands; the view name decides which page the tablet is on.
void ticks(benchmark::State& s, const std::string& vista) {
    empuje::Fuentes f = empuje::fuentes();
    const auto doc = carpeta() / "config.json";
    // Only the configuration's source is replaced, so the ticks read this folder's config.json;
    // the other sources stay as they came.
    f.cargar_config = [doc] { return documento::de_memoria(documento::leer_config(doc)); };
    auto v = std::make_shared<empuje::Vista>();
    v->poner(vista);
    std::size_t bytes = 0;
    // One loop object serves all the iterations, so what it keeps from one tick to the next
    // carries over, and building it is not timed.
    empuje::Bucle bucle(f, v);
    for (auto _ : s)
        for (const auto& m : bucle.tick().mensajes) bytes += json::escribir_compacto(m).size();
    // The counter is the total divided by the iterations: 3,000 bytes over 10 ticks are shown as
    // 300.
    s.counters["bytes_por_tick"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_TickConSonidoFalso(benchmark::State& s, const char* vista) {
    ::setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta() / "falsa").c_str(), 1);
    plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
    ticks(s, vista);
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
}

// The private server is a local object, so it outlives the loop inside ticks() and ends with this
// function.
void BM_TickConPulseAudio(benchmark::State& s, const char* vista) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    pruebas::PulsePrivado pulse;
    // SkipWithError only marks the run as failed and does not leave the function, hence the
    // return: no tick is measured without the private server.
    if (!pulse.listo()) {
        s.SkipWithError(("Sin PulseAudio privado: " + pulse.motivo()).c_str());
        return;
    }
    for (const char* p : {"Discord.exe", "obs64.exe", "setup.EXE"}) pulse.reproducir(p, 0.5);
    ticks(s, vista);
}

// The second argument only names the case (BM_TickConSonidoFalso/botones); the quoted one is what
// arrives as the view.
BENCHMARK_CAPTURE(BM_TickConSonidoFalso, botones, "botones")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TickConSonidoFalso, mezclador, "mezclador")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TickConPulseAudio, botones, "botones")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TickConPulseAudio, mezclador, "mezclador")->Unit(benchmark::kMicrosecond);

}  // namespace

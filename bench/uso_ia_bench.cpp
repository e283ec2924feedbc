// The AI usage summary over the logs of 3 providers × 20 files × 5,000
// lines: a cold build (every file parsed) and a rebuild with every file
// unchanged (past the summary's 20 s, so only the file cache helps).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

#include "apoyo/apoyo.hpp"
#include "comun/carpeta_usuario.hpp"
#include "modulos/uso_ia.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

constexpr int ARCHIVOS = 20;
constexpr int LINEAS = 5000;

double reloj() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

std::string iso(std::time_t t) {
    std::tm u{};
    ::gmtime_r(&t, &u);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.123Z", &u);
    return buf;
}

// The fixture home, written once for the whole run.
const fs::path& casa() {
    static pruebas::CarpetaTemporal carpeta;
    static const fs::path c = [] {
        const fs::path h = carpeta / "casa";
        const std::time_t ahora = std::time(nullptr);
        for (int f = 0; f < ARCHIVOS; ++f) {
            std::string claude, codex, copilot;
            for (int i = 0; i < LINEAS; ++i) {
                const std::string ts = iso(ahora - (f * LINEAS + i) * 7);
                const std::string n = std::to_string(f * LINEAS + i);
                claude += R"({"parentUuid":"p)" + n + R"(","type":"assistant","uuid":"u)" + n + R"(","timestamp":")" +
                          ts + R"(","message":{"id":"msg_)" + n +
                          R"(","role":"assistant","usage":{"input_tokens":12,"cache_creation_input_tokens":340,)"
                          R"("cache_read_input_tokens":25000,"output_tokens":410}}})"
                          "\n";
                codex +=
                    R"({"timestamp":")" + ts +
                    R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)"
                    R"({"total_tokens":99999},"last_token_usage":{"input_tokens":900,"output_tokens":80,"total_tokens":980}},)"
                    R"("rate_limits":{"primary":{"used_percent":12.0,"window_minutes":300,"resets_at":1900000000}}}})"
                    "\n";
                copilot += R"({"type":"session.usage_record","id":"c)" + n + R"(","timestamp":")" + ts +
                           R"(","data":{"usage":{"inputTokens":1200,"outputTokens":300,"model":"gpt"}}})"
                           "\n";
            }
            const std::string nombre = "sesion-" + std::to_string(f) + ".jsonl";
            pruebas::escribir(h / ".claude" / "projects" / ("p" + std::to_string(f % 4)) / nombre, claude);
            pruebas::escribir(h / ".codex" / "sessions" / "2025" / std::to_string(f % 5) / nombre, codex);
            pruebas::escribir(h / ".copilot" / "session-state" / nombre, copilot);
        }
        return h;
    }();
    return c;
}

}  // namespace

static void BM_ResumenEnFrio(benchmark::State& estado) {
    uso_ia::detalle::fijar_casa_para_tests(casa());
    for (auto _ : estado) {
        uso_ia::detalle::olvidar_para_tests();
        benchmark::DoNotOptimize(uso_ia::detalle::_resumen(reloj()));
    }
    uso_ia::detalle::olvidar_para_tests();
    uso_ia::detalle::fijar_casa_para_tests(carpeta_usuario::casa());
}
BENCHMARK(BM_ResumenEnFrio)->Unit(benchmark::kMillisecond);

static void BM_ResumenArchivosSinCambios(benchmark::State& estado) {
    uso_ia::detalle::fijar_casa_para_tests(casa());
    uso_ia::detalle::olvidar_para_tests();
    double t = reloj();
    uso_ia::detalle::_resumen(t);
    for (auto _ : estado) {
        t += uso_ia::VIDA_RESUMEN + 1;  // past the summary's lifetime: a new build
        benchmark::DoNotOptimize(uso_ia::detalle::_resumen(t));
    }
    uso_ia::detalle::olvidar_para_tests();
    uso_ia::detalle::fijar_casa_para_tests(carpeta_usuario::casa());
}
BENCHMARK(BM_ResumenArchivosSinCambios)->Unit(benchmark::kMillisecond);

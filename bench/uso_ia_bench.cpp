// The AI usage summary over the logs of 3 providers × 20 files × 5,000
// lines: a cold build (every file parsed) and a rebuild with every file
// unchanged (past the summary's 20 s, so only the file cache helps).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "apoyo/apoyo.hpp"
#include "comun/carpeta_usuario.hpp"
#include "comun/json.hpp"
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

// ---- Against a plain script, over logs shaped like Claude Code's ----

namespace {

// One exchange as Claude Code logs it: the user's turn with a tool's long
// output, then the assistant's message in two lines (one per content
// block) that repeat its id and usage.
// The first `n` bytes or a little fewer, never cutting an escape in two.
std::string cortado(const std::string& s, std::size_t n) {
    // Nor a character: a cut before a continuation byte moves back to its lead.
    while (n > 0 && (s[n - 1] == '\\' || (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)) --n;
    return s.substr(0, n);
}

std::string intercambio(std::size_t n, const std::string& ts, std::size_t relleno) {
    static const std::string trozo =
        R"(línea de salida con \"comillas\", tabs\t y saltos\n, código: for (int i = 0; i < n; ++i) { x[i] = y[i]; }\n)";
    std::string contenido;
    while (contenido.size() < relleno) contenido += trozo;
    const std::string id = std::to_string(n);
    std::string r =
        R"({"parentUuid":"p)" + id +
        R"(","isSidechain":false,"userType":"external","cwd":"/home/u/proyecto",)"
        R"("sessionId":"s-1","version":"1.0.51","type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_)" +
        id + R"(","type":"tool_result","content":")" + contenido + R"("}]},"uuid":"q)" + id + R"(","timestamp":")" +
        ts + "\"}\n";
    for (int bloque = 0; bloque < 2; ++bloque)
        r +=
            R"({"parentUuid":"q)" + id +
            R"(","isSidechain":false,"userType":"external","cwd":"/home/u/proyecto",)"
            R"("sessionId":"s-1","version":"1.0.51","type":"assistant","message":{"id":"msg_)" +
            id +
            R"(","type":"message","role":"assistant","model":"claude-sonnet-4","content":[{"type":"text","text":")" +
            cortado(contenido, relleno / 4) +
            R"("}],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":4,"cache_creation_input_tokens":1234,)"
            R"("cache_read_input_tokens":23456,"output_tokens":321,"service_tier":"standard"}},"requestId":"req_)" +
            id + R"(","uuid":"a)" + id + "-" + std::to_string(bloque) + R"(","timestamp":")" + ts + "\"}\n";
    return r;
}

// A home with `archivos` Claude logs of about `bytes` in all, written once.
fs::path casa_claude(const char* nombre, std::size_t bytes, int archivos) {
    static pruebas::CarpetaTemporal carpeta;
    const fs::path h = carpeta / nombre;
    if (fs::exists(h)) return h;
    const std::time_t ahora = std::time(nullptr);
    std::size_t n = 0;
    for (int f = 0; f < archivos; ++f) {
        const fs::path ruta =
            h / ".claude" / "projects" / ("p" + std::to_string(f % 5)) / ("s" + std::to_string(f) + ".jsonl");
        fs::create_directories(ruta.parent_path());
        std::FILE* out = std::fopen(ruta.c_str(), "wb");
        std::size_t escrito = 0;
        while (escrito < bytes / static_cast<std::size_t>(archivos)) {
            // Within the last six days, so that every usage is in the card's week.
            const std::string l =
                intercambio(n, iso(ahora - static_cast<std::time_t>(n * 37 % (6 * 86400))), 600 + n * 131 % 5000);
            std::fwrite(l.data(), 1, l.size(), out);
            escrito += l.size();
            ++n;
        }
        std::fclose(out);
    }
    return h;
}

std::int64_t semana_de(const Json& resumen) {
    for (const auto& c : resumen["tarjetas"])
        if (c["id"] == "claude") return c["semana"].get<std::int64_t>();
    return -1;
}

std::int64_t semana_del_guion(const fs::path& h, double ahora, double& segundos) {
    const char* raiz = std::getenv("KESTRIN_RAIZ");
    const fs::path guion = fs::path(raiz ? raiz : KESTRIN_FUENTES) / "bench" / "uso_ia_guion.py";
    const std::string orden = "python3 '" + guion.string() + "' '" + h.string() + "' " + std::to_string(ahora);
    const auto t0 = std::chrono::steady_clock::now();
    std::FILE* p = ::popen(orden.c_str(), "r");
    std::string salida;
    char buf[4096];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) salida.append(buf, n);
    if (p) ::pclose(p);
    segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    try {
        std::int64_t s = 0;
        const Json r = json::leer(salida);
        for (const auto& d : r["dias"]) s += d.get<std::int64_t>();
        return s;
    } catch (const std::exception&) {
        return -2;
    }
}

long kib_de(const char* campo) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char linea[256];
    long r = -1;
    while (f && std::fgets(linea, sizeof linea, f))
        if (std::strncmp(linea, campo, std::strlen(campo)) == 0) r = std::atol(linea + std::strlen(campo));
    if (f) std::fclose(f);
    return r;
}

}  // namespace

// The first read of a 50 MB set (10 files), beside the plain script's time
// over the same files; `iguales` is 1 when both give the same week.
static void BM_PrimeraLectura50MBFrenteAlGuion(benchmark::State& estado) {
    const fs::path h = casa_claude("50mb", 50u << 20, 10);
    uso_ia::detalle::fijar_casa_para_tests(h);
    std::int64_t semana = 0;
    for (auto _ : estado) {
        uso_ia::detalle::olvidar_para_tests();
        semana = semana_de(uso_ia::detalle::_resumen(reloj()));
    }
    double guion = 0;
    const std::int64_t suya = semana_del_guion(h, reloj(), guion);
    estado.counters["guion_ms"] = guion * 1000;
    estado.counters["iguales"] = suya == semana ? 1 : 0;
    estado.counters["semana"] = static_cast<double>(semana);
    estado.counters["semana_guion"] = static_cast<double>(suya);
    uso_ia::detalle::olvidar_para_tests();
    uso_ia::detalle::fijar_casa_para_tests(carpeta_usuario::casa());
}
BENCHMARK(BM_PrimeraLectura50MBFrenteAlGuion)->Unit(benchmark::kMillisecond)->Iterations(3);

// One session file of 1 GiB: the memory the read takes above what the
// program held before it (peak resident set, reset just before).
static void BM_SesionDe1GiBMemoria(benchmark::State& estado) {
    const fs::path h = casa_claude("1gib", 1u << 30, 1);
    uso_ia::detalle::fijar_casa_para_tests(h);
    long pico = 0;
    for (auto _ : estado) {
        uso_ia::detalle::olvidar_para_tests();
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);  // the peak back to the present size
            std::fclose(f);
        }
        const long antes = kib_de("VmRSS:");
        benchmark::DoNotOptimize(uso_ia::detalle::_resumen(reloj()));
        pico = kib_de("VmHWM:") - antes;
    }
    estado.counters["MB_sobre_reposo"] = static_cast<double>(pico) / 1024.0;
    double guion = 0;
    const std::int64_t suya = semana_del_guion(h, reloj(), guion);
    estado.counters["guion_ms"] = guion * 1000;
    estado.counters["iguales"] = suya == semana_de(uso_ia::detalle::_resumen(reloj() + 100)) ? 1 : 0;
    uso_ia::detalle::olvidar_para_tests();
    uso_ia::detalle::fijar_casa_para_tests(carpeta_usuario::casa());
}
BENCHMARK(BM_SesionDe1GiBMemoria)->Unit(benchmark::kMillisecond)->Iterations(1);

// The Linux desktop: a "lock" press reaching logind (a fake one on a private
// system bus), and listing the Start-menu apps of 500 desktop entries.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "apoyo/dbus_privado.hpp"
#include "comun/json.hpp"
#include "comun/programa.hpp"
#include "plataforma/menu_inicio.hpp"
#include "plataforma/plataforma.hpp"
#include "servidor/acciones.hpp"

using namespace kestrin;
namespace dbus = plataforma::dbus;

namespace {

using Reloj = std::chrono::steady_clock;

// `con_sesion`: the session id comes from XDG_SESSION_ID; without it logind
// is asked for the caller's session first (two more calls).
void pulsar_bloquear(benchmark::State& s, bool con_sesion) {
    // Declared first so that it is destroyed last, after the fake logind that is connected to it.
    // The check comes before the global settings are changed, so the early return has nothing to
    // undo.
    pruebas::BusPrivado bus;
    if (!bus.listo()) {
        s.SkipWithError(("Sin dbus-daemon: " + bus.motivo()).c_str());
        return;
    }
    pruebas::CarpetaTemporal carpeta;
    programa::fijar_prueba_para_tests(9000);
    programa::fijar_carpeta(carpeta.ruta());
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    // The press and the fake logind must be given the same bus address, or LockSession would never
    // reach the handler below.
    pruebas::VariableTemporal sistema("KESTRIN_BUS_SISTEMA", bus.direccion());
    pruebas::VariableTemporal sesion("XDG_SESSION_ID", con_sesion ? std::optional<std::string>("c7") : std::nullopt);
    pruebas::escribir(
        carpeta / "config.json",
        R"({"clave": "ABC123", "paginas": [{"nombre": "P", "botones": [{"id": "b", "accion": "sistema", "valor": "bloquear"}]}]})");

    // Atomic, so the handler may store the arrival time from a different thread than the one
    // running the loop.
    std::atomic<std::int64_t> llegada{0};
    pruebas::ServicioFalso logind(bus.direccion(), "org.freedesktop.login1");
    const char* const GESTOR = "org.freedesktop.login1.Manager";
    // Signatures are in D-Bus notation: LockSession takes a string and returns nothing, while
    // GetSessionByPID takes an unsigned 32-bit number and returns an object path. The time is
    // stored before the reply is returned, so the counter leaves out the way back.
    logind.servir("/org/freedesktop/login1", {{GESTOR, "LockSession", "s", "",
                                               [&](const dbus::Mensaje&) {
                                                   llegada = Reloj::now().time_since_epoch().count();
                                                   return Json::array();
                                               }},
                                              {GESTOR, "GetSessionByPID", "u", "o", [](const dbus::Mensaje&) {
                                                   return Json::array({"/org/freedesktop/login1/session/c7"});
                                               }}});
    // The path is the one GetSessionByPID returns, and its Id is the same "c7" that XDG_SESSION_ID
    // carries in the other variant, so both end up locking the same session.
    logind.servir("/org/freedesktop/login1/session/c7", {},
                  {{"org.freedesktop.login1.Session", "Id", "s", [] { return Json("c7"); }}});

    const Json mensaje = {{"tipo", "boton"}, {"id", "b"}};
    double hasta_logind = 0;
    for (auto _ : s) {
        const auto inicio = Reloj::now().time_since_epoch().count();
        // Any other answer ends the run, because llegada could still hold the time of an earlier
        // press and spoil the sum.
        if (servidor::boton(mensaje) != "PC bloqueado") {
            s.SkipWithError("La pulsación no bloqueó");
            break;
        }
        hasta_logind += static_cast<double>(llegada.load() - inicio);
    }
    // The clock counts nanoseconds here, so 1000 converts to microseconds, and kAvgIterations
    // divides by the presses: 900000 ns over 3 presses shows as 300.
    s.counters["hasta_logind_us"] = benchmark::Counter(hasta_logind / 1000.0, benchmark::Counter::kAvgIterations);
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    programa::fijar_prueba_para_tests(0);
}

void BM_BloquearHastaLogind(benchmark::State& s) { pulsar_bloquear(s, true); }
BENCHMARK(BM_BloquearHastaLogind)->Unit(benchmark::kMicrosecond);

void BM_BloquearBuscandoLaSesion(benchmark::State& s) { pulsar_bloquear(s, false); }
BENCHMARK(BM_BloquearBuscandoLaSesion)->Unit(benchmark::kMicrosecond);

void BM_ListarAppsDe500Entradas(benchmark::State& s) {
    pruebas::CarpetaTemporal carpeta;
    for (int i = 0; i < 500; ++i)
        pruebas::escribir(carpeta / "casa" / "applications" / ("org.ejemplo.App" + std::to_string(i) + ".desktop"),
                          "[Desktop Entry]\nType=Application\nName=App " + std::to_string(i) +
                              "\nName[es]=Aplicación " + std::to_string(i) + "\nComment=Una de tantas\nExec=app" +
                              std::to_string(i) + " %U\nIcon=app\nCategories=Utility;\n");
    pruebas::VariableTemporal casa("XDG_DATA_HOME", (carpeta / "casa").string());
    // Points at a folder that is not created here. Left unset, the standard default would bring in
    // the machine's own applications and the count would no longer be 500.
    pruebas::VariableTemporal dirs("XDG_DATA_DIRS", (carpeta / "nada").string());
    pruebas::VariableTemporal lengua("LANG", "es_ES.UTF-8");
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    std::size_t n = 0;
    for (auto _ : s) {
        const std::string l = plataforma::menu_inicio::listar();
        // Parsing the list to count it is part of the timed work. The count is checked after the
        // loop, on the last listing.
        n = json::leer(l).size();
        benchmark::DoNotOptimize(l);
    }
    if (n != 500) s.SkipWithError("No salieron las 500 apps");
}
BENCHMARK(BM_ListarAppsDe500Entradas)->Unit(benchmark::kMillisecond);

}  // namespace

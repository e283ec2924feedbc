// The backend in force, and the one place that chooses each desktop area's.
#include "plataforma/plataforma.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "comun/programa.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/audio.hpp"
#include "plataforma/bandeja.hpp"
#include "plataforma/captura.hpp"
#include "plataforma/carpetas.hpp"
#include "plataforma/energia.hpp"
#include "plataforma/epic.hpp"
#include "plataforma/equipo.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/estadisticas.hpp"
#include "plataforma/iconos.hpp"
#include "plataforma/instalados.hpp"
#include "plataforma/medios.hpp"
#include "plataforma/menu_inicio.hpp"
#include "plataforma/notificaciones_entrantes.hpp"
#include "plataforma/notificaciones_salientes.hpp"
#include "plataforma/portapapeles.hpp"
#include "plataforma/procesos.hpp"
#include "plataforma/red.hpp"
#include "plataforma/reproductor.hpp"
#include "plataforma/steam.hpp"
#include "plataforma/teclado.hpp"
#include "plataforma/ventanas.hpp"

namespace kestrin::plataforma {

namespace {
// The choice shared by the whole program: -1 until someone asks, then a Backend as an int (LINUX
// 0, NINGUNA 1, FALSA 2). It is atomic because different threads may ask for a backend.
std::atomic<int> elegido{-1};

// The test check comes first, so in a normal run the environment variable is not even looked at
// and cannot swap the real desktop for the fake one.
Backend leer_backend() {
    if (!programa::es_prueba()) return Backend::LINUX;
    const char* v = std::getenv("KESTRIN_PLATAFORMA");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    std::string s = v ? v : "";
    if (s == "falsa") return Backend::FALSA;
    if (s == "ninguna") return Backend::NINGUNA;
    // Reached with "linux", with nothing set and with any other spelling: the match is exact, so
    // "Falsa" also ends here.
    return Backend::LINUX;
}
}  // namespace

// Reads the environment on the first call and answers from memory afterwards. Two threads may both
// find -1 and both read; with an unchanged environment they store the same value, so no lock is
// needed.
Backend backend() {
    int e = elegido.load();
    if (e < 0) {
        e = static_cast<int>(leer_backend());
        elegido = e;
    }
    return static_cast<Backend>(e);
}

// The views point at string literals, so they stay valid for the whole run. The texts are the same
// ones leer_backend accepts.
std::string_view nombre(Backend b) {
    switch (b) {
        case Backend::LINUX:
            return "linux";
        case Backend::NINGUNA:
            return "ninguna";
        case Backend::FALSA:
            return "falsa";
    }
    // Only a value cast from outside the enum gets here; without this return the function would
    // end with no result.
    return "linux";
}

// Replaces the choice even after it has been made. The next escritorio() call follows it, but a
// reference obtained earlier still points to the former backend.
void fijar_backend_para_tests(Backend b) { elegido = static_cast<int>(b); }

namespace {

// The one place that chooses a backend: the area's Linux one, its fake one,
// or the interface's defaults (no desktop).
template <class E>
E& segun_backend(E& (*en_linux)(), E& (*en_falsa)()) {
    // One object per interface type, built at the first call whatever the backend and kept until
    // exit, so the returned reference does not dangle. E must therefore be constructible without
    // arguments, with a default for each virtual method.
    static E ninguna;
    // The backends arrive as functions, not objects, so only the chosen one is called and asking
    // for the fake desktop does not start the Linux one. The switch runs at each call, which lets
    // a test change backend midway.
    switch (backend()) {
        case Backend::LINUX:
            return en_linux();
        case Backend::FALSA:
            return en_falsa();
        case Backend::NINGUNA:
            break;
    }
    return ninguna;
}

}  // namespace

// Each definition from here on completes the escritorio() that an area's header declares. E is
// deduced from both functions, so a Linux and a fake backend returning different interface types
// do not compile.
abrir::Escritorio& abrir::escritorio() { return segun_backend(en_linux::abrir, falsa::abrir); }
audio::Escritorio& audio::escritorio() { return segun_backend(en_linux::audio, falsa::audio); }
bandeja::Escritorio& bandeja::escritorio() { return segun_backend(en_linux::bandeja, falsa::bandeja); }
captura::Escritorio& captura::escritorio() { return segun_backend(en_linux::captura, falsa::captura); }
carpetas::Escritorio& carpetas::escritorio() { return segun_backend(en_linux::carpetas, falsa::carpetas); }
energia::Escritorio& energia::escritorio() { return segun_backend(en_linux::energia, falsa::energia); }
// The fake desktop looks where Linux does (a test points WINEPREFIX at its folder).
epic::Escritorio& epic::escritorio() { return segun_backend(en_linux::epic, en_linux::epic); }
equipo::Escritorio& equipo::escritorio() { return segun_backend(en_linux::equipo, falsa::equipo); }
estadisticas::Escritorio& estadisticas::escritorio() {
    return segun_backend(en_linux::estadisticas, falsa::estadisticas);
}
iconos::Escritorio& iconos::escritorio() { return segun_backend(en_linux::iconos, falsa::iconos); }
instalados::Escritorio& instalados::escritorio() { return segun_backend(en_linux::instalados, falsa::instalados); }
medios::Escritorio& medios::escritorio() { return segun_backend(en_linux::medios, falsa::medios); }
menu_inicio::Escritorio& menu_inicio::escritorio() { return segun_backend(en_linux::menu_inicio, falsa::menu_inicio); }
// Both notification areas name their interface Escritorio, but the types are distinct, so each has
// its own defaults object.
notificaciones_entrantes::Escritorio& notificaciones_entrantes::escritorio() {
    return segun_backend(en_linux::notificaciones_entrantes, falsa::notificaciones_entrantes);
}
notificaciones_salientes::Escritorio& notificaciones_salientes::escritorio() {
    return segun_backend(en_linux::notificaciones_salientes, falsa::notificaciones_salientes);
}
portapapeles::Escritorio& portapapeles::escritorio() {
    return segun_backend(en_linux::portapapeles, falsa::portapapeles);
}
procesos::Escritorio& procesos::escritorio() { return segun_backend(en_linux::procesos, falsa::procesos); }
red::Escritorio& red::escritorio() { return segun_backend(en_linux::red, falsa::red); }
reproductor::Escritorio& reproductor::escritorio() { return segun_backend(en_linux::reproductor, falsa::reproductor); }
// The fake desktop looks where Linux does (a test points HOME at its folder).
steam::Escritorio& steam::escritorio() { return segun_backend(en_linux::steam, en_linux::steam); }
teclado::Escritorio& teclado::escritorio() { return segun_backend(en_linux::teclado, falsa::teclado); }
ventanas::Escritorio& ventanas::escritorio() { return segun_backend(en_linux::ventanas, falsa::ventanas); }

}  // namespace kestrin::plataforma

/*
 * Declares, for each desktop area, the functions that hand out its Linux and fake backends as
 * references to that area's Escritorio. The classes are only forward-declared, so including this
 * pulls in no area's header. Code that calls a method on a returned backend, or defines one of
 * these functions by returning a derived object, needs the area's own header for the full class.
 */
#pragma once
// Each desktop area's backends, for the start-up choice (plataforma.cpp):
// the Linux one is defined in plataforma/linux/<area>.cpp, the fake one in
// plataforma/falsa/<area>.cpp.
namespace kestrin::plataforma {

namespace abrir {
// Each area has its own Escritorio, a separate type despite the shared name, so the namespace
// around each declaration decides which interface is meant.
class Escritorio;
}
namespace audio {
class Escritorio;
}
namespace bandeja {
class Escritorio;
}
namespace captura {
class Escritorio;
}
namespace carpetas {
class Escritorio;
}
namespace energia {
class Escritorio;
}
namespace epic {
class Escritorio;
}
namespace equipo {
class Escritorio;
}
namespace estadisticas {
class Escritorio;
}
namespace iconos {
class Escritorio;
}
namespace instalados {
class Escritorio;
}
namespace medios {
class Escritorio;
}
namespace menu_inicio {
class Escritorio;
}
namespace notificaciones_entrantes {
class Escritorio;
}
namespace notificaciones_salientes {
class Escritorio;
}
namespace portapapeles {
class Escritorio;
}
namespace procesos {
class Escritorio;
}
namespace red {
class Escritorio;
}
namespace reproductor {
class Escritorio;
}
namespace steam {
class Escritorio;
}
namespace teclado {
class Escritorio;
}
namespace ventanas {
class Escritorio;
}

namespace en_linux {

// Function and namespace share a name. Lookup before :: ignores functions, so abrir::Escritorio
// still finds the outer namespace after abrir() is declared here.
abrir::Escritorio& abrir();
audio::Escritorio& audio();
bandeja::Escritorio& bandeja();
captura::Escritorio& captura();
carpetas::Escritorio& carpetas();
energia::Escritorio& energia();
epic::Escritorio& epic();
equipo::Escritorio& equipo();
estadisticas::Escritorio& estadisticas();
iconos::Escritorio& iconos();
instalados::Escritorio& instalados();
medios::Escritorio& medios();
menu_inicio::Escritorio& menu_inicio();
notificaciones_entrantes::Escritorio& notificaciones_entrantes();
notificaciones_salientes::Escritorio& notificaciones_salientes();
portapapeles::Escritorio& portapapeles();
procesos::Escritorio& procesos();
red::Escritorio& red();
reproductor::Escritorio& reproductor();
steam::Escritorio& steam();
teclado::Escritorio& teclado();
ventanas::Escritorio& ventanas();

}  // namespace en_linux

namespace falsa {

// The same names as in en_linux, told apart by the enclosing namespace. The list is shorter: epic
// and steam have no entry, so a choice made area by area cannot assume a fake for each.
abrir::Escritorio& abrir();
audio::Escritorio& audio();
bandeja::Escritorio& bandeja();
captura::Escritorio& captura();
carpetas::Escritorio& carpetas();
energia::Escritorio& energia();
equipo::Escritorio& equipo();
estadisticas::Escritorio& estadisticas();
iconos::Escritorio& iconos();
instalados::Escritorio& instalados();
medios::Escritorio& medios();
menu_inicio::Escritorio& menu_inicio();
notificaciones_entrantes::Escritorio& notificaciones_entrantes();
notificaciones_salientes::Escritorio& notificaciones_salientes();
portapapeles::Escritorio& portapapeles();
procesos::Escritorio& procesos();
red::Escritorio& red();
reproductor::Escritorio& reproductor();
teclado::Escritorio& teclado();
ventanas::Escritorio& ventanas();

}  // namespace falsa
}  // namespace kestrin::plataforma

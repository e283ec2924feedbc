/*
 * Lets start-up code name the fake backend of each area without including the areas' full headers.
 * Every Escritorio is declared by name only, which is enough to return a reference but not to call
 * a method on it. The classes all share that name and differ by namespace alone.
 */
#pragma once
// The fake desktop of each area, for the start-up choice
// (plataforma.cpp); each is defined in this folder's file of its area.
namespace kestrin::plataforma {

namespace audio {
class Escritorio;
}
namespace procesos {
class Escritorio;
}
namespace estadisticas {
class Escritorio;
}
namespace abrir {
class Escritorio;
}
namespace notificaciones_salientes {
class Escritorio;
}
namespace equipo {
class Escritorio;
}
namespace instalados {
class Escritorio;
}
namespace menu_inicio {
class Escritorio;
}
namespace teclado {
class Escritorio;
}
namespace portapapeles {
class Escritorio;
}
namespace captura {
class Escritorio;
}
namespace carpetas {
class Escritorio;
}
namespace red {
class Escritorio;
}
namespace iconos {
class Escritorio;
}
namespace notificaciones_entrantes {
class Escritorio;
}
namespace bandeja {
class Escritorio;
}
namespace ventanas {
class Escritorio;
}
namespace medios {
class Escritorio;
}
namespace energia {
class Escritorio;
}
namespace reproductor {
class Escritorio;
}

namespace falsa {

// The caller gets a reference and owns nothing; audio(), for example, builds its object on the
// first call and returns the same one afterwards. The functions bear the names of the area
// namespaces, which works because a name before :: is looked up among namespaces and types, not
// functions.
audio::Escritorio& audio();
procesos::Escritorio& procesos();
estadisticas::Escritorio& estadisticas();
abrir::Escritorio& abrir();
notificaciones_salientes::Escritorio& notificaciones_salientes();
equipo::Escritorio& equipo();
instalados::Escritorio& instalados();
menu_inicio::Escritorio& menu_inicio();
teclado::Escritorio& teclado();
portapapeles::Escritorio& portapapeles();
captura::Escritorio& captura();
carpetas::Escritorio& carpetas();
red::Escritorio& red();
iconos::Escritorio& iconos();
notificaciones_entrantes::Escritorio& notificaciones_entrantes();
bandeja::Escritorio& bandeja();
ventanas::Escritorio& ventanas();
medios::Escritorio& medios();
energia::Escritorio& energia();
reproductor::Escritorio& reproductor();

}  // namespace falsa
}  // namespace kestrin::plataforma

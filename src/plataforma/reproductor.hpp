#pragma once
// The sound board's player. It is spoken to in the command texts of the
// Windows multimedia control interface, one command per call, each sound
// named by an alias from its open to its close:
//   open "<path>" type mpegvideo alias <alias>
//   setaudio <alias> volume to <0..1000>
//   play <alias>
//   status <alias> mode        -> "playing" while it plays, else "stopped"
//   close <alias>
// Every other reply is "", and so is the reply to a command that failed (an
// unknown alias, a file that does not decode, a path holding a double
// quote, no sound server). Nothing here throws.
//  - linux: libsndfile decodes (MP3 and WAV); libpulse plays one stream on
//    the default output and, when the virtual cable (audio::cable_virtual)
//    is another output, one more on the cable, both at the alias' volume.
//    The streams are fed by a connection of the player's own, whose thread
//    runs while the caller waits for its next command.
//  - ninguna: nothing plays.
//  - falsa: records {"que": "mci", "orden": <command>}; `status` answers
//    "playing" while fewer than the state's "reproductor" {"dura"} seconds
//    (3.0 when missing; read at each question) have passed on the program's
//    clock since `play`, else "stopped".
#include <string>

namespace kestrin::plataforma::reproductor {

std::string orden(const std::string& texto);

// One command, read from its text.
struct Orden {
    enum Tipo { ABRIR, VOLUMEN, TOCAR, ESTADO, CERRAR } tipo = ABRIR;
    std::string alias;
    std::string ruta;  // ABRIR
    int volumen = 0;   // VOLUMEN, 0..1000
};

// What a desktop does with the commands; the defaults play nothing.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    // Every command's text as it came, before it is read.
    virtual void anotar(const std::string&) {}
    // One command at a time (the player's lock is held).
    virtual std::string orden(const Orden&) { return ""; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::reproductor

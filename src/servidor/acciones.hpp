#pragma once
// What a button press does on the PC: the request `boton` and the action
// dispatcher `ejecutar`. Plain blocking functions: the tablet connection runs
// them on a worker thread and sends the text it gets back as a notice.
#include <map>
#include <optional>
#include <string>

#include "comun/documento.hpp"
#include "comun/json.hpp"

namespace kestrin::servidor {

inline constexpr const char* CONFIRMALO = "Confírmalo en la tablet";

// The media actions of the tablet and the keys that stand in for them.
const std::map<std::string, std::string>& TECLAS_MUSICA();

// Runs one action record (a button, its long-press record or a macro step)
// to completion and answers the text of the tablet's notice ("" sends none).
// Blocks for as long as the action takes; catches nothing.
std::string ejecutar(const Json& boton);

// The record that a press of the button runs: its long-press record when the
// message says `larga` and the button has one, else the button itself.
Json registro_de_pulsacion(const Json& boton, const Json& mensaje);

// The first two steps of a press, given the document already read: the record
// to run, or none when no button has the message's `id`; `confirmar` is set
// when the record is dangerous and the message lacks `confirmado` (then the
// tablet gets CONFIRMALO and nothing runs). Errors of the document reach the caller.
// A button pressed as it stands is not copied: the record then lives in the
// document given, and is valid as long as it is.
struct Pulsacion {
    const Json* boton = nullptr;  // the button itself, when that is the record
    std::optional<Json> propio;   // the record built for a long press
    bool confirmar = false;
    const Json* registro() const { return propio ? &*propio : boton; }
};
Pulsacion preparar_boton(const Json& config, const Json& mensaje);
// The same through the snapshot's index of buttons.
Pulsacion preparar_boton(const documento::Instantanea& foto, const Json& mensaje);

// Whether the record runs at once without touching the desktop (so that the
// event loop may run it), the same on every backend: a malformed record and
// one that only carries data; everything that opens, types, starts a
// program, waits or talks to another program is blocking.
bool es_rapida(const Json& registro);

// Runs a prepared record guarded: the result of `ejecutar`, or "Error: "
// followed by the failure's message.
std::string correr_boton(const Json& registro);

// The whole request `boton` on one thread: reads config.json afresh, prepares
// and runs the press; the notice text ("" when nothing is to be sent).
// Failures while reading the document reach the caller.
std::string boton(const Json& mensaje);

// Media control of the tablet's `musica` request: the media session, else
// (when keyboard synthesis is there) the stand-in key. Blocking.
void controlar_musica(const std::string& accion);
// Only the stand-in key, for a caller that asked the media session itself
// and got false.
void pulsar_tecla_musica(const std::string& accion);

}  // namespace kestrin::servidor

#pragma once
// The PC's sound endpoints: the default output's level and mute, the default
// microphone's mute, and the programs that play on the default output, each
// with its own level and mute. Levels are scalars, 1.0 being the device's
// normal volume. Every call looks the devices up anew.
//  - linux: the sound server through libpulse (PulseAudio, or PipeWire's
//    pulse server; never started by us): output = default sink, microphone =
//    default source (a sink's monitor is no microphone), sessions = the
//    default sink's inputs with the process of `application.process.id`;
//  - ninguna: no sound at all (`disponible` false);
//  - falsa: the state's "audio" = {"salida": {"nivel", "silencio"} | null,
//    "micro": {"silencio"} | null, "sesiones": [{"id", "pid", "nivel",
//    "silencio"}], "dispositivos": [names of devices]}; every change is
//    recorded (see each function).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrin::plataforma::audio {

// The device (or the sound server itself) cannot be had. Any other
// exception is a failure after a successful look-up.
class NoDisponible : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Estado {
    double nivel = 0;  // 1.0 = normal volume; linux may read more
    bool silencio = false;
};

struct Sesion {
    std::string id;         // how to address it in the calls below
    std::uint32_t pid = 0;  // 0: no process (system sounds)
    double nivel = 0;
    bool silencio = false;
};

// Whether this desktop has sound endpoints at all (ninguna: false).
bool disponible();

// The default output. Throws NoDisponible when there is none or the sound
// server cannot be reached.
Estado salida();
// The same, for a caller that asks every second: none when there is no
// output or no sound server, with what `salida` would throw in `motivo`.
std::optional<Estado> buscar_salida(std::string& motivo);
// Sets the default output's level. falsa records {"que": "volumen", "nivel"}.
void poner_salida(double nivel);

// Whether the default microphone is muted; none when there is none.
// Throws NoDisponible when the sound server cannot be reached.
std::optional<bool> micro();
// falsa records {"que": "micro", "silencio"}.
void poner_micro(bool silencio);

// The sessions of the default output, in the server's order. Throws
// NoDisponible when they cannot be listed.
std::vector<Sesion> sesiones();
// falsa records {"que": "volumen_app", "sesion", "nivel"}.
void poner_nivel_sesion(const std::string& id, double nivel);
// falsa records {"que": "silencio_app", "sesion", "silencio"}.
void poner_silencio_sesion(const std::string& id, bool silencio);

// A device of the sound server: an output (sink) or an input (source).
struct Dispositivo {
    std::string nombre;       // the server's name of it
    std::string descripcion;  // the name the desktop shows
    bool salida = true;
    bool predeterminado = false;  // the default output (outputs only)
};

// The virtual audio cable: the first output, else the first input, whose
// shown name contains "cable", "voicemeeter" or "virtual" in any letter
// case. None when there is none, and when the devices cannot be listed.
// falsa: the first such name of the state's "dispositivos", as an output.
std::optional<Dispositivo> cable_virtual();

// What a desktop answers for sound; the defaults are a desktop without any.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual bool disponible() { return false; }
    virtual std::optional<Estado> buscar_salida(std::string& motivo) {
        motivo = "No hay sonido en este sistema";
        return std::nullopt;
    }
    virtual void poner_salida(double) {}
    virtual std::optional<bool> micro() { return std::nullopt; }
    virtual void poner_micro(bool) {}
    virtual std::vector<Sesion> sesiones() { throw NoDisponible("No hay sonido en este sistema"); }
    virtual void poner_nivel_sesion(const std::string&, double) {}
    virtual void poner_silencio_sesion(const std::string&, bool) {}
    // Every output, then every input, in the server's order; throws when
    // they cannot be listed.
    virtual std::vector<Dispositivo> dispositivos() { return {}; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::audio

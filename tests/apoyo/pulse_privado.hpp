#pragma once
// A private PulseAudio sound server for one test: its own folder and
// socket, a null sink as the default output and, when asked, a null source
// as the microphone. While it lives, PULSE_SERVER points this process at
// it; programs started by the test get `servidor()` the same way. When it
// cannot start, `listo()` is false and `motivo()` says why (for GTEST_SKIP).
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apoyo/apoyo.hpp"

namespace kestrin::pruebas {

class PulsePrivado {
public:
    explicit PulsePrivado(bool con_micro = true);
    ~PulsePrivado();
    PulsePrivado(const PulsePrivado&) = delete;
    PulsePrivado& operator=(const PulsePrivado&) = delete;

    bool listo() const { return pid_ > 0; }
    const std::string& motivo() const { return motivo_; }
    // "unix:<socket>", for PULSE_SERVER.
    const std::string& servidor() const { return servidor_; }
    static constexpr const char* SALIDA = "kestrin_salida";
    static constexpr const char* MICRO = "kestrin_micro";

    // Runs pactl against this server; true when it exited with 0. Its
    // standard output goes to `salida` when given.
    bool pactl(const std::vector<std::string>& argumentos, std::string* salida = nullptr);

    // A stream playing silence on the default output from a copy of pacat
    // named `programa`, at `nivel` (1.0 = normal volume). Returns its
    // session (the sink input's index) once the server lists it; none when
    // it did not appear.
    std::optional<std::string> reproducir(const std::string& programa, double nivel = 1.0);
    // The pid of the stream of a session that reproducir gave.
    pid_t pid_de(const std::string& sesion) const;
    // Stops the server and starts it again at the same address, as a desktop
    // whose sound server restarts (its streams end).
    void reiniciar();
    // Ends the stream of `sesion` and waits until the server dropped it.
    void parar(const std::string& sesion);

    // The sessions listed now: index -> {"pid", "nivel" (0..1), "silencio"}.
    struct Sesion {
        pid_t pid = 0;
        double nivel = 0;
        bool silencio = false;
        std::vector<double> canales;  // each channel's level (0..1)
    };
    std::map<std::string, Sesion> sesiones();
    // The default output's average level (0..1) and mute.
    std::pair<double, bool> salida();
    // Each channel's level (0..1) of the default output.
    std::vector<double> canales_salida();
    // The microphone's mute.
    bool micro_silenciado();

private:
    bool arrancar();
    CarpetaTemporal carpeta_;
    bool con_micro_ = true;
    std::string servidor_;
    std::string motivo_;
    pid_t pid_ = -1;
    std::optional<std::string> pulse_antes_;
    bool puesto_ = false;  // PULSE_SERVER was set by this fixture
    std::map<std::string, pid_t> flujos_;
};

}  // namespace kestrin::pruebas

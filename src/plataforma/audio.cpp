/*
 * Passes audio requests on to the desktop backend, adding two things of its own: an exception when
 * there is no output to report, and a search for a virtual cable among the devices.
 */
#include "plataforma/audio.hpp"

#include "comun/valores.hpp"

namespace kestrin::plataforma::audio {

bool disponible() { return escritorio().disponible(); }

std::optional<Estado> buscar_salida(std::string& motivo) { return escritorio().buscar_salida(motivo); }

// The text the failed search leaves in `motivo` becomes the exception's message.
Estado salida() {
    std::string motivo;
    if (auto e = buscar_salida(motivo)) return *e;
    throw NoDisponible(motivo);
}

void poner_salida(double nivel) { escritorio().poner_salida(nivel); }

std::optional<bool> micro() { return escritorio().micro(); }

void poner_micro(bool silencio) { escritorio().poner_micro(silencio); }

std::vector<Sesion> sesiones() { return escritorio().sesiones(); }

void poner_nivel_sesion(const std::string& id, double nivel) { escritorio().poner_nivel_sesion(id, nivel); }

void poner_silencio_sesion(const std::string& id, bool silencio) { escritorio().poner_silencio_sesion(id, silencio); }

namespace {

// Matches words inside the description in any letter case, so "CABLE Input" counts.
bool es_cable(const std::string& descripcion) {
    const std::string t = valores::minusculas(descripcion);
    for (const char* palabra : {"cable", "voicemeeter", "virtual"})
        if (t.find(palabra) != std::string::npos) return true;
    return false;
}

}  // namespace

// A device list that fails with a standard exception gives none, the same as no match.
std::optional<Dispositivo> cable_virtual() {
    try {
        // Outputs come first in the list: one wins over any input.
        for (const auto& d : escritorio().dispositivos())
            if (es_cable(d.descripcion)) return d;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace kestrin::plataforma::audio

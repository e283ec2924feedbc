/*
 * Reads and changes the PC's sound through the platform layer, handing results out as JSON or
 * optionals. The setters fetch the present state before they write, so a missing output or
 * microphone ends in no action. Levels are scalars 0..1 on the platform side and whole percentages
 * on the JSON side; escalar and detalle::_leer_nivel convert between the two. Between calls only
 * the last logged failure is kept, shared by the worker threads under cerrojo_fallo.
 */
#include "modulos/audio.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>
#include <vector>

#include "comun/valores.hpp"
#include "plataforma/audio.hpp"
#include "plataforma/procesos.hpp"

namespace kestrin::audio {

namespace pa = plataforma::audio;

namespace {

// The failure of the output last written to the log: a PC without a sound
// server would otherwise log it every second for every tablet.
std::mutex cerrojo_fallo;
std::optional<std::string> ultimo_fallo;

// Compares with the last text alone, so two failures that alternate are logged at each change.
void anotar_fallo(const std::string& texto) {
    std::lock_guard g(cerrojo_fallo);
    if (ultimo_fallo == texto) return;
    ultimo_fallo = texto;
    std::cout << "No pude acceder al volumen: " << texto << std::endl;
}

// Called after a successful lookup, so the same failure is logged afresh if it comes back later.
void sin_fallo() {
    std::lock_guard g(cerrojo_fallo);
    ultimo_fallo.reset();
}

// The output, or none when it cannot be had.
std::optional<pa::Estado> control_general() {
    // This early return neither logs nor clears the noted failure.
    if (!pa::disponible()) return std::nullopt;
    try {
        // A PC without an output says so every second: no exception for it.
        std::string motivo;
        std::optional<pa::Estado> e = pa::buscar_salida(motivo);
        if (e) sin_fallo();
        else anotar_fallo(motivo);
        return e;
    } catch (const std::exception& e) {
        anotar_fallo(e.what());
        return std::nullopt;
    }
}

// Failures of the read become none without a log line, so callers cannot tell them from a missing
// microphone.
std::optional<bool> control_micro() {
    if (!pa::disponible()) return std::nullopt;
    try {
        return pa::micro();
    } catch (...) {
        return std::nullopt;
    }
}

struct SesionConNombre {
    pa::Sesion sesion;
    std::string proceso;
};

// The output's sessions that have a living process, with its name; empty
// when they cannot be listed.
std::vector<SesionConNombre> sesiones() {
    std::vector<SesionConNombre> r;
    if (!pa::disponible()) return r;
    try {
        for (auto& s : pa::sesiones()) {
            if (s.pid == 0) continue;
            auto nombre = plataforma::procesos::nombre(s.pid);
            if (!nombre) continue;
            r.push_back({std::move(s), std::move(*nombre)});
        }
    } catch (...) {
        // A failure halfway drops the rows already gathered: callers get a complete list or an
        // empty one.
        return {};
    }
    return r;
}

// The match is exact, letter case and ".exe" included; a JSON value that is no string matches no
// session.
bool es_de(const SesionConNombre& s, const Json& proceso) { return proceso.is_string() && proceso == s.proceso; }

// 37 becomes 0.37. The ErrorValidacion of _porcentaje passes through to the caller.
double escalar(const Json& porcentaje) { return static_cast<double>(detalle::_porcentaje(porcentaje)) / 100.0; }

}  // namespace

namespace detalle {

std::int64_t _porcentaje(const Json& valor) {
    auto dentro = [](std::int64_t n) { return std::clamp<std::int64_t>(n, 0, 100); };
    switch (valor.type()) {
        case Json::value_t::boolean:
            // true counts as the number 1, so it means one percent, not full volume.
            return valor.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return dentro(valor.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            // Compared while still unsigned, because a value above the signed 64-bit range would
            // not survive the conversion.
            return valor.get<std::uint64_t>() > 100 ? 100 : valor.get<std::int64_t>();
        case Json::value_t::number_float: {
            // Clamped before the cut, so a huge real stays a defined conversion.
            const double d = valor.get<double>();
            if (std::isnan(d)) break;
            // The bounds lie one outside the range and dentro finishes the job: 250.0 becomes 101,
            // then 100, while 99.9 is cut to 99.
            return dentro(static_cast<std::int64_t>(std::trunc(std::clamp(d, -1.0, 101.0))));
        }
        case Json::value_t::string: {
            const std::string& t = valor.get_ref<const std::string&>();
            if (auto n = valores::entero_de_texto(t)) return dentro(*n);
            // A whole number too long for 64 bits is still a whole number.
            std::string ceros = t;
            // Zeros cannot overflow, so this second parse tests the shape alone: twenty nines
            // become twenty zeros and give 100, or 0 with a leading minus.
            std::replace_if(
                ceros.begin(), ceros.end(), [](char c) { return c >= '1' && c <= '9'; }, '0');
            if (valores::entero_de_texto(ceros)) return valores::quitar_blancos(t).rfind('-', 0) == 0 ? 0 : 100;
            break;
        }
        default:
            break;
    }
    // Reached by NaN, null, arrays, objects and texts that hold no whole number.
    throw ErrorValidacion("Ese volumen no es un número entero: " + valores::texto_de(valor));
}

std::int64_t _leer_nivel(double escalar) {
    if (!(escalar > 0)) return 0;  // NaN too
    if (escalar >= 1) return 100;
    return static_cast<std::int64_t>(valores::redondear(escalar * 100));
}

std::string _nombre_visible(const std::string& proceso) {
    std::string n = proceso;
    // "spotify.exe" loses its suffix, while "DISCORD.EXE" keeps it and shows as "Discord.exe".
    if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".exe") == 0) n.resize(n.size() - 4);
    return valores::capitalizar(n);
}

}  // namespace detalle

Json leer_volumen() {
    auto c = control_general();
    if (!c) return Json();
    return detalle::_leer_nivel(c->nivel);
}

void poner_volumen(const Json& porcentaje) {
    if (!control_general()) return;
    pa::poner_salida(escalar(porcentaje));
}

Json mezclador() {
    std::vector<Json> filas;
    std::vector<std::string> vistos;
    for (const auto& s : sesiones()) {
        // The first session supplies the row's level and mute. Further sessions of the program are
        // not shown, though the setters below act on them too.
        if (std::find(vistos.begin(), vistos.end(), s.proceso) != vistos.end()) continue;
        vistos.push_back(s.proceso);
        Json fila = Json::object();
        fila["nombre"] = detalle::_nombre_visible(s.proceso);
        fila["proceso"] = s.proceso;
        fila["volumen"] = detalle::_leer_nivel(s.sesion.nivel);
        fila["silencio"] = s.sesion.silencio;
        filas.push_back(std::move(fila));
    }
    // Byte order of UTF-8 is code-point order; equal names keep their order.
    std::stable_sort(filas.begin(), filas.end(), [](const Json& a, const Json& b) {
        return a["nombre"].get_ref<const std::string&>() < b["nombre"].get_ref<const std::string&>();
    });
    return Json(std::move(filas));
}

void poner_volumen_app(const Json& proceso, const Json& porcentaje) {
    // An invalid percentage throws at the first match, before any session has been changed.
    for (const auto& s : sesiones())
        if (es_de(s, proceso)) pa::poner_nivel_sesion(s.sesion.id, escalar(porcentaje));
}

void silenciar_app(const Json& proceso) {
    // Sessions that differ stay different: one muted and one audible simply swap.
    for (const auto& s : sesiones())
        if (es_de(s, proceso)) pa::poner_silencio_sesion(s.sesion.id, !s.sesion.silencio);
}

std::optional<bool> micro_silenciado() { return control_micro(); }

std::optional<bool> silenciar_micro(std::optional<bool> silenciar) {
    auto actual = control_micro();
    if (!actual) return std::nullopt;
    // The state is read even when an explicit value is given, since that read is what detects a
    // missing microphone.
    const bool nuevo = silenciar ? *silenciar : !*actual;
    pa::poner_micro(nuevo);
    return nuevo;
}

}  // namespace kestrin::audio

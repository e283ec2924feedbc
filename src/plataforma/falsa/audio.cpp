/*
 * Answers the audio questions from the "audio" object of the fake state and turns each change into
 * a recorded entry. The setters only record and do not write the new level or mute back into that
 * object. Each read fetches the state again, so this class holds no data between calls.
 */
#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/audio.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

using audio::Dispositivo;
using audio::Estado;
using audio::Sesion;

namespace {

// One key of the fake state's "audio", by value; null when missing.
Json falso(const char* clave) { return valores::miembro(estado("audio"), clave); }

// A missing or non-numeric level reads as 0 instead of raising a JSON type error.
double real(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

class Audio final : public audio::Escritorio {
public:
    bool disponible() override { return true; }

    std::optional<Estado> buscar_salida(std::string& motivo) override {
        const Json s = falso("salida");
        if (!s.is_object()) {
            // The reason is written only on this path; on success the caller's string is left as
            // it was.
            motivo = "No hay dispositivo de salida";
            return std::nullopt;
        }
        return Estado{real(valores::miembro(s, "nivel")), valores::verdad(s, "silencio")};
    }

    void poner_salida(double nivel) override { registrar("volumen", {{"nivel", nivel}}); }

    std::optional<bool> micro() override {
        const Json m = falso("micro");
        // No "micro" object means no answer at all, which the caller can tell apart from false, a
        // microphone that is not muted.
        if (!m.is_object()) return std::nullopt;
        return valores::verdad(m, "silencio");
    }

    void poner_micro(bool silencio) override { registrar("micro", {{"silencio", silencio}}); }

    std::vector<Sesion> sesiones() override {
        std::vector<Sesion> r;
        const Json l = falso("sesiones");
        if (!l.is_array()) return r;
        for (const auto& s : l) {
            if (!s.is_object()) continue;
            const Json& id = valores::miembro(s, "id");
            const Json& pid = valores::miembro(s, "pid");
            // An id that is not a string is turned into text, so the session stays in the list.
            // The pid must be an unsigned number: -5, 2.5 or a missing pid becomes 0.
            r.push_back({id.is_string() ? id.get<std::string>() : valores::texto_de(id),
                         pid.is_number_unsigned() ? pid.get<std::uint32_t>() : 0u, real(valores::miembro(s, "nivel")),
                         valores::verdad(s, "silencio")});
        }
        return r;
    }

    void poner_nivel_sesion(const std::string& id, double nivel) override {
        registrar("volumen_app", {{"sesion", id}, {"nivel", nivel}});
    }

    void poner_silencio_sesion(const std::string& id, bool silencio) override {
        registrar("silencio_app", {{"sesion", id}, {"silencio", silencio}});
    }

    std::vector<Dispositivo> dispositivos() override {
        std::vector<Dispositivo> lista;
        const Json l = falso("dispositivos");
        // Entries that are not strings are skipped, and the one string fills both of the first two
        // fields.
        if (l.is_array())
            for (const auto& n : l)
                if (n.is_string()) lista.push_back({n.get<std::string>(), n.get<std::string>(), true, false});
        return lista;
    }
};

}  // namespace

audio::Escritorio& audio() {
    static Audio a;
    return a;
}

}  // namespace kestrin::plataforma::falsa

/*
 * Plays the part of the system's media session using the state's "medios" object. The session, its
 * cover and the orders all go through sesion_falsa(), so an "error" in the state makes each of
 * them throw, and a missing session makes them answer none or false.
 */
#include <stdexcept>

#include "comun/base64.hpp"
#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"
#include "plataforma/medios.hpp"

namespace kestrin::plataforma::falsa {

using medios::Sesion;

namespace {

// The fake session, or none; throws the state's "error" when it has one.
std::optional<Json> sesion_falsa() {
    const Json m = estado("medios");
    const Json& error = valores::miembro(m, "error");
    // The error is looked at before the session, so it wins when the state has both.
    if (valores::verdad(error)) throw std::runtime_error(valores::texto_de(error));
    const Json& s = valores::miembro(m, "sesion");
    if (!s.is_object()) return std::nullopt;
    return s;
}

std::string texto(const Json& s, const char* clave) { return valores::texto_de_miembro(s, clave); }

class Medios final : public medios::Escritorio {
public:
    bool disponible() override { return true; }

    std::optional<Sesion> sesion() override {
        auto s = sesion_falsa();
        if (!s) return std::nullopt;
        // Only the exact text "Playing" counts as playing.
        return Sesion{texto(*s, "titulo"), texto(*s, "artista"), texto(*s, "app"), texto(*s, "estado") == "Playing"};
    }

    std::optional<std::string> portada(std::size_t maximo) override {
        auto s = sesion_falsa();
        if (!s) return std::nullopt;
        const Json& p = valores::miembro(*s, "portada");
        if (!p.is_string()) return std::nullopt;
        auto bytes = base64::decodificar(p.get_ref<const std::string&>());
        if (!bytes) throw std::runtime_error("La portada no se pudo leer");
        // The limit applies to the decoded picture, not to its longer base64 text. A cover of
        // exactly maximo bytes is kept; a larger one reads as no cover, not as an error.
        if (bytes->size() > maximo) return std::nullopt;
        return bytes;
    }

    bool orden(const std::string& orden) override {
        // Without a session the order is refused and not recorded.
        if (!sesion_falsa()) return false;
        registrar("medios", {{"orden", orden}});
        return true;
    }
};

}  // namespace

medios::Escritorio& medios() {
    static Medios m;
    return m;
}

}  // namespace kestrin::plataforma::falsa

#include "plataforma/medios.hpp"

#include <stdexcept>

#include "comun/base64.hpp"
#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::medios {

namespace {

// The fake session, or none; throws the state's "error" when it has one.
std::optional<Json> sesion_falsa() {
    const Json m = falsa::estado("medios");
    const Json& error = valores::miembro(m, "error");
    if (valores::verdad(error)) throw std::runtime_error(valores::texto_de(error));
    const Json& s = valores::miembro(m, "sesion");
    if (!s.is_object()) return std::nullopt;
    return s;
}

std::string texto(const Json& s, const char* clave) {
    const Json& v = valores::miembro(s, clave);
    return v.is_null() ? std::string() : valores::texto_de(v);
}

}  // namespace

// linux: the session bus's media players are not reached from this build,
// so it answers as a desktop without a session bus.
bool disponible() { return backend() == Backend::FALSA; }

std::optional<Sesion> sesion() {
    if (backend() != Backend::FALSA) return std::nullopt;
    auto s = sesion_falsa();
    if (!s) return std::nullopt;
    return Sesion{texto(*s, "titulo"), texto(*s, "artista"), texto(*s, "app"), texto(*s, "estado") == "Playing"};
}

std::optional<std::string> portada(std::size_t maximo) {
    if (backend() != Backend::FALSA) return std::nullopt;
    auto s = sesion_falsa();
    if (!s) return std::nullopt;
    const Json& p = valores::miembro(*s, "portada");
    if (!p.is_string()) return std::nullopt;
    auto bytes = base64::decodificar(p.get_ref<const std::string&>());
    if (!bytes) throw std::runtime_error("La portada no se pudo leer");
    if (bytes->size() > maximo) return std::nullopt;
    return bytes;
}

bool orden(const std::string& orden) {
    if (backend() != Backend::FALSA) return false;
    if (!sesion_falsa()) return false;
    falsa::registrar("medios", {{"orden", orden}});
    return true;
}

}  // namespace kestrin::plataforma::medios

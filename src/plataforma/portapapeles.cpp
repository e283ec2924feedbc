#include "plataforma/portapapeles.hpp"

#include <stdexcept>

#include "plataforma/falsa_fallos.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::portapapeles {

namespace {
const char* const NO_HAY = "El portapapeles no está disponible";
}

bool disponible() {
    if (backend() == Backend::FALSA) return falsa::estado("portapapeles_disponible") != Json(false);
    return false;
}

std::string leer() {
    if (!disponible()) throw std::runtime_error(NO_HAY);
    falsa::fallar_si_toca("leer_portapapeles");
    Json v = falsa::estado("portapapeles");
    return v.is_string() ? v.get<std::string>() : "";
}

void poner(const std::string& texto) {
    if (!disponible()) throw std::runtime_error(NO_HAY);
    falsa::fallar_si_toca("portapapeles");
    falsa::registrar("portapapeles", {{"texto", texto}});
}

}  // namespace kestrin::plataforma::portapapeles

/*
 * Decides from the state's "fallos" array whether a named operation must fail; callers either ask
 * with falla or let fallar_si_toca throw.
 */
#include "plataforma/falsa_fallos.hpp"

#include <stdexcept>
#include <string>

#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::falsa {

bool falla(std::string_view que) {
    Json f = estado("fallos");
    // Without an array nothing fails.
    if (!f.is_array()) return false;
    for (const auto& e : f)
        if (e.is_string() && e.get<std::string>() == que) return true;
    return false;
}

void fallar_si_toca(std::string_view que) {
    if (falla(que)) throw std::runtime_error("Fallo simulado: " + std::string(que));
}

}  // namespace kestrin::plataforma::falsa

/*
 * Looks a name up in the state's "fallos" list by exact match, on each call. Without an array
 * there nothing fails, and entries that are not strings are skipped.
 */
#include "plataforma/falsa/fallos.hpp"

#include <stdexcept>
#include <string>

#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

bool falla(std::string_view que) {
    // Held in e for as long as f points into the state.
    const auto e = estado_compartido();
    auto f = e->find("fallos");
    if (f == e->end() || !f->is_array()) return false;
    for (const auto& x : *f)
        if (x.is_string() && x.get_ref<const std::string&>() == que) return true;
    return false;
}

void fallar_si_toca(std::string_view que) {
    if (falla(que)) throw std::runtime_error("Fallo simulado: " + std::string(que));
}

}  // namespace kestrin::plataforma::falsa

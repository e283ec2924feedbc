#pragma once
// The launch catalogue: games, Start-menu programs and open windows.
#include <optional>
#include <string>

#include "comun/json.hpp"

namespace kestrin::catalogo {

// Every ElementoCatalogo {id, accion, valor, si_no_esta, …}; the sources
// join here as they are built.
Json lista(bool reconstruir);

// The first entry whose `id` equals `id_`, or none. Goes through the whole
// catalogue (blocking: call it on a worker thread).
std::optional<Json> buscar(const std::string& id_);

}  // namespace kestrin::catalogo

#pragma once
// The tablet protocol without sockets: the table that picks the handler of
// a message by its `tipo` (what a handler sees of its tablet lives in
// tablet.hpp). The connection (conexion.hpp) reads the messages and applies
// the results; the listener files own the sockets.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comun/json.hpp"
#include "servidor/resultado.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor {

// Every request type, in the order they are compared.
const std::vector<Entrada>& TIPOS();

// The entry whose type equals the message's `tipo` exactly (first in table
// order), or none: a missing `tipo`, one that is no text, or an unknown one.
const Entrada* elegir(const Json& mensaje);

}  // namespace kestrin::servidor

#pragma once
// The settings section `ajustes` of config.json.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::ajustes {

// Feature switches with their defaults, in order.
const Json& FUNCIONES();
// Pomodoro settings with their defaults, in order.
const Json& POMODORO();
// Settings of mirrored notifications with their defaults, in order.
const Json& AVISOS();
// Ids of the AI usage cards that can be hidden.
const std::vector<std::string>& IAS_USO();
// Language codes allowed in `idioma` ("" is automatic).
const std::vector<std::string>& IDIOMAS();
inline constexpr std::size_t MAX_FRASES = 100;

// The stored form: the document's section completed with the defaults and
// cleaned of unknown keys; seven keys in order. Pure: reads and writes nothing.
Json guardados_de(const Json& config);
// The effective settings: the stored form with every switch that the
// edition in force does not allow turned off.
Json leer(const Json& config);

// The saved phrase {id, titulo, texto, enter} whose `id` equals `frase_id`
// exactly, or none; the switch `frases` is not consulted.
std::optional<Json> frase(const Json& config, const std::string& frase_id);

}  // namespace kestrin::ajustes

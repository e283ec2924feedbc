#pragma once
// The settings section `ajustes` of config.json.
#include <cstddef>
#include <filesystem>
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

// Applies a partial change (only the seven keys of the section count) to a
// copy of the stored form `actuales`: merged switches, pomodoro and notice
// settings, replaced edition, language, phrases and hidden cards. Throws
// ErrorValidacion with the first problem's message; `actuales` is untouched.
Json validar(const Json& cambios, const Json& actuales);

// The same change made in a document held in memory (one part of a larger
// change that is saved once): `doc`'s section replaced by the new one, which
// is returned. Throws ErrorValidacion, leaving `doc` as it was.
Json cambiar(Json& doc, const Json& cambios);

// Reads `archivo` as it stands, validates `cambios` against its stored form
// and writes the whole document back with the new section, under the
// document lock. Returns the new section. Throws ErrorValidacion (nothing
// written), ErrorJson or std::system_error for the file.
Json guardar(const std::filesystem::path& archivo, const Json& cambios);

// The phrase of the effective settings whose id is `frase_id` exactly, or none.
std::optional<Json> frase(const Json& config, const std::string& frase_id);

}  // namespace kestrin::ajustes

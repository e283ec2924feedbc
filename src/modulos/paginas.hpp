#pragma once
// The page list `paginas` of config.json: validation of pages, buttons,
// actions, macro steps and live values, and the page save with backups.
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "comun/documento.hpp"
#include "comun/json.hpp"

namespace kestrin::paginas {

// The actions a button or its long press may carry.
const std::set<std::string>& ACCIONES();
// The actions of a macro step: ACCIONES without the panel-only actions and
// the macro itself, plus the pause "esperar" and the volume "volumen".
const std::set<std::string>& ACCIONES_PASO();
// The seven power and session actions of a "sistema" button.
const std::set<std::string>& SISTEMA();
// The Twitch operations of a "twitch" button, in order.
const std::vector<std::string>& TWITCH();
inline constexpr std::size_t MAX_PASOS = 30;

// The page types the tablet draws.
const std::set<std::string>& TIPOS_PAGINA();
// Page sections: only "cs2".
const std::set<std::string>& SECCIONES();

// Backups kept in `copias` beside config.json.
inline constexpr std::size_t MAX_COPIAS = documento::MAX_COPIAS;

// Checks and normalises a whole page list (any JSON value): a new list of
// pages holding only the known keys in their stored form; empty or repeated
// button ids get fresh ones ("b" and 8 hexadecimal digits). Throws
// ErrorValidacion with the first problem's message.
Json validar(const Json& paginas);

// Validates `paginas`, keeps a copy of the document as it was in `copias`
// (the newest MAX_COPIAS copies stay) and stores the validated list under
// `paginas` with the atomic write, all under the document lock. Throws
// ErrorValidacion (nothing read or written), ErrorJson for a document that is
// not JSON, std::system_error for a file failure; config.json keeps its
// previous content whenever it throws.
void guardar(const std::filesystem::path& archivo, const Json& paginas);

}  // namespace kestrin::paginas

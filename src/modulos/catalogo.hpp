#pragma once
// The launch catalogue: games, Start-menu programs and open windows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::catalogo {

// Lifetime of the cached catalogue, in seconds.
inline constexpr double CADUCA = 300;

// Every ElementoCatalogo with its `id`, from a cache that lives CADUCA
// seconds (rebuilt when `reconstruir`, when stale or while it is empty).
Json lista(bool reconstruir);

// The first entry whose `id` equals `id_`, or none. Blocking: call it on a
// worker thread.
std::optional<Json> buscar(const std::string& id_);

// The launch value of the Start-menu app named `nombre` (compared without
// regard to case), or none. Answers from the cache, building it only while it
// is empty.
std::optional<std::string> app_inicio(const std::string& nombre);

// Where the icon of a launch value comes from: an executable whose icon
// stands for it ("exe"), or Steam's JPEG artwork of a game ("imagen").
struct OrigenIcono {
    std::string tipo;
    std::filesystem::path ruta;
};
// The icon source of the first cached item whose `valor` equals `valor` that
// has one; none when no item has one.
std::optional<OrigenIcono> icono_de(const std::string& valor);

// For tests: forget the cache.
void olvidar_cache();

// Pieces of the module that its tests reach; not for other modules.
namespace detalle {

// The identifier of a launch value: the first 12 lower-case hexadecimal
// digits of the SHA-1 of its UTF-8 bytes.
std::string _id(std::string_view valor);

// The Start-menu apps in the order the system lists them, as catalogue items
// {nombre, tipo "app", accion "abrir", valor}; uninstallers, read-me and help
// entries and pinned web links left out. A failure of the listing is logged
// and gives an empty list.
Json _apps_inicio();

}  // namespace detalle

}  // namespace kestrin::catalogo

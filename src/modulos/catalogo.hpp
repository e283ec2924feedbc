#pragma once
// The launch catalogue: what the PC can launch or bring to the front
// (installed Steam and Epic games, Start-menu programs, programs with an open
// window), where each one's icon comes from, and the folder browser.
// Every call blocks; callers run them on worker threads.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::catalogo {

// Lifetime of the cached catalogue, in seconds.
inline constexpr double CADUCA = 300;
// Steam apps that are not games, searched anywhere in the name, letter case
// ignored.
inline constexpr std::string_view STEAM_NO_JUEGOS =
    "redistributable|steamworks|proton|steam linux runtime|soundtrack|dedicated server|sdk";
// Executables that are not a game's own program, searched anywhere in the
// file name, letter case ignored.
inline constexpr std::string_view EXE_NO_JUEGO =
    "crash|unins|setup|redist|launcher|helper|vc_?redist|dxsetup|prereq|report|easyanticheat|battleye|update|import|"
    "tool|editor|server|compiler|benchmark|config";
// Lower-case executable names whose windows are not offered as open
// programs; "kestrin" is this program itself.
const std::set<std::string>& NO_SON_APPS();
// The URL scheme the Epic Games launcher registers for its own links.
inline constexpr std::string_view ESQUEMA_EPIC = "com.epicgames.launcher";

// The known folders at the root of the folder browser, in order: the display
// name and the key of the platform's user folder.
struct Sitio {
    std::string_view nombre;
    std::string_view clave;
};
inline constexpr Sitio SITIOS[] = {{"Escritorio", "escritorio"}, {"Documentos", "documentos"},
                                   {"Descargas", "descargas"},   {"Imágenes", "imagenes"},
                                   {"Música", "musica"},         {"Vídeos", "videos"}};
// The most entries one folder listing holds.
inline constexpr std::size_t MAX_ELEMENTOS = 500;

// ---- The catalogue ----

// Every ElementoCatalogo with its `id`: the games (Steam, then Epic) and the
// Start-menu apps, de-duplicated by name and sorted, from a cache that lives
// CADUCA seconds (rebuilt when `refrescar`, when older or while it is
// empty), then the programs open right now. The private keys (those that
// begin with "_") are kept.
Json lista(bool refrescar = false);

// Copies of the items without their private keys, in the same order: what a
// tablet may see.
Json para_tablet(const Json& items);

// The first item of lista() whose `id` equals `id_`, or none.
std::optional<Json> buscar(const std::string& id_);

// The launch value of the Start-menu app named `nombre` (compared without
// regard to case), or none. Answers from the cache whatever its age,
// building it only while it is empty.
std::optional<std::string> app_inicio(const std::string& nombre);

// Where the icon of a launch value comes from: an executable whose icon
// stands for it ("exe"), or Steam's JPEG artwork of a game ("imagen").
struct OrigenIcono {
    std::string tipo;
    std::filesystem::path ruta;
};
// The icon source of the first cached item whose `valor` equals `valor` that
// has one: its known executable (an Epic game's), else the main executable
// guessed in its install folder (a Steam game's), else the game's artwork in
// Steam's library cache. None when no item has one. Answers from the cache
// whatever its age, building it only while it is empty.
std::optional<OrigenIcono> icono_de(const std::string& valor);

// Steam's folder: the first of the platform's candidate folders that exists.
std::optional<std::filesystem::path> carpeta_steam();
// Every candidate Steam folder that exists, in the platform's order, each
// once by where it really is (~/.steam/steam is often a link to
// ~/.local/share/Steam); the form met first stays.
std::vector<std::filesystem::path> carpetas_steam();

// For tests: forget the cache.
void olvidar_cache();

// ---- The folder browser ----

// ListadoCarpeta {ruta, arriba, elementos, mas} of an absolute folder path:
// its visible entries (EntradaCarpeta {nombre, ruta, carpeta}), folders first,
// then by lower-case name, at most MAX_ELEMENTOS, `mas` true when there were
// more. The empty text gives the root view {ruta "", arriba null, elementos
// sitios()}. Throws ErrorValidacion "Esa carpeta no existe" for a path that
// is not absolute or not a folder, and "No hay permiso para ver esa carpeta"
// when the folder may not be read; other failures of the listing propagate.
// A path that is not UTF-8 is sent (and read back) as a file URI whose
// escapes carry its bytes, its names shown readable; a path holding a NUL
// names no folder.
Json listar_carpeta(const std::string& ruta);

// The root view's entries: the known folders that exist, then the drives
// that can be reached.
Json sitios();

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

// Every value of `clave` (letter case ignored) in a text of Steam's
// key-value format, in text order, each pair of backslashes made one.
std::vector<std::string> _vdf_valores(std::string_view texto, std::string_view clave);
// Steam's own folder and the folders its library list names, each folder
// once (by where it really is; the form met first stays), those that hold a
// "steamapps" folder. A list that cannot be read throws.
std::vector<std::filesystem::path> _bibliotecas_steam(const std::filesystem::path& steam);
// The same over several Steam folders, each library once across all of them.
std::vector<std::filesystem::path> _bibliotecas_steam(const std::vector<std::filesystem::path>& steams);
// The installed Steam games as catalogue items {nombre, tipo "juego", accion
// "web", valor "steam://rungameid/<id>", _carpeta, _appid}, library by
// library of every Steam folder, unsorted. A manifest that cannot be read throws.
Json _juegos_steam();

// The installed Epic games as catalogue items {nombre, tipo "juego", accion,
// valor, _exe}: first those of the Epic launcher's manifests in the Wine
// prefix (accion "web", valor the launcher's link), then those of the Linux
// launchers' install records, each app name once and add-ons (is_dlc) left
// out: Legendary's are started by accion "comando" with valor
// "legendary launch <app>", Heroic's by accion "web" with its link
// "heroic://launch/legendary/<app>". Manifests, records and entries that
// cannot be read or are not usable are skipped.
Json _juegos_epic();

// The main executable in a game's install folder, chosen by its likeness to
// the game's name, then by size; none when the folder is empty text, is no
// folder or holds no executable that may be the game.
std::optional<std::string> _exe_principal(const std::string& carpeta, const std::string& nombre = "");

// The processes that own a window a taskbar would show: visible, titled,
// owned by no other window; each once, in window order.
std::vector<std::uint32_t> _pids_con_ventana();
// One catalogue item {nombre, tipo "abierta", accion "enfocar", valor (the
// executable's file name), si_no_esta (its full path)} per program with such
// a window.
Json _abiertas();

// A path in normal form: repeated "/" and "." components dropped, a
// trailing "/" dropped except at the root; ".." kept.
std::string _normal(std::string_view ruta);

}  // namespace detalle

}  // namespace kestrin::catalogo

#pragma once
// The game link: Counter-Strike 2.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>
#include <string>

#include "comun/json.hpp"

namespace kestrin::cs2 {

// ---- The game's folder ----

// The game's Steam application id.
inline const std::string APP_ID = "730";

// Steam's folder: the first of the platform's candidate folders that exists.
std::optional<std::filesystem::path> steam();
// The game's config folder in the first Steam library that holds the game,
// Steam's own folder first, then those of its library list in file order.
std::optional<std::filesystem::path> carpeta_cfg();
// Whether carpeta_cfg() finds the folder; never fails.
bool instalado();

// ---- Settings section `cs2` ----

// The thirteen switches of the section with their defaults, in order.
const Json& AJUSTES();
// The keys that can be bound to the command file: "F13" … "F24", "SCROLLLOCK", "PAUSE".
const std::vector<std::string>& TECLAS();
// "suave", "normal", "fuerte".
const std::vector<std::string>& FUERZAS();
// The sites whose profile links are kept: "steam", "leetify", "faceit".
const std::vector<std::string>& PERFILES();
// The 22 console variables that make up a crosshair, in order.
const std::vector<std::string>& CVARS_MIRA();
inline constexpr std::size_t MAX_MIRAS = 40;
inline constexpr std::size_t MAX_SERVIDORES = 30;

// A crosshair value as the game takes it: "-?[0-9.]+", "true" or "false", whole.
bool valor_de_mira(std::string_view texto);

// The section `cs2` of `config` complete and within its limits: every key in
// its order, the default for whatever is missing or unusable, API keys and
// server passwords in plain form (one that cannot be opened reads as absent
// for a key, as the empty text for a password). Never fails; writes nothing.
Json ajustes(const Json& config);

// The tablet form of `datos` (a result of `ajustes`): every key but `claves`,
// then `claves_puestas`, the sorted names of the services whose key is set.
Json para_tablet(const Json& datos);

// Applies a tablet's change to `actuales` (a result of `ajustes`, left
// unchanged) and returns the whole new section in its stored form, API keys
// and server passwords protected. Throws ErrorValidacion with one Spanish
// message naming the first problem; nothing is changed then.
Json validar_ajustes(const Json& cambios, const Json& actuales);

// ---- Console commands ----

// The game's last state when it is recent, else none.
std::optional<Json> ultimo();
// Sends one console command to the game through the bound key `tecla`;
// `equipo` is the player's side ("" when unknown). Answers the tablet's text,
// empty on success.
std::string ejecutar(const std::string& comando, const std::string& tecla, const std::string& equipo);
// The commands a button may never send: key binds, aliases, scripts, leaving
// or joining servers, passwords, remote control, and +/- toggles (movement,
// attack...). Searched anywhere in the command, without regard to case.
inline constexpr const char* PROHIBIDO =
    R"((^|[;\s])[+-][a-z_]|\b(bind|unbind|alias|exec|quit|exit|connect|password|rcon\w*|unbindall)\b)";

// A console command checked for a button: an empty value counts as the empty
// text, any other value is taken in its text form. Returns it trimmed of
// surrounding white space, placeholders {rifle} and {molotov} kept. Throws
// ErrorValidacion "Comando de CS2 vacío o demasiado largo" when it is empty,
// longer than 1500 characters or holds a line break, and "Ese comando de CS2
// no está permitido (Kestrin no hace nada que juegue por ti)" when PROHIBIDO
// matches it with the placeholders removed.
std::string validar_comando(const Json& texto);

}  // namespace kestrin::cs2

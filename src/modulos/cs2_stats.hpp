#pragma once
// The player's figures: lifetime statistics from the Steam Web API and
// FACEIT, the Steam accounts known on this PC with their public community
// profiles, and the summary of the PC's own match history, gathered for the
// tablet with a 300-second cache. Everything here blocks (files, outside
// services): callers run it on worker threads.
//
// The API keys go only where each service wants its own (Steam's in the
// query, FACEIT's in the Authorization header): never into a log, an error
// text or a message for a tablet.
#include <optional>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::cs2_stats {

// How long a computed answer of `todas` is reused, in seconds.
inline constexpr double VIDA_CACHE = 300.0;

// ---- The services ----

// A SteamID64 (17 ASCII digits): `ultimo` when it is one, else the first 17
// digits that follow "/profiles/" in `perfil`, else none.
std::optional<std::string> steamid_de(const std::string& perfil, const std::optional<std::string>& ultimo);

// The eight Steam figures in order (Kills, Muertes, K/D, Headshots,
// Precisión, Rondas ganadas, MVP, Horas). Throws: ErrorValidacion "Steam no
// da tus datos: pon tu perfil y los detalles del juego en público" without
// stats; "HTTP Error <code>: <reason>" for an error status; the client's
// failure; "'name'" / "'value'" for an entry without one; another text for a
// reply of another shape.
Json steam(const std::string& clave, const std::string& steamid);

// The eight FACEIT figures in order (Nick, Nivel, ELO, Partidas, Victorias,
// K/D, Headshots, Racha): the player lookup, then its CS2 statistics. Fails
// as `steam` does ("'player_id'" for a record without one); no partial result.
Json faceit(const std::string& clave, const std::string& steamid);

// ---- Steam accounts of the PC ----

// The accounts of Steam's config/loginusers.vdf: {steamid, nombre, reciente,
// hora}, the one marked most recent first, then by "timestamp" from the
// largest down, file order kept among equals. [] without Steam or the file.
// A "timestamp" that is not a decimal whole number reads as 0.
Json cuentas_pc();

// The public community profile of `sid` (the XML form of its page):
// {nombre, foto, publico, vac, desde} and, when the game is among its most
// played, horas_2sem and horas. Throws ErrorValidacion "No encuentro esa
// cuenta de Steam" for a page without a profile, or for a `sid` that is not
// 17 ASCII digits (nothing is asked then); "HTTP Error <code>: <reason>"
// or the client's failure otherwise.
Json perfil_publico(const std::string& sid);

// ---- The summary for the tablet ----

// The summary of the match history `lista` (7 labelled entries: Partidas,
// Victorias, K/D, Kills, MVP, ADR, Aces), or null for an empty list. Each
// record's figures are read from its `stats` (where the match tracker keeps
// them), else from the record itself. Throws std::runtime_error for a record
// that is no object or a figure that is no number.
Json resumen_kestrin(const Json& lista);

// Everything the statistics view shows, in order: kestrin (the summary, or
// null), then either error (no account known) or cuenta (steamid and the
// profile, or steamid and error), steam and faceit (each only with its key;
// the figures or {error}). The account: `elegido` when set, else
// steamid_de(perfiles.steam, ultimo_steamid). An answer is reused for
// VIDA_CACHE seconds while the account, both keys and the number of records
// stay the same. Failures of the services are inside the result; a bad
// history record throws.
Json todas(const Json& claves, const Json& perfiles, const std::optional<std::string>& ultimo_steamid,
           const std::string& elegido = "", const Json& lista = Json());

namespace detalle {
// One GET with User-Agent "Kestrin" (and `cabeceras` over it), 8 seconds,
// HTTP/1.1: the reply's JSON. Throws "HTTP Error <code>: <reason>" for a
// status outside 200-299, the client's failure, or ErrorJson.
Json pedir(const std::string& url, const Json& cabeceras = Json());
// The trimmed content of the first <etiqueta>…</etiqueta> of `texto` (a
// CDATA section's markers taken off), "" when there is none.
std::string xml(std::string_view texto, std::string_view etiqueta);
// For tests: the cache emptied.
void olvidar_cache();
}  // namespace detalle

}  // namespace kestrin::cs2_stats

#pragma once
// The PC's media session: what it plays and its cover for the tablet, the
// play/pause, next and previous commands, and the short program names of
// players and windows. The calls block for a bounded time (the platform's
// media area bounds each of its own); callers run them off the event loop.
#include <string>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::musica {

// Lower-case key and display name, in the order the substring search walks.
const std::vector<std::pair<std::string, std::string>>& NOMBRES_APPS();

// The short program name of an application id or an executable's file name
// ("Spotify.exe" gives "Spotify", "msedge.exe" "Edge"). Never fails.
std::string _nombre_app(const std::string& app_id);

// Whether media sessions can be had on this desktop.
bool DISPONIBLE();

// InfoMusica {titulo, artista, app, sonando} of the current session, with
// `portada` (a data URL, or null) when `con_portada`; null when there is no
// session. A failure writes "No pude leer la música: <error>" and gives null;
// a failed cover, "Sin portada: <error>" and a null `portada`.
Json ahora_suena(bool con_portada = false);

// "playpause", "siguiente" or "anterior" on the current session (any other
// text sends nothing); false when there is no session or the call failed.
bool control(const std::string& accion);

}  // namespace kestrin::musica

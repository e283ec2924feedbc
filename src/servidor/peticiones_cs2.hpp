#pragma once
// The tablet's requests to the game: a console command, the channel test,
// the crosshair in use and a saved one applied, the match history, the
// launcher and the CS2 settings. The
// settings are read afresh on the loop; the game's files and the key press
// are left to a worker thread.
#include "comun/json.hpp"
#include "servidor/protocolo.hpp"

namespace kestrin::servidor::peticiones_cs2 {

// {tipo: "cs2_comando", valor}: sends `valor` (text form; "" when missing)
// through the command channel with the settings' key and the player's side.
// Notice: "Enciende los comandos en 🎯⚙️ (ajustes de CS2)" while `comandos`
// is off, the filter's message, or the channel's text (nothing on success).
Resultado comando(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_probar"}: the channel's end-to-end test, whatever `comandos`
// says; its text as the notice (up to about 5 s on a worker).
Resultado probar(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_mira_actual"}: {tipo: "cs2_mira_actual", valores} with the
// game's current crosshair, or the notice of why it could not be read.
Resultado mira_actual(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_poner_mira", nombre}: applies the first saved crosshair of
// that name. Nothing when there is none or it has no `valores`; else the
// notice of `comandos` off, or the channel's text (nothing on success).
Resultado poner_mira(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_historial"}: {tipo: "cs2_historial", lista} with the stored
// match history, newest first ([] without a usable file).
Resultado historial(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_abrir", que, indice}: opens the game, a saved server, the
// demos folder or a web page on the PC (on a worker); the notice is the
// launcher's text. `indice` (0 when empty) is a whole number or a text that
// holds one; otherwise, and when opening fails, "No se pudo abrir: " and
// the reason.
Resultado abrir(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_ajustes", cambios}: validates and saves the section `cs2`,
// brings the game's files in line, then the fresh ConfigTablet to every
// tablet. A refusal: "No se guardó: " and the message, nothing saved.
Resultado ajustes(Tablet& tablet, const Json& mensaje);

// The first of the saved crosshairs `miras` whose `nombre` equals the
// message's `nombre` as JSON values (a missing one on either side is null),
// or nullptr.
const Json* mira_elegida(const Json& miras, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_cs2

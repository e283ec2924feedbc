#pragma once
// The tablet's requests to the game: a console command, the channel test,
// a text copied to the PC's clipboard, the player's statistics and the
// PC's Steam accounts, the crosshair in use and a saved one applied, the
// launcher, the line-ups and a screenshot for their photos, the match
// history and the CS2 settings. The settings are read afresh on the loop;
// files, outside services, the clipboard, the screen and the key press are
// left to a worker thread.
#include <cstdint>
#include <string>

#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_cs2 {

// What a command or a crosshair needs once the loop has read the settings:
// the text to send (a command's `valor`, or a crosshair's `valores`), the
// console key and the player's side.
struct Orden {
    std::string valor;
    std::string tecla;
    std::string equipo;
    Json valores;
};

// What opening needs once the loop has read the message and the settings.
struct Apertura {
    std::string que;
    std::int64_t indice = 0;
    Json juego;
};

// {tipo: "cs2_comando", valor}: sends `valor` (text form; "" when missing)
// through the command channel with the settings' key and the player's side.
// Notice: "Enciende los comandos en 🎯⚙️ (ajustes de CS2)" while `comandos`
// is off, the filter's message, or the channel's text (nothing on success).
Paso<Orden> preparar_comando(Tablet& tablet, const Json& mensaje);
Resultado comando(Tablet& tablet, const Json& mensaje, const Orden& orden);
// {tipo: "cs2_probar"}: the channel's end-to-end test, whatever `comandos`
// says; its text as the notice (up to about 5 s on a worker).
Paso<std::string> preparar_probar(Tablet& tablet, const Json& mensaje);
Resultado probar(Tablet& tablet, const Json& mensaje, const std::string& tecla);
// {tipo: "cs2_mira_actual"}: {tipo: "cs2_mira_actual", valores} with the
// game's current crosshair, or the notice of why it could not be read.
Resultado mira_actual(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_poner_mira", nombre}: applies the first saved crosshair of
// that name. Nothing when there is none or it has no `valores`; else the
// notice of `comandos` off, or the channel's text (nothing on success).
Paso<Orden> preparar_poner_mira(Tablet& tablet, const Json& mensaje);
Resultado poner_mira(Tablet& tablet, const Json& mensaje, const Orden& orden);
// {tipo: "cs2_historial"}: {tipo: "cs2_historial", lista} with the stored
// match history, newest first ([] without a usable file).
Resultado historial(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_abrir", que, indice}: opens the game, a saved server, the
// demos folder or a web page on the PC (on a worker); the notice is the
// launcher's text. `indice` (0 when empty) is a whole number or a text that
// holds one; otherwise, and when opening fails, "No se pudo abrir: " and
// the reason.
Paso<Apertura> preparar_abrir(Tablet& tablet, const Json& mensaje);
Resultado abrir(Tablet& tablet, const Json& mensaje, const Apertura& apertura);
// {tipo: "cs2_ajustes", cambios}: validates and saves the section `cs2`,
// brings the game's files in line, then the fresh ConfigTablet to every
// tablet. A refusal: "No se guardó: " and the message, nothing saved.
Resultado ajustes(Tablet& tablet, const Json& mensaje);

// {tipo: "cs2_copiar", texto}: the first 200 characters of `texto` on the
// PC's clipboard. Nothing is answered, a failure neither.
Resultado copiar(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_estadisticas"}: {tipo: "cs2_estadisticas", datos} with the
// statistics summary (from its 300-second cache when it can), or datos
// {error} (at most 150 characters) when gathering it failed.
Paso<Json> preparar_estadisticas(Tablet& tablet, const Json& mensaje);
Resultado estadisticas(Tablet& tablet, const Json& mensaje, const Json& juego);
// {tipo: "cs2_cuentas"}: {tipo: "cs2_cuentas", cuentas} with the four most
// recent Steam accounts of the PC, each with its public profile merged in
// when it could be fetched.
Resultado cuentas(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_lineups"}: {tipo: "cs2_lineups", lista}.
Resultado lineups(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_lineup_guardar", lineup}: saves it; the notice "Lineup
// guardado", then the fresh list to every tablet. A refusal: its message only.
Resultado lineup_guardar(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_lineup_borrar", id}: deletes it (nothing for an unknown id),
// then the list to every tablet.
Resultado lineup_borrar(Tablet& tablet, const Json& mensaje);
// {tipo: "cs2_captura"}: {tipo: "cs2_captura", datos} with the screenshot
// as a JPEG data URL, or the notice "No se pudo hacer la captura: " and why.
Resultado captura(Tablet& tablet, const Json& mensaje);

// The first of the saved crosshairs `miras` whose `nombre` equals the
// message's `nombre` as JSON values (a missing one on either side is null),
// or nullptr.
const Json* mira_elegida(const Json& miras, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_cs2

#pragma once
// The tablet's Twitch requests: the device-code sign-in, sign-out, the
// Twitch page's switches, the chat page on the PC and the page's actions and
// queries. Everything that talks to Twitch runs on a worker thread; the
// wait for the user's approval runs on a thread of its own.
#include <functional>

#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_twitch {

// {tipo: "twitch_conectar"}: the code {tipo: "twitch_codigo", codigo, url}
// to the asking tablet, then the wait whose outcome ({..., listo} and a
// fresh ConfigTablet, or {..., fallo}) reaches every tablet; or a notice.
Resultado twitch_conectar(Tablet& tablet, const Json& mensaje);

// {tipo: "twitch_desconectar"}: the account forgotten on the PC, a fresh
// ConfigTablet for every tablet, the notice "Cuenta de Twitch desconectada".
Resultado twitch_desconectar(Tablet& tablet, const Json& mensaje);

// {tipo: "twitch_opciones", opciones?, sonido_alerta?, donde_chat?}: merged
// and saved, then a fresh ConfigTablet for every tablet. No notice.
Resultado twitch_opciones(Tablet& tablet, const Json& mensaje);

// {tipo: "twitch_chat_pc", canal}: the PC's browser opens the panel's chat
// page for a channel name of 3 to 25 of [a-z0-9_] (lower-cased first);
// anything else is ignored. Nothing is sent back.
Paso<std::string> preparar_twitch_chat_pc(Tablet& tablet, const Json& mensaje);
Resultado twitch_chat_pc(Tablet& tablet, const Json& mensaje, const std::string& canal);

// {tipo: "twitch", accion, ...}: one action of the Twitch page (its notice)
// or query ({tipo: "twitch_datos", que, datos}), while its switch is on:
// the loop checks the switch, the worker asks Twitch.
Paso<std::string> preparar_twitch(Tablet& tablet, const Json& mensaje);
Resultado twitch(Tablet& tablet, const Json& mensaje, const std::string& accion);

// The request names and the switch each needs, in order.
const Json& NECESITA();

namespace detalle {

// For tests: what starts the wait of a sign-in (none: a thread of its own
// that broadcasts the outcome).
using LanzarEspera = std::function<void(const Json& codigo)>;
void fijar_lanzar_espera(LanzarEspera lanzar);

}  // namespace detalle

}  // namespace kestrin::servidor::peticiones_twitch

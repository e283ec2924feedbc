#pragma once
// Every message the PC sends a tablet, one constructor each, so that the
// protocol going out reads in one place as it does coming in (the request
// table). Each gives the message with `tipo` first and its fields in the
// order the tablet has always got them.
#include <string>

#include "comun/json.hpp"

namespace kestrin::mensajes {

// {tipo: "aviso", texto}: the notice a tablet shows for a moment.
Json aviso(const std::string& texto);
// {tipo: "clave", clave}: the key for a tablet that paired with a pass.
Json clave(const std::string& clave);
// {tipo: "error", texto}: why the greeting was refused.
Json error(const std::string& texto);
// {tipo: "config", ...campos}: the ConfigTablet, its fields as given.
Json config(Json campos);
// {tipo: "pase", pase}: a one-time pass for another tablet.
Json pase(Json pase);

// The push loop's feeds.
Json estado(Json cpu, Json ram, Json volumen);
Json app_activa(Json proceso, Json recientes);
Json musica(Json datos);
Json mezclador(Json apps);
Json mesa(Json general, Json micro, Json apps);
Json procesos(Json lista);
Json obs(Json datos);
Json obs_pagina(Json datos);
Json tiempo(Json datos);
Json en_vivo(Json valores);
// {tipo: "aviso_pc", ...the notification's fields, vibrar}.
Json aviso_pc(Json aviso, bool vibrar);
Json version_nueva(Json version);

// Answers to requests.
Json sonidos(Json lista, Json cable, Json buscador);
Json sonidos_resultados(Json lista);
Json catalogo(Json lista);
// {tipo: "carpeta", ...the listing's fields}.
Json carpeta(Json listado);
Json icono_previa(Json datos);
Json avisos_info(Json permiso, Json apps);
Json uso_claude(Json datos);
// {tipo: "obs_escenas", ...the lists' fields}.
Json obs_escenas(Json listas);
Json obs_filtros(Json fuente, Json lista);
Json perfil_ejemplos(Json lista);
Json perfil_archivo(Json nombre, Json datos);
Json perfil_previa(Json previa);
Json twitch_datos(Json que, Json datos);
Json twitch_codigo(Json codigo, Json url);
// {tipo: "twitch_codigo", listo}: the sign-in went through as `nombre`.
Json twitch_codigo_listo(const std::string& nombre);
// {tipo: "twitch_codigo", fallo}: why the sign-in did not go through.
Json twitch_codigo_fallo(const std::string& texto);
Json twitch_evento(Json clase, Json texto);

// The game.
Json cs2(Json datos);
Json cs2_historial(Json lista);
Json cs2_lineups(Json lista);
Json cs2_mira_actual(Json valores);
Json cs2_estadisticas(Json datos);
Json cs2_cuentas(Json cuentas);
Json cs2_captura(Json datos);

}  // namespace kestrin::mensajes

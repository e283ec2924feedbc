#pragma once
// The tablet's requests about what it shows and hears: views, the sound
// board, volumes, media and tasks.
#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_vistas {

// {tipo: "vista", valor}: the view the tablet shows now ("botones" for
// none), noted on the loop; the task list, the mixer and the mixing desk get
// their data at once from `vista`, on a worker.
Paso<std::string> preparar_vista(Tablet& tablet, const Json& mensaje);
Resultado vista(Tablet& tablet, const Json& mensaje, const std::string& actual);

// The sound board {tipo: "sonidos", lista, cable, buscador}. Blocking.
Json mensaje_sonidos();
// {tipo: "sonidos"}: the sound board to the asking tablet.
Resultado sonidos(Tablet& tablet, const Json& mensaje);
// {texto, atribucion}: {tipo: "sonidos_resultados", lista}, null when the search failed.
Resultado sonidos_buscar(Tablet& tablet, const Json& mensaje);
// {archivo, volumen}: queues a sound; a notice only when it cannot be played.
Resultado sonido_tocar(Tablet& tablet, const Json& mensaje);
// Stops every sound.
Resultado sonido_parar(Tablet& tablet, const Json& mensaje);
// sonido_enlace {url}, sonido_instalar {sonido}, sonido_subir {nombre, datos},
// sonido_borrar {archivo}: the result as a notice, then the sound board to
// every tablet.
Resultado sonido_archivo(Tablet& tablet, const Json& mensaje);
// Opens the sounds folder on the PC (made when missing).
Resultado sonidos_carpeta(Tablet& tablet, const Json& mensaje);

// Toggles the microphone's mute; the mixing desk to the asking tablet.
Resultado micro_alternar(Tablet& tablet, const Json& mensaje);
// {valor}: the master level. A value that is no whole number ends the connection.
Resultado volumen(Tablet& tablet, const Json& mensaje);
// {proceso, valor}: one program's level.
Resultado volumen_app(Tablet& tablet, const Json& mensaje);
// {proceso}: flips one program's mute.
Resultado silenciar_app(Tablet& tablet, const Json& mensaje);
// {accion}: the media session's play/pause, next or previous, else the media key.
Resultado musica(Tablet& tablet, const Json& mensaje);
// {nombre}: ends a program; its text as a notice, then the task list about
// half a second later.
Resultado cerrar_proceso(Tablet& tablet, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_vistas

/*
 * Handles what a tablet asks to see and hear: the current view, the sound board, volumes, media
 * keys and the task list. The handlers read fields from the message, leave the calls into the
 * sound, audio and process modules to a lambda given to `en_trabajador`, and return a `Resultado`
 * holding what to send back. Several of those lambdas hold the message or the tablet by reference,
 * so both must stay alive until the work has run. The message builders are shared, so a list has
 * the same shape whether it was asked for or follows a change.
 */
#include "servidor/peticiones_vistas.hpp"

#include <chrono>
#include <thread>

#include "comun/valores.hpp"
#include "modulos/audio.hpp"
#include "modulos/procesos.hpp"
#include "modulos/sonidos.hpp"
#include "plataforma/abrir.hpp"
#include "servidor/acciones.hpp"
#include "servidor/empuje.hpp"
#include "servidor/peticiones_config_campos.hpp"

namespace kestrin::servidor::peticiones_vistas {

namespace {

using peticiones_config::campo_texto;

// A field handed on as it arrives; `defecto` when it is missing.
Json campo(const Json& mensaje, const char* clave, Json defecto) {
    // Only absence brings in the default. A key that is present with null is passed on as null:
    // {"volumen": null} gives null, not 100.
    if (!mensaje.is_object()) return defecto;
    auto it = mensaje.find(clave);
    return it == mensaje.end() ? defecto : *it;
}

Json mensaje_procesos() {
    Json m = Json::object();
    m["tipo"] = "procesos";
    m["lista"] = empuje::fuentes().lista_procesos();
    return m;
}

}  // namespace

Resultado vista(Tablet& tablet, const Json& mensaje) {
    const Json& v = valores::miembro(mensaje, "valor");
    // A null `valor` means the tablet has no special view open, which counts as "botones".
    const std::string actual = v.is_null() ? std::string("botones") : valores::texto_de(v);
    // Noted before the work is handed over, and for every view name, including those that get no
    // data below.
    tablet.vista->poner(actual);
    // The new view's data at once; the push task keeps it fresh.
    if (actual == "procesos") return en_trabajador([] { return respuesta(mensaje_procesos()); });
    if (actual == "musica")
        return en_trabajador([] {
            Json m = Json::object();
            // The names cross over here: the "musica" view is answered with a message of type
            // "mezclador", while the "mezclador" view gets the mixing desk.
            m["tipo"] = "mezclador";
            m["apps"] = empuje::fuentes().mezclador();
            return respuesta(std::move(m));
        });
    if (actual == "mezclador")
        return en_trabajador([] { return respuesta(empuje::mesa_de_mezclas(empuje::fuentes())); });
    // Other views, "botones" among them, need no data, so the empty result sends nothing.
    return {};
}

Json mensaje_sonidos() {
    Json m = Json::object();
    m["tipo"] = "sonidos";
    m["lista"] = sonidos::lista();
    m["cable"] = sonidos::cable_virtual();
    m["buscador"] = sonidos::hay_buscador();
    return m;
}

Resultado sonidos(Tablet&, const Json&) {
    return en_trabajador([] { return respuesta(mensaje_sonidos()); });
}

Resultado sonidos_buscar(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        Json lista;
        try {
            lista = sonidos::buscar(campo_texto(mensaje, "texto", ""), valores::verdad(mensaje, "atribucion"));
        } catch (...) {
            // Null keeps a failed search apart from one that found nothing. Catching everything
            // here also means that the reply is still sent.
            lista = Json();  // the tablet shows that the search failed
        }
        Json m = Json::object();
        m["tipo"] = "sonidos_resultados";
        m["lista"] = std::move(lista);
        return respuesta(std::move(m));
    });
}

Resultado sonido_tocar(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        return solo_aviso(sonidos::tocar(campo_texto(mensaje, "archivo", ""), campo(mensaje, "volumen", 100)));
    });
}

Resultado sonido_parar(Tablet&, const Json&) {
    return en_trabajador([] {
        sonidos::parar();
        return Resultado{};
    });
}

Resultado sonido_archivo(Tablet& tablet, const Json& mensaje) {
    // The type is read here as well as inside the lambda because the lane must be known before the
    // work starts. "sonido_subir" gives false and stays on an ordinary worker; "sonido_enlace"
    // gives true.
    const Json& pedido = valores::miembro(mensaje, "tipo");
    const bool de_fuera = pedido == "sonido_enlace" || pedido == "sonido_instalar";
    Resultado hecho = en_trabajador([&tablet, &mensaje] {
        const Json& tipo = valores::miembro(mensaje, "tipo");
        std::string texto;
        if (tipo == "sonido_enlace") {
            texto = sonidos::desde_enlace(campo_texto(mensaje, "url", ""));
        } else if (tipo == "sonido_instalar") {
            const Json& s = valores::miembro(mensaje, "sonido");
            // Anything but an object is replaced by an empty one, so the fields below fall back to
            // id 0 and empty texts.
            const Json sonido = s.is_object() ? s : Json::object();
            texto = sonidos::instalar_freesound(campo(sonido, "id", 0), campo_texto(sonido, "nombre", ""),
                                                campo_texto(sonido, "autor", ""), campo_texto(sonido, "licencia", ""),
                                                campo_texto(sonido, "previa", ""));
        } else if (tipo == "sonido_subir") {
            texto = sonidos::guardar_subida(campo_texto(mensaje, "nombre", ""), campo_texto(mensaje, "datos", ""));
        } else {
            // This branch does not test the type: "sonido_borrar" is the only one left of the four
            // that the request table sends here. A new type added to that row without its own
            // branch would end up deleting the sound named in `archivo`.
            texto = sonidos::borrar(campo_texto(mensaje, "archivo", ""));
        }
        // The notice first, then every tablet's fresh sound board.
        tablet.aviso(texto);
        Resultado r;
        r.difundir.push_back(mensaje_sonidos());
        return r;
    });
    hecho.descarga = de_fuera;
    return hecho;
}

Resultado sonidos_carpeta(Tablet&, const Json&) {
    return en_trabajador([] {
        // The folder has to exist before the system is asked to open it.
        sonidos::preparar_carpeta();
        plataforma::abrir::abrir(sonidos::CARPETA().string());
        return Resultado{};
    });
}

Resultado micro_alternar(Tablet&, const Json&) {
    return en_trabajador([] {
        // The mute is flipped before the desk is read, so the reply is built after the change.
        audio::silenciar_micro();
        return respuesta(empuje::mesa_de_mezclas(empuje::fuentes()));
    });
}

Resultado volumen(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        audio::poner_volumen(campo(mensaje, "valor", 50));
        return Resultado{};
    });
}

Resultado volumen_app(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        audio::poner_volumen_app(campo(mensaje, "proceso", ""), campo(mensaje, "valor", 50));
        return Resultado{};
    });
}

Resultado silenciar_app(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        audio::silenciar_app(campo(mensaje, "proceso", ""));
        return Resultado{};
    });
}

Resultado musica(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        const Json accion = campo(mensaje, "accion", "playpause");
        // A text is used as it stands; any other kind of value is turned into text first.
        controlar_musica(accion.is_string() ? accion.get<std::string>() : valores::texto_de(accion));
        return Resultado{};
    });
}

Resultado cerrar_proceso(Tablet& tablet, const Json& mensaje) {
    const Json nombre = campo(mensaje, "nombre", "");
    // Checked before the work is queued, so a wrong type throws from the handler itself. A missing
    // name becomes "" and passes this check.
    if (!nombre.is_string()) throw ErrorValidacion("El nombre del programa no es un texto");
    // The name is captured by value, since the local variable is gone by the time the work runs.
    return en_trabajador([&tablet, nombre] {
        // The notice goes straight to the tablet; placed in the returned result, it would have to
        // wait out the pause below.
        tablet.aviso(procesos::cerrar(nombre.get<std::string>()));
        // The list a moment later, once the program had time to go.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return respuesta(mensaje_procesos());
    });
}

}  // namespace kestrin::servidor::peticiones_vistas

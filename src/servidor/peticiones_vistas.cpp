#include "servidor/peticiones_vistas.hpp"

#include <chrono>
#include <thread>

#include "comun/valores.hpp"
#include "modulos/audio.hpp"
#include "modulos/mensajes.hpp"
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
    if (!mensaje.is_object()) return defecto;
    auto it = mensaje.find(clave);
    return it == mensaje.end() ? defecto : *it;
}

Json mensaje_procesos() { return mensajes::procesos(empuje::fuentes().lista_procesos()); }

}  // namespace

Paso<std::string> preparar_vista(Tablet& tablet, const Json& mensaje) {
    const Json& v = valores::miembro(mensaje, "valor");
    const std::string actual = v.is_null() ? std::string("botones") : valores::texto_de(v);
    tablet.vista->poner(actual);
    // The new view's data at once; the push task keeps it fresh.
    if (actual == "procesos" || actual == "musica" || actual == "mezclador") return actual;
    return {};
}

Resultado vista(Tablet&, const Json&, const std::string& actual) {
    if (actual == "procesos") return respuesta(mensaje_procesos());
    if (actual == "musica") return respuesta(mensajes::mezclador(empuje::fuentes().mezclador()));
    return respuesta(empuje::mesa_de_mezclas(empuje::fuentes()));
}

Json mensaje_sonidos() {
    Json lista = sonidos::lista();
    Json cable = sonidos::cable_virtual();
    return mensajes::sonidos(std::move(lista), std::move(cable), sonidos::hay_buscador());
}

Resultado sonidos(Tablet&, const Json&) { return respuesta(mensaje_sonidos()); }

Resultado sonidos_buscar(Tablet&, const Json& mensaje) {
    Json lista;
    try {
        lista = sonidos::buscar(campo_texto(mensaje, "texto", ""), valores::verdad(mensaje, "atribucion"));
    } catch (...) {
        lista = Json();  // the tablet shows that the search failed
    }
    return respuesta(mensajes::sonidos_resultados(std::move(lista)));
}

Resultado sonido_tocar(Tablet&, const Json& mensaje) {
    return solo_aviso(sonidos::tocar(campo_texto(mensaje, "archivo", ""), campo(mensaje, "volumen", 100)));
}

Resultado sonido_parar(Tablet&, const Json&) {
    sonidos::parar();
    return Resultado{};
}

Resultado sonido_archivo(Tablet& tablet, const Json& mensaje) {
    const Json& tipo = valores::miembro(mensaje, "tipo");
    std::string texto;
    if (tipo == "sonido_enlace") {
        texto = sonidos::desde_enlace(campo_texto(mensaje, "url", ""));
    } else if (tipo == "sonido_instalar") {
        const Json& s = valores::miembro(mensaje, "sonido");
        const Json sonido = s.is_object() ? s : Json::object();
        texto = sonidos::instalar_freesound(campo(sonido, "id", 0), campo_texto(sonido, "nombre", ""),
                                            campo_texto(sonido, "autor", ""), campo_texto(sonido, "licencia", ""),
                                            campo_texto(sonido, "previa", ""));
    } else if (tipo == "sonido_subir") {
        texto = sonidos::guardar_subida(campo_texto(mensaje, "nombre", ""), campo_texto(mensaje, "datos", ""));
    } else {
        texto = sonidos::borrar(campo_texto(mensaje, "archivo", ""));
    }
    // The notice first, then every tablet's fresh sound board.
    tablet.aviso(texto);
    Resultado r;
    r.difundir.push_back(mensaje_sonidos());
    return r;
}

Resultado sonidos_carpeta(Tablet&, const Json&) {
    sonidos::preparar_carpeta();
    plataforma::abrir::abrir(sonidos::CARPETA().string());
    return Resultado{};
}

Resultado micro_alternar(Tablet&, const Json&) {
    audio::silenciar_micro();
    return respuesta(empuje::mesa_de_mezclas(empuje::fuentes()));
}

Resultado volumen(Tablet&, const Json& mensaje) {
    audio::poner_volumen(campo(mensaje, "valor", 50));
    return Resultado{};
}

Resultado volumen_app(Tablet&, const Json& mensaje) {
    audio::poner_volumen_app(campo(mensaje, "proceso", ""), campo(mensaje, "valor", 50));
    return Resultado{};
}

Resultado silenciar_app(Tablet&, const Json& mensaje) {
    audio::silenciar_app(campo(mensaje, "proceso", ""));
    return Resultado{};
}

Resultado musica(Tablet&, const Json& mensaje) {
    const Json accion = campo(mensaje, "accion", "playpause");
    controlar_musica(accion.is_string() ? accion.get<std::string>() : valores::texto_de(accion));
    return Resultado{};
}

Resultado cerrar_proceso(Tablet& tablet, const Json& mensaje) {
    const Json nombre = campo(mensaje, "nombre", "");
    if (!nombre.is_string()) throw ErrorValidacion("El nombre del programa no es un texto");
    tablet.aviso(procesos::cerrar(nombre.get<std::string>()));
    // The list a moment later, once the program had time to go.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return respuesta(mensaje_procesos());
}

}  // namespace kestrin::servidor::peticiones_vistas

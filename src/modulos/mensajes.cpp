/*
 * Builds the outgoing messages as JSON objects, by two routes. Most constructors name their fields
 * and go through `mensaje`, which sets `tipo` and lets `poner` add one key and value at a time.
 * The rest receive an object whose fields must stand at the top level of the message, and go
 * through `con_campos`. Nothing is shared between calls, and no value is checked here.
 */
#include "modulos/mensajes.hpp"

#include <utility>

namespace kestrin::mensajes {

namespace {

// Ends the recursion of the template below once no pairs are left. It has to be declared before
// the template, whose body would not find it otherwise.
void poner(Json&) {}

// Takes one key and its value, then calls itself with the rest, so the fields go in from left to
// right. Arguments must come in pairs: a key without a value does not compile.
template <class... Resto>
void poner(Json& m, const char* clave, Json valor, Resto&&... resto) {
    m[clave] = std::move(valor);
    poner(m, std::forward<Resto>(resto)...);
}

// {tipo, clave: valor, …}: the fields in the order given.
template <class... Campos>
Json mensaje(const char* tipo, Campos&&... campos) {
    Json m = Json::object();
    m["tipo"] = tipo;
    poner(m, std::forward<Campos>(campos)...);
    return m;
}

// {tipo, ...campos}: the fields of `campos` after `tipo`, in their order.
Json con_campos(const char* tipo, Json campos) {
    // `campos` is the function's own copy, so its values can be moved out. Anything but an object,
    // null included, leaves a message with `tipo` alone. A `tipo` among the fields would replace
    // the one set here, so callers must not pass one.
    Json m = mensaje(tipo);
    if (campos.is_object())
        for (auto it = campos.begin(); it != campos.end(); ++it) m[it.key()] = std::move(it.value());
    return m;
}

}  // namespace

Json aviso(const std::string& texto) { return mensaje("aviso", "texto", texto); }

Json clave(const std::string& clave) { return mensaje("clave", "clave", clave); }

Json error(const std::string& texto) { return mensaje("error", "texto", texto); }

Json config(Json campos) { return con_campos("config", std::move(campos)); }

Json pase(Json pase) { return mensaje("pase", "pase", std::move(pase)); }

// The parameters share one type, so the compiler does not notice two swapped arguments; the key
// written beside each value decides where it lands.
Json estado(Json cpu, Json ram, Json volumen) {
    return mensaje("estado", "cpu", std::move(cpu), "ram", std::move(ram), "volumen", std::move(volumen));
}

Json app_activa(Json proceso, Json recientes) {
    return mensaje("app_activa", "proceso", std::move(proceso), "recientes", std::move(recientes));
}

// A null `datos` is still sent, as a field holding null, unlike in the messages made by
// `con_campos`, where null adds no field.
Json musica(Json datos) { return mensaje("musica", "datos", std::move(datos)); }

Json mezclador(Json apps) { return mensaje("mezclador", "apps", std::move(apps)); }

Json mesa(Json general, Json micro, Json apps) {
    return mensaje("mesa", "general", std::move(general), "micro", std::move(micro), "apps", std::move(apps));
}

Json procesos(Json lista) { return mensaje("procesos", "lista", std::move(lista)); }

Json obs(Json datos) { return mensaje("obs", "datos", std::move(datos)); }

Json obs_pagina(Json datos) { return mensaje("obs_pagina", "datos", std::move(datos)); }

Json tiempo(Json datos) { return mensaje("tiempo", "datos", std::move(datos)); }

Json en_vivo(Json valores) { return mensaje("en_vivo", "valores", std::move(valores)); }

Json aviso_pc(Json aviso, bool vibrar) {
    Json m = con_campos("aviso_pc", std::move(aviso));
    // Set after the notification's fields, so the argument wins over a `vibrar` that the
    // notification may already carry.
    m["vibrar"] = vibrar;
    return m;
}

Json version_nueva(Json version) { return mensaje("version_nueva", "version", std::move(version)); }

Json sonidos(Json lista, Json cable, Json buscador) {
    return mensaje("sonidos", "lista", std::move(lista), "cable", std::move(cable), "buscador", std::move(buscador));
}

Json sonidos_resultados(Json lista) { return mensaje("sonidos_resultados", "lista", std::move(lista)); }

Json catalogo(Json lista) { return mensaje("catalogo", "lista", std::move(lista)); }

// The listing's fields are spread beside `tipo`, not nested under a key, so a field added to the
// listing shows up in the message without a change here.
Json carpeta(Json listado) { return con_campos("carpeta", std::move(listado)); }

Json icono_previa(Json datos) { return mensaje("icono_previa", "datos", std::move(datos)); }

Json avisos_info(Json permiso, Json apps) {
    return mensaje("avisos_info", "permiso", std::move(permiso), "apps", std::move(apps));
}

Json uso_claude(Json datos) { return mensaje("uso_claude", "datos", std::move(datos)); }

Json obs_escenas(Json listas) { return con_campos("obs_escenas", std::move(listas)); }

Json obs_filtros(Json fuente, Json lista) {
    return mensaje("obs_filtros", "fuente", std::move(fuente), "lista", std::move(lista));
}

Json perfil_ejemplos(Json lista) { return mensaje("perfil_ejemplos", "lista", std::move(lista)); }

Json perfil_archivo(Json nombre, Json datos) {
    return mensaje("perfil_archivo", "nombre", std::move(nombre), "datos", std::move(datos));
}

Json perfil_previa(Json previa) { return mensaje("perfil_previa", "previa", std::move(previa)); }

Json twitch_datos(Json que, Json datos) {
    return mensaje("twitch_datos", "que", std::move(que), "datos", std::move(datos));
}

Json twitch_codigo(Json codigo, Json url) {
    return mensaje("twitch_codigo", "codigo", std::move(codigo), "url", std::move(url));
}

// Shares its `tipo` with the code message above and the failure below; the three differ only in
// their fields: `codigo` with `url`, `listo`, or `fallo`.
Json twitch_codigo_listo(const std::string& nombre) { return mensaje("twitch_codigo", "listo", nombre); }

Json twitch_codigo_fallo(const std::string& texto) { return mensaje("twitch_codigo", "fallo", texto); }

Json twitch_evento(Json clase, Json texto) {
    return mensaje("twitch_evento", "clase", std::move(clase), "texto", std::move(texto));
}

Json cs2(Json datos) { return mensaje("cs2", "datos", std::move(datos)); }

Json cs2_historial(Json lista) { return mensaje("cs2_historial", "lista", std::move(lista)); }

Json cs2_lineups(Json lista) { return mensaje("cs2_lineups", "lista", std::move(lista)); }

Json cs2_mira_actual(Json valores) { return mensaje("cs2_mira_actual", "valores", std::move(valores)); }

Json cs2_estadisticas(Json datos) { return mensaje("cs2_estadisticas", "datos", std::move(datos)); }

Json cs2_cuentas(Json cuentas) { return mensaje("cs2_cuentas", "cuentas", std::move(cuentas)); }

Json cs2_captura(Json datos) { return mensaje("cs2_captura", "datos", std::move(datos)); }

}  // namespace kestrin::mensajes

#include "modulos/mensajes.hpp"

namespace kestrin::mensajes {

namespace {

// {tipo, ...campos}: the fields of `campos` after `tipo`, in their order.
Json con_campos(const char* tipo, Json campos) {
    Json m = Json::object();
    m["tipo"] = tipo;
    if (campos.is_object())
        for (auto it = campos.begin(); it != campos.end(); ++it) m[it.key()] = std::move(it.value());
    return m;
}

}  // namespace

Json aviso(const std::string& texto) {
    Json m = Json::object();
    m["tipo"] = "aviso";
    m["texto"] = texto;
    return m;
}

Json clave(const std::string& clave) {
    Json m = Json::object();
    m["tipo"] = "clave";
    m["clave"] = clave;
    return m;
}

Json error(const std::string& texto) {
    Json m = Json::object();
    m["tipo"] = "error";
    m["texto"] = texto;
    return m;
}

Json config(Json campos) { return con_campos("config", std::move(campos)); }

Json pase(Json pase) {
    Json m = Json::object();
    m["tipo"] = "pase";
    m["pase"] = std::move(pase);
    return m;
}

Json estado(Json cpu, Json ram, Json volumen) {
    Json m = Json::object();
    m["tipo"] = "estado";
    m["cpu"] = std::move(cpu);
    m["ram"] = std::move(ram);
    m["volumen"] = std::move(volumen);
    return m;
}

Json app_activa(Json proceso, Json recientes) {
    Json m = Json::object();
    m["tipo"] = "app_activa";
    m["proceso"] = std::move(proceso);
    m["recientes"] = std::move(recientes);
    return m;
}

Json musica(Json datos) {
    Json m = Json::object();
    m["tipo"] = "musica";
    m["datos"] = std::move(datos);
    return m;
}

Json mezclador(Json apps) {
    Json m = Json::object();
    m["tipo"] = "mezclador";
    m["apps"] = std::move(apps);
    return m;
}

Json mesa(Json general, Json micro, Json apps) {
    Json m = Json::object();
    m["tipo"] = "mesa";
    m["general"] = std::move(general);
    m["micro"] = std::move(micro);
    m["apps"] = std::move(apps);
    return m;
}

Json procesos(Json lista) {
    Json m = Json::object();
    m["tipo"] = "procesos";
    m["lista"] = std::move(lista);
    return m;
}

Json obs(Json datos) {
    Json m = Json::object();
    m["tipo"] = "obs";
    m["datos"] = std::move(datos);
    return m;
}

Json obs_pagina(Json datos) {
    Json m = Json::object();
    m["tipo"] = "obs_pagina";
    m["datos"] = std::move(datos);
    return m;
}

Json tiempo(Json datos) {
    Json m = Json::object();
    m["tipo"] = "tiempo";
    m["datos"] = std::move(datos);
    return m;
}

Json en_vivo(Json valores) {
    Json m = Json::object();
    m["tipo"] = "en_vivo";
    m["valores"] = std::move(valores);
    return m;
}

Json aviso_pc(Json aviso, bool vibrar) {
    Json m = con_campos("aviso_pc", std::move(aviso));
    m["vibrar"] = vibrar;
    return m;
}

Json version_nueva(Json version) {
    Json m = Json::object();
    m["tipo"] = "version_nueva";
    m["version"] = std::move(version);
    return m;
}

Json sonidos(Json lista, Json cable, Json buscador) {
    Json m = Json::object();
    m["tipo"] = "sonidos";
    m["lista"] = std::move(lista);
    m["cable"] = std::move(cable);
    m["buscador"] = std::move(buscador);
    return m;
}

Json sonidos_resultados(Json lista) {
    Json m = Json::object();
    m["tipo"] = "sonidos_resultados";
    m["lista"] = std::move(lista);
    return m;
}

Json catalogo(Json lista) {
    Json m = Json::object();
    m["tipo"] = "catalogo";
    m["lista"] = std::move(lista);
    return m;
}

Json carpeta(Json listado) { return con_campos("carpeta", std::move(listado)); }

Json icono_previa(Json datos) {
    Json m = Json::object();
    m["tipo"] = "icono_previa";
    m["datos"] = std::move(datos);
    return m;
}

Json avisos_info(Json permiso, Json apps) {
    Json m = Json::object();
    m["tipo"] = "avisos_info";
    m["permiso"] = std::move(permiso);
    m["apps"] = std::move(apps);
    return m;
}

Json uso_claude(Json datos) {
    Json m = Json::object();
    m["tipo"] = "uso_claude";
    m["datos"] = std::move(datos);
    return m;
}

Json obs_escenas(Json listas) { return con_campos("obs_escenas", std::move(listas)); }

Json obs_filtros(Json fuente, Json lista) {
    Json m = Json::object();
    m["tipo"] = "obs_filtros";
    m["fuente"] = std::move(fuente);
    m["lista"] = std::move(lista);
    return m;
}

Json perfil_ejemplos(Json lista) {
    Json m = Json::object();
    m["tipo"] = "perfil_ejemplos";
    m["lista"] = std::move(lista);
    return m;
}

Json perfil_archivo(Json nombre, Json datos) {
    Json m = Json::object();
    m["tipo"] = "perfil_archivo";
    m["nombre"] = std::move(nombre);
    m["datos"] = std::move(datos);
    return m;
}

Json perfil_previa(Json previa) {
    Json m = Json::object();
    m["tipo"] = "perfil_previa";
    m["previa"] = std::move(previa);
    return m;
}

Json twitch_datos(Json que, Json datos) {
    Json m = Json::object();
    m["tipo"] = "twitch_datos";
    m["que"] = std::move(que);
    m["datos"] = std::move(datos);
    return m;
}

Json twitch_codigo(Json codigo, Json url) {
    Json m = Json::object();
    m["tipo"] = "twitch_codigo";
    m["codigo"] = std::move(codigo);
    m["url"] = std::move(url);
    return m;
}

Json twitch_codigo_listo(const std::string& nombre) {
    Json m = Json::object();
    m["tipo"] = "twitch_codigo";
    m["listo"] = nombre;
    return m;
}

Json twitch_codigo_fallo(const std::string& texto) {
    Json m = Json::object();
    m["tipo"] = "twitch_codigo";
    m["fallo"] = texto;
    return m;
}

Json twitch_evento(Json clase, Json texto) {
    Json m = Json::object();
    m["tipo"] = "twitch_evento";
    m["clase"] = std::move(clase);
    m["texto"] = std::move(texto);
    return m;
}

Json cs2(Json datos) {
    Json m = Json::object();
    m["tipo"] = "cs2";
    m["datos"] = std::move(datos);
    return m;
}

Json cs2_historial(Json lista) {
    Json m = Json::object();
    m["tipo"] = "cs2_historial";
    m["lista"] = std::move(lista);
    return m;
}

Json cs2_lineups(Json lista) {
    Json m = Json::object();
    m["tipo"] = "cs2_lineups";
    m["lista"] = std::move(lista);
    return m;
}

Json cs2_mira_actual(Json valores) {
    Json m = Json::object();
    m["tipo"] = "cs2_mira_actual";
    m["valores"] = std::move(valores);
    return m;
}

Json cs2_estadisticas(Json datos) {
    Json m = Json::object();
    m["tipo"] = "cs2_estadisticas";
    m["datos"] = std::move(datos);
    return m;
}

Json cs2_cuentas(Json cuentas) {
    Json m = Json::object();
    m["tipo"] = "cs2_cuentas";
    m["cuentas"] = std::move(cuentas);
    return m;
}

Json cs2_captura(Json datos) {
    Json m = Json::object();
    m["tipo"] = "cs2_captura";
    m["datos"] = std::move(datos);
    return m;
}

}  // namespace kestrin::mensajes

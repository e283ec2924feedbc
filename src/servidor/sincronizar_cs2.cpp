#include "servidor/sincronizar_cs2.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/azar.hpp"
#include "comun/base64.hpp"
#include "comun/documento.hpp"
#include "comun/programa.hpp"
#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/cs2.hpp"
#include "modulos/idioma.hpp"

namespace kestrin::servidor {

namespace {

// Gives `config` a game-state token when `cs2_token` is missing or empty:
// 16 secure random bytes in URL-safe Base64 without padding (22
// characters), readable, since the game reads the same text. True then.
bool poner_token(Json& config) {
    if (valores::verdad(config, "cs2_token")) return false;
    config["cs2_token"] = base64::codificar_url(azar::bytes(16));
    return true;
}

// A test instance leaves the game alone, unless its test asks for it (and
// gives it a Steam tree of its own in HOME).
bool toca_el_juego() {
    if (!programa::es_prueba()) return true;
    const char* v = std::getenv("KESTRIN_PRUEBA_CS2");
    return v != nullptr && std::string(v) == "1";
}

void decir(const std::string& mensaje) { std::cout << "CS2: " << mensaje << std::endl; }

bool de_la_seccion(const Json& pagina) { return valores::miembro(pagina, "seccion") == "cs2"; }

// A page's kind as text: "" when it has none (or an empty one).
std::string tipo_de(const Json& pagina) {
    const Json& t = valores::miembro(pagina, "tipo");
    if (valores::vacio(t)) return "";
    if (!t.is_string()) throw ErrorValidacion("Una página tiene un tipo que no es texto");
    return t.get<std::string>();
}

const Json& nombre_de(const Json& pagina) {
    auto it = pagina.find("nombre");
    if (it == pagina.end()) throw ErrorValidacion("Una página de CS2 no tiene nombre");
    return *it;
}

// The kind PAGINAS gives a Spanish title, or none.
const std::string* tipo_del_titulo(const Json& nombre) {
    for (const auto& [titulo, tipo] : cs2::PAGINAS())
        if (nombre == titulo) return &tipo;
    return nullptr;
}

// The CS2 section of `config`'s pages after the settings: pages of a CS2
// kind pulled into it, the whole set appended when it has none, the old
// match page "CS2" renamed with the missing pages brought in as
// placeholders, and every placeholder of a known title turned into its
// page. True when something changed.
bool poner_paginas(Json& config) {
    const std::string lengua = idioma::elegido(config);
    const cs2::Traductor tr = [&lengua](const std::string& texto) { return idioma::t(texto, lengua); };
    if (!config.contains("paginas") || config["paginas"].is_null()) config["paginas"] = Json::array();
    Json& paginas = config["paginas"];
    if (!paginas.is_array()) throw ErrorValidacion("Las páginas de la configuración no son una lista");
    bool cambiado = false;

    for (auto& p : paginas) {
        if (!p.is_object()) continue;
        if (tipo_de(p).rfind("cs2", 0) == 0 && !de_la_seccion(p)) {
            p["seccion"] = "cs2";
            cambiado = true;
        }
    }

    const bool hay_seccion = std::any_of(paginas.begin(), paginas.end(), de_la_seccion);
    // The match page as older versions named it.
    auto es_la_vieja = [](const Json& p) {
        return valores::miembro(p, "tipo") == "cs2" && valores::miembro(p, "nombre") == "CS2";
    };
    if (!hay_seccion) {
        for (const auto& [titulo, tipo] : cs2::PAGINAS()) {
            Json p = Json::object();
            p["nombre"] = tr(titulo);
            p["tipo"] = tipo;
            p["seccion"] = "cs2";
            if (tipo == "cs2") p["apps"] = cs2::EJECUTABLES();
            if (tipo == "botones") p["botones"] = cs2::botones_de(titulo, tr);
            paginas.push_back(std::move(p));
        }
        cambiado = true;
    } else if (std::any_of(paginas.begin(), paginas.end(), es_la_vieja)) {
        for (auto& p : paginas)
            if (es_la_vieja(p)) p["nombre"] = "Partida";
        std::vector<Json> nombres;
        for (const auto& p : paginas)
            if (p.is_object() && de_la_seccion(p)) nombres.push_back(nombre_de(p));
        for (const auto& [titulo, tipo] : cs2::PAGINAS()) {
            if (std::find(nombres.begin(), nombres.end(), Json(titulo)) != nombres.end()) continue;
            Json p = Json::object();
            p["nombre"] = titulo;
            p["tipo"] = "cs2_pronto";
            p["seccion"] = "cs2";
            paginas.push_back(std::move(p));
        }
        cambiado = true;
    }

    for (auto& p : paginas) {
        if (!p.is_object() || !de_la_seccion(p) || tipo_de(p) != "cs2_pronto") continue;
        const std::string* tipo = tipo_del_titulo(nombre_de(p));
        if (tipo == nullptr || *tipo == "cs2_pronto") continue;
        if (*tipo == "botones") {
            p.erase("tipo");
            p["botones"] = cs2::botones_de(p["nombre"].get<std::string>(), tr);
        } else {
            p["tipo"] = *tipo;
        }
        cambiado = true;
    }
    return cambiado;
}

void una_pasada() {
    Json config = documento::cargar_config();
    if (!valores::verdad(valores::miembro(ajustes::leer(config), "funciones"), "cs2")) {
        cs2::desactivar();
        cs2::quitar_comandos();
        return;
    }
    {
        // The document's part: read afresh and saved under the lock, so no
        // other writer's change is lost in between.
        std::lock_guard g(archivos::bloqueo_documento());
        config = documento::cargar_config();
        bool cambiado = poner_token(config);
        cambiado = poner_paginas(config) || cambiado;
        if (cambiado) documento::guardar_config(config);
    }
    const Json& token = valores::miembro(config, "cs2_token");
    try {
        cs2::activar(token.is_string() ? token.get<std::string>() : valores::texto_de(token), programa::PUERTO());
    } catch (const ErrorValidacion& e) {
        // A token edited by hand into something unusable: the game's file stays
        // as it is and the command files are still kept in line.
        decir(e.what());
    }
    const Json juego = cs2::ajustes(config);
    if (valores::verdad(juego, "comandos")) cs2::instalar_comandos(juego["tecla"].get<std::string>());
    else cs2::quitar_comandos();
}

}  // namespace

void sincronizar_cs2() {
    if (!toca_el_juego()) return;
    // Two tablets may change settings at once: one run at a time, so one
    // run's read of autoexec.cfg is never followed by the other's write.
    static std::mutex una_a_la_vez;
    std::lock_guard g(una_a_la_vez);
    try {
        una_pasada();
    } catch (const std::exception& e) {
        decir(e.what());
    } catch (...) {
        decir("error desconocido");
    }
}

}  // namespace kestrin::servidor

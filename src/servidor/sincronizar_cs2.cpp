#include "servidor/sincronizar_cs2.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "comun/archivos.hpp"
#include "comun/azar.hpp"
#include "comun/base64.hpp"
#include "comun/documento.hpp"
#include "comun/programa.hpp"
#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/cs2.hpp"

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

/*
 * Fetches a small JSON document once a day, compares its version with the running one and keeps
 * the newer one as text for nueva to hand out. vigilar starts a detached thread that repeats mirar
 * for the life of the process. A check that fails keeps the earlier answer, while a valid version
 * that is not newer clears it.
 */
#include "modulos/version_nueva.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "comun/memoria.hpp"
#include "comun/http_cliente.hpp"
#include "comun/json.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"
#include "comun/programa.hpp"
#include "comun/registro.hpp"
#include "plataforma/abrir.hpp"

namespace kestrin::version_nueva {

namespace {
// Guards nueva_, which the checking thread writes while other threads may read it.
std::mutex cerrojo;
std::string nueva_;
std::atomic<bool> marcha{false};
constexpr std::size_t MAXIMO = 2000;
}  // namespace

std::string URL() {
    if (programa::es_prueba()) return "http://127.0.0.1:" + std::to_string(programa::PRUEBA() + 2) + "/version.json";
    return servicios::url(servicios::Servicio::ACTUALIZACIONES) + "/version.json";
}

std::string PAGINA() { return servicios::url(servicios::Servicio::ACTUALIZACIONES) + "/#descargar"; }

std::string nueva() {
    std::lock_guard g(cerrojo);
    return nueva_;
}

std::optional<std::vector<long>> numeros(std::string_view version) {
    // One to four parts of at most four digits, so std::stol below cannot overflow or meet an
    // empty part.
    static const std::regex valida("[0-9]{1,4}(\\.[0-9]{1,4}){0,3}");
    std::string v(version);
    if (!std::regex_match(v, valida)) return std::nullopt;
    std::vector<long> r;
    std::size_t i = 0;
    // The last part sets i to size + 1, which ends the loop. "1.20.0" gives 1, 20, 0 and, once
    // trailing zeros go, {1, 20}, so it equals "1.20".
    while (i <= v.size()) {
        auto j = v.find('.', i);
        if (j == std::string::npos) j = v.size();
        r.push_back(std::stol(v.substr(i, j - i)));
        i = j + 1;
    }
    while (!r.empty() && r.back() == 0) r.pop_back();
    return r;
}

std::string mirar() {
    try {
        http_cliente::Peticion p;
        p.url = URL();
        p.agente = "Kestrin";
        p.espera = std::chrono::seconds(10);
        p.maximo = MAXIMO;  // only the first 2000 bytes are read and parsed
        p.cortar = true;
        auto respuesta = http_cliente::pedir(p);
        if (respuesta.estado < 200 || respuesta.estado >= 300) return nueva();
        Json doc = json::leer(respuesta.cuerpo);
        if (!doc.is_object() || !doc.contains("version")) return nueva();
        const std::string candidata = valores::quitar_blancos(valores::texto_de(doc["version"]));
        auto de_candidata = numeros(candidata);
        if (!de_candidata) return nueva();
        // Vectors compare number by number, so {1, 10} is newer than {1, 9}, which a text
        // comparison would get wrong. programa::VERSION must have a form that numeros accepts.
        const bool mas_nueva = *de_candidata > *numeros(programa::VERSION);
        // From here nueva_ is read directly: calling nueva() would lock the same non-recursive
        // mutex again.
        std::lock_guard g(cerrojo);
        nueva_ = mas_nueva ? candidata : "";
        return nueva_;
    } catch (...) {
        return nueva();
    }
}

void vigilar() {
    // exchange tests and sets in one step, so two callers at once cannot both start a thread.
    if (marcha.exchange(true)) return;
    std::thread([] {
        std::this_thread::sleep_for(programa::espera("KESTRIN_PRUEBA_VERSION_MS", std::chrono::seconds(15)));
        for (;;) {
            mirar();
            // The web client's code is needed again only tomorrow.
            memoria::soltar_paginas_de_arranque();
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }).detach();
}

void descargar() {
    try {
        plataforma::abrir::web(PAGINA());
    } catch (const std::exception& e) {
        registro::aviso(std::string("No pude abrir la página de descarga: ") + e.what());
    }
}

}  // namespace kestrin::version_nueva

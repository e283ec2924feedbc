#include "modulos/catalogo.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <openssl/sha.h>
#include <pcre2.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>

#include "comun/reloj.hpp"
#include "comun/valores.hpp"
#include "plataforma/menu_inicio.hpp"

namespace kestrin::catalogo {

using namespace detalle;

namespace {

// "uninstall|desinstalar|readme|léame|help", anywhere, letter case ignored.
bool nombre_excluido(const std::string& nombre) {
    static const auto codigo = [] {
        int err = 0;
        PCRE2_SIZE pos = 0;
        const char* patron = "uninstall|desinstalar|readme|léame|help";
        return std::shared_ptr<pcre2_code>(
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patron), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP,
                          &err, &pos, nullptr),
            pcre2_code_free);
    }();
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> datos(
        pcre2_match_data_create_from_pattern(codigo.get(), nullptr), pcre2_match_data_free);
    int r = pcre2_match(codigo.get(), reinterpret_cast<PCRE2_SPTR>(nombre.data()), nombre.size(), 0, 0, datos.get(), nullptr);
    return r >= 0;
}

std::string texto_de_miembro(const Json& o, const char* clave) {
    const Json& v = valores::miembro(o, clave);
    if (valores::vacio(v)) return "";
    return valores::quitar_blancos(v.is_string() ? v.get<std::string>() : valores::texto_de(v));
}

struct Cache {
    double hora = 0;
    Json lista = Json::array();
};
std::mutex cerrojo_cache;
std::shared_ptr<const Cache> cache = std::make_shared<Cache>();

double ahora() { return reloj::ahora(); }

Json construir() {
    Json r = Json::array();
    for (auto item : _apps_inicio()) {
        item["id"] = _id(item["valor"].get<std::string>());
        r.push_back(std::move(item));
    }
    return r;
}

std::shared_ptr<const Cache> leer_cache(bool reconstruir, bool aunque_caduque) {
    std::shared_ptr<const Cache> c;
    {
        std::lock_guard g(cerrojo_cache);
        c = cache;
    }
    const bool caducada = ahora() - c->hora > CADUCA;
    if (!reconstruir && !c->lista.empty() && (aunque_caduque || !caducada)) return c;
    auto nueva = std::make_shared<Cache>();
    nueva->lista = construir();
    nueva->hora = ahora();
    std::lock_guard g(cerrojo_cache);
    cache = nueva;
    return nueva;
}

}  // namespace

std::string detalle::_id(std::string_view valor) {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(valor.data()), valor.size(), d);
    static const char* h = "0123456789abcdef";
    std::string r;
    for (int i = 0; i < 6; ++i) {
        r.push_back(h[d[i] >> 4]);
        r.push_back(h[d[i] & 15]);
    }
    return r;
}

Json detalle::_apps_inicio() {
    Json datos;
    try {
        std::string salida = plataforma::menu_inicio::listar();
        if (!valores::utf8_valido(salida)) salida = valores::de_puntos(valores::a_puntos(salida));
        datos = json::leer(salida.empty() ? std::string("[]") : salida);
    } catch (const std::exception& e) {
        std::cout << "No pude leer las apps del menú Inicio: " << e.what() << std::endl;
        return Json::array();
    }
    if (datos.is_object()) datos = Json::array({datos});
    Json r = Json::array();
    if (!datos.is_array()) return r;
    for (const auto& e : datos) {
        if (!e.is_object()) continue;
        const std::string nombre = texto_de_miembro(e, "Name");
        const std::string app = texto_de_miembro(e, "AppID");
        if (nombre.empty() || app.empty()) continue;
        const std::string bajo = valores::minusculas(app);
        if (bajo.rfind("http://", 0) == 0 || bajo.rfind("https://", 0) == 0) continue;
        if (nombre_excluido(nombre)) continue;
        r.push_back({{"nombre", nombre}, {"tipo", "app"}, {"accion", "abrir"}, {"valor", "shell:AppsFolder\\" + app}});
    }
    return r;
}

Json lista(bool reconstruir) { return leer_cache(reconstruir, false)->lista; }

std::optional<Json> buscar(const std::string& id_) {
    for (const auto& e : lista(false))
        if (e.is_object() && e.contains("id") && e["id"] == id_) return e;
    return std::nullopt;
}

std::optional<std::string> app_inicio(const std::string& nombre) {
    const std::string buscado = valores::minusculas(nombre);
    for (const auto& e : leer_cache(false, true)->lista) {
        if (valores::miembro(e, "tipo") != "app") continue;
        if (valores::minusculas(e["nombre"].get<std::string>()) == buscado) return e["valor"].get<std::string>();
    }
    return std::nullopt;
}

// No item of today's catalogue (Start-menu apps) carries an icon source.
std::optional<OrigenIcono> icono_de(const std::string&) { return std::nullopt; }

void olvidar_cache() {
    std::lock_guard g(cerrojo_cache);
    cache = std::make_shared<Cache>();
}

}  // namespace kestrin::catalogo

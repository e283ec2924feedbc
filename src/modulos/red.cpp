/*
 * Finds the addresses at which the PC can be reached, and keeps a port mapped into USB tablets
 * through adb. The address list joins the system's interfaces to adapter descriptions by name,
 * drops those that are down or virtual, names the kind of link and sorts by it. The descriptions
 * come from a platform query whose result is cached behind a mutex. The forwarder works apart from
 * this: a detached thread repeats a pass every ten seconds and carries the set of served tablets
 * from one pass to the next.
 */
#include "modulos/red.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "comun/reloj.hpp"
#include "comun/hijos.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "plataforma/red.hpp"

namespace kestrin::red {

namespace {

struct Cache {
    // Time of the last refresh that gave something; 0 makes the cache count as expired.
    double hora = 0;
    std::map<std::string, std::string> datos;
    // Names of the interfaces present at the last refresh, including those the query did not
    // describe, so that such an interface does not force a new query on each call.
    std::set<std::string> vistos;
};

std::mutex cerrojo;

Cache cache;

// Plain substring search with letter case counting, so callers pass text already in lower case.
bool contiene_alguna(const std::string& texto, std::initializer_list<const char*> palabras) {
    for (const char* p : palabras)
        if (texto.find(p) != std::string::npos) return true;
    return false;
}

std::string texto_o_vacio(const Json& v) { return valores::vacio(v) ? std::string() : valores::texto_de(v); }

// All or nothing: a failed query, malformed JSON or a single entry without "Name" gives an empty
// map, which the cache treats as a reason to ask again.
std::map<std::string, std::string> leer_adaptadores() {
    std::map<std::string, std::string> mapa;
    try {
        auto salida = plataforma::red::adaptadores();
        if (!salida) return {};
        std::string texto = *salida;
        if (valores::quitar_blancos(texto).empty()) texto = "[]";
        Json v = json::leer(texto);
        // A lone adapter may arrive as a bare object instead of a list; wrapping it lets one loop
        // serve both forms.
        if (v.is_object()) v = Json::array({v});
        if (!v.is_array()) return {};
        for (const auto& e : v) {
            if (!e.is_object() || !e.contains("Name")) return {};
            mapa[valores::texto_de(e["Name"])] = texto_o_vacio(valores::miembro(e, "InterfaceDescription")) + " " +
                                                 texto_o_vacio(valores::miembro(e, "MediaType"));
        }
    } catch (...) {
        return {};
    }
    return mapa;
}

// std::endl flushes, so the line shows at once even when the output goes to a pipe or a file.
void escribir_salida(const std::string& linea) { std::cout << linea << std::endl; }

}  // namespace

// Lower-case fragments, looked for in the adapter's name and description together. "vethernet" has
// to be caught here, since `tipo` would take the "ethernet" inside it for a wired link.
const std::vector<std::string>& VIRTUALES() {
    static const std::vector<std::string> v = {"vethernet", "virtualbox", "vmware",    "loopback", "hyper-v",
                                               "wsl",       "bluetooth",  "tailscale", "zerotier"};
    return v;
}

// The order of the tests decides: "usb ethernet" also contains "ethernet", so USB goes first. An
// adapter "Ethernet 3" described as "Remote NDIS" is therefore "USB", not "Ethernet".
std::string tipo(const std::string& nombre, const std::string& descripcion) {
    const std::string t = valores::minusculas(nombre + " " + descripcion);
    if (contiene_alguna(t, {"rndis", "remote ndis", "android", "usb ethernet", "ncm", "iphone", "apple mobile"}))
        return "USB";
    if (contiene_alguna(t, {"wi-fi", "wifi", "wireless", "wlan", "802.11", "native 802.11"})) return "Wi-Fi";
    if (contiene_alguna(t, {"ethernet", "802.3"})) return "Ethernet";
    return "Red";
}

std::map<std::string, std::string> descripcion_adaptadores() {
    std::set<std::string> nombres;
    for (const auto& i : plataforma::red::interfaces()) nombres.insert(i.nombre);
    {
        std::lock_guard g(cerrojo);
        // std::includes needs both ranges sorted, which std::set guarantees. An interface that
        // went away does not force a refresh; one not seen before does.
        bool todos = std::includes(cache.vistos.begin(), cache.vistos.end(), nombres.begin(), nombres.end());
        if (todos && reloj::ahora() - cache.hora < 3600) return cache.datos;
    }
    // The query runs outside the lock; the last caller to finish wins.
    auto mapa = leer_adaptadores();
    std::lock_guard g(cerrojo);
    cache.hora = mapa.empty() ? 0 : reloj::ahora();
    cache.datos = mapa;
    // These names were taken before the query, so an interface that appeared while it ran counts
    // as new at the next call.
    cache.vistos = nombres;
    return mapa;
}

Json direcciones() {
    auto lista = plataforma::red::interfaces();
    auto descripciones = descripcion_adaptadores();
    Json r = Json::array();
    for (const auto& i : lista) {
        // An interface whose state is unknown is left out like one that is down.
        if (!i.arriba || !*i.arriba) continue;
        auto it = descripciones.find(i.nombre);
        // Without a description the adapter is still listed, judged by its name alone.
        const std::string descripcion = it == descripciones.end() ? "" : it->second;
        const std::string texto = valores::minusculas(i.nombre + " " + descripcion);
        bool virtual_ = false;
        for (const auto& v : VIRTUALES())
            if (texto.find(v) != std::string::npos) virtual_ = true;
        if (virtual_) continue;
        for (const auto& ip : i.ipv4) {
            if (ip.rfind("127.", 0) == 0 || ip.rfind("169.254.", 0) == 0) continue;
            r.push_back(Json{{"tipo", tipo(i.nombre, descripcion)}, {"nombre", i.nombre}, {"ip", ip}});
        }
    }
    auto rango = [](const Json& d) {
        const std::string t = d["tipo"].get<std::string>();
        return t == "USB" ? 0 : t == "Wi-Fi" ? 1 : t == "Ethernet" ? 2 : 3;
    };
    std::vector<Json> v(r.begin(), r.end());
    std::stable_sort(v.begin(), v.end(), [&](const Json& a, const Json& b) { return rango(a) < rango(b); });
    return Json(v);
}

// When adb is missing, or listing the devices fails or times out, the pass returns with `hechos`
// untouched, so a passing failure does not make it forget the tablets already served.
void pasada_adb(int puerto, std::set<std::string>& hechos) {
    using namespace std::chrono_literals;
    auto adb = hijos::buscar_en_path("adb");
    if (!adb) return;
    auto lista = hijos::ejecutar({adb->string(), "devices"}, 10s);
    if (!lista.lanzado || lista.agotado) return;
    std::vector<std::string> serials;
    std::istringstream s(lista.salida);
    std::string linea;
    // The first line that `adb devices` prints is a heading, not a device.
    bool primera = true;
    while (std::getline(s, linea)) {
        if (primera) {
            primera = false;
            continue;
        }
        std::string limpia = valores::quitar_blancos(linea);
        // Keeps lines such as "SERIAL device" and drops the states "unauthorized" and "offline".
        // The length test comes first because size() - 6 would wrap around on a shorter line.
        if (limpia.size() < 6 || limpia.compare(limpia.size() - 6, 6, "device") != 0) continue;
        std::istringstream palabras(limpia);
        std::string serial;
        palabras >> serial;
        if (!serial.empty()) serials.push_back(serial);
    }
    std::set<std::string> servidos;
    for (const auto& serial : serials) {
        if (hechos.count(serial)) {
            servidos.insert(serial);
            continue;
        }
        auto adb_ahora = hijos::buscar_en_path("adb");
        if (!adb_ahora) return;
        const std::string tcp = "tcp:" + std::to_string(puerto);
        // `adb reverse` makes the port on the tablet's own localhost lead to the same port on the
        // PC.
        auto r = hijos::ejecutar({adb_ahora->string(), "-s", serial, "reverse", tcp, tcp}, 10s);
        if (r.lanzado && !r.agotado && r.codigo == 0) {
            servidos.insert(serial);
            escribir_salida("USB (adb): tablet " + serial + " lista en http://localhost:" + std::to_string(puerto));
        } else {
            // Not served: the next pass tries this tablet again.
            escribir_salida("USB (adb): no pude preparar la tablet " + serial);
        }
    }
    // Replacing the set, rather than adding to it, drops unplugged tablets: one missing from a
    // single pass is mapped again when it returns.
    hechos = std::move(servidos);
}

// adb is looked for once before the thread starts; if it is absent then, no later call of the pass
// happens from here.
void vigilar_adb(int puerto) {
    if (!hijos::buscar_en_path("adb")) return;
    std::thread([puerto] {
        pthread_setname_np(pthread_self(), "adb");
        // Only this thread uses the set, so it needs no lock.
        std::set<std::string> hechos;
        for (;;) {
            // An exception that left the thread's function would end the whole program.
            try {
                pasada_adb(puerto, hechos);
            } catch (const std::exception&) {
                // The pass ends; the next one comes in 10 seconds.
            }
            std::this_thread::sleep_for(std::chrono::seconds(10));
        }
    }).detach();
}

}  // namespace kestrin::red

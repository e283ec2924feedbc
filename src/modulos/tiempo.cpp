/*
 * Turns a city name into a JSON report of the weather now and on the coming days. Two requests run
 * in sequence: the geocoder resolves the name to coordinates, then the forecast for those
 * coordinates is checked and reworded. Helpers throw on an answer they can't use, and the step
 * that fills the cache turns such an exception into a log line and an empty result. One cached
 * report and its mutex are shared by both public lookups, which differ only in whether an old
 * report may stand in after a failure.
 */
#include "modulos/tiempo.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "comun/reloj.hpp"
#include "comun/http_cliente.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"

namespace kestrin::tiempo {

using namespace detalle;

// Built on the first call and read-only afterwards, so the references to its pairs that cielo
// hands out stay valid.
const std::map<int, std::pair<std::string, std::string>>& CODIGOS() {
    static const std::map<int, std::pair<std::string, std::string>> t = {
        {0, {"\u2600\uFE0F", "Despejado"}},
        {1, {"\U0001F324\uFE0F", "Casi despejado"}},
        {2, {"\u26C5", "Algunas nubes"}},
        {3, {"\u2601\uFE0F", "Nublado"}},
        {45, {"\U0001F32B\uFE0F", "Niebla"}},
        {48, {"\U0001F32B\uFE0F", "Niebla"}},
        {51, {"\U0001F326\uFE0F", "Llovizna"}},
        {53, {"\U0001F326\uFE0F", "Llovizna"}},
        {55, {"\U0001F326\uFE0F", "Llovizna"}},
        {56, {"\U0001F327\uFE0F", "Llovizna helada"}},
        {57, {"\U0001F327\uFE0F", "Llovizna helada"}},
        {61, {"\U0001F327\uFE0F", "Lluvia débil"}},
        {63, {"\U0001F327\uFE0F", "Lluvia"}},
        {65, {"\U0001F327\uFE0F", "Lluvia fuerte"}},
        {66, {"\U0001F327\uFE0F", "Lluvia helada"}},
        {67, {"\U0001F327\uFE0F", "Lluvia helada"}},
        {71, {"\U0001F328\uFE0F", "Nieve débil"}},
        {73, {"\U0001F328\uFE0F", "Nieve"}},
        {75, {"\u2744\uFE0F", "Nieve fuerte"}},
        {77, {"\U0001F328\uFE0F", "Granizo fino"}},
        {80, {"\U0001F326\uFE0F", "Chubascos"}},
        {81, {"\U0001F327\uFE0F", "Chubascos"}},
        {82, {"\u26C8\uFE0F", "Chubascos fuertes"}},
        {85, {"\U0001F328\uFE0F", "Chubascos de nieve"}},
        {86, {"\U0001F328\uFE0F", "Chubascos de nieve"}},
        {95, {"\u26C8\uFE0F", "Tormenta"}},
        {96, {"\u26C8\uFE0F", "Tormenta con granizo"}},
        {99, {"\u26C8\uFE0F", "Tormenta con granizo"}},
    };
    return t;
}

// The order must match dia_de_semana, whose result from 0 to 6 is used directly as the index.
const std::vector<std::string>& DIAS() {
    static const std::vector<std::string> t = {"Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom"};
    return t;
}

namespace {

// A lasting object rather than a temporary, because cielo returns a reference to it.
const std::pair<std::string, std::string> TERMOMETRO = {"\U0001F321\uFE0F", ""};

// One slot, not one per city: a successful fetch for another city replaces it. The fields are set
// together, so ciudad has a value exactly when datos has one.
struct Cache {
    double hora = 0;
    std::optional<Json> datos;
    std::optional<std::string> ciudad;
};

// Guards cache. It is held only while the report is copied in or out, not during a request, so a
// slow service doesn't block readers of the cache.
std::mutex cerrojo;
Cache cache;
double ahora() { return reloj::ahora(); }

// The sky pair of a weather code; an unknown or missing code gives the thermometer.
const std::pair<std::string, std::string>& cielo(const Json& codigo) {
    auto n = codigo.is_number() ? valores::entero_de(codigo) : std::nullopt;
    if (n) {
        auto it = CODIGOS().find(static_cast<int>(*n));
        // The comparison with the original number keeps a fraction from passing as a code:
        // whatever whole number comes out of 61.5, it differs from 61.5, so the thermometer is
        // used.
        if (it != CODIGOS().end() && static_cast<double>(*n) == codigo.get<double>()) return it->second;
    }
    return TERMOMETRO;
}

// Whole degrees for display. A null or a text throws, and in construir that gives up the whole
// report, not just one day.
std::int64_t grados(const Json& v) {
    if (!v.is_number()) throw std::runtime_error("temperatura que no es un número");
    return static_cast<std::int64_t>(valores::redondear(v.get<double>()));
}

// Monday = 0 … Sunday = 6 of a "%Y-%m-%d" date.
int dia_de_semana(const Json& fecha) {
    if (!fecha.is_string()) throw std::runtime_error("fecha mal formada");
    const std::string& s = fecha.get_ref<const std::string&>();
    int a = 0, m = 0, d = 0;
    char resto = 0;
    // The trailing %c catches leftover text: "2024-05-06" fills three fields and passes, while
    // "2024-05-06T00" fills four and is refused.
    if (std::sscanf(s.c_str(), "%d-%d-%d%c", &a, &m, &d, &resto) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        throw std::runtime_error("fecha mal formada: " + s);
    std::tm t{};
    t.tm_year = a - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // Noon keeps a valid date clear of -1, which timegm gives on failure but also for the last
    // second of 1969.
    t.tm_hour = 12;
    std::tm copia = t;
    // timegm normalises impossible days instead of failing: "2024-02-30" becomes 1 March, so the
    // day changes from 30 to 1 and the date is refused.
    if (timegm(&copia) == -1 || copia.tm_mday != d) throw std::runtime_error("fecha mal formada: " + s);
    // timegm has filled tm_wday, which counts from Sunday = 0. Monday gives (1 + 6) % 7 = 0 and
    // Sunday gives 6.
    return (copia.tm_wday + 6) % 7;
}

// The geocoder's first place, its numbers as it wrote them.
struct LugarLeido {
    // Kept as Json, not double, so that coordenada can still tell a whole number from a real one.
    Json latitud, longitud;
    std::string nombre;
};

// Asks for a single match, so the service's own ranking decides between places with the same name.
LugarLeido leer_lugar(const std::string& ciudad) {
    const std::string consulta = http_cliente::formulario({{"name", ciudad}, {"count", "1"}, {"language", "es"}});
    const Json d = _leer(servicios::url(servicios::Servicio::GEOCODIFICACION) + "/v1/search?" + consulta);
    const Json& resultados = valores::miembro(d, "results");
    if (!resultados.is_array() || resultados.empty()) throw std::runtime_error("No encuentro esa ciudad");
    const Json& primero = resultados[0];
    const Json& lat = valores::miembro(primero, "latitude");
    const Json& lon = valores::miembro(primero, "longitude");
    const Json& nombre = valores::miembro(primero, "name");
    if (!lat.is_number() || !lon.is_number() || !nombre.is_string()) throw std::runtime_error("Respuesta sin lugar");
    return {lat, lon, nombre.get<std::string>()};
}

// A coordinate in the query as the geocoder gave it: 40 stays "40".
std::string coordenada(const Json& v) {
    return v.is_number_float() ? json::texto_real(v.get<double>()) : std::to_string(v.get<std::int64_t>());
}

// Gives a complete report or throws. The name in it is the geocoder's spelling, whereas the cache
// is keyed by the text the caller passed.
Json construir(const std::string& ciudad) {
    const LugarLeido lugar = leer_lugar(ciudad);
    // With the "auto" time zone the daily dates follow the local calendar of the place, which is
    // why the first one can be labelled "Hoy".
    const std::string consulta = http_cliente::formulario({
        {"latitude", coordenada(lugar.latitud)},
        {"longitude", coordenada(lugar.longitud)},
        {"timezone", "auto"},
        {"current", "temperature_2m,weather_code"},
        {"daily", "weather_code,temperature_2m_max,temperature_2m_min,precipitation_probability_max"},
    });
    const Json d = _leer(servicios::url(servicios::Servicio::PRONOSTICO) + "/v1/forecast?" + consulta);
    const Json& actual = d.at("current");
    const auto& sky = cielo(valores::miembro(actual, "weather_code"));
    const Json& diario = d.at("daily");
    const Json& fechas = diario.at("time");
    if (!fechas.is_array()) throw std::runtime_error("faltan las fechas");
    Json semana = Json::array();
    // The lists under "daily" run in parallel and fechas sets the count. If another list is
    // shorter, at(i) throws and the report fails.
    for (std::size_t i = 0; i < fechas.size(); ++i) {
        const int wd = dia_de_semana(fechas[i]);
        Json e = Json::object();
        e["dia"] = i == 0 ? std::string("Hoy") : DIAS()[static_cast<std::size_t>(wd)];
        e["icono"] = cielo(diario.at("weather_code").at(i)).first;
        e["max"] = grados(diario.at("temperature_2m_max").at(i));
        e["min"] = grados(diario.at("temperature_2m_min").at(i));
        // Passed on as it came, unlike the temperatures: a null here stays null in the report.
        e["lluvia"] = diario.at("precipitation_probability_max").at(i);
        semana.push_back(std::move(e));
    }
    Json r = Json::object();
    r["ciudad"] = lugar.nombre;
    r["ahora"] = Json{{"temp", grados(actual.at("temperature_2m"))}, {"icono", sky.first}, {"texto", sky.second}};
    r["semana"] = std::move(semana);
    return r;
}

// The cached report of `ciudad` while it is fresh.
std::optional<Json> en_cache(const std::string& ciudad) {
    const double t = ahora();
    std::lock_guard g(cerrojo);
    if (cache.datos && cache.ciudad == ciudad && t - cache.hora < VIDA_CACHE) return cache.datos;
    return std::nullopt;
}

// A fresh report, stored in the cache; nullopt (and a log line) on failure.
std::optional<Json> buscar(const std::string& ciudad) {
    try {
        Json r = construir(ciudad);
        // The age counts from the arrival of the data, not from the start of the requests. The
        // lock is taken only now, after the network work.
        const double t = ahora();
        std::lock_guard g(cerrojo);
        cache = Cache{t, r, ciudad};
        return r;
    } catch (const std::exception& e) {
        std::cout << "No pude leer el tiempo: " << e.what() << std::endl;
        // The cache has not been touched on this path, which is what lets obtener fall back on an
        // older report.
        return std::nullopt;
    }
}

}  // namespace

Json detalle::_leer(const std::string& url) { return http_cliente::leer_json(url, std::chrono::seconds(10)); }

Lugar _coordenadas(const std::string& ciudad) {
    const LugarLeido l = leer_lugar(ciudad);
    return Lugar{l.latitud.get<double>(), l.longitud.get<double>(), l.nombre};
}

std::optional<Json> informe_de(const std::string& ciudad) {
    if (auto r = en_cache(ciudad)) return r;
    return buscar(ciudad);
}

std::optional<Json> obtener(const std::string& ciudad) {
    // Both helpers take and release cerrojo themselves. The lock below has to come after them,
    // since one thread can't lock a std::mutex twice.
    if (auto r = en_cache(ciudad)) return r;
    if (auto r = buscar(ciudad)) return r;
    // The last report, however old, but only of this very city text: the
    // tiles must never show another city's weather under this one.
    std::lock_guard g(cerrojo);
    if (cache.ciudad == ciudad) return cache.datos;
    return std::nullopt;
}

void vaciar_cache_para_tests() {
    std::lock_guard g(cerrojo);
    cache = Cache{};
}

}  // namespace kestrin::tiempo

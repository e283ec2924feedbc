#pragma once
// The weather report of a city, from the Open-Meteo geocoding and forecast
// services. The report of the city last asked for stays in memory 30 minutes.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::tiempo {

// WMO weather code → (icon, Spanish description).
const std::map<int, std::pair<std::string, std::string>>& CODIGOS();
// Short weekday names, Monday first.
const std::vector<std::string>& DIAS();
inline constexpr double VIDA_CACHE = 1800.0;

struct Lugar {
    double latitud = 0;
    double longitud = 0;
    std::string nombre;
};

// The first place the geocoding service finds for `ciudad` (language "es").
// Throws when it finds none and on every failure of the request.
Lugar _coordenadas(const std::string& ciudad);

// The report {ciudad, ahora, semana} for `ciudad`, from the cache when the
// same text was fetched less than 30 minutes ago. On any failure it logs
// "No pude leer el tiempo: ..." and returns the last report made for the
// same city text, however old, or none. Never throws for the service or its
// answer.
std::optional<Json> obtener(const std::string& ciudad);

// Like obtener, but without the fallback: the report of `ciudad` itself, or
// none when it could not be made. What a city choice must store and show.
std::optional<Json> informe_de(const std::string& ciudad);

// For tests: an empty cache.
void vaciar_cache_para_tests();

// Pieces of the module that its tests reach; not for other modules.
namespace detalle {

// One JSON document by GET (10-second time-out, no User-Agent); throws on every failure.
Json _leer(const std::string& url);

}  // namespace detalle

}  // namespace kestrin::tiempo

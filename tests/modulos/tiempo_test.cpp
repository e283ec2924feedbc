/*
 * Tests the weather report against two fake HTTP servers, one that turns a city text into
 * coordinates and one that answers the forecast. The fixture points the module at them through
 * environment variables, replaces the clock and empties the report cache, which outlives a single
 * test. A test then changes the forecast text, the failure switch or the clock, asks for a report,
 * and checks either the JSON it gets or the requests the fakes recorded.
 */
#include "modulos/tiempo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "apoyo/http_falso.hpp"
#include "comun/reloj.hpp"
#include "comun/programa.hpp"

using namespace kestrin;
using pruebas::HttpFalso;
using pruebas::PeticionFalsa;
using pruebas::RespuestaFalsa;

namespace {

// Open-Meteo faked on loopback: the geocoder knows the cities in `lugares`;
// the forecast answers `pronostico` (or fails while `falla` is set).
struct ServiciosFalsos {
    // The key is the exact text searched for and the value is the name the geocoder gives back.
    // They differ on purpose, so a test can tell the asked text from the resolved city.
    std::map<std::string, std::string> lugares = {
        {"Madrid", "Madrid"}, {"madrid", "Madrid"}, {"san sebastián", "Donostia"}};
    std::string pronostico;
    std::string coordenadas = R"("latitude": 40.4165, "longitude": -3.70256)";
    bool falla = false;
    // Both handlers read the fields through `this` on each request, so a test can change them
    // between calls. The servers are declared after that data and are therefore destroyed before
    // it.
    HttpFalso geo{[this](const PeticionFalsa& p) {
        for (const auto& [clave, nombre] : lugares) {
            std::string buscado = "/v1/search?name=" + codificado(clave) + "&count=1&language=es";
            // The whole path and query must match, so a different encoding or parameter order ends
            // up as an unknown place.
            if (p.ruta == buscado)
                return RespuestaFalsa{200,
                                      R"({"results": [{"name": ")" + nombre + R"(", )" + coordenadas + "}]}",
                                      "application/json",
                                      {}};
        }
        // An unknown place is a 200 without a "results" key, not an HTTP error.
        return RespuestaFalsa{200, R"({"generationtime_ms": 0.1})", "application/json", {}};
    }};
    HttpFalso prevision{[this](const PeticionFalsa&) {
        if (falla) return RespuestaFalsa{500, "mal", "text/plain", {}};
        return RespuestaFalsa{200, pronostico, "application/json", {}};
    }};
    // Encodes a key as it is expected in the query: "san sebastián" becomes "san+sebasti%C3%A1n".
    // Other ASCII passes unchanged, so keys must not hold reserved characters such as '&'.
    static std::string codificado(const std::string& s) {
        std::string r;
        for (unsigned char c : s) {
            if (c == ' ') r += '+';
            else if (c >= 0x80) {
                // Room for '%', two hex digits and the terminating null.
                char b[4];
                std::snprintf(b, sizeof b, "%%%02X", c);
                r += b;
            } else r += static_cast<char>(c);
        }
        return r;
    }
};

// The daily lists are parallel: index i is the same day in each. The odd values are deliberate:
// halves for the rounding, an unlisted code 4, a null code, a code written 2.0 and a null rain
// chance.
const char* SEMANA = R"({"current": {"temperature_2m": 21.5, "weather_code": 3},
  "daily": {"time": ["2025-01-01","2025-01-02","2025-01-03","2025-01-04","2025-01-05","2025-01-06","2025-01-07"],
            "weather_code": [0, 4, null, 95, 61, 2.0, 3],
            "temperature_2m_max": [20.5, 21.5, -0.5, 10, 11, 12, 13],
            "temperature_2m_min": [1, 2, 3, 4, 5, 6, 7],
            "precipitation_probability_max": [10, null, 30, 40, 50, 60, 70]}})";

struct Tiempo : ::testing::Test {
    ServiciosFalsos s;
    double reloj = 1000000;
    void SetUp() override {
        programa::fijar_prueba_para_tests(42000);
        ::setenv("KESTRIN_URL_GEOCODIFICACION", s.geo.url().c_str(), 1);
        ::setenv("KESTRIN_URL_PRONOSTICO", s.prevision.url().c_str(), 1);
        tiempo::vaciar_cache_para_tests();
        // The member has the same name as the namespace; lookup before `::` ignores variables, so
        // this still reaches the namespace.
        reloj::fijar_para_tests([this] { return reloj; });
        s.pronostico = SEMANA;
    }
    void TearDown() override {
        // The clock function holds `this`, so it must be taken out before the fixture is
        // destroyed.
        reloj::fijar_para_tests(nullptr);
        tiempo::vaciar_cache_para_tests();
        ::unsetenv("KESTRIN_URL_GEOCODIFICACION");
        ::unsetenv("KESTRIN_URL_PRONOSTICO");
        programa::fijar_prueba_para_tests(0);
    }
};

}  // namespace

TEST_F(Tiempo, Informe) {
    auto r = tiempo::obtener("Madrid");
    ASSERT_TRUE(r.has_value());
    // Halves round to the even number: 21.5 gives 22 here, while 20.5 gives 20 in the first day
    // below.
    EXPECT_EQ(json::escribir_compacto((*r)["ahora"]), R"({"temp":22,"icono":"☁️","texto":"Nublado"})");
    EXPECT_EQ((*r)["ciudad"], "Madrid");
    const Json& semana = (*r)["semana"];
    ASSERT_EQ(semana.size(), 7u);
    // 2025-01-01 is a Wednesday.
    std::vector<std::string> dias;
    for (const auto& d : semana) dias.push_back(d["dia"]);
    // The first day is "Hoy" whatever its weekday; the others are named from their dates.
    EXPECT_EQ(dias, (std::vector<std::string>{"Hoy", "Jue", "Vie", "Sáb", "Dom", "Lun", "Mar"}));
    EXPECT_EQ(json::escribir_compacto(semana[0]), R"({"dia":"Hoy","icono":"☀️","max":20,"min":1,"lluvia":10})");
    // Code 4 and a null code both fall back to the thermometer icon instead of failing the report.
    EXPECT_EQ(semana[1]["icono"], "\U0001F321\uFE0F");
    EXPECT_EQ(semana[2]["icono"], "\U0001F321\uFE0F");
    EXPECT_EQ(semana[1]["max"], 22);
    // -0.5 rounds to zero.
    EXPECT_EQ(semana[2]["max"], 0);
    EXPECT_TRUE(semana[1]["lluvia"].is_null());
    // 2.0 counts as the integer code 2.
    EXPECT_EQ(semana[5]["icono"], "\u26C5");

    auto pet = s.prevision.peticiones().at(0);
    EXPECT_EQ(pet.ruta,
              "/v1/forecast?latitude=40.4165&longitude=-3.70256&timezone=auto&current=temperature_2m%2Cweather_code"
              "&daily=weather_code%2Ctemperature_2m_max%2Ctemperature_2m_min%2Cprecipitation_probability_max");
    EXPECT_EQ(pet.cabeceras.count("user-agent"), 0u);
}

TEST_F(Tiempo, CodigoDesconocidoAhora) {
    // Empty daily lists are accepted: only a list shorter than "time" or a bad value spoils a
    // report.
    s.pronostico = R"({"current": {"temperature_2m": 20.5, "weather_code": 4},
      "daily": {"time": [], "weather_code": [], "temperature_2m_max": [], "temperature_2m_min": [], "precipitation_probability_max": []}})";
    auto r = tiempo::obtener("Madrid");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(json::escribir_compacto((*r)["ahora"]), R"({"temp":20,"icono":"🌡️","texto":""})");
}

TEST_F(Tiempo, CacheDeMediaHora) {
    ASSERT_TRUE(tiempo::obtener("Madrid"));
    // A report is reused while its age is below 1800 s: at 1799 s there is no new request, at 1800
    // s there is.
    reloj += 1799;
    ASSERT_TRUE(tiempo::obtener("Madrid"));
    EXPECT_EQ(s.prevision.peticiones().size(), 1u);
    reloj += 1;  // exactly 1800 s after the fetch
    ASSERT_TRUE(tiempo::obtener("Madrid"));
    EXPECT_EQ(s.prevision.peticiones().size(), 2u);
    // Another text is another key, even the same city in small letters.
    auto r = tiempo::obtener("madrid");
    EXPECT_EQ(s.prevision.peticiones().size(), 3u);
    EXPECT_EQ((*r)["ciudad"], "Madrid");
}

TEST_F(Tiempo, FallosYRespaldo) {
    EXPECT_FALSE(tiempo::obtener("Atlantis").has_value());  // nothing made yet
    EXPECT_THROW(tiempo::_coordenadas("Atlantis"), std::exception);
    EXPECT_EQ(tiempo::_coordenadas("san sebastián").nombre, "Donostia");

    ASSERT_TRUE(tiempo::obtener("Madrid"));
    // Another city that fails never gets Madrid's report under its name.
    EXPECT_FALSE(tiempo::obtener("Atlantis").has_value());
    EXPECT_FALSE(tiempo::informe_de("Atlantis").has_value());
    s.falla = true;
    EXPECT_FALSE(tiempo::obtener("san sebastián").has_value());
    EXPECT_FALSE(tiempo::informe_de("san sebastián").has_value());
    // The same city text keeps its last report, however old, while its
    // fetch fails.
    reloj += 1800;
    // The cached report is now too old, so a fetch is tried, gets the 500 and falls back to the
    // old report.
    auto r = tiempo::obtener("Madrid");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)["ciudad"], "Madrid");
    // This text leads to the same city but has no earlier report of its own to fall back on.
    EXPECT_FALSE(tiempo::obtener("madrid").has_value());

    // A null highest temperature or a missing list fails the whole fetch.
    s.falla = false;
    // Without this the Madrid report kept from above would be returned as the fallback and hide
    // the failures checked next.
    tiempo::vaciar_cache_para_tests();
    s.pronostico = R"({"current": {"temperature_2m": 1, "weather_code": 0},
      "daily": {"time": ["2025-01-01"], "weather_code": [0], "temperature_2m_max": [null], "temperature_2m_min": [1], "precipitation_probability_max": [1]}})";
    EXPECT_FALSE(tiempo::obtener("Madrid").has_value());
    s.pronostico = R"({"current": {"temperature_2m": 1, "weather_code": 0},
      "daily": {"time": ["2025-01-01", "2025-01-02"], "weather_code": [0], "temperature_2m_max": [1], "temperature_2m_min": [1], "precipitation_probability_max": [1]}})";
    EXPECT_FALSE(tiempo::obtener("Madrid").has_value());
    // Month 13 is no date. The fetch fails even though this is the first day, whose label does not
    // depend on the weekday.
    s.pronostico = R"({"current": {"temperature_2m": 1, "weather_code": 0},
      "daily": {"time": ["2025-13-01"], "weather_code": [0], "temperature_2m_max": [1], "temperature_2m_min": [1], "precipitation_probability_max": [1]}})";
    EXPECT_FALSE(tiempo::obtener("Madrid").has_value());
}

TEST_F(Tiempo, CoordenadasEnterasSinDecimales) {
    s.coordenadas = R"("latitude": 40, "longitude": -3.5)";
    ASSERT_TRUE(tiempo::obtener("Madrid"));
    // The 44 characters reach just past the longitude, which shows that 40 is sent as it came and
    // not as 40.0.
    EXPECT_EQ(s.prevision.peticiones().at(0).ruta.substr(0, 44), "/v1/forecast?latitude=40&longitude=-3.5&time");
}

TEST(TiempoTablas, Codigos) {
    EXPECT_EQ(tiempo::CODIGOS().size(), 28u);
    EXPECT_EQ(tiempo::CODIGOS().at(75).second, "Nieve fuerte");
    EXPECT_EQ(tiempo::DIAS().size(), 7u);
}

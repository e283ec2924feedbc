/*
 * Checks how live readings become a raw value and a display text, with no real desktop, network or
 * sensor involved. A test plants its input in the fake desktop's estado.json, in the extra
 * argument of leer() or in the functions of fuentes(), then asks leer() for type and parameter
 * pairs and compares "valor" and "texto". Graphics use and the temperatures take a second path:
 * refrescar() puts them in a cache, and leer() shows what it finds there. The cache, the time of
 * last use, the sources and the environment belong to the whole process, so the fixture has to
 * reset them around each test.
 */
#include "modulos/en_vivo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "comun/programa.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// Wall clock seconds with their fraction. The tests compare this with ultimo_uso() and pass it to
// refrescar(), so it has to count from the same epoch as the reader.
double ahora() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The fake desktop with the reader's state reset, and a stand-in `ping` on
// PATH that records its arguments and prints a reply: no test pings anything.
class LecturaEnVivo : public ::testing::Test {
protected:
    // Holds estado.json for the fake desktop, bin/ping for the script and bin/llamadas for the log
    // of its runs.
    pruebas::CarpetaTemporal carpeta;
    std::string path_viejo;
    void SetUp() override {
        ::setenv("KESTRIN_PLATAFORMA_FALSA", carpeta.ruta().c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        en_vivo::sin_refresco_automatico_para_tests();
        en_vivo::vaciar_para_tests();
        en_vivo::fuentes() = {};
        // Saved before PATH is changed, so TearDown can put it back. The test for null matters
        // because a std::string cannot be built from a null pointer.
        path_viejo = std::getenv("PATH") ? std::getenv("PATH") : "";
        // This folder goes in front of the old PATH: a lookup by name meets the script first,
        // while the shell and dirname that the script uses are still found.
        fs::create_directories(carpeta / "bin");
        ::setenv("PATH", ((carpeta / "bin").string() + ":" + path_viejo).c_str(), 1);
        // The default reply, worth 12 ms. A test that wants another calls ping_responde() again.
        ping_responde("64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=12 ms");
    }
    void TearDown() override {
        ::setenv("PATH", path_viejo.c_str(), 1);
        ::unsetenv("KESTRIN_PLATAFORMA_FALSA");
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        // Undoes the 40000 set by the ping test, which would otherwise keep its limit to loopback
        // hosts in later tests.
        programa::fijar_prueba_para_tests(0);
    }
    // Takes the text of a JSON object and replaces the whole state. A figure left out of a later
    // call is gone, and several tests use that to make a reading fail.
    void estadisticas(const std::string& json) {
        pruebas::escribir(carpeta / "estado.json", R"({"estadisticas": )" + json + "}");
    }
    // The reply sits between single quotes in the shell script, so it must not contain one. The
    // log is appended to, so it keeps the runs made before the reply was changed.
    void ping_responde(const std::string& salida) {
        const fs::path p = carpeta / "bin" / "ping";
        pruebas::escribir(p, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/llamadas\"\necho '" + salida + "'\n");
        ::chmod(p.c_str(), 0755);
    }
    // An empty result means the script has not run at all, since it logs its arguments before it
    // prints.
    std::string llamadas_ping() {
        std::error_code ec;
        if (!fs::exists(carpeta / "bin" / "llamadas", ec)) return "";
        return pruebas::leer(carpeta / "bin" / "llamadas");
    }
    // Makes one leer() call for a single reading and picks it out by its "type|parameter" key. A
    // missing key becomes null here, so the comparison fails in the test, or get() throws in
    // texto().
    static Json uno(const std::string& tipo, const std::string& param, const Json& extra = Json::object()) {
        Json r = en_vivo::leer({{tipo, param}}, extra);
        return r[tipo + "|" + param];
    }
    static std::string texto(const std::string& tipo, const std::string& param = "",
                             const Json& extra = Json::object()) {
        return uno(tipo, param, extra)["texto"].get<std::string>();
    }
};

}  // namespace

// The time of last use starts at 0 after the reset, and even a request for nothing renews it. The
// refresher depends on that time to know whether to work.
TEST_F(LecturaEnVivo, ListaVaciaRenuevaElSello) {
    EXPECT_EQ(en_vivo::ultimo_uso(), 0.0);
    const double antes = ahora();
    EXPECT_EQ(en_vivo::leer({}, Json::object()), Json::object());
    EXPECT_GE(en_vivo::ultimo_uso(), antes);
}

TEST_F(LecturaEnVivo, NumerosConSuUnidad) {
    // C is exactly 120 times 2^30 bytes and D is 1.5 times. The uptime is 86400 + 3600 + 61.9
    // seconds, which shows as "1d 1h" with the minutes dropped.
    estadisticas(R"({"discos": {"C": 128849018880, "D": 1610612736}, "bateria": {"porcentaje": 86.5, "enchufada": true},
                     "procesos": 231, "encendido": 90061.9})");
    // These readings come from the caller and not from estado.json. Their value keeps its fraction
    // while the text rounds halves to even: 36.5 shows 36% and 37.5 shows 38%.
    const Json extra = {{"cpu", 36.5}, {"ram", 37.5}, {"volumen", nullptr}, {"tiempo", {{"ahora", {{"temp", 21.4}}}}}};
    struct Caso {
        const char* tipo;
        const char* param;
        Json valor;
        const char* texto;
    };
    const Caso casos[] = {
        {"cpu", "", 36.5, "36%"},
        {"ram", "", 37.5, "38%"},
        {"volumen", "", nullptr, "—"},
        {"tiempo", "", 21.4, "21°C"},
        {"disco", "", 120, "120 GB"},
        {"disco", "d:", 2, "2 GB"},  // 1.5 GiB, halves to even
        {"disco", " :\\/", 120, "120 GB"},
        {"disco", "Z", nullptr, "—"},
        {"bateria", "", 86, "86% ⚡"},
        {"procesos", "", 231, "231"},
        {"encendido", "", nullptr, "1d 1h"},
        {"gpu", "", nullptr, "—"},  // the refresher has not run
        {"hora", "", nullptr, "—"},
        {"no_existe", "x", nullptr, "—"},
    };
    std::vector<en_vivo::Pedido> pedidos;
    for (const auto& c : casos) pedidos.emplace_back(c.tipo, c.param);
    Json r = en_vivo::leer(pedidos, extra);
    // Holds because each pair in the table is different; a repeated pair would share one key and
    // make the result smaller.
    ASSERT_EQ(r.size(), std::size(casos));
    for (const auto& c : casos) {
        // The key carries the parameter exactly as asked, so "d:" is found under "disco|d:"
        // although the drive read is D.
        const Json& v = r[std::string(c.tipo) + "|" + c.param];
        EXPECT_EQ(v["valor"], c.valor) << c.tipo << "|" << c.param;
        EXPECT_EQ(v["texto"], c.texto) << c.tipo << "|" << c.param;
    }
    // Pins the order of the output: the first entry is the first one asked for, and "valor" comes
    // before "texto". Alphabetical keys would put the battery first and swap the two fields.
    EXPECT_EQ(json::escribir_compacto(r.begin().value()), R"({"valor":36.5,"texto":"36%"})");

    // 3599 seconds are 59 minutes and 59 seconds, and the seconds are dropped, not rounded up to
    // an hour. With no "enchufada" the battery shows no bolt.
    estadisticas(R"({"encendido": 3599, "bateria": {"porcentaje": 40}})");
    EXPECT_EQ(texto("encendido"), "0h 59m");
    EXPECT_EQ(texto("bateria"), "40%");
    EXPECT_EQ(texto("procesos"), "—");
    estadisticas("{}");
    EXPECT_EQ(uno("bateria", ""), (Json{{"valor", nullptr}, {"texto", "—"}}));
}

TEST_F(LecturaEnVivo, ValorNoFinitoMuestraRaya) {
    // One unusable reading does not spoil the others.
    const Json extra = {{"cpu", std::nan("")}, {"ram", INFINITY}, {"volumen", "alto"}};
    Json r = en_vivo::leer({{"cpu", ""}, {"ram", ""}, {"volumen", ""}, {"no_molestar", ""}}, extra);
    for (const char* k : {"cpu|", "ram|", "volumen|"}) {
        EXPECT_EQ(r[k]["valor"], nullptr) << k;
        EXPECT_EQ(r[k]["texto"], "—") << k;
    }
    EXPECT_EQ(r["no_molestar|"]["texto"], "🔔 Desactivado");
}

TEST_F(LecturaEnVivo, TextosDeLasLecturasReunidas) {
    struct Caso {
        const char* tipo;
        const char* param;
        Json extra;
        Json valor;
        const char* texto;
    };
    // Two entries differ only in letter case. Asking for SPOTIFY.EXE must match without regard to
    // case and take the first, 64.5 and not 10.
    const Json mezclador = Json::array({{{"proceso", "chrome.exe"}, {"volumen", 30}, {"silencio", true}},
                                        {{"proceso", "Spotify.exe"}, {"volumen", 64.5}, {"silencio", false}},
                                        {{"proceso", "spotify.exe"}, {"volumen", 10}, {"silencio", false}}});
    // Absence has its own meaning for each type: no "micro" is unknown and gives a dash, no
    // "no_molestar" counts as off with value 0, and an empty or null "obs" means closed. When OBS
    // is both live and recording, live wins. A muted application shows the icon but keeps its
    // volume as the value.
    const Caso casos[] = {
        {"micro", "", Json::object(), nullptr, "—"},
        {"micro", "", {{"micro", true}}, 1, "🔇 Silenciado"},
        {"micro", "", {{"micro", false}}, 0, "🎙️ Activo"},
        {"no_molestar", "", Json::object(), 0, "🔔 Desactivado"},
        {"no_molestar", "", {{"no_molestar", true}}, 1, "🔕 Activado"},
        {"cancion", "", {{"cancion", {{"titulo", "Uno"}, {"artista", "Dos"}}}}, nullptr, "Uno · Dos"},
        {"cancion", "", {{"cancion", Json::object()}}, nullptr, "—"},
        {"app_activa", "", {{"app", "code.exe"}}, nullptr, "code.exe"},
        {"app_activa", "", {{"app", ""}}, nullptr, "—"},
        {"obs", "", {{"obs", {{"directo", true}, {"grabando", true}}}}, nullptr, "🔴 Directo"},
        {"obs", "", {{"obs", {{"directo", false}, {"grabando", true}}}}, nullptr, "⏺ Grabando"},
        {"obs",
         "",
         {{"obs", {{"directo", false}, {"grabando", false}, {"silenciados", Json::array()}}}},
         nullptr,
         "OBS"},
        {"obs", "", {{"obs", Json::object()}}, nullptr, "OBS cerrado"},
        {"obs", "", {{"obs", nullptr}}, nullptr, "OBS cerrado"},
        {"volumen_app", "SPOTIFY.EXE", {{"mezclador", mezclador}}, 64.5, "64%"},
        {"volumen_app", "chrome.exe", {{"mezclador", mezclador}}, 30, "🔇"},
        {"volumen_app", "vlc.exe", {{"mezclador", mezclador}}, nullptr, "—"},
        {"volumen_app", "vlc.exe", Json::object(), nullptr, "—"},
        {"tiempo", "", {{"tiempo", {{"ahora", Json::object()}}}}, nullptr, "—"},
        {"tiempo", "", {{"tiempo", nullptr}}, nullptr, "—"},
    };
    // One call per case, because the same type and parameter return with different extra data and
    // would collide under one key.
    for (const auto& c : casos) {
        Json v = uno(c.tipo, c.param, c.extra);
        EXPECT_EQ(v["valor"], c.valor) << c.tipo << " " << c.extra.dump();
        EXPECT_EQ(v["texto"], c.texto) << c.tipo << " " << c.extra.dump();
    }
}

TEST_F(LecturaEnVivo, UsoDeIaYPartida) {
    // With the sources as SetUp left them, usage and game readings give a dash instead of failing.
    EXPECT_EQ(texto("claude_hoy"), "—");
    EXPECT_EQ(texto("cs2_kills"), "—");
    EXPECT_EQ(texto("cs2_kd"), "—");
    EXPECT_EQ(texto("cs2_dinero"), "—");

    // The first codex limit has no percentage and must be skipped; the next one, 42.5, is then
    // taken before 90. The copilot card has an error and no total for today.
    Json tarjetas = {
        {"claude",
         {{"id", "claude"},
          {"hoy", 1534000},
          {"ahora", {{"activo", true}, {"tokens", 45600}, {"minutos_quedan", 135}}}}},
        {"codex",
         {{"id", "codex"},
          {"hoy", 999},
          {"limites", Json::array({{{"plan", "plus"}}, {{"porcentaje", 42.5}}, {{"porcentaje", 90}}})}}},
        {"copilot", {{"id", "copilot"}, {"error", "No pude leer"}}},
    };
    Json juego;
    // Both functions capture local variables by reference, so the test can alter the cards and the
    // game between readings. They are valid only while this test runs; the next SetUp drops them.
    en_vivo::fuentes().tarjeta_uso = [&](std::string_view p) {
        auto it = tarjetas.find(p);
        return it == tarjetas.end() ? Json() : *it;
    };
    en_vivo::fuentes().estado_juego = [&] { return juego; };
    EXPECT_EQ(uno("claude_hoy", ""), (Json{{"valor", 1534000}, {"texto", "1.5 M"}}));
    EXPECT_EQ(uno("codex_hoy", ""), (Json{{"valor", 999}, {"texto", "999"}}));
    EXPECT_EQ(uno("copilot_hoy", ""), (Json{{"valor", nullptr}, {"texto", "—"}}));
    // 45600 tokens round to 46 k, and 135 minutes are 2 h 15 min. The value stays null because the
    // text joins two figures.
    EXPECT_EQ(uno("claude_bloque", ""), (Json{{"valor", nullptr}, {"texto", "46 k · 2h 15m"}}));
    EXPECT_EQ(uno("codex_limite", ""), (Json{{"valor", 42.5}, {"texto", "42%"}}));
    tarjetas["claude"]["ahora"] = {{"activo", false}};
    tarjetas["codex"]["limites"] = Json::array({{{"plan", "plus"}}});
    EXPECT_EQ(texto("claude_bloque"), "—");
    EXPECT_EQ(uno("codex_limite", "")["valor"], nullptr);

    juego = {{"stats", {{"kills", 17}, {"deaths", 4}}}, {"jugador", {{"dinero", 4750}}}};
    EXPECT_EQ(uno("cs2_kills", ""), (Json{{"valor", 17}, {"texto", "17"}}));
    EXPECT_EQ(texto("cs2_kd"), "17 / 4");
    EXPECT_EQ(uno("cs2_dinero", ""), (Json{{"valor", 4750}, {"texto", "$4750"}}));
    // Once "stats" exists, a missing kill count is 0, but missing money is unknown and shows a
    // dash.
    juego = {{"stats", {{"deaths", 2}}}, {"jugador", Json::object()}};
    EXPECT_EQ(uno("cs2_kills", "")["valor"], 0);
    EXPECT_EQ(texto("cs2_kd"), "0 / 2");
    EXPECT_EQ(texto("cs2_dinero"), "—");
    // Without "stats" the kills are unknown, not 0. Money of 0 is a real amount and must not be
    // taken for a missing one.
    juego = {{"jugador", {{"dinero", 0}}}};
    EXPECT_EQ(uno("cs2_kills", ""), (Json{{"valor", nullptr}, {"texto", "—"}}));
    EXPECT_EQ(texto("cs2_dinero"), "$0");
}

TEST_F(LecturaEnVivo, TokensCortos) {
    EXPECT_EQ(en_vivo::tokens_cortos(999), "999");
    EXPECT_EQ(en_vivo::tokens_cortos(1000), "1 k");
    EXPECT_EQ(en_vivo::tokens_cortos(45600), "46 k");
    // The unit is chosen before rounding: 999999 is below a million, so it stays in thousands and
    // rounds up to 1000 k.
    EXPECT_EQ(en_vivo::tokens_cortos(999999), "1000 k");
    EXPECT_EQ(en_vivo::tokens_cortos(1000000), "1.0 M");
}

TEST_F(LecturaEnVivo, Velocidad) {
    // Steps are of 1024, and the unit is again chosen first: 1048575 is one byte short of the next
    // unit and shows 1024.0 KB/s. GB/s is the largest unit, so 2.5 times 2^40 shows as 2560.0.
    const std::pair<double, const char*> casos[] = {
        {512, "512 B/s"},         {1023, "1023 B/s"},    {1024, "1.0 KB/s"}, {1536, "1.5 KB/s"},
        {1048575, "1024.0 KB/s"}, {5000000, "4.8 MB/s"}, {0, "0 B/s"},       {2.5 * 1099511627776.0, "2560.0 GB/s"},
    };
    for (auto [n, t] : casos) EXPECT_EQ(en_vivo::velocidad(n), t) << n;
}

TEST_F(LecturaEnVivo, RedPrimeroRayaLuegoTasa) {
    estadisticas(R"({"red": {"recibidos": 1000, "enviados": 5000}})");
    // Taken before the first reading, so the span measured from here is at least as long as the
    // one the reader divides by. That makes the lower bound below hold on a slow machine.
    const double t0 = ahora();
    Json r = en_vivo::leer({{"red_bajada", ""}, {"red_subida", ""}}, Json::object());
    EXPECT_EQ(r["red_bajada|"], (Json{{"valor", nullptr}, {"texto", "—"}}));
    estadisticas(R"({"red": {"recibidos": 103400, "enviados": 5000}})");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Asked in the opposite order from the first call: both directions need a rate from the same
    // pair of readings, whichever comes first.
    r = en_vivo::leer({{"red_subida", ""}, {"red_bajada", ""}}, Json::object());
    const double dt = ahora() - t0;
    EXPECT_EQ(r["red_subida|"]["texto"], "0 B/s");
    EXPECT_EQ(r["red_bajada|"]["valor"], nullptr);
    // The reading's value is null, so the number is taken from the cache. 102400 bytes arrived in
    // at least 0.2 s, which allows at most 512000 B/s, or 500 KB/s.
    const double tasa = en_vivo::en_cache("red_bajada").get<double>();
    EXPECT_LE(tasa, 102400 / 0.2);
    EXPECT_GE(tasa, 102400 / dt);
    EXPECT_NE(r["red_bajada|"]["texto"].get<std::string>().find("KB/s"), std::string::npos);
    // Unreadable totals: "—" for this tile only.
    estadisticas("{}");
    EXPECT_EQ(texto("red_bajada"), "—");
}

TEST_F(LecturaEnVivo, TiempoDePing) {
    // The time is accepted in either language, after "=" or "<", and "<1ms" counts as 1. The
    // summary line has "ms" but no time field, so it gives nothing.
    const std::pair<const char*, std::optional<double>> casos[] = {
        {"Respuesta desde 1.1.1.1: bytes=32 tiempo=12ms TTL=57", 12.0},
        {"Reply from ::1: time<1ms", 1.0},
        {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms", 0.045},
        {"rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms", std::nullopt},
        {"1 packets transmitted, 0 received, 100% packet loss", std::nullopt},
        {"", std::nullopt},
    };
    for (auto [salida, t] : casos) EXPECT_EQ(en_vivo::tiempo_de_ping(salida), t) << salida;
}

TEST_F(LecturaEnVivo, PingSoloAHostsValidos) {
    programa::fijar_prueba_para_tests(40000);
    // Refused before any process starts: bad characters, an option, too long,
    // and, in a test instance, anything but loopback (the default address too).
    for (const std::string& h :
         std::vector<std::string>{"127.0.0.1 ", "a;b", "-f", "--help", std::string(101, 'a'), "1.1.1.1"})
        EXPECT_FALSE(en_vivo::ping(h)) << h;
    // An empty parameter stands for the default address, which is not loopback and is refused
    // here.
    EXPECT_EQ(uno("ping", "")["texto"], "—");
    EXPECT_EQ(llamadas_ping(), "");

    EXPECT_EQ(uno("ping", "127.0.0.1"), (Json{{"valor", 12.0}, {"texto", "12 ms"}}));
    // Comparing the whole log also shows that exactly one process has been started so far.
    EXPECT_EQ(llamadas_ping(), "-c 1 -W 1.5 127.0.0.1\n");
    ping_responde("1 packets transmitted, 0 received, 100% packet loss");
    EXPECT_EQ(texto("ping", "localhost"), "—");
    // No ping program at all, whether or not the machine has one.
    fs::remove(carpeta / "bin" / "ping");
    ::setenv("PATH", (carpeta / "bin").c_str(), 1);
    // A program that cannot be found gives an empty result, just like a refused host.
    EXPECT_FALSE(en_vivo::ping("127.0.0.1"));
}

TEST_F(LecturaEnVivo, RefrescoDeLasLecturasLentas) {
    // Both sources of graphics use are present, and 37 must win over 99.
    estadisticas(R"({"gpu": 37, "temp_gpu": 55, "gpu_contador": 99, "temp_cpu": 44.5})");
    // Idle until the reader has been used.
    EXPECT_FALSE(en_vivo::refrescar(ahora()));
    EXPECT_EQ(en_vivo::en_cache("gpu"), nullptr);

    en_vivo::leer({}, Json::object());
    EXPECT_TRUE(en_vivo::refrescar(ahora()));
    EXPECT_EQ(en_vivo::en_cache("gpu"), 37.0);
    EXPECT_EQ(en_vivo::en_cache("temp_gpu"), 55.0);
    // The processor temperature is rounded before it is cached, 44.5 to 44, whereas graphics use
    // keeps its fraction, as 12.5 does below.
    EXPECT_EQ(en_vivo::en_cache("temp_cpu"), 44);
    Json r = en_vivo::leer({{"gpu", ""}, {"temp_gpu", ""}, {"temp_cpu", ""}}, Json::object());
    EXPECT_EQ(r["gpu|"]["texto"], "37%");
    EXPECT_EQ(r["temp_gpu|"]["texto"], "55°C");
    EXPECT_EQ(r["temp_cpu|"]["texto"], "44°C");

    // Without nvidia's figures: use from the other source, no graphics temperature;
    // a failed reading replaces the old value.
    estadisticas(R"({"gpu_contador": 12.5})");
    EXPECT_TRUE(en_vivo::refrescar(ahora()));
    EXPECT_EQ(en_vivo::en_cache("gpu"), 12.5);
    EXPECT_EQ(en_vivo::en_cache("temp_gpu"), nullptr);
    EXPECT_EQ(en_vivo::en_cache("temp_cpu"), nullptr);

    // 30 s after the last use the sensors are left alone and the cache stays.
    estadisticas(R"({"gpu": 80})");
    // The time is an argument, so the limit is tested without waiting. The call at 29.9 s stores
    // 80; the one at exactly 30 s is refused and leaves it there.
    EXPECT_TRUE(en_vivo::refrescar(en_vivo::ultimo_uso() + 29.9));
    EXPECT_FALSE(en_vivo::refrescar(en_vivo::ultimo_uso() + 30.0));
    EXPECT_EQ(en_vivo::en_cache("gpu"), 80.0);
}

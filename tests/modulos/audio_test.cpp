// The mixer module: level conversion and reading, display names and sort,
// one row per program, mutes, the microphone, and the quiet log of a
// missing output; with the fake desktop, and against a private PulseAudio.
#include "modulos/audio.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "apoyo/pulse_privado.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
namespace d = audio::detalle;

TEST(AudioConversion, ValoresDeNivel) {
    struct Caso {
        Json valor;
        std::int64_t esperado;
    };
    const std::vector<Caso> casos = {
        {40, 40},
        {150, 100},
        {-5, 0},
        {37.9, 37},
        {-2.5, 0},
        {" 40 ", 40},
        {"+7", 7},
        {"-3", 0},
        {1e300, 100},
        {-1e300, 0},
        {18446744073709551615ull, 100},
        {"99999999999999999999999", 100},
        {"-99999999999999999999999", 0},
        {true, 1},
    };
    for (const auto& c : casos) EXPECT_EQ(d::_porcentaje(c.valor), c.esperado) << c.valor.dump();
    for (const Json& malo : {Json("40.5"), Json(), Json("cuarenta"), Json(""), Json::array(), Json::object()})
        EXPECT_THROW(d::_porcentaje(malo), ErrorValidacion) << malo.dump();
}

TEST(AudioConversion, LecturaDeNivelYNombres) {
    EXPECT_EQ(d::_leer_nivel(0.125), 12);
    EXPECT_EQ(d::_leer_nivel(0.375), 38);
    EXPECT_EQ(d::_leer_nivel(1.0), 100);
    EXPECT_EQ(d::_leer_nivel(1.5), 100);  // a sound server may go past the normal volume
    EXPECT_EQ(d::_leer_nivel(1e300), 100);
    EXPECT_EQ(d::_leer_nivel(0.0), 0);
    EXPECT_EQ(d::_leer_nivel(std::nan("")), 0);
    EXPECT_EQ(d::_nombre_visible("setup.EXE"), "Setup.exe");
    EXPECT_EQ(d::_nombre_visible("obs64.exe"), "Obs64");
    EXPECT_EQ(d::_nombre_visible("DISCORD"), "Discord");
    EXPECT_EQ(d::_nombre_visible("ñu.exe"), "Ñu");
    EXPECT_EQ(d::_nombre_visible(""), "");
}

namespace {

class Audio : public pruebas::EscritorioFalso {
protected:
    static Json sesion(const char* id, int pid, double nivel, bool silencio = false) {
        return {{"id", id}, {"pid", pid}, {"nivel", nivel}, {"silencio", silencio}};
    }
    // The example desk: two sessions of obs64, one of each other program,
    // the system sounds and a session whose process ended.
    void mesa_de_ejemplo(const Json& salida = {{"nivel", 0.375}, {"silencio", false}}) {
        estado(
            {{"procesos",
              {{{"pid", 100}, {"nombre", "Discord.exe"}},
               {{"pid", 200}, {"nombre", "obs64.exe"}},
               {{"pid", 300}, {"nombre", "setup.EXE"}},
               {{"pid", 400}, {"nombre", "Zoom.exe"}},
               {{"pid", 401}, {"nombre", "zoom.exe"}}}},
             {"audio",
              {{"salida", salida},
               {"micro", {{"silencio", true}}},
               {"sesiones",
                {sesion("s0", 0, 0.9), sesion("s1", 300, 0.5), sesion("s2", 200, 0.3, true), sesion("s3", 100, 0.125),
                 sesion("s4", 999, 0.7), sesion("s5", 200, 0.8), sesion("s6", 401, 0.2), sesion("s7", 400, 0.4)}}}}});
    }
};

}  // namespace

TEST_F(Audio, MezcladorUnaFilaPorProgramaOrdenada) {
    mesa_de_ejemplo();
    EXPECT_EQ(audio::mezclador(), Json::parse(R"([
        {"nombre":"Discord","proceso":"Discord.exe","volumen":12,"silencio":false},
        {"nombre":"Obs64","proceso":"obs64.exe","volumen":30,"silencio":true},
        {"nombre":"Setup.exe","proceso":"setup.EXE","volumen":50,"silencio":false},
        {"nombre":"Zoom","proceso":"zoom.exe","volumen":20,"silencio":false},
        {"nombre":"Zoom","proceso":"Zoom.exe","volumen":40,"silencio":false}])"));
    EXPECT_EQ(audio::leer_volumen(), 38);
    EXPECT_EQ(audio::micro_silenciado(), true);
}

TEST_F(Audio, CambiosDeNivelYSilencio) {
    mesa_de_ejemplo();
    audio::poner_volumen(150);
    audio::poner_volumen(" 40 ");
    EXPECT_THROW(audio::poner_volumen("40.5"), ErrorValidacion);
    EXPECT_THROW(audio::poner_volumen(Json()), ErrorValidacion);
    EXPECT_EQ(acciones("volumen"), Json::parse(R"([{"que":"volumen","nivel":1.0},{"que":"volumen","nivel":0.4}])"));

    // Every session of the program, exactly by name; each mute flipped by its own state.
    audio::poner_volumen_app("obs64.exe", 37.9);
    audio::silenciar_app("obs64.exe");
    EXPECT_EQ(acciones("volumen_app"), Json::parse(R"([{"que":"volumen_app","sesion":"s2","nivel":0.37},
        {"que":"volumen_app","sesion":"s5","nivel":0.37}])"));
    EXPECT_EQ(acciones("silencio_app"), Json::parse(R"([{"que":"silencio_app","sesion":"s2","silencio":false},
        {"que":"silencio_app","sesion":"s5","silencio":true}])"));

    // No session matches: nothing happens, whatever the level holds.
    olvidar_acciones();
    for (const Json& p : {Json("OBS64.EXE"), Json(""), Json(200), Json()}) {
        audio::poner_volumen_app(p, "no es un número");
        audio::silenciar_app(p);
    }
    EXPECT_EQ(acciones(), Json::array());
}

TEST_F(Audio, Microfono) {
    mesa_de_ejemplo();
    EXPECT_EQ(audio::silenciar_micro(), false);  // muted: toggled off
    EXPECT_EQ(audio::silenciar_micro(true), true);
    EXPECT_EQ(acciones("micro"), Json::parse(R"([{"que":"micro","silencio":false},{"que":"micro","silencio":true}])"));
    estado({{"audio", {{"micro", nullptr}}}});
    EXPECT_EQ(audio::micro_silenciado(), std::nullopt);
    EXPECT_EQ(audio::silenciar_micro(true), std::nullopt);
}

TEST_F(Audio, SinSalidaSeAnotaUnaVezPorFallo) {
    mesa_de_ejemplo();
    EXPECT_EQ(audio::leer_volumen(), 38);
    mesa_de_ejemplo(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio::leer_volumen(), Json());
    EXPECT_EQ(audio::leer_volumen(), Json());
    audio::poner_volumen("no es un número");  // nothing to set it on: not even looked at
    const std::string una_vez = testing::internal::GetCapturedStdout();
    EXPECT_EQ(una_vez, "No pude acceder al volumen: No hay dispositivo de salida\n");
    EXPECT_EQ(acciones("volumen"), Json::array());

    // Back, and gone again: a new failure is written again.
    mesa_de_ejemplo();
    EXPECT_EQ(audio::leer_volumen(), 38);
    mesa_de_ejemplo(nullptr);
    testing::internal::CaptureStdout();
    audio::leer_volumen();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), una_vez);
}

TEST_F(Audio, SinSonidoEnElSistema) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::NINGUNA);
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio::leer_volumen(), Json());
    EXPECT_EQ(audio::mezclador(), Json::array());
    EXPECT_EQ(audio::micro_silenciado(), std::nullopt);
    EXPECT_EQ(audio::silenciar_micro(), std::nullopt);
    audio::poner_volumen("nada");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---- against a private PulseAudio ----

namespace {

class AudioPulse : public ::testing::Test {
protected:
    void SetUp() override {
        antes = plataforma::backend();
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    }
    void TearDown() override { plataforma::fijar_backend_para_tests(antes); }
    plataforma::Backend antes = plataforma::Backend::LINUX;
};

#define PULSE_O_SALTAR(p)    \
    pruebas::PulsePrivado p; \
    if (!p.listo()) GTEST_SKIP() << "Sin PulseAudio privado: " << p.motivo()

}  // namespace

TEST_F(AudioPulse, NivelGeneralYMicro) {
    PULSE_O_SALTAR(pulse);
    ASSERT_TRUE(pulse.pactl({"set-sink-volume", pruebas::PulsePrivado::SALIDA, "24576"}));  // 0.375
    EXPECT_EQ(audio::leer_volumen(), 38);
    audio::poner_volumen(150);
    EXPECT_DOUBLE_EQ(pulse.salida().first, 1.0);
    audio::poner_volumen(" 40 ");
    EXPECT_NEAR(pulse.salida().first, 0.40, 1e-4);
    EXPECT_THROW(audio::poner_volumen("40.5"), ErrorValidacion);
    EXPECT_NEAR(pulse.salida().first, 0.40, 1e-4);
    // Past the normal volume the tablet reads 100.
    ASSERT_TRUE(pulse.pactl({"set-sink-volume", pruebas::PulsePrivado::SALIDA, "98304"}));
    EXPECT_EQ(audio::leer_volumen(), 100);

    EXPECT_EQ(audio::micro_silenciado(), false);
    EXPECT_EQ(audio::silenciar_micro(), true);
    EXPECT_TRUE(pulse.micro_silenciado());
    EXPECT_EQ(audio::silenciar_micro(), false);
    EXPECT_FALSE(pulse.micro_silenciado());
}

TEST_F(AudioPulse, SinMicrofonoElMonitorNoCuenta) {
    pruebas::PulsePrivado pulse(false);
    if (!pulse.listo()) GTEST_SKIP() << "Sin PulseAudio privado: " << pulse.motivo();
    EXPECT_EQ(audio::micro_silenciado(), std::nullopt);
    EXPECT_EQ(audio::silenciar_micro(true), std::nullopt);
    EXPECT_EQ(audio::leer_volumen(), 100);
}

TEST_F(AudioPulse, SesionesDeProgramas) {
    PULSE_O_SALTAR(pulse);
    auto discord = pulse.reproducir("Discord", 0.125);
    auto obs1 = pulse.reproducir("obs64.exe", 0.3);
    auto obs2 = pulse.reproducir("obs64.exe", 0.8);
    auto setup = pulse.reproducir("setup.EXE", 0.5);
    auto ida = pulse.reproducir("Zoom.exe", 0.2);
    ASSERT_TRUE(discord && obs1 && obs2 && setup && ida);
    ASSERT_TRUE(pulse.pactl({"set-sink-input-mute", *obs2, "1"}));
    pulse.parar(*ida);  // an ended program has no row

    EXPECT_EQ(audio::mezclador(), Json::parse(R"([
        {"nombre":"Discord","proceso":"Discord","volumen":12,"silencio":false},
        {"nombre":"Obs64","proceso":"obs64.exe","volumen":30,"silencio":false},
        {"nombre":"Setup.exe","proceso":"setup.EXE","volumen":50,"silencio":false}])"));

    audio::silenciar_app("obs64.exe");  // each session by its own state
    auto s = pulse.sesiones();
    EXPECT_TRUE(s[*obs1].silencio);
    EXPECT_FALSE(s[*obs2].silencio);
    audio::poner_volumen_app("obs64.exe", 150);
    audio::poner_volumen_app("OBS64.EXE", 10);  // names compare exactly
    s = pulse.sesiones();
    EXPECT_DOUBLE_EQ(s[*obs1].nivel, 1.0);
    EXPECT_DOUBLE_EQ(s[*obs2].nivel, 1.0);
    EXPECT_NEAR(s[*discord].nivel, 0.125, 1e-4);
    EXPECT_THROW(audio::poner_volumen_app("obs64.exe", "40.5"), ErrorValidacion);
}

// An unbalanced output or stream reads its loudest channel and keeps its
// balance when set; channels all at zero all take the new level.
TEST_F(AudioPulse, ElBalanceSeConserva) {
    PULSE_O_SALTAR(pulse);
    auto juego = pulse.reproducir("Juego");
    ASSERT_TRUE(juego);
    const auto cerca = [](const std::vector<double>& v, std::vector<double> esperado) {
        if (v.size() != esperado.size()) return false;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::abs(v[i] - esperado[i]) > 1e-3) return false;
        return true;
    };

    ASSERT_TRUE(pulse.pactl({"set-sink-volume", pruebas::PulsePrivado::SALIDA, "40%", "80%"}));
    EXPECT_EQ(audio::leer_volumen(), 80);
    audio::poner_volumen(50);
    EXPECT_PRED2(cerca, pulse.canales_salida(), (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(audio::leer_volumen(), 50);
    ASSERT_TRUE(pulse.pactl({"set-sink-volume", pruebas::PulsePrivado::SALIDA, "0%", "0%"}));
    audio::poner_volumen(30);
    EXPECT_PRED2(cerca, pulse.canales_salida(), (std::vector<double>{0.3, 0.3}));

    ASSERT_TRUE(pulse.pactl({"set-sink-input-volume", *juego, "40%", "80%"}));
    EXPECT_EQ(audio::mezclador(), Json::parse(R"([
        {"nombre":"Juego","proceso":"Juego","volumen":80,"silencio":false}])"));
    audio::poner_volumen_app("Juego", 50);
    EXPECT_PRED2(cerca, pulse.sesiones()[*juego].canales, (std::vector<double>{0.25, 0.5}));
}

TEST_F(AudioPulse, ElServidorSeReinicia) {
    PULSE_O_SALTAR(pulse);
    EXPECT_EQ(audio::leer_volumen(), 100);
    ASSERT_TRUE(pulse.pactl({"set-sink-volume", pruebas::PulsePrivado::SALIDA, "24576"}));
    EXPECT_EQ(audio::leer_volumen(), 38);
    // A server that restarts is reached again at the very next reading.
    pulse.reiniciar();
    ASSERT_TRUE(pulse.listo()) << pulse.motivo();
    EXPECT_EQ(audio::leer_volumen(), 100);
}

TEST_F(AudioPulse, SinServidorDeSonido) {
    const char* antes_pulse = std::getenv("PULSE_SERVER");
    const std::string guardado = antes_pulse ? antes_pulse : "";
    pruebas::CarpetaTemporal c;
    ::setenv("PULSE_SERVER", ("unix:" + (c / "no_existe").string()).c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio::leer_volumen(), Json());
    EXPECT_EQ(audio::leer_volumen(), Json());
    EXPECT_EQ(audio::mezclador(), Json::array());
    EXPECT_EQ(audio::micro_silenciado(), std::nullopt);
    const std::string salida = testing::internal::GetCapturedStdout();
    if (antes_pulse) ::setenv("PULSE_SERVER", guardado.c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
    EXPECT_EQ(salida.rfind("No pude acceder al volumen: ", 0), 0u) << salida;
    EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 1) << salida;
}

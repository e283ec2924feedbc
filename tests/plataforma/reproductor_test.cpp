// The sound board's player: its command texts, on the fake desktop and
// against a private PulseAudio with a default output and a virtual cable.
#include "plataforma/reproductor.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "apoyo/pulse_privado.hpp"
#include "comun/json.hpp"
#include "comun/registro.hpp"
#include "plataforma/audio.hpp"
#include "plataforma/escritorio_falso.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace reproductor = plataforma::reproductor;

namespace {

// A tone of `segundos` in `formato` (a libsndfile format); false when this
// libsndfile cannot write it.
bool tono(const fs::path& ruta, double segundos, int formato) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = formato;
    SNDFILE* f = sf_open(ruta.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    // Frames, not samples: 3.0 seconds at 44100 Hz are 132300 frames and, with two interleaved
    // channels, 264600 floats.
    const auto marcos = static_cast<std::size_t>(segundos * info.samplerate);
    std::vector<float> datos(marcos * 2);
    // Both channels get the same sine. A step of 0.06 radians per frame at 44100 Hz is a tone of
    // about 421 Hz, at a fifth of full scale.
    for (std::size_t i = 0; i < marcos; ++i)
        datos[2 * i] = datos[2 * i + 1] = 0.2f * std::sin(static_cast<float>(i) * 0.06f);
    // A short write counts as failure too. The result is kept in a variable because the file must
    // be closed on either outcome.
    const bool bien =
        sf_writef_float(f, datos.data(), static_cast<sf_count_t>(marcos)) == static_cast<sf_count_t>(marcos);
    sf_close(f);
    return bien;
}

// Asks every 20 ms and returns as soon as the condition holds, so the limit only costs time when
// something is wrong.
template <class F>
bool esperar(F&& condicion, std::chrono::milliseconds limite = 3s) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (condicion()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last question after the deadline catches a condition that became true during the final
    // sleep, and ensures at least one question even with a limit of zero.
    return condicion();
}

}  // namespace

// Each text breaks the accepted form in one place: a quote inside the path, a space in the alias,
// a path without quotes, a missing alias, a status without "mode", an unknown verb, and nothing at
// all.
TEST(OrdenesDelReproductor, LasQueNoSonDeLasCinco) {
    // On any backend these open nothing: the reply is "" and the alias stays unknown.
    for (const char* mala :
         {"open \"/tmp/a\"b.mp3\" type mpegvideo alias kn1", "open \"/tmp/x.mp3\" type mpegvideo alias k n",
          "open /tmp/x.mp3 type mpegvideo alias kn1", "play", "status kn1", "borrar kn1", ""}) {
        EXPECT_EQ(reproductor::orden(mala), "") << mala;
    }
    // This question is well formed, so "" here means that none of the texts above created kn1.
    EXPECT_EQ(reproductor::orden("status kn1 mode"), "");
}

class ReproductorFalso : public pruebas::EscritorioFalso {};

TEST_F(ReproductorFalso, RegistraCadaOrdenYDuraLoQueDiceElEstado) {
    // The fake sound lasts "dura" seconds from play. With 0.0 it is over at the first question;
    // raising it to 60.0 below makes the same play count as still running, with no second play.
    estado({{"reproductor", {{"dura", 0.0}}},
            {"audio", {{"dispositivos", {"Altavoces", "CABLE Input (Virtual Audio Device)"}}}}});
    EXPECT_EQ(reproductor::orden("open \"/x/a.mp3\" type mpegvideo alias kn1"), "");
    EXPECT_EQ(reproductor::orden("status kn1 mode"), "stopped");  // not played yet
    reproductor::orden("play kn1");
    EXPECT_EQ(reproductor::orden("status kn1 mode"), "stopped");
    estado({{"reproductor", {{"dura", 60.0}}}});  // read at each question
    EXPECT_EQ(reproductor::orden("status kn1 mode"), "playing");
    reproductor::orden("close kn1");
    EXPECT_EQ(reproductor::orden("status kn1 mode"), "");
    // Every order is recorded, questions included: one open, four status, one play and one close
    // make seven.
    EXPECT_EQ(acciones("mci").size(), 7u);
    EXPECT_EQ(acciones("mci")[0], (Json{{"que", "mci"}, {"orden", "open \"/x/a.mp3\" type mpegvideo alias kn1"}}));

    estado({{"audio", {{"dispositivos", {"Altavoces", "CABLE Input (Virtual Audio Device)"}}}}});
    // The cable is recognised among the output devices by its description; with only "Altavoces"
    // and "Micrófono" there is none.
    ASSERT_TRUE(plataforma::audio::cable_virtual());
    EXPECT_EQ(plataforma::audio::cable_virtual()->descripcion, "CABLE Input (Virtual Audio Device)");
    estado({{"audio", {{"dispositivos", {"Altavoces", "Micrófono"}}}}});
    EXPECT_FALSE(plataforma::audio::cable_virtual());
}

TEST(ReproductorLinux, SuenaEnLaSalidaYEnElCableASuVolumen) {
    pruebas::PulsePrivado pulse(false);
    if (!pulse.listo()) GTEST_SKIP() << "Sin PulseAudio privado: " << pulse.motivo();
    // A null sink plays to nowhere and stands in for the cable, by way of its description. The
    // nested quotes are for PulseAudio's own argument parser, since the description contains
    // spaces.
    ASSERT_TRUE(pulse.pactl({"load-module", "module-null-sink", "sink_name=kestrin_cable",
                             "sink_properties=\"device.description='CABLE Input (Virtual Audio Device)'\""}));
    // There is no fixture to put the backend back, so it is remembered here and set again at the
    // end.
    const auto antes = plataforma::backend();
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    pruebas::CarpetaTemporal c;
    ASSERT_TRUE(tono(c / "tono.wav", 3.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(tono(c / "corto.wav", 0.1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Begins like a WAV file but has no valid header after that, so decoding must fail on the
    // content and not on a missing file.
    pruebas::escribir(c / "roto.wav", "RIFF y nada más");

    auto cable = plataforma::audio::cable_virtual();
    ASSERT_TRUE(cable);
    EXPECT_EQ(cable->descripcion, "CABLE Input (Virtual Audio Device)");
    EXPECT_EQ(cable->nombre, "kestrin_cable");

    // The sink inputs of this player: the name of their sink -> their level.
    auto nuestras = [&] {
        // A sink input names its sink only by index, so the sinks are listed first to turn the
        // index into a name.
        std::map<std::string, double> r;
        std::string sumideros, entradas;
        if (!pulse.pactl({"-f", "json", "list", "sinks"}, &sumideros) ||
            !pulse.pactl({"-f", "json", "list", "sink-inputs"}, &entradas))
            return r;
        std::map<int, std::string> nombres;
        for (const auto& s : json::leer(sumideros)) nombres[s["index"].get<int>()] = s["name"].get<std::string>();
        for (const auto& e : json::leer(entradas)) {
            // Streams of other programs, or without an application name, are left out.
            if (e["properties"].value("application.name", "") != "Kestrin") continue;
            double suma = 0;
            int n = 0;
            for (const auto& [canal, v] : e["volume"].items()) {
                // PulseAudio writes 100% as 65536, so a channel at 45875 counts as 0.7. The level
                // kept is the mean over the channels.
                suma += v["value"].get<double>() / 65536.0;
                ++n;
            }
            // Keyed by sink name, so two streams on one sink would fill a single entry. A size of
            // 2 therefore means that two different sinks are playing.
            r[nombres[e["sink"].get<int>()]] = n ? suma / n : 0;
        }
        return r;
    };

    reproductor::orden("open \"" + (c / "tono.wav").string() + "\" type mpegvideo alias kn1");
    // Volume runs from 0 to 1000 here: 700 must show up as 0.7 on both sinks.
    reproductor::orden("setaudio kn1 volume to 700");
    reproductor::orden("play kn1");
    // The streams appear in PulseAudio some time after play returns, hence the polling. The order
    // must reach both the default output and the cable.
    ASSERT_TRUE(esperar([&] { return nuestras().size() == 2; })) << nuestras().size();
    const auto niveles = nuestras();
    ASSERT_EQ(niveles.count(pruebas::PulsePrivado::SALIDA), 1u);
    ASSERT_EQ(niveles.count("kestrin_cable"), 1u);
    EXPECT_NEAR(niveles.at(pruebas::PulsePrivado::SALIDA), 0.7, 0.01);
    EXPECT_NEAR(niveles.at("kestrin_cable"), 0.7, 0.01);
    EXPECT_EQ(reproductor::orden("status kn1 mode"), "playing");
    reproductor::orden("close kn1");
    // Closing must remove both streams and forget the alias, whose status is then "" and not
    // "stopped".
    EXPECT_TRUE(esperar([&] { return nuestras().empty(); }));
    EXPECT_EQ(reproductor::orden("status kn1 mode"), "");

    // A short sound ends by itself; one that does not decode never opens.
    reproductor::orden("open \"" + (c / "corto.wav").string() + "\" type mpegvideo alias kn2");
    reproductor::orden("play kn2");
    // After its natural end the alias remains known and answers "stopped" until it is closed.
    EXPECT_TRUE(esperar([] { return reproductor::orden("status kn2 mode") == "stopped"; }));
    reproductor::orden("close kn2");
    reproductor::orden("open \"" + (c / "roto.wav").string() + "\" type mpegvideo alias kn3");
    EXPECT_EQ(reproductor::orden("status kn3 mode"), "");

    // MP3, when this libsndfile can make one to play.
    if (tono(c / "tono.mp3", 1.0, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)) {
        reproductor::orden("open \"" + (c / "tono.mp3").string() + "\" type mpegvideo alias kn4");
        reproductor::orden("play kn4");
        EXPECT_EQ(reproductor::orden("status kn4 mode"), "playing");
        EXPECT_TRUE(esperar([&] { return nuestras().size() == 2; }));
        reproductor::orden("close kn4");
    }
    plataforma::fijar_backend_para_tests(antes);
}

// A damaged MP3 still plays, and what the decoder skipped reaches the log
// once as information, however often it plays, and never on standard error
// (which the program logs as errors). A whole MP3 leaves no line.
TEST(ReproductorLinux, UnMp3DanadoSuenaYSeAnotaUnaVez) {
    pruebas::PulsePrivado pulse(false);
    if (!pulse.listo()) GTEST_SKIP() << "Sin PulseAudio privado: " << pulse.motivo();
    pruebas::CarpetaTemporal c;
    if (!tono(c / "sano.mp3", 0.5, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III))
        GTEST_SKIP() << "Esta libsndfile no escribe MP3";
    ASSERT_TRUE(tono(c / "danado.mp3", 0.5, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
    {
        std::string datos = pruebas::leer(c / "danado.mp3");
        ASSERT_GT(datos.size(), 2000u);
        // Overwrites 400 bytes from one third of the file on, leaving its start intact. For 2001
        // bytes that is 667 to 1066, well inside the size asserted above. The pattern is computed,
        // not random, so each run damages the file alike.
        for (std::size_t i = datos.size() / 3; i < datos.size() / 3 + 400; ++i)
            datos[i] = static_cast<char>((i * 7919) & 0xFF);
        pruebas::escribir(c / "danado.mp3", datos);
    }
    const auto antes = plataforma::backend();
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    registro::abrir(c / "servidor.log");
    // The capture redirects the file descriptor itself, so text that a C library writes directly
    // to standard error is caught as well.
    testing::internal::CaptureStderr();
    int vez = 0;
    // The whole file plays once and the damaged one twice. A single log line at the end thus shows
    // both that the whole file leaves none and that the repeat adds none.
    for (const char* nombre : {"sano.mp3", "danado.mp3", "danado.mp3"}) {
        const std::string alias = "kd" + std::to_string(++vez);
        reproductor::orden("open \"" + (c / nombre).string() + "\" type mpegvideo alias " + alias);
        reproductor::orden("play " + alias);
        EXPECT_EQ(reproductor::orden("status " + alias + " mode"), "playing") << nombre;
        // Waits for the natural end, so that the decoder has gone past the damaged part before the
        // alias is closed.
        EXPECT_TRUE(esperar([&] { return reproductor::orden("status " + alias + " mode") == "stopped"; }, 5s))
            << nombre;
        reproductor::orden("close " + alias);
    }
    const std::string errores = testing::internal::GetCapturedStderr();
    // Closed before the file is read back below.
    registro::cerrar();
    plataforma::fijar_backend_para_tests(antes);

    EXPECT_EQ(errores, "");
    std::vector<std::string> lineas;
    std::istringstream log(pruebas::leer(c / "servidor.log"));
    for (std::string l; std::getline(log, l);) lineas.push_back(l);
    // Fatal, because the checks that follow read lineas[0].
    ASSERT_EQ(lineas.size(), 1u) << pruebas::leer(c / "servidor.log");
    EXPECT_NE(lineas[0].find(" INFO "), std::string::npos) << lineas[0];
    EXPECT_NE(lineas[0].find("Sonido danado.mp3: se saltaron partes dañadas"), std::string::npos) << lineas[0];
}

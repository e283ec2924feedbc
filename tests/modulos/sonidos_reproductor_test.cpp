// The player's worker, through the commands the fake desktop records, on
// a clock of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "comun/reloj.hpp"
#include "modulos/sonidos.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// Runs the player against the fake desktop with one sound of each extension on disk. The tests
// move the clock by hand and read back the recorded commands, so playback is checked without
// waiting.
class Reproductor : public pruebas::EscritorioFalso {
protected:
    void SetUp() override {
        EscritorioFalso::SetUp();
        // Alias numbers last as long as a worker does, so stopping any earlier one makes the test
        // start from kn1.
        sonidos::detalle::_parar_trabajador();
        // The fake's sounds last 3.0 seconds: one begun at 1000.0 still plays at 1001.5 and is
        // over by 1003.5.
        estado({{"reproductor", {{"dura", 3.0}}}});
        fs::create_directories(carpeta / "sonidos");
        for (const char* n : {"Campana.MP3", "gong.wav"}) pruebas::escribir(carpeta / "sonidos" / n, "ID3");
        reloj::fijar_para_tests([this] { return ahora.load(); });
    }
    void TearDown() override {
        // The worker goes before the clock, because the clock's function reads a member of this
        // fixture and must not be called once the fixture is gone.
        sonidos::detalle::_parar_trabajador();
        reloj::fijar_para_tests(nullptr);
        EscritorioFalso::TearDown();
    }
    // The commands sent since the last call.
    std::vector<std::string> ordenes() {
        // Requests are carried out by the worker, so the record is complete only after it has made
        // a pass. Reading sooner could miss commands.
        EXPECT_TRUE(sonidos::detalle::_esperar_repaso());
        std::vector<std::string> r;
        const Json todas = acciones("mci");
        // The fake's record keeps growing; vistas is the index of the first entry not yet handed
        // out.
        for (std::size_t i = vistas; i < todas.size(); ++i) r.push_back(todas[i]["orden"]);
        vistas = todas.size();
        return r;
    }
    // The player sends the resolved path, so the expected text must be resolved too or a linked
    // temporary folder would make them differ.
    std::string ruta(const std::string& n) { return fs::canonical(carpeta / "sonidos" / n).string(); }
    // Atomic because the test changes it while the worker may be reading it.
    std::atomic<double> ahora{1000.0};
    std::size_t vistas = 0;
    using V = std::vector<std::string>;
};

}  // namespace

TEST_F(Reproductor, TocarAbreYCierraCuandoTermina) {
    EXPECT_EQ(sonidos::tocar("Campana.MP3", 70), "");
    EXPECT_EQ(ordenes(), (V{"open \"" + ruta("Campana.MP3") + "\" type mpegvideo alias kn1",
                            "setaudio kn1 volume to 700", "play kn1"}));
    // Not questioned until more than a second has passed.
    ahora = 1001.0;
    EXPECT_EQ(ordenes(), V{});
    // 1.5 seconds after the start the mode is asked for, but the sound is not over, so no close
    // follows.
    ahora = 1001.5;
    EXPECT_EQ(ordenes(), V{"status kn1 mode"});  // still playing
    ahora = 1003.5;
    EXPECT_EQ(ordenes(), (V{"status kn1 mode", "close kn1"}));
    ahora = 1010.0;
    EXPECT_EQ(ordenes(), V{});  // forgotten
}

TEST_F(Reproductor, OchoALaVezYAliasNuevos) {
    // Stopping with nothing open sends nothing.
    sonidos::parar();
    EXPECT_EQ(ordenes(), V{});
    for (int i = 0; i < 8; ++i) sonidos::tocar("gong.wav", 100);
    // Eight plays at three commands each (open, volume, play) give 24, with no close among them:
    // eight sounds may be open together.
    EXPECT_EQ(ordenes().size(), 24u);
    // The ninth closes the oldest (all began at once: the first entered).
    sonidos::tocar("Campana.MP3", 100);
    EXPECT_EQ(ordenes(), (V{"close kn1", "open \"" + ruta("Campana.MP3") + "\" type mpegvideo alias kn9",
                            "setaudio kn9 volume to 1000", "play kn9"}));
    sonidos::parar();
    V cierres;
    for (int i = 2; i <= 9; ++i) cierres.push_back("close kn" + std::to_string(i));
    EXPECT_EQ(ordenes(), cierres);
    // A stop right behind three plays: they start, then all close, oldest first.
    for (int i = 0; i < 3; ++i) sonidos::tocar("gong.wav", 0);
    sonidos::parar();
    const V o = ordenes();
    // Three plays of three commands and then three closes make 12, so the closes sit at 9, 10 and
    // 11. The ASSERT guards those indexes.
    ASSERT_EQ(o.size(), 12u);
    EXPECT_EQ(o[0], "open \"" + ruta("gong.wav") + "\" type mpegvideo alias kn10");  // never reused
    EXPECT_EQ(o[1], "setaudio kn10 volume to 0");
    EXPECT_EQ((V{o[9], o[10], o[11]}), (V{"close kn10", "close kn11", "close kn12"}));
}

TEST_F(Reproductor, SoloSonidosDeLaCarpeta) {
    fs::create_directories(carpeta / "sonidos" / "_borrados");
    pruebas::escribir(carpeta / "sonidos" / "_borrados" / "x.mp3", "ID3");
    pruebas::escribir(carpeta / "sonidos" / "x.txt", "ID3");
    // The last name differs from Campana.MP3 in case alone, so the match is exact even where the
    // file system would be lenient.
    for (const char* malo : {"../config.json", "_borrados/x.mp3", "x.txt", "falta.mp3", "campana.mp3"})
        EXPECT_EQ(sonidos::tocar(malo, 50), "No encuentro ese sonido") << malo;
    EXPECT_EQ(ordenes(), V{});
}

TEST_F(Reproductor, ElTrabajadorQueTerminaCierraLoSuyo) {
    sonidos::tocar("gong.wav", 100);
    ordenes();
    sonidos::detalle::_parar_trabajador();
    EXPECT_EQ(acciones("mci").back()["orden"], "close kn1");
    // The next request starts a fresh worker, with aliases from kn1 again.
    vistas = acciones("mci").size();
    sonidos::tocar("gong.wav", 100);
    EXPECT_EQ(ordenes().at(0), "open \"" + ruta("gong.wav") + "\" type mpegvideo alias kn1");
}

TEST(VolumenDeSonido, ComoEntero) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Numbers lose their fraction and are then held to 0..100; text must be a whole number, so
    // "55.9" falls back to 100 while 55.9 gives 55. Non-finite values also give 100, even minus
    // infinity, whereas the finite -1e300 is held to 0. Integers too long for any machine type
    // still go to the end their sign points to.
    const std::vector<std::pair<Json, int>> casos = {
        {150, 100},
        {-5, 0},
        {55.9, 55},
        {-0.5, 0},
        {"70", 70},
        {" 70 ", 70},
        {"abc", 100},
        {"55.9", 100},
        {Json(), 100},
        {true, 1},
        {1e300, 100},
        {-1e300, 0},
        {nan, 100},
        {inf, 100},
        {-inf, 100},
        {Json::array(), 100},
        {"99999999999999999999", 100},
        {"-99999999999999999999", 0},
        {Json(std::numeric_limits<std::uint64_t>::max()), 100},
    };
    for (const auto& [v, n] : casos) EXPECT_EQ(sonidos::detalle::_volumen(v), n) << v.dump();
}

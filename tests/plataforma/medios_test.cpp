// The media session on the linux backend: fake MPRIS players on a private
// session bus, read and steered through the media module.
#include "plataforma/medios.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoyo/dbus_privado.hpp"
#include "comun/base64.hpp"
#include "comun/programa.hpp"
#include "modulos/musica.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace pm = plataforma::medios;

namespace {

// Gives each test a private session bus on which it places fake players with a chosen state and
// metadata. The tests read through musica::ahora_suena and steer through musica::control, then
// compare the JSON, the text written to standard output and the calls each fake player recorded.
// Players live as long as the pointers the tests hold, so resetting one takes it off the bus.
class MediosLinux : public pruebas::ConBusPrivado {
protected:
    pruebas::CarpetaTemporal carpeta;
    void SetUp() override {
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        arrancar_buses(false);
    }
    std::unique_ptr<pruebas::ReproductorFalso> reproductor(const std::string& sufijo, const std::string& estado,
                                                           Json metadatos = Json::object()) {
        return std::make_unique<pruebas::ReproductorFalso>(sesion->direccion(), sufijo, estado, std::move(metadatos));
    }
    // What the media module reads now, and what it wrote meanwhile.
    static std::pair<Json, std::string> leer(bool con_portada = false) {
        // The module reports a failed read on standard output, so the capture surrounds the call
        // and its text is returned beside the result. A null Json alone does not tell "no session"
        // from "could not read".
        testing::internal::CaptureStdout();
        Json r = musica::ahora_suena(con_portada);
        return {r, testing::internal::GetCapturedStdout()};
    }
};

}  // namespace

// Each step takes away the better candidate: first the playing one wins although it was made last,
// then a paused one, then the first of three stopped ones.
TEST_F(MediosLinux, LaSesionActualEsLaQueSuenaLuegoLaPausadaLuegoLaPrimera) {
    auto alfa = reproductor("alfa", "Stopped");
    // The artist may be plain text, as here, or a list, as for spotify below, where the empty
    // entry is dropped: "Uno", "", "Dos" gives "Uno, Dos". The instance suffix does not show in
    // the app's name, "Firefox".
    auto firefox = reproductor("firefox.instance_1_7", "Paused", {{"xesam:title", "Vídeo"}, {"xesam:artist", "Canal"}});
    auto spotify =
        reproductor("spotify", "Playing", {{"xesam:title", "Canción"}, {"xesam:artist", {"Uno", "", "Dos"}}});
    EXPECT_TRUE(musica::DISPONIBLE());
    EXPECT_EQ(leer(),
              std::make_pair(Json::parse(R"({"titulo":"Canción","artista":"Uno, Dos","app":"Spotify","sonando":true})"),
                             std::string()));

    // Two players are now paused, and firefox, made before spotify, is the expected one.
    spotify->poner("Paused");
    EXPECT_EQ(leer().first, Json::parse(R"({"titulo":"Vídeo","artista":"Canal","app":"Firefox","sonando":false})"));

    firefox->poner("Stopped");
    spotify->poner("Stopped");
    EXPECT_EQ(leer().first, Json::parse(R"({"titulo":"","artista":"","app":"alfa","sonando":false})"));

    // The commands go to the current session alone.
    spotify->poner("Playing");
    EXPECT_TRUE(musica::control("siguiente"));
    EXPECT_TRUE(musica::control("anterior"));
    EXPECT_TRUE(musica::control("playpause"));
    EXPECT_TRUE(musica::control("pausa"));  // a session is there, nothing to send
    // Only calls on the Player interface are kept, so other recorded traffic, such as property
    // reads, does not disturb the comparison. Four commands give three calls, because "pausa"
    // returns true without sending one.
    std::vector<std::string> miembros;
    for (const auto& l : spotify->servicio().llamadas())
        if (l["interfaz"] == "org.mpris.MediaPlayer2.Player") miembros.push_back(l["miembro"]);
    EXPECT_EQ(miembros, (std::vector<std::string>{"Next", "Previous", "PlayPause"}));
    for (auto* otro : {alfa.get(), firefox.get()}) EXPECT_EQ(otro->servicio().llamadas("Next"), Json::array());

    // No player at all: no session, and the caller presses the media key.
    alfa.reset();
    firefox.reset();
    spotify.reset();
    EXPECT_EQ(leer(true), std::make_pair(Json(), std::string()));
    EXPECT_FALSE(musica::control("siguiente"));
}

TEST_F(MediosLinux, LaPortadaSoloDeUnArchivoLocal) {
    pruebas::escribir(carpeta / "portada con espacio.jpg", "\xff\xd8jpeg");
    pruebas::escribir(carpeta / "vacia.png", "");
    ASSERT_EQ(::mkfifo((carpeta / "tuberia").c_str(), 0600), 0);
    const std::string dir = carpeta.ruta().string();
    // The data URI says image/png although the file is called .jpg: the type is fixed, not taken
    // from the name.
    const Json jpeg = "data:image/png;base64," + base64::codificar("\xff\xd8jpeg");
    struct Caso {
        Json url;
        Json portada;
        std::string linea;  // the start of the line written, or ""
    };
    const std::vector<Caso> casos = {
        {"file://" + dir + "/portada%20con%20espacio.jpg", jpeg, ""},
        {"file://localhost" + dir + "/portada%20con%20espacio.jpg?x=1", jpeg, ""},
        {"https://imagenes.example/portada.jpg", Json(), ""},
        {"file://otra-maquina" + dir + "/portada%20con%20espacio.jpg", Json(), ""},
        {"file://" + dir + "/portada%00.jpg", Json(), ""},
        {"file://" + dir + "/vacia.png", Json(), ""},
        {nullptr, Json(), ""},
        {"file://" + dir + "/no_esta.jpg", Json(), "Sin portada: No encuentro la imagen "},
        // A pipe would never end: it is not read.
        {"file://" + dir + "/tuberia", Json(), "Sin portada: "},
    };
    auto spotify = reproductor("spotify", "Playing", {{"xesam:title", "T"}});
    for (const auto& c : casos) {
        Json m = {{"xesam:title", "T"}};
        // A null url leaves the key out of the metadata altogether, rather than sending an empty
        // one.
        if (!c.url.is_null()) m["mpris:artUrl"] = c.url;
        spotify->poner_metadatos(m);
        auto [r, escrito] = leer(true);
        EXPECT_EQ(r["titulo"], "T") << c.url;
        // operator[] on a non-const Json adds a null for an absent key, so this accepts both a
        // null cover and a missing one.
        EXPECT_EQ(r["portada"], c.portada) << c.url;
        if (c.linea.empty()) EXPECT_EQ(escrito, "") << c.url;
        else EXPECT_EQ(escrito.rfind(c.linea, 0), 0u) << c.url << ": " << escrito;
    }
    // Larger than the limit: left out (the limit itself is still read).
    spotify->poner_metadatos({{"mpris:artUrl", "file://" + dir + "/portada%20con%20espacio.jpg"}});
    // The file holds exactly 6 bytes (two binary ones and "jpeg"), so a limit of 6 still returns
    // it and 5 does not.
    EXPECT_EQ(pm::portada(6), std::optional<std::string>("\xff\xd8jpeg"));
    EXPECT_EQ(pm::portada(5), std::nullopt);
}

TEST_F(MediosLinux, UnReproductorQueNoContestaNoBloqueaAOtro) {
    // A test instance whose calls give up after half a second.
    pruebas::VariableTemporal corta("KESTRIN_PRUEBA_DBUS_MS", "500");
    programa::fijar_prueba_para_tests(43210);
    // The instance number is state of the whole process; the destructor sets it back to 0 however
    // the test ends.
    struct Fuera {
        ~Fuera() { programa::fijar_prueba_para_tests(0); }
    } fuera;
    auto lento = reproductor("lento", "Playing", {{"xesam:title", "Nunca"}});
    lento->colgar(true);
    // Alone, its time-out is the error of the read.
    auto [r, escrito] = leer();
    EXPECT_EQ(r, Json());
    EXPECT_EQ(escrito.rfind("No pude leer la música: org.mpris.MediaPlayer2.lento no contesta (", 0), 0u) << escrito;

    // lento still claims to be playing and would come first if it answered. The paused player must
    // be returned instead of the time-out error.
    auto otro = reproductor("otro", "Paused", {{"xesam:title", "Sí"}});
    EXPECT_EQ(leer().first, Json::parse(R"({"titulo":"Sí","artista":"","app":"otro","sonando":false})"));
}

TEST(MediosSinBus, NoHaySesiones) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    // Both variables have to go: without an address, the session bus is by convention looked for
    // at XDG_RUNTIME_DIR/bus.
    pruebas::VariableTemporal sin_sesion("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    pruebas::VariableTemporal sin_run("XDG_RUNTIME_DIR", std::nullopt);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(musica::DISPONIBLE());
    EXPECT_EQ(musica::ahora_suena(true), Json());
    EXPECT_FALSE(musica::control("playpause"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

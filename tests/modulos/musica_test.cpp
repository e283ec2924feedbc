// The media session module: short program names, the now-playing record
// with and without its cover, and the commands; with the fake desktop.
#include "modulos/musica.hpp"

#include <gtest/gtest.h>

#include "comun/base64.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;

// The ending .exe goes in either case, and known programs get their proper name, while others keep
// their spelling, as `vlc` does. Package names lose what follows the exclamation mark.
// "NordSoftware" is cut to "Nord", but a bare "Software" stays, since cutting it would leave no
// name.
TEST(MusicaNombres, TablaDeEjemplos) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"Spotify.exe", "Spotify"},
        {"msedge.exe", "Edge"},
        {"vlc.exe", "vlc"},
        {"operagx.exe", "operagx"},
        {"Chrome.EXE", "Chrome"},
        {"OperaGX.Browser!App", "Opera"},
        {"NordSoftware.Player_3k2j!App", "Nord"},
        {"Software.Player!App", "Software.Player"},
        {" Inc Acme.Player", "Acme"},
        {"org.mozilla.firefox", "Firefox"},
        {"FIREFOX", "Firefox"},
        {"", ""},
    };
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(musica::_nombre_app(entrada), esperado) << entrada;
}

namespace {

class Musica : public pruebas::EscritorioFalso {
protected:
    // Replaces the whole fake state with a single session. Fields left out of `s` are really
    // absent, which is how the tests reach the defaults.
    void sesion(const Json& s) { estado({{"medios", {{"sesion", s}}}}); }
};

}  // namespace

TEST_F(Musica, LoQueSuenaConYSinPortada) {
    // The cover bytes are no valid text, so they travel as base64. The escape \xd8 ends at the j,
    // which is no hexadecimal digit.
    sesion({{"titulo", "Canción"},
            {"artista", "Grupo"},
            {"app", "spotify"},
            {"estado", "Playing"},
            {"portada", base64::codificar("\xff\xd8jpeg")}});
    // Without the argument the record has no `portada` key at all; with it the key is present,
    // null when there is no cover.
    EXPECT_EQ(musica::ahora_suena(),
              Json::parse(R"({"titulo":"Canción","artista":"Grupo","app":"Spotify","sonando":true})"));
    // A JPEG cover is still labelled PNG.
    EXPECT_EQ(musica::ahora_suena(true)["portada"], "data:image/png;base64," + base64::codificar("\xff\xd8jpeg"));

    // Paused, without names and without a cover: still a session.
    sesion({{"estado", "Paused"}, {"portada", nullptr}});
    EXPECT_EQ(musica::ahora_suena(true),
              Json::parse(R"({"titulo":"","artista":"","app":"","sonando":false,"portada":null})"));
    // An empty cover string counts as no cover and gives null, not an empty data address.
    sesion({{"estado", "Playing"}, {"portada", ""}});
    EXPECT_EQ(musica::ahora_suena(true)["portada"], Json());

    // A cover that cannot be read: its own line, the record still goes.
    sesion({{"titulo", "T"}, {"portada", "esto no es base64"}});
    testing::internal::CaptureStdout();
    Json r = musica::ahora_suena(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sin portada: La portada no se pudo leer\n");
    EXPECT_EQ(r["titulo"], "T");
    EXPECT_EQ(r["portada"], Json());
}

// The limit is 2,000,000 decoded bytes, inclusive. Both covers encode to 2,666,668 base64
// characters, so a check on the encoded length could not tell them apart.
TEST_F(Musica, PortadaDemasiadoGrande) {
    sesion({{"portada", base64::codificar(std::string(2000000, 'x'))}});
    EXPECT_TRUE(musica::ahora_suena(true)["portada"].is_string());
    sesion({{"portada", base64::codificar(std::string(2000001, 'x'))}});
    EXPECT_EQ(musica::ahora_suena(true)["portada"], Json());
}

// No session and a failing player give the same results, null and false. The difference is the
// printed line, which appears once for the two calls, so the failed command adds none of its own.
TEST_F(Musica, SinSesionYConFallo) {
    estado(Json::object());
    EXPECT_EQ(musica::ahora_suena(true), Json());
    EXPECT_FALSE(musica::control("playpause"));

    estado({{"medios", {{"error", "el reproductor no contesta"}}}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(musica::ahora_suena(), Json());
    EXPECT_FALSE(musica::control("siguiente"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No pude leer la música: el reproductor no contesta\n");
    EXPECT_EQ(acciones("medios"), Json::array());
}

// The result tells whether a session is there, not whether a command went out: "pausa" and
// "Siguiente" return true, yet the recorded actions hold three orders.
TEST_F(Musica, Ordenes) {
    sesion({{"titulo", "T"}, {"estado", "Playing"}});
    EXPECT_TRUE(musica::control("siguiente"));
    EXPECT_TRUE(musica::control("anterior"));
    EXPECT_TRUE(musica::control("playpause"));
    EXPECT_TRUE(musica::control("pausa"));      // nothing to send, but a session is there
    EXPECT_TRUE(musica::control("Siguiente"));  // exact names only
    EXPECT_EQ(acciones("medios"), Json::parse(R"([{"que":"medios","orden":"siguiente"},
        {"que":"medios","orden":"anterior"},{"que":"medios","orden":"playpause"}])"));
}

// The session stays in the fake state but the chosen backend cannot reach it. This counts as a
// missing feature and not as a failure, so nothing is printed.
TEST_F(Musica, SinSesionesEnElSistema) {
    sesion({{"titulo", "T"}});
    plataforma::fijar_backend_para_tests(plataforma::Backend::NINGUNA);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(musica::DISPONIBLE());
    EXPECT_EQ(musica::ahora_suena(true), Json());
    EXPECT_FALSE(musica::control("playpause"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

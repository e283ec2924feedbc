#include "modulos/secretos_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun/secretos.hpp"
#include "comun/usuario_temporal.hpp"
#include "modulos/cs2.hpp"
#include "modulos/obs.hpp"
#include "modulos/twitch.hpp"

using namespace kestrin;

namespace {

std::vector<std::filesystem::path> copias(const std::filesystem::path& carpeta) {
    std::vector<std::filesystem::path> r;
    if (!std::filesystem::exists(carpeta / "copias")) return r;
    for (const auto& e : std::filesystem::directory_iterator(carpeta / "copias")) r.push_back(e.path());
    return r;
}

}  // namespace

TEST(SecretosConfig, CadaSecretoPlanoSeProtegeDeUnaVez) {
    pruebas::UsuarioTemporal u;
    const auto archivo = u.carpeta / "config.json";
    const std::string texto = R"({
  "clave": "ABC123",
  "paginas": [],
  "obs": {"contrasena": "obs-plana-1", "password": ""},
  "twitch": {"cuenta": {"login": "yo", "access": "acceso-plano-2", "refresh": "renovar-plano-3"}},
  "cs2": {"claves": {"steam": "STEAMPLANA0123456789", "faceit": ""},
          "servidores": [{"nombre": "a", "direccion": "h:1", "clave": "pase-plano-4"},
                         {"nombre": "b", "direccion": "h:2", "clave": ""}]},
  "cs2_token": "token-del-juego"
}
)";
    pruebas::escribir(archivo, texto);
    const Json antes = json::leer(texto);

    EXPECT_TRUE(secretos_config::proteger(archivo));
    const std::string escrito = pruebas::leer(archivo);
    for (const char* plano :
         {"obs-plana-1", "acceso-plano-2", "renovar-plano-3", "STEAMPLANA0123456789", "pase-plano-4"})
        EXPECT_EQ(escrito.find(plano), std::string::npos) << plano;
    const Json doc = json::leer(escrito);
    EXPECT_TRUE(secretos::protegido(doc["obs"]["contrasena"].get<std::string>()));
    // Empty values, the readable pairing key and the game's token stay as they are.
    EXPECT_EQ(doc["obs"]["password"], "");
    EXPECT_EQ(doc["cs2"]["claves"]["faceit"], "");
    EXPECT_EQ(doc["cs2"]["servidores"][1]["clave"], "");
    EXPECT_EQ(doc["clave"], "ABC123");
    EXPECT_EQ(doc["cs2_token"], "token-del-juego");
    EXPECT_EQ(doc["twitch"]["cuenta"]["login"], "yo");

    // Every owner still reads its plain value.
    EXPECT_EQ(obs::contrasena(doc), "obs-plana-1");
    const Json cuenta = twitch::datos(doc)["cuenta"];
    EXPECT_EQ(cuenta["access"], "acceso-plano-2");
    EXPECT_EQ(cuenta["refresh"], "renovar-plano-3");
    const Json juego = cs2::ajustes(doc);
    EXPECT_EQ(juego["claves"]["steam"], "STEAMPLANA0123456789");
    EXPECT_EQ(cs2::clave_de_servidor(juego, 0), "pase-plano-4");

    // A backup of the document as it was, taken before the one save.
    auto c = copias(u.carpeta.ruta());
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(json::leer(pruebas::leer(c[0])), antes);

    // Nothing plain left: nothing written, no other backup.
    EXPECT_FALSE(secretos_config::proteger(archivo));
    EXPECT_EQ(pruebas::leer(archivo), escrito);
    EXPECT_EQ(copias(u.carpeta.ruta()).size(), 1u);
}

TEST(SecretosConfig, SinSecretosNoEscribeYUnDocumentoRotoNoSeToca) {
    pruebas::UsuarioTemporal u;
    const auto archivo = u.carpeta / "config.json";
    // Sections of odd kinds are not secrets to protect.
    const std::string sin = R"({"paginas": [], "obs": 5, "twitch": {"cuenta": "x"}, "cs2": {"servidores": [3]}})";
    pruebas::escribir(archivo, sin);
    EXPECT_FALSE(secretos_config::proteger(archivo));
    EXPECT_EQ(pruebas::leer(archivo), sin);
    EXPECT_TRUE(copias(u.carpeta.ruta()).empty());

    const std::string roto = R"({"obs": {"contrasena": "obs-plana-1"}, )";
    pruebas::escribir(archivo, roto);
    EXPECT_ANY_THROW(secretos_config::proteger(archivo));
    EXPECT_EQ(pruebas::leer(archivo), roto);
}

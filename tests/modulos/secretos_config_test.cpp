/*
 * Runs secretos_config::proteger on a config.json inside a temporary user folder and reads the
 * results back from disk. The call replaces plain secrets with protected ones, first leaves a
 * backup in "copias", and also goes through the backups already there. Its result says whether
 * config.json itself was rewritten, not whether a backup changed. Protected values are then read
 * through the modules that own them, obs, twitch and cs2, since a value they could no longer read
 * would be lost to the user.
 */
#include "modulos/secretos_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comun/json.hpp"
#include "comun/secretos.hpp"
#include "comun/usuario_temporal.hpp"
#include "modulos/cs2.hpp"
#include "modulos/obs.hpp"
#include "modulos/twitch.hpp"

using namespace kestrin;

namespace {

// Everything in the backup folder, whatever its name. The folder may not exist yet, and iterating
// a missing one would throw, so that case gives an empty list. Directory order is unspecified:
// sort before comparing names.
std::vector<std::filesystem::path> copias(const std::filesystem::path& carpeta) {
    std::vector<std::filesystem::path> r;
    if (!std::filesystem::exists(carpeta / "copias")) return r;
    for (const auto& e : std::filesystem::directory_iterator(carpeta / "copias")) r.push_back(e.path());
    return r;
}

}  // namespace

// Covers each place that holds a secret, with an empty value next to some of them, and follows the
// file through a first call that writes and a second that must not.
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
    // The search runs over the raw text, not over the parsed fields, so a plain copy left anywhere
    // in the document is caught.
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
    // The index is the position in "servidores": 0 is the server "a", the one with a password.
    EXPECT_EQ(cs2::clave_de_servidor(juego, 0), "pase-plano-4");

    // A backup of the document as it was, taken before the one save, with
    // its secrets protected as well.
    auto c = copias(u.carpeta.ruta());
    // ASSERT, not EXPECT: the next line reads c[0], which must exist.
    ASSERT_EQ(c.size(), 1u);
    const std::string copia = pruebas::leer(c[0]);
    for (const char* plano :
         {"obs-plana-1", "acceso-plano-2", "renovar-plano-3", "STEAMPLANA0123456789", "pase-plano-4"})
        EXPECT_EQ(copia.find(plano), std::string::npos) << plano;
    const Json respaldo = json::leer(copia);
    EXPECT_EQ(obs::contrasena(respaldo), "obs-plana-1");
    EXPECT_EQ(cs2::clave_de_servidor(cs2::ajustes(respaldo), 0), "pase-plano-4");
    // Compared with the document parsed before the call: a field that is not protected reaches the
    // backup unchanged.
    EXPECT_EQ(respaldo["cs2_token"], antes["cs2_token"]);

    // Nothing plain left: nothing written, no other backup.
    EXPECT_FALSE(secretos_config::proteger(archivo));
    // Comparing the bytes, not the parsed values, also catches a second call that protects the
    // same secrets again and gets other text.
    EXPECT_EQ(pruebas::leer(archivo), escrito);
    EXPECT_EQ(copias(u.carpeta.ruta()).size(), 1u);
}

// Each file in the folder shows one outcome: a backup with secrets is protected in place, one
// without them stays as it is, one that cannot be parsed is removed, and a file that is not a
// config backup is left alone.
TEST(SecretosConfig, LasCopiasViejasSeProtegenOSeQuitan) {
    pruebas::UsuarioTemporal u;
    const auto archivo = u.carpeta / "config.json";
    pruebas::escribir(archivo, R"({"paginas": []})");
    const auto carpeta = u.carpeta / "copias";
    std::filesystem::create_directories(carpeta);
    const std::string con_secreto = R"({"paginas": [], "obs": {"contrasena": "obs-vieja-1"},
 "twitch": {"cuenta": {"login": "yo", "access": "acceso-viejo-2"}}})";
    const std::string sin_secreto = R"({"paginas": [{"nombre": "P"}]})";
    pruebas::escribir(carpeta / "config_2024-01-01_10-00-00_000.json", con_secreto);
    pruebas::escribir(carpeta / "config_2024-01-02_10-00-00_000.json", sin_secreto);
    // The JSON is cut short, so its fields cannot be found and protected one by one, yet the
    // secret is readable in the text. Removing the file is the only way left to get rid of it.
    pruebas::escribir(carpeta / "config_2024-01-03_10-00-00_000.json", R"({"obs": {"contrasena": "obs-rota-3" )");
    pruebas::escribir(carpeta / "otra_cosa.txt", "obs-ajena-4");

    // config.json itself has nothing to protect: the backups are done all the same.
    EXPECT_FALSE(secretos_config::proteger(archivo));
    std::vector<std::string> nombres;
    for (const auto& c : copias(u.carpeta.ruta())) nombres.push_back(c.filename().string());
    std::sort(nombres.begin(), nombres.end());
    // The backup of 2024-01-03 is gone, and no new one has appeared because config.json was not
    // saved.
    EXPECT_EQ(nombres, (std::vector<std::string>{"config_2024-01-01_10-00-00_000.json",
                                                 "config_2024-01-02_10-00-00_000.json", "otra_cosa.txt"}));
    const std::string protegida = pruebas::leer(carpeta / "config_2024-01-01_10-00-00_000.json");
    EXPECT_EQ(protegida.find("obs-vieja-1"), std::string::npos) << protegida;
    EXPECT_EQ(protegida.find("acceso-viejo-2"), std::string::npos) << protegida;
    const Json doc = json::leer(protegida);
    EXPECT_EQ(obs::contrasena(doc), "obs-vieja-1");
    EXPECT_EQ(twitch::datos(doc)["cuenta"]["access"], "acceso-viejo-2");
    EXPECT_EQ(doc["paginas"], Json::array());
    // The rest as it was, byte for byte.
    EXPECT_EQ(pruebas::leer(carpeta / "config_2024-01-02_10-00-00_000.json"), sin_secreto);
    EXPECT_EQ(pruebas::leer(carpeta / "otra_cosa.txt"), "obs-ajena-4");
}

// Two inputs that must leave the file as it is, with different results: a valid document without
// secrets returns false, a broken one throws.
TEST(SecretosConfig, SinSecretosNoEscribeYUnDocumentoRotoNoSeToca) {
    pruebas::UsuarioTemporal u;
    const auto archivo = u.carpeta / "config.json";
    // Sections of odd kinds are not secrets to protect.
    const std::string sin = R"({"paginas": [], "obs": 5, "twitch": {"cuenta": "x"}, "cs2": {"servidores": [3]}})";
    pruebas::escribir(archivo, sin);
    EXPECT_FALSE(secretos_config::proteger(archivo));
    EXPECT_EQ(pruebas::leer(archivo), sin);
    EXPECT_TRUE(copias(u.carpeta.ruta()).empty());

    // The trailing comma and the missing brace make it invalid. The caller gets the exception, and
    // the user's file keeps its content, to be repaired by hand.
    const std::string roto = R"({"obs": {"contrasena": "obs-plana-1"}, )";
    pruebas::escribir(archivo, roto);
    EXPECT_ANY_THROW(secretos_config::proteger(archivo));
    EXPECT_EQ(pruebas::leer(archivo), roto);
}

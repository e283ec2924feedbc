/*
 * Checks the private per-user folder and the protection of secrets with a key file kept in it.
 * Each test starts with a UsuarioTemporal, because folder and key are found through the
 * environment, and so works with a key of its own. Protected text carries a prefix: text without
 * it opens as it is, and prefixed text that cannot be opened gives nullopt.
 */
#include "comun/secretos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/carpeta_usuario.hpp"
#include "comun/usuario_temporal.hpp"

using namespace kestrin;
using kestrin::pruebas::UsuarioTemporal;
using pruebas::modo;

TEST(CarpetaUsuario, RutaSegunLasVariables) {
    UsuarioTemporal u;
    EXPECT_EQ(carpeta_usuario::ruta(), u.datos());
    ::setenv("LOCALAPPDATA", "", 1);
    // An empty variable counts as unset, so the folder falls back to one directly under HOME.
    EXPECT_EQ(carpeta_usuario::ruta(), u.casa() / "Kestrin");
    ::unsetenv("LOCALAPPDATA");
    EXPECT_EQ(carpeta_usuario::ruta(), u.casa() / "Kestrin");
}

TEST(CarpetaUsuario, CarpetaYArchivosPrivados) {
    UsuarioTemporal u;
    // An existing folder open to others is narrowed to its owner.
    std::filesystem::create_directories(u.datos());
    ::chmod(u.datos().c_str(), 0755);
    EXPECT_EQ(carpeta_usuario::crear(), u.datos());
    EXPECT_EQ(modo(u.datos()), 0700u);

    auto archivo = u.datos() / "conexion.pem";
    pruebas::escribir(archivo, "viejo");
    ::chmod(archivo.c_str(), 0644);
    archivos::escribir_atomico(archivo, "nuevo");
    EXPECT_EQ(pruebas::leer(archivo), "nuevo");
    // Replacing a file must not carry over its old mode: 0644 becomes 0600.
    EXPECT_EQ(modo(archivo), 0600u);
    EXPECT_FALSE(std::filesystem::exists(u.datos() / "conexion.tmp"));
}

TEST(Secretos, ProtegerYAbrir) {
    UsuarioTemporal u;
    const std::string plano = "contraseña de OBS: 1234";
    const std::string a = secretos::proteger(plano), b = secretos::proteger(plano);
    EXPECT_TRUE(secretos::protegido(a));
    EXPECT_EQ(a.find("1234"), std::string::npos);
    EXPECT_NE(a, b);  // a fresh nonce every time
    EXPECT_EQ(secretos::abrir(a), plano);
    EXPECT_EQ(secretos::abrir(b), plano);
    // Empty text stays empty and gets no prefix.
    EXPECT_EQ(secretos::proteger(""), "");

    // The key lives in the private per-user folder.
    auto clave = u.datos() / std::string(secretos::ARCHIVO_CLAVE);
    // Nothing here creates the key beforehand; the first proteger call wrote its 32 bytes.
    EXPECT_EQ(std::filesystem::file_size(clave), 32u);
    EXPECT_EQ(modo(clave), 0600u);
    EXPECT_EQ(modo(u.datos()), 0700u);

    // A long value and every byte value survive.
    std::string todo;
    // 3000 bytes run through all 256 values more than eleven times, zero included, so the length
    // cannot depend on a terminator.
    for (int i = 0; i < 3000; ++i) todo.push_back(static_cast<char>(i % 256));
    EXPECT_EQ(secretos::abrir(secretos::proteger(todo)), todo);
}

TEST(Secretos, ValorPlanoYValoresQueNoSeAbren) {
    UsuarioTemporal u;
    EXPECT_FALSE(secretos::protegido("abc"));
    EXPECT_EQ(secretos::abrir("abc"), "abc");
    EXPECT_EQ(secretos::abrir(""), "");

    const std::string p = secretos::proteger("secreto");
    std::string tocado = p;
    // Picks a character that surely differs from the present one: A becomes B, anything else
    // becomes A.
    tocado[tocado.size() - 3] = tocado[tocado.size() - 3] == 'A' ? 'B' : 'A';
    // Damage of several kinds, from one changed character to a missing end, must give nullopt and
    // not an exception.
    for (const std::string& malo : {tocado, std::string(secretos::PREFIJO), std::string(secretos::PREFIJO) + "!!!!",
                                    std::string(secretos::PREFIJO) + "QUJD", p.substr(0, p.size() - 4)})
        EXPECT_EQ(secretos::abrir(malo), std::nullopt) << malo;

    // Another user's value: a different key does not open it.
    UsuarioTemporal otro;
    // The second user moved the environment to a new folder, so the key must be looked up there;
    // one remembered from the first folder would still open p.
    EXPECT_EQ(secretos::abrir(p), std::nullopt);
    EXPECT_EQ(secretos::abrir_valor(Json(p)), std::nullopt);
}

TEST(Secretos, ValoresJson) {
    UsuarioTemporal u;
    // Null, numbers, empty text and arrays pass through unchanged, even an array that contains
    // text.
    for (const Json& v : {Json(), Json(5), Json(""), Json::array({"x"})}) EXPECT_EQ(secretos::proteger_valor(v), v);
    Json p = secretos::proteger_valor(Json("tok"));
    ASSERT_TRUE(p.is_string());
    EXPECT_TRUE(secretos::protegido(p.get<std::string>()));
    // The prefix is what marks a value as done, so protecting a whole configuration again is
    // harmless.
    EXPECT_EQ(secretos::proteger_valor(p), p);  // not protected twice
    EXPECT_EQ(secretos::abrir_valor(p), Json("tok"));
    EXPECT_EQ(secretos::abrir_valor(Json("plano")), Json("plano"));
    EXPECT_EQ(secretos::abrir_valor(Json(7)), Json(7));
}

TEST(Secretos, UnaSolaClaveAunqueSeEmpieceAUnTiempo) {
    UsuarioTemporal u;
    // Sized before the threads start, so each one writes only its own element and no lock is
    // needed.
    std::vector<std::string> hechos(8);
    std::vector<std::thread> hilos;
    for (std::size_t i = 0; i < hechos.size(); ++i)
        hilos.emplace_back([&, i] { hechos[i] = secretos::proteger("v" + std::to_string(i)); });
    // Every thread must finish before its result is read.
    for (auto& h : hilos) h.join();
    // If two threads had each kept a key of their own, values made with the one not left on disk
    // would fail to open.
    for (std::size_t i = 0; i < hechos.size(); ++i) EXPECT_EQ(secretos::abrir(hechos[i]), "v" + std::to_string(i));
}

TEST(Secretos, ClaveDanadaSeReemplaza) {
    UsuarioTemporal u;
    std::filesystem::create_directories(u.datos());
    // Five bytes instead of 32: a key of the wrong length is replaced by a new one, not used or
    // reported as an error.
    pruebas::escribir(u.datos() / std::string(secretos::ARCHIVO_CLAVE), "corta");
    const std::string p = secretos::proteger("x");
    EXPECT_EQ(secretos::abrir(p), "x");
    EXPECT_EQ(std::filesystem::file_size(u.datos() / std::string(secretos::ARCHIVO_CLAVE)), 32u);
}

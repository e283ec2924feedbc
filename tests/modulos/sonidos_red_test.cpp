// Sounds from the internet: downloads of a link, the sound library's search
// and its installs, against fakes on loopback that the test instance's
// allowance lets through.
#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "apoyo/http_falso.hpp"
#include "comun/programa.hpp"
#include "modulos/sonidos.hpp"

using namespace kestrin;
using pruebas::HttpFalso;
using pruebas::PeticionFalsa;
using pruebas::RespuestaFalsa;
using pruebas::VariableTemporal;
namespace fs = std::filesystem;

namespace {

// Short bodies that pass for sounds by their first bytes: "ID3" opens an MP3 tag, RIFF with WAVE a
// WAV file.
const std::string MP3 = "ID3\x04mp3";
// The length is given because the text holds zero bytes; without it the string would end after
// five characters, before "WAVE".
const std::string WAV = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16);

// A web site on loopback: each path gives its answer (404 otherwise).
struct Sitio {
    // Keyed by the path as it arrives, still percent-encoded and with its query. Declared before
    // the server so that it exists when the first request comes and outlives the server on
    // destruction.
    std::map<std::string, RespuestaFalsa> rutas;
    // Captures this, so a Sitio has to stay where it was built. Routes are looked up at each
    // request, which lets a test add them after the server has started.
    HttpFalso http{[this](const PeticionFalsa& p) {
        auto it = rutas.find(p.ruta);
        return it == rutas.end() ? RespuestaFalsa{404, "no", "text/plain", {}} : it->second;
    }};
    std::string url(const std::string& ruta = "") const { return http.url() + ruta; }
    // Host and port without scheme, the form the allowance variable takes.
    std::string permiso() const { return "127.0.0.1:" + std::to_string(http.puerto()); }
};

// Gives each test its own program folder and one web site that the test instance may contact. Any
// other loopback server, such as a second Sitio, stays refused, and the tests use that to check
// the limits.
class SonidosDeLaRed : public ::testing::Test {
protected:
    void SetUp() override {
        programa::fijar_carpeta(carpeta.ruta());
        programa::fijar_prueba_para_tests(43000);
    }
    void TearDown() override { programa::fijar_prueba_para_tests(0); }
    fs::path sonidos() const { return carpeta / "sonidos"; }
    pruebas::CarpetaTemporal carpeta;
    Sitio web;
    // Declared after `web`, because its value needs the port of a server already running.
    VariableTemporal permitida{"KESTRIN_RED_PERMITIDA", web.permiso()};
};

}  // namespace

// Three refusals with texts of their own: the link is not http or https with a host, its address
// is not allowed, or the download fails. The same rules apply to a typed link and to each
// redirection.
TEST_F(SonidosDeLaRed, EnlacesQueNoValen) {
    Sitio local;  // the PC itself, not let through
    // A valid sound, so that a missing refusal would show up as a saved file and not as another
    // error.
    local.rutas["/x.mp3"] = {200, MP3, "audio/mpeg", {}};
    // The first address is allowed and the second is not: checking only the typed link would let
    // this one through.
    web.rutas["/salto"] = {302, "", "text/plain", {{"Location", local.url("/x.mp3")}}};
    const std::string puerto = std::to_string(local.http.puerto());
    // Redirections are judged as written, before they are resolved.
    web.rutas["/a_ftp"] = {302, "", "text/plain", {{"Location", "ftp://ejemplo.org/x.mp3"}}};
    web.rutas["/sin_host"] = {301, "", "text/plain", {{"Location", "http:///x.mp3"}}};
    web.rutas["/sin_host_ni_esquema"] = {302, "", "text/plain", {{"Location", "///x.mp3"}}};
    // A location without a scheme takes that of the page, so its form is valid and it is the
    // address that gets refused.
    web.rutas["/sin_esquema"] = {302, "", "text/plain", {{"Location", "//127.0.0.1:" + puerto + "/x.mp3"}}};
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"ftp://ejemplo.org/x.mp3", "El enlace tiene que empezar por http:// o https://"},
        {"http:///x.mp3", "El enlace tiene que empezar por http:// o https://"},
        {"x.mp3", "El enlace tiene que empezar por http:// o https://"},
        {local.url("/x.mp3"), "Ese enlace no vale"},
        {"http://localhost:" + puerto + "/x.mp3", "Ese enlace no vale"},
        {"http://[::1]:" + puerto + "/x.mp3", "Ese enlace no vale"},
        {"http://192.168.1.10/x.mp3", "Ese enlace no vale"},
        {"http://169.254.1.1/x.mp3", "Ese enlace no vale"},
        {"http://[::ffff:10.0.0.1]/x.mp3", "Ese enlace no vale"},
        {web.url("/salto"), "Ese enlace no vale"},
        {web.url("/a_ftp"), "El enlace tiene que empezar por http:// o https://"},
        {web.url("/sin_host"), "El enlace tiene que empezar por http:// o https://"},
        {web.url("/sin_host_ni_esquema"), "El enlace tiene que empezar por http:// o https://"},
        {web.url("/sin_esquema"), "Ese enlace no vale"},
        // No name but localhost is resolved in a test instance.
        {"https://ejemplo.org/x.mp3", "No pude descargar ese enlace"},
        {web.url("/no_esta.mp3"), "No pude descargar ese enlace"},
    };
    for (const auto& [url, texto] : casos) EXPECT_EQ(sonidos::desde_enlace(url), texto) << url;
    EXPECT_TRUE(local.http.peticiones().empty());  // never contacted
    // Not even the folder is created when nothing is saved.
    EXPECT_FALSE(fs::exists(sonidos()));
}

// The file name comes from the last part of the link as asked: decoded, without its query and
// without characters that are not allowed. The extension comes from the content, so "boom.wav"
// with MP3 bytes is saved as "boom.mp3".
TEST_F(SonidosDeLaRed, DescargasConNombreLibre) {
    web.rutas["/Mi%20sonido.mp3?x=1"] = {200, MP3, "audio/mpeg", {}};
    web.rutas["/a/boom.wav"] = {200, MP3, "audio/mpeg", {}};
    // No name in the path: the sound is saved as "sonido", here with .wav.
    web.rutas["/"] = {200, WAV, "audio/wav", {}};
    // The .mp3 in the link does not help: the bytes are neither MP3 nor WAV.
    web.rutas["/pagina.mp3"] = {200, "<html></html>", "text/html", {}};
    // Decodes to "ñu", a byte that is not valid UTF-8, "!" and "?"; what is left is "ñu.mp3".
    web.rutas["/%C3%B1u%FF!%3F.mp3"] = {200, MP3, "audio/mpeg", {}};
    // Redirections that name no scheme or host, or an http one in capitals, are followed.
    web.rutas["/tambor.mp3"] = {200, MP3, "audio/mpeg", {}};
    // Resolved against "/otra/", it leads to "/tambor.mp3". The file is still called "salto.mp3",
    // after the link that was asked for.
    web.rutas["/otra/salto"] = {302, "", "text/plain", {{"Location", "../tambor.mp3"}}};
    web.rutas["/mayus"] = {301, "", "text/plain", {{"Location", "HTTP://" + web.permiso() + "/tambor.mp3"}}};
    // The same link three times gives "Mi sonido.mp3", then "(2)" and "(3)": an existing sound is
    // not overwritten. The spaces around the link are trimmed.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sonidos::desde_enlace("  " + web.url("/Mi%20sonido.mp3?x=1") + " "), "Sonido guardado");
    EXPECT_EQ(sonidos::desde_enlace(web.url("/a/boom.wav")), "Sonido guardado");
    EXPECT_EQ(sonidos::desde_enlace("HTTP://" + web.permiso() + "/"), "Sonido guardado");
    EXPECT_EQ(sonidos::desde_enlace(web.url("/pagina.mp3")), "Ese enlace no es un sonido MP3 o WAV");
    EXPECT_EQ(sonidos::desde_enlace(web.url("/%C3%B1u%FF!%3F.mp3")), "Sonido guardado");
    EXPECT_EQ(sonidos::desde_enlace(web.url("/otra/salto")), "Sonido guardado");
    EXPECT_EQ(sonidos::desde_enlace(web.url("/mayus")), "Sonido guardado");
    for (const char* n : {"Mi sonido.mp3", "Mi sonido (2).mp3", "Mi sonido (3).mp3", "boom.mp3", "sonido.wav", "ñu.mp3",
                          "salto.mp3", "mayus.mp3", "LEEME.txt"})
        EXPECT_TRUE(fs::exists(sonidos() / n)) << n;
    EXPECT_EQ(pruebas::leer(sonidos() / "boom.mp3"), MP3);
    EXPECT_FALSE(fs::exists(sonidos() / "pagina.mp3"));
    EXPECT_EQ(web.http.peticiones().at(0).cabeceras.at("user-agent"), "Kestrin");
}

TEST_F(SonidosDeLaRed, NombresLibres) {
    fs::create_directories(sonidos());
    pruebas::escribir(sonidos() / "gong.mp3", "");
    // A folder takes the name as well, although it is not a sound.
    fs::create_directories(sonidos() / "gong (2).mp3");
    // fs::exists follows links and would call this name free, so the check has to look at the link
    // itself.
    fs::create_symlink(carpeta / "no_esta", sonidos() / "gong (3).mp3");  // a dangling link takes its name too
    const std::string sesenta(60, 'a');
    // What each case shows: the first free number, outer spaces and signs removed, a limit of 50
    // characters before the extension, "sonido" when nothing is left, allowed punctuation kept,
    // and path separators dropped. The call only returns a name and creates no file, so the cases
    // do not affect each other.
    const std::vector<std::tuple<std::string, std::string, std::string>> casos = {
        {"gong", ".mp3", "gong (4).mp3"},
        {" ¡Hola, mundo! ", ".wav", "Hola, mundo.wav"},
        {sesenta, ".mp3", std::string(50, 'a') + ".mp3"},
        {"!!!", ".mp3", "sonido.mp3"},
        {"Ñandú_1-(x).'y'", ".wav", "Ñandú_1-(x).'y'.wav"},
        {"a/b\\c", ".mp3", "abc.mp3"},
    };
    for (const auto& [base, ext, nombre] : casos) EXPECT_EQ(sonidos::detalle::_nombre_libre(base, ext), nombre) << base;
}

// The limit is inclusive. "ID3" plus MAX_SUBIDA - 3 bytes is exactly the maximum and passes; one
// byte more is refused and leaves no file.
TEST_F(SonidosDeLaRed, TamanoMaximo) {
    web.rutas["/justo.mp3"] = {200, "ID3" + std::string(sonidos::MAX_SUBIDA - 3, 'x'), "audio/mpeg", {}};
    web.rutas["/grande.mp3"] = {200, "ID3" + std::string(sonidos::MAX_SUBIDA - 2, 'x'), "audio/mpeg", {}};
    EXPECT_EQ(sonidos::detalle::_bajar(web.url("/justo.mp3")).size(), sonidos::MAX_SUBIDA);
    EXPECT_EQ(sonidos::desde_enlace(web.url("/grande.mp3")), "El sonido pesa más de 5 MB");
    EXPECT_FALSE(fs::exists(sonidos() / "grande.mp3"));
}

TEST_F(SonidosDeLaRed, NingunProxyDelEntorno) {
    Sitio proxy;
    // A client that uses a proxy sends it the whole address as the path, hence this key. The
    // different body would show where the answer came from.
    proxy.rutas[web.url("/x.mp3")] = {200, "ID3 del proxy", "audio/mpeg", {}};
    web.rutas["/x.mp3"] = {200, MP3, "audio/mpeg", {}};
    // The exceptions are cleared too: a no_proxy entry for loopback would hide a client that does
    // obey the proxy variables.
    VariableTemporal http("http_proxy", proxy.url()), todo("ALL_PROXY", proxy.url()), sin("no_proxy", std::nullopt),
        sin2("NO_PROXY", std::nullopt);
    EXPECT_EQ(sonidos::detalle::_bajar(web.url("/x.mp3")), MP3);
    EXPECT_TRUE(proxy.http.peticiones().empty());
}

namespace {

// The sound library faked on loopback: its search answers `respuesta`;
// the previews lie on `previas`, also let through.
class Biblioteca : public SonidosDeLaRed {
protected:
    void SetUp() override {
        // The base goes first: it turns on the test instance. TearDown undoes this in reverse.
        SonidosDeLaRed::SetUp();
        ::setenv("KESTRIN_URL_SONIDOS", sitio.url().c_str(), 1);
        ::setenv("KESTRIN_URL_SONIDOS_PREVIAS", web.url().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KESTRIN_URL_SONIDOS");
        ::unsetenv("KESTRIN_URL_SONIDOS_PREVIAS");
        SonidosDeLaRed::TearDown();
    }
    // Read with `estado` at each request, so a test changes the next answer by assigning to them.
    // Both are declared before the server that uses them.
    std::string respuesta = R"({"results": []})";
    int estado = 200;
    HttpFalso sitio{[this](const PeticionFalsa&) { return RespuestaFalsa{estado, respuesta, "application/json", {}}; }};
};

}  // namespace

// Five results go in and three come out: the licence has to be CC0 or CC-BY, so the by-nc one and
// the one without licence are dropped. Then the request itself is checked, character by character.
TEST_F(Biblioteca, BusquedaConSuConsultaYLicencias) {
    const std::string nombre80(80, 'n');
    respuesta = R"({"count": 5, "results": [
        {"id": 11, "name": "Perro", "username": "ana", "license": "http://creativecommons.org/publicdomain/zero/1.0/",
         "duration": 2.25, "previews": {"preview-hq-mp3": "https://cdn.freesound.org/previews/0/11-hq.mp3"}},
        {"id": 12, "name": ")" +
                nombre80 + R"(", "license": "https://creativecommons.org/licenses/by/4.0/"},
        {"id": 13, "name": "NC", "license": "https://creativecommons.org/licenses/by-nc/3.0/"},
        {"id": 14, "name": "Ambas", "license": "publicdomain/zero y /by/", "duration": 30},
        {"id": 15, "name": "Sin licencia"}]})";
    const Json r = sonidos::detalle::_buscar("perro ladrando", false, "CLAVE");
    ASSERT_EQ(r.size(), 3u) << r.dump();
    // The duration is given with one decimal: 2.25 comes back as 2.2.
    EXPECT_EQ(r[0], Json::parse(R"({"id": 11, "nombre": "Perro", "autor": "ana", "licencia": "CC0", "duracion": 2.2,
                                    "previa": "https://cdn.freesound.org/previews/0/11-hq.mp3"})"));
    // Missing fields get empty values instead of dropping the result, and the name of 80
    // characters is cut to 60.
    EXPECT_EQ(r[1], (Json{{"id", 12},
                          {"nombre", std::string(60, 'n')},
                          {"autor", ""},
                          {"licencia", "CC-BY"},
                          {"duracion", 0.0},
                          {"previa", ""}}));
    // Its licence text matches both kinds; CC0 is looked at first and wins.
    EXPECT_EQ(r[2]["licencia"], "CC0");
    const auto p = sitio.peticiones().at(0);
    EXPECT_EQ(
        p.ruta,
        "/apiv2/search/text/?query=perro+ladrando&filter=license%3A%22Creative+Commons+0%22+duration%3A%5B0+TO+30%5D"
        "&page_size=20&fields=id%2Cname%2Cusername%2Clicense%2Cduration%2Cpreviews&token=CLAVE");
    EXPECT_EQ(p.cabeceras.at("user-agent"), "Kestrin");

    // The text has 100 characters and is cut to 80: the leading space, sent as "+", and 79
    // letters. The true argument widens the licence filter to Attribution.
    sonidos::detalle::_buscar(" " + std::string(99, 'a'), true, "CLAVE");
    const std::string segunda =
        "/apiv2/search/text/?query=+" + std::string(79, 'a') +
        "&filter=%28license%3A%22Creative+Commons+0%22+OR+license%3A%22Attribution%22%29+duration";
    // rfind with position 0 only tries the start of the string, so this asks whether the path
    // begins with `segunda`.
    EXPECT_EQ(sitio.peticiones().at(1).ruta.rfind(segunda, 0), 0u) << sitio.peticiones().at(1).ruta;

    // Off without a key, and for a blank text: no request at all.
    EXPECT_EQ(sonidos::detalle::_buscar("perro", false, ""), Json::array());
    EXPECT_EQ(sonidos::detalle::_buscar("  \t", false, "CLAVE"), Json::array());
    EXPECT_EQ(sitio.peticiones().size(), 2u);
}

// An answer without "results" means nothing was found. What cannot be read throws: text that is
// not JSON, a result without name or id, or a status of 500 even with a valid body.
TEST_F(Biblioteca, BusquedaQueFalla) {
    respuesta = R"({"count": 0})";
    EXPECT_EQ(sonidos::detalle::_buscar("x", false, "K"), Json::array());
    for (const std::string& malo :
         {std::string("no es json"), std::string(R"({"results": [{"id": 1, "license": "/by/"}]})"),
          std::string(R"({"results": [{"name": "a", "license": "/by/"}]})")}) {
        respuesta = malo;
        EXPECT_ANY_THROW(sonidos::detalle::_buscar("x", false, "K")) << malo;
    }
    respuesta = R"({"results": []})";
    estado = 500;
    EXPECT_ANY_THROW(sonidos::detalle::_buscar("x", false, "K"));
}

// The caller supplies name, author, licence and preview address, so each is checked or cleaned
// before it reaches the disk. The saved extension follows the content: "Perro.wav" with MP3 bytes
// becomes "Perro.mp3".
TEST_F(Biblioteca, InstalarConCreditos) {
    web.rutas["/previews/1/perro-hq.mp3"] = {200, MP3, "audio/mpeg", {}};
    // WAV bytes behind an .mp3 address: previews have to be MP3, so the install refuses them.
    web.rutas["/previews/1/ola.mp3"] = {200, WAV, "audio/wav", {}};
    const std::string previa = web.url("/previews/1/perro-hq.mp3");
    EXPECT_EQ(sonidos::instalar_freesound(11, "Perro.wav", "Ana", "CC-BY", previa),
              "Sonido instalado (autor: Ana, nómbralo en tu directo)");
    // The id may also be a string of digits. Only the part of the name after the last separator is
    // used, which gives "Perro" again and so "Perro (2).mp3".
    EXPECT_EQ(sonidos::instalar_freesound("12", "a/b\\Perro.wav", "Luis\nfalso.mp3 — «x»", "CC0\r", previa),
              "Sonido instalado");
    EXPECT_EQ(pruebas::leer(sonidos() / "Perro.mp3"), MP3);
    EXPECT_TRUE(fs::exists(sonidos() / "Perro (2).mp3"));
    const std::string sitio_sin_esquema = sitio.url().substr(7);
    // One line for each sound, added below the earlier ones. The line break in the author and the
    // "\r" in the licence become spaces; left as they were, they could pass for a separate credit.
    EXPECT_EQ(pruebas::leer(sonidos() / "CREDITOS.txt"),
              "Perro.mp3 — «Perro.wav» de Ana (" + sitio_sin_esquema +
                  "/s/11) — licencia CC-BY\n"
                  "Perro (2).mp3 — «a/b\\Perro.wav» de Luis falso.mp3 — «x» (" +
                  sitio_sin_esquema + "/s/12) — licencia CC0 \n");

    // Refusals write nothing.
    const std::vector<std::pair<std::vector<Json>, std::string>> casos = {
        {{"abc", previa}, "Ese sonido no viene de Freesound"},
        {{1.5, previa}, "Ese sonido no viene de Freesound"},
        {{Json(), previa}, "Ese sonido no viene de Freesound"},
        {{11, "http://otro.org/previews/1/perro-hq.mp3"}, "Ese sonido no viene de Freesound"},
        {{11, web.url()}, "Ese sonido no viene de Freesound"},
        {{11, web.url("/previews/1/no_esta.mp3")}, "No pude descargar el sonido"},
        {{11, sitio.url() + "/previews/1/x.mp3"}, "No pude descargar el sonido"},  // the site: not let through here
        {{11, web.url("/previews/1/ola.mp3")}, "El sonido no se pudo leer"},
    };
    for (const auto& [args, texto] : casos)
        EXPECT_EQ(sonidos::instalar_freesound(args[0], "Otro", "Ana", "CC-BY", args[1].get<std::string>()), texto)
            << args[1];
    EXPECT_FALSE(fs::exists(sonidos() / "Otro.mp3"));
    // Still the two sounds installed above; the credits file in the same folder is not listed as a
    // sound.
    EXPECT_EQ(sonidos::lista().size(), 2u);
}

// Web icons: the download, the page's link icons, the favicon service and
// the screening of every host the page names besides its own.
#include <gtest/gtest.h>

#include <map>

#include "apoyo/apoyo.hpp"
#include "apoyo/http_falso.hpp"
#include "comun/base64.hpp"
#include "comun/http_cliente.hpp"
#include "comun/programa.hpp"
#include "modulos/iconos.hpp"

using namespace kestrin;
using namespace iconos::detalle;
using pruebas::HttpFalso;
using pruebas::PeticionFalsa;
using pruebas::RespuestaFalsa;

namespace {

const std::string AGENTE = "Mozilla/5.0 (TavelpadCasero)";
// An image body of `n` bytes.
std::string imagen(std::size_t n, char c = 'i') { return std::string(n, c); }

// A web site on loopback: each path answers what the test put in `rutas`
// (404 otherwise), and the favicon service beside it.
class IconosWeb : public ::testing::Test {
protected:
    std::map<std::string, RespuestaFalsa> rutas;
    std::map<std::string, RespuestaFalsa> favicons;
    HttpFalso sitio{[this](const PeticionFalsa& p) { return responder(rutas, p); }};
    HttpFalso servicio{[this](const PeticionFalsa& p) { return responder(favicons, p); }};

    static RespuestaFalsa responder(const std::map<std::string, RespuestaFalsa>& m, const PeticionFalsa& p) {
        auto it = m.find(p.ruta);
        return it == m.end() ? RespuestaFalsa{404, "", "text/plain", {}} : it->second;
    }
    void SetUp() override {
        programa::fijar_prueba_para_tests(43000);
        // On "localhost", so that a screening of it would show.
        ::setenv("KESTRIN_URL_FAVICONS",
                 ("http://localhost:" + std::to_string(servicio.puerto()) + "/s2/favicons").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KESTRIN_URL_FAVICONS");
        programa::fijar_prueba_para_tests(0);
    }
    static std::vector<std::string> caminos(const HttpFalso& f) {
        std::vector<std::string> r;
        for (const auto& p : f.peticiones()) r.push_back(p.ruta);
        return r;
    }
    std::string favicon() const { return "/s2/favicons?domain=127.0.0.1&sz=128"; }
};

}  // namespace

TEST_F(IconosWeb, BajarLeeHastaElTopeMasUnoYNombraElTipo) {
    rutas["/grande"] = {200, imagen(2000), "IMAGE/PNG; charset=binary", {}};
    rutas["/salto"] = {302, "", "text/plain", {{"Location", "/grande"}}};
    rutas["/sin-tipo"] = {200, "x", "", {}};
    rutas["/raro"] = {200, "x", "a/b/c", {}};
    rutas["/error"] = {500, "x", "text/plain", {}};
    auto d = _bajar(sitio.url() + "/salto", 1000);
    EXPECT_EQ(d.cuerpo.size(), 1001u);
    EXPECT_EQ(d.tipo, "image/png");
    EXPECT_EQ(_bajar(sitio.url() + "/grande").cuerpo.size(), 2000u);
    EXPECT_EQ(_bajar(sitio.url() + "/sin-tipo").tipo, "text/plain");
    EXPECT_EQ(_bajar(sitio.url() + "/raro").tipo, "text/plain");
    EXPECT_THROW(_bajar(sitio.url() + "/error"), http_cliente::ErrorHttp);
    EXPECT_THROW(_bajar(sitio.url() + "/no-esta"), http_cliente::ErrorHttp);
    for (const auto& p : sitio.peticiones()) EXPECT_EQ(p.cabeceras.at("user-agent"), AGENTE) << p.ruta;
    const auto antes = sitio.peticiones().size();
    for (const char* otro : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"})
        EXPECT_THROW(_bajar(otro), std::exception) << otro;
    EXPECT_EQ(sitio.peticiones().size(), antes);
    // A data URL stands for its own body.
    auto datos = _bajar("DATA:Image/GIF;base64," + base64::codificar("GIF89a"));
    EXPECT_EQ(datos.cuerpo, "GIF89a");
    EXPECT_EQ(datos.tipo, "image/gif");
    EXPECT_EQ(_bajar("data:,hola%20mundo").cuerpo, "hola mundo");
    EXPECT_EQ(_bajar("data:,hola").tipo, "text/plain");
    EXPECT_EQ(_bajar("data:text/html,1234567", 3).cuerpo, "1234");
    EXPECT_THROW(_bajar("data:image/png;base64,%%%"), std::exception);
    EXPECT_THROW(_bajar("data:sin-coma"), std::exception);
}

TEST_F(IconosWeb, LosIconosDeLaPaginaDelMayorAlMenor) {
    rutas["/dir/pagina.html"] = {200,
                                 "<html><head>"
                                 "<link rel=\"icon\" href=\"/a32.png\">"
                                 "<LINK REL='apple-touch-icon' HREF='b180.png'>"
                                 "<link rel=\"icon\" sizes=\"16x16 32x32\" href=\"c16.png\">"
                                 "<link rel=\"shortcut icon\" sizes=\"64x64\" href=\"/svg.svg\">"
                                 "<link rel=\"icon\" sizes=\"64x64\" href=\"/chico.png\">"
                                 "<link href=\"../ico48.ico\" sizes=\"48x48\" rel=\"icon\" >"
                                 "<link rel=icon href=/sin-comillas.png>"
                                 "<link rel=\"stylesheet\" href=\"/estilo.css\">"
                                 "<link rel=\"mask-icon\" sizes=\"any\" href=\"//127.0.0.1:" +
                                     std::to_string(sitio.puerto()) +
                                     "/any.png\">"
                                     "<linkx rel=\"icon\" href=\"/no-es-link.png\">"
                                     "</head></html>",
                                 "text/html",
                                 {}};
    rutas["/svg.svg"] = {200, imagen(500), "image/svg+xml", {}};
    rutas["/chico.png"] = {200, imagen(100), "image/png", {}};
    rutas["/ico48.ico"] = {200, imagen(101), "image/vnd.microsoft.icon", {}};
    auto icono = _icono_web(sitio.url() + "/dir/pagina.html");
    ASSERT_TRUE(icono);
    EXPECT_EQ(icono->extension, "ico");
    EXPECT_EQ(icono->bytes, imagen(101));
    EXPECT_EQ(caminos(sitio),
              (std::vector<std::string>{"/dir/pagina.html", "/dir/b180.png", "/svg.svg", "/chico.png", "/ico48.ico"}));
    for (const auto& p : sitio.peticiones()) EXPECT_EQ(p.cabeceras.at("user-agent"), AGENTE) << p.ruta;
    EXPECT_TRUE(servicio.peticiones().empty());

    // None of them an image: every one is tried, in order, then the service.
    rutas.erase("/ico48.ico");
    favicons[favicon()] = {200, imagen(300), "image/gif", {}};
    icono = _icono_web(sitio.url() + "/dir/pagina.html");
    ASSERT_TRUE(icono);
    EXPECT_EQ(icono->extension, "png");
    const auto todas = caminos(sitio);
    EXPECT_EQ(std::vector<std::string>(todas.begin() + 5, todas.end()),
              (std::vector<std::string>{"/dir/pagina.html", "/dir/b180.png", "/svg.svg", "/chico.png", "/ico48.ico",
                                        "/any.png", "/a32.png", "/dir/c16.png"}));
    ASSERT_EQ(caminos(servicio), std::vector<std::string>{favicon()});
    EXPECT_EQ(servicio.peticiones()[0].cabeceras.at("user-agent"), AGENTE);
}

TEST_F(IconosWeb, LoQueSeAceptaYSuExtension) {
    struct Caso {
        std::string tipo;
        std::size_t largo;
        std::string extension;  // "" refused
    } casos[] = {
        {"image/png", 100, ""},
        {"image/png", 101, "png"},
        {"image/png", iconos::MAX_SUBIDA, "png"},
        {"image/png", iconos::MAX_SUBIDA + 1, ""},
        {"image/x-icon", 200, "ico"},
        {"image/jpeg", 200, "jpg"},
        {"image/webp", 200, "webp"},
        {"image/gif", 200, "png"},
        {"image/svg+xml", 200, ""},
        {"text/html", 200, ""},
        {"", 200, ""},
    };
    rutas["/"] = {200, "<link rel=\"icon\" href=\"/i\">", "text/html", {}};
    for (const auto& c : casos) {
        rutas["/i"] = {200, imagen(c.largo), c.tipo, {}};
        auto icono = _icono_web(sitio.url() + "/");
        EXPECT_EQ(icono ? icono->extension : "", c.extension) << c.tipo << " " << c.largo;
        if (icono) EXPECT_EQ(icono->bytes.size(), c.largo);
    }
}

TEST_F(IconosWeb, SinPaginaQuedaElServicioYSinEsquemaNada) {
    favicons[favicon()] = {200, imagen(150), "image/png", {}};
    auto icono = _icono_web(sitio.url() + "/no-esta");
    ASSERT_TRUE(icono);
    EXPECT_EQ(icono->bytes, imagen(150));
    // The service is asked for the host alone: no port, no user, lower case.
    favicons["/s2/favicons?domain=localhost&sz=128"] = {200, imagen(150), "image/png", {}};
    EXPECT_TRUE(_icono_web("HTTP://yo:clave@LocalHost:" + std::to_string(sitio.puerto()) + "/no-esta"));
    EXPECT_EQ(caminos(servicio).back(), "/s2/favicons?domain=localhost&sz=128");

    const auto antes = servicio.peticiones().size() + sitio.peticiones().size();
    for (const char* nada : {"ftp://127.0.0.1/", "mailto:yo@ejemplo.org", "https:///sin-host", "http://", "127.0.0.1/x",
                             "javascript:alert(1)"})
        EXPECT_FALSE(_icono_web(nada)) << nada;
    EXPECT_EQ(servicio.peticiones().size() + sitio.peticiones().size(), antes);
    EXPECT_THROW(_icono_web("http://[::1/"), ErrorValidacion);
    EXPECT_THROW(_icono_web("http://[no-es-ipv6]/"), ErrorValidacion);
}

TEST_F(IconosWeb, OtroHostQueElDeLaPaginaNoSeContacta) {
    HttpFalso otro([](const PeticionFalsa&) { return RespuestaFalsa{200, imagen(500), "image/png", {}}; });
    const std::string ajeno = "http://localhost:" + std::to_string(otro.puerto());
    rutas["/"] = {200,
                  "<link rel=\"icon\" sizes=\"512\" href=\"" + ajeno +
                      "/directo.png\">"
                      "<link rel=\"icon\" sizes=\"256\" href=\"/salta.png\">"
                      "<link rel=\"icon\" sizes=\"128\" href=\"http://127.0.0.2:" +
                      std::to_string(otro.puerto()) +
                      "/x.png\">"
                      "<link rel=\"icon\" sizes=\"64\" href=\"file:///etc/hostname\">"
                      "<link rel=\"icon\" sizes=\"32\" href=\"/bueno.png\">",
                  "text/html",
                  {}};
    rutas["/salta.png"] = {302, "", "text/plain", {{"Location", ajeno + "/tras-salto.png"}}};
    rutas["/bueno.png"] = {200, imagen(200, 'b'), "image/png", {}};
    auto icono = _icono_web(sitio.url() + "/");
    ASSERT_TRUE(icono);
    EXPECT_EQ(icono->bytes, imagen(200, 'b'));
    EXPECT_TRUE(otro.peticiones().empty());
    EXPECT_EQ(caminos(sitio), (std::vector<std::string>{"/", "/salta.png", "/bueno.png"}));

    // The page itself may lie in the local network; its redirect elsewhere may not.
    rutas["/lejos"] = {302, "", "text/plain", {{"Location", ajeno + "/pagina"}}};
    favicons[favicon()] = {200, imagen(150), "image/png", {}};
    EXPECT_TRUE(_icono_web(sitio.url() + "/lejos"));
    EXPECT_TRUE(otro.peticiones().empty());
}

TEST_F(IconosWeb, LasDireccionesSeResuelvenContraLaPaginaPedida) {
    rutas["/viejo/"] = {301, "", "text/plain", {{"Location", "/nuevo/pagina"}}};
    rutas["/nuevo/pagina"] = {200,
                              "<link rel=\"icon\" sizes=\"64\" href=\"data:image/png;base64," +
                                  base64::codificar(imagen(120, 'd')) +
                                  "\">"
                                  "<link rel=\"icon\" sizes=\"128\" href=\"i.png\">",
                              "text/html",
                              {}};
    rutas["/viejo/i.png"] = {200, imagen(200, 'v'), "image/webp", {}};
    auto icono = _icono_web(" \t" + sitio.url() + "/viejo/");  // blanks before an address are no part of it
    ASSERT_TRUE(icono);
    EXPECT_EQ(icono->bytes, imagen(200, 'v'));
    EXPECT_EQ(icono->extension, "webp");
    // An icon written into the page as a data URL counts as well.
    rutas.erase("/viejo/i.png");
    icono = _icono_web(sitio.url() + "/viejo/");
    ASSERT_TRUE(icono);
    EXPECT_EQ(icono->bytes, imagen(120, 'd'));
}

TEST(IconosDirecciones, ResolucionDeReferencias) {
    // The examples of RFC 3986, 5.4, and a few more.
    const std::string base = "http://a/b/c/d;p?q";
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"HTTPS://Otro/x", "HTTPS://Otro/x"},
        {"data:image/png;base64,AAA/../B", "data:image/png;base64,AAA/../B"},
    };
    for (const auto& [ref, esperado] : casos) EXPECT_EQ(_resolver(base, ref), esperado) << ref;
    EXPECT_EQ(_resolver("http://a", "g"), "http://a/g");
    EXPECT_EQ(_resolver("http://a:8080/x/y", "//b/z"), "http://b/z");
    EXPECT_EQ(_resolver("https://a:8080/x/y", "/z"), "https://a:8080/z");
}

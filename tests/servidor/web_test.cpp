// The guard, the header stamp, the static folders and the limiter, without sockets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apoyo/apoyo.hpp"
#include "plataforma/plataforma.hpp"
#include "comun/reloj.hpp"
#include "comun/documento.hpp"
#include "servidor/estado.hpp"
#include "servidor/estaticos.hpp"
#include "servidor/rutas.hpp"
#include "servidor/web.hpp"

using namespace kestrin;
using namespace kestrin::servidor;

namespace {

// Gives each test a folder of its own and a fake platform that says the computer is called
// Estudio, the name the guard compares hosts with.
class Web : public ::testing::Test {
protected:
    void SetUp() override {
        pruebas::escribir(carpeta / "falsa" / "estado.json", R"({"nombre_equipo": "Estudio"})");
        setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta / "falsa").c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        programa::fijar_carpeta(carpeta.ruta());
    }
    void TearDown() override {
        // Both settings are global to the process, so they are put back for the tests that follow.
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        unsetenv("KESTRIN_PLATAFORMA_FALSA");
    }
    pruebas::CarpetaTemporal carpeta;
};

// Headers keep their order and repeats, which matters for the requests that carry two hosts.
Peticion con(std::vector<std::pair<std::string, std::string>> cabeceras, bool ws) {
    Peticion p;
    p.metodo = "GET";
    p.ruta = "/";
    p.cabeceras = std::move(cabeceras);
    p.websocket = ws;
    return p;
}

}  // namespace

// Accepted are localhost, IP addresses and the computer's own name, alone or with a home-network
// ending such as lan, local or home. Case and port do not count.
TEST_F(Web, DireccionBuena) {
    for (const char* h :
         {"LOCALHOST:8765", "localhost", "[::1]:8765", "[::1", "192.168.1.40:8765", "203.0.113.9", "estudio",
          "ESTUDIO.lan:8765", "estudio.local", "estudio.home", "[fe80::1%eth0]:80", "Estudio:1"})
        EXPECT_TRUE(direccion_buena(h)) << h;
    // A trailing dot, a foreign domain behind the right name, a leading zero in an IPv4 part,
    // three parts instead of four and an IPv6 address without brackets are all refused.
    for (const char* h : {"localhost.", "estudio.example", "otro", "", ":8765", "01.2.3.4", "1.2.3", "estudio.lan.",
                          "::1", "xn--estudio"})
        EXPECT_FALSE(direccion_buena(h)) << h;
}

TEST_F(Web, SinNombreDeEquipoSoloValenIpYLocalhost) {
    pruebas::escribir(carpeta / "falsa" / "estado.json", "{}");
    EXPECT_TRUE(direccion_buena("localhost"));
    EXPECT_TRUE(direccion_buena("10.0.0.1"));
    // With no computer name, an empty name plus a known ending must not become a match.
    EXPECT_FALSE(direccion_buena(".local"));
    EXPECT_FALSE(direccion_buena(""));
}

TEST_F(Web, ElGuardiaMiraElOrigenSoloEnLosWebSockets) {
    // The guard wraps the next handler. The body dentro shows that a request got through to it.
    SoloDesdeCasa g([](const Peticion&) { return Respuesta::texto(200, "dentro"); });
    // The same foreign origin passes on a plain request and is refused on a WebSocket. Browsers do
    // not apply the same-origin rule to WebSocket connections, so the server has to look at the
    // origin itself.
    EXPECT_TRUE(g.buena(con({{"host", "estudio"}, {"origin", "https://malo.example"}}, false)));
    EXPECT_FALSE(g.buena(con({{"host", "estudio"}, {"origin", "https://malo.example"}}, true)));
    EXPECT_FALSE(g.buena(con({{"host", "estudio"}, {"origin", "null"}}, true)));
    EXPECT_TRUE(g.buena(con({{"host", "estudio"}, {"origin", "http://192.168.1.5:8765"}}, true)));
    EXPECT_TRUE(g.buena(con({{"host", "estudio"}, {"origin", "estudio.lan"}}, true)));
    // A client that sends no origin is let in, since the host has already been checked.
    EXPECT_TRUE(g.buena(con({{"host", "estudio"}}, true)));
    // With two host headers the last one decides: estudio then malo is refused, malo then estudio
    // accepted.
    EXPECT_FALSE(g.buena(con({{"host", "estudio"}, {"host", "malo"}}, false)));
    EXPECT_TRUE(g.buena(con({{"host", "malo"}, {"host", "estudio"}}, false)));
    // Latin-1 bytes never break the guard.
    EXPECT_FALSE(g.buena(con({{"host", "estudi\xf3"}}, false)));
    Respuesta r = g(con({{"host", "malo.example"}}, false));
    EXPECT_EQ(r.estado, 403);
    EXPECT_EQ(r.cuerpo, "Dirección no permitida");
    // The refusal leaves the guard without headers of its own and without reaching the inner
    // handler.
    EXPECT_TRUE(r.cabeceras.empty());
    EXPECT_EQ(g(con({{"host", "estudio"}}, false)).cuerpo, "dentro");
}

// The route's own versions of the stamped headers are dropped whatever their case, and the fixed
// ones take their place; status, body and other headers pass through.
TEST_F(Web, SinCacheReemplazaLasCabecerasDeLaRuta) {
    Respuesta r = sin_cache(Peticion{}, [](const Peticion&) {
        Respuesta x = Respuesta::texto(201, "cuerpo");
        x.cabeceras.emplace_back("cache-control", "max-age=86400");
        x.cabeceras.emplace_back("X-KESTRIN", "otro");
        x.cabeceras.emplace_back("Content-Security-Policy", "sandbox");
        return x;
    });
    EXPECT_EQ(r.estado, 201);
    EXPECT_EQ(r.cuerpo, "cuerpo");
    // Headers kept from the route come first, then the four stamped ones in a fixed order. One
    // left behind from the route would show up as a duplicate.
    Cabeceras esperadas = {{"Content-Security-Policy", "sandbox"},
                           {"Cache-Control", "no-cache"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "SAMEORIGIN"},
                           {"X-Kestrin", "0.9 KN-INSTALADOR-0.9"}};
    EXPECT_EQ(r.cabeceras, esperadas);
}

TEST_F(Web, ArchivoEstatico) {
    pruebas::escribir(carpeta / "panel" / "a" / "b.css", "x");
    pruebas::escribir(carpeta / "secreto.txt", "s");
    // Two links, one leading out of the panel folder and one staying inside. What counts is where
    // a link ends, not where it lies.
    std::filesystem::create_symlink(carpeta / "secreto.txt", carpeta / "panel" / "fuera.txt");
    std::filesystem::create_symlink(carpeta / "panel" / "a" / "b.css", carpeta / "panel" / "dentro.css");
    const auto panel = carpeta / "panel";
    // The result is the resolved path, so what gets opened is the file that was checked.
    EXPECT_EQ(archivo_estatico(panel, "a/b.css"), std::filesystem::canonical(panel / "a" / "b.css"));
    EXPECT_TRUE(archivo_estatico(panel, "dentro.css"));
    EXPECT_TRUE(archivo_estatico(panel, "a/./b.css"));
    // Any step upwards is refused, even a/../a/b.css, which would end inside the folder, while a
    // single dot is accepted above. Folders are no files and give nothing either. The string with
    // the zero byte is built with its length, 7 characters plus the zero, because a plain literal
    // would be cut there.
    for (const std::string& r :
         std::vector<std::string>{"", "a", "a/", "../secreto.txt", "a/../../secreto.txt", "a/../a/b.css", "/etc/passwd",
                                  "fuera.txt", std::string("a/b.css\0", 8), "nada.js", "a\\..\\b.css"})
        EXPECT_FALSE(archivo_estatico(panel, r)) << r;
}

// Adds localhost as the host, which the guard accepts, so a test names only the headers it is
// about.
Peticion pedir(const std::string& ruta, Cabeceras cabeceras = {}) {
    Peticion p;
    p.metodo = "GET";
    p.ruta = ruta;
    p.cabeceras = std::move(cabeceras);
    p.cabeceras.emplace_back("host", "localhost");
    return p;
}

// A response holds its body either in a shared text or in its own string; the shared one is used
// when it is set.
std::string cuerpo_de(const Respuesta& r) { return r.compartido ? *r.compartido : r.cuerpo; }

// The entry page names every module of the graph, once, and follows the
// folder: a module added or a file changed is served from the next request.
TEST_F(Web, ElPanelPrecargaSusModulos) {
    const auto panel = carpeta / "panel";
    pruebas::escribir(carpeta / "idiomas" / "en.json", "{}");
    pruebas::escribir(panel / "index.html",
                      "<head>\n<link rel=\"modulepreload\" href=\"/panel/js/ya.js\">\n"
                      "<script type=\"module\" src=\"/panel/js/app.js\"></script>\n</head>");
    // The import in the comment and the one inside the string must not count as modules; a plain
    // text search would pick up both.
    pruebas::escribir(panel / "js" / "app.js",
                      "import { a } from './a.js';\nimport './ya.js';\nexport * from \"./vistas/v.js\";\n"
                      "// import x from 'nada.js'\nconst t = 'from \"./fuera.js\"';");
    pruebas::escribir(panel / "js" / "a.js", "import { v } from '../js/vistas/v.js'; import '/panel/js/b.js';");
    // Importing a.js back makes a cycle, which the walk has to survive without listing a module
    // twice, and the other import leads out of the panel folder and must not be listed.
    pruebas::escribir(panel / "js" / "b.js", "import './a.js'; import '../../fuera.js';");
    // The page already links this one itself, so it must not get a second link.
    pruebas::escribir(panel / "js" / "ya.js", "");
    pruebas::escribir(panel / "js" / "vistas" / "v.js", "export const v = 1;");
    // Asks for the page anew and collects the href that follows each modulepreload, in page order.
    const auto enlaces = [&] {
        std::vector<std::string> r;
        const std::string html = cuerpo_de(app()(pedir("/")));
        for (std::size_t i = html.find("modulepreload"); i != std::string::npos; i = html.find("modulepreload", i + 1))
            r.push_back(html.substr(html.find("href=\"", i) + 6,
                                    html.find('"', html.find("href=\"", i) + 6) - html.find("href=\"", i) - 6));
        return r;
    };
    // The page's own link comes first, then what app.js imports directly, a.js and v.js, then
    // b.js, which is found through a.js. The walk goes level by level. The entry app.js is not
    // listed, as the page loads it with its script tag.
    EXPECT_EQ(enlaces(), (std::vector<std::string>{"/panel/js/ya.js", "/panel/js/a.js", "/panel/js/vistas/v.js",
                                                   "/panel/js/b.js"}));
    EXPECT_EQ(cuerpo_de(app()(pedir("/panel/index.html"))), cuerpo_de(app()(pedir("/"))));
    // Served as they are, apart from the page.
    EXPECT_EQ(cuerpo_de(app()(pedir("/panel/js/a.js"))), pruebas::leer(panel / "js" / "a.js"));

    // The new module becomes part of the graph only through the changed import in v.js, so both
    // files must be noticed. It comes last because it is found through v.js.
    pruebas::escribir(panel / "js" / "vistas" / "nueva.js", "");
    pruebas::escribir(panel / "js" / "vistas" / "v.js", "import './nueva.js';");
    EXPECT_EQ(enlaces().back(), "/panel/js/vistas/nueva.js");
    EXPECT_EQ(cuerpo_de(app()(pedir("/panel/js/vistas/v.js"))), "import './nueva.js';");
    std::filesystem::remove(panel / "js" / "b.js");
    EXPECT_EQ(app()(pedir("/panel/js/b.js")).estado, 404);
    // Five links less the deleted one. The import in a.js still names b.js, but a module without a
    // file gets no link.
    EXPECT_EQ(enlaces().size(), 4u);
    // A folder made after the start is watched as well.
    pruebas::escribir(panel / "otra" / "c.css", "x");
    EXPECT_EQ(cuerpo_de(app()(pedir("/panel/otra/c.css"))), "x");
    // Same length as before, so a check by size alone would miss the change.
    pruebas::escribir(panel / "otra" / "c.css", "y");
    EXPECT_EQ(cuerpo_de(app()(pedir("/panel/otra/c.css"))), "y");
}

// Pages whose modules can all be joined get each entry as one module and
// preload nothing; a module loaded later takes the main page's joined
// modules from it (another page's join holds its own copies). One module
// that cannot be joined puts everything back as written.
TEST_F(Web, ElPanelSeSirveUnido) {
    const auto panel = carpeta / "panel";
    pruebas::escribir(carpeta / "idiomas" / "en.json", "{}");
    pruebas::escribir(panel / "index.html", "<head><script type=\"module\" src=\"/panel/js/app.js\"></script></head>");
    pruebas::escribir(panel / "chat.html", "<head><script type=\"module\" src=\"/panel/js/chat.js\"></script></head>");
    pruebas::escribir(panel / "js" / "app.js", "import { a } from './a.js';\nexport const panel = a;\n");
    pruebas::escribir(panel / "js" / "a.js", "export const a = 1;\n");
    // Neither page imports this module, so it stands for one loaded later by the running page.
    pruebas::escribir(panel / "js" / "tarde.js", "import { a } from './a.js';\nimport { c } from './c.js';\n");
    pruebas::escribir(panel / "js" / "c.js", "export const c = 2;\n");
    pruebas::escribir(panel / "js" / "chat.js", "import { a } from './a.js';\nimport { c } from './c.js';\n");
    const auto servido = [&](const char* ruta) { return cuerpo_de(app()(pedir(ruta))); };
    // Everything the page needs arrives in app.js, so the page goes out as written, without
    // preload links.
    EXPECT_EQ(servido("/"), pruebas::leer(panel / "index.html"));
    EXPECT_NE(servido("/panel/js/app.js").find("const __kestrin_m0 = (() => { // /panel/js/a.js"), std::string::npos);
    // The import of a.js is turned into a lookup in the table exported by app.js. A second copy of
    // a.js would have its own state. The import of c.js stays, because the main page does not join
    // that module.
    EXPECT_EQ(servido("/panel/js/tarde.js"),
              "import { __kestrin_modulos } from \"/panel/js/app.js\";\n"
              "const { a } = __kestrin_modulos[\"/panel/js/a.js\"];\nimport { c } from './c.js';\n");
    const std::string chat = servido("/panel/js/chat.js");
    EXPECT_NE(chat.find("// /panel/js/c.js"), std::string::npos);
    // The chat page must not pull in the main page's entry, which would run the whole panel there.
    EXPECT_EQ(chat.find("app.js"), std::string::npos);

    // A default export cannot be joined. Only the chat page and tarde.js import c.js, yet the main
    // page's entry goes back to its written form too.
    pruebas::escribir(panel / "js" / "c.js", "export default 2;\n");
    EXPECT_EQ(servido("/panel/js/app.js"), pruebas::leer(panel / "js" / "app.js"));
    EXPECT_EQ(servido("/panel/js/tarde.js"), pruebas::leer(panel / "js" / "tarde.js"));
    // With separate modules again, the page gets its preload links back.
    EXPECT_NE(servido("/").find("<link rel=\"modulepreload\" href=\"/panel/js/a.js\">"), std::string::npos);
}

// Compressed when asked, validated always, 304 while unchanged; the four
// headers stay on every form.
TEST_F(Web, GzipEtagY304) {
    std::string js;
    // Two hundred similar lines are long enough to be compressed and repetitive enough to shrink
    // below a third.
    for (int i = 0; i < 200; ++i) js += "export const valor_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    pruebas::escribir(carpeta / "panel" / "js" / "m.js", js);
    pruebas::escribir(carpeta / "panel" / "poco.css", "a{}");
    pruebas::escribir(carpeta / "idiomas" / "en.json", "{}");
    const Respuesta plana = app()(pedir("/panel/js/m.js"));
    EXPECT_EQ(plana.estado, 200);
    EXPECT_EQ(cuerpo_de(plana), js);
    EXPECT_FALSE(plana.cabecera("Content-Encoding"));
    // Sent with the plain form too: a cache must know that the same address has another form for
    // clients that accept gzip.
    EXPECT_EQ(plana.cabecera("Vary"), "Accept-Encoding");
    EXPECT_EQ(plana.cabecera("Cache-Control"), "no-cache");
    EXPECT_EQ(plana.cabecera("Content-Type"), "text/javascript; charset=utf-8");
    const std::string etag = plana.cabecera("ETag").value_or("");
    ASSERT_FALSE(etag.empty());

    const Respuesta gz = app()(pedir("/panel/js/m.js", {{"accept-encoding", "deflate, gzip, br"}}));
    EXPECT_EQ(gz.cabecera("Content-Encoding"), "gzip");
    EXPECT_LT(cuerpo_de(gz).size(), js.size() / 3);
    // Each form has its own validator, so a cached plain copy is not confirmed by the compressed
    // one or the other way round.
    EXPECT_NE(gz.cabecera("ETag"), etag);
    // A quality of 0 means that the client refuses gzip, so finding the word in the header is not
    // enough. The next check shows that case does not matter.
    EXPECT_FALSE(app()(pedir("/panel/js/m.js", {{"accept-encoding", "gzip;q=0, br"}})).cabecera("Content-Encoding"));
    EXPECT_EQ(app()(pedir("/panel/js/m.js", {{"accept-encoding", "GZIP;q=0.5"}})).cabecera("Content-Encoding"), "gzip");

    // The header may list several validators, and a weak mark in front of one does not stop the
    // match.
    const Respuesta no = app()(pedir("/panel/js/m.js", {{"if-none-match", "\"otro\", W/" + etag}}));
    EXPECT_EQ(no.estado, 304);
    EXPECT_EQ(cuerpo_de(no), "");
    EXPECT_EQ(no.cabecera("ETag"), etag);
    EXPECT_EQ(no.cabecera("Cache-Control"), "no-cache");
    // The gzip form's validator holds for the gzip form only.
    EXPECT_EQ(app()(pedir("/panel/js/m.js", {{"if-none-match", *gz.cabecera("ETag")}})).estado, 200);
    EXPECT_EQ(
        app()(pedir("/panel/js/m.js", {{"accept-encoding", "gzip"}, {"if-none-match", *gz.cabecera("ETag")}})).estado,
        304);

    // A small file is not compressed, and carries no Vary.
    const Respuesta poco = app()(pedir("/panel/poco.css", {{"accept-encoding", "gzip"}}));
    EXPECT_FALSE(poco.cabecera("Content-Encoding"));
    EXPECT_FALSE(poco.cabecera("Vary"));
    EXPECT_TRUE(poco.cabecera("ETag"));

    // Two more characters at the end must change the validator, or clients would go on using the
    // old copy.
    pruebas::escribir(carpeta / "panel" / "js" / "m.js", js + "//");
    const Respuesta nueva = app()(pedir("/panel/js/m.js", {{"if-none-match", etag}}));
    EXPECT_EQ(nueva.estado, 200);
    EXPECT_EQ(cuerpo_de(nueva), js + "//");
    EXPECT_NE(nueva.cabecera("ETag"), etag);
    // Refusals as before.
    for (const char* r : {"/panel/", "/panel/js", "/panel/../config.json", "/panel/js/nada.js", "/idiomas/x.json"})
        EXPECT_EQ(app()(pedir(r)).estado, 404) << r;
}

TEST_F(Web, ParametrosYDecodificacion) {
    // Broken escapes such as %zz and a cut-off %4 stay as written. The plus is a space only when
    // the second argument is true, as in a query.
    EXPECT_EQ(decodificar_url("%2e%2E/a%20b+c%zz%4", false), "../a b+c%zz%4");
    // The escaped plus stays a plus: spaces are put in for the plus signs that were written, not
    // for those that come out of decoding.
    EXPECT_EQ(decodificar_url("a+b%2B", true), "a b+");
    Peticion p;
    // The first of two values with the same name wins. A name without an equals sign counts as
    // present with an empty value, which differs from a name that is not there.
    p.consulta = "boton=b%201&x&catalogo=&boton=otro";
    EXPECT_EQ(p.parametro("boton"), "b 1");
    EXPECT_EQ(p.parametro("catalogo"), "");
    EXPECT_EQ(p.parametro("x"), "");
    EXPECT_FALSE(p.parametro("nada"));
    EXPECT_EQ(tipo_de_archivo("a/B.PNG"), "image/png");
    EXPECT_EQ(tipo_de_archivo("x.html"), "text/html; charset=utf-8");
    EXPECT_EQ(tipo_de_archivo("x"), "application/octet-stream");
}

// Calls the router directly, without the guard or the header stamp around it.
TEST_F(Web, RutasDelRouter) {
    pruebas::escribir(carpeta / "panel" / "index.html", "<p>panel</p>");
    Peticion p;
    p.metodo = "GET";
    p.ruta = "/acerca";
    EXPECT_EQ(enrutar(p).cuerpo,
              R"({"nombre":"Kestrin","version":"0.9","autor":"Velmora","copia":"KN-INSTALADOR-0.9"})");
    // A path that exists but is asked with another method gives 405, not 404.
    p.metodo = "HEAD";
    EXPECT_EQ(enrutar(p).estado, 405);
    p.metodo = "GET";
    p.ruta = "/";
    p.consulta = "pase=abc";
    // The router only names the file to send and leaves the body to others. The query takes no
    // part in choosing the route.
    EXPECT_EQ(enrutar(p).archivo, carpeta.ruta() / "panel" / "index.html");
    // Neither a name that is empty before the ending nor one with a slash in it reaches the lineup
    // pictures.
    p.ruta = "/cs2/lineup/.jpg";
    EXPECT_EQ(enrutar(p).estado, 404);
    p.ruta = "/cs2/lineup/a/b.jpg";
    EXPECT_EQ(enrutar(p).estado, 404);
}

TEST(Limitador, DiezFallosEnCincoMinutos) {
    double ahora = 1000;
    olvidar_fallos();
    // The clock reads the local variable through a reference, so a test moves time by assigning to
    // it.
    reloj::fijar_para_tests([&] { return ahora; });
    for (int i = 0; i < 10; ++i) {
        ahora = 1000 + i;
        // The answer describes the state before the new failure is added, so the tenth call still
        // gives false and only the next question gives true.
        EXPECT_FALSE(demasiados_fallos("10.0.0.9", true));
    }
    // The first failure, at 1000, is 299.5 seconds old and still counts, so all ten do. The line
    // after shows that another address has its own count.
    ahora = 1000 + 299.5;
    EXPECT_TRUE(demasiados_fallos("10.0.0.9"));
    EXPECT_FALSE(demasiados_fallos("10.0.0.8"));
    // A check without `sumar` adds nothing.
    EXPECT_TRUE(demasiados_fallos("10.0.0.9"));
    // At exactly 300 seconds the first failure no longer counts, which leaves nine.
    ahora = 1000 + 300;
    EXPECT_FALSE(demasiados_fallos("10.0.0.9"));
    // A recorded attempt pushes the oldest out: ten kept, all recent.
    EXPECT_FALSE(demasiados_fallos("10.0.0.9", true));
    EXPECT_TRUE(demasiados_fallos("10.0.0.9"));
    ahora = 2000;
    EXPECT_FALSE(demasiados_fallos("10.0.0.9"));
    // The clock refers to a local variable of this test, so it must be taken away before the
    // function returns.
    reloj::fijar_para_tests(nullptr);
    olvidar_fallos();
}

TEST(Limitador, VeinteClavesMalasDeLaRedEnCincoMinutos) {
    double ahora = 1000;
    olvidar_fallos();
    reloj::fijar_para_tests([&] { return ahora; });
    // The PC's own wrong keys do not use up the network's budget.
    for (int i = 0; i < 30; ++i) fallo_de_emparejado("127.0.0.1", true);
    EXPECT_FALSE(presupuesto_agotado());
    // Nor do greetings turned away before their key was looked at.
    for (int i = 0; i < 30; ++i) fallo_de_emparejado("10.0.0.1", false);
    EXPECT_FALSE(presupuesto_agotado());
    for (int i = 0; i < 20; ++i) {
        ahora = 1000 + i;
        EXPECT_FALSE(presupuesto_agotado()) << i;
        // A different address each time, so that no address reaches its own limit and only the
        // budget shared by the whole network fills up.
        fallo_de_emparejado("10.0.1." + std::to_string(i), true);
    }
    EXPECT_TRUE(presupuesto_agotado());
    ahora = 1000 + 299.5;
    EXPECT_TRUE(presupuesto_agotado());
    // The oldest of the twenty leaves the window: one more may be tried.
    ahora = 1000 + 300;
    // The failures were at 1000 to 1019, so 19 are left; the one added next makes 20 again.
    EXPECT_FALSE(presupuesto_agotado());
    fallo_de_emparejado("10.0.2.1", true);
    EXPECT_TRUE(presupuesto_agotado());
    ahora = 2000;
    EXPECT_FALSE(presupuesto_agotado());
    // As in the test above, the clock must not outlive the local variable it reads.
    reloj::fijar_para_tests(nullptr);
    olvidar_fallos();
}

TEST(Admision, LlenaHaceSitioAUnaDireccionPorDebajoDeSuParte) {
    // 16 addresses with 32 connections each fill the 512 places.
    std::vector<std::shared_ptr<Admitida>> fichas;
    // Positions in fichas of the connections that were made to give way, in the order in which it
    // happened.
    std::vector<int> echadas;
    // Admits an address and keeps its token, because the test calls tokens by position later. A
    // refusal gives a null pointer and adds nothing, so positions count admitted connections only.
    auto admitir = [&](const std::string& ip) {
        auto f = Admitida::admitir(ip);
        if (f) {
            const int n = static_cast<int>(fichas.size());
            // The position is copied, as fichas grows afterwards; the list of evictions is shared.
            f->al_echar = [&echadas, n] { echadas.push_back(n); };
            fichas.push_back(f);
        }
        return f != nullptr;
    };
    // Goes round the addresses instead of filling one after another, so the 16 oldest connections
    // belong to 16 different addresses.
    for (int vuelta = 0; vuelta < 32; ++vuelta)
        for (int d = 0; d < 16; ++d) ASSERT_TRUE(admitir("10.0.0." + std::to_string(d)));
    EXPECT_FALSE(admitir("10.0.0.3"));  // its own 32 already
    // The first connection greets: the oldest that has not takes its turn.
    fichas[0]->saludada();
    EXPECT_TRUE(admitir("10.1.0.1"));
    // Position 0 has greeted and is passed over, so the next oldest, position 1, gives way.
    EXPECT_EQ(echadas, std::vector<int>{1});
    // An address at its share (512 / 17 = 30) or above is refused; the PC never.
    EXPECT_FALSE(admitir("10.0.0.5"));
    EXPECT_TRUE(Admitida::admitir("127.0.0.1"));
    // With another address the share falls to 512 / 18 = 28, and this one stays well below it. The
    // five newcomers push out positions 2 to 6.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(admitir("10.1.0.2")) << i;
    EXPECT_EQ(echadas, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // When every connection has greeted, none gives way.
    for (auto& f : fichas) f->saludada();
    EXPECT_FALSE(admitir("10.1.0.3"));
    // One that pairs frees its place.
    fichas[0]->emparejada();
    EXPECT_TRUE(admitir("10.1.0.3"));
    // Still six: the last one took the place set free by the pairing and nobody was pushed out.
    EXPECT_EQ(echadas.size(), 6u);
}

// Of 35 events the first five have fallen out, so the list starts at e6.
TEST(EventosTwitch, GuardaLosUltimosTreinta) {
    for (int i = 1; i <= 35; ++i) anotar_evento_twitch(i, "e" + std::to_string(i));
    Json todos = eventos_twitch_desde(0);
    ASSERT_EQ(todos.size(), 30u);
    EXPECT_EQ(todos[0]["texto"], "e6");
    // The number asked for is the last one already seen and is left out: 33 gives 34 and 35.
    Json recientes = eventos_twitch_desde(33);
    ASSERT_EQ(recientes.size(), 2u);
    EXPECT_EQ(recientes[0]["n"], 34.0);
}

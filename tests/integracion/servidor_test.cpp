// The web server of the running program, over loopback. A client bound to
// 127.0.0.2 plays a tablet on the local network.
#include <gtest/gtest.h>

#include <thread>

#include <regex>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;

namespace {

class Servidor : public ::testing::Test {
protected:
    // The state has to exist before arrancar(). The name "Estudio" is what lets the Host names
    // estudio, estudio.lan and the like through, and the Wi-Fi address is the one the pairing page
    // must print. A fatal failure here keeps the test body from running.
    void SetUp() override {
        escribir(p / "falsa" / "estado.json",
                 R"({"nombre_equipo": "Estudio",
                     "interfaces": [{"nombre": "Wi-Fi", "arriba": true, "direcciones": ["192.168.1.40"]},
                                    {"nombre": "Ethernet 2", "arriba": true, "direcciones": ["10.0.0.7"]}]})");
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(p.puerto()); }
    Programa p;
};

// Expected on ordinary answers and on 404s, but absent when the Host guard refuses. That
// difference tells a refusal by the guard from a refusal by a page.
const char* CUATRO[] = {"Cache-Control", "X-Content-Type-Options", "X-Frame-Options", "X-Kestrin"};

}  // namespace

TEST_F(Servidor, AcercaDaLasCuatroClavesYLasCabecerasATodos) {
    for (const char* desde : {"127.0.0.1", "127.0.0.2"}) {
        auto r = get_http(p.puerto(), "/acerca", desde);
        ASSERT_EQ(r.estado, 200) << desde;
        // The body is compared as text, so the order of the keys and the absence of spaces count
        // too.
        EXPECT_EQ(r.cuerpo, R"({"nombre":"Kestrin","version":"0.9","autor":"Velmora","copia":"KN-INSTALADOR-0.9"})");
        EXPECT_EQ(r.cabecera("X-Kestrin"), "0.9 KN-INSTALADOR-0.9");
        EXPECT_EQ(r.cabecera("Cache-Control"), "no-cache");
        EXPECT_EQ(r.cabecera("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(r.cabecera("X-Frame-Options"), "SAMEORIGIN");
        EXPECT_EQ(r.cabecera("Content-Type"), "application/json");
    }
}

TEST_F(Servidor, ElGuardiaJuzgaElHostDeLasPeticiones) {
    // Names are compared without regard to case, and a bare IP address passes even when it is not
    // one of the PC's own. The PC's name passes alone or with the endings lan, local and home, but
    // not with another ending. The dot after "localhost." is not stripped, so that form is
    // refused, and so is an empty Host.
    struct Caso {
        std::string host;
        bool pasa;
    } casos[] = {
        {"LOCALHOST:" + std::to_string(p.puerto()), true},
        {"localhost.", false},
        {"[::1]:8765", true},
        {"203.0.113.9", true},
        {"estudio", true},
        {"ESTUDIO.lan:8765", true},
        {"estudio.local", true},
        {"estudio.home", true},
        {"estudio.example", false},
        {"otro-pc", false},
        {"kestrin.example.com", false},
        {"", false},
    };
    // One client runs through all the cases, so a refused request must not stop the following ones
    // from being served.
    ClienteHttp c(p.puerto(), "127.0.0.2");
    for (const auto& caso : casos) {
        auto r = c.get("/acerca", {{"Host", caso.host}});
        if (caso.pasa) {
            EXPECT_EQ(r.estado, 200) << caso.host;
        } else {
            EXPECT_EQ(r.estado, 403) << caso.host;
            EXPECT_EQ(r.cuerpo, "Dirección no permitida");
            // As a condition, cabecera() tells whether the header is there at all, whatever its
            // value.
            for (const char* c4 : CUATRO) EXPECT_FALSE(r.cabecera(c4)) << caso.host << " " << c4;
            EXPECT_FALSE(r.cabecera("Content-Type"));
        }
    }
    // HTTP/1.0 without Host; two Host headers (the last one counts); a
    // foreign Origin on plain HTTP is not looked at.
    PeticionHttp sin_host;
    sin_host.ruta = "/acerca";
    sin_host.sin_host = true;
    // HTTP/1.1 demands a Host header, so only as 1.0 is this a well-formed request, and the 403 is
    // then the guard's verdict.
    sin_host.version = 10;
    EXPECT_EQ(pedir_http(p.puerto(), sin_host).estado, 403);
    PeticionHttp dos;
    dos.ruta = "/acerca";
    dos.cabeceras = {{"Host", host()}, {"Host", "malo.example"}};
    EXPECT_EQ(pedir_http(p.puerto(), dos).estado, 403);
    // The same two values in the other order: this rules out that a single foreign Host anywhere
    // in the request is enough for a refusal.
    dos.cabeceras = {{"Host", "malo.example"}, {"Host", host()}};
    EXPECT_EQ(pedir_http(p.puerto(), dos).estado, 200);
    EXPECT_EQ(c.get("/acerca", {{"Origin", "https://malo.example"}}).estado, 200);
}

TEST_F(Servidor, ElGuardiaJuzgaHostYOrigenDeLosWebSockets) {
    const std::string propio = "http://" + host();
    struct Caso {
        ListaCabeceras cabeceras;
        bool pasa;
    } casos[] = {
        {{}, true},
        {{{"Origin", propio}}, true},
        {{{"Origin", "http://estudio.local"}}, true},
        {{{"Origin", "https://malo.example"}}, false},
        {{{"Origin", "null"}}, false},
        {{{"Host", "malo.example"}}, false},
    };
    for (const auto& caso : casos) {
        try {
            // The constructor throws RechazoWs when the handshake is refused, so reaching the next
            // line means that the connection was accepted.
            ClienteWs ws(p.puerto(), caso.cabeceras, "127.0.0.2");
            EXPECT_TRUE(caso.pasa) << json::escribir_compacto(Json(caso.cabeceras));
        } catch (const RechazoWs& e) {
            EXPECT_FALSE(caso.pasa) << json::escribir_compacto(Json(caso.cabeceras));
            EXPECT_EQ(e.estado, 403);
        }
    }
    // Only /ws takes an upgrade.
    EXPECT_THROW(ClienteWs(p.puerto(), {}, "127.0.0.1", "/acerca"), RechazoWs);
}

TEST_F(Servidor, ConectarSoloEnElPcConClaveYCodigoQr) {
    auto lan = get_http(p.puerto(), "/conectar", "127.0.0.2");
    EXPECT_EQ(lan.estado, 403);
    EXPECT_EQ(lan.cuerpo, "Esta página solo se puede abrir en el PC.");
    EXPECT_FALSE(lan.cabecera("Content-Type"));
    // The page itself refused here, not the Host guard, so this header is present on the 403.
    EXPECT_EQ(lan.cabecera("X-Kestrin"), "0.9 KN-INSTALADOR-0.9");

    auto pc = get_http(p.puerto(), "/conectar");
    ASSERT_EQ(pc.estado, 200);
    EXPECT_EQ(pc.cabecera("Content-Type"), "text/html; charset=utf-8");
    // Two different functions: the plain leer() returns a file's text, json::leer() parses it. The
    // key is taken from the configuration because the test does not choose it.
    Json config = json::leer(leer(p / "config.json"));
    const std::string clave = config["clave"].get<std::string>();
    EXPECT_NE(pc.cuerpo.find("<b>" + clave + "</b>"), std::string::npos);
    EXPECT_NE(pc.cuerpo.find("<svg"), std::string::npos);
    std::smatch m;
    const std::string puerto = std::to_string(p.puerto());
    // The dots are escaped to match only dots, and the closing tag fixes the end of the port: a
    // search for 8765 does not accept 87651.
    ASSERT_TRUE(std::regex_search(pc.cuerpo, m, std::regex("http://192\\.168\\.1\\.40:" + puerto + "</p>")));
    // Wi-Fi first, then the cable; the pass of the QR link is not in the
    // page's text, so it is checked on the unit level.
    EXPECT_LT(pc.cuerpo.find("data-n=\"Wi-Fi\""), pc.cuerpo.find("data-n=\"Ethernet\""));
    EXPECT_NE(pc.cuerpo.find("Cable de red"), std::string::npos);
    EXPECT_NE(pc.cuerpo.find("<span class=\"punto\"></span>Esperando a la tablet…"), std::string::npos);
}

TEST_F(Servidor, LasCarpetasFijasNoDejanSalir) {
    // A marker text outside the served folders. The link inside panel leads to it, so finding
    // "secreto" in a body would mean that the link was followed.
    escribir(p / "fuera.txt", "secreto");
    std::filesystem::create_symlink(p / "fuera.txt", p / "panel" / "enlace.txt");
    ClienteHttp c(p.puerto());
    auto index = c.get("/panel/index.html");
    EXPECT_EQ(index.estado, 200);
    // The entry page as written: its script comes joined with every module
    // it imports, so there is nothing to preload; a module the panel loads
    // later takes those from the joined one.
    EXPECT_EQ(index.cuerpo, leer(p / "panel" / "index.html"));
    {
        const std::string app = c.get("/panel/js/app.js").cuerpo;
        // The line break in front limits the search to statements at the start of a line; the word
        // inside a text does not count.
        EXPECT_EQ(app.find("\nimport "), std::string::npos);
        EXPECT_NE(app.find("\nexport const panel"), std::string::npos);
        const std::string editor = c.get("/panel/js/vistas/editor.js").cuerpo;
        // rfind() with position 0 looks only at the beginning, so this import must be the very
        // first line of the served module.
        EXPECT_EQ(editor.rfind("import { __kestrin_modulos } from \"/panel/js/app.js\";\n", 0), 0u);
    }
    EXPECT_EQ(index.cabecera("X-Kestrin"), "0.9 KN-INSTALADOR-0.9");
    EXPECT_EQ(c.get("/idiomas/en.json").cabecera("Content-Type"), "application/json");
    // The folder itself, missing names, dots and slashes in encoded form, a zero byte, a double
    // slash that could turn into an absolute path, the link, and two paths outside the static
    // folders. They all get the same 404 as a file that does not exist.
    for (const char* ruta : {"/panel", "/panel/", "/panel/logo", "/panel/no_existe.js", "/panel/%2e%2e/config.json",
                             "/panel/..%2Fconfig.json", "/panel/index.html%00", "/panel//etc/passwd",
                             "/panel/enlace.txt", "/idiomas/../config.json", "/docs", "/openapi.json"}) {
        PeticionHttp q;
        q.ruta = ruta;
        auto r = pedir_http(p.puerto(), q);
        EXPECT_EQ(r.estado, 404) << ruta;
        EXPECT_EQ(r.cuerpo.find("secreto"), std::string::npos);
        for (const char* c4 : CUATRO) EXPECT_TRUE(r.cabecera(c4)) << ruta << " " << c4;
    }
    PeticionHttp cabeza;
    cabeza.metodo = "HEAD";
    cabeza.ruta = "/panel/index.html";
    auto h = pedir_http(p.puerto(), cabeza);
    EXPECT_EQ(h.estado, 200);
    EXPECT_EQ(h.cuerpo, "");
    // HEAD has to announce the length that GET would send, while its own body stays empty.
    EXPECT_EQ(h.cabecera("Content-Length"), std::to_string(index.cuerpo.size()));
    PeticionHttp post;
    post.metodo = "POST";
    post.ruta = "/panel/index.html";
    // 405 and not 404: the path exists, only the method does not fit.
    EXPECT_EQ(pedir_http(p.puerto(), post).estado, 405);
    // The pairing link lands on the same entry page.
    auto raiz = c.get("/?pase=abcdefghijkl");
    // This pass was not issued by the program, and the page comes all the same: a pass is judged
    // in the WebSocket greeting, not here.
    EXPECT_EQ(raiz.estado, 200);
    EXPECT_EQ(raiz.cuerpo, index.cuerpo);
}

TEST_F(Servidor, IconosYFotosDeLineups) {
    Json config = json::leer(leer(p / "config.json"));
    // Four situations: b1 has an uploaded picture, b2 asks for an automatic one but has no program
    // to take it from, b3 names no picture, and b4 opens a program.
    config["paginas"] = Json::array({Json{
        {"nombre", "P"},
        {"botones",
         Json::array(
             {Json{{"id", "b1"}, {"imagen", "subida"}}, Json{{"id", "b2"}, {"imagen", "auto"}}, Json{{"id", "b3"}},
              Json{{"id", "b4"}, {"imagen", "auto"}, {"accion", "abrir"}, {"valor", (p / "prog").string()}}})}}});
    // The program is already running, so the buttons are found only if the icon route sees the
    // configuration as it is now, not as it was at the start.
    escribir(p / "config.json", json::escribir(config, 2) + "\n");
    escribir(p / "prog", "#!/bin/sh\n");
    Json falsa = json::leer(leer(p / "falsa" / "estado.json"));
    // The key must be the same path as the valor of b4, since the fake desktop looks the icon up
    // by it. One pixel is enough.
    falsa["iconos_programa"] = {{(p / "prog").string(), {{"ancho", 1}, {"alto", 1}, {"bgra", "AQID/w=="}}}};
    escribir(p / "falsa" / "estado.json", falsa.dump());
    escribir(p / "iconos" / "subido_b1.png", "\x89PNG imagen");
    // The file is there, but b3 has no "imagen", and the request below gets 404: the button's
    // setting decides, not the file on disk.
    escribir(p / "iconos" / "subido_b3.webp", "RIFF");
    escribir(p / "cs2_lineups" / "0123456789ab.jpg", "\xff\xd8 foto");
    ClienteHttp c(p.puerto(), "127.0.0.2");
    auto subida = c.get("/icono?boton=b1");
    EXPECT_EQ(subida.estado, 200);
    EXPECT_EQ(subida.cuerpo, "\x89PNG imagen");
    EXPECT_EQ(subida.cabecera("Content-Type"), "image/png");
    // With this policy a browser runs no script from the picture, even if somebody opens its
    // address directly.
    EXPECT_EQ(subida.cabecera("Content-Security-Policy"), "sandbox");
    // The program's icon, drawn by the desktop and kept as a PNG.
    auto automatico = c.get("/icono?boton=b4");
    EXPECT_EQ(automatico.estado, 200);
    // These eight bytes are the PNG signature, so the raw pixel has really been encoded.
    EXPECT_EQ(automatico.cuerpo.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(automatico.cabecera("Content-Type"), "image/png");
    EXPECT_EQ(automatico.cabecera("Content-Security-Policy"), "sandbox");
    // The last path also names b1, which does have a picture, and still gets 404: once catalogo is
    // given, boton is not used as a substitute.
    for (const char* ruta : {"/icono?boton=b2", "/icono?boton=b3", "/icono?boton=nadie", "/icono",
                             "/icono?catalogo=abcdef012345", "/icono?catalogo=abcdef012345&boton=b1"}) {
        auto r = c.get(ruta);
        EXPECT_EQ(r.estado, 404) << ruta;
        EXPECT_EQ(r.cuerpo, "") << ruta;
        EXPECT_FALSE(r.cabecera("Content-Type")) << ruta;
    }
    auto foto = c.get("/cs2/lineup/0123456789ab.jpg");
    EXPECT_EQ(foto.estado, 200);
    EXPECT_EQ(foto.cabecera("Content-Type"), "image/jpeg");
    EXPECT_EQ(foto.cuerpo, "\xff\xd8 foto");
    // A photo's name is twelve lowercase hexadecimal digits. These have capitals, eleven digits,
    // thirteen digits, and a correct form without a file behind it.
    for (const char* ruta : {"/cs2/lineup/0123456789AB.jpg", "/cs2/lineup/0123456789a.jpg",
                             "/cs2/lineup/0123456789abc.jpg", "/cs2/lineup/fedcba987654.jpg"})
        EXPECT_EQ(c.get(ruta).estado, 404) << ruta;
}

TEST_F(Servidor, AvisosDeTwitchYJuegoSoloDesdeElPc) {
    auto lan = get_http(p.puerto(), "/twitch/eventos", "127.0.0.2");
    EXPECT_EQ(lan.estado, 403);
    EXPECT_EQ(lan.json(), (Json{{"error", "solo en el PC"}}));
    auto pc = get_http(p.puerto(), "/twitch/eventos?desde=12.5");
    EXPECT_EQ(pc.estado, 200);
    EXPECT_EQ(pc.cuerpo, "[]");
    // A fraction such as 12.5 is a valid time; a word is a malformed parameter, answered with 422.
    EXPECT_EQ(get_http(p.puerto(), "/twitch/eventos?desde=ayer").estado, 422);

    PeticionHttp gsi;
    gsi.metodo = "POST";
    gsi.ruta = "/cs2/gsi";
    gsi.cuerpo = R"({"auth": {"token": "x"}})";
    EXPECT_EQ(pedir_http(p.puerto(), gsi, "127.0.0.2").estado, 403);
    EXPECT_EQ(pedir_http(p.puerto(), gsi).estado, 403);  // no token in the configuration
    gsi.cuerpo = "no es json";
    // The PC gets 400 here although no token would have been accepted either, so the body is
    // parsed before the token is compared.
    EXPECT_EQ(pedir_http(p.puerto(), gsi).estado, 400);
    EXPECT_EQ(get_http(p.puerto(), "/cs2/gsi").estado, 405);
}

TEST_F(Servidor, SeParaConClientesAbiertos) {
    ClienteHttp c(p.puerto());
    EXPECT_EQ(c.get("/acerca").estado, 200);
    // Left open on purpose beside the HTTP client: stopping must end both and still return exit
    // code 0.
    ClienteWs ws(p.puerto());
    EXPECT_EQ(p.parar(), 0);
    // A code of zero or more means that the close was seen; a negative one means that it was not.
    EXPECT_GE(ws.esperar_cierre(), 0);
}

TEST(ServidorArranque, PuertoOcupadoAvisaYSigueEnLaBandeja) {
    Programa a;
    a.puertos_fijos = true;
    a.arrancar();
    // The first program must be listening before the second starts, or the two would race for the
    // port.
    ASSERT_TRUE(a.esperar_listo()) << a.log();
    Programa b;
    b.puertos_fijos = true;
    b.arrancar(std::to_string(a.puerto()));
    ASSERT_TRUE(b.esperar_en_log("No pude abrir el puerto")) << b.log();
    const std::string aviso =
        "No pude arrancar en el puerto " + std::to_string(a.puerto()) + ". ¿Hay otra copia abierta?";
    bool avisado = false;
    // The notice may be recorded a little after the log line, so the file is read up to 100 times,
    // 50 ms apart, about five seconds in all.
    for (int i = 0; i < 100 && !avisado; ++i) {
        avisado = pruebas::leer(b / "falsa" / "acciones.jsonl").find(aviso) != std::string::npos;
        if (!avisado) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(avisado) << pruebas::leer(b / "falsa" / "acciones.jsonl");
    // -1 is the answer when the wait runs out, so here it is the wanted result.
    EXPECT_EQ(b.esperar_fin(std::chrono::milliseconds(300)), -1);  // the tray keeps running
    EXPECT_EQ(b.parar(), 0);
}

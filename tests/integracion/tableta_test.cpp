// The tablet's WebSocket against the running program: greeting, key and
// pass, the limiter, and requests after pairing.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <set>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"
#include "comun/valores.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;

namespace {

// Connects clients to the running program, greets it with good, bad, repeated or late credentials,
// and checks the answers and the way each connection ends. siguiente() reads through
// recibir_salvo_empuje(), which leaves out what the program pushes by itself, so the tests can
// expect replies in order; an empty result means that none came. The fixture starts the program
// and then reads the key from its configuration, and pase_nuevo() obtains a pass with that key.
// Tests that depend on who is calling bind their clients to different loopback addresses.
std::optional<Json> siguiente(ClienteWs& ws, std::chrono::milliseconds limite = std::chrono::seconds(5)) {
    return pruebas::recibir_salvo_empuje(ws, limite);
}

class Tableta : public ::testing::Test {
protected:
    void SetUp() override {
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    }
    std::string minusculas(std::string s) {
        // tolower() is undefined for negative values, which a plain char may hold; hence the cast
        // to unsigned char first.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    // The connection that asked is closed on return, and the pass stays valid without it. If no
    // answer comes, the result is an empty string, which the caller's check of the form rejects.
    std::string pase_nuevo() {
        // A paired tablet asks for a pass, as the pairing page makes one.
        ClienteWs ws(p.puerto());
        ws.enviar({{"clave", clave}});
        auto c = siguiente(ws);
        EXPECT_TRUE(c && (*c)["tipo"] == "config");
        ws.enviar({{"tipo", "pedir_pase"}});
        auto r = siguiente(ws);
        EXPECT_TRUE(r && (*r)["tipo"] == "pase");
        return r ? (*r)["pase"].get<std::string>() : "";
    }
    Programa p;
    std::string clave;
};

}  // namespace

TEST_F(Tableta, LaClaveEnMinusculasEmparejaYGuardaEmparejada) {
    const Json antes = json::leer(leer(p / "config.json"));
    ClienteWs ws(p.puerto());
    ws.enviar({{"clave", minusculas(clave)}});
    auto m = siguiente(ws);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["tipo"], "config");
    std::vector<std::string> claves;
    // The keys are compared in the order in which they arrive, so a key that is added, removed or
    // moved in the config message must be changed in this list too.
    for (auto it = m->begin(); it != m->end(); ++it) claves.push_back(it.key());
    const std::vector<std::string> esperadas = {"tipo",
                                                "paginas",
                                                "modo_noche",
                                                "tema",
                                                "ciudad",
                                                "temas",
                                                "ajustes",
                                                "versiones",
                                                "variantes_en_vivo",
                                                "sistema",
                                                "ias",
                                                "cs2_instalado",
                                                "asistente_hecho",
                                                "twitch",
                                                "obs",
                                                "freesound",
                                                "cs2",
                                                "direcciones",
                                                "direcciones_seguras"};
    EXPECT_EQ(claves, esperadas);
    EXPECT_FALSE(m->contains("clave"));
    ASSERT_TRUE(p.esperar_en_log("Tablet conectada"));
    Json despues = json::leer(leer(p / "config.json"));
    EXPECT_EQ(despues["emparejada"], true);
    // With the new mark taken out, the configuration must equal the one read before pairing:
    // nothing else may have been changed by it.
    despues.erase("emparejada");
    EXPECT_EQ(despues, antes);
    // A request after pairing; an unknown type, a number and a wrong case are ignored.
    ws.enviar({{"tipo", "BOTON"}});
    ws.enviar({{"tipo", 5}});
    ws.enviar({{"clave", clave}});
    ws.enviar({{"tipo", "recargar"}});
    // The first reply after four messages. An error or notice for one of the ignored ones would
    // arrive here in place of the config.
    auto otra = siguiente(ws);
    ASSERT_TRUE(otra);
    EXPECT_EQ((*otra)["tipo"], "config");
    ws.cerrar();
    EXPECT_TRUE(p.esperar_en_log("Tablet desconectada"));
}

TEST_F(Tableta, ClaveIncorrectaYSaludosMalos) {
    {
        ClienteWs ws(p.puerto());
        ws.enviar({{"clave", "000000"}});
        auto m = siguiente(ws);
        ASSERT_TRUE(m);
        EXPECT_EQ(json::escribir_compacto(*m), R"({"tipo":"error","texto":"Clave incorrecta"})");
        EXPECT_EQ(ws.esperar_cierre(), 1000);
    }
    {
        ClienteWs ws(p.puerto());
        // An object without a key is a wrong key, with its message; the greetings in the loop
        // below are not objects and get none.
        ws.enviar(Json::object());
        auto m = siguiente(ws);
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)["texto"], "Clave incorrecta");
    }
    for (const char* malo : {"[1, 2]", "no es json", "\"texto\""}) {
        ClienteWs ws(p.puerto());
        ws.enviar_texto(malo);
        // 1000 is the normal WebSocket close code: even a greeting that cannot be read ends in an
        // orderly close.
        EXPECT_EQ(ws.esperar_cierre(), 1000) << malo;
        EXPECT_FALSE(siguiente(ws, std::chrono::milliseconds(50))) << malo;
    }
    EXPECT_FALSE(json::leer(leer(p / "config.json")).contains("emparejada"));
}

TEST_F(Tableta, UnPaseSirveUnaVez) {
    const std::string pase = pase_nuevo();
    // Twelve characters that need no escaping in a link, since the pass travels in the address of
    // the pairing page.
    ASSERT_TRUE(std::regex_match(pase, std::regex("[A-Za-z0-9_-]{12}")));
    {
        // Another address than the one that asked for the pass, so a pass is not tied to who
        // requested it.
        ClienteWs ws(p.puerto(), {}, "127.0.0.2");
        ws.enviar({{"pase", pase}});
        auto c = siguiente(ws);
        ASSERT_TRUE(c);
        // The key comes first, so that the tablet can greet with it next time, when the pass no
        // longer works; the config follows.
        EXPECT_EQ(json::escribir_compacto(*c), json::escribir_compacto(Json{{"tipo", "clave"}, {"clave", clave}}));
        auto cfg = siguiente(ws);
        ASSERT_TRUE(cfg);
        EXPECT_EQ((*cfg)["tipo"], "config");
    }
    {
        ClienteWs otra(p.puerto(), {}, "127.0.0.2");
        otra.enviar({{"pase", pase}});
        auto e = siguiente(otra);
        ASSERT_TRUE(e);
        EXPECT_EQ((*e)["tipo"], "error");
        EXPECT_EQ((*e)["texto"], "Ese código QR ya se usó o caducó. Abre uno nuevo en el PC.");
    }
    // A used pass beside the right key: the key lets it in, without `clave`.
    ClienteWs con_clave(p.puerto(), {}, "127.0.0.2");
    con_clave.enviar({{"pase", pase}, {"clave", clave}});
    auto cfg = siguiente(con_clave);
    ASSERT_TRUE(cfg);
    EXPECT_EQ((*cfg)["tipo"], "config");
}

TEST_F(Tableta, DiezFallosCierranLaPuertaAEsaDireccion) {
    for (int i = 0; i < 10; ++i) {
        // A new connection for each attempt: the failures are added up by address, not by
        // connection.
        ClienteWs ws(p.puerto(), {}, "127.0.0.3");
        ws.enviar({{"clave", "MALA"}});
        auto m = siguiente(ws);
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)["texto"], "Clave incorrecta");
    }
    ClienteWs once(p.puerto(), {}, "127.0.0.3");
    // The key is right this time and the answer is still a refusal, so the limit is applied before
    // the key is looked at.
    once.enviar({{"clave", clave}});
    auto m = siguiente(once);
    ASSERT_TRUE(m);
    EXPECT_EQ(json::escribir_compacto(*m), R"({"tipo":"aviso","texto":"Demasiados intentos. Espera 5 minutos."})");
    EXPECT_EQ(once.esperar_cierre(), 1000);
    // Another address is not affected.
    ClienteWs otra(p.puerto(), {}, "127.0.0.4");
    otra.enviar({{"clave", clave}});
    auto c = siguiente(otra);
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)["tipo"], "config");
}

TEST_F(Tableta, UnaListaTrasElSaludoCierraSoloEsaConexion) {
    ClienteWs a(p.puerto());
    a.enviar({{"clave", clave}});
    // Takes the config message out of the way, so that the next thing read is the answer to the
    // test's own request.
    ASSERT_TRUE(siguiente(a));
    ClienteWs b(p.puerto());
    b.enviar({{"clave", clave}});
    ASSERT_TRUE(siguiente(b));
    // Valid JSON, but not an object. After pairing this ends the connection and leaves an error in
    // the log.
    a.enviar_texto("[1]");
    EXPECT_GE(a.esperar_cierre(), 0);
    b.enviar({{"tipo", "pedir_pase"}});
    auto r = siguiente(b);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["tipo"], "pase");
    EXPECT_NE(p.log().find(" ERROR "), std::string::npos);
}

TEST(TabletaSaludo, SinSaludoATiempoSeCierra) {
    // The greeting's ten seconds, made one here.
    Programa p;
    // Must be set before the start, which is why this test does not use the fixture: its SetUp
    // would already have started the program.
    p.entorno["KESTRIN_PRUEBA_SALUDO_MS"] = "1000";
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    ClienteWs ws(p.puerto());
    // At 800 ms the limit of 1000 has not passed and nothing has been said; the close must then
    // come within the next three seconds.
    EXPECT_FALSE(siguiente(ws, std::chrono::milliseconds(800)));
    EXPECT_EQ(ws.esperar_cierre(std::chrono::seconds(3)), 1000);
}

TEST_F(Tableta, UnCambioLlegaATodasYUnaRotaSale) {
    std::vector<std::unique_ptr<ClienteWs>> t;
    for (int i = 0; i < 3; ++i) {
        t.push_back(std::make_unique<ClienteWs>(p.puerto()));
        t.back()->enviar({{"clave", clave}});
        ASSERT_TRUE(siguiente(*t.back()));
    }
    // The second goes away without a word.
    t[1].reset();
    t[0]->enviar({{"tipo", "tema"}, {"id", "original"}});
    // The one that sent the change receives the new config as well. Index 1 is left out because
    // that pointer is now null.
    for (int i : {0, 2}) {
        auto m = siguiente(*t[i]);
        ASSERT_TRUE(m) << i << p.log();
        EXPECT_EQ((*m)["tipo"], "config") << i;
    }
    // The sender's next request is still served.
    t[2]->enviar({{"tipo", "pedir_pase"}});
    auto r = siguiente(*t[2]);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["tipo"], "pase");
}

TEST_F(Tableta, PeticionesPequenas) {
    ClienteWs ws(p.puerto());
    ws.enviar({{"clave", clave}});
    ASSERT_TRUE(siguiente(ws));
    ws.enviar({{"tipo", "cancelar_apagado"}});
    auto c = siguiente(ws);
    ASSERT_TRUE(c);
    EXPECT_EQ(json::escribir_compacto(*c), R"({"tipo":"aviso","texto":"Cancelado"})");
    ws.enviar({{"tipo", "descargar_version"}});
    auto d = siguiente(ws);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["texto"], "Te la he abierto en el PC");
    // A hundred characters against a limit of sixty, and no text, to check both the cut and the
    // empty default below.
    ws.enviar({{"tipo", "aviso_windows"}, {"titulo", std::string(100, 't')}});
    // The notice has no reply of its own. These two requests give the test something to wait for
    // before it reads the record, and show that each request makes a new pass.
    ws.enviar({{"tipo", "pedir_pase"}});
    ws.enviar({{"tipo", "pedir_pase"}});
    auto a = siguiente(ws);
    auto b = siguiente(ws);
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["tipo"], "pase");  // nothing came back for the PC notice
    EXPECT_NE((*a)["pase"], (*b)["pase"]);
    Json hecho;
    // The record holds one JSON object per line. Turning line breaks into commas and dropping the
    // last one makes an array: two lines A and B become A,B, then A,B and finally [A,B]. A line
    // break inside a JSON string is written as an escape, so a raw one only separates records.
    for (const auto& l : json::leer("[" + [&] {
             std::string t = leer(p / "falsa" / "acciones.jsonl"), r;
             for (char ch : t) r += ch == '\n' ? ',' : ch;
             if (!r.empty() && r.back() == ',') r.pop_back();
             return r;
         }() + "]"))
        if (l["que"] == "aviso_pc") hecho = l;
    EXPECT_EQ(hecho["titulo"], std::string(60, 't'));
    EXPECT_EQ(hecho["texto"], "");
}

TEST_F(Tableta, PermisoDeAvisosSinEscucha) {
    ClienteWs ws(p.puerto());
    ws.enviar({{"clave", clave}});
    auto c = siguiente(ws);
    ASSERT_TRUE(c && (*c)["tipo"] == "config");
    // The fixture gives the desktop no notification state, so the permission is reported as not
    // available, while the list of apps to choose from comes all the same, in alphabetical order.
    ws.enviar({{"tipo", "avisos_permiso"}});
    auto m = siguiente(ws);
    ASSERT_TRUE(m);
    EXPECT_EQ(
        json::escribir_compacto(*m),
        R"({"tipo":"avisos_info","permiso":"no_disponible","apps":["Correo","Discord","Outlook","Slack","Spotify","Steam","Teams","Telegram","WhatsApp"]})");
}

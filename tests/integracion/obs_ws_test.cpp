// OBS control over the tablet's WebSocket against the running program, with
// a fake OBS on loopback and an OBS process in the fake desktop: button
// presses, the editor's lists, the OBS page's requests, the switches and
// the pushed state.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/obs_falso.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;
using reloj = std::chrono::steady_clock;

namespace {

const std::string AVISO_WEBSOCKET =
    "Enciende el servidor WebSocket en OBS: Herramientas → Ajustes del servidor WebSocket";

class ObsWs : public ::testing::Test {
protected:
    void SetUp() override {
        obs_en_marcha(true);
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    }

    void obs_en_marcha(bool si, bool instalado = false) {
        Json e = {{"procesos", si ? Json::array({{{"pid", 4242}, {"nombre", "obs64.exe"}}}) : Json::array()},
                  {"obs_instalado", instalado}};
        escribir(p / "falsa" / "estado.json", json::escribir(e, 2));
    }

    // The buttons on one page and the section `obs` pointing at `o`.
    void configurar(const Json& obs, const Json& botones = Json::array()) {
        Json doc = json::leer(leer(p / "config.json"));
        doc["paginas"] = Json::array({{{"nombre", "OBS"}, {"botones", botones}}});
        doc["obs"] = obs;
        escribir(p / "config.json", json::escribir(doc, 2) + "\n");
    }
    static Json seccion(const ObsFalso& o, const std::string& contrasena = "") {
        Json s = {{"host", "127.0.0.1"}, {"puerto", o.puerto()}};
        if (!contrasena.empty()) s["contrasena"] = contrasena;
        return s;
    }

    std::unique_ptr<ClienteWs> tableta() { return tableta_emparejada(p.puerto(), clave); }

    // The next message that answers a request: the push loop's own are
    // skipped, but for "obs_pagina", which only answers here (no tablet shows
    // the OBS view in these tests).
    std::optional<Json> respuesta(ClienteWs& ws, std::chrono::milliseconds limite = 8s) {
        static const std::set<std::string> EMPUJE = {"estado", "musica",   "app_activa",    "en_vivo",
                                                     "obs",    "tiempo",   "version_nueva", "mezclador",
                                                     "mesa",   "procesos", "aviso_pc"};
        const auto fin = reloj::now() + limite;
        for (;;) {
            auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - reloj::now());
            if (resta.count() <= 0) return std::nullopt;
            auto m = ws.recibir(resta);
            if (!m) return m;
            if (!EMPUJE.count(m->value("tipo", ""))) return m;
        }
    }
    std::string aviso_de(ClienteWs& ws, const Json& mensaje) {
        ws.enviar(mensaje);
        auto m = respuesta(ws);
        if (!m || (*m)["tipo"] != "aviso") return m ? "no es aviso: " + m->dump() : "nada";
        return (*m)["texto"].get<std::string>();
    }
    std::string pulsar(ClienteWs& ws, const std::string& id) { return aviso_de(ws, {{"tipo", "boton"}, {"id", id}}); }

    Programa p;
    std::string clave;
};

}  // namespace

TEST_F(ObsWs, ButtonsReachObsAndKeepTheConnection) {
    ObsFalso o("clave-obs");
    configurar(seccion(o, "clave-obs"), Json::parse(R"([
        {"id": "e", "accion": "obs_escena", "valor": "Juego"},
        {"id": "m", "accion": "obs_micro", "valor": "Mic/Aux"},
        {"id": "x", "accion": "obs_pausa"}])"));
    auto ws = tableta();
    EXPECT_EQ(pulsar(*ws, "e"), "Escena: Juego");
    ASSERT_GE(o.identificaciones().size(), 1u);
    EXPECT_TRUE(o.identificaciones()[0]["authentication"].is_string());  // and it matched: OBS let it in
    EXPECT_EQ(pulsar(*ws, "m"), "Mic/Aux: silenciado");
    EXPECT_EQ(pulsar(*ws, "x"), "No conozco la acción 'obs_pausa'");
    EXPECT_EQ(o.conexiones(), 1);
    EXPECT_EQ(p.log().find("clave-obs"), std::string::npos);

    // The pushed state names the muted microphone of the buttons.
    const auto fin = reloj::now() + 6s;
    Json estado;
    while (reloj::now() < fin && !estado.is_object()) {
        auto m = ws->recibir(1s);
        if (m && (*m)["tipo"] == "obs" && (*m)["datos"].is_object()) estado = (*m)["datos"];
    }
    EXPECT_EQ(estado.dump(), R"({"grabando":false,"directo":false,"silenciados":["Mic/Aux"]})");
}

TEST_F(ObsWs, ButtonsWithoutObsOrLetIn) {
    ObsFalso o("buena");
    configurar(seccion(o, "mala"), Json::parse(R"([{"id": "e", "accion": "obs_escena", "valor": "Juego"}])"));
    auto ws = tableta();
    EXPECT_EQ(pulsar(*ws, "e"), "OBS no deja entrar: revisa la contraseña");
    int libre;
    {
        ObsFalso cerrado;
        libre = cerrado.puerto();
    }
    configurar({{"host", "127.0.0.1"}, {"puerto", libre}, {"contrasena", "x"}},
               Json::parse(R"([{"id": "e", "accion": "obs_escena", "valor": "Juego"}])"));
    EXPECT_EQ(pulsar(*ws, "e"), AVISO_WEBSOCKET);
    obs_en_marcha(false);
    const int antes = o.conexiones();
    EXPECT_EQ(pulsar(*ws, "e"), "No encuentro OBS en este PC");
    obs_en_marcha(false, true);
    EXPECT_EQ(pulsar(*ws, "e"), "Abre OBS primero");
    EXPECT_EQ(o.conexiones(), antes);  // without an OBS process nothing is tried
}

TEST_F(ObsWs, EditorListsAndPageRequests) {
    ObsFalso o;
    configurar(seccion(o));
    auto ws = tableta();
    ws->enviar({{"tipo", "obs_escenas"}});
    auto l = respuesta(*ws);
    ASSERT_TRUE(l);
    EXPECT_EQ(
        l->dump(),
        R"({"tipo":"obs_escenas","escenas":["Pausa","Juego","Inicio"],"micros":["Mic/Aux","Audio del escritorio"],"error":null})");

    // A page action: its notice (none here), then the page as it left it.
    ws->enviar({{"tipo", "obs"}, {"accion", "escena"}, {"nombre", "Pausa"}});
    auto f = respuesta(*ws);
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["tipo"], "obs_pagina");
    EXPECT_EQ((*f)["datos"]["actual"], "Pausa");
    EXPECT_EQ((*f)["datos"]["escenas"], Json({"Pausa", "Juego", "Inicio"}));

    ws->enviar({{"tipo", "obs"}, {"accion", "camara"}, {"encender", true}});
    auto a = respuesta(*ws);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, Json({{"tipo", "aviso"}, {"texto", "Cámara virtual encendida"}}));
    f = respuesta(*ws);
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["datos"]["camara"], Json({{"hay", true}, {"activo", true}}));

    // A volume change is not followed by the page; filters answer alone.
    ws->enviar({{"tipo", "obs"}, {"accion", "volumen"}, {"nombre", "Mic/Aux"}, {"valor", 100}});
    ws->enviar({{"tipo", "obs"}, {"accion", "filtros"}, {"nombre", "Cámara"}});
    ws->enviar({{"tipo", "obs"}, {"accion", "filtros"}, {"nombre", "Nadie"}});
    ws->enviar({{"tipo", "obs"}, {"accion", "nada"}});
    auto r1 = respuesta(*ws);
    ASSERT_TRUE(r1);
    EXPECT_EQ(
        r1->dump(),
        R"({"tipo":"obs_filtros","fuente":"Cámara","lista":[{"nombre":"Croma","activo":true},{"nombre":"Nitidez","activo":false}]})");
    auto r2 = respuesta(*ws);
    ASSERT_TRUE(r2);
    EXPECT_EQ(*r2, Json({{"tipo", "aviso"}, {"texto", "OBS no ha contestado. Prueba otra vez"}}));
    auto r3 = respuesta(*ws);
    ASSERT_TRUE(r3);
    EXPECT_EQ((*r3)["tipo"], "obs_pagina");  // an unknown action: no notice, still the page
    EXPECT_EQ(o.estado()["entradas"][0]["mul"], 1.0);

    // OBS closed: the page says why.
    obs_en_marcha(false, true);
    ws->enviar({{"tipo", "obs"}, {"accion", "escena"}, {"nombre", "Juego"}});
    a = respuesta(*ws);
    ASSERT_TRUE(a);
    f = (*a)["tipo"] == "aviso" ? respuesta(*ws) : a;  // the kept connection may still carry the action
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["datos"], Json({{"conectado", false}, {"motivo", "Abre OBS primero"}}));
    ws->enviar({{"tipo", "obs_escenas"}});
    l = respuesta(*ws);
    ASSERT_TRUE(l);
    EXPECT_EQ((*l)["error"], "Abre OBS primero");
}

TEST_F(ObsWs, SwitchesAreStoredAndBroadcast) {
    ObsFalso o;
    configurar({{"host", "127.0.0.1"}, {"puerto", o.puerto()}, {"contrasena", "plana"}});
    auto ws = tableta();
    auto otra = tableta();
    ws->enviar({{"tipo", "obs_opciones"}, {"opciones", {{"filtros", false}, {"otra", true}}}});
    for (ClienteWs* t : {ws.get(), otra.get()}) {
        auto c = respuesta(*t);
        ASSERT_TRUE(c);
        ASSERT_EQ((*c)["tipo"], "config");
        EXPECT_EQ((*c)["obs"].size(), 1u);
        EXPECT_FALSE((*c)["obs"]["opciones"]["filtros"]);
        EXPECT_TRUE((*c)["obs"]["opciones"]["audio"]);
        EXPECT_EQ(c->dump().find("plana"), std::string::npos);
    }
    const std::string guardado = leer(p / "config.json");
    const Json doc = json::leer(guardado);
    EXPECT_EQ(doc["obs"]["opciones"].size(), 14u);
    EXPECT_FALSE(doc["obs"]["opciones"].contains("otra"));
    EXPECT_EQ(doc["obs"]["puerto"], o.puerto());
    EXPECT_EQ(guardado.find("plana"), std::string::npos);  // the password is stored protected

    // "filtros" while its switch is off is a page action like any other.
    ws->enviar({{"tipo", "obs"}, {"accion", "filtros"}, {"nombre", "Cámara"}});
    auto a = respuesta(*ws);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)["texto"], "Esa función de OBS está apagada (⚙️ de la página OBS)");
    auto f = respuesta(*ws);
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["tipo"], "obs_pagina");
    EXPECT_TRUE((*f)["datos"]["conectado"]);

    // A hand-edited section that is no object: reported, the file untouched.
    Json roto = doc;
    roto["obs"] = Json::array({1});
    const std::string texto_roto = json::escribir(roto, 2) + "\n";
    escribir(p / "config.json", texto_roto);
    EXPECT_EQ(aviso_de(*ws, {{"tipo", "obs_opciones"}, {"opciones", {{"audio", false}}}}),
              "La configuración de OBS está mal formada (obs)");
    EXPECT_EQ(leer(p / "config.json"), texto_roto);
    // The page treats it as no section: it still answers.
    ws->enviar({{"tipo", "obs"}, {"accion", "escena"}, {"nombre", "Juego"}});
    auto r = respuesta(*ws);
    if (r && (*r)["tipo"] == "aviso") r = respuesta(*ws);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["tipo"], "obs_pagina");
}

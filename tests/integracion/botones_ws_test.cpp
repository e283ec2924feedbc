// Button presses from a paired tablet against the running program with the
// fake desktop: each action's effect in acciones.jsonl, the notice the tablet
// gets, dangerous buttons held back until confirmed, macros, and failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;

namespace {

// Gives "" for a file that does not exist yet, so a polling loop can compare the content before
// the launched program has written it.
std::string leer_si_hay(const fs::path& ruta) { return fs::exists(ruta) ? leer(ruta) : ""; }

// The side effects of button actions; the tray and the network look-ups
// record lines of their own, which these tests leave aside.
const std::set<std::string>& EFECTOS() {
    // Built on the first call and shared afterwards. Kinds missing from this set are dropped by
    // efectos(), so a new kind of button effect has to be added here before a test can see it.
    static const std::set<std::string> t = {"abrir",   "web",     "tecla",        "atajo",       "comando",
                                            "energia", "enfocar", "portapapeles", "no_molestar", "cerrar_proceso"};
    return t;
}

// Reads the records while the program may still be appending: a last line without its newline is
// left for the next read. A finished line that is not JSON throws.
Json leer_lineas(const fs::path& archivo) {
    Json r = Json::array();
    const std::string todo = leer(archivo);
    std::string::size_type a = 0;
    while (a < todo.size()) {
        auto b = todo.find('\n', a);
        if (b == std::string::npos) break;  // a line still being written
        if (b > a) r.push_back(json::leer(std::string_view(todo).substr(a, b - a)));
        a = b + 1;
    }
    return r;
}

class Botones : public ::testing::Test {
protected:
    // Each test gets a program of its own, so the recorded effects start out empty and
    // configurations do not carry over.
    void SetUp() override {
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        // The fixture writes no config.json, so the key is read from the program's own file, once
        // it reports that it is ready.
        clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    }

    // Puts `botones` on one page, and the sections of `secciones`, into config.json.
    void poner_botones(const Json& botones, const Json& secciones = Json::object()) {
        // Starts from the current document, so the key and the other settings survive, but the
        // pages are replaced whole. The tests call this while the program runs and press straight
        // away, so they depend on the program picking up the edited file by itself.
        Json doc = json::leer(leer(p / "config.json"));
        Json botones_con_marca = botones;
        // The marker goes last, so the caller's buttons keep their indexes. The id "marca" is
        // taken by it and must not be used by a test.
        botones_con_marca.push_back({{"id", "marca"}, {"accion", "web"}, {"valor", "https://marca.test/"}});
        doc["paginas"] = Json::array({{{"nombre", "Pruebas"}, {"botones", botones_con_marca}}});
        // A section replaces the whole top-level key and is not merged: passing "ajustes" with
        // just the phrases drops the other settings in it.
        for (auto it = secciones.begin(); it != secciones.end(); ++it) doc[it.key()] = it.value();
        escribir(p / "config.json", json::escribir(doc, 2) + "\n");
    }
    // The state is replaced whole, so failures or processes set by an earlier call are gone unless
    // they are given again.
    void poner_estado(const Json& estado) { escribir(p / "falsa" / "estado.json", json::escribir(estado, 2)); }

    std::unique_ptr<ClienteWs> tableta() { return tableta_emparejada(p.puerto(), clave); }

    // The next notice that the tablet gets, skipping live tiles and the like.
    std::optional<std::string> siguiente_aviso(ClienteWs& ws,
                                               std::chrono::milliseconds limite = std::chrono::seconds(10)) {
        // One deadline covers the whole wait and each receive gets what is left of it, so a steady
        // flow of other messages cannot keep the test waiting for longer.
        const auto fin = reloj::now() + limite;
        while (reloj::now() < fin) {
            auto m = ws.recibir(std::chrono::duration_cast<std::chrono::milliseconds>(fin - reloj::now()));
            if (!m) return std::nullopt;
            if ((*m)["tipo"] == "aviso") return (*m)["texto"].get<std::string>();
        }
        return std::nullopt;
    }

    // Returns the first notice after the press. A notice left unread from an earlier request would
    // be taken for this one's answer, so each request that causes a notice must have it read
    // before the next press.
    std::optional<std::string> pulsar(ClienteWs& ws, const std::string& id, const Json& extra = Json::object()) {
        Json m = {{"tipo", "boton"}, {"id", id}};
        for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
        ws.enviar(m);
        return siguiente_aviso(ws);
    }

    // A press that must send nothing: the marker button pressed right after
    // it answers first (one tablet's requests are served in order).
    void pulsar_sin_aviso(ClienteWs& ws, const std::string& id, const Json& extra = Json::object()) {
        Json m = {{"tipo", "boton"}, {"id", id}};
        for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
        ws.enviar(m);
        // Had the first press sent a notice, it would arrive before the marker's and be returned
        // here in its place. A button whose own notice is "Web abierta" could not be told apart
        // this way.
        EXPECT_EQ(pulsar(ws, "marca"), "Web abierta") << id;
    }

    // Every side effect recorded so far, in order, without the marker's.
    Json efectos() {
        // Reads the file again on each call, so the result is a snapshot and a later call can
        // return more.
        Json r = Json::array();
        for (const auto& l : leer_lineas(p / "falsa" / "acciones.jsonl")) {
            if (!EFECTOS().count(l.value("que", ""))) continue;
            // The marker opens a web page like other buttons do, so its address is what sets it
            // apart.
            if (l.value("url", "") == "https://marca.test/") continue;
            r.push_back(l);
        }
        return r;
    }
    // The effects recorded after the first `desde`.
    Json efectos_desde(std::size_t desde) {
        // Meant to be used with the size of efectos() taken before a press. The records are only
        // appended to, so what lies beyond that index came later.
        Json todos = efectos();
        Json r = Json::array();
        for (std::size_t i = desde; i < todos.size(); ++i) r.push_back(todos[i]);
        return r;
    }

    Programa p;
    std::string clave;
};

}  // namespace

TEST_F(Botones, CadaAccionSencillaDejaSuEfectoYSuAviso) {
    const Json frases = {
        {"frases",
         Json::array(
             {{{"id", "saludo"}, {"titulo", "Saludo"}, {"texto", "¡Buenas tardes, equipo!"}, {"enter", true}}})}};
    // The window of the other process comes first in the list, so taking the first window would
    // give 91; the right one, 77, is reached through the process id 4242. It is minimised, which
    // is why the expected effect has "restaurar" true.
    const Json ventanas_spotify = {
        {"procesos",
         Json::array({{{"pid", 4242}, {"nombre", "Spotify.exe"}}, {{"pid", 4300}, {"nombre", "otro.exe"}}})},
        {"ventanas",
         Json::array({{{"id", 91}, {"pid", 4300}, {"visible", true}, {"titulo", "Otro"}},
                      {{"id", 77}, {"pid", 4242}, {"visible", true}, {"titulo", "Spotify"}, {"minimizada", true}}})}};
    // A case leaves estado or mensaje as {} when it needs nothing there. That makes a null value,
    // which the loop below turns into an empty object. The effects are an array even when there is
    // one or none.
    struct Caso {
        Json boton;
        Json estado;
        Json mensaje;  // extra fields of the press
        std::string aviso;
        Json efectos;
    };
    // A label that is present but empty is used as it is, giving "Abierto: ", while a missing one
    // gives way to the value. Program names are shown without their extension and with a capital:
    // "DISCORD.exe" becomes "Discord" and "obs64.EXE" becomes "Obs64". Turning do-not-disturb on
    // means switching notifications off, so toast_enabled goes from 1 to 0.
    const std::vector<Caso> casos = {
        {{{"accion", "abrir"}, {"valor", "C:\\Juegos\\juego.exe"}, {"texto", "Mi juego"}},
         {},
         {},
         "Abierto: Mi juego",
         {{{"que", "abrir"}, {"valor", "C:\\Juegos\\juego.exe"}}}},
        {{{"accion", "abrir"}, {"valor", "/home/ana/informe final.pdf"}},
         {},
         {},
         "Abierto: /home/ana/informe final.pdf",
         {{{"que", "abrir"}, {"valor", "/home/ana/informe final.pdf"}}}},
        {{{"accion", "abrir"}, {"valor", "notas.txt"}, {"texto", ""}},
         {},
         {},
         "Abierto: ",
         {{{"que", "abrir"}, {"valor", "notas.txt"}}}},
        {{{"accion", "web"}, {"valor", "https://example.org/a?b=1&c=ñ"}},
         {},
         {},
         "Web abierta",
         {{{"que", "web"}, {"url", "https://example.org/a?b=1&c=ñ"}}}},
        {{{"accion", "atajo"}, {"valor", "ctrl+shift+esc"}},
         {},
         {},
         "Atajo ctrl+shift+esc",
         {{{"que", "atajo"}, {"teclas", {"ctrl", "shift", "esc"}}}}},
        {{{"accion", "tecla"}, {"valor", "f5"}}, {}, {}, "Tecla f5", {{{"que", "tecla"}, {"tecla", "f5"}}}},
        {{{"accion", "comando"}, {"valor", "echo hola > \"salida 1.txt\""}},
         {},
         {},
         "Comando lanzado",
         {{{"que", "comando"}, {"linea", "echo hola > \"salida 1.txt\""}}}},
        {{{"accion", "sistema"}, {"valor", "bloquear"}},
         {},
         {},
         "PC bloqueado",
         {{{"que", "energia"}, {"accion", "bloquear"}}}},
        {{{"accion", "sistema"}, {"valor", "suspender"}},
         {},
         {},
         "Suspender",
         {{{"que", "energia"}, {"accion", "suspender"}}}},
        {{{"accion", "sistema"}, {"valor", "hibernar"}},
         {},
         {},
         "Hibernar",
         {{{"que", "energia"}, {"accion", "hibernar"}}}},
        {{{"accion", "sistema"}, {"valor", "no_molestar"}},
         {{"toast_enabled", 1}},
         {},
         "No molestar: activado",
         {{{"que", "no_molestar"}, {"toast_enabled", 0}}}},
        {{{"accion", "sistema"}, {"valor", "despegar"}}, {}, {}, "No conozco 'despegar'", Json::array()},
        {{{"accion", "enfocar"}, {"valor", "SPOTIFY.exe"}},
         ventanas_spotify,
         {},
         "Spotify al frente",
         {{{"que", "enfocar"}, {"ventana", 77}, {"restaurar", true}}}},
        {{{"accion", "enfocar"}, {"valor", "DISCORD.exe"}, {"si_no_esta", "C:\\Apps\\Discord\\Update.exe"}},
         {},
         {},
         "Abriendo Discord",
         {{{"que", "abrir"}, {"valor", "C:\\Apps\\Discord\\Update.exe"}}}},
        {{{"accion", "enfocar"}, {"valor", "obs64.EXE"}}, {}, {}, "Obs64 no está abierto", Json::array()},
        // The phrase goes through the clipboard, which gets its text back after.
        {{{"accion", "frase"}, {"valor", "saludo"}},
         {{"portapapeles", "lo de antes"}},
         {},
         "Escrito",
         {{{"que", "portapapeles"}, {"texto", "¡Buenas tardes, equipo!"}},
          {{"que", "atajo"}, {"teclas", {"ctrl", "v"}}},
          {{"que", "tecla"}, {"tecla", "enter"}},
          {{"que", "portapapeles"}, {"texto", "lo de antes"}}}},
        {{{"accion", "frase"}, {"valor", "borrada"}}, {}, {}, "Esa frase ya no existe", Json::array()},
        {{{"accion", "micro"}}, {}, {}, "No encuentro el micrófono", Json::array()},
        {{{"accion", "cs2"}, {"valor", "fps"}},
         {},
         {},
         "Enciende los comandos en 🎯⚙️ (ajustes de CS2)",
         Json::array()},
        {{{"accion", "pomodoro"}}, {}, {}, "No conozco la acción 'pomodoro'", Json::array()},
        {{{"accion", "esperar"}, {"valor", "10"}}, {}, {}, "No conozco la acción 'esperar'", Json::array()},
        // A long press runs the long-press record, with the button's label
        // unless the record has its own; without one, the button's action.
        {{{"accion", "tecla"},
          {"valor", "a"},
          {"texto", "Doble"},
          {"larga", {{"accion", "abrir"}, {"valor", "x.txt"}}}},
         {},
         {{"larga", true}},
         "Abierto: Doble",
         {{{"que", "abrir"}, {"valor", "x.txt"}}}},
        {{{"accion", "tecla"}, {"valor", "a"}, {"larga", {{"accion", "abrir"}, {"valor", "y.txt"}, {"texto", "Otro"}}}},
         {},
         {{"larga", true}},
         "Abierto: Otro",
         {{{"que", "abrir"}, {"valor", "y.txt"}}}},
        {{{"accion", "tecla"}, {"valor", "a"}}, {}, {{"larga", true}}, "Tecla a", {{{"que", "tecla"}, {"tecla", "a"}}}},
        {{{"accion", "tecla"}, {"valor", "a"}, {"larga", {{"accion", "abrir"}, {"valor", "z.txt"}}}},
         {},
         {},
         "Tecla a",
         {{{"que", "tecla"}, {"tecla", "a"}}}},
    };
    Json botones = Json::array();
    for (std::size_t i = 0; i < casos.size(); ++i) {
        Json b = casos[i].boton;
        // The id comes from the position in the table, b0, b1 and so on, and the second loop
        // builds it the same way to press the button.
        b["id"] = "b" + std::to_string(i);
        botones.push_back(b);
    }
    // With the commands switched off, the cs2 button has to answer with the hint to turn them on.
    poner_botones(botones, {{"ajustes", frases}, {"cs2", {{"comandos", false}}}});
    auto ws = tableta();
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const auto& c = casos[i];
        SCOPED_TRACE(json::escribir_compacto(c.boton));
        // The state is written again for each case, so the clipboard text or process list of one
        // case does not leak into the next.
        poner_estado(c.estado.is_null() ? Json::object() : c.estado);
        const std::size_t antes = efectos().size();
        EXPECT_EQ(pulsar(*ws, "b" + std::to_string(i), c.mensaje.is_null() ? Json::object() : c.mensaje), c.aviso);
        // The effects are read with no further wait, so an action must have recorded all of them
        // before its notice goes out. For the phrase that includes putting the old clipboard text
        // back.
        EXPECT_EQ(efectos_desde(antes), c.efectos);
    }
    // A tile that only shows a value sends nothing and does nothing.
    poner_botones({{{"id", "dato"}, {"accion", "solo_dato"}, {"valor", ""}}});
    // The new page replaces all the earlier buttons, and the tablet connected before the change
    // goes on being used.
    const std::size_t antes = efectos().size();
    pulsar_sin_aviso(*ws, "dato");
    // The marker press did open a page, but efectos() leaves it out, so an empty list means that
    // the tile itself did nothing.
    EXPECT_EQ(efectos_desde(antes), Json::array());
}

TEST_F(Botones, LoQueGuardaUnaTabletaLoPulsaLaOtra) {
    poner_botones(Json::array({{{"id", "b"}, {"accion", "web"}, {"valor", "https://antes.test/"}}}));
    auto a = tableta();
    auto b = tableta();
    // B presses once before the change, so an old copy of the button kept for its connection would
    // show up in its second press.
    ASSERT_EQ(pulsar(*b, "b"), "Web abierta");

    // A saves the page with the button changed; B's next press does the new action.
    Json paginas = json::leer(leer(p / "config.json"))["paginas"];
    // Index 0 is this test's button, as the marker was added after it. The marker is saved back
    // along with the page.
    paginas[0]["botones"][0]["valor"] = "https://despues.test/";
    a->enviar({{"tipo", "guardar_paginas"}, {"paginas", paginas}});
    std::optional<Json> m;
    // A's save is taken as done when it receives the configuration. Pressing on B sooner could
    // still run the old action. If no message comes, m is empty, the loop ends and the ASSERT
    // reports it.
    do m = recibir_salvo_empuje(*a, std::chrono::seconds(10));
    while (m && (*m)["tipo"] != "config");
    ASSERT_TRUE(m) << p.log();
    ASSERT_EQ(pulsar(*b, "b"), "Web abierta");
    Json hechos = efectos();
    ASSERT_EQ(hechos.size(), 2u) << hechos.dump();
    EXPECT_EQ(hechos[0]["url"], "https://antes.test/");
    EXPECT_EQ(hechos[1]["url"], "https://despues.test/");
}

TEST_F(Botones, ApagarEsperaLaConfirmacionDeLaTableta) {
    // The buttons cover the ways in which a press can be dangerous: directly, through one step of
    // a macro, or only when held.
    poner_botones({
        {{"id", "apagar"}, {"accion", "sistema"}, {"valor", "apagar"}},
        {{"id", "salir"}, {"accion", "sistema"}, {"valor", "cerrar_sesion"}},
        {{"id", "rutina"},
         {"accion", "macro"},
         {"texto", "Cierre"},
         {"pasos",
          Json::array({{{"accion", "tecla"}, {"valor", "a"}}, {{"accion", "sistema"}, {"valor", "reiniciar"}}})}},
        // Harmless itself, dangerous on a long press; and the reverse.
        {{"id", "doble"}, {"accion", "tecla"}, {"valor", "a"}, {"larga", {{"accion", "sistema"}, {"valor", "apagar"}}}},
        {{"id", "reves"}, {"accion", "sistema"}, {"valor", "apagar"}, {"larga", {{"accion", "tecla"}, {"valor", "b"}}}},
    });
    auto ws = tableta();
    // An explicit false counts the same as no confirmation. "rutina" is held back because of its
    // second step, and "doble" because the press is a long one.
    for (const auto& [id, extra] : std::vector<std::pair<std::string, Json>>{
             {"apagar", Json::object()},
             {"apagar", {{"confirmado", false}}},
             {"salir", Json::object()},
             {"rutina", Json::object()},
             {"doble", {{"larga", true}}},
         }) {
        EXPECT_EQ(pulsar(*ws, id, extra), "Confírmalo en la tablet") << id << json::escribir_compacto(extra);
    }
    // The list is empty even though the macro starts with a harmless key: it is held back as a
    // whole and not stopped at the dangerous step.
    EXPECT_EQ(efectos(), Json::array()) << "nada corre sin confirmar";

    // What counts is the action that this press would run. The button's normal action shuts the PC
    // down, but its long press just types a key, so it runs without asking.
    EXPECT_EQ(pulsar(*ws, "reves", {{"larga", true}}), "Tecla b");
    EXPECT_EQ(pulsar(*ws, "apagar", {{"confirmado", true}}), "El PC se apagará en 30 segundos");
    // The number 1 is accepted as a confirmation just like true.
    EXPECT_EQ(pulsar(*ws, "salir", {{"confirmado", 1}}), "Cerrando sesión");
    EXPECT_EQ(pulsar(*ws, "rutina", {{"confirmado", true}}), "Cierre: 2 pasos hechos");
    EXPECT_EQ(pulsar(*ws, "doble", {{"larga", true}, {"confirmado", true}}), "El PC se apagará en 30 segundos");
    // All the effects since the test began, in the order of the presses, with both steps of
    // "rutina" side by side. Shutting down and restarting carry the 30-second delay; signing out
    // has none.
    const Json esperado = {
        {{"que", "tecla"}, {"tecla", "b"}},
        {{"que", "energia"}, {"accion", "apagar"}, {"segundos", 30}},
        {{"que", "energia"}, {"accion", "cerrar_sesion"}},
        {{"que", "tecla"}, {"tecla", "a"}},
        {{"que", "energia"}, {"accion", "reiniciar"}, {"segundos", 30}},
        {{"que", "energia"}, {"accion", "apagar"}, {"segundos", 30}},
    };
    EXPECT_EQ(efectos(), esperado);
    // The tablet's cancel request reaches the fake machine too.
    ws->enviar({{"tipo", "cancelar_apagado"}});
    EXPECT_EQ(siguiente_aviso(*ws), "Cancelado");
    EXPECT_EQ(efectos().back(), (Json{{"que", "energia"}, {"accion", "cancelar_apagado"}}));
}

TEST_F(Botones, UnaMacroHaceSusPasosEnOrdenConSusEsperas) {
    // The notice counts seven steps, as pauses and the volume change are steps too, but four
    // effects are expected: those three leave no record of the kinds compared here. "vacia" has
    // neither steps nor label, which gives the default name and a count of 0.
    poner_botones({{{"id", "rutina"},
                    {"accion", "macro"},
                    {"texto", "Directo"},
                    {"pasos", Json::array({
                                  {{"accion", "tecla"}, {"valor", "f1"}},
                                  {{"accion", "esperar"}, {"valor", "400"}},
                                  {{"accion", "web"}, {"valor", "https://example.org/directo"}},
                                  {{"accion", "esperar"}, {"valor", "300"}},
                                  {{"accion", "volumen"}, {"valor", "40"}},
                                  {{"accion", "abrir"}, {"valor", "C:\\OBS\\obs64.exe"}},
                                  {{"accion", "sistema"}, {"valor", "bloquear"}},
                              })}},
                   {{"id", "vacia"}, {"accion", "macro"}}});
    auto ws = tableta();
    Json m = {{"tipo", "boton"}, {"id", "rutina"}};
    const auto inicio = reloj::now();
    // Sent directly and not through pulsar, which would block until the macro's closing notice and
    // miss the moments when the effects appear.
    ws->enviar(m);
    // Watch the effects appear, to see each pause between its neighbours.
    std::vector<reloj::time_point> vistos;
    while (vistos.size() < 4 && reloj::now() - inicio < std::chrono::seconds(10)) {
        // Each effect is stamped with the time of the poll that first saw it. If one poll finds
        // several new ones, they get nearly the same time.
        const std::size_t n = efectos().size();
        while (vistos.size() < n) vistos.push_back(reloj::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The notice was left unread in the connection during the polling and is picked up here.
    EXPECT_EQ(siguiente_aviso(*ws), "Directo: 7 pasos hechos");
    const Json esperado = {
        {{"que", "tecla"}, {"tecla", "f1"}},
        {{"que", "web"}, {"url", "https://example.org/directo"}},
        {{"que", "abrir"}, {"valor", "C:\\OBS\\obs64.exe"}},
        {{"que", "energia"}, {"accion", "bloquear"}},
    };
    EXPECT_EQ(efectos(), esperado);
    // The polling loop may also end by its 10-second limit, so the number of times is checked
    // before they are indexed.
    ASSERT_EQ(vistos.size(), 4u);
    using std::chrono::milliseconds;
    // Lower bounds with room for the polling: without the pauses the steps come within a millisecond.
    EXPECT_GE(vistos[1] - vistos[0], milliseconds(300));
    // The second pause is 300 ms and the bound is 200, the same 100 ms of slack as for the first.
    // The volume step also falls in this gap.
    EXPECT_GE(vistos[2] - vistos[1], milliseconds(200));
    EXPECT_EQ(pulsar(*ws, "vacia"), "Macro: 0 pasos hechos");
}

TEST_F(Botones, UnaMacroQueFallaSeParaYUnaLargaSeHaceEntera) {
    Json larga = Json::array();
    // The keys go round f1 to f12: step 12 is f1 again, and the last one, step 30, is f7, since 30
    // % 12 + 1 = 7. An order mistake within a round would thus be noticed below.
    for (int i = 0; i < 31; ++i) larga.push_back({{"accion", "tecla"}, {"valor", "f" + std::to_string(i % 12 + 1)}});
    poner_botones({
        {{"id", "rota"},
         {"accion", "macro"},
         {"texto", "Rota"},
         {"pasos", Json::array({{{"accion", "tecla"}, {"valor", "a"}},
                                {{"accion", "abrir"}, {"valor", "C:\\no.exe"}},
                                {{"accion", "tecla"}, {"valor", "c"}}})}},
        {{"id", "espera_mala"},
         {"accion", "macro"},
         {"pasos", Json::array({{{"accion", "tecla"}, {"valor", "a"}}, {{"accion", "esperar"}, {"valor", "mucho"}}})}},
        {{"id", "sin_accion"}, {"accion", "macro"}, {"pasos", Json::array({{{"valor", "a"}}})}},
        // Written by hand past the 30 steps that saving pages allows: the
        // dispatcher runs what the document holds.
        {{"id", "larga"}, {"accion", "macro"}, {"pasos", larga}},
    });
    // The simulated failure stays on for the whole test. It affects just "rota", as the other
    // macros have no step that opens something.
    poner_estado({{"fallos", {"abrir"}}});
    auto ws = tableta();
    EXPECT_EQ(pulsar(*ws, "rota"), "Error: Fallo simulado: abrir");
    EXPECT_EQ(efectos(), (Json{{{"que", "tecla"}, {"tecla", "a"}}}))
        << "el primer paso queda hecho, el tercero no corre";
    // "mucho" is not a number, so the pause itself fails and its value is quoted in the notice.
    EXPECT_EQ(pulsar(*ws, "espera_mala"), "Error: Valor no válido en el paso 'esperar': mucho");
    EXPECT_EQ(pulsar(*ws, "sin_accion"), "Error: Falta la acción");
    // Counted after the failing macros, so that whatever their earlier steps left behind is not
    // added to the long one's 31.
    const std::size_t antes = efectos().size();
    EXPECT_EQ(pulsar(*ws, "larga"), "Macro: 31 pasos hechos");
    const Json hechos = efectos_desde(antes);
    ASSERT_EQ(hechos.size(), 31u);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(hechos[i]["tecla"], "f" + std::to_string(i % 12 + 1)) << i;
}

TEST_F(Botones, AvisosDeLoQueNoSePuedeHacer) {
    // "raro" has a number as its action, and "Mayus" has a capital so that asking for "mayus" can
    // show that the case of an id matters.
    poner_botones(
        {
            {{"id", "abrir"}, {"accion", "abrir"}, {"valor", "C:\\a.exe"}},
            {{"id", "web"}, {"accion", "web"}, {"valor", "https://example.org"}},
            {{"id", "atajo"}, {"accion", "atajo"}, {"valor", "ctrl+c"}},
            {{"id", "tecla"}, {"accion", "tecla"}, {"valor", "enter"}},
            {{"id", "comando"}, {"accion", "comando"}, {"valor", "calc"}},
            {{"id", "apagar"}, {"accion", "sistema"}, {"valor", "apagar"}},
            {{"id", "enfocar"}, {"accion", "enfocar"}, {"valor", "spotify.exe"}},
            {{"id", "frase"}, {"accion", "frase"}, {"valor", "f"}},
            {{"id", "raro"}, {"accion", 5}},
            {{"id", "Mayus"}, {"accion", "tecla"}, {"valor", "b"}},
        },
        {{"ajustes",
          {{"frases", Json::array({{{"id", "f"}, {"titulo", "F"}, {"texto", "hola"}, {"enter", false}}})}}}});
    auto ws = tableta();

    // A button the document does not hold (ids are compared exactly): nothing.
    for (const Json& id : {Json("no_existe"), Json("mayus"), Json(""), Json(nullptr), Json(7)}) {
        Json m = {{"tipo", "boton"}};
        // The null entry stands for a press with no id at all; the number 7 is sent as it is, to
        // try an id of the wrong type.
        if (!id.is_null()) m["id"] = id;
        ws->enviar(m);
        // The marker's notice arriving first shows that the unknown button sent none.
        // pulsar_sin_aviso cannot be used here, as it takes the id as a string.
        EXPECT_EQ(pulsar(*ws, "marca"), "Web abierta") << id;
    }
    EXPECT_EQ(efectos(), Json::array());

    // A failing platform call: "Error: " and its message; nothing recorded.
    const std::vector<std::pair<std::string, std::string>> fallan = {
        {"abrir", "abrir"},     {"web", "web"},        {"atajo", "atajo"},        {"tecla", "tecla"},
        {"comando", "comando"}, {"apagar", "energia"}, {"frase", "portapapeles"},
    };
    for (const auto& [id, que] : fallan) {
        poner_estado({{"fallos", {que}}});
        // The confirmation is sent with each press because "apagar" would otherwise be held back
        // and never reach the failing call.
        EXPECT_EQ(pulsar(*ws, id, {{"confirmado", true}}), "Error: Fallo simulado: " + que) << id;
    }
    // Focusing needs a running process with a visible window. Without them the answer would be
    // that the program is not open, and the simulated failure would not be reached.
    poner_estado({{"fallos", {"enfocar"}},
                  {"procesos", Json::array({{{"pid", 10}, {"nombre", "spotify.exe"}}})},
                  {"ventanas", Json::array({{{"id", 5}, {"pid", 10}, {"visible", true}, {"titulo", "S"}}})}});
    EXPECT_EQ(pulsar(*ws, "enfocar"), "Error: Fallo simulado: enfocar");
    EXPECT_EQ(efectos(), Json::array());
    EXPECT_EQ(pulsar(*ws, "raro"), "Error: La acción no es un texto");

    // Keyboard synthesis missing: the keys, shortcuts and phrases say so.
    poner_estado({{"teclado", false}});
    EXPECT_EQ(pulsar(*ws, "tecla"), "Teclas no disponibles");
    EXPECT_EQ(pulsar(*ws, "atajo"), "Atajos no disponibles");
    // The phrase stops before touching the clipboard, as the check for no effects that follows
    // would otherwise find it.
    EXPECT_EQ(pulsar(*ws, "frase"), "Escribir no está disponible");
    EXPECT_EQ(efectos(), Json::array());

    // The connection goes on after all of it.
    poner_estado(Json::object());
    // The same id that was ignored in lower case works when spelled exactly.
    EXPECT_EQ(pulsar(*ws, "Mayus"), "Tecla b");
}

// With the Linux desktop, the values of buttons reach the opener and the key
// synthesiser as single arguments; only the "comando" action's line goes to a
// shell. Stand-ins for xdg-open and xdotool write down what they got.
TEST(BotonesLinux, NingunValorLlegaAUnaConchaSalvoElComando) {
    Programa p;
    const fs::path bin = p / "bin";
    const fs::path marcas = p / "marcas";
    fs::create_directories(bin);
    fs::create_directories(marcas);
    for (const char* programa : {"xdg-open", "xdotool"}) {
        // Each call is logged as the program's name and then one bracketed line per argument:
        // opening "a; b" gives "xdg-open" and "[a; b]". A value split on the way would show as
        // several bracketed lines.
        const fs::path guion = bin / programa;
        // One write per call, so that openers started side by side do not mix their lines.
        escribir(guion, std::string("#!/bin/sh\ns=$({ printf '%s\\n' '") + programa +
                            "'; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; })\nprintf '%s\\n' \"$s\" >> '" +
                            (p / "llamadas.txt").string() + "'\n");
        // The scripts must be executable to be started by name.
        fs::permissions(guion, fs::perms::owner_all);
    }
    // A program started by its bare name writes down that it ran.
    escribir(bin / "progx", "#!/bin/sh\necho si >> '" + (p / "progx.txt").string() + "'\n");
    fs::permissions(bin / "progx", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The test's folder goes first, so its scripts are found before any real xdg-open or xdotool.
    // The rest of the path stays, since the command button needs touch.
    p.entorno["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    p.entorno["KESTRIN_PLATAFORMA"] = "linux";
    p.entorno["DISPLAY"] = ":99";
    // Both data folders lie inside the test's own directory, so the applications installed on the
    // machine do not affect how names are looked up.
    p.entorno["XDG_DATA_HOME"] = (p / "datos").string();
    p.entorno["XDG_DATA_DIRS"] = (p / "nada").string();
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    const std::string clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();

    // Path of the n-th marker file. Files 1 to 9 sit inside values that must stay plain text, and
    // 10 belongs to the one command that is meant to run.
    auto m = [&](int n) { return (marcas / ("m" + std::to_string(n))).string(); };
    // Each piece of shell syntax has its own file: 1 for the semicolon, 2 for backticks, 3 for $(
    // ) and 4 for the pipe. A file that appears names the form that was run.
    const std::string abrir = "a; touch " + m(1) + " `touch " + m(2) + "` $(touch " + m(3) + ") | touch " + m(4);
    const std::string web = "https://example.org/?q=$(touch " + m(5) + ")&x=1;touch " + m(6);
    // The quotes are placed so that they would close a surrounding pair of single quotes and let
    // the middle part run as a command.
    const std::string si_no_esta = "'; touch " + m(7) + " '";
    Json doc = json::leer(leer(p / "config.json"));
    doc["paginas"] =
        Json::array({{{"nombre", "Pruebas"},
                      {"botones",
                       {
                           {{"id", "abrir"}, {"accion", "abrir"}, {"valor", abrir}, {"texto", "A"}},
                           {{"id", "web"}, {"accion", "web"}, {"valor", web}},
                           {{"id", "enfocar"}, {"accion", "enfocar"}, {"valor", "x.exe"}, {"si_no_esta", si_no_esta}},
                           {{"id", "tecla"}, {"accion", "tecla"}, {"valor", "$(touch " + m(8) + ")"}},
                           {{"id", "atajo"}, {"accion", "atajo"}, {"valor", "ctrl+;touch " + m(9)}},
                           {{"id", "bien"}, {"accion", "atajo"}, {"valor", "ctrl+shift+t"}},
                           {{"id", "sin_tecla"}, {"accion", "tecla"}, {"valor", "teclainexistente"}},
                           {{"id", "abrir_prog"}, {"accion", "abrir"}, {"valor", "progx"}},
                           {{"id", "abrir_falta"}, {"accion", "abrir"}, {"valor", "noexisteprog"}},
                           {{"id", "enfocar_prog"}, {"accion", "enfocar"}, {"valor", "progx"}, {"si_no_esta", "progx"}},
                           {{"id", "enfocar_falta"},
                            {"accion", "enfocar"},
                            {"valor", "noexisteprog"},
                            {"si_no_esta", "noexisteprog"}},
                           {{"id", "sin_atajo"}, {"accion", "atajo"}, {"valor", "ctrl+alt+teclainexistente"}},
                           {{"id", "comando"}, {"accion", "comando"}, {"valor", "touch " + m(10)}},
                       }}}});
    escribir(p / "config.json", json::escribir(doc, 2) + "\n");

    ClienteWs ws(p.puerto());
    ws.enviar({{"clave", clave}});
    // Reads the first reply to the key before any button is pressed.
    ASSERT_TRUE(ws.recibir());
    // Like the fixture's press, but bounded by count: it looks at up to 20 messages, waiting at
    // most 10 seconds for each, and returns the first notice.
    auto pulsar = [&](const std::string& id) -> std::optional<std::string> {
        ws.enviar({{"tipo", "boton"}, {"id", id}});
        for (int i = 0; i < 20; ++i) {
            auto r = ws.recibir(std::chrono::seconds(10));
            if (!r) return std::nullopt;
            if ((*r)["tipo"] == "aviso") return (*r)["texto"].get<std::string>();
        }
        return std::nullopt;
    };
    EXPECT_EQ(pulsar("abrir"), "Abierto: A");
    EXPECT_EQ(pulsar("web"), "Web abierta");
    EXPECT_EQ(pulsar("enfocar"), "Abriendo X");
    EXPECT_EQ(pulsar("tecla"), "Error: Tecla desconocida: $(touch " + m(8) + ")");
    // The shortcut is split at the plus sign, so "ctrl" is accepted and the rest, from the
    // semicolon on, is reported as one unknown key.
    EXPECT_EQ(pulsar("atajo"), "Error: Tecla desconocida: ;touch " + m(9));
    EXPECT_EQ(pulsar("bien"), "Atajo ctrl+shift+t");
    EXPECT_EQ(pulsar("sin_tecla"), "Error: Tecla desconocida: teclainexistente");
    // The unknown key comes last, after two valid ones. All the names have to be checked before
    // the first is pressed, or ctrl and alt would be left down; the log is searched for "[alt]"
    // below.
    EXPECT_EQ(pulsar("sin_atajo"), "Error: Tecla desconocida: teclainexistente");
    // Bare program names are started, not handed to xdg-open; a missing one is said.
    EXPECT_EQ(pulsar("abrir_prog"), "Abierto: progx");
    EXPECT_EQ(pulsar("enfocar_prog"), "Abriendo Progx");
    EXPECT_EQ(pulsar("abrir_falta"), "Error: No encuentro el programa noexisteprog");
    EXPECT_EQ(pulsar("enfocar_falta"), "Error: No encuentro el programa noexisteprog");
    EXPECT_EQ(pulsar("comando"), "Comando lanzado");

    // The openers are started detached: wait for the three of them and the shell's file.
    const std::string esperado_abrir = "xdg-open\n[" + abrir + "]\n";
    const std::string esperado_web = "xdg-open\n[" + web + "]\n";
    const std::string esperado_enfocar = "xdg-open\n[" + si_no_esta + "]\n";
    // One call does the whole shortcut: keys go down in the order written and come up in reverse,
    // each word being an argument of its own.
    const std::string esperado_teclas =
        "xdotool\n[keydown]\n[ctrl]\n[keydown]\n[shift]\n[keydown]\n[t]\n"
        "[keyup]\n[t]\n[keyup]\n[shift]\n[keyup]\n[ctrl]\n";
    std::string llamadas;
    const auto fin = reloj::now() + std::chrono::seconds(10);
    while (reloj::now() < fin) {
        llamadas = leer(p / "llamadas.txt");
        // The openers run side by side and may log in any order, so each record is searched for
        // separately. The key record is not waited for: it has to be in the log by the time the
        // others are.
        if (fs::exists(m(10)) && llamadas.find(esperado_abrir) != std::string::npos &&
            llamadas.find(esperado_web) != std::string::npos && llamadas.find(esperado_enfocar) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(llamadas.find(esperado_abrir), std::string::npos) << llamadas;
    EXPECT_NE(llamadas.find(esperado_web), std::string::npos) << llamadas;
    EXPECT_NE(llamadas.find(esperado_enfocar), std::string::npos) << llamadas;
    EXPECT_NE(llamadas.find(esperado_teclas), std::string::npos) << llamadas;
    EXPECT_EQ(llamadas.find("[key]"), std::string::npos) << "ninguna tecla desconocida llegó a xdotool";
    EXPECT_EQ(llamadas.find("[alt]"), std::string::npos) << "un atajo con una tecla desconocida no pulsa nada";
    EXPECT_TRUE(fs::exists(m(10))) << "la línea de comando corre en una concha";
    // "progx" is started by two buttons and adds one line each time, so the wait, up to about 5
    // seconds, is for exactly two lines.
    for (int i = 0; i < 250 && leer_si_hay(p / "progx.txt") != "si\nsi\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(leer_si_hay(p / "progx.txt"), "si\nsi\n");
    // The bare name was run directly; had it been handed to xdg-open, it would be logged there in
    // brackets.
    EXPECT_EQ(llamadas.find("[progx]"), std::string::npos) << llamadas;
    EXPECT_EQ(llamadas.find("noexisteprog"), std::string::npos) << llamadas;
    // Absence cannot be waited for, so a command wrongly started in the background gets a moment
    // to create its file before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 1; i <= 9; ++i) EXPECT_FALSE(fs::exists(m(i))) << m(i);
}

// The program binds its libraries at load by starting itself once more with
// the loader's switch on; what a button launches inherits none of that.
TEST(BotonesLinux, LoQueSeLanzaNoHeredaElEnlazadoDelArranque) {
    Programa p;
    const fs::path salida = p / "entorno.txt";
    p.entorno["KESTRIN_PLATAFORMA"] = "linux";
    p.entorno["DISPLAY"] = ":99";
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    // The environment the running image started with.
    const std::string propio = leer("/proc/" + std::to_string(p.pid()) + "/environ");
    // Entries in environ end with a zero byte. "LD_BIND_NOW=1" is 13 characters, and the length 14
    // keeps that byte in the string, so a value such as 10 would not match. Without the length the
    // string would stop before it. Finding the switch here is what gives its absence below a
    // meaning.
    EXPECT_NE(propio.find(std::string("LD_BIND_NOW=1\0", 14)), std::string::npos);

    Json doc = json::leer(leer(p / "config.json"));
    const std::string clave = doc["clave"].get<std::string>();
    // The command writes its own environment to a file, which shows what a launched program really
    // receives. The path is quoted for the shell.
    doc["paginas"] = Json::array(
        {{{"nombre", "Pruebas"},
          {"botones", {{{"id", "env"}, {"accion", "comando"}, {"valor", "env > '" + salida.string() + "'"}}}}}});
    escribir(p / "config.json", json::escribir(doc, 2) + "\n");
    ClienteWs ws(p.puerto());
    ws.enviar({{"clave", clave}});
    ASSERT_TRUE(ws.recibir());
    ws.enviar({{"tipo", "boton"}, {"id", "env"}});
    std::string entorno;
    const auto fin = reloj::now() + std::chrono::seconds(10);
    // The shell creates the file before env has written to it, so existence is not enough: the
    // loop waits until HOME is there.
    while (reloj::now() < fin && entorno.find("\nHOME=") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // With a newline put in front, the first variable can be searched for like the rest, as a
        // newline, the name and an equals sign. This also keeps a longer name with the same ending
        // from matching.
        entorno = "\n" + leer(salida);
    }
    EXPECT_NE(entorno.find("\nHOME="), std::string::npos) << entorno;
    // KESTRIN_ENLAZADO is checked along with the loader's switch: neither of the two may reach
    // what a button launches.
    EXPECT_EQ(entorno.find("\nLD_BIND_NOW="), std::string::npos) << entorno;
    EXPECT_EQ(entorno.find("\nKESTRIN_ENLAZADO="), std::string::npos) << entorno;
}

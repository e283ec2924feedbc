/*
 * Checks, tick by tick and without waiting on a clock, which messages the push loop makes from its
 * sources. Banco supplies the sources, a Bucle turns the readings of a tick into messages, and
 * these gather in enviados, which the tests inspect and clear. Turn numbers matter throughout: the
 * song goes out on even turns, notices on odd ones and the weather every 600, so adding or
 * removing a tick shifts the expectations after it. The last two tests drive a Tarea instead,
 * calling siguiente() and tick() by hand to check pauses, retries and endings.
 */
#include "servidor/empuje.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "comun/registro.hpp"

using namespace kestrin;
using namespace kestrin::servidor::empuje;

namespace {

// Sources with fixed answers that the tests change as they go, recording
// which readings were taken; every send is kept.
struct Banco {
    // The constructor fills this with lambdas that capture this, so a Banco must stay where it was
    // built: in a copy, f would still read the members of the original.
    Fuentes f;
    Json cfg = {{"paginas", Json::array()}, {"ciudad", "Madrid"}};
    std::vector<std::optional<std::string>> apps;  // one per tick, the last repeats
    std::size_t llamadas_app = 0;
    Json cancion;
    std::vector<bool> portadas;  // the flag of each song reading
    Json obs;
    std::vector<Json> obs_pedidos;
    Json tiempo = {{"ciudad", "Madrid"}, {"ahora", {{"temp", 21}}}};
    std::vector<std::string> ciudades;
    Json avisos = Json::array();
    int polls_avisos = 0;
    std::string version;
    // Only mezclador, lista_procesos, micro_silenciado and no_molestar write here, in call order,
    // so an empty list shows that no view or tile made the loop take those readings.
    std::vector<std::string> lecturas;
    std::vector<std::pair<std::vector<en_vivo::Pedido>, Json>> en_vivo_llamadas;
    std::vector<Json> enviados;
    // Shared with the Bucle or Tarea under test: a poner() between two ticks changes the lists
    // that the next tick sends.
    std::shared_ptr<Vista> vista = std::make_shared<Vista>();

    Banco() {
        f.app_delante = [this] {
            if (apps.empty()) return std::optional<std::string>();
            // The index stops at the last entry: with two apps, calls 0, 1 and 2 give entries 0, 1
            // and 1. The counter keeps growing, so it also tells how often the source was read.
            // The empty case has to return earlier, since size() - 1 would wrap around.
            return apps[std::min(llamadas_app++, apps.size() - 1)];
        };
        // The two halves pin down the rounding: 36.5 goes out as 36 and 37.5 as 38, that is, to
        // the even neighbour. Rounding halves up would give 37 for the first.
        f.uso_cpu = [] { return 36.5; };
        f.uso_memoria = [] { return 37.5; };
        f.leer_volumen = [] { return Json(40); };
        f.ahora_suena = [this](bool p) {
            portadas.push_back(p);
            Json c = cancion;
            // The cover comes only when asked for and only with a song, so its presence in a
            // message tells which kind of reading that message was built from.
            if (p && c.is_object()) c["portada"] = "data:image/png;base64,AA==";
            return c;
        };
        f.mezclador = [this] {
            lecturas.push_back("mezclador");
            return Json::array(
                {{{"nombre", "Spotify"}, {"proceso", "spotify.exe"}, {"volumen", 50}, {"silencio", false}}});
        };
        // With this source empty, the mesa message takes its apps from mezclador, as
        // ListasDeLaVista expects.
        f.mesa_de_mezclas = nullptr;
        f.lista_procesos = [this] {
            lecturas.push_back("procesos");
            return Json::array({{{"nombre", "code"}, {"ram", 300}, {"cpu", 1.5}, {"cuantos", 4}}});
        };
        f.cargar_config = [this] {
            // Tests set cfg to null to make a tick fail halfway, after its first messages.
            // Otherwise each call wraps cfg as it stands, so edits between ticks take effect.
            if (cfg.is_null()) throw ErrorJson("Documento JSON no válido");
            return documento::de_memoria(cfg);
        };
        f.obs_estado = [this](const Json& seccion, const Json& micros) {
            obs_pedidos.push_back({seccion, micros});
            return obs;
        };
        f.obs_opciones = [](const Json&) { return Json{{"escenas", true}}; };
        f.obs_foto = [](const Json& seccion, const Json& opciones) {
            return Json{{"conectado", false}, {"seccion", seccion}, {"opciones", opciones}};
        };
        f.tiempo = [this](const std::string& c) {
            ciudades.push_back(c);
            return tiempo;
        };
        f.micro_silenciado = [this] {
            lecturas.push_back("micro");
            return Json(true);
        };
        f.no_molestar = [this] {
            lecturas.push_back("no_molestar");
            return true;
        };
        f.avisos_nuevos = [this](const Json&, bool) {
            ++polls_avisos;
            // Hands the batch over once and leaves an empty array, so a second poll would not
            // repeat the same notices.
            return std::exchange(avisos, Json::array());
        };
        f.version_nueva = [this] { return version; };
        f.leer_en_vivo = [this](const std::vector<en_vivo::Pedido>& p, const Json& extra) {
            en_vivo_llamadas.emplace_back(p, extra);
            return Json{{"cpu|", {{"valor", 37}, {"texto", "37%"}}}};
        };
    }
    // A tick whose messages are kept; its error is thrown as the tick gave it.
    void tick(Bucle& bucle) { tomar(bucle.tick()); }
    // False when it lacks a reading, which leaves no message.
    std::optional<Lectura> falta;  // the reading the last such tick lacked
    bool tick_sin_bloquear(Bucle& bucle) {
        Vuelta v = bucle.tick_sin_bloquear();
        // Copied on both outcomes, so after a tick that did run falta is empty again instead of
        // keeping the previous reason.
        falta = v.falta;
        if (!v.falta) return tomar(std::move(v)), true;
        EXPECT_TRUE(v.mensajes.empty());
        return false;
    }
    void tomar(Vuelta v) {
        // Messages are kept before the error is rethrown, because a failed tick may still carry
        // those it made before failing.
        for (auto& m : v.mensajes) enviados.push_back(std::move(m));
        if (v.error) std::rethrow_exception(v.error);
    }
    Tarea::Entregar entregar() {
        return [this](std::vector<Json> ms) {
            for (auto& m : ms) enviados.push_back(std::move(m));
        };
    }
    // The `tipo` of every message sent since the last call.
    std::vector<std::string> tipos() {
        std::vector<std::string> r;
        for (const auto& m : enviados) r.push_back(m["tipo"]);
        // Emptying here makes each call cover only the ticks since the last one. Checks on
        // enviados by position must therefore come before it.
        enviados.clear();
        return r;
    }
    static Json boton(const std::string& tipo, const std::string& param = "") {
        Json b = {{"id", "b"}, {"accion", "ninguna"}, {"valor", ""}, {"en_vivo", {{"tipo", tipo}}}};
        if (!param.empty()) b["en_vivo"]["param"] = param;
        return b;
    }
    // Replaces every page with a single one, so the tiles of an earlier call are gone from the
    // next tick on.
    void paginas(Json botones) { cfg["paginas"] = Json::array({{{"nombre", "P"}, {"botones", std::move(botones)}}}); }
};

using V = std::vector<std::string>;

}  // namespace

TEST(Empuje, PanelTranquilo) {
    // No media session, OBS closed, no city, no PC tiles, mirroring off.
    Banco b;
    // The tablet shows the time by itself, so this tile must not cause a live reading;
    // en_vivo_llamadas is checked for that below.
    b.paginas(Json::array({Banco::boton("hora")}));
    b.tiempo = nullptr;
    b.cfg["ciudad"] = "";
    Bucle bucle(b.f, b.vista);
    b.tick(bucle);
    ASSERT_EQ(b.enviados.size(), 2u);
    EXPECT_EQ(json::escribir_compacto(b.enviados[0]), R"({"tipo":"estado","cpu":36,"ram":38,"volumen":40})");
    EXPECT_EQ(json::escribir_compacto(b.enviados[1]), R"({"tipo":"musica","datos":null})");
    b.enviados.clear();
    for (int i = 1; i < 6; ++i) {
        b.tick(bucle);
        // The parentheses in V({...}) are needed: commas inside bare braces would split the
        // macro's arguments.
        EXPECT_EQ(b.tipos(), i % 2 ? V{"estado"} : V({"estado", "musica"})) << i;
    }
    EXPECT_TRUE(b.ciudades.empty());
    EXPECT_TRUE(b.en_vivo_llamadas.empty());
    EXPECT_EQ(b.polls_avisos, 0);
    EXPECT_EQ(bucle.vuelta(), 6);
}

TEST(Empuje, ProgramaDelanteYRecientes) {
    Banco b;
    // Of the ten ticks seven are news: a, b, a, c, d, e and f. The third and fourth have no
    // program, and the fifth repeats b.exe, the last one announced.
    b.apps = {"a.exe", "b.exe", std::nullopt, "", "b.exe", "a.exe", "c", "d", "e", "f"};
    Bucle bucle(b.f, b.vista);
    std::vector<Json> recientes;
    for (int i = 0; i < 10; ++i) {
        b.tick(bucle);
        for (const auto& m : b.enviados)
            if (m["tipo"] == "app_activa") recientes.push_back(m["recientes"]);
        b.enviados.clear();
    }
    // Nothing in front, or an empty name, changes nothing: b.exe coming back is no news.
    ASSERT_EQ(recientes.size(), 7u);
    EXPECT_EQ(recientes[0], Json({"a.exe"}));
    EXPECT_EQ(recientes[1], Json({"b.exe", "a.exe"}));
    // A program seen before moves to the front instead of appearing twice.
    EXPECT_EQ(recientes[2], Json({"a.exe", "b.exe"}));
    // The list holds five at most: f.exe's place is made by dropping b.exe, the one used longest
    // ago.
    EXPECT_EQ(recientes[6], Json({"f", "e", "d", "c", "a.exe"}));
}

TEST(Empuje, CancionConPortadaSoloAlCambiar) {
    Banco b;
    b.cancion = {{"titulo", "Uno"}, {"artista", "A"}, {"app", "Spotify"}, {"sonando", true}};
    Bucle bucle(b.f, b.vista);
    // Runs two ticks, so each call starts on an even turn, the kind that carries the song. With a
    // single tick, every other call would find no musica message and return null.
    auto musica = [&] {
        b.tick(bucle);
        Json d;
        for (const auto& m : b.enviados)
            if (m["tipo"] == "musica") d = m["datos"];
        b.enviados.clear();
        b.tick(bucle);  // odd: no song
        b.enviados.clear();
        return d;
    };
    EXPECT_TRUE(musica().contains("portada"));
    EXPECT_FALSE(musica().contains("portada"));
    b.cancion["sonando"] = false;  // paused: same session, no new cover
    EXPECT_FALSE(musica().contains("portada"));
    b.cancion["titulo"] = "Dos";
    EXPECT_TRUE(musica().contains("portada"));
    Json antes = b.cancion;
    b.cancion = nullptr;
    EXPECT_TRUE(musica().is_null());
    b.cancion = antes;  // the same song after a tick without a session
    EXPECT_TRUE(musica().contains("portada"));
    // An even tick reads first without the cover and reads again with it only if the song is new.
    // The six calls thus give: false, true for the first song; false; false when paused; false,
    // true for the new title; false with no session; false, true when it returns. Losing the
    // session makes the loop forget the song.
    EXPECT_EQ(b.portadas, (std::vector<bool>{false, true, false, false, false, true, false, false, true}));
}

TEST(Empuje, EstadoDeObsCuandoCambia) {
    Banco b;
    b.paginas(Json::array({{{"accion", "obs_micro"}, {"valor", "Mic/Aux"}},
                           {{"accion", "obs_micro"}},
                           {{"accion", "obs_micro"}, {"valor", "Mic/Aux"}}}));
    b.cfg["obs"] = {{"puerto", 4455}};
    b.obs = {{"grabando", false}, {"directo", false}, {"silenciados", Json::array()}};
    Bucle bucle(b.f, b.vista);
    std::vector<Json> obs;
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            b.tick(bucle);
            for (const auto& m : b.enviados)
                if (m["tipo"] == "obs") obs.push_back(m["datos"]);
            b.enviados.clear();
        }
    };
    ticks(4);
    ASSERT_EQ(obs.size(), 1u);
    EXPECT_EQ(b.obs_pedidos.size(), 2u);  // even ticks only
    // The request holds the obs section and one entry per obs_micro button, in page order. Repeats
    // are kept and a button without valor still counts, so three buttons give three entries.
    EXPECT_EQ(b.obs_pedidos[0], Json::array({{{"puerto", 4455}}, {"Mic/Aux", "", "Mic/Aux"}}));
    b.obs = {{"directo", false}, {"grabando", false}, {"silenciados", Json::array()}};  // same state, other key order
    ticks(2);
    EXPECT_EQ(obs.size(), 1u);
    b.obs = nullptr;  // OBS closes
    // Turns 6 and 8 both read null, but only the first differs from what was last sent, so a
    // single null message goes out.
    ticks(4);
    ASSERT_EQ(obs.size(), 2u);
    EXPECT_TRUE(obs[1].is_null());
}

TEST(Empuje, ListasDeLaVista) {
    Banco b;
    b.cfg.erase("ciudad");
    Bucle bucle(b.f, b.vista);
    b.vista->poner("musica");
    b.tick(bucle);
    // The musica view adds the mixer list on the even turn; the odd turn after it brings only
    // estado.
    EXPECT_EQ(b.tipos(), V({"estado", "musica", "mezclador"}));
    b.tick(bucle);
    EXPECT_EQ(b.tipos(), V({"estado"}));
    b.vista->poner("mezclador");
    b.tick(bucle);
    // Checked by position before tipos() empties the list. The message gathers the general volume,
    // the microphone and the mixer's programs.
    EXPECT_EQ(b.enviados[2], (Json{{"tipo", "mesa"}, {"general", 40}, {"micro", true}, {"apps", b.f.mezclador()}}));
    EXPECT_EQ(b.tipos(), V({"estado", "musica", "mesa"}));
    b.vista->poner("procesos");
    // Covers turns 3 to 6; the process list is due on turns divisible by three, here 3 and 6.
    for (int i = 3; i < 7; ++i) {
        b.tick(bucle);
        auto t = b.tipos();
        EXPECT_EQ(std::count(t.begin(), t.end(), "procesos"), i % 3 == 0 ? 1 : 0) << i;
    }
    b.vista->poner("obs");
    b.cfg["obs"] = {{"puerto", 1}};
    // Turns 7 and 8, one odd and one even: unlike the mixer, the OBS page goes out on both.
    b.tick(bucle);
    b.tick(bucle);
    auto t = b.tipos();
    EXPECT_EQ(std::count(t.begin(), t.end(), "obs_pagina"), 2);
    b.tick(bucle);
    // obs_foto echoes its arguments, so this shows that it gets the obs section of the
    // configuration and the result of obs_opciones.
    EXPECT_EQ(b.enviados.back()["datos"],
              (Json{{"conectado", false}, {"seccion", {{"puerto", 1}}}, {"opciones", {{"escenas", true}}}}));
    // A view name with no list of its own adds nothing to the usual messages.
    b.vista->poner("otra");
    b.enviados.clear();
    b.tick(bucle);
    EXPECT_EQ(b.tipos(), V({"estado", "musica"}));
}

TEST(Empuje, TiempoCadaSeiscientasVueltas) {
    Banco b;
    b.cfg["ciudad"] = "Madrid";
    Bucle bucle(b.f, b.vista);
    int tiempos = 0;
    // These 1201 ticks include turns 0, 600 and 1200, hence three weather messages and three
    // readings.
    for (int i = 0; i <= 1200; ++i) {
        b.tick(bucle);
        for (const auto& m : b.enviados) tiempos += m["tipo"] == "tiempo";
        b.enviados.clear();
    }
    EXPECT_EQ(tiempos, 3);
    EXPECT_EQ(b.ciudades, (std::vector<std::string>{"Madrid", "Madrid", "Madrid"}));

    // A report not found is not sent, and the one held stays for the tiles.
    Banco c;
    c.cfg["ciudad"] = "Madrid";
    c.paginas(Json::array({Banco::boton("tiempo")}));
    c.tiempo = nullptr;
    Bucle otro(c.f, c.vista);
    c.tick(otro);
    EXPECT_EQ(c.tipos(), V({"estado", "musica", "en_vivo"}));
    // The tile still gets its live message, with a null report, since no earlier one was held.
    EXPECT_TRUE(c.en_vivo_llamadas[0].second["tiempo"].is_null());
}

TEST(Empuje, UnaVueltaSinEsperasOSeDeshace) {
    // The first tick reads the weather, which may wait: on the loop it is
    // undone whole, and the same tick where waiting is fine sends it all.
    Banco b;
    b.apps = {"code.exe"};
    Bucle bucle(b.f, b.vista);
    EXPECT_FALSE(b.tick_sin_bloquear(bucle));
    EXPECT_EQ(b.falta, Lectura::TIEMPO);
    EXPECT_TRUE(b.enviados.empty());
    // The source was not even called: the tick stops on reaching a reading that may wait, and does
    // not start it.
    EXPECT_TRUE(b.ciudades.empty());
    EXPECT_EQ(bucle.vuelta(), 0);
    b.tick(bucle);
    // app_activa is here although the undone tick had already seen code.exe. Had that tick left
    // its state behind, the program would no longer be news and the tablet would miss it.
    EXPECT_EQ(b.tipos(), V({"app_activa", "estado", "musica", "tiempo"}));

    // The next needs nothing that waits and runs there, as `tick` would.
    EXPECT_TRUE(b.tick_sin_bloquear(bucle));
    EXPECT_EQ(b.tipos(), V{"estado"});
    EXPECT_EQ(bucle.vuelta(), 2);

    // The OBS page asks OBS itself: never on the loop.
    b.vista->poner("obs");
    // Turn 2 would also send estado and musica, but neither goes out alone: the tick is all or
    // nothing.
    EXPECT_FALSE(b.tick_sin_bloquear(bucle));
    EXPECT_EQ(b.falta, Lectura::PAGINA_OBS);
    EXPECT_TRUE(b.enviados.empty());
    b.tick(bucle);
    EXPECT_EQ(b.tipos(), V({"estado", "musica", "obs_pagina"}));
}

TEST(Empuje, SinLecturasDelPeriodoNiSeIntentaEnElBucle) {
    // While the period's shared readings are not taken yet, the loop is not
    // even tried: nothing is read there and the turn stays.
    Banco b;
    b.apps = {"code.exe"};
    bool al_dia = false;
    b.f.compartidas_al_dia = [&] { return al_dia; };
    Bucle bucle(b.f, b.vista);
    // The blocking tick runs although al_dia is false; the flag only holds back the attempt on the
    // loop. It also gets the first weather reading out of the way, which would otherwise be
    // lacking below.
    b.tick(bucle);
    b.enviados.clear();
    const auto apps_leidas = b.llamadas_app;
    EXPECT_FALSE(b.tick_sin_bloquear(bucle));
    EXPECT_EQ(b.falta, Lectura::COMPARTIDAS);
    // An undone tick could have read the program in front before stopping; the equal count shows
    // that this one stopped before any reading.
    EXPECT_EQ(b.llamadas_app, apps_leidas);
    EXPECT_TRUE(b.enviados.empty());
    EXPECT_EQ(bucle.vuelta(), 1);
    al_dia = true;
    EXPECT_TRUE(b.tick_sin_bloquear(bucle));
    EXPECT_EQ(b.tipos(), V{"estado"});
    EXPECT_EQ(bucle.vuelta(), 2);
}

TEST(Empuje, PedidosDeLosBotones) {
    Json cfg = {{"paginas", Json::array({
                                {{"botones", Json::array({Banco::boton("disco", "D"), Banco::boton("cpu"),
                                                          Banco::boton("hora"), Banco::boton("ping", "127.0.0.1"),
                                                          Banco::boton("cpu"), Banco::boton("no_existe")})}},
                                {{"nombre", "sin botones"}},
                                "rota",
                                {{"botones", Json::array({Banco::boton("disco", "C"),
                                                          Banco::boton("disco", "D"),
                                                          {{"en_vivo", Json::object()}},
                                                          {{"en_vivo", "cpu"}}})}},
                            })}};
    // The result is sorted by type and then parameter, without repeats: cpu and disco D appear
    // twice in the pages but once here. The clock and the unknown type are left out, and the
    // malformed pages and tiles are skipped without an error.
    EXPECT_EQ(pedidos_de(cfg),
              (std::vector<en_vivo::Pedido>{{"cpu", ""}, {"disco", "C"}, {"disco", "D"}, {"ping", "127.0.0.1"}}));
    EXPECT_TRUE(pedidos_de(Json::object()).empty());
}

TEST(Empuje, ValoresEnVivo) {
    Banco b;
    b.paginas(Json::array({Banco::boton("cpu"), Banco::boton("hora")}));
    // Only the first tick sees a program; all later ones see none in front.
    b.apps = {"code.exe", std::nullopt};
    b.cancion = {{"titulo", "Uno"}, {"artista", "A"}};
    b.obs = {{"grabando", true}};
    Bucle bucle(b.f, b.vista);
    b.tick(bucle);
    EXPECT_EQ(b.tipos(), V({"app_activa", "estado", "musica", "obs", "tiempo", "en_vivo"}));
    ASSERT_EQ(b.en_vivo_llamadas.size(), 1u);
    EXPECT_EQ(
        json::escribir_compacto(b.en_vivo_llamadas[0].second),
        R"({"cpu":36,"ram":38,"volumen":40,"cancion":{"titulo":"Uno","artista":"A"},"app":"code.exe","obs":{"grabando":true},"tiempo":{"ciudad":"Madrid","ahora":{"temp":21}}})");
    // The tile values above come from readings the tick had already taken for its own messages.
    EXPECT_TRUE(b.lecturas.empty());  // no extra readings for these tiles
    b.tick(bucle);
    b.tick(bucle);
    // The last program seen stays when nothing is in front.
    EXPECT_EQ(b.en_vivo_llamadas[1].second["app"], "code.exe");

    b.paginas(
        Json::array({Banco::boton("volumen_app", "spotify.exe"), Banco::boton("micro"), Banco::boton("no_molestar")}));
    b.tick(bucle);
    b.tick(bucle);
    // Each of the three tiles needs a reading of its own. Two ticks take each just once, as live
    // values are not gathered on every turn.
    EXPECT_EQ(b.lecturas, V({"mezclador", "micro", "no_molestar"}));
    EXPECT_TRUE(b.en_vivo_llamadas.back().second["no_molestar"].get<bool>());

    // Switch off, or only the tablet's own tiles: no message and no readings.
    b.cfg["ajustes"] = {{"funciones", {{"en_vivo", false}}}};
    b.lecturas.clear();
    b.tick(bucle);
    b.tick(bucle);
    b.cfg.erase("ajustes");
    b.paginas(Json::array({Banco::boton("hora"), Banco::boton("pomodoro")}));
    b.tick(bucle);
    EXPECT_TRUE(b.lecturas.empty());
    // The three calls come from the first five ticks; the ticks since then have added none.
    EXPECT_EQ(b.en_vivo_llamadas.size(), 3u);
}

TEST(Empuje, AvisosEnLasVueltasImpares) {
    Banco b;
    // The feature is on but its list of apps is empty, so both conditions can be tested apart.
    b.cfg["ajustes"] = {{"funciones", {{"avisos", true}}}, {"avisos", {{"apps", Json::array()}, {"vibrar", false}}}};
    Bucle bucle(b.f, b.vista);
    b.tick(bucle);
    b.tick(bucle);
    EXPECT_EQ(b.polls_avisos, 0);  // no apps chosen: nothing is polled
    b.cfg["ajustes"]["avisos"]["apps"] = {"WhatsApp"};
    b.avisos = Json::array({{{"app", "WhatsApp"}, {"titulo", "Ana"}, {"texto", "Hola"}, {"vibrar", true}},
                            {{"app", "WhatsApp"}, {"titulo", "Luis"}, {"texto", "¿Vienes?"}}});
    b.tick(bucle);  // even
    EXPECT_EQ(b.polls_avisos, 0);
    b.enviados.clear();
    // Turn 3, the first odd one with an app chosen: the poll happens and both waiting notices go
    // out after estado, in order.
    b.tick(bucle);
    EXPECT_EQ(b.polls_avisos, 1);
    ASSERT_EQ(b.enviados.size(), 3u);
    // The vibrar setting wins over the notice: the source said true, the configuration says false,
    // and false is sent.
    EXPECT_EQ(json::escribir_compacto(b.enviados[1]),
              R"({"tipo":"aviso_pc","app":"WhatsApp","titulo":"Ana","texto":"Hola","vibrar":false})");
    EXPECT_EQ(b.enviados[2]["titulo"], "Luis");
}

TEST(Empuje, VersionNuevaUnaVezPorValor) {
    Banco b;
    Bucle bucle(b.f, b.vista);
    int avisadas = 0;
    auto tick = [&] {
        b.tick(bucle);
        for (const auto& m : b.enviados) avisadas += m["tipo"] == "version_nueva";
        b.enviados.clear();
    };
    tick();
    b.version = "1.0";
    // The second tick with 1.0 adds no message; only the change to 1.1 does, which makes two.
    tick();
    tick();
    b.version = "1.1";
    tick();
    EXPECT_EQ(avisadas, 2);
}

TEST(Empuje, PrimeraVueltaCompleta) {
    Banco b;
    b.apps = {"code.exe"};
    b.cancion = {{"titulo", "Uno"}, {"artista", "A"}};
    b.obs = {{"grabando", true}};
    b.version = "2.0";
    b.paginas(Json::array({Banco::boton("cpu")}));
    b.vista->poner("procesos");
    Bucle bucle(b.f, b.vista);
    b.tick(bucle);
    // Every kind of message due on turn 0 at once, to fix the order in which one tick sends them.
    EXPECT_EQ(b.tipos(),
              V({"app_activa", "estado", "musica", "procesos", "obs", "tiempo", "en_vivo", "version_nueva"}));
}

TEST(Empuje, SupervisorReintentaTrasUnError) {
    pruebas::CarpetaTemporal carpeta;
    registro::abrir(carpeta / "servidor.log");
    Banco b;
    b.apps = {"code.exe"};
    b.cfg = nullptr;  // the configuration cannot be read
    bool en_conectadas = true;
    // The two conditions are separate: the first tells whether the tablet is still in the
    // connected set, the second whether its socket is open.
    Tarea t(
        b.f, b.entregar(), b.vista, [&] { return en_conectadas; }, [] { return true; });
    using T = Tarea::Paso::Tipo;
    EXPECT_EQ(t.siguiente().tipo, T::TICK);
    // The failure does not leave tick(): the Tarea logs it, and the next siguiente() asks for a
    // longer pause.
    t.tick();
    // What went out before the failing read stays sent.
    EXPECT_EQ(b.tipos(), V({"app_activa", "estado", "musica"}));
    auto p = t.siguiente();
    EXPECT_EQ(p.tipo, T::PAUSA);
    EXPECT_EQ(p.espera, std::chrono::milliseconds(2000));
    // A fresh run: everything anew, so the program in front is announced again.
    EXPECT_EQ(t.siguiente().tipo, T::TICK);
    // Cancelled between being told to tick and ticking: the tick must send nothing, even though
    // the configuration can be read again.
    t.cancelar();
    b.cfg = {{"paginas", Json::array()}};
    t.tick();
    EXPECT_TRUE(b.enviados.empty());
    EXPECT_EQ(t.siguiente().tipo, T::FIN);
    registro::cerrar();
    const std::string log = pruebas::leer(carpeta / "servidor.log");
    EXPECT_NE(log.find("INFO Datos en directo: ErrorJson: Documento JSON no válido"), std::string::npos) << log;
    // Searches again from one past the first match: the failure is logged once, and the
    // cancellation adds no line.
    EXPECT_EQ(log.find("Datos en directo", log.find("Datos en directo") + 1), std::string::npos);

    Banco c;
    Tarea u(
        c.f, c.entregar(), c.vista, [&] { return en_conectadas; }, [] { return true; });
    EXPECT_EQ(u.siguiente().tipo, T::TICK);
    u.tick();
    // The usual pause after a good tick is one second, against two after a failure.
    EXPECT_EQ(u.siguiente().espera, std::chrono::milliseconds(1000));
    EXPECT_EQ(u.siguiente().tipo, T::TICK);
    u.tick();
    c.cfg = nullptr;
    u.tick();
    EXPECT_EQ(u.siguiente().tipo, T::PAUSA);
    // The connected set is looked at again after the pause, so a tablet that left meanwhile gets
    // no fresh run.
    en_conectadas = false;  // gone from the connected set while waiting
    EXPECT_EQ(u.siguiente().tipo, T::FIN);
}

TEST(Empuje, FinTranquiloAlIrseLaTablet) {
    pruebas::CarpetaTemporal carpeta;
    registro::abrir(carpeta / "servidor.log");
    using T = Tarea::Paso::Tipo;
    {
        // The send fails because the tablet went away.
        Banco b;
        // Counts across deliveries, so the throw comes at the second message however they are
        // grouped. The count staying at 2 shows that nothing was sent after it.
        int enviados = 0;
        Tarea t(
            b.f,
            [&](std::vector<Json> ms) {
                for (std::size_t i = 0; i < ms.size(); ++i)
                    if (++enviados == 2) throw Desconectada();
            },
            b.vista, [] { return true; }, [] { return true; });
        t.siguiente();
        t.tick();
        EXPECT_EQ(enviados, 2);
        EXPECT_EQ(t.siguiente().tipo, T::FIN);
    }
    {
        // Any error after the socket closed.
        Banco b;
        bool abierta = true;
        Tarea t(
            b.f,
            [&](std::vector<Json>) {
                // Closed before throwing, so the Tarea finds the socket shut when it handles the
                // error and ends instead of pausing to retry.
                abierta = false;
                throw std::runtime_error("broken pipe");
            },
            b.vista, [] { return true; }, [&] { return abierta; });
        t.siguiente();
        t.tick();
        EXPECT_EQ(t.siguiente().tipo, T::FIN);
    }
    {
        // Not in the connected set: nothing runs.
        Banco b;
        Tarea t(
            b.f, b.entregar(), b.vista, [] { return false; }, [] { return true; });
        EXPECT_EQ(t.siguiente().tipo, T::FIN);
        EXPECT_TRUE(b.enviados.empty());
    }
    {
        // Cancelled during a reading: its result is dropped and nothing more goes out.
        Banco b;
        // The source needs the Tarea, which is built from that source, so the pointer is set
        // afterwards and before the first tick.
        Tarea* pt = nullptr;
        b.f.leer_volumen = [&] {
            pt->cancelar();
            return Json(10);
        };
        Tarea t(
            b.f, b.entregar(), b.vista, [] { return true; }, [] { return true; });
        pt = &t;
        t.siguiente();
        t.tick();
        EXPECT_TRUE(b.enviados.empty());
        EXPECT_EQ(t.siguiente().tipo, T::FIN);
    }
    registro::cerrar();
    // None of the four endings counts as a failure, so the log must hold no line about them.
    EXPECT_EQ(pruebas::leer(carpeta / "servidor.log").find("Datos en directo"), std::string::npos);
}

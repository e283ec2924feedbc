// The tablet as mixer, media remote, notification mirror and task manager,
// against the running program: with the fake desktop, with the real sound
// server's client against a private PulseAudio, and with the real media
// session and notification mirror against a private session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/dbus_privado.hpp"
#include "apoyo/http_falso.hpp"
#include "apoyo/pulse_privado.hpp"
#include "apoyo/sonido_de_ejemplo.hpp"
#include "comun/base64.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

namespace {

// Plays one or two tablets against the running program and compares the messages they receive with
// what happened on the PC side. arrancar() writes the desktop state and a configuration with a
// known key and then starts the program, so whatever a test puts in p.entorno has to be there
// before it. tableta() pairs a client, and hasta() picks the awaited kind of message out of the
// stream of pushed ones. Effects are read back with acciones() from the fake desktop's record, or
// from the private sound server, the private bus and the saved files.
class Sonido : public ::testing::Test {
protected:
    // Starts from the default configuration, so a test names only what it changes. `ajustes`
    // replaces the whole default block and is not merged with it; a null value leaves the default
    // in place. A fatal failure in here ends this helper, not the test that called it.
    void arrancar(const Json& estado, const Json& ajustes = Json()) {
        poner_estado(estado);
        Json cfg = json::leer(leer(p / "config_por_defecto.json"));
        cfg["clave"] = clave;
        if (!ajustes.is_null()) cfg["ajustes"] = ajustes;
        escribir(p / "config.json", json::escribir(cfg, 2) + "\n");
        p.arrancar();
        ASSERT_TRUE(p.esperar_en_log("arrancado")) << p.log();
    }
    // Also used while the program runs: the changed file is how a test makes something happen on
    // the desktop.
    void poner_estado(const Json& estado) { escribir(p / "falsa" / "estado.json", json::escribir(estado, 2)); }
    // Reads the config message that answers the key. A later hasta(..., "config") therefore waits
    // for a new one.
    std::unique_ptr<ClienteWs> tableta() {
        auto ws = std::make_unique<ClienteWs>(p.puerto());
        ws->enviar({{"clave", clave}});
        auto c = ws->recibir();
        EXPECT_TRUE(c && (*c)["tipo"] == "config") << p.log();
        return ws;
    }
    // The next message of `tipo`, skipping the others.
    static std::optional<Json> hasta(ClienteWs& ws, const std::string& tipo, std::chrono::milliseconds limite = 5s) {
        // One deadline for the whole search: a steady flow of other messages cannot stretch it.
        // What is skipped is gone, so a test has to ask for the kinds of message in the order in
        // which they arrive.
        const auto fin = Reloj::now() + limite;
        while (Reloj::now() < fin) {
            auto m = ws.recibir(std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now()));
            if (!m) return std::nullopt;
            if ((*m)["tipo"] == tipo) return m;
        }
        return std::nullopt;
    }
    // Both tablets' loops have polled once (tick 1) when their third state arrives.
    static void hasta_la_primera_vuelta(ClienteWs& a, ClienteWs& b) {
        // ASSERT leaves only this helper, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop the test as well.
        for (auto* ws : {&a, &b})
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(hasta(*ws, "estado"));
    }
    // The push loop's period, a quarter of a second here: the tests of the
    // notification mirror wait on its polls, one every other tick.
    static constexpr std::chrono::milliseconds PERIODO{250};
    // Has to run before arrancar(), as a process receives its environment when it starts.
    void periodo_corto() { p.entorno["KESTRIN_PRUEBA_TICK_MS"] = std::to_string(PERIODO.count()); }
    // `esperado` reaches each tablet once: the next poll brings nothing again
    // (the second tablet's messages of the same time are waiting by then).
    void una_vez_a_cada_una(ClienteWs& a, ClienteWs& b, const Json& esperado) {
        for (auto* ws : {&a, &b}) {
            auto m = hasta(*ws, "aviso_pc");
            ASSERT_TRUE(m) << p.log();
            EXPECT_EQ(*m, esperado);
        }
        // With a poll every other tick, polls are 500 ms apart. The wait is 625 ms, so one whole
        // poll fits in it with 125 ms to spare.
        EXPECT_FALSE(hasta(a, "aviso_pc", PERIODO * 5 / 2));
        EXPECT_FALSE(hasta(b, "aviso_pc", 200ms));
    }
    // The recorded actions of one kind, once there are at least `n`.
    Json acciones(const std::string& que, std::size_t n = 1) {
        // When the five seconds run out, the result is whatever was found, perhaps nothing, and no
        // failure is raised here: the caller's comparison does that. With n = 0 the file is read
        // once without waiting, which suits a check that something did not happen.
        Json r = Json::array();
        const auto fin = Reloj::now() + 5s;
        while (Reloj::now() < fin) {
            // Emptied on each round because the file is read again from its beginning; otherwise
            // the earlier lines would be counted twice.
            r = Json::array();
            const std::string todo = leer(p / "falsa" / "acciones.jsonl");
            std::size_t a = 0;
            // Only lines that end in a line break are parsed. If the program is halfway through
            // writing the last one, that line waits for the next round.
            for (auto b = todo.find('\n'); b != std::string::npos; a = b + 1, b = todo.find('\n', a)) {
                Json l = json::leer(std::string_view(todo).substr(a, b - a));
                if (l["que"] == que) r.push_back(l);
            }
            if (r.size() >= n) break;
            std::this_thread::sleep_for(20ms);
        }
        return r;
    }
    Programa p;
    std::string clave = "ABC123";
};

}  // namespace

TEST_F(Sonido, MezcladorVolumenYMusica) {
    arrancar(escritorio_con_sonido());
    auto ws = tableta();
    auto estado = hasta(*ws, "estado");
    ASSERT_TRUE(estado);
    EXPECT_EQ((*estado)["volumen"], 38);
    auto musica = hasta(*ws, "musica");
    ASSERT_TRUE(musica);
    EXPECT_EQ((*musica)["datos"]["app"], "Spotify");

    ws->enviar({{"tipo", "vista"}, {"valor", "mezclador"}});
    auto mesa = hasta(*ws, "mesa");
    ASSERT_TRUE(mesa);
    EXPECT_EQ(*mesa, (Json{{"tipo", "mesa"}, {"general", 38}, {"micro", false}, {"apps", FILAS_DE_EJEMPLO()}}));

    // Out of range on purpose: 150 is cut to 100, which the desktop receives as level 1.0.
    ws->enviar({{"tipo", "volumen"}, {"valor", 150}});
    EXPECT_EQ(acciones("volumen"), Json::parse(R"([{"que":"volumen","nivel":1.0}])"));
    ws->enviar({{"tipo", "silenciar_app"}, {"proceso", "obs64.exe"}});
    // One program, two sessions, and opposite values: each session is switched by itself, not set
    // to a common state.
    EXPECT_EQ(acciones("silencio_app", 2), Json::parse(R"([{"que":"silencio_app","sesion":"s1","silencio":false},
        {"que":"silencio_app","sesion":"s4","silencio":true}])"));
    ws->enviar({{"tipo", "musica"}, {"accion", "siguiente"}});
    EXPECT_EQ(acciones("medios"), Json::parse(R"([{"que":"medios","orden":"siguiente"}])"));

    // A level that is no number ends that tablet's connection, and no other.
    auto otra = tableta();
    otra->enviar({{"tipo", "volumen"}, {"valor", "40.5"}});
    EXPECT_NE(otra->esperar_cierre(), -1);
    EXPECT_TRUE(p.esperar_en_log("Conexión: Ese volumen no es un número entero: 40.5")) << p.log();
    // The first tablet asks for something after the other was cut off, to show that its own
    // connection is still served.
    ws->enviar({{"tipo", "recargar"}});
    EXPECT_TRUE(hasta(*ws, "config"));
    EXPECT_EQ(acciones("tecla", 0), Json::array());
    // Still the single record from the 150 above: the rejected level did not reach the desktop.
    EXPECT_EQ(acciones("volumen").size(), 1u);
}

TEST_F(Sonido, CadaTabletaRecibeElAvisoNuevoUnaVez) {
    // Already on the desktop when the program starts, so it must not be announced.
    const Json viejo = {{"id", 1}, {"app", "WhatsApp"}, {"textos", {"Viejo", "ya estaba"}}};
    Json e = escritorio_con_sonido();
    e["notificaciones"] = {{"acceso", "si"}, {"lista", Json::array({viejo})}};
    periodo_corto();
    // Both are needed for this test: the function switched on, and the app among the chosen ones.
    arrancar(e, {{"funciones", {{"avisos", true}}}, {"avisos", {{"apps", {"WhatsApp"}}}}});
    auto a = tableta();
    auto b = tableta();
    // The new notification may only appear after the first poll. Before that it could be taken for
    // one that was already there, and nothing would be sent.
    ASSERT_NO_FATAL_FAILURE(hasta_la_primera_vuelta(*a, *b));
    // The app is matched without regard to case, but the message keeps the spelling of the
    // notification. Of the four texts the first becomes the title, the second and third are
    // joined, and "D" is left out.
    e["notificaciones"]["lista"].push_back({{"id", 2}, {"app", "whatsapp"}, {"textos", {"A", "B", "C", "D"}}});
    poner_estado(e);
    una_vez_a_cada_una(
        *a, *b, {{"tipo", "aviso_pc"}, {"app", "whatsapp"}, {"titulo", "A"}, {"texto", "B · C"}, {"vibrar", true}});
}

TEST_F(Sonido, CerrarProcesoAvisaYMedioSegundoDespuesLaLista) {
    arrancar(escritorio_con_sonido());
    auto ws = tableta();
    ws->enviar({{"tipo", "cerrar_proceso"}, {"nombre", "obs64.exe"}});
    auto aviso = hasta(*ws, "aviso");
    // The clock starts when the notice has been read, which can be later than when it was sent.
    // That is why the check below asks for 400 ms and not the full half second.
    const auto cuando = Reloj::now();
    ASSERT_TRUE(aviso);
    EXPECT_EQ((*aviso)["texto"], "Cerrado obs64.exe");
    auto lista = hasta(*ws, "procesos");
    ASSERT_TRUE(lista);
    EXPECT_GE(Reloj::now() - cuando, 400ms);
    EXPECT_EQ((*lista)["lista"].size(), 3u);
    // The tablet sent only a name; the pid was added on the PC side.
    EXPECT_EQ(acciones("cerrar_proceso"), Json::parse(R"([{"que":"cerrar_proceso","pid":200,"nombre":"obs64.exe"}])"));
}

TEST_F(Sonido, ContraUnPulseAudioPrivado) {
    PulsePrivado pulse;
    // A machine where the private server cannot run skips the test with the reason, and does not
    // fail it.
    if (!pulse.listo()) GTEST_SKIP() << "Sin PulseAudio privado: " << pulse.motivo();
    // PulseAudio counts 65536 as 100 %, so 24576 is 37.5 %, which the tablet must see as 38.
    ASSERT_TRUE(pulse.pactl({"set-sink-volume", PulsePrivado::SALIDA, "24576"}));
    auto discord = pulse.reproducir("Discord.exe", 0.6);
    auto obs = pulse.reproducir("obs64.exe", 0.3);
    auto obs2 = pulse.reproducir("obs64.exe", 0.9);
    auto setup = pulse.reproducir("setup.EXE", 0.5);
    ASSERT_TRUE(discord && obs && obs2 && setup);
    // One of the two obs64.exe streams starts muted and the other does not, so that switching them
    // gives a different result for each.
    ASSERT_TRUE(pulse.pactl({"set-sink-input-mute", *obs, "1"}));
    p.entorno["KESTRIN_PLATAFORMA"] = "linux";
    p.entorno["PULSE_SERVER"] = pulse.servidor();
    // No bus listens at this path, which keeps the test away from the session bus of whoever runs
    // it.
    p.entorno["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (p / "sin_bus").string();
    arrancar(Json::object());
    auto ws = tableta();
    auto estado = hasta(*ws, "estado");
    ASSERT_TRUE(estado);
    EXPECT_EQ((*estado)["volumen"], 38);

    ws->enviar({{"tipo", "vista"}, {"valor", "mezclador"}});
    auto mesa = hasta(*ws, "mesa");
    ASSERT_TRUE(mesa);
    EXPECT_EQ((*mesa)["general"], 38);
    EXPECT_EQ((*mesa)["micro"], false);
    EXPECT_EQ((*mesa)["apps"], FILAS_DE_EJEMPLO());

    ws->enviar({{"tipo", "volumen"}, {"valor", 150}});
    ws->enviar({{"tipo", "silenciar_app"}, {"proceso", "obs64.exe"}});
    ws->enviar({{"tipo", "micro_alternar"}});
    // The answer to micro_alternar, past the pushed desks taken before it.
    std::optional<Json> tras_micro;
    // micro_alternar was sent last, so the first desk with the microphone muted also contains the
    // two changes before it. Earlier desks are dropped; if none fits in time, hasta() returns
    // nothing and the loop ends.
    while ((tras_micro = hasta(*ws, "mesa")) && (*tras_micro)["micro"] != true) {
    }
    ASSERT_TRUE(tras_micro);
    EXPECT_EQ((*tras_micro)["general"], 100);
    EXPECT_EQ((*tras_micro)["micro"], true);
    EXPECT_EQ((*tras_micro)["apps"][1]["silencio"], false);
    auto s = pulse.sesiones();
    // The server itself is asked: the muted stream now sounds and the other one is silent. With
    // one of them still sounding, the row sent to the tablet says not muted.
    EXPECT_FALSE(s[*obs].silencio);
    EXPECT_TRUE(s[*obs2].silencio);

    ws->enviar({{"tipo", "volumen"}, {"valor", "40.5"}});
    EXPECT_NE(ws->esperar_cierre(), -1);
    // The refused level left the output at the 100 % set earlier.
    EXPECT_DOUBLE_EQ(pulse.salida().first, 1.0);
}

TEST_F(Sonido, ContraUnBusDeSesionPrivado) {
    pruebas::BusPrivado bus;
    if (!bus.listo()) GTEST_SKIP() << "Sin bus de sesión privado: " << bus.motivo();
    ReproductorFalso spotify(bus.direccion(), "spotify", "Playing",
                             {{"xesam:title", "Canción"}, {"xesam:artist", {"Grupo"}}});
    // A second player, paused, so that the program has to choose: the song shown and the order to
    // skip must both belong to the one that is playing.
    ReproductorFalso pausado(bus.direccion(), "alfa", "Paused", {{"xesam:title", "Otra"}});
    auto avisos = servicio_de_avisos(bus.direccion());
    // This assignment replaces the whole environment map. periodo_corto() comes after it, because
    // an entry added earlier would be lost.
    p.entorno = {{"KESTRIN_PLATAFORMA", "linux"},
                 {"DBUS_SESSION_BUS_ADDRESS", bus.direccion()},
                 {"PULSE_SERVER", "unix:" + (p / "sin_pulse").string()},
                 {"DISPLAY", ""},
                 {"WAYLAND_DISPLAY", ""},
                 {"KESTRIN_BUS_SISTEMA", ""}};
    periodo_corto();
    arrancar(Json::object(), {{"funciones", {{"avisos", true}}}, {"avisos", {{"apps", {"WhatsApp"}}}}});
    auto a = tableta();
    auto b = tableta();
    auto musica = hasta(*a, "musica");
    ASSERT_TRUE(musica) << p.log();
    EXPECT_EQ((*musica)["datos"], Json::parse(R"({"titulo":"Canción","artista":"Grupo","app":"Spotify","sonando":true,
        "portada":null})"));
    a->enviar({{"tipo", "musica"}, {"accion", "siguiente"}});
    EXPECT_TRUE(spotify.servicio().esperar("Next")) << p.log();
    // Asked only after the playing one has received its order, so an order sent to the wrong
    // player has had its chance to show.
    EXPECT_EQ(pausado.servicio().llamadas("Next"), Json::array());

    // A new notification reaches each mirroring tablet once.
    ASSERT_NO_FATAL_FAILURE(hasta_la_primera_vuelta(*a, *b));
    auto programa = plataforma::dbus::abrir_en(bus.direccion());
    notificar(*programa, "WhatsApp", "A", "B");
    // Not among the chosen apps. If it were forwarded, the silence checked after the first notice
    // would be broken.
    notificar(*programa, "Telegram", "T", "no elegida");
    una_vez_a_cada_una(*a, *b,
                       {{"tipo", "aviso_pc"}, {"app", "WhatsApp"}, {"titulo", "A"}, {"texto", "B"}, {"vibrar", true}});
}

TEST_F(Sonido, TableroDeSonidosEntreTabletas) {
    // The path is compared in its encoded form, as it travels in the request; the saved file has a
    // real space in its name.
    HttpFalso web([](const PeticionFalsa& pet) {
        if (pet.ruta == "/Mi%20sonido.mp3") return RespuestaFalsa{200, "ID3 enlace", "audio/mpeg", {}};
        return RespuestaFalsa{404, "no", "text/plain", {}};
    });
    // The fake web server is on loopback, where links are refused otherwise, so this one address
    // and port is allowed before the start.
    p.entorno["KESTRIN_RED_PERMITIDA"] = "127.0.0.1:" + std::to_string(web.puerto());
    arrancar({{"reproductor", {{"dura", 0.1}}}});
    auto a = tableta();
    auto b = tableta();

    // The upload keeps only the file's own name and reaches every tablet.
    a->enviar({{"tipo", "sonido_subir"},
               {"nombre", "../../gong.mp3"},
               {"datos", "data:audio/mpeg;base64," + base64::codificar("ID3 gong")}});
    // hasta() throws away what comes before the notice, so for the uploading tablet the board has
    // to follow it.
    auto aviso = hasta(*a, "aviso");
    ASSERT_TRUE(aviso) << p.log();
    EXPECT_EQ((*aviso)["texto"], "Sonido guardado");
    const Json tablero = {{"tipo", "sonidos"},
                          {"lista", {{{"archivo", "gong.mp3"}, {"nombre", "gong"}}}},
                          {"cable", ""},
                          {"buscador", false}};
    for (auto* ws : {a.get(), b.get()}) {
        auto m = hasta(*ws, "sonidos");
        ASSERT_TRUE(m);
        EXPECT_EQ(*m, tablero);
    }
    EXPECT_EQ(leer(p / "sonidos" / "gong.mp3"), "ID3 gong");
    EXPECT_TRUE(std::filesystem::exists(p / "sonidos" / "LEEME.txt"));

    // Played, questioned once it is more than a second old, closed when it ended.
    a->enviar({{"tipo", "sonido_tocar"}, {"archivo", "gong.mp3"}, {"volumen", 70}});
    // The last orders come only after the sound has ended, so this waits for all five before
    // comparing them.
    const Json mci = acciones("mci", 5);
    ASSERT_EQ(mci.size(), 5u) << p.log();
    const std::string ruta = std::filesystem::canonical(p / "sonidos" / "gong.mp3").string();
    std::vector<std::string> ordenes;
    for (const auto& m : mci) ordenes.push_back(m["orden"]);
    EXPECT_EQ(ordenes,
              (std::vector<std::string>{"open \"" + ruta + "\" type mpegvideo alias kn1", "setaudio kn1 volume to 700",
                                        "play kn1", "status kn1 mode", "close kn1"}));

    // A link through the allowance, twice; a link to the PC itself is refused unasked.
    for (const char* esperado : {"Sonido guardado", "Sonido guardado", "Ese enlace no vale"}) {
        // The refused link has the same loopback address as the allowed one and differs in the
        // port, so the allowance covers just that port.
        const std::string url = std::string(esperado) == "Ese enlace no vale"
                                    ? "http://127.0.0.1:" + std::to_string(p.puerto()) + "/x.mp3"
                                    : web.url() + "/Mi%20sonido.mp3";
        a->enviar({{"tipo", "sonido_enlace"}, {"url", url}});
        auto m = hasta(*a, "aviso");
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)["texto"], esperado);
    }
    EXPECT_TRUE(std::filesystem::exists(p / "sonidos" / "Mi sonido.mp3"));
    EXPECT_TRUE(std::filesystem::exists(p / "sonidos" / "Mi sonido (2).mp3"));
    // The same link was fetched again the second time and stored under a numbered name, not over
    // the first file.
    EXPECT_EQ(web.peticiones().size(), 2u);
}

TEST_F(Sonido, BuscarEInstalarDeLaBiblioteca) {
    const std::string mp3 = "ID3 perro";
    // Declared before biblioteca, whose handler calls its url(). Objects are destroyed in reverse
    // order, so it outlives that handler.
    HttpFalso previas([&](const PeticionFalsa& pet) {
        if (pet.ruta == "/previews/11-hq.mp3") return RespuestaFalsa{200, mp3, "audio/mpeg", {}};
        return RespuestaFalsa{404, "no", "text/plain", {}};
    });
    HttpFalso biblioteca([&](const PeticionFalsa&) {
        return RespuestaFalsa{200,
                              R"({"results": [{"id": 11, "name": "Perro", "username": "ana",
                                 "license": "https://creativecommons.org/licenses/by/4.0/", "duration": 1.5,
                                 "previews": {"preview-hq-mp3": ")" +
                                  previas.url() + R"(/previews/11-hq.mp3"}}]})",
                              "application/json",
                              {}};
    });
    p.entorno["KESTRIN_CLAVE_FREESOUND"] = "CLAVE";
    p.entorno["KESTRIN_URL_SONIDOS"] = biblioteca.url();
    p.entorno["KESTRIN_URL_SONIDOS_PREVIAS"] = previas.url();
    p.entorno["KESTRIN_RED_PERMITIDA"] = "127.0.0.1:" + std::to_string(previas.puerto());
    arrancar(Json::object());
    // Paired by hand and not with tableta(), which would consume the config message examined here.
    ClienteWs ws(p.puerto());
    ws.enviar({{"clave", clave}});
    auto config = hasta(ws, "config");
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["freesound"], true);

    ws.enviar({{"tipo", "sonidos_buscar"}, {"texto", "perro"}, {"atribucion", true}});
    auto r = hasta(ws, "sonidos_resultados");
    ASSERT_TRUE(r) << p.log();
    ASSERT_EQ((*r)["lista"].size(), 1u);
    EXPECT_EQ((*r)["lista"][0]["licencia"], "CC-BY");
    // The key travels in the query of the search request, and the next check makes sure that it
    // does not end up in the log.
    EXPECT_NE(biblioteca.peticiones().at(0).ruta.find("&token=CLAVE"), std::string::npos);
    EXPECT_EQ(p.log().find("CLAVE"), std::string::npos);

    // The tablet returns the result just as it received it, so the search answer must hold
    // everything the installation needs.
    ws.enviar({{"tipo", "sonido_instalar"}, {"sonido", (*r)["lista"][0]}});
    auto aviso = hasta(ws, "aviso");
    ASSERT_TRUE(aviso);
    EXPECT_EQ((*aviso)["texto"], "Sonido instalado (autor: ana, nómbralo en tu directo)");
    auto tablero = hasta(ws, "sonidos");
    ASSERT_TRUE(tablero);
    EXPECT_EQ((*tablero)["lista"], (Json::array({{{"archivo", "Perro.mp3"}, {"nombre", "Perro"}}})));
    EXPECT_EQ((*tablero)["buscador"], true);
    EXPECT_EQ(leer(p / "sonidos" / "CREDITOS.txt"),
              "Perro.mp3 — «Perro» de ana (" + biblioteca.url().substr(7) + "/s/11) — licencia CC-BY\n");
}

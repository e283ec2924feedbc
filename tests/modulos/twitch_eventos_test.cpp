// The alert texts, and the EventSub listener against a fake EventSub and
// a fake Helix on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "apoyo/twitch_falso.hpp"
#include "modulos/twitch.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;

// Each row gives a type, its event and the expected text. Incomplete events still produce a text:
// an empty name counts as missing and becomes "Alguien", a gift without a total counts as 1,
// missing months show "?", and missing bits or viewers show 0. An anonymous flag wins over a name
// that is present, and an unlisted type is shown as its own name.
TEST(TwitchTextos, CadaAvisoConSuTexto) {
    const std::tuple<const char*, const char*, std::string> casos[] = {
        {"channel.follow", R"({"user_name": "Ana"})", "💜 Ana te sigue"},
        {"channel.follow", R"({"user_name": "", "from_broadcaster_user_name": ""})", "💜 Alguien te sigue"},
        {"channel.subscribe", R"({"user_name": "Ana", "is_gift": false})", "⭐ Ana se ha suscrito"},
        {"channel.subscribe", R"({"user_name": "Ana", "is_gift": true})", "⭐ Ana se ha suscrito (regalo)"},
        {"channel.subscription.gift", R"({"user_name": "Ana", "total": 5})", "🎁 Ana regala 5 subs"},
        {"channel.subscription.gift", R"({"user_name": "Ana"})", "🎁 Ana regala 1 subs"},
        {"channel.subscription.gift", R"({"user_name": "Ana", "is_anonymous": true, "total": 2})",
         "🎁 Anónimo regala 2 subs"},
        {"channel.subscription.message", R"({"user_name": "Ana", "cumulative_months": 7})", "⭐ Ana renueva (7 meses)"},
        {"channel.subscription.message", R"({"user_name": "Ana"})", "⭐ Ana renueva (? meses)"},
        {"channel.cheer", R"({"user_name": "Ana", "bits": 100})", "💎 Ana: 100 bits"},
        {"channel.cheer", R"({"user_name": "Ana", "is_anonymous": true})", "💎 Anónimo: 0 bits"},
        {"channel.raid", R"({"from_broadcaster_user_name": "Luis", "viewers": 12})", "🚀 Raid de Luis con 12 personas"},
        {"channel.raid", R"({"from_broadcaster_user_name": "Luis"})", "🚀 Raid de Luis con 0 personas"},
        {"channel.ban", R"({"user_name": "Ana"})", "channel.ban"},
    };
    for (const auto& [tipo, evento, texto] : casos)
        EXPECT_EQ(twitch::texto_evento(tipo, Json::parse(evento)), texto) << evento;
    // The emoji are single characters, the stars the same one.
    EXPECT_EQ(twitch::texto_evento("channel.subscribe", Json::object()).substr(0, 4), "\u2B50 ");
    // The lengths are in UTF-8 bytes: the star takes 3 and the heart 4, plus the space. An added
    // variation selector would push the space out of the prefix and fail the comparison.
    EXPECT_EQ(twitch::texto_evento("channel.follow", Json::object()).substr(0, 5), "\U0001F49C ");
}

// The order matters: the listener sends its requests in it, and the tests below pick entries by
// index.
TEST(TwitchTextos, SeisSuscripcionesEnOrden) {
    std::vector<std::string> tipos;
    for (const auto& s : twitch::SUSCRIPCIONES()) tipos.push_back(std::string(s.tipo) + "/" + s.version);
    EXPECT_EQ(tipos, (std::vector<std::string>{"channel.follow/2", "channel.subscribe/1", "channel.subscription.gift/1",
                                               "channel.subscription.message/1", "channel.cheer/1", "channel.raid/1"}));
    // The follow subscription needs a moderator as well, and the broadcaster's own id fills both
    // fields. The raid one names the receiving channel, so it reports raids that arrive.
    EXPECT_EQ(twitch::SUSCRIPCIONES()[0].condicion("9"),
              Json({{"broadcaster_user_id", "9"}, {"moderator_user_id", "9"}}));
    EXPECT_EQ(twitch::SUSCRIPCIONES()[5].condicion("9"), Json({{"to_broadcaster_user_id", "9"}}));
}

namespace {

// The listener on a thread of its own, against the fakes.
struct TwitchOyente : ::testing::Test {
    EntornoTwitch e;
    EventSubFalso es;
    // Built from the address of `es`, so it must be declared after it.
    VariableTemporal url_es{"KESTRIN_URL_TWITCH_EVENTSUB", es.url()};
    twitch::Esperas espera;
    Json cuenta = EntornoTwitch::cuenta_ana();
    // Counts how often the listener asks for the account. It is atomic because the listener's
    // thread raises it while the test reads it.
    std::atomic<int> lecturas{0};
    // Guards `alertas` and `cuenta`, which the test and the listener's thread share.
    std::mutex cerrojo;
    std::condition_variable cambio;
    std::vector<Json> alertas;
    std::function<void(const Json&)> al_evento = [this](const Json& a) {
        {
            std::lock_guard g(cerrojo);
            alertas.push_back(a);
        }
        // Notified after the lock is released, so the woken test does not run straight into a held
        // mutex.
        cambio.notify_all();
    };
    // Declared last, so it is destroyed first and cannot outlive the members its thread uses.
    std::jthread hilo;

    TwitchOyente() {
        espera.sin_cuenta = 50ms;
        // Much longer than the 3 s waits of this fixture, so a normal close wrongly handled as a
        // failure shows up as a timeout. Tests about failures shorten it.
        espera.tras_fallo = 10s;
        espera.reconexion = 200ms;
        espera.tramo = 20ms;
    }
    // Called by each test and not by the constructor, because the waits, the account and the
    // fake's behaviour have to be set before the thread starts.
    void arrancar() {
        hilo = std::jthread([this](std::stop_token parar) {
            twitch::escuchar_eventos(
                [this] {
                    ++lecturas;
                    std::lock_guard g(cerrojo);
                    return cuenta;
                },
                [](const Json&) {}, al_evento, parar, espera);
        });
    }
    void TearDown() override {
        hilo.request_stop();
        // A test may already have joined the thread, and joining twice would throw.
        if (hilo.joinable()) hilo.join();
    }
    // Returns at once if the alerts are already there, and gives up after 3 s.
    bool esperar_alertas(std::size_t n) {
        std::unique_lock l(cerrojo);
        return cambio.wait_for(l, 3s, [&] { return alertas.size() >= n; });
    }
    // The subscription requests so far.
    std::vector<Json> suscripciones() const {
        std::vector<Json> r;
        for (const auto& p : e.twitch.de("POST /helix/eventsub/subscriptions")) r.push_back(Json::parse(p.cuerpo));
        return r;
    }
    // Looks every 10 ms, up to 300 times, so for about 3 s. It is satisfied by n or more; tests
    // that need an exact number compare the size afterwards.
    bool esperar_suscripciones(std::size_t n) const {
        for (int i = 0; i < 300; ++i) {
            if (e.twitch.de("POST /helix/eventsub/subscriptions").size() >= n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

}  // namespace

TEST_F(TwitchOyente, LaBienvenidaSuscribeLasSeisYLasNotificacionesSonAvisos) {
    // A refused follow subscription does not stop the others.
    e.twitch.una_vez("POST /helix/eventsub/subscriptions",
                     json_falso(403, {{"message", "subscription missing proper authorization"}}));
    arrancar();
    ASSERT_TRUE(es.esperar_conexiones(1));
    // The refused request is counted too: six requests mean that the listener went on after the
    // 403.
    ASSERT_TRUE(esperar_suscripciones(6));
    const auto s = suscripciones();
    ASSERT_EQ(s.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s[i]["type"], twitch::SUSCRIPCIONES()[i].tipo);
        EXPECT_EQ(s[i]["version"], twitch::SUSCRIPCIONES()[i].version);
        EXPECT_EQ(s[i]["transport"], Json({{"method", "websocket"}, {"session_id", "sesion-1"}}));
    }
    EXPECT_EQ(
        s[0].dump(),
        R"({"type":"channel.follow","version":"2","condition":{"broadcaster_user_id":"1234","moderator_user_id":"1234"},"transport":{"method":"websocket","session_id":"sesion-1"}})");
    EXPECT_EQ(s[5]["condition"], Json({{"to_broadcaster_user_id", "1234"}}));
    EXPECT_EQ(e.twitch.de("POST /helix/eventsub/subscriptions")[0].cabeceras["authorization"], "Bearer acceso-1");

    // None of these three is a notification: they must neither raise an alert nor end the
    // connection. They go before the follows, so an alert wrongly made from them would be found at
    // index 0.
    es.enviar(R"({"metadata": {"message_type": "session_keepalive"}, "payload": {}})");
    es.enviar(R"({"metadata": {"message_type": "revocation"}, "payload": {}})");
    es.enviar(R"({"payload": {}})");
    es.notificar("channel.follow", {{"user_name", "Ana"}});
    // An equal event sent again is a second alert; events are not merged by their content.
    es.notificar("channel.follow", {{"user_name", "Ana"}});
    ASSERT_TRUE(esperar_alertas(2));
    EXPECT_EQ(alertas[0].dump(), R"({"tipo":"twitch_evento","clase":"channel.follow","texto":"💜 Ana te sigue"})");
    EXPECT_EQ(alertas[1], alertas[0]);
    EXPECT_EQ(es.conexiones(), 1);
}

TEST_F(TwitchOyente, UnaReconexionVaAlaNuevaDireccionSinSuscribir) {
    EventSubFalso segundo;
    arrancar();
    ASSERT_TRUE(esperar_suscripciones(6));
    es.pedir_reconexion(segundo.url());
    ASSERT_TRUE(segundo.esperar_conexiones(1));
    // The old connection is closed once the new one has taken over.
    EXPECT_TRUE(es.esperar_fin(1));
    segundo.notificar("channel.raid", {{"from_broadcaster_user_name", "Luis"}, {"viewers", 3}});
    ASSERT_TRUE(esperar_alertas(1));
    EXPECT_EQ(alertas[0]["texto"], "🚀 Raid de Luis con 3 personas");
    // Still six: the moved session keeps its subscriptions, and asking again would repeat them.
    EXPECT_EQ(suscripciones().size(), 6u);

    // A normal close: at once back to the default address, subscribed anew.
    segundo.cerrar(1000);
    ASSERT_TRUE(es.esperar_conexiones(2));
    ASSERT_TRUE(esperar_suscripciones(12));
    // Six from the first session and six from the new one, so index 11 is the last request. It
    // must carry the id of the new session, not the old one.
    EXPECT_EQ(suscripciones()[11]["transport"]["session_id"], "sesion-2");
}

TEST_F(TwitchOyente, UnaReconexionAOtroSitioNoSeSigue) {
    // Another host, and the same host under another scheme: neither is contacted.
    EventSubFalso otro;
    // Takes the last colon, since the scheme has one too, and keeps it, so the result can be put
    // straight after a host.
    const std::string puerto = otro.url().substr(otro.url().rfind(':'));
    arrancar();
    ASSERT_TRUE(esperar_suscripciones(6));
    // "localhost" may lead to the same machine, but it is not the host the listener connected to,
    // so it counts as another one.
    es.pedir_reconexion("ws://localhost" + puerto);
    es.pedir_reconexion("wss://127.0.0.1" + puerto);
    es.pedir_reconexion("https://127.0.0.1" + puerto);
    // The session goes on where it was.
    es.notificar("channel.follow", {{"user_name", "Ana"}});
    ASSERT_TRUE(esperar_alertas(1));
    // Waits 600 ms, three times the 200 ms of `reconexion`, so that a delayed attempt would be
    // noticed as well.
    EXPECT_FALSE(otro.esperar_conexiones(1, 600ms));
    EXPECT_EQ(es.conexiones(), 1);
}

TEST_F(TwitchOyente, MilesDeBienvenidasSuscribenUnaVez) {
    arrancar();
    ASSERT_TRUE(esperar_suscripciones(6));
    const std::string bienvenida =
        R"({"metadata":{"message_type":"session_welcome"},"payload":{"session":{"id":"otra"}}})";
    // The session is already subscribed, so further welcomes are ignored even though they carry
    // another id.
    for (int i = 0; i < 2000; ++i) es.enviar(bienvenida);
    // Messages arrive in order, so the alert from this last one proves that all the welcomes
    // before it have been handled.
    es.notificar("channel.follow", {{"user_name", "Ana"}});
    ASSERT_TRUE(esperar_alertas(1));
    EXPECT_EQ(suscripciones().size(), 6u);
}

TEST_F(TwitchOyente, UnServidorQuePideReconectarSinParoNoLoHaceGirar) {
    // Every connection is asked back to the same server at once: the waits
    // before each new one grow (1 s, 2 s, …) while nothing is notified.
    espera.reconexion = 1s;
    // Set before the start, because the very first connection must already be told to move. The
    // address is the server's own, so the listener does follow it.
    es.reconectar_al_abrir = es.url();
    const auto inicio = std::chrono::steady_clock::now();
    arrancar();
    ASSERT_TRUE(es.esperar_conexiones(3, 5s));
    // The third connection comes after waits of 1 s and 2 s, 3 s in all; the bound leaves 100 ms
    // of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 2900ms);
    // The wait after that is longer still, so 2 s more bring no fourth connection.
    EXPECT_FALSE(es.esperar_conexiones(4, 2s));
}

TEST_F(TwitchOyente, UnCierreSinCodigoTambienEsNormal) {
    arrancar();
    ASSERT_TRUE(esperar_suscripciones(6));
    // A WebSocket close frame may carry no status code. That must lead to a new connection as a
    // normal close does, not to the 10 s wait after a failure.
    es.cerrar(0);
    ASSERT_TRUE(es.esperar_conexiones(2));
}

// Each case spoils a working connection in its own way, and the listener must drop it, wait
// `tras_fallo` and connect again. One listener goes through them all, so a case also shows that it
// recovered from the one before.
TEST_F(TwitchOyente, UnMensajeMaloCortaYEspera) {
    const std::pair<const char*, std::function<void(EventSubFalso&)>> casos[] = {
        {"no JSON", [](EventSubFalso& f) { f.enviar("esto no es JSON"); }},
        {"demasiado grande",
         [](EventSubFalso& f) {
             // Well-formed JSON with 1 MiB of filler, so its size is the only thing wrong with it.
             f.enviar(R"({"metadata":{"message_type":"x"},"relleno":")" + std::string(1 << 20, 'x') + "\"}");
         }},
        {"notificación sin evento",
         [](EventSubFalso& f) {
             f.enviar(R"({"metadata":{"message_type":"notification"},"payload":{"subscription":{"type":"a"}}})");
         }},
        {"cierre anómalo", [](EventSubFalso& f) { f.cerrar(4003); }},
        {"corte", [](EventSubFalso& f) { f.cortar(); }},
    };
    // The 250 ms checked below lies between the 200 ms of `reconexion` and these 300 ms, so it
    // tells the wait after a failure from the one after a normal close.
    espera.tras_fallo = 300ms;
    arrancar();
    int conexiones = 1;
    for (const auto& [nombre, estropear] : casos) {
        ASSERT_TRUE(es.esperar_conexiones(conexiones)) << nombre;
        // The fake's count keeps growing, six for each connection: the second one is ready at 12.
        // Waiting for them makes sure that the session was fully set up before it is spoiled.
        ASSERT_TRUE(esperar_suscripciones(static_cast<std::size_t>(6 * conexiones))) << nombre;
        const auto antes = std::chrono::steady_clock::now();
        estropear(es);
        ASSERT_TRUE(es.esperar_fin(conexiones)) << nombre;
        ++conexiones;
        ASSERT_TRUE(es.esperar_conexiones(conexiones)) << nombre;
        // The next attempt came after the wait, not at once.
        EXPECT_GE(std::chrono::steady_clock::now() - antes, 250ms) << nombre;
    }
    EXPECT_TRUE(alertas.empty());
}

TEST_F(TwitchOyente, UnServidorQueCierraEnSeguidaNoLoHaceGirar) {
    espera.reconexion = 1s;
    // Unlike the normal close of a session that had notified something, one that comes right after
    // opening must wait before the next attempt, or the two sides would spin.
    es.cerrar_al_abrir = 1000;
    arrancar();
    ASSERT_TRUE(es.esperar_conexiones(1));
    EXPECT_FALSE(es.esperar_conexiones(2, 300ms));
}

TEST_F(TwitchOyente, SinCuentaNoConectaYVuelveALeerla) {
    {
        std::lock_guard g(cerrojo);
        // An account with an empty access token counts as no account.
        cuenta = Json{{"login", "ana"}, {"access", ""}};
    }
    arrancar();
    // Three readings show that the listener keeps asking, every 50 ms here, instead of giving up
    // after the first.
    for (int i = 0; i < 300 && lecturas < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(lecturas.load(), 3);
    EXPECT_EQ(es.conexiones(), 0);
    // Once an account is there, the next reading finds it.
    {
        // The listener is running and reads the account from its own thread, so the change needs
        // the lock.
        std::lock_guard g(cerrojo);
        cuenta = EntornoTwitch::cuenta_ana();
    }
    EXPECT_TRUE(es.esperar_conexiones(1));
}

TEST_F(TwitchOyente, SinClientIdNoConecta) {
    VariableTemporal sin_id("KESTRIN_TWITCH_CLIENT_ID", "");
    arrancar();
    for (int i = 0; i < 300 && lecturas < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(lecturas.load(), 3);
    EXPECT_EQ(es.conexiones(), 0);
    // Stopped here and not left to TearDown: `sin_id` ends with this body, and a listener still
    // running could then find a client id again. It also means that no request can come after the
    // count below.
    hilo.request_stop();
    hilo.join();
    EXPECT_EQ(e.twitch.peticiones().size(), 0u);
}

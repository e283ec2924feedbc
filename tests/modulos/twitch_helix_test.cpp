// The Helix client against a fake Twitch: renewals, refusals, the channel
// state, and the requests each channel action sends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apoyo/twitch_falso.hpp"
#include "modulos/twitch.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;

namespace {

// GoogleTest builds a new fixture for each test, so the fake and the list of saved accounts start
// fresh and no request leaks from one test into the next.
struct TwitchHelix : ::testing::Test {
    EntornoTwitch e;
    // Accounts passed to the save callback, in order; the size therefore counts completed
    // renewals, and a refused one adds nothing.
    std::vector<Json> guardadas;
    // The client gets a save callback that only records, and no callback for rereading the stored
    // account, so these tests see renewal without the configuration file. The callback captures
    // the fixture, so the client must not outlive the test body.
    twitch::Twitch cliente(Json cuenta = EntornoTwitch::cuenta_ana()) {
        return twitch::Twitch(std::move(cuenta), [this](const Json& c) { guardadas.push_back(c); });
    }
    // The requests since the `desde`-th, as "METODO /ruta?consulta" (Helix and sign-in alike).
    std::vector<std::string> desde(std::size_t n) const {
        std::vector<std::string> r;
        // `auto` takes a copy of the log, so indexing stays valid. The caller reads the log size
        // before acting and passes it as `n`; if nothing was sent since, the loop does not run and
        // the result is empty.
        auto ps = e.twitch.peticiones();
        for (std::size_t i = n; i < ps.size(); ++i) r.push_back(ps[i].metodo + " " + ps[i].ruta);
        return r;
    }
};

}  // namespace

TEST_F(TwitchHelix, Un401RenuevaUnaVezYRepite) {
    // The account's starting token is not in this list, so the first call is refused with 401 and
    // the client has to renew before it can succeed.
    e.twitch.tokens_validos({"acceso-2"});
    auto t = cliente();
    // The queued answer is not used up by the refused request: it waits for the repeat, which is
    // why the count of 3 arrives after the renewal.
    e.twitch.una_vez("GET /helix/streams", json_falso(200, {{"data", {{{"viewer_count", 3}}}}}));
    Json r = t.api("streams", "GET", std::nullopt, {{"user_id", "1234"}});
    EXPECT_EQ(r["data"][0]["viewer_count"], 3);
    // The repeat must keep the query intact, and a single POST between the two GETs shows that the
    // refresh token was spent once.
    EXPECT_EQ(desde(0), (std::vector<std::string>{"GET /helix/streams?user_id=1234", "POST /oauth2/token",
                                                  "GET /helix/streams?user_id=1234"}));
    // One renewal means one save, carrying both new tokens. Saving only the access token would
    // leave a spent refresh token in storage.
    ASSERT_EQ(guardadas.size(), 1u);
    EXPECT_EQ(guardadas[0]["access"], "acceso-2");
    EXPECT_EQ(guardadas[0]["refresh"], "refresco-2");
    EXPECT_EQ(t.cuenta()["access"], "acceso-2");
    // The last request is the repeat; its header shows that the new token was really sent, not
    // merely stored in the client.
    EXPECT_EQ(e.twitch.peticiones().back().cabeceras["authorization"], "Bearer acceso-2");

    // Refused renewal: the request and the renewal, nothing saved.
    e.twitch.tokens_validos({"otro"});
    e.twitch.una_vez("POST /oauth2/token", json_falso(400, {{"message", "Invalid refresh token"}}));
    auto n = e.twitch.peticiones().size();
    EXPECT_EQ(rechazo([&] { t.api("streams"); }), "Twitch ha cerrado la sesión: vuelve a conectar tu cuenta");
    // Without a new token there is no point in repeating the GET, so the exchange ends at two
    // requests and the caller gets the message asking to reconnect.
    EXPECT_EQ(desde(n), (std::vector<std::string>{"GET /helix/streams", "POST /oauth2/token"}));
    EXPECT_EQ(guardadas.size(), 1u);

    // Renewed, and still refused: once saved, no further round.
    n = e.twitch.peticiones().size();
    EXPECT_EQ(rechazo([&] { t.api("streams"); }), "Twitch ha cerrado la sesión: vuelve a conectar tu cuenta");
    EXPECT_EQ(desde(n).size(), 3u);
    EXPECT_EQ(guardadas.size(), 2u);
}

TEST_F(TwitchHelix, LasNegativasLlevanSuTexto) {
    auto t = cliente();
    // Answers queued under the same key are served in order, so the four calls below meet 400,
    // 500, 403 and 204 in turn. Reordering these lines breaks the pairing.
    e.twitch.una_vez("GET /helix/a", json_falso(400, {{"message", "The title is too long"}}));
    e.twitch.una_vez("GET /helix/a", json_falso(500, Json::object()));
    // An empty message counts as no message: the text falls back to the status number, just as for
    // the 500 without a message field.
    e.twitch.una_vez("GET /helix/a", json_falso(403, {{"message", ""}}));
    RespuestaFalsa vacia;
    // A 204 has no body to parse, so the client must turn it into an empty object and not fail on
    // the empty text.
    vacia.estado = 204;
    e.twitch.una_vez("GET /helix/a", vacia);
    EXPECT_EQ(rechazo([&] { t.api("a"); }), "The title is too long");
    EXPECT_EQ(rechazo([&] { t.api("a"); }), "Twitch dice que no (500)");
    EXPECT_EQ(rechazo([&] { t.api("a"); }), "Twitch dice que no (403)");
    EXPECT_EQ(t.api("a"), Json::object());
    // With no query parameters the path must end without a stray question mark.
    EXPECT_EQ(e.twitch.peticiones().back().ruta, "/helix/a");

    const auto n = e.twitch.peticiones().size();
    // The lambda only constructs a client, so the refusal comes from the constructor. An id does
    // not make up for an empty access token, and the unchanged request count shows that nothing
    // reached the network.
    EXPECT_EQ(rechazo([&] { cliente(Json{{"access", ""}, {"id", "1"}}); }), "Conecta tu cuenta de Twitch primero");
    EXPECT_EQ(rechazo([&] { cliente(Json::object()); }), "Conecta tu cuenta de Twitch primero");
    EXPECT_EQ(e.twitch.peticiones().size(), n);
}

TEST_F(TwitchHelix, UnaRenovacionDeOtroClienteSeUsaSinGastarElRefresco) {
    // Two clients of the same stored account meet the expired token.
    e.enlazar();
    e.twitch.tokens_validos({"acceso-2"});
    // Both clients are made before either sends anything, so both hold the expired token. Creating
    // the second after the first clip would hand it the renewed token and leave nothing to test.
    auto uno = twitch::cliente();
    auto dos = twitch::cliente();
    uno.clip();
    // This call also meets a 401, but the stored account now holds a newer token than the client
    // does. The client adopts it and repeats the request, so the sign-in count stays at one.
    dos.clip();
    EXPECT_EQ(e.twitch.de("POST /oauth2/token").size(), 1u);
    EXPECT_EQ(dos.cuenta()["access"], "acceso-2");
    EXPECT_EQ(twitch::cuenta_guardada()["access"], "acceso-2");
    EXPECT_EQ(twitch::cuenta_guardada()["refresh"], "refresco-2");
    // The raw file is searched because reading through the account functions would return the
    // usable token and hide one stored in plain text.
    EXPECT_EQ(leer(e.programa / "config.json").find("acceso-2"), std::string::npos);
}

TEST_F(TwitchHelix, UnaRenovacionTrasDesconectarNoDevuelveLaCuenta) {
    e.enlazar();
    e.twitch.tokens_validos({"acceso-2"});
    // The client must exist before the account is removed: it keeps its own copy and can still
    // renew and finish the clip after the user disconnects.
    auto t = twitch::cliente();
    twitch::guardar_cuenta(Json());
    t.clip();
    EXPECT_EQ(e.twitch.de("POST /oauth2/token").size(), 1u);
    // The renewal took place, as the single sign-in request shows, but saving it must not bring
    // back an account that is no longer stored.
    EXPECT_FALSE(e.config()["twitch"].contains("cuenta"));

    // Nor does it overwrite another account linked meanwhile.
    Json otra = EntornoTwitch::cuenta_ana();
    // The id tells the two accounts apart; a different token alone could also be a renewal of the
    // same account.
    otra["id"] = "999";
    otra["access"] = "de-otra";
    // Both tokens are accepted, so the clip does not fail over a token and the check below depends
    // only on what ends up stored.
    e.twitch.tokens_validos({"acceso-2", "de-otra"});
    // The account is passed in directly because nothing is stored at this point. The other two
    // arguments are the real save and reread functions, so the stored account is consulted as in
    // normal use.
    auto vieja = twitch::Twitch(EntornoTwitch::cuenta_ana(), twitch::guardar_renovada, twitch::cuenta_guardada);
    twitch::guardar_cuenta(otra);
    vieja.clip();
    EXPECT_EQ(twitch::cuenta_guardada(), otra);
}

TEST_F(TwitchHelix, ElEstadoDelCanal) {
    // Nothing is queued for streams, so the reply lists no stream and the channel counts as
    // offline: 0 viewers and an empty start time. Title and category come from the channel request
    // and are filled in even then.
    e.twitch.una_vez("GET /helix/channels",
                     json_falso(200, {{"data", {{{"title", "Hola"}, {"game_name", "Ajedrez"}}}}}));
    e.twitch.una_vez("GET /helix/channels/followers", json_falso(403, {{"message", "Missing scope"}}));
    auto t = cliente();
    // The followers request was refused with 403, yet the state is still returned, with null for
    // followers. Null means unknown and must stay distinct from 0, a real count.
    EXPECT_EQ(t.estado().dump(), Json({{"en_vivo", false},
                                       {"espectadores", 0},
                                       {"desde", ""},
                                       {"titulo", "Hola"},
                                       {"categoria", "Ajedrez"},
                                       {"seguidores", nullptr}})
                                     .dump());
    // The stream is looked up by user_id, the other two by broadcaster_id. The refusal of the last
    // request causes no retry, as a 403 does not lead to a renewal.
    EXPECT_EQ(desde(0),
              (std::vector<std::string>{"GET /helix/streams?user_id=1234", "GET /helix/channels?broadcaster_id=1234",
                                        "GET /helix/channels/followers?broadcaster_id=1234&first=1"}));

    e.twitch.una_vez("GET /helix/streams",
                     json_falso(200, {{"data", {{{"viewer_count", 42}, {"started_at", "2024-01-01T10:00:00Z"}}}}}));
    // The count is read from "total", not from the length of the list: 7 followers are reported
    // although the list is empty. Channel data is not queued this time, so the title comes out
    // empty instead of raising an error.
    e.twitch.una_vez("GET /helix/channels/followers", json_falso(200, {{"total", 7}, {"data", Json::array()}}));
    Json v = t.estado();
    EXPECT_EQ(v["en_vivo"], true);
    EXPECT_EQ(v["espectadores"], 42);
    EXPECT_EQ(v["desde"], "2024-01-01T10:00:00Z");
    EXPECT_EQ(v["titulo"], "");
    EXPECT_EQ(v["seguidores"], 7);
}

TEST_F(TwitchHelix, LasAccionesMandanLoQueDeben) {
    // One row of the table: what the fake answers, the call, and what must come back and go out.
    // The fields are filled by position, so their order here must match the rows.
    struct Caso {
        std::string nombre;
        std::vector<std::pair<std::string, Json>> respuestas;  // "METODO /ruta" → a 200 answer
        // The return type is Json, so actions that return text and actions that return objects
        // share one signature. The lambdas take `auto&` and are called with the shared client.
        std::function<Json(twitch::Twitch&)> llamar;
        // Holds either the returned value or, after a validation error, its message behind
        // "rechazo: ". That lets one comparison cover success and refusal.
        Json resultado;
        // The complete list for the call, in order. An empty one asserts that bad input is turned
        // down before any request is sent.
        std::vector<std::string> peticiones;
        Json cuerpo;  // of the last request; null: none
    };
    // Longer than the marker limit: 200 characters go in and 140 go out. The category search is
    // cut the same way, so 70 x plus " y" becomes a query of 60 x.
    const std::string a200(200, 'a');
    // Exceeds the 500 characters a chat message may have. Trimming must come before cutting: the
    // row adds two spaces on each side, and cutting first would leave only 498 m after the trim.
    const std::string largo(600, 'm');
    // A default Json is null, which stands for a request without a body, or for no request when
    // the list is empty.
    const Json sin_cuerpo;
    // Ad lengths are made whole and kept within 30 to 180: 5 gives 30, 600 gives 180, "90" gives
    // 90 and 45.9 gives 45. For the channel, null leaves a field out while an empty title is sent.
    // Toggles read the current state first and send its opposite, with missing data counting as
    // off; an explicit false skips the read and goes straight to the PATCH. Turning slow mode on
    // adds a wait of 10, turning it off sends the flag alone.
    const std::vector<Caso> casos = {
        {"clip sin datos",
         {},
         [](auto& t) { return t.clip(); },
         "No se pudo crear el clip",
         {"POST /helix/clips?broadcaster_id=1234"},
         sin_cuerpo},
        {"clip",
         {{"POST /helix/clips", {{"data", {{{"id", "c"}}}}}}},
         [](auto& t) { return t.clip(); },
         "🎬 Clip creado",
         {"POST /helix/clips?broadcaster_id=1234"},
         sin_cuerpo},
        {"marcador largo",
         {},
         [&](auto& t) { return t.marcador(a200); },
         "📍 Marcador puesto",
         {"POST /helix/streams/markers"},
         {{"user_id", "1234"}, {"description", std::string(140, 'a')}}},
        {"botón marcador",
         {},
         [](auto& t) { return t.boton("marcador"); },
         "📍 Marcador puesto",
         {"POST /helix/streams/markers"},
         {{"user_id", "1234"}, {"description", ""}}},
        {"anuncio corto",
         {},
         [](auto& t) { return t.anuncio(5); },
         "📺 Anuncio de 30 s",
         {"POST /helix/channels/commercial"},
         {{"broadcaster_id", "1234"}, {"length", 30}}},
        {"anuncio largo",
         {},
         [](auto& t) { return t.anuncio(600); },
         "📺 Anuncio de 180 s",
         {"POST /helix/channels/commercial"},
         {{"broadcaster_id", "1234"}, {"length", 180}}},
        {"anuncio en texto",
         {},
         [](auto& t) { return t.anuncio("90"); },
         "📺 Anuncio de 90 s",
         {"POST /helix/channels/commercial"},
         {{"broadcaster_id", "1234"}, {"length", 90}}},
        {"anuncio con fracción",
         {},
         [](auto& t) { return t.anuncio(45.9); },
         "📺 Anuncio de 45 s",
         {"POST /helix/channels/commercial"},
         {{"broadcaster_id", "1234"}, {"length", 45}}},
        {"botón anuncio",
         {},
         [](auto& t) { return t.boton("anuncio"); },
         "📺 Anuncio de 30 s",
         {"POST /helix/channels/commercial"},
         {{"broadcaster_id", "1234"}, {"length", 30}}},
        {"anuncio sin número",
         {},
         [](auto& t) { return t.anuncio("mucho"); },
         "rechazo: Los segundos tienen que ser un número entero",
         {},
         sin_cuerpo},
        {"título vacío",
         {},
         [](auto& t) { return t.cambiar_canal("", ""); },
         "Canal actualizado",
         {"PATCH /helix/channels?broadcaster_id=1234"},
         {{"title", ""}}},
        {"canal sin nada",
         {},
         [](auto& t) { return t.cambiar_canal(nullptr, nullptr); },
         "Canal actualizado",
         {"PATCH /helix/channels?broadcaster_id=1234"},
         Json::object()},
        {"categoría",
         {},
         [](auto& t) { return t.cambiar_canal(nullptr, 509658); },
         "Canal actualizado",
         {"PATCH /helix/channels?broadcaster_id=1234"},
         {{"game_id", "509658"}}},
        {"categorías",
         {{"GET /helix/search/categories",
           {{"data", {{{"id", "1"}, {"name", "Ajedrez"}}, {{"id", "2"}, {"name", "Arte"}}}}}}},
         [](auto& t) { return t.buscar_categoria(std::string(70, 'x') + " y"); },
         Json::array({{{"id", "1"}, {"nombre", "Ajedrez"}}, {{"id", "2"}, {"nombre", "Arte"}}}),
         {"GET /helix/search/categories?query=" + std::string(60, 'x') + "&first=10"},
         sin_cuerpo},
        {"encuesta",
         {},
         [](auto& t) {
             // Blank options are dropped but the others are not trimmed, so " b " keeps its
             // spaces. The duration of 5 is raised to the minimum of 15.
             return t.encuesta("¿Qué?", Json::array({"a", "  ", " b "}), 5);
         },
         "📊 Encuesta en marcha",
         {"POST /helix/polls"},
         {{"broadcaster_id", "1234"},
          {"title", "¿Qué?"},
          {"choices", {{{"title", "a"}}, {{"title", " b "}}}},
          {"duration", 15}}},
        {"encuesta de siete",
         {},
         [](auto& t) {
             // Numeric options become text, only the first five of the seven are kept, and 4000 is
             // lowered to the maximum of 1800.
             return t.encuesta("T", Json::array({1, 2, 3, 4, 5, 6, 7}), 4000);
         },
         "📊 Encuesta en marcha",
         {"POST /helix/polls"},
         {{"broadcaster_id", "1234"},
          {"title", "T"},
          {"choices", {{{"title", "1"}}, {{"title", "2"}}, {{"title", "3"}}, {{"title", "4"}}, {{"title", "5"}}}},
          {"duration", 1800}}},
        {"encuesta de una",
         {},
         [](auto& t) {
             // The empty option does not count, which leaves one. The minimum of two is checked
             // after dropping blanks, so the array having two elements is not enough.
             return t.encuesta("T", Json::array({"a", ""}), 60);
         },
         "rechazo: Una encuesta necesita al menos 2 opciones",
         {},
         sin_cuerpo},
        {"predicción",
         {},
         [](auto& t) {
             // Each limit is hit at once: the title goes from 50 characters to 45, the first
             // outcome from 30 to 25, and the window of 10 is raised to 30.
             return t.prediccion(std::string(50, 'p'), Json::array({std::string(30, 'o'), "n"}), 10);
         },
         "🔮 Predicción en marcha",
         {"POST /helix/predictions"},
         {{"broadcaster_id", "1234"},
          {"title", std::string(45, 'p')},
          {"outcomes", {{{"title", std::string(25, 'o')}}, {{"title", "n"}}}},
          {"prediction_window", 30}}},
        {"predicción de una",
         {},
         [](auto& t) { return t.prediccion("T", Json::array({"a"}), 60); },
         "rechazo: Una predicción necesita al menos 2 opciones",
         {},
         sin_cuerpo},
        {"terminar encuesta",
         {{"GET /helix/polls",
           {{"data", {{{"id", "p0"}, {"status", "COMPLETED"}}, {{"id", "p1"}, {"status", "ACTIVE"}}}}}}},
         [](auto& t) { return t.terminar_encuesta(); },
         "Encuesta terminada",
         {"GET /helix/polls?broadcaster_id=1234", "PATCH /helix/polls"},
         {{"broadcaster_id", "1234"}, {"id", "p1"}, {"status", "TERMINATED"}}},
        {"ninguna encuesta",
         {{"GET /helix/polls", {{"data", {{{"id", "p0"}, {"status", "TERMINATED"}}}}}}},
         [](auto& t) { return t.terminar_encuesta(); },
         "No hay ninguna encuesta en marcha",
         {"GET /helix/polls?broadcaster_id=1234"},
         sin_cuerpo},
        {"predicción abierta",
         {{"GET /helix/predictions",
           {{"data",
             {{{"id", "q"},
               {"title", "¿Gana?"},
               {"status", "LOCKED"},
               {"outcomes", {{{"id", "o1"}, {"title", "Sí"}, {"users", 3}}, {{"id", "o2"}, {"title", "No"}}}}}}}}}},
         [](auto& t) { return t.prediccion_actual(); },
         {{"id", "q"},
          {"titulo", "¿Gana?"},
          {"estado", "LOCKED"},
          {"opciones", {{{"id", "o1"}, {"titulo", "Sí"}}, {{"id", "o2"}, {"titulo", "No"}}}}},
         {"GET /helix/predictions?broadcaster_id=1234&first=1"},
         sin_cuerpo},
        {"predicción resuelta",
         {{"GET /helix/predictions", {{"data", {{{"id", "q"}, {"status", "RESOLVED"}}}}}}},
         [](auto& t) { return t.prediccion_actual(); },
         nullptr,
         {"GET /helix/predictions?broadcaster_id=1234&first=1"},
         sin_cuerpo},
        {"resolver sin ganadora",
         {},
         [](auto& t) { return t.cerrar_prediccion("q", "otra cosa"); },
         "Predicción resuelta",
         {"PATCH /helix/predictions"},
         {{"broadcaster_id", "1234"}, {"id", "q"}, {"status", "RESOLVED"}, {"winning_outcome_id", ""}}},
        {"bloquear",
         {},
         [](auto& t) { return t.cerrar_prediccion("q", "bloquear", "o1"); },
         "Predicción bloqueada",
         {"PATCH /helix/predictions"},
         {{"broadcaster_id", "1234"}, {"id", "q"}, {"status", "LOCKED"}}},
        {"cancelar",
         {},
         [](auto& t) { return t.cerrar_prediccion("q", "cancelar"); },
         "Predicción cancelada (se devuelven los puntos)",
         {"PATCH /helix/predictions"},
         {{"broadcaster_id", "1234"}, {"id", "q"}, {"status", "CANCELED"}}},
        {"raid",
         {{"GET /helix/users", {{"data", {{{"id", "77"}, {"display_name", "AnaB"}}}}}}},
         [](auto& t) { return t.raid("@@AnaB"); },
         "🚀 Raid a AnaB en marcha (sale en Twitch en unos segundos)",
         {"GET /helix/users?login=anab", "POST /helix/raids?from_broadcaster_id=1234&to_broadcaster_id=77"},
         sin_cuerpo},
        {"raid a nadie",
         {{"GET /helix/users", {{"data", Json::array()}}}},
         [](auto& t) { return t.raid("nadie"); },
         "rechazo: No encuentro ese canal",
         {"GET /helix/users?login=nadie"},
         sin_cuerpo},
        {"escudo sin estado",
         {},
         [](auto& t) { return t.boton("escudo"); },
         "🛡️ Modo escudo encendido",
         {"GET /helix/moderation/shield_mode?broadcaster_id=1234&moderator_id=1234",
          "PUT /helix/moderation/shield_mode?broadcaster_id=1234&moderator_id=1234"},
         {{"is_active", true}}},
        {"escudo encendido",
         {{"GET /helix/moderation/shield_mode", {{"data", {{{"is_active", true}}}}}}},
         [](auto& t) { return t.escudo(); },
         "🛡️ Modo escudo apagado",
         {"GET /helix/moderation/shield_mode?broadcaster_id=1234&moderator_id=1234",
          "PUT /helix/moderation/shield_mode?broadcaster_id=1234&moderator_id=1234"},
         {{"is_active", false}}},
        {"lento",
         {{"GET /helix/chat/settings", {{"data", {{{"slow_mode", false}, {"emote_mode", true}}}}}}},
         [](auto& t) { return t.boton("lento"); },
         "Modo lento encendido",
         {"GET /helix/chat/settings?broadcaster_id=1234",
          "PATCH /helix/chat/settings?broadcaster_id=1234&moderator_id=1234"},
         {{"slow_mode", true}, {"slow_mode_wait_time", 10}}},
        {"lento apagado",
         {},
         [](auto& t) { return t.modo_chat("lento", false); },
         "Modo lento apagado",
         {"PATCH /helix/chat/settings?broadcaster_id=1234&moderator_id=1234"},
         {{"slow_mode", false}}},
        {"solo emotes",
         {{"GET /helix/chat/settings", {{"data", {{{"emote_mode", true}}}}}}},
         [](auto& t) { return t.boton("solo_emotes"); },
         "Solo emotes apagado",
         {"GET /helix/chat/settings?broadcaster_id=1234",
          "PATCH /helix/chat/settings?broadcaster_id=1234&moderator_id=1234"},
         {{"emote_mode", false}}},
        {"modo desconocido",
         {},
         [](auto& t) { return t.modo_chat("rapido"); },
         "rechazo: Modo de chat desconocido",
         {},
         sin_cuerpo},
        {"modos",
         {{"GET /helix/chat/settings", {{"data", {{{"follower_mode", true}, {"slow_mode", false}}}}}}},
         [](auto& t) { return t.modos_chat(); },
         {{"solo_emotes", false}, {"solo_subs", false}, {"seguidores", true}, {"lento", false}},
         {"GET /helix/chat/settings?broadcaster_id=1234"},
         sin_cuerpo},
        {"expulsar",
         {},
         [](auto& t) { return t.moderar("u9"); },
         "⛔ Expulsado del chat",
         {"POST /helix/moderation/bans?broadcaster_id=1234&moderator_id=1234"},
         {{"data", {{"user_id", "u9"}, {"reason", ""}}}}},
        {"silenciar 30 s",
         {},
         [](auto& t) { return t.moderar("u9", 30); },
         "⏳ Silenciado 1 min",
         {"POST /helix/moderation/bans?broadcaster_id=1234&moderator_id=1234"},
         {{"data", {{"user_id", "u9"}, {"reason", ""}, {"duration", 30}}}}},
        {"silenciar 600 s",
         {},
         [](auto& t) { return t.moderar("u9", 600, "spam"); },
         "⏳ Silenciado 10 min",
         {"POST /helix/moderation/bans?broadcaster_id=1234&moderator_id=1234"},
         {{"data", {{"user_id", "u9"}, {"reason", "spam"}, {"duration", 600}}}}},
        {"silenciar de más",
         {},
         [](auto& t) { return t.moderar("u9", 2000000); },
         "⏳ Silenciado 33333 min",
         {"POST /helix/moderation/bans?broadcaster_id=1234&moderator_id=1234"},
         {{"data", {{"user_id", "u9"}, {"reason", ""}, {"duration", 1209600}}}}},
        {"escribir nada", {}, [](auto& t) { return t.escribir("   "); }, "", {}, sin_cuerpo},
        {"escribir largo",
         {},
         [&](auto& t) { return t.escribir("  " + largo + "  "); },
         "",
         {"POST /helix/chat/messages"},
         {{"broadcaster_id", "1234"}, {"sender_id", "1234"}, {"message", std::string(500, 'm')}}},
        {"botón vacío",
         {},
         [](auto& t) { return t.boton(""); },
         "rechazo: Botón de Twitch desconocido",
         {},
         sin_cuerpo},
        {"botón raro",
         {},
         [](auto& t) { return t.boton("raid"); },
         "rechazo: Botón de Twitch desconocido",
         {},
         sin_cuerpo},
    };
    // All rows share this client and fake. A row must queue just the answers its call uses up, or
    // the leftover would be served to a later row with the same key.
    auto t = cliente();
    for (const auto& c : casos) {
        for (const auto& [clave, cuerpo] : c.respuestas) e.twitch.una_vez(clave, json_falso(200, cuerpo));
        // Taken after queueing, which sends nothing, and right before the call, so the slice holds
        // only this row's requests.
        const auto n = e.twitch.peticiones().size();
        Json r;
        try {
            r = c.llamar(t);
        } catch (const ErrorValidacion& x) {
            r = std::string("rechazo: ") + x.what();
        }
        // The row name is added to the failure text because all rows report from the same line.
        EXPECT_EQ(r.dump(), c.resultado.dump()) << c.nombre;
        EXPECT_EQ(desde(n), c.peticiones) << c.nombre;
        // The local copy keeps the log alive while `cuerpo` below refers to its last element.
        const auto ps = e.twitch.peticiones();
        // Without a new request the last entry would belong to an earlier row, or not exist, so
        // the body check is skipped. For rows with several requests only the final body is
        // compared.
        if (ps.size() > n) {
            const std::string& cuerpo = ps.back().cuerpo;
            // Empty text is not valid JSON and parsing it would throw, so it is mapped to null,
            // the value that rows without a body expect.
            EXPECT_EQ(cuerpo.empty() ? Json() : Json::parse(cuerpo), c.cuerpo) << c.nombre;
        }
    }
}

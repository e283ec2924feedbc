// OBS control against a fake OBS WebSocket server on loopback: the
// connection and its one kept client, the button actions, the page
// snapshot, the page actions, the small state and the editor's lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>

#include "apoyo/apoyo.hpp"
#include "apoyo/obs_falso.hpp"
#include "comun/programa.hpp"
#include "comun/usuario_temporal.hpp"
#include "modulos/obs.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using obs_cliente::Rechazo;

namespace {

// Variables that name the folders where an installed OBS is looked for. They are cleared around
// each test, so that an OBS on the machine running the tests cannot turn "No encuentro OBS" into
// "Abre OBS primero".
const char* const PROGRAM_FILES[] = {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"};

// Runs the OBS module against two fakes: the desktop, which says whether OBS is running or
// installed, and a WebSocket server that each test creates. The module keeps one client for the
// whole process, so it has to be forgotten between tests or a later test would talk to an earlier
// server.
class ObsConexion : public EscritorioFalso {
protected:
    // The base goes first because obs_abierto writes to the desktop it prepares. Port 1 marks a
    // test instance, which keeps connections on loopback.
    void SetUp() override {
        EscritorioFalso::SetUp();
        programa::fijar_prueba_para_tests(1);
        for (const char* v : PROGRAM_FILES) ::unsetenv(v);
        ::setenv("APPDATA", (carpeta / "roaming").c_str(), 1);
        obs_abierto(true);
        // Drops a client left by earlier code in the same process; with one kept, the settings of
        // the new test would not even be read.
        obs::detalle::_olvidar_ahora();
        // Short limits keep the tests for silence and for outputs that do not start from waiting
        // out the normal times, which TearDown restores.
        obs::detalle::_fijar_tiempos(std::chrono::milliseconds(400), 0.05);
    }
    // Undoes the module's own state before the base takes down the fake desktop.
    void TearDown() override {
        obs::detalle::_olvidar_ahora();
        obs::detalle::_fijar_tiempos(std::chrono::seconds(3), 1.0);
        ::unsetenv("APPDATA");
        for (const char* v : PROGRAM_FILES) ::unsetenv(v);
        programa::fijar_prueba_para_tests(0);
        EscritorioFalso::TearDown();
    }

    // Gives the three situations that the module words differently: running, installed but closed
    // ("Abre OBS primero") and not found ("No encuentro OBS en este PC"). Each call replaces the
    // whole fake state.
    void obs_abierto(bool si, bool instalado = false) {
        Json e = Json::object();
        e["procesos"] = si ? Json::array({{{"pid", 4242}, {"nombre", "obs64.exe"}}}) : Json::array();
        e["obs_instalado"] = instalado;
        estado(e);
    }
    // OBS's own settings file, as OBS writes it.
    void archivo_de_obs(const std::string& contenido) {
        // The path hangs from the folder that SetUp put in APPDATA, so the settings of a real OBS
        // are not read.
        escribir(carpeta / "roaming" / "obs-studio" / "plugin_config" / "obs-websocket" / "config.json", contenido);
    }
    // With no password given the key is left out instead of being set empty, and the module then
    // looks for one in OBS's own file.
    static Json ajustes(const ObsFalso& o, const std::string& clave = "") {
        Json a = {{"host", "127.0.0.1"}, {"puerto", o.puerto()}};
        if (!clave.empty()) a["contrasena"] = clave;
        return a;
    }
    // Starts from the module's own list of switches, so a switch added there is covered here
    // without a change.
    static Json todas(bool v) {
        Json r = obs::OPCIONES();
        for (auto& [k, x] : r.items()) x = v;
        return r;
    }
};

}  // namespace

// ---- Words and numbers ----

TEST(ObsTextos, RefusalsAndReplayTexts) {
    // Known codes have fixed words and drop OBS's comment, as 500 with "x" shows. Other codes
    // quote the comment, or say "sin motivo" when it is empty; a refusal without a code is treated
    // the same way.
    const std::tuple<std::optional<int>, std::string, std::string> casos[] = {
        {207, "", "OBS aún se está abriendo. Prueba en unos segundos"},
        {500, "x", "Eso ya está en marcha en OBS"},
        {501, "", "Eso ya está parado en OBS"},
        {600, "", "OBS ya no tiene eso (¿le has cambiado el nombre?)"},
        {604, "No hay salida", "OBS dice que no: No hay salida"},
        {702, "", "OBS dice que no: sin motivo"},
        {std::nullopt, "", "OBS dice que no: sin motivo"},
    };
    for (const auto& [codigo, comentario, texto] : casos)
        EXPECT_EQ(obs::detalle::_texto_error(Rechazo(codigo, comentario)), texto);
    // For the replay buffer 501 has its own advice, since "already stopped" would not tell the
    // user what to turn on. The other refusals are read as a buffer that is not enabled in OBS.
    EXPECT_EQ(obs::detalle::_texto_replay(Rechazo(501, "")), "La repetición está apagada: enciéndela en la página OBS");
    EXPECT_EQ(obs::detalle::_texto_replay(Rechazo(604, "")), "Activa el búfer de repetición en OBS");
    EXPECT_EQ(obs::detalle::_texto_replay(Rechazo(std::nullopt, "")), "Activa el búfer de repetición en OBS");
}

TEST(ObsTextos, VolumeCurve) {
    using obs::detalle::_mul_a_volumen;
    using obs::detalle::_volumen_a_mul;
    // The factor is the cube of the level over 100: 25 gives 0.25³ = 0.015625 and 75 gives
    // 0.421875. Levels outside 0 to 100 are held at the ends, and NaN counts as full volume.
    EXPECT_EQ(_volumen_a_mul(0), 0.0);
    // 0.1 has no exact binary form, so its cube is compared with a tolerance; the quarters below
    // are exact.
    EXPECT_NEAR(_volumen_a_mul(10), 0.001, 1e-15);
    EXPECT_EQ(_volumen_a_mul(25), 0.015625);
    EXPECT_EQ(_volumen_a_mul(50), 0.125);
    EXPECT_EQ(_volumen_a_mul("50"), 0.125);
    EXPECT_EQ(_volumen_a_mul(75), 0.421875);
    EXPECT_EQ(_volumen_a_mul(100), 1.0);
    EXPECT_EQ(_volumen_a_mul(150), 1.0);
    EXPECT_EQ(_volumen_a_mul(-5), 0.0);
    EXPECT_EQ(_volumen_a_mul(std::nan("")), 1.0);
    // Text is accepted when it holds a number, as "50" above; other text, null and a list raise
    // the validation error.
    for (const Json& malo : {Json("cincuenta"), Json(), Json::array()})
        EXPECT_THROW(_volumen_a_mul(malo), ErrorValidacion);
    // The way back is the cube root times 100, rounded to the nearest: 0.01 gives 21.54 and so 22,
    // while 0.1 gives 46.4 and so 46. Factors beyond 0 to 1 are held at the ends. NaN becomes 0
    // here, the opposite end from the other direction.
    const std::pair<double, std::int64_t> vuelta[] = {{0.01, 22},  {0.1, 46},  {0.25, 63}, {0.5, 79},
                                                      {0.125, 50}, {2.0, 100}, {-1.0, 0},  {std::nan(""), 0}};
    for (const auto& [mul, nivel] : vuelta) EXPECT_EQ(_mul_a_volumen(mul), nivel) << mul;
    // A level sent to OBS and read back must be the same whole number, or the page's slider would
    // move by itself. Rounding absorbs the small error of the cube root.
    for (int n = 0; n <= 100; ++n) EXPECT_EQ(_mul_a_volumen(_volumen_a_mul(n)), n);
}

// ---- Settings completed from OBS's own file ----

TEST_F(ObsConexion, SettingsCompletedFromObsFile) {
    using obs::detalle::_ajustes_completos;
    auto completos = [&](const Json& a) { return _ajustes_completos(a); };
    // No file: the defaults.
    EXPECT_EQ(completos(Json::object()),
              Json({{"host", "localhost"}, {"puerto", 4455}, {"contrasena", ""}, {"servidor_apagado", false}}));
    // With a byte-order mark, port and password taken.
    archivo_de_obs("\xEF\xBB\xBF{\"server_port\": 4460, \"server_password\": \"de-obs\", \"server_enabled\": true}");
    EXPECT_EQ(completos(Json::object()),
              Json({{"host", "localhost"}, {"puerto", 4460}, {"contrasena", "de-obs"}, {"servidor_apagado", false}}));
    // 4455 is the default, so it cannot be told from a port nobody chose; as number or text it
    // gives way to the file's port, like 0 and null.
    for (const Json& p : {Json(4455), Json("4455"), Json(0), Json()})
        EXPECT_EQ(completos({{"puerto", p}})["puerto"], 4460) << p;
    archivo_de_obs(R"({"server_port": 4470})");
    // A port other than the default is taken as the user's choice and beats the 4470 in the file.
    EXPECT_EQ(completos({{"puerto", 4460}})["puerto"], 4460);
    // auth_required false: no password; server_enabled false: switched off.
    archivo_de_obs(R"({"auth_required": false, "server_password": "de-obs", "server_enabled": false})");
    // The file still holds a password here, but OBS is not asking for one, so it must not be used.
    EXPECT_EQ(completos(Json::object())["contrasena"], "");
    EXPECT_EQ(completos(Json::object())["servidor_apagado"], true);
    // A configured password leaves the file unread.
    EXPECT_EQ(completos({{"password", "mia"}}),
              Json({{"host", "localhost"}, {"puerto", 4455}, {"contrasena", "mia"}, {"servidor_apagado", false}}));
    // A list, bad JSON and bad UTF-8 count as no file.
    for (const char* malo : {"[1, 2]", "{\"server_port\": ", "{\"server_password\": \"\xff\"}"}) {
        // All three files end as an empty object, so a damaged file leads to the defaults and not
        // to an error.
        archivo_de_obs(malo);
        EXPECT_EQ(obs::detalle::_config_de_obs(), Json::object()) << malo;
    }
    // Without APPDATA, OBS's place on Linux.
    ::unsetenv("APPDATA");
    ::setenv("XDG_CONFIG_HOME", (carpeta / "xdg").c_str(), 1);
    // This place is reached because APPDATA was removed first. The test clears the XDG variable
    // itself, since TearDown does not.
    escribir(carpeta / "xdg" / "obs-studio" / "plugin_config" / "obs-websocket" / "config.json",
             R"({"server_port": 4499})");
    EXPECT_EQ(completos(Json::object())["puerto"], 4499);
    ::unsetenv("XDG_CONFIG_HOME");
}

// ---- The connection ----

TEST_F(ObsConexion, SceneButtonIdentifiesOnceAndReusesTheConnection) {
    // The fake server demands this password, so the first action has to pass the identification
    // before its request is answered.
    ObsFalso o("clave-de-obs");
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", ajustes(o, "clave-de-obs")), "Escena: Juego");
    ASSERT_EQ(o.identificaciones().size(), 1u);
    const Json id = o.identificaciones()[0];
    EXPECT_EQ(id["rpcVersion"], 1);
    // Zero subscribes to no events, so a well-behaved server sends just the answers to requests.
    EXPECT_EQ(id["eventSubscriptions"], 0);
    // The value depends on what the server sends for that connection, so only its presence as text
    // is checked.
    EXPECT_TRUE(id["authentication"].is_string());
    EXPECT_EQ(obs::ejecutar("obs_micro", "Mic/Aux", ajustes(o, "clave-de-obs")), "Mic/Aux: silenciado");
    EXPECT_EQ(obs::ejecutar("obs_micro", "Mic/Aux", ajustes(o, "otra")),
              "Mic/Aux: activado");  // kept client, settings unread
    // A wrong password in the third call did no harm because an open client is used as it is.
    // Changed settings take effect only after the client is dropped.
    EXPECT_EQ(o.conexiones(), 1);
    EXPECT_EQ(o.tipos(), (std::vector<std::string>{"SetCurrentProgramScene", "ToggleInputMute", "ToggleInputMute"}));
    EXPECT_EQ(o.peticiones()[0]["datos"], Json({{"sceneName", "Juego"}}));
}

TEST_F(ObsConexion, PasswordFromObsFileAndNoAuthentication) {
    ObsFalso o("de-obs");
    // The file is the one source of port and password here, since the action below receives empty
    // settings.
    archivo_de_obs(R"({"server_port": )" + std::to_string(o.puerto()) + R"(, "server_password": "de-obs"})");
    EXPECT_EQ(obs::ejecutar("obs_escena", "Pausa", Json::object()),
              "Escena: Pausa");  // localhost, its port and password
    ObsFalso sin;
    // Without this the client connected to the first server would answer, and the second would see
    // no identification at all.
    obs::detalle::_olvidar_ahora();
    EXPECT_EQ(obs::ejecutar("obs_escena", "Pausa", ajustes(sin)), "Escena: Pausa");
    EXPECT_FALSE(sin.identificaciones()[0].contains("authentication"));
}

TEST_F(ObsConexion, FailuresToConnectAreWorded) {
    ObsFalso o("buena");
    // No OBS process: nothing is tried.
    obs_abierto(false);
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", ajustes(o, "buena")), "No encuentro OBS en este PC");
    obs_abierto(false, true);
    EXPECT_EQ(obs::ejecutar("obs_grabar", "", ajustes(o, "buena")), "Abre OBS primero");
    obs_abierto(false);
    // The fake desktop says "not installed", so the answer comes from finding an obs-studio folder
    // under one of the program folders.
    std::filesystem::create_directories(carpeta / "x86" / "obs-studio");
    ::setenv("ProgramFiles(x86)", (carpeta / "x86").c_str(), 1);
    EXPECT_EQ(obs::ejecutar("obs_replay", "", ajustes(o, "buena")), "Abre OBS primero");
    // The process is looked for before a connection is opened, so the running server was not
    // touched by any of the calls so far.
    EXPECT_EQ(o.conexiones(), 0);
    // A process named in capitals counts.
    estado(Json{{"procesos", Json::array({{{"pid", 7}, {"nombre", "OBS64.EXE"}}})}});
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", ajustes(o, "mala")), "OBS no deja entrar: revisa la contraseña");
    // A client that fails to identify is not kept; otherwise the next call would reuse a useless
    // connection.
    EXPECT_FALSE(obs::detalle::_hay_cliente());
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", ajustes(o)),
              "OBS no deja entrar: revisa la contraseña");  // asked, none given
    // Nothing listening, a port out of range, and a server that OBS's file says is off.
    int libre;
    {
        // The server lives only inside this block, which leaves behind a port number where nothing
        // listens any more.
        ObsFalso cerrado;
        libre = cerrado.puerto();
    }
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", {{"host", "127.0.0.1"}, {"puerto", libre}}), obs::AVISO_WEBSOCKET);
    // Ports that cannot be used give the same advice as a refused connection, not an error of
    // their own.
    for (const Json& p : {Json(70000), Json(-3), Json("0")})
        EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", {{"host", "127.0.0.1"}, {"puerto", p}}), obs::AVISO_WEBSOCKET)
            << p;
    archivo_de_obs(R"({"server_enabled": false, "server_port": )" + std::to_string(o.puerto()) + "}");
    // Counted from here because the attempts with a bad password did connect.
    const int antes = o.conexiones();
    // The port in the file is open and would answer. The unchanged count shows that the
    // switched-off mark stops the attempt before any connection.
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", {{"host", "127.0.0.1"}}), obs::AVISO_WEBSOCKET);
    EXPECT_EQ(o.conexiones(), antes);
    // Outside loopback a test instance never connects.
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", {{"host", "192.0.2.1"}, {"puerto", 4455}}), obs::AVISO_WEBSOCKET);
}

TEST_F(ObsConexion, SilenceDropsAndRefusals) {
    ObsFalso o;
    const Json a = ajustes(o);
    // The server accepts the connection but leaves requests unanswered, so the call ends at the
    // short time limit set in SetUp.
    o.callar(true);
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", a), "OBS tarda en contestar. Prueba otra vez");
    EXPECT_FALSE(obs::detalle::_hay_cliente());
    o.callar(false);
    EXPECT_EQ(obs::ejecutar("obs_escena", "Juego", a), "Escena: Juego");
    EXPECT_EQ(o.conexiones(), 2);  // the next request connected afresh, without a retry before
    // OBS restarted under the kept client: one retry on a fresh connection.
    o.caer_una_vez();
    // A dropped connection is treated unlike a silence: the request is repeated on a new client,
    // and the user sees just the normal result.
    EXPECT_EQ(obs::ejecutar("obs_escena", "Pausa", a), "Escena: Pausa");
    EXPECT_EQ(o.conexiones(), 3);
    EXPECT_EQ(o.estado()["actual"], "Pausa");
    // Twice: "Abre OBS primero" and nothing kept.
    int caidas = 0;
    // Stands for a request that breaks on any connection. Counting the calls shows that the repeat
    // happens once and does not loop.
    auto cae = [&](obs_cliente::Cliente&) -> Json {
        ++caidas;
        throw std::runtime_error("rota");
    };
    try {
        obs::detalle::_pedir(a, cae);
        ADD_FAILURE();
    } catch (const obs::ErrorObs& e) {
        EXPECT_STREQ(e.what(), "Abre OBS primero");
    }
    EXPECT_EQ(caidas, 2);
    EXPECT_FALSE(obs::detalle::_hay_cliente());
    // A refusal passes unchanged and keeps the client.
    o.rechazar("SetCurrentProgramScene", 600, "No source was found");
    // The general text for 600 speaks of a changed name; the scene button replaces it with one
    // that names the missing scene.
    EXPECT_EQ(obs::ejecutar("obs_escena", "Nada", a), "No hay ninguna escena 'Nada' en OBS");
    // A refusal is a proper answer over a working connection, so dropping the client would gain
    // nothing. The count below confirms that the next action did not reconnect.
    EXPECT_TRUE(obs::detalle::_hay_cliente());
    const int antes = o.conexiones();
    EXPECT_EQ(obs::ejecutar("obs_micro", "Mic/Aux", a), "Mic/Aux: silenciado");
    EXPECT_EQ(o.conexiones(), antes);
    // Events and answers to other ids are skipped.
    o.con_ruido(true);
    EXPECT_EQ(obs::ejecutar("obs_micro", "Mic/Aux", a), "Mic/Aux: activado");
}

TEST_F(ObsConexion, WaitReadsOnceWithZeroSeconds) {
    ObsFalso o;
    int lecturas = 0;
    // Reads one value through whichever client it is handed; the wait calls it until the value
    // equals the wanted one or the time is over.
    auto leer = [&](obs_cliente::Cliente& c) {
        ++lecturas;
        return c.pedir("GetRecordStatus").at("outputActive");
    };
    // Even with no time allowed the state is read once, and the result says whether that reading
    // matched: not recording, while true was wanted.
    EXPECT_FALSE(obs::detalle::_esperar(ajustes(o), leer, true, 0));
    EXPECT_EQ(lecturas, 1);
    // The first reading already matches, so the five seconds are not used.
    EXPECT_TRUE(obs::detalle::_esperar(ajustes(o), leer, false, 5));
    EXPECT_EQ(lecturas, 2);
}

// ---- Button actions ----

TEST_F(ObsConexion, ButtonActions) {
    ObsFalso o;
    const Json a = ajustes(o);
    // An unknown action is turned down before a connection or request is made.
    EXPECT_EQ(obs::ejecutar("obs_pausa", "", a), "No conozco la acción 'obs_pausa'");
    EXPECT_TRUE(o.tipos().empty());
    EXPECT_EQ(obs::ejecutar("obs_grabar", "", a), "⏺️ Grabando");
    // The first reading decides between start and stop, the second checks again just before
    // acting, and the last confirms that the recording really began. The text is given on that
    // confirmation, not on the accepted order.
    EXPECT_EQ(o.tipos(),
              (std::vector<std::string>{"GetRecordStatus", "GetRecordStatus", "StartRecord", "GetRecordStatus"}));
    EXPECT_EQ(obs::ejecutar("obs_grabar", "", a), "Grabación guardada");
    EXPECT_EQ(obs::ejecutar("obs_directo", "", a), "🔴 Directo empezado");
    EXPECT_EQ(obs::ejecutar("obs_directo", "", a), "Directo terminado");
    // Started by someone else between the two reads: no start is sent.
    o.olvidar_peticiones();
    int lecturas = 0;
    // Runs inside the server before it answers. By the second reading the recording is on, so the
    // button reaches its goal without sending a StartRecord that OBS would refuse.
    o.antes_de_cada([&lecturas](const std::string& t, Json& e) {
        if (t == "GetRecordStatus" && ++lecturas == 2) e["grabando"] = true;
    });
    EXPECT_EQ(obs::ejecutar("obs_grabar", "", a), "⏺️ Grabando");
    EXPECT_EQ(o.tipos(), (std::vector<std::string>{"GetRecordStatus", "GetRecordStatus", "GetRecordStatus"}));
    // Removed before the next steps, which set the recording state themselves.
    o.antes_de_cada(nullptr);
    // Never confirmed within the limit.
    o.cambiar([](Json& e) {
        // The start order is accepted but the output stays off, so the wait runs out and the user
        // is sent to look at OBS.
        e["grabando"] = false;
        e["no_arranca"] = true;
    });
    EXPECT_EQ(obs::ejecutar("obs_grabar", "", a), "OBS no ha podido empezar a grabar: mira OBS en el PC");
    EXPECT_EQ(obs::ejecutar("obs_directo", "", a), "El directo no ha empezado: mira OBS en el PC");
    // A refused start is worded by its code at once, unlike the silent failure above.
    o.rechazar("StartStream", 207);
    EXPECT_EQ(obs::ejecutar("obs_directo", "", a), "OBS aún se está abriendo. Prueba en unos segundos");
    EXPECT_EQ(obs::ejecutar("obs_micro", "Nadie", a), "No hay ninguna fuente 'Nadie' en OBS");
    // The buffer exists but is stopped in the fake's first state, which is what separates this
    // text from the one given when `hay` is false.
    EXPECT_EQ(obs::ejecutar("obs_replay", "", a), "La repetición está apagada: enciéndela en la página OBS");
    o.cambiar([](Json& e) { e["replay"]["activo"] = true; });
    EXPECT_EQ(obs::ejecutar("obs_replay", "", a), "Repetición guardada");
    o.cambiar([](Json& e) { e["replay"]["hay"] = false; });
    EXPECT_EQ(obs::ejecutar("obs_replay", "", a), "Activa el búfer de repetición en OBS");
    // Pausing is the page's; a refused pause reaches the caller without a wait.
    o.cambiar([](Json& e) {
        e["grabando"] = true;
        e["no_arranca"] = false;
    });
    o.rechazar("PauseRecord", 702, "no");
    // This inner function lets the refusal through as it is; turning it into words is left to the
    // caller.
    EXPECT_THROW(obs::detalle::_pausar(a, true), Rechazo);
    // The wanted state is sent as such, unlike the button, which toggles. Asking twice for "not
    // muted" therefore leaves the input unmuted.
    EXPECT_EQ(obs::detalle::_silenciar(a, "Mic/Aux", false), "Mic/Aux: activado");
    EXPECT_EQ(o.tipos().back(), "SetInputMute");
}

// ---- The page snapshot ----

TEST_F(ObsConexion, SnapshotWithEverySwitchOn) {
    ObsFalso o;
    o.cambiar([](Json& e) {
        // These inputs probe which ones reach the sound list. This one has a sound kind, yet its
        // `caps` value of 1 keeps it out, so `caps` outweighs the kind when present.
        e["entradas"].push_back({{"inputName", "Caps sin sonido"},
                                 {"inputKind", "wasapi_input_capture"},
                                 {"caps", 1},
                                 {"mul", 1.0},
                                 {"db", 0.0},
                                 {"muted", false}});
        // Without `caps` the kind decides, and it is enough that the kind contains the words for
        // an output capture. The level of -99.96 tests rounding near the bottom.
        e["entradas"].push_back({{"inputName", "Raro"},
                                 {"inputKind", "mi_output_capture_v2"},
                                 {"mul", 0.001},
                                 {"db", -99.96},
                                 {"muted", false}});
        // With neither `caps` nor a kind there is nothing to show that it has sound, so it is left
        // out.
        e["entradas"].push_back(
            {{"inputName", "Sin tipo"}, {"inputKind", ""}, {"mul", 1.0}, {"db", 0.0}, {"muted", false}});
        // Exactly -100.0 with a factor of 0 is shown as null, while -99.96 rounds to -100.0 and
        // stays a number.
        e["entradas"].push_back({{"inputName", "Bajo"},
                                 {"inputKind", "alsa_input_capture"},
                                 {"mul", 0.0},
                                 {"db", -100.0},
                                 {"muted", false}});
        // A browser source counts as sound because its settings send its audio to OBS.
        e["entradas"].push_back({{"inputName", "Web"},
                                 {"inputKind", "browser_source"},
                                 {"settings", {{"reroute_audio", true}}},
                                 {"mul", 0.5},
                                 {"db", -6},
                                 {"muted", false}});
    });
    const Json f = obs::foto(ajustes(o), todas(true));
    std::vector<std::string> claves;
    for (auto it = f.begin(); it != f.end(); ++it) claves.push_back(it.key());
    // The keys are compared in order, which works because this Json type keeps the order of
    // insertion.
    EXPECT_EQ(claves,
              (std::vector<std::string>{"conectado", "actual", "previa", "estudio", "escenas", "transiciones",
                                        "transicion", "duracion", "fuentes", "audio", "directo", "grabar", "replay",
                                        "camara", "perfiles", "perfil", "colecciones", "coleccion", "estado"}));
    EXPECT_EQ(f["actual"], "Juego");
    // The key exists because its switch is on, but there is no preview scene while studio mode is
    // off.
    EXPECT_TRUE(f["previa"].is_null());
    EXPECT_EQ(f["escenas"], Json({"Pausa", "Juego", "Inicio"}));
    EXPECT_EQ(f["transiciones"], Json({"Fundido", "Corte"}));
    EXPECT_EQ(f["duracion"], 300);
    // Compared as text so that the order of fields counts too. The members of a group follow the
    // group itself and carry its name as `escena`: their ids belong to the group, so item 5 has to
    // be switched through "HUD" and not through "Juego".
    EXPECT_EQ(f["fuentes"].dump(), Json::parse(R"([
        {"escena": "Juego", "id": 3, "nombre": "Cámara", "visible": false, "grupo": ""},
        {"escena": "Juego", "id": 2, "nombre": "HUD", "visible": true, "grupo": ""},
        {"escena": "HUD", "id": 5, "nombre": "Chat", "visible": false, "grupo": "HUD"},
        {"escena": "HUD", "id": 4, "nombre": "Marcador", "visible": true, "grupo": "HUD"},
        {"escena": "Juego", "id": 1, "nombre": "Captura de juego", "visible": true, "grupo": ""}])")
                                       .dump());
    // Volumes pass through the cube root and decibels are rounded to one decimal: a factor of
    // 0.125 shows as 50 with -18.1, and 0.5 as 79 with -6.0. The text comparison also fixes -6.0
    // as a decimal, though OBS sent a whole number.
    EXPECT_EQ(f["audio"].dump(), Json::parse(R"([
        {"nombre": "Mic/Aux", "volumen": 50, "db": -18.1, "silencio": false},
        {"nombre": "Audio del escritorio", "volumen": 100, "db": 0.0, "silencio": false},
        {"nombre": "Captura de juego", "volumen": 0, "db": null, "silencio": true},
        {"nombre": "Raro", "volumen": 10, "db": -100.0, "silencio": false},
        {"nombre": "Bajo", "volumen": 0, "db": null, "silencio": false},
        {"nombre": "Web", "volumen": 79, "db": -6.0, "silencio": false}])")
                                     .dump());
    EXPECT_EQ(f["directo"].dump(), R"({"activo":false,"ms":0,"bytes":0,"reconectando":false})");
    EXPECT_EQ(f["grabar"].dump(), R"({"activo":false,"pausa":false,"ms":0})");
    EXPECT_EQ(f["replay"], Json({{"hay", true}, {"activo", false}}));
    EXPECT_EQ(f["perfiles"], Json({"Principal", "Directos"}));
    EXPECT_EQ(f["coleccion"], "Escenas");
    EXPECT_EQ(f["estado"].dump(),
              R"({"fps":59.9,"cpu":3.2,"disco_gb":50.0,"perdidos":0,"total":0,"lentos":2,"lentos_total":9000})");
    // All the requests of a snapshot share one client.
    EXPECT_EQ(o.conexiones(), 1);
}

TEST_F(ObsConexion, SnapshotShapedBySwitches) {
    ObsFalso o;
    Json f = obs::foto(ajustes(o), todas(false));
    EXPECT_EQ(f.size(), 6u);
    // With the switches off just the basic state is asked, so a switch saves its requests to OBS
    // and not merely its fields.
    EXPECT_EQ(o.tipos(),
              (std::vector<std::string>{"GetSceneList", "GetStudioModeEnabled", "GetStreamStatus", "GetRecordStatus"}));
    // Studio mode: the preview scene's sources, listed with "filtros" alone.
    o.cambiar([](Json& e) { e["estudio"] = true; });
    Json op = todas(false);
    op["estudio"] = true;
    // Filters are reached through a source, so this switch needs the source list even while the
    // switch for sources is off.
    op["filtros"] = true;
    f = obs::foto(ajustes(o), op);
    EXPECT_EQ(f["previa"], "Inicio");
    EXPECT_EQ(f["escenas"].size(), 3u);
    ASSERT_EQ(f["fuentes"].size(), 1u);
    // In studio mode the user edits the preview, so the list shows "Inicio" and leaves out the
    // sources of the scene on air.
    EXPECT_EQ(f["fuentes"][0]["nombre"], "Logo");
    EXPECT_FALSE(f.contains("audio"));
    // Tolerated refusals: one input's volume, the replay buffer, the camera.
    op = todas(true);
    o.responder("GetInputVolume", Json::object());  // a missing field is a broken answer, not a refusal
    o.rechazar("GetReplayBufferStatus", 604);
    o.rechazar("GetVirtualCamStatus", 604);
    f = obs::foto(ajustes(o), op);
    EXPECT_EQ(f, Json({{"conectado", false}, {"motivo", "Abre OBS primero"}}));  // twice unreadable
    // A usable answer is put back so that the refusal on the next line is the only trouble left.
    o.responder("GetInputVolume", {{"inputVolumeMul", 1.0}, {"inputVolumeDb", 0.0}});
    o.rechazar("GetInputMute", 600);
    f = obs::foto(ajustes(o), op);
    EXPECT_TRUE(f["conectado"]);
    // An input whose mute state is refused is skipped by itself, and the snapshot stays connected.
    // Here that happens to each input, so the list ends empty.
    EXPECT_EQ(f["audio"], Json::array());
    EXPECT_EQ(f["replay"], Json({{"hay", false}, {"activo", false}}));
    EXPECT_EQ(f["camara"], Json({{"hay", false}, {"activo", false}}));
    // A refusal elsewhere fails the snapshot with its text; a time-out too.
    o.rechazar("GetSceneList", 207);
    // The scene list is essential, so its refusal makes the whole snapshot fail, with the worded
    // reason as `motivo`.
    EXPECT_EQ(obs::foto(ajustes(o), op)["motivo"], "OBS aún se está abriendo. Prueba en unos segundos");
    o.callar(true);
    EXPECT_EQ(obs::foto(ajustes(o), op),
              Json({{"conectado", false}, {"motivo", "OBS tarda en contestar. Prueba otra vez"}}));
}

TEST_F(ObsConexion, SnapshotWithObsClosedDropsTheClient) {
    ObsFalso o;
    EXPECT_TRUE(obs::foto(ajustes(o), todas(false))["conectado"]);
    EXPECT_TRUE(obs::detalle::_hay_cliente());
    obs_abierto(false, true);
    // The process is checked for each snapshot, even with a client kept, so a closed OBS is
    // noticed without waiting for the connection to break.
    EXPECT_EQ(obs::foto(ajustes(o), todas(true)), Json({{"conectado", false}, {"motivo", "Abre OBS primero"}}));
    EXPECT_FALSE(obs::detalle::_hay_cliente());
    obs_abierto(false);
    EXPECT_EQ(obs::foto(ajustes(o), todas(true))["motivo"], "No encuentro OBS en este PC");
    // The small state has no room for a reason and answers null, while the editor's lists come
    // back empty with the text in `error`.
    EXPECT_TRUE(obs::estado(ajustes(o), Json::array()).is_null());
    EXPECT_EQ(obs::listas(ajustes(o)),
              Json({{"escenas", Json::array()}, {"micros", Json::array()}, {"error", "No encuentro OBS en este PC"}}));
    // The single connection belongs to the first snapshot; none of the calls made with OBS closed
    // tried another.
    EXPECT_EQ(o.conexiones(), 1);
}

TEST_F(ObsConexion, VolumeDbNullFromObs) {
    // OBS sends null for the decibels of an input at volume 0.
    ObsFalso o;
    Json op = todas(false);
    op["audio"] = true;
    const Json f = obs::foto(ajustes(o), op);
    ASSERT_TRUE(f["conectado"]) << f.dump();
    // A null level is a valid answer and passes through, unlike a missing field, which breaks the
    // whole snapshot.
    EXPECT_EQ(f["audio"][2],
              Json({{"nombre", "Captura de juego"}, {"volumen", 0}, {"db", nullptr}, {"silencio", true}}));
}

TEST_F(ObsConexion, Filters) {
    ObsFalso o;
    EXPECT_EQ(obs::filtros(ajustes(o), "Cámara"),
              Json::parse(R"([{"nombre": "Croma", "activo": true}, {"nombre": "Nitidez", "activo": false}])"));
    // A source without filters gives an empty list, while an unknown source lets the refusal reach
    // the caller.
    EXPECT_EQ(obs::filtros(ajustes(o), "Logo"), Json::array());
    EXPECT_THROW(obs::filtros(ajustes(o), "Nadie"), Rechazo);
}

// ---- Page actions ----

TEST_F(ObsConexion, PageActionsSendTheirRequests) {
    ObsFalso o;
    // The preview and the change to air make sense only in studio mode, so it is on from the
    // start.
    o.cambiar([](Json& e) { e["estudio"] = true; });
    // Longer than the 300 characters kept of a name, to show that it is cut before it is sent.
    const std::string largo(350, 'n');
    // One message of the page, the text it must give and the single request it must cause. An
    // empty text means that there is nothing to show, which covers both quiet successes and
    // unknown actions.
    struct Caso {
        Json msg;
        std::string texto;
        std::string tipo;  // "" : no request
        Json datos;
    };
    // The cases share one server and run in order: saving the replay works because the case before
    // it started the buffer. Durations are held between 50 and 20000, so 10 becomes 50 and 30000
    // becomes 20000; a missing one means 300, but null is an error. An id of 1.5 is cut to 1,
    // while true is refused. `encender` takes 1 or text as on and its absence as off.
    const Caso casos[] = {
        {{{"accion", "escena"}, {"nombre", "Pausa"}}, "", "SetCurrentProgramScene", {{"sceneName", "Pausa"}}},
        {{{"accion", "previa"}, {"nombre", "Juego"}}, "", "SetCurrentPreviewScene", {{"sceneName", "Juego"}}},
        {{{"accion", "pasar"}}, "", "TriggerStudioModeTransition", Json::object()},
        {{{"accion", "transicion"}, {"nombre", "Corte"}},
         "",
         "SetCurrentSceneTransition",
         {{"transitionName", "Corte"}}},
        {{{"accion", "duracion"}, {"ms", 10}}, "", "SetCurrentSceneTransitionDuration", {{"transitionDuration", 50}}},
        {{{"accion", "duracion"}, {"ms", 30000}},
         "",
         "SetCurrentSceneTransitionDuration",
         {{"transitionDuration", 20000}}},
        {{{"accion", "duracion"}, {"ms", 12.9}}, "", "SetCurrentSceneTransitionDuration", {{"transitionDuration", 50}}},
        {{{"accion", "duracion"}, {"ms", "700"}},
         "",
         "SetCurrentSceneTransitionDuration",
         {{"transitionDuration", 700}}},
        {{{"accion", "duracion"}}, "", "SetCurrentSceneTransitionDuration", {{"transitionDuration", 300}}},
        {{{"accion", "fuente"}, {"escena", "Juego"}, {"id", "3"}, {"encender", 1}},
         "",
         "SetSceneItemEnabled",
         {{"sceneName", "Juego"}, {"sceneItemId", 3}, {"sceneItemEnabled", true}}},
        {{{"accion", "filtro"}, {"nombre", "Cámara"}, {"filtro", "Croma"}},
         "",
         "SetSourceFilterEnabled",
         {{"sourceName", "Cámara"}, {"filterName", "Croma"}, {"filterEnabled", false}}},
        {{{"accion", "volumen"}, {"nombre", "Mic/Aux"}, {"valor", "50"}},
         "",
         "SetInputVolume",
         {{"inputName", "Mic/Aux"}, {"inputVolumeMul", 0.125}}},
        {{{"accion", "silencio"}, {"nombre", "Mic/Aux"}, {"encender", true}},
         "",
         "SetInputMute",
         {{"inputName", "Mic/Aux"}, {"inputMuted", true}}},
        {{{"accion", "replay"}, {"encender", true}},
         "Búfer de repetición encendido",
         "StartReplayBuffer",
         Json::object()},
        {{{"accion", "guardar_replay"}}, "🎬 Repetición guardada", "SaveReplayBuffer", Json::object()},
        {{{"accion", "camara"}, {"encender", "sí"}}, "Cámara virtual encendida", "StartVirtualCam", Json::object()},
        {{{"accion", "perfil"}, {"nombre", "Directos"}},
         "Perfil: Directos",
         "SetCurrentProfile",
         {{"profileName", "Directos"}}},
        {{{"accion", "coleccion"}, {"nombre", "Torneo"}},
         "Colección: Torneo",
         "SetCurrentSceneCollection",
         {{"sceneCollectionName", "Torneo"}}},
        {{{"accion", "estudio"}}, "Modo estudio apagado", "SetStudioModeEnabled", {{"studioModeEnabled", false}}},
        {{{"accion", "escena"}, {"nombre", largo}},
         "OBS ya no tiene eso (¿le has cambiado el nombre?)",
         "SetCurrentProgramScene",
         {{"sceneName", std::string(300, 'n')}}},
        {{{"accion", "nada"}}, "", "", Json()},
        {Json::object(), "", "", Json()},
        {{{"accion", "duracion"}, {"ms", "siete"}}, "Eso no se ha podido cambiar", "", Json()},
        {{{"accion", "duracion"}, {"ms", nullptr}}, "Eso no se ha podido cambiar", "", Json()},
        {{{"accion", "fuente"}, {"id", 1.5}, {"escena", "Juego"}},
         "",
         "SetSceneItemEnabled",
         {{"sceneName", "Juego"}, {"sceneItemId", 1}, {"sceneItemEnabled", false}}},
        {{{"accion", "fuente"}, {"id", true}}, "Eso no se ha podido cambiar", "", Json()},
        {{{"accion", "volumen"}, {"valor", "alto"}}, "Eso no se ha podido cambiar", "", Json()},
    };
    for (const auto& c : casos) {
        // Clears just the record of requests, so that the count below belongs to this case; the
        // scenes and outputs stay as they are.
        o.olvidar_peticiones();
        const std::string accion = c.msg.value("accion", "");
        EXPECT_EQ(obs::hacer(accion, c.msg, ajustes(o), todas(true)), c.texto) << c.msg.dump();
        const auto p = o.peticiones();
        if (c.tipo.empty()) {
            // An unknown action or an unusable value must be stopped before OBS hears of it.
            EXPECT_TRUE(p.empty()) << c.msg.dump();
            continue;
        }
        // Stops the test when the count is wrong, because the next lines read the first request.
        ASSERT_EQ(p.size(), 1u) << c.msg.dump();
        EXPECT_EQ(p[0]["tipo"], c.tipo);
        EXPECT_EQ(p[0]["datos"], c.datos) << c.msg.dump();
    }
}

TEST_F(ObsConexion, PageActionsSwitchesRefusalsAndOutputs) {
    ObsFalso o;
    const Json a = ajustes(o);
    Json op = todas(true);
    op["replay"] = false;
    EXPECT_EQ(obs::hacer("guardar_replay", Json::object(), a, op),
              "Esa función de OBS está apagada (⚙️ de la página OBS)");
    // Settings saved before a switch existed lack its key, and the function must then stay off.
    op.erase("captura");  // a missing switch counts as off
    EXPECT_EQ(obs::hacer("captura", Json::object(), a, op),
              "Esa función de OBS está apagada (⚙️ de la página OBS)");
    EXPECT_TRUE(o.peticiones().empty());
    op = todas(true);
    EXPECT_EQ(obs::hacer("grabar", {{"encender", true}}, a, op), "⏺️ Grabando");
    // Needs the recording started on the line above, and it is resumed by the next call, where the
    // missing `encender` counts as off.
    EXPECT_EQ(obs::hacer("pausa", {{"encender", true}}, a, op), "⏸️ Grabación en pausa");
    EXPECT_EQ(obs::hacer("pausa", Json::object(), a, op), "⏺️ Grabando");
    EXPECT_EQ(obs::hacer("grabar", {{"encender", false}}, a, op), "Grabación guardada");
    EXPECT_EQ(obs::hacer("directo", {{"encender", true}}, a, op), "🔴 Directo empezado");
    EXPECT_EQ(obs::hacer("silencio", {{"nombre", "Mic/Aux"}, {"encender", true}}, a, op), "");
    EXPECT_TRUE(o.estado()["entradas"][0]["muted"]);
    o.rechazar("SaveReplayBuffer", 604);
    EXPECT_EQ(obs::hacer("guardar_replay", Json::object(), a, op), "Activa el búfer de repetición en OBS");
    o.rechazar("StartReplayBuffer", 500);
    EXPECT_EQ(obs::hacer("replay", {{"encender", true}}, a, op), "Eso ya está en marcha en OBS");
    o.rechazar("SetCurrentProfile", 500);
    // The same code 500 read "Eso ya está en marcha" for the buffer. For a profile it means that
    // an output is running, so the text says what to stop first.
    EXPECT_EQ(obs::hacer("perfil", {{"nombre", "Directos"}}, a, op), "Para el directo y la grabación antes de cambiar");
    o.rechazar("SetCurrentSceneCollection", 601, "ocupado");
    EXPECT_EQ(obs::hacer("coleccion", {{"nombre", "Torneo"}}, a, op), "OBS dice que no: ocupado");
    // OBS closed: the connection's text.
    obs_abierto(false, true);
    // A kept client could still answer; once it is forgotten the action has to connect, and that
    // is when the missing process is found.
    obs::detalle::_olvidar_ahora();
    EXPECT_EQ(obs::hacer("escena", {{"nombre", "Juego"}}, a, op), "Abre OBS primero");
}

TEST_F(ObsConexion, ScreenshotIntoTheRecordingFolder) {
    ObsFalso o;
    // The folder ends in a mix of three slashes. All are removed before the name is added, so the
    // path below has exactly one separator.
    o.cambiar([](Json& e) { e["carpeta"] = "C:\\Grabaciones\\/\\"; });
    const std::string t = obs::hacer("captura", Json::object(), ajustes(o), todas(true));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        t, m,
        std::regex(
            "📸 (Captura \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.png) \\(en la carpeta de grabaciones\\)")))
        << t;
    const Json capturas = o.estado()["capturas"];
    ASSERT_EQ(capturas.size(), 1u);
    // The path must carry the same file name that the message showed, hence the use of the
    // captured text. OBS writes the file itself, which is why it receives a full path.
    EXPECT_EQ(
        capturas[0],
        Json({{"sourceName", "Juego"}, {"imageFormat", "png"}, {"imageFilePath", "C:\\Grabaciones/" + m[1].str()}}));
    // The scene on air and the folder are asked from OBS first, since both go into the screenshot
    // request.
    EXPECT_EQ(o.tipos(),
              (std::vector<std::string>{"GetCurrentProgramScene", "GetRecordDirectory", "SaveSourceScreenshot"}));
}

// ---- State and lists ----

TEST_F(ObsConexion, SmallState) {
    ObsFalso o;
    o.cambiar([](Json& e) {
        e["entradas"][2]["muted"] = true;
        e["directo"] = true;
    });
    // The answer follows the given list: the repeated name appears twice, the unknown one is
    // skipped and the one that is not muted is left out.
    const Json s = obs::estado(ajustes(o), Json({"Captura de juego", "Nadie", "Mic/Aux", "Captura de juego"}));
    EXPECT_EQ(s.dump(), R"({"grabando":false,"directo":true,"silenciados":["Captura de juego","Captura de juego"]})");
    o.olvidar_peticiones();
    EXPECT_EQ(obs::estado(ajustes(o), Json::array())["silenciados"], Json::array());
    // With no names to check, no mute state is requested, which keeps this frequent question down
    // to two requests.
    EXPECT_EQ(o.tipos(), (std::vector<std::string>{"GetRecordStatus", "GetStreamStatus"}));
    o.rechazar("GetRecordStatus", 207);
    EXPECT_TRUE(obs::estado(ajustes(o), Json::array()).is_null());
    archivo_de_obs(R"({"server_enabled": false})");
    // The open client would go on answering without reading the file, so it has to go before the
    // switched-off mark can count.
    obs::detalle::_olvidar_ahora();
    EXPECT_TRUE(obs::estado({{"host", "127.0.0.1"}}, Json::array()).is_null());
    const Json l = obs::listas({{"host", "127.0.0.1"}});
    EXPECT_EQ(l["error"], obs::AVISO_WEBSOCKET);
}

TEST_F(ObsConexion, EditorLists) {
    ObsFalso o;
    Json l = obs::listas(ajustes(o));
    // The microphone list is narrower than the snapshot's sound list: "Captura de juego" has sound
    // but is no input or output capture, so it is missing here.
    EXPECT_EQ(l.dump(),
              R"({"escenas":["Pausa","Juego","Inicio"],"micros":["Mic/Aux","Audio del escritorio"],"error":null})");
    o.cambiar([](Json& e) {
        // None of these kinds is a sound capture. The list then falls back to all inputs, so that
        // the editor still has something to choose from.
        e["entradas"] = Json::parse(R"([{"inputName": "Imagen", "inputKind": "image_source"},
                                        {"inputName": "Web", "inputKind": "browser_source"}])");
    });
    EXPECT_EQ(obs::listas(ajustes(o))["micros"], Json({"Imagen", "Web"}));
    o.cambiar([](Json& e) {
        // One matching kind, found regardless of capitals, ends the fallback and the other two
        // disappear again.
        e["entradas"].push_back({{"inputName", "Mayúsculas"}, {"inputKind", "WASAPI_Input_Capture"}});
    });
    EXPECT_EQ(obs::listas(ajustes(o))["micros"], Json({"Mayúsculas"}));
    o.rechazar("GetInputList", 600);
    // The scenes are emptied too, although only the input list was refused: the answer is complete
    // or it is an error. The text is a general one and not the usual words for code 600.
    EXPECT_EQ(obs::listas(ajustes(o)).dump(),
              R"({"escenas":[],"micros":[],"error":"OBS no ha contestado. Prueba otra vez"})");
    obs_abierto(false, true);
    EXPECT_EQ(obs::listas(ajustes(o))["error"], "Abre OBS primero");
}

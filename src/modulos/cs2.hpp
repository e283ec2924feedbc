#pragma once
// The game link: Counter-Strike 2.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>
#include <string>

#include "comun/json.hpp"

namespace kestrin::cs2 {

// ---- The game's folder ----

// The game's Steam application id.
inline const std::string APP_ID = "730";
// The game-state-integration config in the game's config folder.
inline const std::string ARCHIVO = "gamestate_integration_kestrin.cfg";

// Steam's folder: the first of the platform's candidate folders that exists.
std::optional<std::filesystem::path> steam();
// The game's config folder in the first Steam library that holds the game,
// Steam's own folder first, then those of its library list in file order.
std::optional<std::filesystem::path> carpeta_cfg();
// Whether carpeta_cfg() finds the folder; never fails.
bool instalado();

// ---- The game-state-integration config ----

// Makes the game post its state to http://127.0.0.1:<puerto>/cs2/gsi with
// `token`: writes ARCHIVO into the config folder unless it already holds
// that very text. False when the folder is not found (nothing written).
// Throws ErrorValidacion for a token that is not 1 to 64 of A-Z a-z 0-9 _ -
// (it would break the file's quoting), leaving the file as it is; file
// errors propagate.
bool activar(const std::string& token, int puerto);
// Deletes ARCHIVO from the config folder when the folder is found; a missing
// file is no error, other file errors propagate.
void desactivar();

// ---- Settings section `cs2` ----

// The thirteen switches of the section with their defaults, in order.
const Json& AJUSTES();
// The keys that can be bound to the command file: "F13" … "F24", "SCROLLLOCK", "PAUSE".
const std::vector<std::string>& TECLAS();
// "suave", "normal", "fuerte".
const std::vector<std::string>& FUERZAS();
// The sites whose profile links are kept: "steam", "leetify", "faceit".
const std::vector<std::string>& PERFILES();
// The 22 console variables that make up a crosshair, in order.
const std::vector<std::string>& CVARS_MIRA();
inline constexpr std::size_t MAX_MIRAS = 40;
inline constexpr std::size_t MAX_SERVIDORES = 30;

// A crosshair value as the game takes it: "-?[0-9.]+", "true" or "false", whole.
bool valor_de_mira(std::string_view texto);

// The section `cs2` of `config` complete and within its limits: every key in
// its order, the default for whatever is missing or unusable, API keys and
// server passwords in plain form (one that cannot be opened reads as absent
// for a key, as the empty text for a password). Never fails; writes nothing.
Json ajustes(const Json& config);

// The tablet form of `datos` (a result of `ajustes`): every key but `claves`,
// then `claves_puestas`, the sorted names of the services whose key is set.
// No secret reaches a tablet: each saved server goes without its `clave`,
// with `clave_puesta` (whether it has a password) in its place.
Json para_tablet(const Json& datos);

// Applies a tablet's change to `actuales` (a result of `ajustes`, left
// unchanged) and returns the whole new section in its stored form, API keys
// and server passwords protected. A saved server sent without `clave` and
// with a true `clave_puesta` (the tablet form sent back) keeps the password
// of the current server at the same address. Throws ErrorValidacion with one
// Spanish message naming the first problem; nothing is changed then.
Json validar_ajustes(const Json& cambios, const Json& actuales);

// The plain password of the saved server at position `indice` of `datos` (a
// result of `ajustes`), the empty text when it has none or there is no
// server there: what the PC adds to the connect link when it opens a saved
// server, since the tablet never has it.
std::string clave_de_servidor(const Json& datos, std::int64_t indice);

// Protects in place every plain API key and server password stored in the
// section `cs2` of `config`; true when there was one.
bool proteger_secretos(Json& config);

// ---- The game's state (cs2_estado.cpp) ----
//
// The game posts its state to /cs2/gsi several times a second; the receiver
// hands each accepted post to `procesar` on the event loop, then takes the
// match events with `eventos`. Workers read the result through `ultimo`.

// The bomb's fuse in seconds, counted from the first post that shows it
// planted when the game sends no bomb countdown.
inline constexpr int BOMBA_SEGUNDOS = 40;
// A state this many seconds old is no longer the game's last.
inline constexpr double VIGENCIA = 30.0;

// Turns one post of the game (a JSON object; an empty value counts as an
// empty one) into the match view the tablet shows, 17 keys in order: hay,
// mapa, modo, fase_mapa, ronda, fase, ganador, bomba, bomba_queda,
// ronda_queda, ct, t, jugador, stats, arma, granadas, hora. Keeps the bomb's
// plant time, follows the PC player's match (which may queue "ace" and
// "fin" and rewrite the history) and stores the state with its time as the
// last one. Throws ErrorValidacion for a section that is set but not an
// object, a weapon that is not an object, or a round number, grenade count
// or countdown that does not convert to a finite number in range; the
// history write's errors propagate. A failed post leaves the last state,
// the plant time and the Steam id as they were.
Json procesar(const Json& d);
// The last state while it is younger than VIGENCIA seconds, else none.
// Any thread; the state and its time are read as one record.
std::optional<Json> ultimo();
// The match events queued since the last call, in order ("ace", "fin"),
// and the queue emptied.
std::vector<std::string> eventos();
// The PC's own Steam id as the last post that named one gave it, or none.
std::optional<std::string> steamid_ultimo();
// The player's side in that state (`equipo` of `jugador`), "" when unknown.
std::string equipo_actual();

// ---- Match history (cs2_estado.cpp) ----

// cs2_historial.json in the program's folder: a JSON list of match
// summaries, newest first, written whole (one blank per level, no final
// line end).
std::filesystem::path HISTORIAL();
inline constexpr std::size_t MAX_HISTORIAL = 50;
// The stored list; [] for a missing file, one that cannot be read, is not
// UTF-8 or JSON, or holds something other than a list. Never fails.
Json historial();

// ---- The CS2 pages and the launcher (cs2_paginas.cpp) ----

// The section's pages as (Spanish title, page kind), in the order they are added.
const std::vector<std::pair<std::string, std::string>>& PAGINAS();

// One ready-made button of a game page: icon, text, console command, colour.
struct FilaBoton {
    std::string icono, texto, comando, color;
};
// The button catalogue by page title: "Compras", "Juego", "Práctica", "Chat y voz".
const std::vector<std::pair<std::string, std::vector<FilaBoton>>>& BOTONES();

using Traductor = std::function<std::string(const std::string&)>;
// New button records for the page titled `nombre` (none for a title without
// a catalogue): each with a fresh id "c" + 8 hex digits, its text through
// `tr` (the identity when empty) cut to 40 characters, action "cs2". "Chat y
// voz" also gets the macro that mutes Discord and the game's voice.
Json botones_de(const std::string& nombre, const Traductor& tr = {});

// Opens on the PC what a game page asks for and gives the notice's text:
// "juego", "servidor" (the saved server at `indice`), "demos", "buscar:"
// + text, "clave_steam" / "clave_faceit", "privacidad", or a profile of
// PERFILES(); anything else "". `config_cs2` is a result of `ajustes`; a
// stored server or profile link that the settings' rules would refuse counts
// as absent. The platform's failure to open propagates (std::runtime_error).
std::string abrir(const std::string& que, const Json& config_cs2, std::int64_t indice = 0);

// ---- Console commands (cs2_consola.cpp) ----
//
// The program reaches the running game only through files in its config
// folder and one bound key: kestrin_binds.cfg binds the key to "exec
// kestrin_cmd", autoexec.cfg runs the binds file when the game starts, and a
// send writes kestrin_cmd.cfg and presses the key while the game is in front.
// Every file written there is UTF-8 without byte-order mark, CR LF line ends,
// written in place; the game's own files are read with undecodable bytes
// dropped and any line end counting as one.

// The names the game's program has in the process list.
const std::vector<std::string>& EJECUTABLES();
// Whether the program in front is the game.
bool delante();

// The key's scan code and Windows virtual-key code, by the names of TECLAS().
const std::map<std::string, int>& ESCANEO();
const std::map<std::string, int>& VIRTUAL();

// The files of the channel in the config folder.
inline const std::string BINDS = "kestrin_binds.cfg";
inline const std::string CMD = "kestrin_cmd.cfg";
inline const std::string ARCHIVO_PRACTICA = "kestrin_practica.cfg";
inline const std::string AUTOEXEC = "autoexec.cfg";
inline const std::string COPIA_AUTOEXEC = "autoexec.cfg.copia_kestrin";
inline const std::string ARCHIVO_MIRA = "kestrin_mira.cfg";
inline const std::string LOG_PRUEBA = "kestrin_prueba.log";
// The line added to autoexec.cfg; a file holding "exec kestrin_binds"
// anywhere counts as set up.
inline const std::string LINEA_EXEC = "exec kestrin_binds  // Kestrin";
// The practice config, one line per entry.
const std::vector<std::string>& PRACTICA();
// The command of the channel test.
inline const std::string COMANDO_PRUEBA =
    R"(con_logfile kestrin_prueba.log; echo KESTRIN_OK; toggle cl_showfps 0 1; con_logfile "")";

// Sets up the binds file for `tecla`, an empty command file when there is
// none, and the exec line in autoexec.cfg (whose first state is kept once,
// byte for byte, in autoexec.cfg.copia_kestrin). False when the config
// folder is not found (nothing touched); file errors propagate.
bool instalar_comandos(const std::string& tecla);
// Takes the exec line out of autoexec.cfg (deleting the file when nothing
// but blank lines remain and there is no backup) and deletes the binds,
// command and practice files. Nothing without the config folder.
void quitar_comandos();

// Validates and sends one command through the bound key `tecla`; `equipo`
// is the player's side ("" when unknown) for {rifle} and {molotov}. The
// filter's ErrorValidacion propagates; otherwise the text for the tablet:
// "" once written and pressed, "Pon CS2 delante en el PC", "No encuentro CS2
// en este PC" or "Teclas no disponibles" (nothing written in those cases).
std::string ejecutar(const std::string& comando, const std::string& tecla, const std::string& equipo = "");
// Presses and releases the bound key. std::out_of_range for a name that
// TECLAS() lacks, before any input; the platform's failure propagates.
void pulsar(const std::string& tecla);
// The end-to-end test: sends COMANDO_PRUEBA and waits up to 20 × 0.25 s for
// the game's console log, fresh, beside the config folder. Always a text.
std::string probar(const std::string& tecla);

// The commands a button may never send: key binds, aliases, scripts, leaving
// or joining servers, passwords, remote control, and +/- toggles (movement,
// attack...). Searched anywhere in the command, without regard to case.
inline constexpr const char* PROHIBIDO =
    R"((^|[;\s])[+-][a-z_]|\b(bind|unbind|alias|exec|quit|exit|connect|password|rcon\w*|unbindall)\b)";

// A console command checked for a button: an empty value counts as the empty
// text, any other value is taken in its text form. Returns it trimmed of
// surrounding white space, placeholders {rifle} and {molotov} kept. Throws
// ErrorValidacion "Comando de CS2 vacío o demasiado largo" when it is empty,
// longer than 1500 characters or holds a line break, and "Ese comando de CS2
// no está permitido (Kestrin no hace nada que juegue por ti)" when PROHIBIDO
// matches it with the placeholders removed.
std::string validar_comando(const Json& texto);

// ---- Crosshairs (cs2_consola.cpp) ----

// The crosshair of the game's newest user settings file under Steam's
// userdata, setting name to value text in file order (a repeated name keeps
// its first place, its last value); cl_crosshaircolor "5" added at the end
// when only the colour's parts are there. Throws ErrorValidacion "No
// encuentro Steam en este PC", "No encuentro tus ajustes de CS2. Abre CS2 una
// vez y vuelve a probar" or "No encuentro la mira en tus ajustes de CS2";
// file errors propagate.
Json mira_actual();
// The writable settings of `valores` (names of CVARS_MIRA() whose value's text
// valor_de_mira() accepts) as one console line, "name value; name value";
// "" when there is none.
std::string comando_mira(const Json& valores);
// Applies a crosshair: kestrin_mira.cfg with its writable settings, then
// "exec kestrin_mira" through the command file and the key. "" on success,
// else "Pon CS2 delante en el PC", "No encuentro CS2 en este PC", "Teclas no
// disponibles" or "Esta mira no tiene valores" (nothing written then).
std::string poner_mira(const Json& valores, const std::string& tecla);

namespace detalle {
// The settings' rules for a saved server: `direccion` host:port (RE_SERVIDOR
// as a whole), `clave` at most 60 characters without white space, "/", "\",
// ";" or a double quote.
bool direccion_valida(std::string_view direccion);
bool contrasena_valida(std::string_view clave);
// For tests: the feed as at start-up (no state, no plant time, no Steam id,
// no match, no events).
void olvidar_estado();
// Every `"name"<white space>"value"` pair of `texto` (UTF-8), in order, whose
// name satisfies `nombre_vale` and whose value is not empty unless
// `valor_vacio_vale`: the quoted pairs of Steam's and the game's files.
std::vector<std::pair<std::string, std::string>> pares_entre_comillas(
    std::string_view texto, const std::function<bool(std::string_view)>& nombre_vale, bool valor_vacio_vale);
// A file of the game or of Steam as text: UTF-8 with undecodable bytes
// dropped, every CR LF or lone CR read as LF.
std::string leer_del_juego(const std::filesystem::path& ruta);
// Writes `texto` (LF line ends) into the game's folder: CR LF, in place.
void escribir_al_juego(const std::filesystem::path& ruta, std::string_view texto);
// For tests: how long `probar` waits between looks for the game's log (a
// quarter of a second, twenty times).
void fijar_paso_de_prueba(std::chrono::milliseconds paso);
}  // namespace detalle

}  // namespace kestrin::cs2

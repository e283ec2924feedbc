// The game link's way into the running game: the console-command channel
// (command filter, binds and autoexec set-up, send, key press, end-to-end
// test) and the crosshair tools that send through it.
#include "modulos/cs2.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "comun/archivos.hpp"
#include "comun/patron.hpp"
#include "comun/valores.hpp"
#include "modulos/ventanas.hpp"
#include "plataforma/teclado.hpp"

namespace kestrin::cs2 {

namespace fs = std::filesystem;

// ---- Console commands ----

namespace {

// The pattern is built on the first call and reused afterwards. It looks for whole words, so "echo
// bind" is refused as well as "bind", while "say hi;+attack" matches through the sign that follows
// the semicolon.
bool prohibido(const std::string& comando) {
    static const Patron patron(PROHIBIDO, true);
    // A search that fails (limits) must not let a command through.
    return patron.encuentra(comando, true);
}

// After an erase the following text has moved down to `i`, so the search goes on from there
// without skipping anything. `trozo` must not be empty, because an empty match would be found
// forever.
std::string sin(std::string texto, const std::string& trozo) {
    for (auto i = texto.find(trozo); i != std::string::npos; i = texto.find(trozo, i)) texto.erase(i, trozo.size());
    return texto;
}

// The search resumes behind the inserted text, so a replacement that contained `de` would not be
// replaced again. `de` must not be empty, or the loop would not end.
std::string cambiar(std::string texto, const std::string& de, const std::string& a) {
    for (auto i = texto.find(de); i != std::string::npos; i = texto.find(de, i + a.size()))
        texto.replace(i, de.size(), a);
    return texto;
}

// A path that cannot be examined counts as absent instead of throwing.
bool existe(const fs::path& ruta) {
    std::error_code ec;
    return fs::exists(ruta, ec);
}

// A missing file makes `fs::remove` return false, which is ignored; a real failure to delete still
// throws.
void borrar_si_esta(const fs::path& ruta) { fs::remove(ruta); }

// Works on code points, not bytes, so a character of several bytes is judged as one. Empty text
// gives false.
bool hay_algo(std::string_view texto) {
    for (char32_t c : valores::a_puntos(texto))
        if (!valores::es_blanco(c)) return true;
    return false;
}

// One command file and one key for every send: a later send waits until the
// game has had the key for the earlier one, so no command replaces another
// before it was read.
std::mutex& cerrojo_envio() {
    // Built on first use, which the language makes safe when several threads arrive at once.
    static std::mutex m;
    return m;
}

// The system clock and not a steady one, because `probar` compares this with file modification
// times, which count from the same epoch.
double ahora() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// The file's modification time in seconds since the epoch, or none.
std::optional<double> modificado(const fs::path& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

const std::vector<std::string>& EJECUTABLES() {
    // In lower case, since `delante` lowers the name of the front program before comparing.
    static const std::vector<std::string> t = {"cs2.exe", "cs2"};
    return t;
}

bool delante() {
    // When no front program is known the name becomes the empty text, which matches neither entry,
    // so the answer is false.
    const std::string nombre = valores::minusculas(ventanas::app_delante().value_or(""));
    return std::find(EJECUTABLES().begin(), EJECUTABLES().end(), nombre) != EJECUTABLES().end();
}

// Must hold the same names as `VIRTUAL`, as `pulsar` looks each key up in both. F24 does not
// continue the run (F23 is 0x6E, F24 is 0x76), so the codes cannot be computed from the key's
// number.
const std::map<std::string, int>& ESCANEO() {
    static const std::map<std::string, int> t = {
        {"F13", 0x64}, {"F14", 0x65}, {"F15", 0x66},        {"F16", 0x67},   {"F17", 0x68},
        {"F18", 0x69}, {"F19", 0x6A}, {"F20", 0x6B},        {"F21", 0x6C},   {"F22", 0x6D},
        {"F23", 0x6E}, {"F24", 0x76}, {"SCROLLLOCK", 0x46}, {"PAUSE", 0x45},
    };
    return t;
}

const std::map<std::string, int>& VIRTUAL() {
    static const std::map<std::string, int> t = {
        {"F13", 0x7C}, {"F14", 0x7D}, {"F15", 0x7E},        {"F16", 0x7F},   {"F17", 0x80},
        {"F18", 0x81}, {"F19", 0x82}, {"F20", 0x83},        {"F21", 0x84},   {"F22", 0x85},
        {"F23", 0x86}, {"F24", 0x87}, {"SCROLLLOCK", 0x91}, {"PAUSE", 0x13},
    };
    return t;
}

const std::vector<std::string>& PRACTICA() {
    // Order counts: `sv_cheats 1` comes first because the game ignores cheat-protected settings
    // such as `sv_infinite_ammo` without it, and the restart comes after the settings so that the
    // new round starts with them.
    static const std::vector<std::string> t = {
        "// Kestrin: práctica en un servidor tuyo (solo funciona en tu propio mapa, no en partidas online)",
        "sv_cheats 1",
        "bot_kick",
        "mp_limitteams 0",
        "mp_autoteambalance 0",
        "mp_warmup_end",
        "mp_freezetime 0",
        "mp_roundtime 60",
        "mp_roundtime_defuse 60",
        "mp_maxmoney 60000",
        "mp_startmoney 60000",
        "mp_buytime 9999",
        "mp_buy_anywhere 1",
        "sv_infinite_ammo 1",
        "ammo_grenade_limit_total 5",
        "sv_grenade_trajectory_prac_pipreview 1",
        "sv_showimpacts 1",
        "mp_restartgame 1",
        "echo \"Kestrin: modo práctica activado\"",
    };
    return t;
}

std::string validar_comando(const Json& texto) {
    std::string crudo;
    if (!valores::vacio(texto)) crudo = texto.is_string() ? texto.get<std::string>() : valores::texto_de(texto);
    std::string comando = valores::quitar_blancos(crudo);
    // The text is already trimmed, so a line break at either end is accepted and one in the middle
    // is refused; it would become a second line of the command file.
    if (comando.empty() || valores::largo(comando) > 1500 || comando.find_first_of("\r\n") != std::string::npos)
        throw ErrorValidacion("Comando de CS2 vacío o demasiado largo");
    // Taking the placeholders out joins what stood on both sides, so "bi{rifle}nd" is searched as
    // "bind" and refused.
    if (prohibido(sin(sin(comando, "{rifle}"), "{molotov}")))
        throw ErrorValidacion("Ese comando de CS2 no está permitido (Kestrin no hace nada que juegue por ti)");
    return comando;
}

bool instalar_comandos(const std::string& tecla) {
    auto cfg = carpeta_cfg();
    if (!cfg) return false;
    // Written on every call, before the early return below, so changing from F13 to F14 takes
    // effect even when autoexec.cfg is already set up.
    detalle::escribir_al_juego(*cfg / BINDS, "// Kestrin: la tecla " + tecla +
                                                 " ejecuta lo que mande la tablet (kestrin_cmd.cfg)\n"
                                                 "bind \"" +
                                                 tecla +
                                                 "\" \"exec kestrin_cmd\"\n"
                                                 "echo \"Kestrin listo: tecla " +
                                                 tecla + "\"\n");
    // An existing command file keeps its content; the bound key just needs a file to run.
    if (!existe(*cfg / CMD)) detalle::escribir_al_juego(*cfg / CMD, "");

    const fs::path autoexec = *cfg / AUTOEXEC;
    const bool habia = existe(autoexec);
    std::string texto = habia ? detalle::leer_del_juego(autoexec) : "";
    if (texto.find("exec kestrin_binds") != std::string::npos) return true;
    // The user's file as it was, byte for byte (a comment in another
    // encoding survives), made once and never refreshed.
    if (habia && !existe(*cfg / COPIA_AUTOEXEC))
        archivos::escribir_directo(*cfg / COPIA_AUTOEXEC, archivos::leer_texto(autoexec));
    // Measured before the final line ends are stripped. "a\n\n\n" becomes "a\n" plus the exec
    // line, while a file of empty lines alone ends up with the exec line as its first.
    const bool algo = hay_algo(texto);
    while (!texto.empty() && texto.back() == '\n') texto.pop_back();
    if (algo) texto += "\n";
    detalle::escribir_al_juego(autoexec, texto + LINEA_EXEC + "\n");
    return true;
}

void quitar_comandos() {
    auto cfg = carpeta_cfg();
    if (!cfg) return;
    const fs::path autoexec = *cfg / AUTOEXEC;
    if (existe(autoexec)) {
        const std::string texto = detalle::leer_del_juego(autoexec);
        std::vector<std::string> quedan;
        bool algo = false;
        std::size_t i = 0;
        while (i < texto.size()) {
            std::size_t fin = texto.find('\n', i);
            // A last line without a line end runs to the end of the text; `i` then lands past the
            // end and the loop stops.
            if (fin == std::string::npos) fin = texto.size();
            std::string linea = texto.substr(i, fin - i);
            i = fin + 1;
            // The same test as in `instalar_comandos`, so a line the user wrote with this text
            // goes too, with everything else on it.
            if (linea.find("exec kestrin_binds") != std::string::npos) continue;
            algo = algo || hay_algo(linea);
            quedan.push_back(std::move(linea));
        }
        // A backup shows that the user had an autoexec.cfg before the set-up, so the file then
        // stays even if nothing is left in it.
        if (algo || existe(*cfg / COPIA_AUTOEXEC)) {
            std::string nuevo;
            for (const auto& l : quedan) nuevo += l + "\n";
            detalle::escribir_al_juego(autoexec, nuevo);
        } else {
            fs::remove(autoexec);
        }
    }
    // The backup is not in this list and stays in the folder.
    for (const auto& nombre : {BINDS, CMD, ARCHIVO_PRACTICA}) borrar_si_esta(*cfg / nombre);
}

void pulsar(const std::string& tecla) {
    // The key must be one the game can have bound before anything is sent.
    (void)ESCANEO().at(tecla);
    (void)VIRTUAL().at(tecla);
    plataforma::teclado::pulsar_juego(tecla);
}

std::string ejecutar(const std::string& comando, const std::string& tecla, const std::string& equipo) {
    // The filter runs before the other checks, so a forbidden command throws even when the game is
    // not in front.
    std::string c = validar_comando(Json(comando));
    if (!delante()) return "Pon CS2 delante en el PC";
    auto cfg = carpeta_cfg();
    if (!cfg) return "No encuentro CS2 en este PC";
    // A key that is never pressed must not be reported as a command sent.
    if (!plataforma::teclado::disponible()) return "Teclas no disponibles";

    // Held until the key press returns, or until an exception leaves the function.
    std::lock_guard g(cerrojo_envio());
    if (c.find("kestrin_practica") != std::string::npos || c == "practica") {
        std::string practica;
        for (const auto& l : PRACTICA()) practica += l + "\n";
        detalle::escribir_al_juego(*cfg / ARCHIVO_PRACTICA, practica);
    }
    // Any side other than "CT", the unknown "" included, gets the other side's weapons. "buy
    // {rifle}; buy {molotov}" becomes "buy m4a1; buy incgrenade" for "CT" and "buy ak47; buy
    // molotov" otherwise.
    const bool ct = equipo == "CT";
    c = cambiar(std::move(c), "{rifle}", ct ? "m4a1" : "ak47");
    c = cambiar(std::move(c), "{molotov}", ct ? "incgrenade" : "molotov");
    // The filter refuses "exec", so a button sends the bare word "practica" and the real command
    // is put in here, after the check.
    if (c == "practica") c = "exec kestrin_practica";
    // Must be on disk before the press, because the key makes the game run this file at once.
    detalle::escribir_al_juego(*cfg / CMD, c + "\n");
    pulsar(tecla);
    return "";
}

namespace {
// Atomic because the setter and `probar` may run on different threads.
std::atomic<long long> paso_prueba_ms{250};
}  // namespace

void detalle::fijar_paso_de_prueba(std::chrono::milliseconds paso) { paso_prueba_ms = paso.count(); }

std::string probar(const std::string& tecla) {
    auto cfg = carpeta_cfg();
    if (!cfg) return "No encuentro CS2 en este PC";
    // Taken before the send, so that a log left by an earlier test can be told from a new one.
    const double inicio = ahora();
    std::string r = ejecutar(COMANDO_PRUEBA, tecla, "");
    if (!r.empty()) return r;
    const fs::path candidatos[] = {cfg->parent_path() / LOG_PRUEBA, cfg->parent_path().parent_path() / LOG_PRUEBA,
                                   *cfg / LOG_PRUEBA};
    for (int vez = 0; vez < 20; ++vez) {
        std::this_thread::sleep_for(std::chrono::milliseconds(paso_prueba_ms.load()));
        for (const auto& c : candidatos) {
            auto hora = modificado(c);
            // One second of tolerance: with a start at 1000.4, a log stamped 999.4 or later counts
            // as new.
            if (!hora || *hora < inicio - 1) continue;
            std::error_code ec;
            fs::remove(c, ec);  // gone meanwhile: the proof stands
            return "✅ CS2 recibe los botones de Kestrin";
        }
    }
    return "No he podido confirmarlo. Si en CS2 han aparecido (o desaparecido) los FPS arriba, funciona. Si no: "
           "Steam → CS2 → Propiedades → Opciones de lanzamiento → +exec autoexec, reinicia CS2 y prueba otra tecla "
           "en 🎯⚙️";
}

// ---- Crosshairs ----

namespace {

// A first sieve by characters: names with capitals or dots drop out here, and `es_de_mira` makes
// the real choice.
bool es_cvar(std::string_view n) {
    return std::all_of(n.begin(), n.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'); });
}

bool es_de_mira(std::string_view n) {
    return std::find(CVARS_MIRA().begin(), CVARS_MIRA().end(), n) != CVARS_MIRA().end();
}

// "name value" for every writable setting of `valores`, in its order.
std::vector<std::string> lineas_mira(const Json& valores_mira) {
    std::vector<std::string> r;
    if (!valores_mira.is_object()) return r;
    for (auto it = valores_mira.begin(); it != valores_mira.end(); ++it) {
        const std::string v = valores::texto_de(it.value());
        // These lines reach the game without passing `validar_comando`, so this test is what keeps
        // other commands out: the name must be on the list, and a value such as "2;quit" fails
        // `valor_de_mira` and is dropped.
        if (es_de_mira(it.key()) && valor_de_mira(v)) r.push_back(it.key() + " " + v);
    }
    return r;
}

}  // namespace

Json mira_actual() {
    auto s = steam();
    if (!s) throw ErrorValidacion("No encuentro Steam en este PC");
    // userdata/<account>/730/local/cfg/cs2_user_convars_0_slot0.vcfg, newest first.
    std::vector<std::pair<fs::file_time_type, fs::path>> archivos_mira;
    std::error_code ec;
    // A missing userdata folder sets `ec`, so the loop does not run and the empty list gives the
    // error below. An error midway ends the walk with the files found so far.
    for (fs::directory_iterator it(*s / "userdata", ec), fin; !ec && it != fin; it.increment(ec)) {
        if (it->path().filename().string().rfind('.', 0) == 0) continue;  // hidden names do not match "*"
        const fs::path f = it->path() / APP_ID / "local" / "cfg" / "cs2_user_convars_0_slot0.vcfg";
        if (existe(f)) archivos_mira.emplace_back(fs::last_write_time(f), f);
    }
    if (archivos_mira.empty())
        throw ErrorValidacion("No encuentro tus ajustes de CS2. Abre CS2 una vez y vuelve a probar");
    // Files with equal times keep the order in which the folder listed them.
    std::stable_sort(archivos_mira.begin(), archivos_mira.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    Json r = Json::object();
    const std::string texto = detalle::leer_del_juego(archivos_mira.front().second);
    // Empty values are accepted here and stay in the result; `lineas_mira` drops them when the
    // crosshair is sent.
    for (auto& [nombre, valor] : detalle::pares_entre_comillas(texto, es_cvar, true))
        if (es_de_mira(nombre)) r[nombre] = valor;
    if (r.empty()) throw ErrorValidacion("No encuentro la mira en tus ajustes de CS2");
    // The red part stands for all the colour's parts; a `cl_crosshaircolor` read from the file is
    // left as it is.
    if (r.contains("cl_crosshaircolor_r") && !r.contains("cl_crosshaircolor")) r["cl_crosshaircolor"] = "5";
    return r;
}

std::string comando_mira(const Json& valores_mira) {
    std::string r;
    for (const auto& l : lineas_mira(valores_mira)) r += (r.empty() ? "" : "; ") + l;
    return r;
}

std::string poner_mira(const Json& valores_mira, const std::string& tecla) {
    if (!delante()) return "Pon CS2 delante en el PC";
    auto cfg = carpeta_cfg();
    if (!cfg) return "No encuentro CS2 en este PC";
    if (!plataforma::teclado::disponible()) return "Teclas no disponibles";
    const auto lineas = lineas_mira(valores_mira);
    if (lineas.empty()) return "Esta mira no tiene valores";

    // One setting per line in a file of its own, so the command file needs a single "exec". That
    // word would be refused by the filter, which is why this does not go through `ejecutar`.
    std::string texto;
    for (const auto& l : lineas) texto += l + "\n";
    std::lock_guard g(cerrojo_envio());
    detalle::escribir_al_juego(*cfg / ARCHIVO_MIRA, texto);
    // Written after the crosshair file it names and before the press, so the game finds both
    // complete.
    detalle::escribir_al_juego(*cfg / CMD, "exec kestrin_mira\n");
    pulsar(tecla);
    return "";
}

}  // namespace kestrin::cs2

/*
 * Finds Counter-Strike through Steam's library list, writes or removes the game-state config in
 * its cfg folder, and reads, checks and changes the `cs2` settings section. Secrets decide how the
 * settings functions fit together: `ajustes` opens the stored API keys and server passwords,
 * `para_tablet` leaves them out of what it copies, and `validar_ajustes` merges a change into the
 * current settings and protects them again before returning. The reader replaces bad values with
 * defaults, while the validator mostly throws `ErrorValidacion`. The lookups hold no state between
 * calls, so each one searches the disk afresh.
 */
#include "modulos/cs2.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "comun/archivos.hpp"
#include "comun/secretos.hpp"
#include "comun/valores.hpp"
#include "plataforma/steam.hpp"

namespace kestrin::cs2 {

// ---- The game's folder ----

namespace detalle {

// Walks the text from quote to quote and collects each accepted name that is followed by white
// space and a quoted value. There is no notion of nesting, so braces and unquoted text are simply
// passed over. Backslashes come out as they stand, and a caller has to undo any doubling. Pairs
// keep file order and may repeat a name.
std::vector<std::pair<std::string, std::string>> pares_entre_comillas(
    std::string_view texto, const std::function<bool(std::string_view)>& nombre_vale, bool valor_vacio_vale) {
    std::vector<std::pair<std::string, std::string>> r;
    // The white space between name and value, Unicode's as a regular
    // expression's \s knows it: the length of the character at `i`, or 0.
    auto blanco = [&texto](std::size_t i) -> std::size_t {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        // The first UTF-8 byte gives the length, so U+3000 (E3 80 80) is decoded from three bytes
        // and judged as one character.
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A character cut off by the end of the text counts as not blank, which ends the caller's
        // loop.
        if (i + n > texto.size()) return 0;
        const std::u32string p = valores::a_puntos(texto.substr(i, n));
        return p.size() == 1 && valores::es_blanco(p[0]) ? n : 0;
    };
    for (std::size_t i = texto.find('"'); i != std::string_view::npos; i = texto.find('"', i + 1)) {
        const std::size_t fin_nombre = texto.find('"', i + 1);
        if (fin_nombre == std::string_view::npos) break;
        const std::string_view nombre = texto.substr(i + 1, fin_nombre - i - 1);
        // The loop resumes at the next quote, which is this name's closing one, so the scan finds
        // its step again after a rejected name. In `"a" "path" "x"` it tries `a`, then the space
        // between the quotes, then `path`.
        if (nombre.empty() || !nombre_vale(nombre)) continue;
        std::size_t k = fin_nombre + 1;
        while (k < texto.size()) {
            const std::size_t n = blanco(k);
            if (n == 0) break;
            k += n;
        }
        // At least one blank is required: `"path""x"` gives no pair, and neither does a name
        // followed by an opening brace.
        if (k == fin_nombre + 1 || k >= texto.size() || texto[k] != '"') continue;
        const std::size_t fin_valor = texto.find('"', k + 1);
        if (fin_valor == std::string_view::npos) break;
        if (fin_valor == k + 1 && !valor_vacio_vale) continue;
        r.emplace_back(std::string(nombre), std::string(texto.substr(k + 1, fin_valor - k - 1)));
        // Without this jump a value that reads like an accepted name would be taken for one:
        // `"path" "path" "x"` would give a second pair.
        i = fin_valor;  // the search goes on after the value
    }
    return r;
}

// `activar` compares this result with text that has bare \n line ends, while `escribir_al_juego`
// writes \r\n, so the line ends must be evened out here for the two to match.
std::string leer_del_juego(const std::filesystem::path& ruta) {
    return archivos::fines_de_linea(valores::sin_bytes_invalidos(archivos::leer_texto(ruta)));
}

// Expects bare \n line ends, since a \r is put before each one: "a\r\n" would come out as
// "a\r\r\n". The extra sixteenth reserved is only a guess at the number of lines; the string grows
// if there are more.
void escribir_al_juego(const std::filesystem::path& ruta, std::string_view texto) {
    std::string crlf;
    crlf.reserve(texto.size() + texto.size() / 16);
    for (char c : texto) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    archivos::escribir_directo(ruta, crlf);
}

// Splits at the last colon, so "mi-host:27015" gives the host "mi-host" and the port "27015". A
// colon left in the host fails the character test, which rules out IPv6 literals. The port is
// judged by its digits and length, not by its numeric value.
bool direccion_valida(std::string_view s) {
    const auto dos = s.rfind(':');
    if (dos == std::string_view::npos) return false;
    const auto host = s.substr(0, dos), puerto = s.substr(dos + 1);
    auto letra_o_cifra = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    auto cifra = [](char c) { return c >= '0' && c <= '9'; };
    if (host.empty() || host.size() > 100 || puerto.empty() || puerto.size() > 5) return false;
    return std::all_of(host.begin(), host.end(), [&](char c) { return letra_o_cifra(c) || c == '.' || c == '-'; }) &&
           std::all_of(puerto.begin(), puerto.end(), cifra);
}

// Counts code points rather than bytes, so 60 accented letters pass even though they take 120
// bytes. An empty password is valid and stands for a server without one.
bool contrasena_valida(std::string_view s) {
    const std::u32string puntos = valores::a_puntos(s);
    if (puntos.size() > 60) return false;
    for (char32_t c : puntos)
        if (valores::es_blanco(c) || c == U'/' || c == U'\\' || c == U';' || c == U'"') return false;
    return true;
}

}  // namespace detalle

namespace {

// Every `"path"  "<folder>"` entry of Steam's library list, in file order,
// with the doubled backslashes of the format made single.
std::vector<std::filesystem::path> bibliotecas_listadas(std::string_view texto) {
    std::vector<std::filesystem::path> r;
    auto es_path = [](std::string_view n) { return n == "path"; };
    for (const auto& [clave, ruta] : detalle::pares_entre_comillas(texto, es_path, false)) {
        std::string simple;
        for (std::size_t p = 0; p < ruta.size(); ++p) {
            simple.push_back(ruta[p]);
            // Skips the second backslash of a pair: `D:\\Juegos` in the file becomes `D:\Juegos`,
            // and four in a row become two. A single backslash is kept.
            if (ruta[p] == '\\' && p + 1 < ruta.size() && ruta[p + 1] == '\\') ++p;
        }
        r.emplace_back(simple);
    }
    return r;
}

// `texto_gsi` pastes the token between quotes without escaping, so this character set must not
// grow to include quotes, backslashes or line breaks.
bool token_valido(std::string_view t) {
    return !t.empty() && t.size() <= 64 && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The result depends on nothing but the token and the port, which lets `activar` recognise a file
// that is already current. Changing even the spacing here makes the next `activar` rewrite
// existing files.
std::string texto_gsi(const std::string& token, int puerto) {
    return "\"Kestrin\"\n"
           "{\n"
           "    \"uri\"       \"http://127.0.0.1:" +
           std::to_string(puerto) +
           "/cs2/gsi\"\n"
           "    \"timeout\"   \"5.0\"\n"
           "    \"buffer\"    \"0.0\"\n"
           "    \"throttle\"  \"0.1\"\n"
           "    \"heartbeat\" \"10.0\"\n"
           "    \"auth\"\n"
           "    {\n"
           "        \"token\" \"" +
           token +
           "\"\n"
           "    }\n"
           "    \"data\"\n"
           "    {\n"
           "        \"provider\"            \"1\"\n"
           "        \"map\"                 \"1\"\n"
           "        \"round\"               \"1\"\n"
           "        \"player_id\"           \"1\"\n"
           "        \"player_state\"        \"1\"\n"
           "        \"player_weapons\"      \"1\"\n"
           "        \"player_match_stats\"  \"1\"\n"
           "        \"bomb\"                \"1\"\n"
           "        \"phase_countdowns\"    \"1\"\n"
           "    }\n"
           "}\n";
}

}  // namespace

// The first candidate that is a directory wins, so the platform's order sets the priority. With
// the error code, a folder that can't be examined is passed over instead of throwing.
std::optional<std::filesystem::path> steam() {
    for (const auto& c : plataforma::steam::carpetas_posibles()) {
        std::error_code ec;
        if (std::filesystem::is_directory(c, ec)) return c;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> carpeta_cfg() {
    auto s = steam();
    if (!s) return std::nullopt;
    // Steam's own folder goes first and is searched even if the list can't be read. If the list
    // names it again, the only cost is a repeated check.
    std::vector<std::filesystem::path> bibliotecas{*s};
    try {
        for (auto& b : bibliotecas_listadas(detalle::leer_del_juego(*s / "steamapps" / "libraryfolders.vdf")))
            bibliotecas.push_back(std::move(b));
    } catch (const std::system_error&) {
        // Without the list only Steam's own folder is searched.
    }
    const std::string manifiesto = "appmanifest_" + APP_ID + ".acf";
    for (const auto& b : bibliotecas) {
        std::error_code ec;
        // Requires the manifest as well as the cfg folder, so game files left in a library without
        // a manifest are not chosen. A library that fails either test hands over to the next.
        if (!std::filesystem::exists(b / "steamapps" / manifiesto, ec)) continue;
        auto cfg = b / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "cfg";
        if (std::filesystem::exists(cfg, ec)) return cfg;
    }
    return std::nullopt;
}

// Turns every failure into "not installed", for callers that want a plain answer. `carpeta_cfg`
// itself catches only system errors, and only while reading the library list.
bool instalado() {
    try {
        return carpeta_cfg().has_value();
    } catch (...) {
        return false;
    }
}

// ---- The game-state-integration config ----

bool activar(const std::string& token, int puerto) {
    // The token goes between quotes into a file the game parses: a quote or a
    // line break in it would add lines of its own.
    if (!token_valido(token)) throw ErrorValidacion("El token del juego (cs2_token) no vale; no lo escribo en CS2");
    auto cfg = carpeta_cfg();
    // False means just that the game was not found. A bad token throws before the search, and a
    // file that can't be read or written throws later.
    if (!cfg) return false;
    const std::string texto = texto_gsi(token, puerto);
    const auto destino = *cfg / ARCHIVO;
    std::error_code ec;
    // An identical file is left untouched, so calling this repeatedly with the same token and port
    // writes once.
    if (std::filesystem::exists(destino, ec) && detalle::leer_del_juego(destino) == texto) return true;
    detalle::escribir_al_juego(destino, texto);
    return true;
}

// Does nothing when the game isn't found, and may be called again after the file is gone.
void desactivar() {
    auto cfg = carpeta_cfg();
    if (!cfg) return;
    std::filesystem::remove(*cfg / ARCHIVO);  // false for a missing file; other errors throw
}

// ---- Settings section `cs2` ----

namespace {

// The type test must come first, because `get_ref` throws on a value that is not a string.
bool en(const std::vector<std::string>& lista, const Json& v) {
    return v.is_string() && std::find(lista.begin(), lista.end(), v.get_ref<const std::string&>()) != lista.end();
}
bool en_nombres(const std::vector<std::string>& lista, std::string_view s) {
    return std::find(lista.begin(), lista.end(), s) != lista.end();
}

// A changed value as text: the empty ones (null, false, 0, "") give "".
std::string texto_o_vacio(const Json& v) { return valores::vacio(v) ? "" : valores::texto_de(v); }
// A stored text field: absent or null give "", anything else its text form.
std::string texto_campo(const Json& objeto, std::string_view clave) {
    const Json& v = valores::miembro(objeto, clave);
    return v.is_null() ? "" : valores::texto_de(v);
}

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool digito(char c) { return c >= '0' && c <= '9'; }

// Checks the form of a SteamID64, not whether the account exists. It works on text because 17
// digits go beyond what a double holds exactly.
bool es_steamid(std::string_view s) { return s.size() == 17 && std::all_of(s.begin(), s.end(), digito); }

// A 36-character UUID with its hyphens fits. The "***" placeholder does not, so `validar_ajustes`
// has to deal with it before calling this.
bool clave_api_valida(std::string_view s) {
    return s.size() >= 16 && s.size() <= 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return ascii_alnum(c) || c == '-'; });
}

// Returns a reference to the argument itself or to a static empty object, so the result is valid
// only as long as the argument when that is an object. Don't pass a temporary object.
const Json& objeto_o_vacio(const Json& v) {
    static const Json vacio = Json::object();
    return v.is_object() ? v : vacio;
}

// A value that must be an object when it is set at all.
const Json& objeto_de_cambio(const Json& v) {
    // The temporary null doesn't escape: for a value that is not an object, the static empty one
    // is returned.
    if (valores::vacio(v)) return objeto_o_vacio(Json());
    if (!v.is_object()) throw ErrorValidacion("Ajustes mal formados");
    return v;
}

// Builds a fresh entry from the recognised parts instead of copying what came in, so unknown
// fields disappear. An entry that is not an object is read as an empty one and ends in the error
// for a missing code.
Json mira_nueva(const Json& dada) {
    const Json& entrada = objeto_o_vacio(dada);
    std::string codigo;
    for (char c : texto_campo(entrada, "codigo"))
        if (ascii_alnum(c) || c == '-') codigo.push_back(c);
    // Only ASCII is left by now, so cutting by bytes can't split a character.
    codigo = codigo.substr(0, 80);

    Json vals = Json::object();
    const Json& dados = objeto_de_cambio(valores::miembro(entrada, "valores"));
    for (auto it = dados.begin(); it != dados.end(); ++it) {
        if (!en_nombres(CVARS_MIRA(), it.key())) continue;
        const std::string t = valores::texto_de(it.value());
        // A malformed value is dropped without an error, and a long one is cut after the check:
        // "-1.23456789012" is stored as "-1.234567890".
        if (valor_de_mira(t)) vals[it.key()] = t.substr(0, 12);
    }
    // Tested after the filtering, so an entry whose code and values were all discarded is refused
    // like an empty one.
    if (codigo.empty() && vals.empty()) throw ErrorValidacion("Una mira necesita un código o sus valores");
    const Json& n = valores::miembro(entrada, "nombre");
    const std::string nombre = valores::vacio(n) ? "Mira" : valores::cortar(valores::texto_de(n), 40);
    if (!codigo.empty() && codigo.size() < 10) throw ErrorValidacion("Ese código de mira es demasiado corto");

    Json r = Json::object();
    r["nombre"] = nombre;
    // An absent part is left out rather than stored empty, so a reader should test whether the key
    // exists.
    if (!codigo.empty()) r["codigo"] = codigo;
    if (!vals.empty()) r["valores"] = vals;
    return r;
}

// The plain password of the first current server at `direccion`, or "".
std::string clave_actual(const Json& actuales, const std::string& direccion) {
    const Json& lista = valores::miembro(actuales, "servidores");
    if (!lista.is_array()) return "";
    for (const auto& s : lista)
        if (s.is_object() && valores::miembro(s, "direccion") == direccion) {
            // The first matching address settles it. If its password is missing or not text the
            // answer is "", and later entries with the same address are not consulted.
            const Json& c = valores::miembro(s, "clave");
            return c.is_string() ? c.get<std::string>() : "";
        }
    return "";
}

// Every API key and server password of a section protected in place; true
// when one was plain.
bool proteger_claves(Json& seccion) {
    bool cambiado = false;
    // The call stands to the left of || on purpose: with `cambiado` first, evaluation would stop
    // after the first change and leave the remaining secrets plain.
    if (auto it = seccion.find("claves"); it != seccion.end() && it->is_object())
        for (auto& v : *it) cambiado = secretos::proteger_en(v) || cambiado;
    if (auto it = seccion.find("servidores"); it != seccion.end() && it->is_array())
        for (auto& s : *it)
            if (s.is_object())
                if (auto c = s.find("clave"); c != s.end()) cambiado = secretos::proteger_en(*c) || cambiado;
    return cambiado;
}

// Checks one server entry and rebuilds it with name, address and password only. `actuales` must
// hold opened passwords, as `ajustes` returns them, because a kept one goes through the same check
// as a typed one.
Json servidor_nuevo(const Json& entrada, const Json& actuales) {
    if (!valores::vacio(entrada) && !entrada.is_object()) throw ErrorValidacion("Ajustes mal formados");
    const std::string direccion = valores::quitar_blancos(texto_campo(entrada, "direccion"));
    if (!detalle::direccion_valida(direccion))
        throw ErrorValidacion("Dirección no válida: " + valores::cortar(direccion, 60) + " (pon ip:puerto)");
    // A tablet never sees a password: an entry it sends back without `clave`
    // but marked `clave_puesta` keeps the one stored for that address.
    const bool conservar =
        entrada.is_object() && !entrada.contains("clave") && valores::verdad(entrada, "clave_puesta");
    // A kept password is found by address, so an entry whose address was edited in the same change
    // finds no match and gets "". A typed one is cut before the check, so excess length shortens
    // it instead of raising the error.
    const std::string clave =
        conservar ? clave_actual(actuales, direccion) : valores::cortar(texto_campo(entrada, "clave"), 60);
    if (!detalle::contrasena_valida(clave))
        throw ErrorValidacion("La contraseña del servidor no puede tener espacios ni / ; \" ");
    const Json& n = valores::miembro(entrada, "nombre");
    Json r = Json::object();
    r["nombre"] = valores::cortar(valores::vacio(n) ? direccion : valores::texto_de(n), 40);
    r["direccion"] = direccion;
    r["clave"] = clave;
    return r;
}

}  // namespace

// Serves both as the list of switches and as their defaults. `ajustes` and `validar_ajustes` loop
// over it, so a switch added here is read and accepted by both. The values must be booleans,
// because `ajustes` fetches them as such.
const Json& AJUSTES() {
    static const Json t = {{"comandos", true},  {"efectos", true},  {"bomba", false},    {"vibrar", true},
                           {"obs_ace", false},  {"ef_flash", true}, {"ef_golpe", true},  {"ef_vida", true},
                           {"ef_fuego", true},  {"ef_ronda", true}, {"vib_bomba", true}, {"vib_ronda", true},
                           {"vib_golpe", false}};
    return t;
}

// `ajustes` falls back to "F13", so that name has to stay in the list for its own default to pass
// `validar_ajustes`.
const std::vector<std::string>& TECLAS() {
    static const std::vector<std::string> t = {"F13", "F14", "F15", "F16", "F17", "F18",        "F19",
                                               "F20", "F21", "F22", "F23", "F24", "SCROLLLOCK", "PAUSE"};
    return t;
}

const std::vector<std::string>& FUERZAS() {
    static const std::vector<std::string> t = {"suave", "normal", "fuerte"};
    return t;
}

const std::vector<std::string>& PERFILES() {
    static const std::vector<std::string> t = {"steam", "leetify", "faceit"};
    return t;
}

// The accepted names for crosshair values, matched exactly and with case. `mira_nueva` drops
// others silently, so a new variable must be added here before it can be stored.
const std::vector<std::string>& CVARS_MIRA() {
    static const std::vector<std::string> t = {
        "cl_crosshairstyle",
        "cl_crosshairsize",
        "cl_crosshairgap",
        "cl_crosshair_gap",
        "cl_crosshairthickness",
        "cl_crosshairdot",
        "cl_crosshair_t",
        "cl_crosshair_drawoutline",
        "cl_crosshair_outlinethickness",
        "cl_crosshaircolor",
        "cl_crosshaircolor_r",
        "cl_crosshaircolor_g",
        "cl_crosshaircolor_b",
        "cl_crosshairalpha",
        "cl_crosshairusealpha",
        "cl_crosshair_recoil",
        "cl_crosshairgap_useweaponvalue",
        "cl_crosshair_dynamic_splitdist",
        "cl_crosshair_dynamic_splitalpha_innermod",
        "cl_crosshair_dynamic_splitalpha_outermod",
        "cl_crosshair_dynamic_maxdist_splitratio",
        "cl_fixedcrosshairgap",
    };
    return t;
}

// Accepts "true", "false", or digits and dots after at most one minus: "-2.5" passes, "-" and
// "--1" don't. The test looks at characters, not at the number they form, and it keeps spaces,
// quotes and semicolons out of stored values.
bool valor_de_mira(std::string_view t) {
    if (t == "true" || t == "false") return true;
    if (!t.empty() && t.front() == '-') t.remove_prefix(1);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return digito(c) || c == '.'; });
}

// Rebuilds the section field by field, so the result has the same set of top-level fields even
// when `config` has no `cs2` or a damaged one. It contains opened secrets: pass it through
// `para_tablet` before sending it to a tablet.
Json ajustes(const Json& config) {
    const Json& g = objeto_o_vacio(valores::miembro(config, "cs2"));
    Json r = Json::object();
    // `g` is constant, so a key must be known to exist before it is indexed. A stored value of
    // another type is read by its truth.
    for (auto it = AJUSTES().begin(); it != AJUSTES().end(); ++it)
        r[it.key()] = g.contains(it.key()) ? valores::verdad(g[it.key()]) : it.value().get<bool>();

    const Json& tecla = valores::miembro(g, "tecla");
    r["tecla"] = en(TECLAS(), tecla) ? tecla : Json("F13");

    // The limit counts the objects kept, not the entries seen: with a limit of 1, [5, {a}, {b}]
    // gives [{a}]. Extra entries are cut off here, whereas `validar_ajustes` refuses a list that
    // is too long.
    auto objetos = [](const Json& lista, std::size_t maximo) {
        Json out = Json::array();
        if (!lista.is_array()) return out;
        for (const auto& e : lista) {
            if (out.size() >= maximo) break;
            if (e.is_object()) out.push_back(e);
        }
        return out;
    };
    r["miras"] = objetos(valores::miembro(g, "miras"), MAX_MIRAS);
    Json servidores = objetos(valores::miembro(g, "servidores"), MAX_SERVIDORES);
    for (auto& s : servidores) {
        auto it = s.find("clave");
        if (it == s.end()) continue;
        // A password that can't be opened becomes "", so the server stays in the list. An API key
        // in the same situation is left out altogether.
        auto plano = secretos::abrir_valor(*it);
        *it = plano ? *plano : Json("");
    }
    r["servidores"] = std::move(servidores);

    Json perfiles = Json::object();
    const Json& pg = objeto_o_vacio(valores::miembro(g, "perfiles"));
    for (auto it = pg.begin(); it != pg.end(); ++it)
        if (en_nombres(PERFILES(), it.key())) perfiles[it.key()] = valores::cortar(valores::texto_de(it.value()), 300);
    r["perfiles"] = std::move(perfiles);

    const Json& fuerza = valores::miembro(g, "fuerza");
    r["fuerza"] = en(FUERZAS(), fuerza) ? fuerza : Json("normal");

    const std::string steamid = texto_o_vacio(valores::miembro(g, "steamid"));
    r["steamid"] = es_steamid(steamid) ? steamid : "";

    Json claves = Json::object();
    const Json& cg = objeto_o_vacio(valores::miembro(g, "claves"));
    for (auto it = cg.begin(); it != cg.end(); ++it) {
        if (it.key() != "steam" && it.key() != "faceit") continue;
        auto plano = secretos::abrir_valor(it.value());
        if (!plano) continue;  // protected by another user: as if it were not there
        claves[it.key()] = valores::cortar(valores::texto_de(*plano), 100);
    }
    r["claves"] = std::move(claves);
    return r;
}

// Copies every field except the secrets, so a new secret field at the top level would go out to
// the tablet unless it is excluded here.
Json para_tablet(const Json& datos) {
    Json r = Json::object();
    for (auto it = datos.begin(); it != datos.end(); ++it) {
        if (it.key() == "claves") continue;
        if (it.key() != "servidores" || !it.value().is_array()) {
            r[it.key()] = it.value();
            continue;
        }
        // A server's password stays on the PC, which adds it when it opens
        // the server: the tablet learns only whether one is set.
        Json servidores = Json::array();
        for (const auto& s : it.value()) {
            Json e = Json::object();
            // An entry that is not an object still produces one in the output. Positions therefore
            // stay the same, and an index into this list picks the same server in
            // `clave_de_servidor`.
            if (s.is_object())
                for (auto c = s.begin(); c != s.end(); ++c)
                    if (c.key() != "clave" && c.key() != "clave_puesta") e[c.key()] = c.value();
            // Worked out afresh from the password, after any incoming `clave_puesta` was skipped,
            // so the mark can't be out of date. `servidor_nuevo` reads it when the entry comes
            // back.
            e["clave_puesta"] = valores::verdad(s, "clave");
            servidores.push_back(std::move(e));
        }
        r["servidores"] = std::move(servidores);
    }
    std::vector<std::string> puestas;
    const Json& claves = valores::miembro(datos, "claves");
    if (claves.is_object())
        for (auto it = claves.begin(); it != claves.end(); ++it)
            if (valores::verdad(it.value())) puestas.push_back(it.key());
    // Makes the order independent of how the object keeps its keys.
    std::sort(puestas.begin(), puestas.end());
    r["claves_puestas"] = puestas;
    return r;
}

// Works on a copy and replaces only the fields present in `cambios`, so an exception leaves the
// caller's settings as they were. Lists and profiles are replaced whole, while API keys are merged
// one by one. Unknown fields in the change are ignored.
Json validar_ajustes(const Json& cambios, const Json& actuales) {
    if (!cambios.is_object()) throw ErrorValidacion("Ajustes mal formados");
    Json nuevos = actuales;

    for (auto it = AJUSTES().begin(); it != AJUSTES().end(); ++it)
        if (cambios.contains(it.key())) nuevos[it.key()] = valores::verdad(cambios[it.key()]);

    // An unknown strength is ignored and the current one stays, unlike an unknown `tecla` below,
    // which rejects the whole change.
    if (cambios.contains("fuerza") && en(FUERZAS(), cambios["fuerza"])) nuevos["fuerza"] = cambios["fuerza"];

    if (cambios.contains("steamid")) {
        const std::string s = texto_o_vacio(cambios["steamid"]);
        // An empty value is allowed and clears the account.
        if (!s.empty() && !es_steamid(s)) throw ErrorValidacion("Cuenta de Steam no válida");
        nuevos["steamid"] = s;
    }

    if (cambios.contains("tecla")) {
        if (!en(TECLAS(), cambios["tecla"])) throw ErrorValidacion("Tecla no válida");
        nuevos["tecla"] = cambios["tecla"];
    }

    if (cambios.contains("miras")) {
        const Json& miras = cambios["miras"];
        if (!miras.is_array() || miras.size() > MAX_MIRAS) throw ErrorValidacion("Demasiadas miras");
        Json lista = Json::array();
        for (const auto& m : miras) lista.push_back(mira_nueva(m));
        nuevos["miras"] = std::move(lista);
    }

    if (cambios.contains("servidores")) {
        const Json& servidores = cambios["servidores"];
        if (!servidores.is_array() || servidores.size() > MAX_SERVIDORES)
            throw ErrorValidacion("Demasiados servidores");
        Json lista = Json::array();
        // Passwords to keep are looked up in `actuales`, so entries already rebuilt in this loop
        // don't affect the search.
        for (const auto& s : servidores) lista.push_back(servidor_nuevo(s, actuales));
        nuevos["servidores"] = std::move(lista);
    }

    if (cambios.contains("claves")) {
        // Starts from the current keys, so one that is not mentioned survives. Sending {"steam":
        // ""} removes that key and leaves `faceit` alone, and a null `claves` changes nothing.
        Json claves = objeto_o_vacio(valores::miembro(actuales, "claves"));
        const Json& dadas = objeto_de_cambio(cambios["claves"]);
        for (auto it = dadas.begin(); it != dadas.end(); ++it) {
            if (it.key() != "steam" && it.key() != "faceit") continue;
            const std::string v = valores::quitar_blancos(texto_o_vacio(it.value()));
            if (v == "***") continue;  // the tablet's stand-in for the key it never sees
            if (v.empty()) {
                claves.erase(it.key());
                continue;
            }
            if (!clave_api_valida(v)) throw ErrorValidacion("Esa clave no tiene buena pinta: cópiala entera de la web");
            claves[it.key()] = v;
        }
        nuevos["claves"] = std::move(claves);
    }

    if (cambios.contains("perfiles")) {
        // Starts empty, unlike the keys above: a profile missing from the change is removed.
        Json perfiles = Json::object();
        const Json& dados = objeto_de_cambio(cambios["perfiles"]);
        for (auto it = dados.begin(); it != dados.end(); ++it) {
            const std::string v = valores::quitar_blancos(texto_o_vacio(it.value()));
            // Empty links are skipped before the https test, so clearing a field is not an error.
            if (!en_nombres(PERFILES(), it.key()) || v.empty()) continue;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. It is case-sensitive.
            if (v.rfind("https://", 0) != 0) throw ErrorValidacion("Los perfiles tienen que ser enlaces https://");
            perfiles[it.key()] = valores::cortar(v, 300);
        }
        nuevos["perfiles"] = std::move(perfiles);
    }

    // The stored form: every API key and server password protected.
    proteger_claves(nuevos);
    return nuevos;
}

// Changes `config` in place. True tells the caller that it now differs from what was passed in; a
// missing or malformed section gives false.
bool proteger_secretos(Json& config) {
    if (!config.is_object()) return false;
    auto it = config.find("cs2");
    return it != config.end() && it->is_object() && proteger_claves(*it);
}

// Returns the password as `datos` holds it, so `datos` should be the opened form from `ajustes`.
// An index out of range gives "", the same answer as a server without a password.
std::string clave_de_servidor(const Json& datos, std::int64_t indice) {
    const Json& lista = valores::miembro(datos, "servidores");
    if (!lista.is_array() || indice < 0 || static_cast<std::uint64_t>(indice) >= lista.size()) return "";
    const Json& c = valores::miembro(lista[static_cast<std::size_t>(indice)], "clave");
    return c.is_string() ? c.get<std::string>() : "";
}

}  // namespace kestrin::cs2

/*
 * Gathers the figures of one player from two web services, a local Steam file, a public XML page
 * and the match history passed in, and shapes them as labelled JSON. todas drives it: it settles
 * the account, looks in a single-entry cache, summarises the history and then asks the profile,
 * Steam and FACEIT in turn, each failure kept inside its own part of the answer. The requests
 * share pedir_cuerpo, which turns an error status into an exception. The cache is the only state
 * that changes between calls; it is an immutable entry behind a mutex, so no lock is held while a
 * service answers. cuentas_pc stands apart and reads only the disk.
 */
#include "modulos/cs2_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/http_cliente.hpp"
#include "comun/reloj.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"
#include "modulos/cs2.hpp"

namespace kestrin::cs2_stats {

namespace {

const std::string RAYA = "\xE2\x80\x94";  // "—"
const std::string SIN_DATOS = "Steam no da tus datos: pon tu perfil y los detalles del juego en público";
const std::string SIN_CUENTA = "No encuentro esa cuenta de Steam";
const std::string CONECTA = "Toca «🔗 Conectar mi cuenta» para ver tus datos de Steam";
constexpr std::size_t MAX_ERROR = 150;

// Tests the ASCII range directly, so neither the locale nor the sign of char can change the
// answer.
bool digito(char c) { return c >= '0' && c <= '9'; }

bool diecisiete_digitos(std::string_view s) { return s.size() == 17 && std::all_of(s.begin(), s.end(), digito); }

// A reply that is not what the service documents.
[[noreturn]] void forma_inesperada(const char* servicio) {
    throw std::runtime_error(std::string("Respuesta inesperada de ") + servicio);
}

// `objeto` as an object: an empty value counts as {}, anything else fails.
const Json& objeto_o_vacio(const Json& v, const char* servicio) {
    // The result refers either to this static object or to `v` itself, so the document that holds
    // `v` must outlive every use of it.
    static const Json VACIO = Json::object();
    if (valores::vacio(v)) return VACIO;
    if (!v.is_object()) forma_inesperada(servicio);
    return v;
}

// A member, or `defecto` when the object lacks it.
Json o_defecto(const Json& objeto, const char* clave, const Json& defecto) {
    // Returns a copy because `defecto` is often a temporary. A member that is present but null
    // comes back as null, not as the default.
    auto it = objeto.find(clave);
    return it == objeto.end() ? defecto : *it;
}

// A figure as a number (booleans count as 0 and 1); anything else fails.
double numero(const Json& v, const char* servicio) {
    if (v.is_number() || v.is_boolean()) return *valores::real_de(v);
    throw std::runtime_error(std::string("Un dato de ") + servicio + " no es un número");
}

std::string entero_texto(double x) { return std::to_string(static_cast<long long>(valores::redondear(x))); }

Json entero(double x) { return static_cast<std::int64_t>(valores::redondear(x)); }

// Letters, digits and "_.-~/" as they are; every other byte as %XX.
std::string ruta_codificada(const std::string& s) {
    static const char* HEX = "0123456789ABCDEF";
    std::string r;
    // The byte must be unsigned: with a negative char the shift below would index outside HEX. A
    // space (0x20) becomes %20 and "ñ" (C3 B1) becomes %C3%B1.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~' || c == '/')
            r.push_back(static_cast<char>(c));
        else {
            r.push_back('%');
            r.push_back(HEX[c >> 4]);
            r.push_back(HEX[c & 15]);
        }
    }
    return r;
}

// The body of one GET, after the status check.
std::string pedir_cuerpo(const std::string& url, const Json& cabeceras) {
    http_cliente::Peticion p;
    p.url = url;
    p.agente = "Kestrin";
    p.espera = std::chrono::seconds(8);
    p.http11 = true;
    if (cabeceras.is_object())
        for (auto it = cabeceras.begin(); it != cabeceras.end(); ++it) {
            // A header value that is not a string is sent in its text form.
            const std::string v =
                it.value().is_string() ? it.value().get<std::string>() : valores::texto_de(it.value());
            // Header names ignore case, so any spelling of User-Agent replaces the default agent
            // instead of adding a second header.
            if (valores::minusculas(it.key()) == "user-agent") p.agente = v;
            else p.cabeceras.emplace_back(it.key(), v);
        }
    http_cliente::Respuesta r = http_cliente::pedir(p);
    // Redirect statuses that reach this point count as failures too. The text carries the code and
    // the reason but not the URL, since Steam's URL holds the key; texto_de_fallo later looks for
    // the code in it.
    if (r.estado < 200 || r.estado > 299)
        throw http_cliente::ErrorHttp("HTTP Error " + std::to_string(r.estado) + ": " + r.motivo, r.estado);
    // The explicit move is needed because a member of a local is not moved on return by itself.
    return std::move(r.cuerpo);
}

// ---- loginusers.vdf ----

bool blanco_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Bytes from 0x80 up pass, so names with UTF-8 letters are accepted byte by byte. An empty view
// passes as well.
bool palabra(std::string_view n) {
    return std::all_of(n.begin(), n.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || digito(c) || c == '_';
    });
}

// `steamid` is a copy, but `cuerpo` points into the text given to `bloques`, which must stay alive
// and unchanged while blocks are in use.
struct Bloque {
    std::string steamid;
    std::string_view cuerpo;
};

// Every `"<17 digits>" {…}` of the file, left to right, without overlap:
// the body runs to the first closing brace.
std::vector<Bloque> bloques(std::string_view t) {
    std::vector<Bloque> r;
    std::size_t i = 0;
    while ((i = t.find('"', i)) != std::string_view::npos) {
        // With the opening quote at i, the digits fill i+1 to i+17 and the closing quote sits at
        // i+18. Testing fin against the size first keeps the reads below inside the text.
        const std::size_t fin = i + 18;
        if (fin < t.size() && t[fin] == '"' && diecisiete_digitos(t.substr(i + 1, 17))) {
            std::size_t k = fin + 1;
            while (k < t.size() && blanco_ascii(t[k])) ++k;
            if (k < t.size() && t[k] == '{') {
                const std::size_t cierre = t.find('}', k + 1);
                if (cierre != std::string_view::npos) {
                    r.push_back({std::string(t.substr(i + 1, 17)), t.substr(k + 1, cierre - k - 1)});
                    // Going on after the brace is what keeps blocks from overlapping: quotes
                    // inside this body are not tried as the start of another one.
                    i = cierre + 1;
                    continue;
                }
            }
        }
        // On failure the scan moves one character only, so a quote that closed one string can
        // still be tried as the opening of the next. A block without a closing brace also ends
        // here and is left out.
        ++i;
    }
    return r;
}

// ---- The cache ----

struct Entrada {
    // Everything that decides whether the answer can be reused, compared as one JSON value; `hora`
    // is in seconds of reloj::ahora.
    Json llave;
    double hora = 0;
    Json datos;
};
std::mutex cerrojo_cache;
// Empty until the first answer is stored. The entry is const and is replaced as a whole, never
// edited, so the mutex needs to cover the pointer alone.
std::shared_ptr<const Entrada> cache;

// Copying the pointer under the lock lets the caller read the entry afterwards, even if another
// thread replaces it meanwhile.
std::shared_ptr<const Entrada> leer_cache() {
    std::lock_guard g(cerrojo_cache);
    return cache;
}

// The text a tablet shows for a failed statistics service.
std::string texto_de_fallo(const std::string& t) {
    // Works on the message, so it relies on the status number being in it: "HTTP Error 403:
    // Forbidden" gives "La clave no vale". Other texts pass through, cut to MAX_ERROR.
    if (t.find("401") != std::string::npos || t.find("403") != std::string::npos) return "La clave no vale";
    if (t.find("404") != std::string::npos) return "No encuentro tu cuenta";
    return valores::cortar(t, MAX_ERROR);
}

// A history total: whole while every value is whole, as the records hold them.
struct Total {
    double suma = 0;
    bool entero = true;
    void sumar(const Json& v) {
        if (valores::vacio(v)) return;
        if (!v.is_number() && !v.is_boolean()) throw std::runtime_error("Historial de partidas mal formado");
        if (v.is_number_float()) entero = false;
        suma += *valores::real_de(v);
    }
    Json valor() const { return entero ? Json(static_cast<std::int64_t>(suma)) : Json(suma); }
};

// A match figure: from the record's `stats`, else from the record itself.
const Json& figura(const Json& registro, const char* clave) {
    const Json& stats = valores::miembro(registro, "stats");
    if (stats.is_object()) {
        const Json& v = valores::miembro(stats, clave);
        // Only null falls back to the record; a 0 in `stats` is a real figure and is kept.
        if (!v.is_null()) return v;
    }
    return valores::miembro(registro, clave);
}

}  // namespace

// ---- The services ----

namespace detalle {

Json pedir(const std::string& url, const Json& cabeceras) {
    const std::string cuerpo = pedir_cuerpo(url, cabeceras);
    // Checked before parsing so that a badly encoded body fails with its own message.
    if (!valores::utf8_valido(cuerpo)) throw std::runtime_error("La respuesta no es UTF-8");
    return json::leer(cuerpo);
}

std::string xml(std::string_view texto, std::string_view etiqueta) {
    // A plain text search, not an XML parser: the opening tag must appear exactly as <etiqueta>,
    // without attributes, and the first one wins even when it is nested deeper.
    const std::string abre = "<" + std::string(etiqueta) + ">";
    const std::string cierra = "</" + std::string(etiqueta) + ">";
    const std::size_t a = texto.find(abre);
    if (a == std::string_view::npos) return "";
    std::size_t inicio = a + abre.size();
    constexpr std::string_view CDATA = "<![CDATA[";
    // The marker is skipped before looking for the closing tag, and its "]]>" is cut off further
    // down. `<steamID><![CDATA[ Ana ]]></steamID>` gives "Ana".
    if (texto.substr(inicio, CDATA.size()) == CDATA) inicio += CDATA.size();
    const std::size_t fin = texto.find(cierra, inicio);
    if (fin == std::string_view::npos) return "";
    std::string_view dentro = texto.substr(inicio, fin - inicio);
    if (dentro.size() >= 3 && dentro.substr(dentro.size() - 3) == "]]>") dentro.remove_suffix(3);
    return valores::quitar_blancos(dentro);
}

void olvidar_cache() {
    // The next call of `todas` finds no entry and computes everything again.
    std::lock_guard g(cerrojo_cache);
    cache.reset();
}

}  // namespace detalle

std::optional<std::string> steamid_de(const std::string& perfil, const std::optional<std::string>& ultimo) {
    // A valid `ultimo` wins over the profile link; an invalid one is ignored rather than refused.
    if (ultimo && diecisiete_digitos(*ultimo)) return *ultimo;
    const std::string marca = "/profiles/";
    // Tries each "/profiles/" in turn, so one that is not followed by 17 digits does not hide a
    // later one. A link of the "/id/name" kind has none and gives nullopt.
    for (std::size_t i = perfil.find(marca); i != std::string::npos; i = perfil.find(marca, i + 1)) {
        const std::string_view resto = std::string_view(perfil).substr(i + marca.size());
        if (resto.size() >= 17 && diecisiete_digitos(resto.substr(0, 17))) return std::string(resto.substr(0, 17));
    }
    return std::nullopt;
}

// Turns Steam's list of {name, value} entries into a table by name, then computes the figures from
// it. `jugador` refers into `r`, which therefore has to live to the end of the method.
Json steam(const std::string& clave, const std::string& steamid) {
    const std::string url = servicios::url(servicios::Servicio::STEAM_API) +
                            "/ISteamUserStats/GetUserStatsForGame/v2/?" +
                            http_cliente::formulario({{"appid", cs2::APP_ID}, {"key", clave}, {"steamid", steamid}});
    const Json r = detalle::pedir(url);
    if (!r.is_object()) forma_inesperada("Steam");
    const Json& jugador = objeto_o_vacio(valores::miembro(r, "playerstats"), "Steam");
    const Json stats = o_defecto(jugador, "stats", Json::array());
    if (!stats.is_array()) forma_inesperada("Steam");
    Json tabla = Json::object();
    std::size_t entradas = 0;
    for (const auto& s : stats) {
        if (!s.is_object()) forma_inesperada("Steam");
        // Presence is checked before the reads because `s` is const: indexing cannot add a missing
        // member, so the key has to be there.
        if (!s.contains("name")) throw std::runtime_error("'name'");
        if (!s.contains("value")) throw std::runtime_error("'value'");
        const Json& nombre = s["name"];
        if (nombre.is_structured()) forma_inesperada("Steam");
        // Counts entries even when their name is not a text, so SIN_DATOS means that the list was
        // absent or empty, not that no known name was found.
        ++entradas;
        // Only a text can be one of the names looked up below.
        if (nombre.is_string()) tabla[nombre.get<std::string>()] = s["value"];
    }
    if (entradas == 0) throw ErrorValidacion(SIN_DATOS);
    // A statistic that Steam leaves out counts as 0, as for a player who has never scored a
    // headshot.
    auto stat = [&](const char* k) { return o_defecto(tabla, k, 0); };
    const Json kills = stat("total_kills"), deaths = stat("total_deaths");
    const double k = numero(kills, "Steam"), d = numero(deaths, "Steam");
    const double hs = numero(stat("total_kills_headshot"), "Steam");
    const double disparos = numero(stat("total_shots_fired"), "Steam"),
                 aciertos = numero(stat("total_shots_hit"), "Steam");
    Json r2 = Json::object();
    r2["Kills"] = kills;
    r2["Muertes"] = deaths;
    // Without deaths the ratio is the kill count itself, which avoids a division by zero. 25 kills
    // and 10 deaths give 2.5.
    r2["K/D"] = d != 0 ? Json(valores::redondear(k / d, 2)) : kills;
    // A share of nothing has no value, so zero kills show the dash; 45 headshots in 100 kills show
    // "45 %". Precisión follows the same rule with shots.
    r2["Headshots"] = k != 0 ? entero_texto(100 * hs / k) + " %" : RAYA;
    r2["Precisión"] = disparos != 0 ? entero_texto(100 * aciertos / disparos) + " %" : RAYA;
    r2["Rondas ganadas"] = stat("total_wins");
    r2["MVP"] = stat("total_mvps");
    // The time arrives in seconds: 9360 / 3600 = 2.6, shown as 3.
    r2["Horas"] = entero(numero(stat("total_time_played"), "Steam") / 3600);
    return r2;
}

// Needs two requests in order: the first finds the FACEIT player for the Steam account, and the
// second uses that player's id in its path. An exception in either leaves before `r` exists.
Json faceit(const std::string& clave, const std::string& steamid) {
    const Json cab = {{"Authorization", "Bearer " + clave}};
    const std::string base = servicios::url(servicios::Servicio::FACEIT);
    const Json jugador = detalle::pedir(
        base + "/data/v4/players?" + http_cliente::formulario({{"game", "cs2"}, {"game_player_id", steamid}}), cab);
    if (!jugador.is_object()) forma_inesperada("FACEIT");
    const Json& juegos = objeto_o_vacio(valores::miembro(jugador, "games"), "FACEIT");
    // A player without a CS2 record is no error: the empty object makes level and ELO show the
    // dash.
    const Json& cs2 = objeto_o_vacio(valores::miembro(juegos, "cs2"), "FACEIT");
    if (!jugador.contains("player_id")) throw std::runtime_error("'player_id'");
    const Json& id = jugador["player_id"];
    // The id becomes part of a URL path, so it is taken as text and then escaped.
    const std::string id_texto = id.is_string() ? id.get<std::string>() : valores::texto_de(id);
    const Json stats = detalle::pedir(base + "/data/v4/players/" + ruta_codificada(id_texto) + "/stats/cs2", cab);
    if (!stats.is_object()) forma_inesperada("FACEIT");
    const Json& vida = objeto_o_vacio(valores::miembro(stats, "lifetime"), "FACEIT");
    // Accepts the figure as text or as a number and appends the sign, so "52" and 52 both read "52
    // %".
    auto por_ciento = [&](const char* k) {
        const Json v = o_defecto(vida, k, RAYA);
        return (v.is_string() ? v.get<std::string>() : valores::texto_de(v)) + " %";
    };
    Json r = Json::object();
    r["Nick"] = o_defecto(jugador, "nickname", "");
    r["Nivel"] = o_defecto(cs2, "skill_level", RAYA);
    r["ELO"] = o_defecto(cs2, "faceit_elo", RAYA);
    r["Partidas"] = o_defecto(vida, "Matches", RAYA);
    r["Victorias"] = por_ciento("Win Rate %");
    r["K/D"] = o_defecto(vida, "Average K/D Ratio", RAYA);
    r["Headshots"] = por_ciento("Average Headshots %");
    r["Racha"] = o_defecto(vida, "Current Win Streak", RAYA);
    return r;
}

// ---- Steam accounts of the PC ----

Json cuentas_pc() {
    Json r = Json::array();
    const auto carpeta = cs2::steam();
    if (!carpeta) return r;
    std::string texto;
    try {
        // Account names go from this text into JSON, which must hold UTF-8, so invalid bytes are
        // dealt with before the scan. `texto` must outlive the loop below, whose blocks point into
        // it.
        texto = valores::sin_bytes_invalidos(archivos::leer_texto(*carpeta / "config" / "loginusers.vdf"));
    } catch (const std::system_error&) {
        // A file that cannot be read gives the same empty list as a PC without Steam; other kinds
        // of exception still reach the caller.
        return r;
    }
    // Keeps the two sort keys beside the JSON so that the comparison does not have to look them up
    // in it.
    struct Cuenta {
        Json datos;
        bool reciente;
        std::int64_t hora;
    };
    std::vector<Cuenta> cuentas;
    for (const auto& b : bloques(texto)) {
        std::string nombre, reciente, hora;
        // Keys are compared exactly and the others are ignored; a missing one leaves its text
        // empty, which means no name, not recent, or time 0.
        for (const auto& [k, v] : cs2::detalle::pares_entre_comillas(b.cuerpo, palabra, true)) {
            if (k == "PersonaName") nombre = v;
            else if (k == "MostRecent") reciente = v;
            else if (k == "timestamp") hora = v;
        }
        // Only the order matters: a time that is not a whole number is no
        // reason to refuse the whole list.
        const std::int64_t h = hora.empty() ? 0 : valores::entero_de_texto(hora).value_or(0);
        Json c = Json::object();
        c["steamid"] = b.steamid;
        c["nombre"] = nombre;
        c["reciente"] = reciente == "1";
        c["hora"] = h;
        cuentas.push_back({std::move(c), reciente == "1", h});
    }
    // Two accounts with equal keys compare false both ways, as the sort requires, and the stable
    // sort keeps their file order. Times 90, 50 (recent) and 70 come out as 50, 90, 70.
    std::stable_sort(cuentas.begin(), cuentas.end(), [](const Cuenta& a, const Cuenta& b) {
        if (a.reciente != b.reciente) return a.reciente;
        return a.hora > b.hora;
    });
    for (auto& c : cuentas) r.push_back(std::move(c.datos));
    return r;
}

Json perfil_publico(const std::string& sid) {
    // This check has to come first because `sid` goes into the path below without escaping.
    if (!diecisiete_digitos(sid)) throw ErrorValidacion(SIN_CUENTA);
    const std::string t = valores::sin_bytes_invalidos(
        pedir_cuerpo(servicios::url(servicios::Servicio::STEAM_COMUNIDAD) + "/profiles/" + sid + "/?xml=1", Json()));
    // The page can arrive with a good status and still describe no account, so the status alone
    // does not prove that the account exists.
    if (t.find("<profile>") == std::string::npos) throw ErrorValidacion(SIN_CUENTA);
    Json r = Json::object();
    // An absent tag reads as "", so missing texts stay empty and the two flags become false.
    r["nombre"] = detalle::xml(t, "steamID");
    r["foto"] = detalle::xml(t, "avatarMedium");
    r["publico"] = detalle::xml(t, "privacyState") == "public";
    r["vac"] = detalle::xml(t, "vacBanned") == "1";
    r["desde"] = detalle::xml(t, "memberSince");
    const std::string abre = "<mostPlayedGame>", cierra = "</mostPlayedGame>";
    for (std::size_t a = t.find(abre); a != std::string::npos; a = t.find(abre, a)) {
        const std::size_t b = t.find(cierra, a + abre.size());
        if (b == std::string::npos) break;
        // Cutting out one game at a time matters: `xml` takes the first match, so on the whole
        // page it would read the hours of whichever game is listed first.
        const std::string_view juego = std::string_view(t).substr(a + abre.size(), b - a - abre.size());
        if (juego.find("/app/730") != std::string_view::npos) {
            r["horas_2sem"] = detalle::xml(juego, "hoursPlayed");
            r["horas"] = detalle::xml(juego, "hoursOnRecord");
        }
        // Jumps past the closing tag, so the search always advances and each game is looked at
        // once.
        a = b + cierra.size();
    }
    return r;
}

// ---- The summary for the tablet ----

Json resumen_kestrin(const Json& lista) {
    if (!lista.is_array()) throw std::runtime_error("Historial de partidas mal formado");
    // Besides giving null for no matches, this keeps `n` below from being 0.
    if (lista.empty()) return nullptr;
    Total kills, deaths, mvps, aces;
    std::size_t victorias = 0;
    double suma_adr = 0;
    std::size_t con_adr = 0;
    for (const auto& p : lista) {
        if (!p.is_object()) throw std::runtime_error("Historial de partidas mal formado");
        kills.sumar(figura(p, "kills"));
        deaths.sumar(figura(p, "deaths"));
        mvps.sumar(figura(p, "mvps"));
        // Aces, result and ADR are read from the record itself, with no look into `stats`.
        aces.sumar(valores::miembro(p, "aces"));
        if (valores::miembro(p, "resultado") == Json("victoria")) ++victorias;
        const Json& adr = valores::miembro(p, "adr");
        // A match without ADR is left out of the average instead of counting as 0: values 80 and
        // 90 in three matches give 85, not 57.
        if (!adr.is_null()) {
            suma_adr += numero(adr, "el historial");
            ++con_adr;
        }
    }
    const double n = static_cast<double>(lista.size());
    Json r = Json::object();
    r["Partidas"] = lista.size();
    // The share is taken over all records, whatever their result: 2 victories in 3 matches give
    // "67 %".
    r["Victorias"] = entero_texto(100.0 * static_cast<double>(victorias) / n) + " %";
    // With no deaths the ratio is the total of kills, as in `steam`.
    r["K/D"] = deaths.suma != 0 ? Json(valores::redondear(kills.suma / deaths.suma, 2)) : kills.valor();
    r["Kills"] = kills.valor();
    r["MVP"] = mvps.valor();
    r["ADR"] = con_adr > 0 ? entero(suma_adr / static_cast<double>(con_adr)) : Json(RAYA);
    r["Aces"] = aces.valor();
    return r;
}

Json todas(const Json& claves, const Json& perfiles, const std::optional<std::string>& ultimo_steamid,
           const std::string& elegido, const Json& lista) {
    std::optional<std::string> sid;
    // A chosen account is taken as given. Its form is checked in perfil_publico, whose refusal
    // ends up in cuenta.error.
    if (!elegido.empty()) sid = elegido;
    else {
        const Json& enlace = valores::miembro(perfiles, "steam");
        sid = steamid_de(
            enlace.is_string() ? enlace.get<std::string>() : (enlace.is_null() ? "" : valores::texto_de(enlace)),
            ultimo_steamid);
    }
    const Json& clave_steam = valores::miembro(claves, "steam");
    const Json& clave_faceit = valores::miembro(claves, "faceit");
    // A null history counts as an empty one, so the summary becomes null instead of failing.
    const Json registros = lista.is_null() ? Json::array() : lista;
    if (!registros.is_array()) throw std::runtime_error("Historial de partidas mal formado");
    // The history is represented by its length only, so going from 12 to 13 records forces a new
    // answer. A missing account is stored as null, and connecting one therefore changes the key at
    // once.
    const Json llave = Json::array({sid ? Json(*sid) : Json(), clave_steam, clave_faceit, registros.size()});

    // No lock is kept after this look, so two simultaneous calls can both miss and both ask the
    // services; the last one to finish leaves its entry in the cache.
    if (auto e = leer_cache(); e && e->llave == llave && reloj::ahora() - e->hora < VIDA_CACHE) return e->datos;

    Json r = Json::object();
    // Comes before any request, so a bad history record throws without the services being
    // contacted.
    r["kestrin"] = resumen_kestrin(registros);
    if (!sid) {
        r["error"] = CONECTA;
    } else {
        Json cuenta = Json::object();
        cuenta["steamid"] = *sid;
        try {
            const Json perfil = perfil_publico(*sid);
            for (auto it = perfil.begin(); it != perfil.end(); ++it) cuenta[it.key()] = it.value();
        } catch (const std::exception& e) {
            // Starts again from an empty object so that the error never appears next to profile
            // fields already copied.
            cuenta = Json::object();
            cuenta["steamid"] = *sid;
            cuenta["error"] = valores::cortar(e.what(), MAX_ERROR);
        }
        r["cuenta"] = std::move(cuenta);
        // Runs one service with its own try, so a failure of Steam does not prevent FACEIT from
        // being asked. An empty key leaves the member out altogether, which differs from an
        // {error}.
        auto servicio = [&](const char* nombre, const Json& clave,
                            Json (*pedir)(const std::string&, const std::string&)) {
            if (valores::vacio(clave)) return;
            try {
                r[nombre] = pedir(clave.is_string() ? clave.get<std::string>() : valores::texto_de(clave), *sid);
            } catch (const std::exception& e) {
                r[nombre] = Json{{"error", texto_de_fallo(e.what())}};
            }
        };
        servicio("steam", clave_steam, steam);
        servicio("faceit", clave_faceit, faceit);
    }
    // The time is taken once the services have answered, so the age does not include their delay.
    // Answers holding service errors are stored like the others and are not retried until they
    // expire or the key changes.
    auto nueva = std::make_shared<const Entrada>(Entrada{llave, reloj::ahora(), r});
    // The entry is already built, so the lock covers just the exchange of the pointer.
    std::lock_guard g(cerrojo_cache);
    cache = std::move(nueva);
    return r;
}

}  // namespace kestrin::cs2_stats

// The game-state feed and the match tracker: each post of the game becomes
// the match view for the tablets, and the PC player's finished matches go
// to the front of cs2_historial.json.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "comun/archivos.hpp"
#include "comun/programa.hpp"
#include "comun/registro.hpp"
#include "comun/reloj.hpp"
#include "comun/valores.hpp"
#include "modulos/cs2.hpp"

namespace kestrin::cs2 {

namespace {

// Figures of the post that are counted (round numbers, damage, kills) stay
// far below where sums of them could overflow; a grenade count this high
// would only build a list nobody can carry.
constexpr std::int64_t MAX_CIFRA = 1'000'000'000'000;
constexpr std::int64_t MAX_GRANADAS = 1000;

// The last state and its arrival time, swapped whole: a reader on another
// thread sees the old pair or the new one.
struct Ultimo {
    double hora;
    Json datos;
};
std::atomic<std::shared_ptr<const Ultimo>> el_ultimo;
std::atomic<std::shared_ptr<const std::string>> el_steamid;

// The match being followed.
struct Partida {
    std::string mapa;
    Json modo;
    std::vector<std::pair<std::int64_t, std::int64_t>> danio;  // round → highest damage posted
    std::vector<std::pair<std::int64_t, std::int64_t>> kills;  // round → kills, in the order first counted
    std::set<std::int64_t> ace;
    bool guardada = false;
    Json equipo, stats, ct, t;
};

// What only the receiver's posts change: on the event loop, one post at a
// time; the lock keeps other callers (tests, benchmarks) safe.
std::mutex cerrojo;
std::optional<double> bomba_desde;
std::optional<Partida> partida;
std::vector<std::string> pendientes;

// A section of the post: an empty value counts as an empty object, any other
// value that is not an object refuses the post.
const Json& seccion(const Json& padre, const char* nombre, const char* ruta) {
    static const Json vacio = Json::object();
    const Json& v = valores::miembro(padre, nombre);
    if (valores::vacio(v)) return vacio;
    if (!v.is_object()) throw ErrorValidacion(std::string("Envío del juego mal formado: ") + ruta + " no es un objeto");
    return v;
}

// A value with a default for a missing key only: a null that is there stays null.
Json con_defecto(const Json& objeto, const char* clave, const Json& defecto) {
    auto it = objeto.find(clave);
    return it == objeto.end() ? defecto : *it;
}

// A whole number of the post (0 when empty) within ±maximo.
std::int64_t entero(const Json& v, std::int64_t maximo, const char* que) {
    if (valores::vacio(v)) return 0;
    auto n = valores::entero_de(v);
    if (!n || *n > maximo || *n < -maximo)
        throw ErrorValidacion(std::string("Envío del juego mal formado: ") + que + " no es un número entero válido");
    return *n;
}

// A countdown of the post: a finite real, from a number or a text that holds one.
double real(const Json& v, const char* que) {
    auto x = valores::real_de(v);
    if (!x) throw ErrorValidacion(std::string("Envío del juego mal formado: ") + que + " no es un número válido");
    return *x;
}

std::string quitar_todos(std::string s, const std::string& trozo) {
    for (auto i = s.find(trozo); i != std::string::npos; i = s.find(trozo, i)) s.erase(i, trozo.size());
    return s;
}

bool es(const Json& v, const char* texto) { return v.is_string() && v.get_ref<const std::string&>() == texto; }

Json equipo_de(const Json& lado) {
    Json r = Json::object();
    r["puntos"] = con_defecto(lado, "score", 0);
    r["nombre"] = con_defecto(lado, "name", "");
    return r;
}

// ---- The history file ----

// A file that is there but unusable is never overwritten: it moves aside to
// the first free name cs2_historial.json.ilegible, .ilegible.2, …
void apartar(const std::filesystem::path& archivo, const std::string& motivo) {
    const std::string base = archivo.string() + ".ilegible";
    std::filesystem::path destino = base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(destino, ec); ++n) destino = base + "." + std::to_string(n);
    std::filesystem::rename(archivo, destino);
    registro::aviso("El historial de CS2 no se podía leer (" + motivo + "): queda aparte como " +
                    destino.filename().string() + " y empiezo uno nuevo");
}

// The stored list for a save: [] for no file; an unusable file moved aside first.
Json lista_para_guardar(const std::filesystem::path& archivo) {
    std::error_code ec;
    if (!std::filesystem::exists(archivo, ec) && !ec) return Json::array();
    std::string motivo;
    try {
        Json lista = json::leer_archivo(archivo);
        if (lista.is_array()) return lista;
        motivo = "no es una lista";
    } catch (const std::exception& e) {
        motivo = valores::sin_bytes_invalidos(e.what());  // the parser quotes the bytes it choked on
    }
    apartar(archivo, motivo);
    return Json::array();
}

std::string fecha_local(double segundos) {
    const std::time_t t = static_cast<std::time_t>(segundos);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

// A final score as a number; an empty one is 0.
double marcador(const Json& v) {
    if (valores::vacio(v)) return 0.0;
    auto x = valores::real_de(v);
    if (!x) throw ErrorValidacion("El marcador de la partida no es un número: " + valores::texto_de(v));
    return *x;
}

void guardar_partida() {
    Partida& p = *partida;
    p.guardada = true;  // first: a failing write is not tried again for this match
    const double ct = marcador(p.ct), t = marcador(p.t);
    const double rondas = std::max(1.0, ct + t);
    const bool es_ct = es(p.equipo, "CT");
    const double mios = es_ct ? ct : t, suyos = es_ct ? t : ct;
    auto tal_cual = [](const Json& v) { return valores::vacio(v) ? Json(0) : v; };

    Json resumen = Json::object();
    resumen["fecha"] = fecha_local(reloj::ahora());
    resumen["mapa"] = p.mapa;
    resumen["modo"] = p.modo;
    resumen["mios"] = tal_cual(es_ct ? p.ct : p.t);
    resumen["suyos"] = tal_cual(es_ct ? p.t : p.ct);
    resumen["resultado"] = mios > suyos ? "victoria" : mios < suyos ? "derrota" : "empate";
    resumen["stats"] = p.stats;
    if (p.danio.empty()) {
        resumen["adr"] = nullptr;
    } else {
        long double suma = 0;
        for (const auto& [ronda, d] : p.danio) suma += static_cast<long double>(d);
        resumen["adr"] = static_cast<std::int64_t>(valores::redondear(static_cast<double>(suma / rondas)));
    }
    auto mejor = p.kills.begin();
    for (auto it = p.kills.begin(); it != p.kills.end(); ++it)
        if (it->second > mejor->second) mejor = it;
    Json mejor_ronda = Json::object();
    mejor_ronda["ronda"] = mejor != p.kills.end() ? Json(mejor->first) : Json();
    mejor_ronda["kills"] = mejor != p.kills.end() ? mejor->second : 0;
    resumen["mejor_ronda"] = std::move(mejor_ronda);
    resumen["aces"] = p.ace.size();

    const auto archivo = HISTORIAL();
    Json lista = lista_para_guardar(archivo);
    lista.insert(lista.begin(), std::move(resumen));
    if (lista.size() > MAX_HISTORIAL) lista.erase(lista.begin() + MAX_HISTORIAL, lista.end());
    archivos::escribir_json(archivo, lista, 1, false);
    pendientes.push_back("fin");
}

// The match tracker: one state of `procesar` and the post's player.state
// section. Only posts about the PC's own player on a map count; may queue
// "ace" and "fin" and write the history.
void seguir(const Json& datos, const Json& estado) {
    using valores::miembro;
    const Json& mapa = miembro(datos, "mapa");
    const Json& jugador = miembro(datos, "jugador");
    if (!mapa.is_string() || mapa.get_ref<const std::string&>().empty()) return;
    if (miembro(jugador, "yo") != true) return;
    const Json& fase_mapa = miembro(datos, "fase_mapa");
    const bool calentamiento = es(fase_mapa, "warmup");
    const bool nueva = (!partida || partida->mapa != mapa.get_ref<const std::string&>() || calentamiento) &&
                       (calentamiento || es(fase_mapa, "live"));
    if (!nueva && (!partida || partida->guardada)) return;

    // Converted before anything changes, so a post refused here leaves the match as it was.
    const std::int64_t ronda = entero(miembro(datos, "ronda"), MAX_CIFRA + 1, "ronda");
    const std::int64_t danio = entero(miembro(estado, "round_totaldmg"), MAX_CIFRA, "round_totaldmg");
    const std::int64_t kills = entero(miembro(jugador, "kills_ronda"), MAX_CIFRA, "round_kills");

    if (nueva) {
        partida.emplace();
        partida->mapa = mapa.get<std::string>();
        partida->modo = miembro(datos, "modo");
    }
    Partida& p = *partida;
    auto entrada = [ronda](auto& lista) -> std::int64_t* {
        for (auto& [r, v] : lista)
            if (r == ronda) return &v;
        return nullptr;
    };
    if (danio != 0) {
        if (auto* d = entrada(p.danio)) *d = std::max(*d, danio);
        else p.danio.emplace_back(ronda, std::max<std::int64_t>(0, danio));
    }
    if (auto* k = entrada(p.kills)) *k = std::max(*k, kills);
    else p.kills.emplace_back(ronda, std::max<std::int64_t>(0, kills));
    if (kills >= 5 && p.ace.insert(ronda).second) pendientes.push_back("ace");
    p.equipo = miembro(jugador, "equipo");
    p.stats = miembro(datos, "stats");
    p.ct = miembro(miembro(datos, "ct"), "puntos");
    p.t = miembro(miembro(datos, "t"), "puntos");
    if (es(fase_mapa, "gameover")) guardar_partida();
}

}  // namespace

namespace detalle {

void olvidar_estado() {
    std::lock_guard g(cerrojo);
    el_ultimo.store(nullptr);
    el_steamid.store(nullptr);
    bomba_desde.reset();
    partida.reset();
    pendientes.clear();
}

}  // namespace detalle

Json procesar(const Json& d) {
    std::lock_guard g(cerrojo);
    const double ahora = reloj::ahora();
    static const Json vacio = Json::object();
    if (!valores::vacio(d) && !d.is_object()) throw ErrorValidacion("Envío del juego mal formado: no es un objeto");
    const Json& raiz = d.is_object() ? d : vacio;
    const Json& mapa = seccion(raiz, "map", "map");
    const Json& ronda_s = seccion(raiz, "round", "round");
    const Json& jugador = seccion(raiz, "player", "player");
    const Json& estado = seccion(jugador, "state", "player.state");
    const Json& stats = seccion(jugador, "match_stats", "player.match_stats");
    const Json& armas = seccion(jugador, "weapons", "player.weapons");
    const Json& proveedor = seccion(raiz, "provider", "provider");
    const Json& cuentas = seccion(raiz, "phase_countdowns", "phase_countdowns");
    const Json& lado_ct = seccion(mapa, "team_ct", "map.team_ct");
    const Json& lado_t = seccion(mapa, "team_t", "map.team_t");

    const Json& steamid = valores::miembro(proveedor, "steamid");

    Json arma = nullptr;
    Json granadas = Json::array();
    for (const auto& w : armas) {
        if (!w.is_object()) throw ErrorValidacion("Envío del juego mal formado: un arma no es un objeto");
        const std::string nombre = quitar_todos(valores::texto_de(con_defecto(w, "name", "")), "weapon_");
        if (es(valores::miembro(w, "type"), "Grenade")) {
            const Json& reserva = valores::miembro(w, "ammo_reserve");
            const std::int64_t n = valores::vacio(reserva) ? 1 : entero(reserva, MAX_GRANADAS, "ammo_reserve");
            for (std::int64_t i = 0; i < n; ++i) granadas.push_back(nombre);
        }
        if (es(valores::miembro(w, "state"), "active")) {
            arma = Json::object();
            arma["nombre"] = nombre;
            arma["tipo"] = con_defecto(w, "type", "");
            arma["cargador"] = con_defecto(w, "ammo_clip", nullptr);
            arma["cargador_max"] = con_defecto(w, "ammo_clip_max", nullptr);
            arma["reserva"] = con_defecto(w, "ammo_reserve", nullptr);
        }
    }

    // The plant time marks the first post of this plant the program saw.
    std::optional<double> desde;
    if (es(valores::miembro(ronda_s, "bomb"), "planted")) desde = bomba_desde ? *bomba_desde : ahora;

    const Json& fase_cuenta = valores::miembro(cuentas, "phase");
    const Json& termina = valores::miembro(cuentas, "phase_ends_in");
    Json bomba_queda = nullptr;
    if (es(fase_cuenta, "bomb") && !termina.is_null()) bomba_queda = real(termina, "phase_ends_in");
    else if (desde) bomba_queda = std::max(0.0, BOMBA_SEGUNDOS - (ahora - *desde));
    Json ronda_queda = nullptr;
    if ((es(fase_cuenta, "freezetime") || es(fase_cuenta, "live") || es(fase_cuenta, "warmup") ||
         es(fase_cuenta, "over")) &&
        !termina.is_null())
        ronda_queda = real(termina, "phase_ends_in");

    const std::int64_t ronda_mapa = entero(valores::miembro(mapa, "round"), MAX_CIFRA, "map.round");

    Json e = Json::object();
    e["hay"] = !mapa.empty() || !jugador.empty();
    std::string nombre_mapa = valores::texto_de(con_defecto(mapa, "name", ""));
    if (auto barra = nombre_mapa.rfind('/'); barra != std::string::npos) nombre_mapa.erase(0, barra + 1);
    e["mapa"] = std::move(nombre_mapa);
    e["modo"] = con_defecto(mapa, "mode", "");
    e["fase_mapa"] = con_defecto(mapa, "phase", "");
    e["ronda"] = es(valores::miembro(ronda_s, "phase"), "over") ? ronda_mapa : ronda_mapa + 1;
    e["fase"] = con_defecto(ronda_s, "phase", "");
    e["ganador"] = con_defecto(ronda_s, "win_team", nullptr);
    e["bomba"] = con_defecto(ronda_s, "bomb", nullptr);
    e["bomba_queda"] = std::move(bomba_queda);
    e["ronda_queda"] = std::move(ronda_queda);
    e["ct"] = equipo_de(lado_ct);
    e["t"] = equipo_de(lado_t);
    Json j = Json::object();
    j["nombre"] = con_defecto(jugador, "name", "");
    j["yo"] = valores::vacio(steamid) || valores::miembro(jugador, "steamid") == steamid;
    j["equipo"] = con_defecto(jugador, "team", "");
    j["vida"] = con_defecto(estado, "health", nullptr);
    j["chaleco"] = con_defecto(estado, "armor", nullptr);
    j["casco"] = valores::verdad(estado, "helmet");
    j["kit"] = valores::verdad(estado, "defusekit");
    j["dinero"] = con_defecto(estado, "money", nullptr);
    j["cegado"] = con_defecto(estado, "flashed", 0);
    j["quemando"] = con_defecto(estado, "burning", 0);
    j["kills_ronda"] = con_defecto(estado, "round_kills", 0);
    j["hs_ronda"] = con_defecto(estado, "round_killhs", 0);
    j["valor_equipo"] = con_defecto(estado, "equip_value", nullptr);
    e["jugador"] = std::move(j);
    Json s = Json::object();
    for (const char* k : {"kills", "assists", "deaths", "mvps", "score"}) s[k] = con_defecto(stats, k, 0);
    e["stats"] = std::move(s);
    e["arma"] = std::move(arma);
    e["granadas"] = std::move(granadas);
    e["hora"] = ahora;

    seguir(e, estado);

    // Everything went through: the post's effects land together.
    if (valores::verdad(steamid)) el_steamid.store(std::make_shared<const std::string>(valores::texto_de(steamid)));
    bomba_desde = desde;
    el_ultimo.store(std::make_shared<const Ultimo>(Ultimo{ahora, e}));
    return e;
}

std::optional<Json> ultimo() {
    auto u = el_ultimo.load();
    if (!u || !(reloj::ahora() - u->hora < VIGENCIA)) return std::nullopt;
    return u->datos;
}

std::vector<std::string> eventos() {
    std::lock_guard g(cerrojo);
    std::vector<std::string> r;
    r.swap(pendientes);
    return r;
}

std::optional<std::string> steamid_ultimo() {
    auto s = el_steamid.load();
    if (!s) return std::nullopt;
    return *s;
}

std::string equipo_actual() {
    auto estado = ultimo();
    if (!estado) return "";
    const Json& e = valores::miembro(valores::miembro(*estado, "jugador"), "equipo");
    return e.is_string() ? e.get<std::string>() : "";
}

std::filesystem::path HISTORIAL() { return programa::CARPETA() / "cs2_historial.json"; }

Json historial() {
    try {
        const auto archivo = HISTORIAL();
        std::error_code ec;
        if (!std::filesystem::exists(archivo, ec)) return Json::array();
        Json lista = json::leer_archivo(archivo);
        return lista.is_array() ? lista : Json::array();
    } catch (const std::exception&) {
        return Json::array();
    }
}

}  // namespace kestrin::cs2

/*
 * Answers requests for live values, each a variant id with a parameter, with a number or null and
 * the text to show. leer takes them one by one through leer_uno, which draws on the caller's
 * `extra`, the platform readings or the replaceable sources, and a failed reading costs only its
 * own tile. Slow sensors are read by a background thread that refrescar feeds into a shared cache,
 * and only while leer has been called recently. The cache and the network snapshot each have their
 * own mutex, and the time of last use is atomic.
 */
#include "modulos/en_vivo.hpp"

namespace kestrin::en_vivo {

// The single table of variants; its order is the order of `lista`. The fields are name, unit,
// parameter hint and origin. A new "pc" id also needs a branch in leer_uno, or its tile shows "—".
const std::vector<std::pair<std::string, Variante>>& VARIANTES() {
    static const std::vector<std::pair<std::string, Variante>> t = {
        {"cpu", {"Uso de CPU", "%", "", "pc"}},
        {"ram", {"Uso de RAM", "%", "", "pc"}},
        {"gpu", {"Uso de la gráfica", "%", "", "pc"}},
        {"temp_cpu", {"Temperatura de la CPU", "°C", "", "pc"}},
        {"temp_gpu", {"Temperatura de la gráfica", "°C", "", "pc"}},
        {"disco", {"Disco libre", "GB", "Letra de la unidad (C)", "pc"}},
        {"red_bajada", {"Red: bajada", "", "", "pc"}},
        {"red_subida", {"Red: subida", "", "", "pc"}},
        {"bateria", {"Batería del portátil", "%", "", "pc"}},
        {"volumen", {"Volumen general", "%", "", "pc"}},
        {"volumen_app", {"Volumen de una app", "%", "Programa (spotify.exe)", "pc"}},
        {"micro", {"Micrófono silenciado", "", "", "pc"}},
        {"cancion", {"Canción que suena", "", "", "pc"}},
        {"app_activa", {"Programa delante", "", "", "pc"}},
        {"obs", {"Estado de OBS", "", "", "pc"}},
        {"ping", {"Ping a un servidor", "ms", "Dirección (" + PING_POR_DEFECTO + ")", "pc"}},
        {"encendido", {"Tiempo encendido", "", "", "pc"}},
        {"procesos", {"Programas abiertos", "", "", "pc"}},
        {"no_molestar", {"No molestar", "", "", "pc"}},
        {"tiempo", {"Temperatura de la calle", "°C", "", "pc"}},
        {"claude_hoy", {"Claude: tokens hoy", "", "", "pc"}},
        {"claude_bloque", {"Claude: bloque de 5 h", "", "", "pc"}},
        {"codex_hoy", {"ChatGPT / Codex: tokens hoy", "", "", "pc"}},
        {"codex_limite", {"ChatGPT / Codex: % del límite", "%", "", "pc"}},
        {"copilot_hoy", {"GitHub Copilot: tokens hoy", "", "", "pc"}},
        {"cs2_kills", {"CS2: kills de la partida", "", "", "pc"}},
        {"cs2_kd", {"CS2: kills / muertes", "", "", "pc"}},
        {"cs2_dinero", {"CS2: dinero", "$", "", "pc"}},
        {"hora", {"Hora", "", "", "tablet"}},
        {"fecha", {"Fecha", "", "", "tablet"}},
        {"cuenta_atras", {"Cuenta atrás a una fecha", "", "Fecha (2026-12-31)", "tablet"}},
        {"pomodoro", {"Pomodoro", "", "", "tablet"}},
    };
    return t;
}

// The pointer stays valid for the whole run because the table is static and const. Unknown ids
// give null, which the caller must check.
const Variante* variante(std::string_view id) {
    for (const auto& [k, v] : VARIANTES())
        if (k == id) return &v;
    return nullptr;
}

Json lista() {
    Json r = Json::array();
    for (const auto& [id, v] : VARIANTES())
        r.push_back(
            {{"id", id}, {"nombre", v.nombre}, {"unidad", v.unidad}, {"parametro", v.parametro}, {"origen", v.origen}});
    return r;
}

}  // namespace kestrin::en_vivo

// ---------------------------------------------------------------------------
// Slow sensors and the live value reader.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "comun/reloj.hpp"
#include "comun/hijos.hpp"
#include "comun/registro.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"
#include "modulos/cs2.hpp"
#include "modulos/uso_ia.hpp"
#include "plataforma/estadisticas.hpp"

namespace kestrin::en_vivo {

namespace est = plataforma::estadisticas;

namespace {

constexpr double VENTANA_USO = 30.0;  // seconds a call keeps the sensors fresh
// Counted after each pass, so at most six passes fit in VENTANA_USO after the last request.
constexpr auto PAUSA_REFRESCO = std::chrono::seconds(5);
constexpr double RENOVAR_FOTO_RED = 0.8;  // seconds before the network snapshot is renewed
const std::string RAYA = "—";

double reloj() { return reloj::ahora(); }

// The readings cache: every access replaces or reads one key as a whole.
std::mutex cerrojo_cache;
// The transparent comparison allows a lookup with a string_view without building a std::string.
std::map<std::string, Json, std::less<>> cache;

// Takes the value by copy and moves it in, so the caller's copying happens before the lock is
// taken.
void poner(const std::string& clave, Json valor) {
    std::lock_guard g(cerrojo_cache);
    cache[clave] = std::move(valor);
}

template <class T>
Json opcional(const std::optional<T>& v) {
    // A missing reading becomes null, which the reader later shows as "—".
    return v ? Json(*v) : Json();
}

// Time of the last `leer`, written by request threads and read by the refresh thread, hence
// atomic.
std::atomic<double> ultimo{0.0};
std::atomic<bool> refresco_automatico{true};
std::once_flag hilo_arrancado;

// The network snapshot behind the two rate tiles.
struct FotoRed {
    // A default snapshot has no `bytes`, which tells the first reading that there is nothing to
    // compare with.
    double t = 0.0;
    std::optional<est::BytesRed> bytes;
};
std::mutex cerrojo_red;
FotoRed red_antes;

FotoRed foto_red() {
    // Returns a copy, so the caller computes without holding the lock.
    std::lock_guard g(cerrojo_red);
    return red_antes;
}
void poner_foto_red(FotoRed f) {
    std::lock_guard g(cerrojo_red);
    red_antes = std::move(f);
}

// A reading that is not there: the request shows "—".
[[noreturn]] void sin_dato() { throw std::runtime_error("sin dato"); }

// The member `clave` of an object; a missing member or a non-object fails the reading.
const Json& hijo(const Json& objeto, std::string_view clave) {
    // Unlike `miembro`, which callers use where absence is acceptable, this abandons the whole
    // reading.
    if (!objeto.is_object()) sin_dato();
    auto it = objeto.find(clave);
    if (it == objeto.end()) sin_dato();
    return *it;
}

// Accepts 1200 and 1200.0 but not 1200.5, which fails the reading. The 9e18 limit keeps the cast
// within the range of int64.
std::int64_t entero_estricto(const Json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        double x = v.get<double>();
        if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 9e18) return static_cast<std::int64_t>(x);
    }
    sin_dato();
}

// Python-style floor division and remainder for the minutes of a block.
std::int64_t div_piso(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t mod_piso(std::int64_t a, std::int64_t b) { return a - div_piso(a, b) * b; }

// Null gives an empty text, so a song without an artist still shows its title.
std::string texto_corto(const Json& v) {
    return v.is_string() ? v.get<std::string>() : (v.is_null() ? "" : valores::texto_de(v));
}

// Whole number nearest to x (halves to even), as text without a minus zero.
std::string entero_texto(double x) {
    // The largest double takes 309 digits with "%.0f", so the buffer holds any value. Adding 0.0
    // turns -0.0 into 0.0, so -0.3 prints "0".
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", valores::redondear(x) + 0.0);
    return buf;
}

Json redondeado(double x) {
    // A non-finite value becomes null here, since it cannot be shown and must not reach the cast
    // below. Values beyond the integer range stay as double.
    if (!std::isfinite(x)) return Json();
    double r = valores::redondear(x) + 0.0;
    if (std::fabs(r) < 9e18) return static_cast<std::int64_t>(r);
    return r;
}

std::string unidad_de(std::string_view tipo) {
    const Variante* v = variante(tipo);
    return v ? v->unidad : "";
}

// Percent and degrees are attached to the figure and other units get a space: 45.4 for "cpu" gives
// "45%", 120 for "disco" gives "120 GB", and 210 for "procesos" gives "210".
std::string generico(std::string_view tipo, const Json& valor) {
    if (!valor.is_number()) return RAYA;
    const std::string unidad = unidad_de(tipo);
    std::string t = entero_texto(valor.get<double>());
    if (unidad == "%" || unidad == "°C") return t + unidad;
    if (!unidad.empty()) return t + " " + unidad;
    return t;
}

Json tarjeta(std::string_view proveedor) {
    const auto& f = fuentes().tarjeta_uso;
    // Both an unset source and an answer that is no object end as {}, so callers can search the
    // card without checking its type.
    Json c = f ? f(proveedor) : Json();
    return c.is_object() ? c : Json::object();
}

std::string bonito(std::int64_t n) {
    const auto& f = fuentes().bonito;
    return f ? f(n) : tokens_cortos(n);
}

Json estado_juego() {
    const auto& f = fuentes().estado_juego;
    return f ? f() : Json();
}

std::string letra_de_disco(const std::string& param) {
    std::string p = param.empty() ? "C" : param;
    // Trims separators and spaces at both ends and keeps the first letter: "d:\" gives "D". An
    // empty parameter, or one made only of separators, means C.
    auto quitar = [](char c) { return c == ':' || c == '\\' || c == '/' || c == ' '; };
    std::size_t a = 0, b = p.size();
    while (a < b && quitar(p[a])) ++a;
    while (b > a && quitar(p[b - 1])) --b;
    p = p.substr(a, b - a);
    if (p.empty()) return "C";
    return valores::mayusculas(valores::cortar(p, 1));
}

// Derives a rate from two counter readings. Any call updates both directions, whichever tile
// asked. The first has no earlier snapshot, so it stores one and shows "—".
void leer_red(const std::string& tipo, std::optional<std::string>& texto) {
    const double ahora = reloj();
    auto bytes = est::bytes_red();
    if (!bytes) sin_dato();
    FotoRed antes = foto_red();
    // The clock has to have advanced: equal times would divide by zero and a clock set back would
    // give a negative interval.
    if (antes.bytes && ahora > antes.t) {
        const double dt = ahora - antes.t;
        // Converting before subtracting keeps the difference in floating point. 3,000,000 more
        // bytes in 2 s give 1,500,000 bytes per second, shown as "1.4 MB/s".
        poner("red_bajada", (static_cast<double>(bytes->recibidos) - static_cast<double>(antes.bytes->recibidos)) / dt);
        poner("red_subida", (static_cast<double>(bytes->enviados) - static_cast<double>(antes.bytes->enviados)) / dt);
    }
    // Comes after the rates, which need the old snapshot. The clock and counters stored are those
    // read at the top, so they belong together.
    if (ahora - antes.t > RENOVAR_FOTO_RED) poner_foto_red({ahora, bytes});
    // Only the text is set, so the tile has no number. When no rate could be computed, the last
    // cached one is shown.
    Json tasa = en_cache(tipo);
    texto = tasa.is_number() ? velocidad(tasa.get<double>()) : RAYA;
}

// Reads one request into `valor` and, where the variant has its own text, `texto`.
void leer_uno(const std::string& tipo, const std::string& param, const Json& extra, Json& valor,
              std::optional<std::string>& texto) {
    using valores::miembro;
    using valores::verdad;
    // A branch that sets neither output, or leaves `valor` null without a text, ends as "—" in
    // `leer`.
    if (tipo == "cpu" || tipo == "ram" || tipo == "volumen") {
        valor = miembro(extra, tipo);
    } else if (tipo == "gpu" || tipo == "temp_cpu" || tipo == "temp_gpu") {
        // Read from the cache only, so a request does not wait for these sensors. Before the first
        // refresh they are null.
        valor = en_cache(tipo);
    } else if (tipo == "disco") {
        auto libre = est::disco_libre(letra_de_disco(param));
        if (!libre) sin_dato();
        // The divisor is 1024 cubed: 128849018880 free bytes show as 120 GB.
        valor = redondeado(static_cast<double>(*libre) / 1073741824.0);
    } else if (tipo == "red_bajada" || tipo == "red_subida") {
        leer_red(tipo, texto);
    } else if (tipo == "bateria") {
        auto b = est::bateria();
        if (!b) {
            texto = RAYA;
            return;
        }
        valor = redondeado(b->porcentaje);
        // redondeado gives null for a percentage that is not finite, and that must not be joined
        // to a "%".
        if (!valor.is_number()) sin_dato();
        texto = valores::texto_de(valor) + "%" + (b->enchufada ? " ⚡" : "");
    } else if (tipo == "volumen_app") {
        const Json& filas = miembro(extra, "mezclador");
        if (!filas.is_array()) sin_dato();
        // Program names match without regard to case. If none matches, `valor` stays null and the
        // tile shows "—".
        const std::string buscado = valores::minusculas(param);
        for (const auto& fila : filas) {
            const Json& proceso = miembro(fila, "proceso");
            if (!proceso.is_string() || valores::minusculas(proceso.get<std::string>()) != buscado) continue;
            valor = miembro(fila, "volumen");
            // The volume stays in `valor` while the text shows the mute sign, so the receiver gets
            // both facts.
            if (verdad(fila, "silencio")) texto = "🔇";
            break;
        }
    } else if (tipo == "micro") {
        const Json& m = miembro(extra, "micro");
        // Null means that the state is unknown and is not the same as false, which means an active
        // microphone.
        if (m.is_null()) {
            texto = RAYA;
        } else {
            valor = verdad(m) ? 1 : 0;
            texto = verdad(m) ? "🔇 Silenciado" : "🎙️ Activo";
        }
    } else if (tipo == "cancion") {
        const Json& c = miembro(extra, "cancion");
        texto = verdad(c) && c.is_object()
                    ? texto_corto(miembro(c, "titulo")) + " · " + texto_corto(miembro(c, "artista"))
                    : RAYA;
    } else if (tipo == "app_activa") {
        const Json& a = miembro(extra, "app");
        texto = verdad(a) ? texto_corto(a) : RAYA;
    } else if (tipo == "obs") {
        const Json& o = miembro(extra, "obs");
        // Streaming is tested before recording, so it wins when both are on.
        if (verdad(o, "directo")) texto = "🔴 Directo";
        else if (verdad(o, "grabando")) texto = "⏺ Grabando";
        else texto = verdad(o) ? "OBS" : "OBS cerrado";
    } else if (tipo == "ping") {
        // Blocks the request until the reply or the time limit; no reply is null.
        valor = opcional(ping(param.empty() ? PING_POR_DEFECTO : param));
    } else if (tipo == "encendido") {
        auto s = est::segundos_encendido();
        // The limits come before the cast so that it stays in range, and they also refuse a
        // negative time.
        if (!s || !std::isfinite(*s) || *s < 0 || *s > 9e15) sin_dato();
        const auto seg = static_cast<std::int64_t>(std::floor(*s));
        // From one day up the minutes are dropped: 93784 s gives "1d 2h", while 7384 s gives "2h
        // 3m".
        if (seg >= 86400) texto = std::to_string(seg / 86400) + "d " + std::to_string(seg % 86400 / 3600) + "h";
        else texto = std::to_string(seg / 3600) + "h " + std::to_string(seg % 3600 / 60) + "m";
    } else if (tipo == "procesos") {
        auto n = est::numero_procesos();
        if (!n) sin_dato();
        valor = *n;
    } else if (tipo == "no_molestar") {
        const bool si = verdad(miembro(extra, "no_molestar"));
        valor = si ? 1 : 0;
        texto = si ? "🔕 Activado" : "🔔 Desactivado";
    } else if (tipo == "tiempo") {
        const Json& t = miembro(extra, "tiempo");
        // One side of the conditional is a temporary, so the result is one too, and binding it to
        // the reference keeps it alive until the end of the branch.
        const Json& ahora = verdad(t) ? miembro(t, "ahora") : Json::object();
        valor = verdad(ahora) ? miembro(ahora, "temp") : Json();
    } else if (tipo == "claude_hoy" || tipo == "codex_hoy" || tipo == "copilot_hoy") {
        // The provider is the part of the id before the underscore: "codex_hoy" asks for "codex".
        Json c = tarjeta(tipo.substr(0, tipo.find('_')));
        auto it = c.find("hoy");
        if (it != c.end() && !it->is_null()) {
            valor = *it;
            // The count must be whole; otherwise this throws, and `leer` also discards the `valor`
            // set just above.
            texto = bonito(entero_estricto(*it));
        }
    } else if (tipo == "claude_bloque") {
        Json c = tarjeta("claude");
        const Json& ahora = miembro(c, "ahora");
        // Only a real true counts as active; a missing member, 1 or a text leaves the tile with
        // "—". `ahora` points into `c`, so `c` has to stay in scope.
        if (valores::miembro(ahora, "activo") == Json(true)) {
            const std::int64_t m = entero_estricto(hijo(ahora, "minutos_quedan"));
            texto = bonito(entero_estricto(hijo(ahora, "tokens"))) + " · " + std::to_string(div_piso(m, 60)) + "h " +
                    std::to_string(mod_piso(m, 60)) + "m";
        }
    } else if (tipo == "codex_limite") {
        Json c = tarjeta("codex");
        const Json& limites = miembro(c, "limites");
        if (limites.is_array())
            for (const auto& e : limites)
                if (e.is_object() && e.contains("porcentaje")) {
                    // Takes the first limit that has a percentage and ignores the rest.
                    valor = e["porcentaje"];
                    break;
                }
    } else if (tipo == "cs2_kills" || tipo == "cs2_kd" || tipo == "cs2_dinero") {
        Json e = estado_juego();
        // No game state yet is a normal case, so it shows the dash instead of failing.
        if (e.is_null()) {
            texto = RAYA;
            return;
        }
        if (tipo == "cs2_dinero") {
            const Json& j = hijo(e, "jugador");
            if (!j.is_object()) sin_dato();
            valor = miembro(j, "dinero");
            texto = valor.is_null() ? RAYA : "$" + valores::texto_de(valor);
            return;
        }
        const Json& stats = hijo(e, "stats");
        if (!stats.is_object()) sin_dato();
        // A missing count is 0, while one that is present but null stays null and shows "—" in the
        // kills tile.
        Json kills = stats.contains("kills") ? stats["kills"] : Json(0);
        if (tipo == "cs2_kills") {
            valor = kills;
        } else {
            Json muertes = stats.contains("deaths") ? stats["deaths"] : Json(0);
            // Text only, for example "12 / 5"; the pair has no single number, so `valor` stays
            // null.
            texto = valores::texto_de(kills) + " / " + valores::texto_de(muertes);
        }
    }
    // Any other id, the tablet's own variants among them, shows "—".
}

}  // namespace

// ---- Slow sensors ----

bool refrescar(double ahora) {
    // Written as a negated less-than so that a time that is not a number also stops the readings.
    // Returning false means that no sensor was touched and the cache keeps its old values.
    if (!(ahora - ultimo.load() < VENTANA_USO)) return false;
    est::Grafica g = est::nvidia();
    // The general reading is made only when the first source has no usage figure. Absent readings
    // are stored as null, so an old value does not linger after a sensor disappears.
    poner("gpu", g.uso ? Json(*g.uso) : opcional(est::uso_grafica()));
    poner("temp_gpu", opcional(g.temperatura));
    poner("temp_cpu", opcional(est::temperatura_cpu()));
    return true;
}

void arrancar_refresco() {
    // `leer` calls this every time; call_once makes sure that a single thread is ever started.
    std::call_once(hilo_arrancado, [] {
        std::thread([] {
            for (;;) {
                // An exception leaving a thread's function would end the process, so each pass
                // catches everything and the loop goes on.
                try {
                    refrescar(reloj());
                } catch (const std::exception& e) {
                    registro::error(std::string("Lecturas lentas: ") + e.what());
                } catch (...) {
                    registro::error("Lecturas lentas: error desconocido");
                }
                // Outside the try, so a sensor that keeps failing is still asked only once per
                // pause.
                std::this_thread::sleep_for(PAUSA_REFRESCO);
            }
        }).detach();
    });
}

Json en_cache(std::string_view clave) {
    // The copy is made while the lock is held, so the result stays good when the refresh thread
    // replaces the entry.
    std::lock_guard g(cerrojo_cache);
    auto it = cache.find(clave);
    return it == cache.end() ? Json() : it->second;
}

double ultimo_uso() { return ultimo.load(); }

// Has to be called before the first `leer`: it prevents the thread from starting but does not stop
// one already running.
void sin_refresco_automatico_para_tests() { refresco_automatico = false; }
void fijar_ultimo_uso_para_tests(double t) { ultimo = t; }
void vaciar_para_tests() {
    {
        // The inner scope releases this mutex before the snapshot's own is taken, so the two are
        // never held together.
        std::lock_guard g(cerrojo_cache);
        cache.clear();
    }
    poner_foto_red({});
    ultimo = 0.0;
}

// ---- Reader ----

Fuentes& fuentes() {
    // Built on first use and returned by a non-const reference, so a replaced member affects every
    // later reading. No lock protects it: replace members while no other thread is reading.
    static Fuentes f{
        [](std::string_view proveedor) { return uso_ia::tarjeta(proveedor); },
        uso_ia::bonito,
        [] { return cs2::ultimo().value_or(Json()); },
    };
    return f;
}

std::string tokens_cortos(std::int64_t n) { return uso_ia::bonito(n); }

Json leer(const std::vector<Pedido>& pedidos, const Json& extra) {
    if (refresco_automatico.load()) arrancar_refresco();
    // Marks the sensors as in use, which keeps refrescar working for another VENTANA_USO seconds.
    ultimo = reloj();
    Json r = Json::object();
    for (const auto& [tipo, param] : pedidos) {
        Json valor;
        std::optional<std::string> texto;
        try {
            leer_uno(tipo, param, extra, valor, texto);
        } catch (...) {
            // leer_uno may have filled one output before it threw, so both are cleared and the
            // tile falls to "—" while the other requests go on.
            valor = Json();
            texto.reset();
        }
        // A value that is not a finite number cannot be shown: the tile gets "—".
        if (!valor.is_null() && (!valor.is_number() || !std::isfinite(valor.get<double>()))) {
            valor = Json();
            if (texto && *texto != RAYA && !texto->empty()) {
                // A variant's own text stays (a muted program shows "🔇").
            } else {
                // Drops a dash or an empty text, so that the generic form decides what is shown.
                texto.reset();
            }
        }
        // Must come before the next line, which moves `valor` away.
        if (!texto) texto = generico(tipo, valor);
        // The key joins id and parameter, as in "disco|D" or "cpu|". A request repeated in the
        // list leaves a single entry, the last one read.
        r[tipo + "|" + param] = Json{{"valor", std::move(valor)}, {"texto", std::move(*texto)}};
    }
    return r;
}

std::string velocidad(double bytes_por_s) {
    static const char* const UNIDADES[] = {"B/s", "KB/s", "MB/s", "GB/s"};
    double n = bytes_por_s;
    int i = 0;
    // Divides by 1024 up to three times, so GB/s is the top unit however large the rate is. 1536
    // gives "1.5 KB/s"; below 1024 the figure has no decimals.
    while (n >= 1024 && i < 3) {
        n /= 1024;
        ++i;
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, i == 0 ? "%.0f %s" : "%.1f %s", n + 0.0, UNIDADES[i]);
    return buf;
}

// Finds the first number that follows "=" or "<" and is followed by "ms", whatever the language of
// the output: "time=12.3 ms", "tiempo<1ms". In "ttl=117 time=9 ms" the 117 is passed over because
// "ms" does not come after it.
std::optional<double> tiempo_de_ping(std::string_view s) {
    auto digito = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '=' && s[i] != '<') continue;
        std::size_t j = i + 1;
        while (j < s.size() && digito(s[j])) ++j;
        if (j == i + 1) continue;
        std::string numero(s.substr(i + 1, j - i - 1));
        // The separator counts only with a digit after it. A comma is rewritten as a point, so
        // "12,3" is read as 12.3.
        if (j + 1 < s.size() && (s[j] == '.' || s[j] == ',') && digito(s[j + 1])) {
            std::size_t k = j + 1;
            while (k < s.size() && digito(s[k])) ++k;
            numero += "." + std::string(s.substr(j + 1, k - j - 1));
            j = k;
        }
        while (j < s.size() &&
               (s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n' || s[j] == '\f' || s[j] == '\v'))
            ++j;
        // `j` is at most the size of the text, so substr cannot throw even when the number ends
        // it.
        if (s.substr(j, 2) != "ms") continue;
        return valores::real_de_texto(numero);
    }
    return std::nullopt;
}

std::optional<double> ping(std::string_view host) {
    // A leading "-" would be read by the ping program as an option instead of a host.
    if (host.empty() || host.size() > 100 || host.front() == '-') return std::nullopt;
    for (char c : host) {
        // Enough for host names and for IPv4 and IPv6 addresses; spaces and other signs are
        // refused.
        const bool bien = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == ':';
        if (!bien) return std::nullopt;
    }
    // Asked before the process starts, so a host that is not permitted gets no packet and looks
    // like one without a reply.
    if (!servicios::permitido(host)) return std::nullopt;
    try {
        // One echo request, waiting at most 1.5 s for the reply.
        auto r = hijos::ejecutar({"ping", "-c", "1", "-W", "1.5", std::string(host)}, std::chrono::seconds(5));
        if (!r.lanzado || r.agotado) return std::nullopt;
        // The output decides, not the exit code: a lost reply prints no time and gives nullopt.
        return tiempo_de_ping(r.salida);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kestrin::en_vivo

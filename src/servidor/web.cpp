/*
 * Turns a parsed request into an answer through nested functions: the guard checks the addresses
 * it names, the stamp sets the common headers, the negotiation step adapts file bodies, and the
 * router picks a handler by path. An answer may be deferred, carrying a callable that makes the
 * real one later, so the stamp and the negotiation wrap that callable as well as treating the
 * answer in hand. The whole chain is built once, on first use, after its folders have been
 * checked.
 */
#include "servidor/estado.hpp"
#include "servidor/estaticos.hpp"
#include "servidor/rutas.hpp"
#include "servidor/web.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "comun/valores.hpp"
#include "comun/programa.hpp"
#include "plataforma/equipo.hpp"
#include "comun/documento.hpp"

namespace kestrin::servidor {

namespace {

bool igual_sin_caso(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts are needed because std::tolower is undefined for a negative char, which a byte
    // above 0x7F can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Header bytes read as Latin-1, so that every byte is a character.
std::string latin1(std::string_view bytes) {
    std::string r;
    r.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            r += static_cast<char>(c);
        } else {
            // Bytes from 0x80 up become two UTF-8 bytes: 0xF1 gives 0xC3 (0xC0 | 3) and then 0xB1
            // (0x80 | 0x31).
            r += static_cast<char>(0xC0 | (c >> 6));
            r += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return r;
}

bool es_ip(const std::string& nombre) {
    // Sized for the larger IPv6 form, so the same buffer serves both attempts; only the return
    // value matters.
    unsigned char buf[sizeof(in6_addr)];
    if (inet_pton(AF_INET, nombre.c_str(), buf) == 1) return true;
    std::string v6 = nombre;
    // inet_pton takes no zone, so "fe80::1%eth0" is tested as "fe80::1". A '%' with nothing after
    // it is refused.
    auto zona = v6.find('%');
    if (zona != std::string::npos) {
        if (zona + 1 == v6.size()) return false;
        v6 = v6.substr(0, zona);
    }
    return inet_pton(AF_INET6, v6.c_str(), buf) == 1;
}

Respuesta no_encontrado() { return Respuesta::texto(404, "No encontrado"); }
Respuesta metodo_no_permitido() {
    Respuesta r = Respuesta::texto(405, "Método no permitido");
    return r;
}

bool es_lectura(const Peticion& p) { return p.metodo == "GET" || p.metodo == "HEAD"; }

// `largo_prefijo` is the length of the prefix without its closing slash, and the path must be at
// least that long or substr throws. With 6, "/panel/app.js" leaves "/app.js" and then "app.js",
// while "/panel" leaves an empty rest.
Respuesta estatico(const Peticion& p, const std::string& carpeta, std::size_t largo_prefijo) {
    if (!es_lectura(p)) {
        Respuesta r = metodo_no_permitido();
        r.poner("Allow", "GET, HEAD");
        return r;
    }
    std::string_view resto = std::string_view(p.ruta).substr(largo_prefijo);
    if (!resto.empty() && resto.front() == '/') resto.remove_prefix(1);
    return estaticos::servir(carpeta, resto);
}

bool empieza(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// ---- Records ----

std::optional<std::string> Peticion::cabecera(std::string_view nombre) const {
    // The loop runs to the end, so the last of several equal headers wins; the answer's own lookup
    // returns the first instead.
    std::optional<std::string> r;
    for (const auto& [k, v] : cabeceras)
        if (igual_sin_caso(k, nombre)) r = v;
    return r;
}

// Walks the pairs between '&' signs without decoding the whole query first, so an encoded '&' or
// '=' cannot split a pair. An absent key gives nullopt, but a key without '=' gives an empty
// string: in "a&b=2", "a" is present and empty.
std::optional<std::string> Peticion::parametro(std::string_view nombre) const {
    std::string_view q = consulta;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view par = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (par.empty()) continue;
        auto igual = par.find('=');
        std::string clave = decodificar_url(par.substr(0, igual), true);
        if (clave != nombre) continue;
        // The first value of a repeated key counts, as the route parameters read it.
        return igual == std::string_view::npos ? std::string() : decodificar_url(par.substr(igual + 1), true);
    }
    return std::nullopt;
}

// Removes each entry of that name, whatever its case, before adding the new one, so that name ends
// up with a single value.
void Respuesta::poner(std::string_view nombre, std::string valor) {
    cabeceras.erase(std::remove_if(cabeceras.begin(), cabeceras.end(),
                                   [&](const auto& c) { return igual_sin_caso(c.first, nombre); }),
                    cabeceras.end());
    cabeceras.emplace_back(std::string(nombre), std::move(valor));
}

std::optional<std::string> Respuesta::cabecera(std::string_view nombre) const {
    for (const auto& [k, v] : cabeceras)
        if (igual_sin_caso(k, nombre)) return v;
    return std::nullopt;
}

Respuesta Respuesta::texto(int estado, std::string cuerpo) {
    Respuesta r;
    r.estado = estado;
    r.cuerpo = std::move(cuerpo);
    return r;
}

Respuesta Respuesta::json(int estado, const Json& valor) {
    Respuesta r;
    r.estado = estado;
    r.cuerpo = json::escribir_compacto(valor);
    r.poner("Content-Type", "application/json");
    return r;
}

Respuesta Respuesta::vacia(int estado) {
    Respuesta r;
    r.estado = estado;
    return r;
}

Respuesta Respuesta::de_archivo(const std::filesystem::path& ruta) { return estaticos::de_archivo(ruta); }

std::string tipo_de_archivo(const std::filesystem::path& ruta) {
    static const std::map<std::string, std::string> tipos = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/x-wav"},
        {".webmanifest", "application/manifest+json"},
    };
    // The table's keys are lower case, so the extension is lowered first: "FOTO.JPG" finds ".jpg".
    // A file without an extension gets the general binary type.
    auto it = tipos.find(valores::minusculas(ruta.extension().string()));
    return it == tipos.end() ? "application/octet-stream" : it->second;
}

// ---- The guard ----

bool direccion_buena(std::string_view host) {
    std::string nombre;
    if (!host.empty() && host.front() == '[') {
        // "[::1]:8080" gives "::1": the port is dropped together with the bracket.
        auto fin = host.find(']');
        nombre = std::string(host.substr(1, fin == std::string_view::npos ? std::string_view::npos : fin - 1));
    } else {
        // "mipc:8080" gives "mipc". An IPv6 address needs its brackets, since cutting at the last
        // colon would change it.
        auto dos = host.rfind(':');
        nombre = std::string(dos == std::string_view::npos ? host : host.substr(0, dos));
    }
    nombre = valores::minusculas(nombre);
    if (es_ip(nombre)) return true;
    std::string pc = valores::minusculas(plataforma::equipo::nombre());
    if (nombre == "localhost") return true;
    // Without this, an empty computer name would match an empty host, which is what a request
    // without a Host header gives.
    if (pc.empty()) return false;
    return nombre == pc || nombre == pc + ".local" || nombre == pc + ".home" || nombre == pc + ".lan";
}

bool SoloDesdeCasa::buena(const Peticion& p) const {
    std::string host = latin1(p.cabecera("host").value_or(""));
    std::string origen = latin1(p.cabecera("origin").value_or(""));
    if (!direccion_buena(host)) return false;
    // Browsers let a page open a WebSocket to another site and name the page's own site in Origin,
    // so an upgrade has that address checked too.
    if (!p.websocket || origen.empty()) return true;
    auto sep = origen.find("://");
    return direccion_buena(sep == std::string::npos ? origen : origen.substr(sep + 3));
}

Respuesta SoloDesdeCasa::operator()(const Peticion& p) const {
    if (!buena(p)) return Respuesta::texto(403, "Dirección no permitida");
    return app(p);
}

namespace {
// Since `poner` replaces, stamping twice leaves one copy of each header, and a handler's own
// Cache-Control gives way to this one.
void sellar(Respuesta& r) {
    r.poner("Cache-Control", "no-cache");
    r.poner("X-Content-Type-Options", "nosniff");
    r.poner("X-Frame-Options", "SAMEORIGIN");
    r.poner("X-Kestrin", programa::VERSION + " " + programa::COPIA);
}
}  // namespace

Respuesta sin_cache(const Peticion& p, const Aplicacion& siguiente) {
    Respuesta r = siguiente(p);
    if (r.diferida) {
        // The capture moves the old callable out before the new one is assigned, so the wrapper
        // calls the original and not itself.
        r.diferida = [d = std::move(r.diferida)] {
            Respuesta x = d();
            sellar(x);
            return x;
        };
    }
    sellar(r);
    return r;
}

// ---- Router ----

Respuesta enrutar(const Peticion& p) {
    const std::string& r = p.ruta;
    // Unlike the static folders, these routes also answer HEAD with 405.
    auto solo_get = [&](auto&& manejador) -> Respuesta {
        if (p.metodo != "GET") {
            Respuesta m = metodo_no_permitido();
            m.poner("Allow", "GET");
            return m;
        }
        return manejador();
    };
    if (r == "/twitch/eventos")
        return solo_get([&] {
            double desde = 0;
            // A missing `desde` counts as 0, while one that is present but not a number is
            // answered with 422.
            if (auto d = p.parametro("desde")) {
                auto n = valores::real_de_texto(*d);
                if (!n) return Respuesta::texto(422, "Parámetro no válido: desde tiene que ser un número");
                desde = *n;
            }
            return twitch_eventos(p, desde);
        });
    if (r == "/acerca") return solo_get([] { return acerca(); });
    // The exact name or the name with a slash must match, so "/panelx" does not reach the folder.
    // The number passed is the length of "/panel".
    if (r == "/panel" || empieza(r, "/panel/")) return estatico(p, "panel", 6);
    if (r == "/idiomas" || empieza(r, "/idiomas/")) return estatico(p, "idiomas", 8);
    if (r == "/") return solo_get([] { return inicio(); });
    if (r == "/conectar")
        return solo_get([&] {
            // May wait for the adapter list: off the loop.
            Respuesta d;
            // The request is copied into the callable, which may run after this function has
            // returned, when the reference would no longer be good.
            d.diferida = [p] { return pagina_conectar(p); };
            return d;
        });
    if (r == "/icono")
        return solo_get([&] { return icono(p.parametro("boton").value_or(""), p.parametro("catalogo").value_or("")); });
    // The 16 is the 12 characters of "/cs2/lineup/" plus the 4 of ".jpg". "/cs2/lineup/abc.jpg"
    // has 19, so three remain, "abc"; the size test keeps the subtraction from wrapping. An
    // identifier with a slash falls through to the 404.
    if (empieza(r, "/cs2/lineup/") && r.size() > 16 && r.compare(r.size() - 4, 4, ".jpg") == 0) {
        std::string ident = r.substr(12, r.size() - 16);
        if (!ident.empty() && ident.find('/') == std::string::npos) return solo_get([&] { return foto_lineup(ident); });
    }
    if (r == "/cs2/gsi") {
        if (p.metodo != "POST") {
            Respuesta m = metodo_no_permitido();
            m.poner("Allow", "POST");
            return m;
        }
        return cs2_gsi(p);  // on the loop; it defers what has to wait for OBS itself
    }
    return no_encontrado();
}

namespace {
// A file's answer takes the form the request asks for (gzip, or 304 when
// the tablet holds it already), deferred answers too.
Respuesta enrutar_y_negociar(const Peticion& p) {
    Respuesta r = enrutar(p);
    if (r.diferida) {
        // Negotiation needs the finished body, so it waits for the deferred answer and keeps its
        // own copy of the request until then.
        r.diferida = [d = std::move(r.diferida), p] {
            Respuesta x = d();
            estaticos::negociar(p, x);
            return x;
        };
    }
    estaticos::negociar(p, r);
    return r;
}
}  // namespace

const SoloDesdeCasa& app() {
    // The language runs this initializer once even when threads arrive together. If it throws, the
    // object stays unbuilt and the next call tries again.
    static const SoloDesdeCasa a = [] {
        for (const char* carpeta : {"panel", "idiomas"}) {
            std::error_code ec;
            // With the error code, a folder that cannot be examined counts as missing and gives
            // the message below, not a filesystem exception.
            if (!std::filesystem::is_directory(programa::CARPETA() / carpeta, ec))
                throw std::runtime_error(std::string("Falta la carpeta ") + carpeta + " junto al programa");
        }
        // The folders' real paths and the entry page, ready before the first tablet asks.
        estaticos::servir("panel", "index.html");
        estaticos::servir("idiomas", "es-419.json");
        return SoloDesdeCasa([](const Peticion& p) { return sin_cache(p, enrutar_y_negociar); });
    }();
    return a;
}

}  // namespace kestrin::servidor

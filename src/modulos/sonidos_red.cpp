// Sounds from the internet: the guarded download of a web link, and the
// sound library's search and install with its credits file.
#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "comun/archivos.hpp"
#include "comun/http_cliente.hpp"
#include "comun/json.hpp"
#include "comun/programa.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"
#include "modulos/sonidos.hpp"

namespace kestrin::sonidos {

namespace fs = std::filesystem;
using namespace detalle;

namespace {

// Every download of this module and the sound search name the program so.
constexpr const char* AGENTE = "Kestrin";

struct Enlace {
    std::string esquema;  // in small letters
    std::string host;     // in small letters, without brackets
    std::string ruta;     // without query and fragment
};

// The parts of a link, read as the web reads them: "scheme:", then
// "//authority" when present, then the path up to "?" or "#".
std::optional<Enlace> partir(std::string_view url) {
    const auto dos_puntos = url.find(':');
    if (dos_puntos == std::string_view::npos || dos_puntos == 0) return std::nullopt;
    Enlace e;
    for (std::size_t i = 0; i < dos_puntos; ++i) {
        const char c = url[i];
        const bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letra || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return std::nullopt;
        e.esquema.push_back(static_cast<char>(letra && c <= 'Z' ? c + ('a' - 'A') : c));
    }
    std::string_view resto = url.substr(dos_puntos + 1);
    if (resto.substr(0, 2) == "//") {
        resto.remove_prefix(2);
        const auto fin = resto.find_first_of("/?#");
        std::string_view autoridad = resto.substr(0, fin);
        resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin);
        if (auto arroba = autoridad.rfind('@'); arroba != std::string_view::npos) autoridad.remove_prefix(arroba + 1);
        std::string_view host;
        if (!autoridad.empty() && autoridad.front() == '[') {
            const auto cierre = autoridad.find(']');
            if (cierre == std::string_view::npos) return std::nullopt;
            host = autoridad.substr(1, cierre - 1);
        } else {
            host = autoridad.substr(0, autoridad.find(':'));
        }
        e.host = valores::minusculas(host);
    }
    e.ruta = std::string(resto.substr(0, resto.find_first_of("?#")));
    return e;
}

// A link must be http or https and name a host.
void exigir_http(const std::optional<Enlace>& e) {
    if (!e || (e->esquema != "http" && e->esquema != "https") || e->host.empty())
        throw ErrorValidacion("El enlace tiene que empezar por http:// o https://");
}

// A redirection is judged as the server wrote it, before the client resolves
// it against the page: resolving reads "http:///x.mp3" as the host "x.mp3".
// A reference that names no scheme and no host keeps the page's, already
// checked; one that names either is checked as a first link is.
void mirar_redireccion(const std::string& ubicacion) {
    const std::string u = valores::quitar_blancos(ubicacion);
    const auto dos_puntos = u.find(':');
    if (dos_puntos != std::string::npos && dos_puntos < u.find_first_of("/?#")) exigir_http(partir(u));
    else if (u.rfind("//", 0) == 0) exigir_http(partir("http:" + u));
}

// Percent escapes decoded as UTF-8; a byte run that is no character becomes
// U+FFFD. "+" stays "+".
std::string sin_porcentajes(std::string_view t) {
    auto cifra = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 2 < t.size() && cifra(t[i + 1]) >= 0 && cifra(t[i + 2]) >= 0) {
            r.push_back(static_cast<char>(cifra(t[i + 1]) * 16 + cifra(t[i + 2])));
            i += 2;
        } else {
            r.push_back(t[i]);
        }
    }
    return valores::utf8_reparado(r);
}

// The last segment of a path ("/" and "\" both separate; trailing
// separators ignored) without its last extension.
std::string ultimo_sin_extension(std::string ruta) {
    std::replace(ruta.begin(), ruta.end(), '\\', '/');
    while (!ruta.empty() && ruta.back() == '/') ruta.pop_back();
    if (auto barra = ruta.rfind('/'); barra != std::string::npos) ruta.erase(0, barra + 1);
    if (auto punto = ruta.rfind('.'); punto != std::string::npos && punto > 0) ruta.erase(punto);
    return ruta;
}

bool se_guarda(char32_t c) {
    if (c == '_' || c == '-' || c == ' ' || c == '(' || c == ')' || c == '.' || c == ',' || c == '\'') return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Writes the bytes under a free name made from `base`: the name is taken
// and the file created in one step, so two downloads never share a file.
std::string guardar_nuevo(const std::string& base, const std::string& extension, const std::string& datos) {
    for (;;) {
        const std::string nombre = _nombre_libre(base, extension);
        if (archivos::crear_nuevo(CARPETA() / nombre, datos)) return nombre;
    }
}

// Control characters (line feeds among them) would forge lines of their own.
std::string sin_controles(const std::string& t) {
    std::u32string p = valores::a_puntos(t);
    for (char32_t& c : p)
        if (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_CC_MASK) c = U' ';
    return valores::de_puntos(p);
}

// A sound number that can be written as a whole number, or none.
std::optional<std::int64_t> numero_de_sonido(const Json& sid) {
    if (sid.is_number_integer()) return valores::entero_de(sid);
    if (sid.is_number_float()) {
        const double d = sid.get<double>();
        if (std::isfinite(d) && d == std::trunc(d)) return valores::entero_de(sid);
        return std::nullopt;
    }
    if (sid.is_string()) return valores::entero_de_texto(sid.get_ref<const std::string&>());
    return std::nullopt;
}

std::string sin_esquema(const std::string& url) {
    const auto p = url.find("://");
    return p == std::string::npos ? url : url.substr(p + 3);
}

// A text member of a search result: "" when missing or null.
std::string texto_o_vacio(const Json& o, const char* clave) {
    const Json& v = valores::miembro(o, clave);
    if (v.is_null()) return "";
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

}  // namespace

std::string detalle::_nombre_libre(const std::string& base, const std::string& extension) {
    std::u32string p = valores::a_puntos(base);
    p.erase(std::remove_if(p.begin(), p.end(), [](char32_t c) { return !se_guarda(c); }), p.end());
    std::string limpio = valores::cortar(valores::quitar_blancos(valores::de_puntos(p)), 50);
    if (limpio.empty()) limpio = "sonido";
    std::string nombre = limpio + extension;
    for (std::uint64_t n = 2;; ++n) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(CARPETA() / nombre, ec))) return nombre;
        nombre = limpio + " (" + std::to_string(n) + ")" + extension;
    }
}

std::string detalle::_bajar(const std::string& url) {
    exigir_http(partir(url));
    http_cliente::Peticion p;
    p.url = url;
    p.agente = AGENTE;
    p.espera = std::chrono::seconds(15);
    // A server that drips its answer is given up on as a whole.
    p.hasta = std::chrono::steady_clock::now() +
              programa::espera("KESTRIN_PRUEBA_DESCARGA_SONIDO_MS", std::chrono::seconds(30));
    p.redirecciones = 10;
    p.al_redirigir = mirar_redireccion;
    // One byte past the limit tells a sound that is too large; the rest is
    // never read.
    p.maximo = MAX_SUBIDA + 1;
    p.cortar = true;
    // Every host on the way is resolved and screened, and each connection
    // goes only to the addresses that passed, never through a proxy.
    p.solo_internet = true;
    http_cliente::Respuesta r;
    try {
        r = http_cliente::pedir(p);
    } catch (const http_cliente::ErrorRedLocal&) {
        throw ErrorValidacion("Ese enlace no vale");
    }
    if (r.estado < 200 || r.estado >= 300)
        throw http_cliente::ErrorHttp("Error HTTP " + std::to_string(r.estado), r.estado);
    if (r.cuerpo.size() > MAX_SUBIDA) throw ErrorValidacion("El sonido pesa más de 5 MB");
    return std::move(r.cuerpo);
}

std::string desde_enlace(const std::string& url_dada) {
    const std::string url = valores::quitar_blancos(url_dada);
    std::string datos;
    try {
        datos = _bajar(url);
    } catch (const ErrorValidacion& e) {
        return e.what();
    } catch (const std::exception&) {
        return "No pude descargar ese enlace";
    }
    const std::string tipo = _tipo(datos);
    if (tipo.empty()) return "Ese enlace no es un sonido MP3 o WAV";
    preparar_carpeta();
    std::string base = ultimo_sin_extension(partir(url)->ruta);
    if (base.empty()) base = "sonido";
    guardar_nuevo(sin_porcentajes(base), tipo, datos);
    return "Sonido guardado";
}

Json detalle::_buscar(const std::string& texto, bool con_atribucion, const std::string& clave) {
    if (clave.empty() || valores::quitar_blancos(texto).empty()) return Json::array();
    const std::string filtro = std::string(con_atribucion ? R"((license:"Creative Commons 0" OR license:"Attribution"))"
                                                          : R"(license:"Creative Commons 0")") +
                               " duration:[0 TO 30]";
    http_cliente::Peticion p;
    p.url = servicios::url(servicios::Servicio::SONIDOS) + "/apiv2/search/text/?" +
            http_cliente::formulario({{"query", valores::cortar(texto, 80)},
                                      {"filter", filtro},
                                      {"page_size", "20"},
                                      {"fields", "id,name,username,license,duration,previews"},
                                      {"token", clave}});
    p.agente = AGENTE;
    p.espera = std::chrono::seconds(10);
    const http_cliente::Respuesta r = http_cliente::pedir(p);
    if (r.estado < 200 || r.estado >= 300)
        throw http_cliente::ErrorHttp("Error HTTP " + std::to_string(r.estado), r.estado);
    const Json d = json::leer(r.cuerpo);
    Json lista = Json::array();
    const Json& resultados = valores::miembro(d, "results");
    if (!d.contains("results")) return lista;
    if (!resultados.is_array()) throw std::runtime_error("Respuesta sin lista de resultados");
    for (const Json& s : resultados) {
        const std::string licencia_url = texto_o_vacio(s, "license");
        std::string licencia;
        if (licencia_url.find("publicdomain/zero") != std::string::npos) licencia = "CC0";
        else if (licencia_url.find("/by/") != std::string::npos) licencia = "CC-BY";
        else continue;
        const Json& nombre = s.at("name");
        if (!nombre.is_string()) throw std::runtime_error("Resultado sin nombre");
        const Json& duracion = valores::miembro(s, "duration");
        const Json& previa = valores::miembro(valores::miembro(s, "previews"), "preview-hq-mp3");
        Json e = Json::object();
        e["id"] = s.at("id");
        e["nombre"] = valores::cortar(nombre.get<std::string>(), 60);
        e["autor"] = texto_o_vacio(s, "username");
        e["licencia"] = licencia;
        e["duracion"] = duracion.is_number() ? valores::redondear(duracion.get<double>(), 1) : 0.0;
        e["previa"] = previa.is_string() ? previa.get<std::string>() : "";
        lista.push_back(std::move(e));
    }
    return lista;
}

std::string instalar_freesound(const Json& sid, const std::string& nombre, const std::string& autor,
                               const std::string& licencia, const std::string& previa) {
    // Checked before anything is written: a sound without its credits line
    // must never be left behind.
    const auto numero = numero_de_sonido(sid);
    const std::string sitio = servicios::url(servicios::Servicio::SONIDOS);
    const std::string previas = servicios::url(servicios::Servicio::SONIDOS_PREVIAS);
    auto empieza = [&](const std::string& base) { return previa.rfind(base + "/", 0) == 0; };
    if (!numero || !(empieza(previas) || empieza(sitio))) return "Ese sonido no viene de Freesound";
    std::string datos;
    try {
        datos = _bajar(previa);
    } catch (const std::exception&) {
        return "No pude descargar el sonido";
    }
    if (_tipo(datos) != ".mp3") return "El sonido no se pudo leer";
    preparar_carpeta();
    const std::string guardado = guardar_nuevo(ultimo_sin_extension(nombre), ".mp3", datos);
    archivos::anadir(CARPETA() / "CREDITOS.txt", guardado + " — «" + sin_controles(nombre) + "» de " +
                                                     sin_controles(autor) + " (" + sin_esquema(sitio) + "/s/" +
                                                     std::to_string(*numero) + ") — licencia " +
                                                     sin_controles(licencia) + "\n");
    std::string r = "Sonido instalado";
    if (licencia == "CC-BY") r += " (autor: " + autor + ", nómbralo en tu directo)";
    return r;
}

}  // namespace kestrin::sonidos

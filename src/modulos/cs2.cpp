#include "modulos/cs2.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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

namespace {

// Every `"path"  "<folder>"` entry of Steam's library list, in file order,
// with the doubled backslashes of the format made single.
std::vector<std::filesystem::path> bibliotecas_listadas(std::string_view texto) {
    std::vector<std::filesystem::path> r;
    constexpr std::string_view CLAVE = "\"path\"";
    auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    while ((i = texto.find(CLAVE, i)) != std::string_view::npos) {
        std::size_t j = i + CLAVE.size();
        std::size_t k = j;
        while (k < texto.size() && blanco(texto[k])) ++k;
        if (k == j || k >= texto.size() || texto[k] != '"') {
            i = j;
            continue;
        }
        std::size_t fin = texto.find('"', k + 1);
        if (fin == std::string_view::npos) break;
        if (fin == k + 1) {  // an empty folder is no entry
            i = j;
            continue;
        }
        std::string ruta(texto.substr(k + 1, fin - k - 1));
        std::string simple;
        for (std::size_t p = 0; p < ruta.size(); ++p) {
            simple.push_back(ruta[p]);
            if (ruta[p] == '\\' && p + 1 < ruta.size() && ruta[p + 1] == '\\') ++p;
        }
        r.emplace_back(simple);
        i = fin + 1;
    }
    return r;
}

}  // namespace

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
    std::vector<std::filesystem::path> bibliotecas{*s};
    try {
        for (auto& b : bibliotecas_listadas(archivos::leer_texto(*s / "steamapps" / "libraryfolders.vdf")))
            bibliotecas.push_back(std::move(b));
    } catch (const std::system_error&) {
        // Without the list only Steam's own folder is searched.
    }
    const std::string manifiesto = "appmanifest_" + APP_ID + ".acf";
    for (const auto& b : bibliotecas) {
        std::error_code ec;
        if (!std::filesystem::exists(b / "steamapps" / manifiesto, ec)) continue;
        auto cfg = b / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "cfg";
        if (std::filesystem::exists(cfg, ec)) return cfg;
    }
    return std::nullopt;
}

bool instalado() {
    try {
        return carpeta_cfg().has_value();
    } catch (...) {
        return false;
    }
}

// ---- Settings section `cs2` ----

namespace {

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

bool es_steamid(std::string_view s) { return s.size() == 17 && std::all_of(s.begin(), s.end(), digito); }

bool direccion_valida(std::string_view s) {
    const auto dos = s.rfind(':');
    if (dos == std::string_view::npos) return false;
    const auto host = s.substr(0, dos), puerto = s.substr(dos + 1);
    if (host.empty() || host.size() > 100 || puerto.empty() || puerto.size() > 5) return false;
    return std::all_of(host.begin(), host.end(), [](char c) { return ascii_alnum(c) || c == '.' || c == '-'; }) &&
           std::all_of(puerto.begin(), puerto.end(), digito);
}

bool clave_api_valida(std::string_view s) {
    return s.size() >= 16 && s.size() <= 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return ascii_alnum(c) || c == '-'; });
}

bool contrasena_valida(std::string_view s) {
    for (char32_t c : valores::a_puntos(s))
        if (valores::es_blanco(c) || c == U'/' || c == U'\\' || c == U';' || c == U'"') return false;
    return true;
}

const Json& objeto_o_vacio(const Json& v) {
    static const Json vacio = Json::object();
    return v.is_object() ? v : vacio;
}

// A value that must be an object when it is set at all.
const Json& objeto_de_cambio(const Json& v) {
    if (valores::vacio(v)) return objeto_o_vacio(Json());
    if (!v.is_object()) throw ErrorValidacion("Ajustes mal formados");
    return v;
}

Json mira_nueva(const Json& dada) {
    const Json& entrada = objeto_o_vacio(dada);
    std::string codigo;
    for (char c : texto_campo(entrada, "codigo"))
        if (ascii_alnum(c) || c == '-') codigo.push_back(c);
    codigo = codigo.substr(0, 80);

    Json vals = Json::object();
    const Json& dados = objeto_de_cambio(valores::miembro(entrada, "valores"));
    for (auto it = dados.begin(); it != dados.end(); ++it) {
        if (!en_nombres(CVARS_MIRA(), it.key())) continue;
        const std::string t = valores::texto_de(it.value());
        if (valor_de_mira(t)) vals[it.key()] = t.substr(0, 12);
    }
    if (codigo.empty() && vals.empty()) throw ErrorValidacion("Una mira necesita un código o sus valores");
    const Json& n = valores::miembro(entrada, "nombre");
    const std::string nombre = valores::vacio(n) ? "Mira" : valores::cortar(valores::texto_de(n), 40);
    if (!codigo.empty() && codigo.size() < 10) throw ErrorValidacion("Ese código de mira es demasiado corto");

    Json r = Json::object();
    r["nombre"] = nombre;
    if (!codigo.empty()) r["codigo"] = codigo;
    if (!vals.empty()) r["valores"] = vals;
    return r;
}

Json servidor_nuevo(const Json& entrada) {
    if (!valores::vacio(entrada) && !entrada.is_object()) throw ErrorValidacion("Ajustes mal formados");
    const std::string direccion = valores::quitar_blancos(texto_campo(entrada, "direccion"));
    if (!direccion_valida(direccion))
        throw ErrorValidacion("Dirección no válida: " + valores::cortar(direccion, 60) + " (pon ip:puerto)");
    const std::string clave = valores::cortar(texto_campo(entrada, "clave"), 60);
    if (!contrasena_valida(clave))
        throw ErrorValidacion("La contraseña del servidor no puede tener espacios ni / ; \" ");
    const Json& n = valores::miembro(entrada, "nombre");
    Json r = Json::object();
    r["nombre"] = valores::cortar(valores::vacio(n) ? direccion : valores::texto_de(n), 40);
    r["direccion"] = direccion;
    r["clave"] = clave;
    return r;
}

}  // namespace

const Json& AJUSTES() {
    static const Json t = {{"comandos", true}, {"efectos", true},  {"bomba", false},    {"vibrar", true},
                           {"obs_ace", false}, {"ef_flash", true}, {"ef_golpe", true},  {"ef_vida", true},
                           {"ef_fuego", true}, {"ef_ronda", true}, {"vib_bomba", true}, {"vib_ronda", true},
                           {"vib_golpe", false}};
    return t;
}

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

bool valor_de_mira(std::string_view t) {
    if (t == "true" || t == "false") return true;
    if (!t.empty() && t.front() == '-') t.remove_prefix(1);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return digito(c) || c == '.'; });
}

Json ajustes(const Json& config) {
    const Json& g = objeto_o_vacio(valores::miembro(config, "cs2"));
    Json r = Json::object();
    for (auto it = AJUSTES().begin(); it != AJUSTES().end(); ++it)
        r[it.key()] = g.contains(it.key()) ? valores::verdad(g[it.key()]) : it.value().get<bool>();

    const Json& tecla = valores::miembro(g, "tecla");
    r["tecla"] = en(TECLAS(), tecla) ? tecla : Json("F13");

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

Json para_tablet(const Json& datos) {
    Json r = Json::object();
    for (auto it = datos.begin(); it != datos.end(); ++it)
        if (it.key() != "claves") r[it.key()] = it.value();
    std::vector<std::string> puestas;
    const Json& claves = valores::miembro(datos, "claves");
    if (claves.is_object())
        for (auto it = claves.begin(); it != claves.end(); ++it)
            if (valores::verdad(it.value())) puestas.push_back(it.key());
    std::sort(puestas.begin(), puestas.end());
    r["claves_puestas"] = puestas;
    return r;
}

Json validar_ajustes(const Json& cambios, const Json& actuales) {
    if (!cambios.is_object()) throw ErrorValidacion("Ajustes mal formados");
    Json nuevos = actuales;

    for (auto it = AJUSTES().begin(); it != AJUSTES().end(); ++it)
        if (cambios.contains(it.key())) nuevos[it.key()] = valores::verdad(cambios[it.key()]);

    if (cambios.contains("fuerza") && en(FUERZAS(), cambios["fuerza"])) nuevos["fuerza"] = cambios["fuerza"];

    if (cambios.contains("steamid")) {
        const std::string s = texto_o_vacio(cambios["steamid"]);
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
        for (const auto& s : servidores) lista.push_back(servidor_nuevo(s));
        nuevos["servidores"] = std::move(lista);
    }

    if (cambios.contains("claves")) {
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
        Json perfiles = Json::object();
        const Json& dados = objeto_de_cambio(cambios["perfiles"]);
        for (auto it = dados.begin(); it != dados.end(); ++it) {
            const std::string v = valores::quitar_blancos(texto_o_vacio(it.value()));
            if (!en_nombres(PERFILES(), it.key()) || v.empty()) continue;
            if (v.rfind("https://", 0) != 0) throw ErrorValidacion("Los perfiles tienen que ser enlaces https://");
            perfiles[it.key()] = valores::cortar(v, 300);
        }
        nuevos["perfiles"] = std::move(perfiles);
    }

    // The stored form: every API key and server password protected.
    if (auto it = nuevos.find("claves"); it != nuevos.end() && it->is_object())
        for (auto& v : *it) v = secretos::proteger_valor(v);
    if (auto it = nuevos.find("servidores"); it != nuevos.end() && it->is_array())
        for (auto& s : *it)
            if (auto c = s.find("clave"); s.is_object() && c != s.end()) *c = secretos::proteger_valor(*c);
    return nuevos;
}

// No game-state feed reaches this build yet.
std::optional<Json> ultimo() { return std::nullopt; }

// The console-command channel is not built yet: the answer of a PC where the
// game's config folder is not found.
std::string ejecutar(const std::string&, const std::string&, const std::string&) {
    return "No encuentro CS2 en este PC";
}

// ---- Console commands ----

namespace {

struct Patron {
    pcre2_code* codigo = nullptr;
    Patron() {
        int error = 0;
        PCRE2_SIZE donde = 0;
        codigo = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(PROHIBIDO), PCRE2_ZERO_TERMINATED,
                               PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &donde,
                               nullptr);
        if (codigo == nullptr) throw std::logic_error("El patrón de comandos prohibidos no compila");
    }
    ~Patron() { pcre2_code_free(codigo); }
};

bool prohibido(const std::string& comando) {
    static const Patron patron;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> datos(
        pcre2_match_data_create_from_pattern(patron.codigo, nullptr), &pcre2_match_data_free);
    if (!datos) throw std::bad_alloc();
    int r = pcre2_match(patron.codigo, reinterpret_cast<PCRE2_SPTR>(comando.data()), comando.size(), 0, 0,
                        datos.get(), nullptr);
    if (r >= 0) return true;
    if (r == PCRE2_ERROR_NOMATCH) return false;
    // A matching failure (limits) must not let a command through.
    return true;
}

std::string sin(std::string texto, const std::string& trozo) {
    for (auto i = texto.find(trozo); i != std::string::npos; i = texto.find(trozo, i)) texto.erase(i, trozo.size());
    return texto;
}

}  // namespace

std::string validar_comando(const Json& texto) {
    std::string crudo;
    if (!valores::vacio(texto)) crudo = texto.is_string() ? texto.get<std::string>() : valores::texto_de(texto);
    std::string comando = valores::quitar_blancos(crudo);
    if (comando.empty() || valores::largo(comando) > 1500 || comando.find_first_of("\r\n") != std::string::npos)
        throw ErrorValidacion("Comando de CS2 vacío o demasiado largo");
    if (prohibido(sin(sin(comando, "{rifle}"), "{molotov}")))
        throw ErrorValidacion("Ese comando de CS2 no está permitido (Kestrin no hace nada que juegue por ti)");
    return comando;
}

}  // namespace kestrin::cs2

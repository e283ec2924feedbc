/*
 * Gathers Steam games, Epic games and Start-menu apps into a cached list, adds the programs with
 * open windows at each listing, and serves lookups, icon sources and a folder browser. construir
 * asks the three sources, drops repeated names, assigns ids and sorts; leer_cache publishes the
 * result as a snapshot that is replaced but not modified, so readers walk it without holding
 * cerrojo_cache. Members that begin with "_" serve the icon search, and para_tablet copies items
 * without them. The folder browser does not use the cache and reads the disk at each call.
 */
#include "modulos/catalogo.hpp"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "comun/archivos.hpp"
#include "comun/huella.hpp"
#include "comun/patron.hpp"
#include "comun/reloj.hpp"
#include "comun/valores.hpp"
#include "modulos/cs2.hpp"
#include "modulos/musica.hpp"
#include "plataforma/carpetas.hpp"
#include "plataforma/epic.hpp"
#include "plataforma/menu_inicio.hpp"
#include "plataforma/procesos.hpp"
#include "plataforma/steam.hpp"
#include "plataforma/ventanas.hpp"

namespace kestrin::catalogo {

using namespace detalle;
namespace fs = std::filesystem;

namespace {

// ---- Small text rules ----

char ascii_bajo(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Folds A to Z only and compares other bytes as they are, so "É" and "é" differ. That suits the
// fixed ASCII keys, prefixes and extensions compared here.
bool iguales_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_bajo(a[i]) != ascii_bajo(b[i])) return false;
    return true;
}

bool empieza_ascii(std::string_view s, std::string_view prefijo) {
    return s.size() >= prefijo.size() && iguales_ascii(s.substr(0, prefijo.size()), prefijo);
}

// The size test must come first, or the subtraction would wrap around for a name shorter than the
// suffix.
bool acaba_ascii(std::string_view s, std::string_view sufijo) {
    return s.size() >= sufijo.size() && iguales_ascii(s.substr(s.size() - sufijo.size()), sufijo);
}

// A file name as a shell pattern "*<sufijo>" sees it, letter case ignored as
// on the system the launchers come from; like a shell, "*" skips names that
// begin with a dot.
bool con_extension(std::string_view nombre, std::string_view sufijo) {
    return !nombre.empty() && nombre.front() != '.' && acaba_ascii(nombre, sufijo);
}

// The name without its last extension; a name whose only dots lead it has none.
std::string sin_extension(const std::string& nombre) {
    const auto punto = nombre.rfind('.');
    // "juego.v2.exe" gives "juego.v2"; ".config" stays whole, because its first character that is
    // no dot comes after its last dot.
    if (punto == std::string::npos || nombre.find_first_not_of('.') >= punto) return nombre;
    return nombre.substr(0, punto);
}

// A text member of an object: its text, "" when missing or null, none when
// it is something else.
std::optional<std::string> texto_o_nada(const Json& o, const char* clave) {
    const Json& v = valores::miembro(o, clave);
    if (v.is_null()) return std::string();
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

// More lenient than texto_o_nada: a value of another type is turned into text instead of refused,
// and blanks at the ends are removed.
std::string texto_de_miembro(const Json& o, const char* clave) {
    const Json& v = valores::miembro(o, clave);
    if (valores::vacio(v)) return "";
    return valores::quitar_blancos(v.is_string() ? v.get<std::string>() : valores::texto_de(v));
}

// "uninstall|desinstalar|readme|léame|help", anywhere, letter case ignored.
bool nombre_excluido(const std::string& nombre) {
    static const Patron p("uninstall|desinstalar|readme|léame|help", true);
    return p.encuentra(nombre);
}

// A file of Steam's as text: UTF-8, each undecodable run of bytes one U+FFFD.
std::string leer_de_steam(const fs::path& ruta) { return valores::utf8_reparado(archivos::leer_texto(ruta)); }

// Takes the error code form so that a path that is missing or cannot be examined counts as no
// folder instead of throwing.
bool es_carpeta(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// ---- The cache ----

struct Cache {
    // Starts at zero beside an empty list, so the first read goes on to build.
    double hora = 0;
    Json lista = Json::array();
};
std::mutex cerrojo_cache;
// Readers copy this pointer under the lock and then use the snapshot without it. To change the
// list, build a new Cache and swap the pointer; editing one already published would race with
// them.
std::shared_ptr<const Cache> cache = std::make_shared<Cache>();

Json construir() {
    // Every source has answered before any item is looked at: a source that
    // fails leaves the cache as it was.
    Json fuentes[] = {_juegos_steam(), _juegos_epic(), _apps_inicio()};
    std::unordered_set<std::string> vistos;
    std::vector<std::pair<std::string, Json>> guardados;
    for (auto& fuente : fuentes)
        for (auto& item : fuente) {
            std::string bajo = valores::minusculas(item["nombre"].get<std::string>());
            // The first source to bring a name keeps it, so the order of the sources matters: a
            // Steam game that the Start menu also lists under the same name stays a game, with its
            // own launch value.
            if (!vistos.insert(bajo).second) continue;
            // Derived from the launch value alone, so an item keeps its id across rebuilds and
            // when its shown name changes.
            item["id"] = _id(item["valor"].get<std::string>());
            guardados.emplace_back(std::move(bajo), std::move(item));
        }
    // Games first, then by the lower-case name in code-point order (the
    // byte order of UTF-8).
    std::stable_sort(guardados.begin(), guardados.end(), [](const auto& a, const auto& b) {
        const bool ja = a.second["tipo"] == "juego", jb = b.second["tipo"] == "juego";
        if (ja != jb) return ja;
        return a.first < b.first;
    });
    Json r = Json::array();
    for (auto& g : guardados) r.push_back(std::move(g.second));
    return r;
}

// With refrescar it builds in any case; with aunque_caduque it accepts an expired list, for
// callers that prefer a quick answer to a fresh one. An empty list is not served from the cache,
// so while the sources find nothing each call asks them again.
std::shared_ptr<const Cache> leer_cache(bool refrescar, bool aunque_caduque) {
    std::shared_ptr<const Cache> c;
    {
        std::lock_guard g(cerrojo_cache);
        c = cache;
    }
    const bool caducada = reloj::ahora() - c->hora > CADUCA;
    if (!refrescar && !c->lista.empty() && (aunque_caduque || !caducada)) return c;
    // Built outside the lock: two callers that find it stale both build, and
    // the later one stays.
    auto nueva = std::make_shared<Cache>();
    nueva->lista = construir();
    nueva->hora = reloj::ahora();
    std::lock_guard g(cerrojo_cache);
    // Threads still holding the former snapshot keep it alive through their own pointer.
    cache = nueva;
    return nueva;
}

// Steam's artwork of a game: the first file of appcache/librarycache/<appid>
// named by 40 lower-case hexadecimal digits and ".jpg".
std::optional<fs::path> arte_steam(const std::string& appid) {
    for (const auto& steam : carpetas_steam()) {
        const fs::path carpeta = steam / "appcache" / "librarycache" / appid;
        std::error_code ec;
        // A folder that is missing sets the error code and skips the loop, and the search goes on
        // with the next Steam folder. The listing has no defined order, so among several fitting
        // files the choice is not fixed.
        for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            // 44 is the 40 digits plus the four characters of ".jpg"; the test also makes the
            // ranges below valid.
            if (n.size() != 44 || n.compare(40, 4, ".jpg") != 0) continue;
            if (!std::all_of(n.begin(), n.begin() + 40,
                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
                continue;
            std::error_code e2;
            if (it->is_directory(e2)) continue;
            return it->path();
        }
    }
    return std::nullopt;
}

}  // namespace

// Entries must be written in lower case, because _abiertas looks up the lower-cased process name.
const std::set<std::string>& NO_SON_APPS() {
    static const std::set<std::string> t = {"steamwebhelper.exe",
                                            "textinputhost.exe",
                                            "applicationframehost.exe",
                                            "windowsterminal.exe",
                                            "startmenuexperiencehost.exe",
                                            "cmd.exe",
                                            "searchhost.exe",
                                            "conhost.exe",
                                            "lockapp.exe",
                                            "explorer.exe",
                                            "shellexperiencehost.exe",
                                            "systemsettings.exe",
                                            "kestrin"};
    return t;
}

// ---- Identifier and Start-menu apps ----

std::string detalle::_id(std::string_view valor) { return huella::sha1_hex(valor, 6); }

Json detalle::_apps_inicio() {
    Json datos;
    try {
        std::string salida = plataforma::menu_inicio::listar();
        // JSON text must be UTF-8, so output that is not goes through code points before it is
        // parsed.
        if (!valores::utf8_valido(salida)) salida = valores::de_puntos(valores::a_puntos(salida));
        // Empty output means no apps; given to the parser as it is, it would be a syntax error and
        // be logged as a failure.
        datos = json::leer(salida.empty() ? std::string("[]") : salida);
    } catch (const std::exception& e) {
        std::cout << "No pude leer las apps del menú Inicio: " << e.what() << std::endl;
        return Json::array();
    }
    // A lone object is taken as a list with one app.
    if (datos.is_object()) datos = Json::array({datos});
    Json r = Json::array();
    if (!datos.is_array()) return r;
    for (const auto& e : datos) {
        if (!e.is_object()) continue;
        const std::string nombre = texto_de_miembro(e, "Name");
        const std::string app = texto_de_miembro(e, "AppID");
        if (nombre.empty() || app.empty()) continue;
        const std::string bajo = valores::minusculas(app);
        // Start-menu entries whose AppID is a web address are links, not programs, and are left
        // out.
        if (bajo.rfind("http://", 0) == 0 || bajo.rfind("https://", 0) == 0) continue;
        if (nombre_excluido(nombre)) continue;
        r.push_back({{"nombre", nombre}, {"tipo", "app"}, {"accion", "abrir"}, {"valor", "shell:AppsFolder\\" + app}});
    }
    return r;
}

// ---- Steam ----

std::optional<fs::path> carpeta_steam() { return cs2::steam(); }

std::vector<fs::path> carpetas_steam() {
    std::vector<fs::path> r;
    std::set<fs::path> vistas;
    for (const auto& c : plataforma::steam::carpetas_posibles()) {
        std::error_code ec;
        if (!fs::is_directory(c, ec)) continue;
        const fs::path real = fs::canonical(c, ec);
        // Folders are compared by their real path but returned under the name first met, so two
        // links to one installation yield a single entry.
        if (!ec && vistas.insert(real).second) r.push_back(c);
    }
    return r;
}

std::vector<std::string> detalle::_vdf_valores(std::string_view texto, std::string_view clave) {
    std::vector<std::string> r;
    const auto es_clave = [clave](std::string_view n) { return iguales_ascii(n, clave); };
    for (const auto& par : cs2::detalle::pares_entre_comillas(texto, es_clave, true)) {
        const std::string& v = par.second;
        std::string simple;
        simple.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            simple.push_back(v[i]);
            // Skips the second backslash of a pair, since the file writes each one doubled:
            // D:\\Juegos is read as D:\Juegos. A single backslash is kept.
            if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') ++i;
        }
        r.push_back(std::move(simple));
    }
    return r;
}

std::vector<fs::path> detalle::_bibliotecas_steam(const fs::path& steam) {
    return _bibliotecas_steam(std::vector<fs::path>{steam});
}

std::vector<fs::path> detalle::_bibliotecas_steam(const std::vector<fs::path>& steams) {
    std::vector<fs::path> candidatas;
    std::error_code ec;
    for (const auto& steam : steams) {
        // The installation goes in before the libraries its own list names, so when both lead to
        // one folder the installation's path is the one kept.
        candidatas.push_back(steam);
        const fs::path lista = steam / "steamapps" / "libraryfolders.vdf";
        if (fs::exists(lista, ec))
            for (auto& v : _vdf_valores(leer_de_steam(lista), "path")) candidatas.emplace_back(std::move(v));
    }
    // One folder under two names (~/.steam/steam is a link to
    // ~/.local/share/Steam, and the list names it again) is one library:
    // folders are told apart by where they really are.
    std::vector<fs::path> r;
    std::set<fs::path> vistas;
    for (const auto& c : candidatas) {
        // On Linux a Windows path such as D:\Juegos has no root and drops out here, before it
        // could be resolved against the working directory.
        if (!c.is_absolute()) continue;
        const fs::path real = fs::canonical(c, ec);
        // canonical fails for a folder that does not exist, so a library on a drive not mounted
        // now is passed over without an error.
        if (ec || !vistas.insert(real).second) continue;
        if (fs::exists(c / "steamapps", ec)) r.push_back(c);
    }
    return r;
}

Json detalle::_juegos_steam() {
    Json r = Json::array();
    static const Patron no_juego(STEAM_NO_JUEGOS, true);
    for (const auto& biblioteca : _bibliotecas_steam(carpetas_steam())) {
        std::error_code ec;
        for (fs::directory_iterator it(biblioteca / "steamapps", ec), fin; !ec && it != fin; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            if (!empieza_ascii(n, "appmanifest_") || !acaba_ascii(n, ".acf") || n.size() < 16) continue;
            std::error_code e2;
            if (it->is_directory(e2)) continue;
            const std::string texto = leer_de_steam(it->path());
            // Takes the first value of the key in the manifest, or an empty text when there is
            // none; the tests below then reject a manifest without appid or name.
            auto primero = [&texto](std::string_view clave) {
                auto v = _vdf_valores(texto, clave);
                return v.empty() ? std::string() : v.front();
            };
            const std::string appid = primero("appid"), nombre = primero("name"), carpeta = primero("installdir");
            // Digits only, because the appid goes unescaped into the launch link here and, as a
            // folder name, into the path that arte_steam builds.
            if (appid.empty() || !std::all_of(appid.begin(), appid.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            if (nombre.empty() || no_juego.encuentra(nombre)) continue;
            Json item = Json::object();
            item["nombre"] = nombre;
            item["tipo"] = "juego";
            item["accion"] = "web";
            item["valor"] = "steam://rungameid/" + appid;
            // Joined with "/" whatever the manifest's own separators: a
            // backslash would name no folder here.
            item["_carpeta"] = carpeta.empty() ? std::string() : biblioteca.string() + "/steamapps/common/" + carpeta;
            item["_appid"] = appid;
            r.push_back(std::move(item));
        }
    }
    return r;
}

// ---- Main-executable guess ----

std::optional<std::string> detalle::_exe_principal(const std::string& carpeta, const std::string& nombre) {
    // Guesses in three steps: hints are made from the game's name, the folder tree is walked for
    // .exe files, and the best candidate by resemblance, then size, wins. Without a usable folder
    // there is no guess.
    if (carpeta.empty() || !es_carpeta(carpeta)) return std::nullopt;
    std::vector<std::string> palabras;
    {
        std::string actual;
        // Words are runs of ASCII letters and digits; any other byte ends one. "Counter-Strike 2"
        // gives counter, strike and 2.
        for (char c : valores::minusculas(nombre)) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) actual.push_back(c);
            else if (!actual.empty()) palabras.push_back(std::exchange(actual, {}));
        }
        if (!actual.empty()) palabras.push_back(actual);
    }
    // First letters, with numbers kept whole: "Counter-Strike 2" gives "cs2" and "Left 4 Dead 2"
    // gives "l4d2".
    std::string iniciales;
    for (const auto& p : palabras)
        iniciales += std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }) ? p : p.substr(0, 1);
    // The initials plus each word of four or more characters: cs2, counter and strike for the
    // example above. Shorter words would match too many files.
    std::set<std::string> pistas{iniciales};
    for (const auto& p : palabras)
        if (p.size() >= 4) pistas.insert(p);

    static const Patron no_juego(EXE_NO_JUEGO, true);
    // Tuples compare from left to right: a file that resembles the name beats any that does not,
    // then the larger file wins. The path settles ties, so the result does not depend on the order
    // of the listing.
    std::optional<std::tuple<bool, std::uintmax_t, std::string>> mejor;
    // Top-down, folder links not entered; files up to four folders below.
    std::vector<std::pair<fs::path, int>> pendientes{{fs::path(carpeta), 0}};
    while (!pendientes.empty()) {
        // Moved out before pop_back destroys the entry. Taking from the back makes the walk
        // depth-first, which does not matter for finding a maximum.
        auto [dir, hondo] = std::move(pendientes.back());
        pendientes.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec)) {
            std::error_code e2;
            if (it->is_directory(e2)) {
                // The starting folder has depth 0, so folders of depth 4 are still read but their
                // subfolders are not. Links are not entered, since one that points upwards would
                // have the same files walked again.
                if (hondo < 4 && !it->is_symlink(e2)) pendientes.emplace_back(it->path(), hondo + 1);
                continue;
            }
            const std::string n = it->path().filename().string();
            if (!acaba_ascii(n, ".exe") || no_juego.encuentra(n)) continue;
            const std::uintmax_t tam = it->file_size(e2);
            // A file whose size cannot be read is no candidate, as there is nothing to rank it by.
            if (e2) continue;
            // Lower case without extension, hyphens or underscores: "Left-4_Dead.exe" becomes
            // "left4dead".
            std::string tallo;
            for (char c : valores::minusculas(sin_extension(n)))
                if (c != '-' && c != '_') tallo.push_back(c);
            // A short hint must equal the whole stem, as cs2 does for "cs2.exe"; hints of four or
            // more characters may appear anywhere in it, as strike does in "strikelauncher".
            // Letting short ones match inside would hit unrelated names.
            bool parecido = pistas.count(tallo) > 0;
            for (const auto& p : pistas) parecido = parecido || (p.size() >= 4 && tallo.find(p) != std::string::npos);
            auto candidato = std::make_tuple(parecido, tam, (dir / n).string());
            if (!mejor || *mejor < candidato) mejor = std::move(candidato);
        }
    }
    if (!mejor) return std::nullopt;
    return std::get<2>(*mejor);
}

// ---- Epic and open programs ----

namespace {

// A JSON file of a launcher's; none when it cannot be read or is no JSON.
std::optional<Json> leer_json(const fs::path& ruta) {
    try {
        return json::leer(valores::utf8_reparado(archivos::leer_texto(ruta)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An app name as Epic gives them (letters, digits, ".", "_", "-"): it goes
// into a command line and a link as it is, so any other name is refused.
bool app_segura(const std::string& app) {
    return !app.empty() && std::all_of(app.begin(), app.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// The games of one Linux launcher's install record, apps already seen left out.
void juegos_de_registro(const plataforma::epic::Registro& registro, std::set<std::string>& apps, Json& r) {
    std::error_code ec;
    if (!fs::is_regular_file(registro.archivo, ec)) return;
    const auto datos = leer_json(registro.archivo);
    if (!datos || !datos->is_object()) return;
    for (auto it = datos->begin(); it != datos->end(); ++it) {
        const std::string& app = it.key();
        const Json& e = it.value();
        // Only an is_dlc that is exactly true excludes the entry; a missing one lets it through.
        if (!app_segura(app) || !e.is_object() || valores::miembro(e, "is_dlc") == Json(true)) continue;
        const auto nombre = texto_o_nada(e, "title"), lugar = texto_o_nada(e, "install_path");
        const auto exe = texto_o_nada(e, "executable");
        if (!nombre || nombre->empty() || !lugar || !exe || apps.count(app)) continue;
        // Noted only after the entry has passed its checks, so an incomplete record in one
        // launcher does not hide a good one in the next.
        apps.insert(app);
        // If the executable is itself an absolute path, the "/" operator drops the install folder
        // and keeps the executable alone.
        const fs::path ruta = fs::path(*lugar) / *exe;
        std::error_code e2;
        // An empty executable would name the folder itself, and a relative path would depend on
        // the working directory, so both count as not found. The game is listed all the same, with
        // an empty _exe.
        const bool existe = !exe->empty() && ruta.is_absolute() && fs::is_regular_file(ruta, e2);
        const bool legendary = registro.lanzador == plataforma::epic::Lanzador::LEGENDARY;
        Json item = Json::object();
        item["nombre"] = *nombre;
        item["tipo"] = "juego";
        item["accion"] = legendary ? "comando" : "web";
        // The app name enters the command or link without quoting; the app_segura test above is
        // what makes that possible.
        item["valor"] = legendary ? "legendary launch " + app : "heroic://launch/legendary/" + app;
        item["_exe"] = existe ? ruta.string() : std::string();
        r.push_back(std::move(item));
    }
}

}  // namespace

Json detalle::_juegos_epic() {
    Json r = Json::array();
    std::set<std::string> apps;
    auto carpeta = plataforma::epic::carpeta_manifiestos();
    std::error_code ec;
    if (carpeta && es_carpeta(*carpeta))
        for (fs::directory_iterator it(*carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
            if (!con_extension(it->path().filename().string(), ".item")) continue;
            const auto leido = leer_json(it->path());
            // A manifest that is no object, or whose fields are no texts, is as
            // unusable as an unreadable one.
            if (!leido || !leido->is_object()) continue;
            const Json& m = *leido;
            const auto nombre = texto_o_nada(m, "DisplayName"), app = texto_o_nada(m, "AppName");
            const auto lugar = texto_o_nada(m, "InstallLocation"), exe = texto_o_nada(m, "LaunchExecutable");
            if (!nombre || nombre->empty() || !app || app->empty() || !lugar || !exe) continue;
            // Only an explicit false excludes the manifest; one without this member is kept.
            if (valores::miembro(m, "bIsApplication") == Json(false)) continue;
            const fs::path ruta = plataforma::epic::ruta_local(*lugar) / plataforma::epic::ruta_local(*exe);
            std::error_code e2;
            const bool existe = !exe->empty() && ruta.is_absolute() && fs::is_regular_file(ruta, e2);
            Json item = Json::object();
            item["nombre"] = *nombre;
            item["tipo"] = "juego";
            item["accion"] = "web";
            item["valor"] = std::string(ESQUEMA_EPIC) + "://apps/" + *app + "?action=launch&silent=true";
            item["_exe"] = existe ? ruta.string() : std::string();
            r.push_back(std::move(item));
            // Recorded so that the launcher records read below do not repeat the game. Manifests
            // are not checked against each other here; construir drops equal names later.
            apps.insert(*app);
        }
    for (const auto& registro : plataforma::epic::registros()) juegos_de_registro(registro, apps, r);
    return r;
}

std::vector<std::uint32_t> detalle::_pids_con_ventana() {
    std::vector<std::uint32_t> r;
    for (const auto& v : plataforma::ventanas::todas()) {
        // Keeps main windows as a user knows them: visible, titled, without an owner window, on
        // the taskbar and with a known process.
        if (!v.visible || !v.con_titulo || v.dueno != 0 || !v.en_la_barra || v.pid == 0) continue;
        // A program with several windows is reported once, at the place of its first window.
        if (std::find(r.begin(), r.end(), v.pid) == r.end()) r.push_back(v.pid);
    }
    return r;
}

Json detalle::_abiertas() {
    namespace pp = plataforma::procesos;
    Json r = Json::array();
    std::unordered_set<std::string> vistos;
    for (auto pid : _pids_con_ventana()) {
        const auto exe = pp::ruta(pid);
        const auto nombre = pp::nombre(pid);
        // A process may end between the listing of the windows and these queries; without both
        // path and name it is left out.
        if (!exe || exe->empty() || !nombre || nombre->empty()) continue;
        const std::string bajo = valores::minusculas(*nombre);
        // Processes with the same name, letter case aside, make one entry, with the path of the
        // first.
        if (NO_SON_APPS().count(bajo) || !vistos.insert(bajo).second) continue;
        std::string bonito;
        try {
            bonito = musica::_nombre_app(*nombre);
        } catch (const std::exception&) {
        }
        // Reached with an empty text when the name lookup threw or had nothing to give: "Code.exe"
        // then shows as "Code".
        if (bonito.empty()) bonito = sin_extension(*nombre);
        Json item = Json::object();
        item["nombre"] = bonito;
        item["tipo"] = "abierta";
        item["accion"] = "enfocar";
        item["valor"] = *nombre;
        item["si_no_esta"] = *exe;
        r.push_back(std::move(item));
    }
    return r;
}

// ---- The list, lookups and icon source ----

Json lista(bool refrescar) {
    const auto c = leer_cache(refrescar, false);
    // Works on a copy, so the open programs added below do not end up in the shared snapshot. They
    // are read anew at each call, while the rest may come from the cache.
    Json r = c->lista;
    for (auto& item : _abiertas()) {
        item["id"] = _id(item["valor"].get<std::string>());
        r.push_back(std::move(item));
    }
    return r;
}

Json para_tablet(const Json& items) {
    Json r = Json::array();
    for (const auto& item : items) {
        Json copia = Json::object();
        // The empty key is tested before its first character is read. Keys that begin with "_"
        // hold local paths and the Steam appid, and are not copied.
        for (auto it = item.begin(); it != item.end(); ++it)
            if (it.key().empty() || it.key()[0] != '_') copia[it.key()] = it.value();
        r.push_back(std::move(copia));
    }
    return r;
}

std::optional<Json> buscar(const std::string& id_) {
    // Goes through the full listing, open windows included, so the id of a program that was open
    // is found only while it still has a window. Moving the item out is fine because the list is
    // this call's own copy.
    for (auto& e : lista(false))
        if (valores::miembro(e, "id") == id_) return std::move(e);
    return std::nullopt;
}

std::optional<std::string> app_inicio(const std::string& nombre) {
    const std::string buscado = valores::minusculas(nombre);
    // The snapshot held for the whole loop: another thread may replace the
    // cache meanwhile, and the loop's range would outlive a temporary.
    const auto c = leer_cache(false, true);
    for (const auto& e : c->lista) {
        if (valores::miembro(e, "tipo") != "app") continue;
        if (valores::minusculas(e["nombre"].get<std::string>()) == buscado) return e["valor"].get<std::string>();
    }
    return std::nullopt;
}

std::optional<OrigenIcono> icono_de(const std::string& valor) {
    // Accepts an expired list, and searches the disk below with no lock held. The order of
    // preference is the known executable, then a guess from the game's folder, then Steam's
    // artwork.
    const auto c = leer_cache(false, true);
    for (const auto& e : c->lista) {
        if (valores::miembro(e, "valor") != valor) continue;
        const Json& exe = valores::miembro(e, "_exe");
        if (exe.is_string() && !exe.get<std::string>().empty()) return OrigenIcono{"exe", exe.get<std::string>()};
        const Json& carpeta = valores::miembro(e, "_carpeta");
        // Items without a folder pass an empty text, for which _exe_principal gives up at once.
        // For the others the folder tree is walked at each call, as the guess is not stored.
        if (auto p = _exe_principal(carpeta.is_string() ? carpeta.get<std::string>() : "", e.value("nombre", "")))
            return OrigenIcono{"exe", *p};
        const Json& appid = valores::miembro(e, "_appid");
        if (appid.is_string() && !appid.get<std::string>().empty())
            if (auto arte = arte_steam(appid.get<std::string>())) return OrigenIcono{"imagen", *arte};
    }
    return std::nullopt;
}

void olvidar_cache() {
    std::lock_guard g(cerrojo_cache);
    // Puts in an empty Cache, which the next read takes as a reason to build. Callers in the
    // middle of a loop keep their snapshot.
    cache = std::make_shared<Cache>();
}

// ---- The folder browser ----

std::string detalle::_normal(std::string_view ruta) {
    // Drops empty and "." parts and the slash at the end: "/a//b/./c/" becomes "/a/b/c" and "//"
    // becomes "/". A ".." part stays as it is, for the file system to resolve.
    std::string r;
    for (std::size_t i = 0; i <= ruta.size();) {
        std::size_t fin = ruta.find('/', i);
        if (fin == std::string_view::npos) fin = ruta.size();
        const std::string_view trozo = ruta.substr(i, fin - i);
        if (!trozo.empty() && trozo != ".") {
            if (!r.empty()) r.push_back('/');
            r.append(trozo);
        }
        // Steps past the slash. After the last part this exceeds the length and ends the loop,
        // which is why its condition can be "<=".
        i = fin + 1;
    }
    return !ruta.empty() && ruta[0] == '/' ? "/" + r : r;
}

namespace {

// Paths travel to the tablet and back as JSON text, which holds only UTF-8.
// A path that is not UTF-8 goes as a file URI whose escapes carry its exact
// bytes (those that are no character, "%", "#", "?", blanks and controls);
// every other path goes as it is, and nothing else is ever decoded.
constexpr std::string_view URI = "file://";

std::string ruta_para_tablet(const std::string& ruta) {
    if (valores::utf8_valido(ruta)) return ruta;
    static const char* HEX = "0123456789ABCDEF";
    std::string r(URI);
    for (std::size_t i = 0; i < ruta.size();) {
        const auto c = static_cast<unsigned char>(ruta[i]);
        // The length that the first byte announces. A stray continuation byte also gets 2 here,
        // but the validity test below refuses it and it is escaped alone.
        const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (c >= 0x80 && i + n <= ruta.size() && valores::utf8_valido(std::string_view(ruta).substr(i, n))) {
            r.append(ruta, i, n);
            i += n;
            continue;
        }
        if (c <= ' ' || c >= 0x7F || c == '%' || c == '#' || c == '?') {
            r.push_back('%');
            r.push_back(HEX[c >> 4]);
            r.push_back(HEX[c & 15]);
        } else {
            r.push_back(static_cast<char>(c));
        }
        ++i;
    }
    return r;
}

// The bytes a tablet's path names; none when it names no path (a NUL in it).
std::optional<std::string> ruta_de_tablet(const std::string& texto) {
    std::string r = texto.rfind(URI, 0) == 0 && texto.size() > URI.size() && texto[URI.size()] == '/'
                        ? valores::decodificar_url(std::string_view(texto).substr(URI.size()), false)
                        : texto;
    // System calls end a path at the first NUL, so the folder opened would not be the one named.
    // Such a byte can come from a "%00" escape.
    if (r.find('\0') != std::string::npos) return std::nullopt;
    return r;
}

}  // namespace

Json sitios() {
    Json r = Json::array();
    auto entrada = [&r](const std::string& nombre, const std::string& ruta) {
        Json e = Json::object();
        // The name is made readable for display, while the path keeps its exact bytes so that it
        // can be opened later.
        e["nombre"] = valores::utf8_legible(nombre);
        e["ruta"] = ruta_para_tablet(ruta);
        e["carpeta"] = true;
        r.push_back(std::move(e));
    };
    for (const auto& s : SITIOS)
        if (auto ruta = plataforma::carpetas::conocida(s.clave); ruta && es_carpeta(*ruta))
            entrada(std::string(s.nombre), *ruta);
    for (const auto& d : plataforma::carpetas::discos())
        if (es_carpeta(d.ruta)) entrada(d.nombre, d.ruta);
    return r;
}

Json listar_carpeta(const std::string& ruta) {
    Json r = Json::object();
    // An empty path stands for the start page: the known folders and drives, with nothing above
    // and no "mas" member.
    if (ruta.empty()) {
        r["ruta"] = "";
        r["arriba"] = nullptr;
        r["elementos"] = sitios();
        return r;
    }
    const auto bytes = ruta_de_tablet(ruta);
    if (!bytes) throw ErrorValidacion("Esa carpeta no existe");
    const std::string carpeta = _normal(*bytes);
    // Tested after normalising. A relative path is refused because it would depend on the
    // program's working directory.
    if (carpeta.empty() || carpeta[0] != '/' || !es_carpeta(carpeta)) throw ErrorValidacion("Esa carpeta no existe");
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec);
    if (ec == std::errc::permission_denied) throw ErrorValidacion("No hay permiso para ver esa carpeta");
    if (ec) throw fs::filesystem_error("No pude leer la carpeta", carpeta, ec);
    struct Entrada {
        bool carpeta;
        std::string bajo;
        std::string nombre;
    };
    std::vector<Entrada> entradas;
    for (fs::directory_iterator fin; it != fin;) {
        const std::string n = it->path().filename().string();
        const std::string bajo = valores::minusculas(valores::utf8_legible(n));
        // Hides names that begin with "." or "$" and two folder-settings files, which are matched
        // in lower case so that "Desktop.ini" is caught too.
        if (!n.empty() && n[0] != '.' && n[0] != '$' && bajo != "desktop.ini" && bajo != "thumbs.db") {
            // The type the listing gave; only a link is looked up, to
            // follow it. A link whose target is gone is a plain entry; an
            // entry whose type cannot be had otherwise is left out.
            std::error_code e2;
            const bool es_dir = it->is_directory(e2);
            if (!e2 || e2 == std::errc::no_such_file_or_directory || e2 == std::errc::not_a_directory)
                entradas.push_back({es_dir, bajo, n});
        }
        // After an error the iterator equals the end, so the code must be checked right here;
        // otherwise a listing cut short would pass for a complete one.
        it.increment(ec);
        if (ec == std::errc::permission_denied) throw ErrorValidacion("No hay permiso para ver esa carpeta");
        if (ec) throw fs::filesystem_error("No pude leer la carpeta", carpeta, ec);
    }
    // Folders first, then by lower-case name.
    std::stable_sort(entradas.begin(), entradas.end(), [](const Entrada& a, const Entrada& b) {
        if (a.carpeta != b.carpeta) return a.carpeta;
        return a.bajo < b.bajo;
    });
    // The root already ends in a slash; adding another would give "//home".
    const std::string base = carpeta == "/" ? "/" : carpeta + "/";
    Json elementos = Json::array();
    // The cut comes after the sort, so the tablet gets the first MAX_ELEMENTOS in display order,
    // and "mas" below tells that some were left out.
    for (std::size_t i = 0; i < entradas.size() && i < MAX_ELEMENTOS; ++i) {
        Json e = Json::object();
        e["nombre"] = valores::utf8_legible(entradas[i].nombre);
        e["ruta"] = ruta_para_tablet(base + entradas[i].nombre);
        e["carpeta"] = entradas[i].carpeta;
        elementos.push_back(std::move(e));
    }
    // Stays empty for the root, and an empty path asked for again opens the start page, so going
    // up from "/" leads there. "/home" leads to "/" and "/home/ana" to "/home".
    std::string arriba;
    if (carpeta != "/") {
        const auto barra = carpeta.rfind('/');
        arriba = barra == 0 ? "/" : carpeta.substr(0, barra);
    }
    r["ruta"] = ruta_para_tablet(carpeta);
    r["arriba"] = ruta_para_tablet(arriba);
    r["elementos"] = std::move(elementos);
    r["mas"] = entradas.size() > MAX_ELEMENTOS;
    return r;
}

}  // namespace kestrin::catalogo

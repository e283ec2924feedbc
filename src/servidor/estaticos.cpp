/*
 * Answers for files out of memory: static folders by name, loose files by path. A miss in servir
 * goes to buscar, which resolves the name, reads the file, rewrites the panel's pages and modules,
 * and has preparar add validator, media type and gzip form; de_archivo fills its own table and
 * trusts an entry while the file's status matches. Both hand out a Respuesta that shares the held
 * bytes, and negociar then fits it to the request, so it has to come after them. The tables share
 * one lock, cerrojo: servir keeps it through the reading and joining, de_archivo just while it
 * touches its table.
 */
#include "servidor/estaticos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <unordered_map>

#include "comun/programa.hpp"
#include "comun/vigia.hpp"
#include "servidor/paquete.hpp"

namespace kestrin::servidor {

// The name is checked as text first and then as a real path: canonical follows links, so the last
// prefix test judges where the file truly lies, not how it was spelled.
std::optional<std::filesystem::path> archivo_estatico(const std::filesystem::path& carpeta, std::string_view resto) {
    if (resto.empty() || resto.find('\0') != std::string_view::npos || resto.front() == '/' ||
        resto.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::string_view r = resto;
    // Piece by piece, so "a..b" passes as a plain name while "js/../x" is refused even though it
    // would stay inside the folder.
    while (!r.empty()) {
        auto barra = r.find('/');
        std::string_view trozo = r.substr(0, barra);
        if (trozo == "..") return std::nullopt;
        r = barra == std::string_view::npos ? std::string_view() : r.substr(barra + 1);
    }
    std::error_code ec;
    auto base = std::filesystem::canonical(carpeta, ec);
    if (ec) return std::nullopt;
    // canonical fails for a path that does not exist, which is how a missing file ends here as
    // none.
    auto ruta = std::filesystem::canonical(base / std::filesystem::path(std::string(resto)), ec);
    if (ec) return std::nullopt;
    // The added slash keeps out a sibling whose name starts alike: with base "/x/panel",
    // "/x/panel2/a" does not match "/x/panel/".
    auto b = base.string() + "/";
    if (ruta.string().compare(0, b.size(), b) != 0) return std::nullopt;
    if (!std::filesystem::is_regular_file(ruta, ec)) return std::nullopt;
    return ruta;
}

}  // namespace kestrin::servidor

namespace kestrin::servidor::estaticos {

namespace fs = std::filesystem;

namespace {

// Held files outside the static folders (icons, photos): all forgotten at
// once when they pass this, which a panel's icons never come near.
constexpr std::size_t MAX_SUELTOS = 32 * 1024 * 1024;
// Names asked for and not found, kept so that they cost no look at the disk.
constexpr std::size_t MAX_AUSENTES = 4096;

// Compresses in a single call; an empty result means failure, which preparar reads as having no
// gzip form.
std::string en_gzip(std::string_view bytes) {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives the worst-case size for these settings, so one deflate with Z_FINISH has
    // room to end and no output loop is needed.
    std::string r(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(r.data());
    z.avail_out = static_cast<uInt>(r.size());
    const int fin = deflate(&z, Z_FINISH);
    r.resize(z.total_out);
    deflateEnd(&z);
    return fin == Z_STREAM_END ? r : std::string();
}

// Searches inside the type rather than comparing it whole, so that "image/svg+xml" counts as text
// too.
bool es_texto(std::string_view tipo) {
    return tipo.rfind("text/", 0) == 0 || tipo.find("javascript") != std::string_view::npos ||
           tipo.find("json") != std::string_view::npos || tipo.find("svg") != std::string_view::npos;
}

// A hash of the content and its length in hexadecimal, within the quotes an ETag needs: 300 bytes
// end in "-12c". At its longest it takes 35 characters and the NUL, which fit in the buffer.
std::string validador(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char buf[40];
    std::snprintf(buf, sizeof buf, "\"%016llx-%zx\"", static_cast<unsigned long long>(h), bytes.size());
    return buf;
}

// The whole of a regular file in one read, or none (missing, too large,
// unreadable); `st` gets its status.
std::optional<std::string> leer_entero(const fs::path& ruta, struct stat& st) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> r;
    // The status comes from the open descriptor, so it describes the very file being read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= MAX_EN_MEMORIA) {
        std::string b(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t hecho = 0;
        for (;;) {
            // Reached once the expected size is in, or at once for an empty file. The end has to
            // be confirmed by a read that gives nothing: a 10000-byte file fills the buffer, then
            // a further read returns 0 and the text is handed over.
            if (hecho == b.size()) {
                // A file that grew since fstat: its rest is read too.
                char mas[4096];
                const ssize_t n = ::read(fd, mas, sizeof mas);
                if (n < 0 && errno == EINTR) continue;
                // Growth beyond MAX_EN_MEMORIA leaves the result empty, the same as a file that
                // was too large from the start.
                if (n <= 0 || b.size() + static_cast<std::size_t>(n) > MAX_EN_MEMORIA) {
                    if (n <= 0) r = std::move(b);
                    break;
                }
                b.append(mas, static_cast<std::size_t>(n));
                hecho = b.size();
                continue;
            }
            const ssize_t n = ::read(fd, b.data() + hecho, b.size() - hecho);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            // The file shrank after fstat: the unused zeros at the end are cut off.
            if (n == 0) {
                b.resize(hecho);
                r = std::move(b);
                break;
            }
            hecho += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return r;
}

// With no held content the answer carries just the path and type, and the file is streamed from
// disk.
Respuesta respuesta_de(const fs::path& ruta, std::shared_ptr<const ArchivoEnMemoria> c) {
    Respuesta r;
    r.archivo = ruta;
    if (!c) {
        r.poner("Content-Type", tipo_de_archivo(ruta));
        return r;
    }
    r.poner("Content-Type", c->tipo);
    // Points at the bytes but shares ownership of the whole record, so an answer being sent
    // outlives its entry in the table. It must come before the move below, which empties `c`.
    r.compartido = std::shared_ptr<const std::string>(c, &c->bytes);
    r.contenido = std::move(c);
    return r;
}

// ---- The static folders ----

struct Hallado {
    fs::path ruta;  // empty: not found
    // Null beside a set path: the file exists but could not be held (too large or unreadable), so
    // it is streamed.
    std::shared_ptr<const ArchivoEnMemoria> contenido;
};

// The panel's pages' entry modules, each joined with what it imports, worked
// out once for the folder as it stands. Empty when one of them cannot be
// joined: then every module goes out as it is, and the pages preload them.
struct Paquetes {
    std::map<std::string, paquete::Paquete> por_entrada;  // by path, "/panel/js/app.js"
    // The entry of index.html: a module served on its own (one the panel
    // loads later) takes the joined modules from this one's join.
    std::string principal;
};

// What is known of one static folder; servir drops the files, the absent count and the joins
// together when the watch reports a change, since each may derive from any file below.
struct Carpeta {
    explicit Carpeta(const fs::path& p) : vigia(p, true) {}
    Vigia vigia;
    std::unordered_map<std::string, Hallado> archivos;
    // How many entries of `archivos` stand for names not found; servir checks it against
    // MAX_AUSENTES.
    std::size_t ausentes = 0;
    // None until a module is first served. Set but empty means that joining was tried and failed,
    // and it is not tried again until the folder changes.
    std::optional<Paquetes> paquetes;
};

// Guards the folder table, the loose files and their byte count; the helpers that take a Carpeta
// expect it to be held already.
std::mutex cerrojo;
std::map<fs::path, std::unique_ptr<Carpeta>> carpetas;

struct Suelto {
    struct stat st {};
    std::shared_ptr<const ArchivoEnMemoria> contenido;
};
std::unordered_map<std::string, Suelto> sueltos;
// Plain and gzip bytes of every entry in `sueltos`, kept in step with each insertion, replacement
// and clearing.
std::size_t bytes_sueltos = 0;

// Inode and device are compared besides size and time, so a file swapped for another of equal size
// and time is still noticed.
bool mismo(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool es_pagina(const fs::path& ruta) { return tipo_de_archivo(ruta).rfind("text/html", 0) == 0; }
bool es_guion(const fs::path& ruta) { return tipo_de_archivo(ruta).find("javascript") != std::string::npos; }

// A file of the panel's folder by its path as the browser asks for it.
std::optional<std::string> leer_del_panel(const fs::path& base, const std::string& url) {
    // 7 is the length of "/panel/": "/panel/js/app.js" becomes "js/app.js", which then passes the
    // same path checks as a request.
    if (url.rfind("/panel/", 0) != 0) return std::nullopt;
    auto ruta = archivo_estatico(base, url.substr(7));
    struct stat st {};
    return ruta ? leer_entero(*ruta, st) : std::nullopt;
}

// Joins on first use and keeps the outcome in `c`; the reference holds until servir resets it.
// Pages are looked for directly in the folder, not in its subfolders.
const Paquetes& paquetes_de(Carpeta& c, const fs::path& base) {
    if (c.paquetes) return *c.paquetes;
    Paquetes ps;
    bool todas = true;
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), fin; todas && !ec && it != fin; it.increment(ec)) {
        if (!it->is_regular_file(ec) || !es_pagina(it->path())) continue;
        struct stat st {};
        auto html = leer_entero(it->path(), st);
        if (!html) continue;
        const auto entradas = modulos_de_pagina(*html);
        if (it->path().filename() == "index.html" && !entradas.empty()) ps.principal = entradas.front();
        for (const auto& e : entradas) {
            // Two pages may name the same entry; it is joined once.
            if (ps.por_entrada.count(e)) continue;
            auto p = paquete::unir(e, [&](const std::string& u) { return leer_del_panel(base, u); });
            if (!p) {
                todas = false;
                break;
            }
            ps.por_entrada.emplace(e, std::move(*p));
        }
    }
    // All or nothing. An index.html without a module script also ends here, because `principal`
    // stays empty and no join has that key.
    if (!todas || ec || !ps.por_entrada.count(ps.principal)) ps = Paquetes{};
    c.paquetes = std::move(ps);
    return *c.paquetes;
}

// A module of the panel as it is served: an entry joined with what it
// imports, any other taking the joined modules from the main page's join.
std::string como_se_sirve(Carpeta& c, const fs::path& base, const std::string& url, std::string codigo) {
    const Paquetes& ps = paquetes_de(c, base);
    // For an entry the text passed in is set aside: the join already contains it.
    if (auto it = ps.por_entrada.find(url); it != ps.por_entrada.end()) return it->second.codigo;
    if (ps.principal.empty()) return codigo;
    // Without this, a module loaded later would import the separate files, and the browser would
    // run second copies of modules already running inside the main join, each with its own state.
    return paquete::enlazar(codigo, url, ps.por_entrada.at(ps.principal), ps.principal);
}

// The work behind a miss in servir: an empty result for a name not found, a path alone for a file
// that cannot be held, else the content ready to send.
Hallado buscar(Carpeta& c, const fs::path& base, std::string_view nombre, std::string_view resto) {
    auto ruta = archivo_estatico(base, resto);
    if (!ruta) return {};
    struct stat st {};
    auto bytes = leer_entero(*ruta, st);
    if (!bytes) return {*ruta, nullptr};
    if (nombre == "panel" && es_pagina(*ruta)) {
        *bytes = con_precargas(*bytes, [&](const std::string& r) -> std::optional<std::string> {
            auto url = paquete::normalizar("/panel/" + r);
            auto codigo = url ? leer_del_panel(base, *url) : std::nullopt;
            if (!codigo) return std::nullopt;
            return como_se_sirve(c, base, *url, std::move(*codigo));
        });
    } else if (nombre == "panel" && es_guion(*ruta)) {
        // Normalizing makes different spellings meet the same join: "js//app.js" becomes
        // "/panel/js/app.js", the form the entries are keyed by.
        if (auto url = paquete::normalizar("/panel/" + std::string(resto)))
            *bytes = como_se_sirve(c, base, *url, std::move(*bytes));
    }
    // Prepared after the rewriting, so validator and gzip form belong to the text that is sent and
    // not to the file on disk.
    return {*ruta, preparar(std::move(*bytes), *ruta)};
}

}  // namespace

std::shared_ptr<const ArchivoEnMemoria> preparar(std::string bytes, const fs::path& ruta) {
    auto c = std::make_shared<ArchivoEnMemoria>();
    c->tipo = tipo_de_archivo(ruta);
    c->etag = validador(bytes);
    if (es_texto(c->tipo) && bytes.size() >= 256) {
        std::string gz = en_gzip(bytes);
        // Kept when it saves over a tenth: for 1000 bytes, 899 compressed are kept and 900 are
        // not.
        if (!gz.empty() && gz.size() * 10 < bytes.size() * 9) c->gzip = std::move(gz);
    }
    // Moved last, because the validator and the compression above read from it.
    c->bytes = std::move(bytes);
    return c;
}

Respuesta servir(std::string_view nombre, std::string_view resto) {
    const fs::path dada = programa::CARPETA() / nombre;
    // Held through reading, joining and compressing, so simultaneous first requests for a file do
    // that work once while the others wait.
    std::lock_guard g(cerrojo);
    auto& c = carpetas[dada];
    if (!c) {
        c = std::make_unique<Carpeta>(dada);
        // Folders of a program folder no longer in use (tests move it) let go of their watches.
        for (auto it = carpetas.begin(); it != carpetas.end();)
            it = it->first.parent_path() == dada.parent_path() ? std::next(it) : carpetas.erase(it);
    }
    // Asked before the lookup, so that no entry older than a reported change is served.
    if (c->vigia.cambio()) {
        c->archivos.clear();
        c->ausentes = 0;
        c->paquetes.reset();
    }
    const std::string clave(resto);
    auto it = c->archivos.find(clave);
    if (it == c->archivos.end()) {
        Hallado h = c->vigia.real().empty() ? Hallado{} : buscar(*c, c->vigia.real(), nombre, resto);
        // Found files are held without a count, but absent names stop at MAX_AUSENTES; past it the
        // 404 is given without an entry, so requests for made-up names cannot grow the table
        // endlessly.
        if (!h.ruta.empty() || c->ausentes < MAX_AUSENTES) {
            if (h.ruta.empty()) ++c->ausentes;
            it = c->archivos.emplace(clave, std::move(h)).first;
        } else {
            return Respuesta::texto(404, "No encontrado");
        }
    }
    if (it->second.ruta.empty()) return Respuesta::texto(404, "No encontrado");
    return respuesta_de(it->second.ruta, it->second.contenido);
}

// The file is read and compressed outside the lock, so a slow disk does not stall other requests;
// two threads may then prepare the same file, and the later one replaces the entry.
Respuesta de_archivo(const fs::path& ruta) {
    struct stat st {};
    const std::string& clave = ruta.native();
    if (::stat(ruta.c_str(), &st) == 0) {
        std::lock_guard g(cerrojo);
        auto it = sueltos.find(clave);
        if (it != sueltos.end() && mismo(it->second.st, st)) return respuesta_de(ruta, it->second.contenido);
    }
    struct stat leido {};
    auto bytes = leer_entero(ruta, leido);
    if (!bytes) return respuesta_de(ruta, nullptr);
    auto c = preparar(std::move(*bytes), ruta);
    {
        std::lock_guard g(cerrojo);
        // With 30 MiB held, a file taking 3 MiB more empties the table and is then held alone.
        // Answers on their way keep their bytes through their own pointers.
        if (bytes_sueltos + c->bytes.size() + c->gzip.size() > MAX_SUELTOS) {
            sueltos.clear();
            bytes_sueltos = 0;
        }
        auto& s = sueltos[clave];
        // An outdated entry for this path is being replaced: its bytes come off first, or the
        // total would drift upwards. After a clearing the entry is new and there is nothing to
        // subtract.
        if (s.contenido) bytes_sueltos -= s.contenido->bytes.size() + s.contenido->gzip.size();
        // The status of the file as read: a change after it is seen by the next stat.
        s = {leido, c};
        bytes_sueltos += c->bytes.size() + c->gzip.size();
    }
    return respuesta_de(ruta, std::move(c));
}

namespace {

std::string_view recortar(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Goes through the list item by item, ignoring other codings: "br, gzip;q=0.5" accepts. A request
// without the header gets the plain form.
bool acepta_gzip(const Peticion& p) {
    auto v = p.cabecera("accept-encoding");
    if (!v) return false;
    std::string_view resto = *v;
    while (!resto.empty()) {
        auto coma = resto.find(',');
        std::string_view item = resto.substr(0, coma);
        resto = coma == std::string_view::npos ? std::string_view() : resto.substr(coma + 1);
        auto pc = item.find(';');
        std::string nombre = valores::minusculas(std::string(recortar(item.substr(0, pc))));
        if (nombre != "gzip" && nombre != "*") continue;
        if (pc == std::string_view::npos) return true;
        // "q=0" (any number of zeros after the point) refuses it.
        std::string_view q = recortar(item.substr(pc + 1));
        if (q.size() >= 2 && (q[0] == 'q' || q[0] == 'Q') && q[1] == '=') {
            q.remove_prefix(2);
            bool cero = !q.empty() && q[0] == '0';
            // A point is allowed just after the leading zero: "0", "0." and "0.000" refuse, while
            // the 5 in "0.5" ends the test and the coding is accepted.
            for (std::size_t i = 1; cero && i < q.size(); ++i) cero = q[i] == '0' || (i == 1 && q[i] == '.');
            if (cero) continue;
        }
        return true;
    }
    return false;
}

// Compares weakly, as If-None-Match asks: W/"x" matches "x". Cutting at commas suits the
// validators made here, which contain none.
bool nombra(const std::string& lista, std::string_view etag) {
    std::string_view resto = lista;
    while (!resto.empty()) {
        auto coma = resto.find(',');
        std::string_view item = recortar(resto.substr(0, coma));
        resto = coma == std::string_view::npos ? std::string_view() : resto.substr(coma + 1);
        if (item == "*") return true;
        if (item.rfind("W/", 0) == 0) item.remove_prefix(2);
        if (item == etag) return true;
    }
    return false;
}

}  // namespace

void negociar(const Peticion& p, Respuesta& r) {
    if (!r.contenido || r.estado != 200) return;
    const bool gz = !r.contenido->gzip.empty() && acepta_gzip(p);
    // Each form has its own validator, so a client holding the plain bytes is not told 304 when it
    // would now get gzip.
    const std::string etag = gz ? r.contenido->etag_gzip() : r.contenido->etag;
    // Set on the plain answer and the 304 as well, since a cache must know that the choice
    // depended on that header.
    if (!r.contenido->gzip.empty()) r.poner("Vary", "Accept-Encoding");
    r.poner("ETag", etag);
    if (auto inm = p.cabecera("if-none-match"); inm && nombra(*inm, etag)) {
        // A 304 carries no body, so each place a body could come from is cleared; the headers set
        // so far stay.
        r.estado = 304;
        r.compartido.reset();
        r.contenido.reset();
        r.archivo.reset();
        r.cuerpo.clear();
        return;
    }
    if (gz) {
        r.poner("Content-Encoding", "gzip");
        // Switches what goes out to the gzip text, still sharing ownership of the record that
        // holds it.
        r.compartido = std::shared_ptr<const std::string>(r.contenido, &r.contenido->gzip);
    }
}

namespace {
// A page's `<script type="module" …>` tag.
const std::regex& etiqueta_de_modulo() {
    static const std::regex r(R"(<script\b[^>]*\btype\s*=\s*["']?module["']?[^>]*>)", std::regex::icase);
    return r;
}
}  // namespace

// Paths come out in page order, repeats included; paquetes_de takes the first one of index.html as
// the main entry.
std::vector<std::string> modulos_de_pagina(std::string_view html) {
    const std::regex& guion = etiqueta_de_modulo();
    static const std::regex fuente(R"(\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
    const std::string texto(html);
    std::vector<std::string> r;
    std::smatch m;
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), guion); it != std::sregex_iterator(); ++it) {
        const std::string etiqueta = it->str();
        // A module script written inline has no src and names no file.
        if (!std::regex_search(etiqueta, m, fuente)) continue;
        if (auto u = paquete::normalizar(m[1].str())) r.push_back(*u);
    }
    return r;
}

std::string con_precargas(std::string_view html,
                          const std::function<std::optional<std::string>(const std::string&)>& leer) {
    // Static imports and re-exports: `from "x"` and the bare `import "x"`.
    static const std::regex importa(R"((?:^|[^\w$.])(?:from|import)\s*["']([^"'\n]+)["'])");
    const std::string texto(html);
    std::smatch primero;
    // Without a module script there is nothing to preload and no place to insert, so the page goes
    // back unchanged.
    if (!std::regex_search(texto, primero, etiqueta_de_modulo())) return texto;
    // The links go right before the first module script, so the browser meets them before it
    // starts on that module's imports.
    const auto donde = static_cast<std::size_t>(primero.position());
    const auto entradas = modulos_de_pagina(texto);
    std::deque<std::string> pendientes(entradas.begin(), entradas.end());
    // Starts with the entries and then takes each import once, which is what ends the walk when
    // modules import each other in a circle.
    std::set<std::string> vistos(pendientes.begin(), pendientes.end());
    std::string enlaces;
    while (!pendientes.empty()) {
        const std::string url = pendientes.front();
        pendientes.pop_front();
        if (url.rfind("/panel/", 0) != 0) continue;
        auto codigo = leer(url.substr(7));
        // A module that cannot be read gets no link, and its imports are not followed.
        if (!codigo) continue;
        // The page's own scripts and preloads are named in it already.
        if (texto.find("\"" + url + "\"") == std::string::npos && texto.find("'" + url + "'") == std::string::npos)
            enlaces += "<link rel=\"modulepreload\" href=\"" + url + "\">\n";
        for (auto it = std::sregex_iterator(codigo->begin(), codigo->end(), importa); it != std::sregex_iterator();
             ++it) {
            // "./a.js" inside "/panel/js/app.js" gives "/panel/js/a.js". A bare name or one with a
            // query gives none and is skipped.
            auto u = paquete::resolver(url, (*it)[1].str());
            if (u && vistos.insert(*u).second) pendientes.push_back(*u);
        }
    }
    return texto.substr(0, donde) + enlaces + texto.substr(donde);
}

// Destroys the folders with their watches too, so the next request builds them anew; answers
// already given keep their content.
void olvidar_para_tests() {
    std::lock_guard g(cerrojo);
    carpetas.clear();
    sueltos.clear();
    bytes_sueltos = 0;
}

}  // namespace kestrin::servidor::estaticos

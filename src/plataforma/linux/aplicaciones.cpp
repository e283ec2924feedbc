/*
 * Finds, reads and starts programs through their XDG desktop entries. todas walks the data folders
 * in order of precedence and has leer and analizar turn each file into an Entrada; del_menu,
 * por_id and por_programa then pick from that list. argumentos turns an Exec line into an argument
 * vector, used both to start a program and to tell which program an entry runs. Nothing is cached,
 * so every search reads the files and the environment again.
 */
#include "plataforma/linux/aplicaciones.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "comun/hijos.hpp"
#include "comun/valores.hpp"

namespace kestrin::plataforma::aplicaciones {

namespace fs = std::filesystem;

namespace {

std::string entorno(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

// Empty pieces are dropped: "a::b" gives "a" and "b", and an empty string gives nothing.
std::vector<std::string> partir(const std::string& s, char sep) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i <= s.size()) {
        auto j = s.find(sep, i);
        if (j == std::string::npos) j = s.size();
        if (j > i) r.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return r;
}

// The carriage return counts as blank, so files with CRLF line ends read the same.
std::string recortar(std::string_view s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) return "";
    const auto b = s.find_last_not_of(" \t\r");
    return std::string(s.substr(a, b - a + 1));
}

// The escapes of a key-file value: \s \n \t \r \\ (and \; inside lists, kept
// for the list split).
std::string desescapar(std::string_view v, bool lista) {
    std::string r;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept.
        if (v[i] != '\\' || i + 1 == v.size()) {
            r.push_back(v[i]);
            continue;
        }
        const char c = v[++i];
        switch (c) {
            case 's':
                r.push_back(' ');
                break;
            case 'n':
                r.push_back('\n');
                break;
            case 't':
                r.push_back('\t');
                break;
            case 'r':
                r.push_back('\r');
                break;
            case '\\':
                r.push_back('\\');
                break;
            case ';':
                // Keeps the backslash so that lista_de can tell an escaped semicolon from a
                // separator.
                if (lista) r.push_back('\\');
                r.push_back(';');
                break;
            default:
                // An unknown escape stays as written, backslash included.
                r.push_back('\\');
                r.push_back(c);
        }
    }
    return r;
}

// Splits at bare semicolons and drops empty items: "GNOME;KDE;" gives two items, and "a\;b;c"
// gives "a;b" and "c".
std::vector<std::string> lista_de(std::string_view v) {
    const std::string s = desescapar(v, true);
    std::vector<std::string> r;
    std::string actual;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == ';') {
            actual.push_back(';');
            ++i;
        } else if (s[i] == ';') {
            if (!actual.empty()) r.push_back(actual);
            actual.clear();
        } else {
            actual.push_back(s[i]);
        }
    }
    if (!actual.empty()) r.push_back(actual);
    return r;
}

// The XDG forms of one locale "lang_COUNTRY.ENCODING@MODIFIER", best first.
void formas(const std::string& locale, std::vector<std::string>& r) {
    // For example "es_MX.UTF-8" gives es_MX, es_419, es, and "sr_RS@latin" gives sr_RS@latin,
    // sr_RS, sr@latin, sr.
    std::string s = locale;
    std::string mod;
    // The modifier is taken off first because it follows the encoding, and cutting at the dot
    // would lose it.
    if (auto a = s.find('@'); a != std::string::npos) {
        mod = s.substr(a + 1);
        s = s.substr(0, a);
    }
    s = s.substr(0, s.find('.'));
    // These locales mean untranslated text, so they add no form.
    if (s.empty() || s == "C" || s == "POSIX") return;
    std::string lengua = s, pais;
    if (auto g = s.find('_'); g != std::string::npos) {
        lengua = s.substr(0, g);
        pais = s.substr(g + 1);
    }
    auto poner = [&r](const std::string& f) {
        // Several locales feed the same list; a repeated form keeps its earlier, better place.
        if (std::find(r.begin(), r.end(), f) == r.end()) r.push_back(f);
    };
    if (!pais.empty() && !mod.empty()) poner(lengua + "_" + pais + "@" + mod);
    if (!pais.empty()) poner(lengua + "_" + pais);
    // Spanish of the Americas is often translated once for all of them.
    if (lengua == "es" && !pais.empty() && pais != "ES") poner("es_419");
    if (!mod.empty()) poner(lengua + "@" + mod);
    poner(lengua);
}

bool programa_existe(const std::string& p) {
    if (p.empty()) return false;
    return hijos::buscar_en_path(p).has_value();
}

std::string nombre_de_archivo(const std::string& p) {
    auto b = p.rfind('/');
    return b == std::string::npos ? p : p.substr(b + 1);
}

// The program that an Exec line starts: its first argument, past an "env"
// with its settings.
std::string programa_de(const Entrada& e) {
    auto args = argumentos(e);
    std::size_t i = 0;
    if (i < args.size() && nombre_de_archivo(args[i]) == "env") {
        ++i;
        // Skips options and NAME=value settings: "env LANG=C foo %u" gives "foo".
        while (i < args.size() && (args[i].find('=') != std::string::npos || (!args[i].empty() && args[i][0] == '-')))
            ++i;
    }
    return i < args.size() ? nombre_de_archivo(args[i]) : "";
}

}  // namespace

// Lists the locale forms to look for, best first. LANGUAGE may name several languages and goes
// ahead of the rest; of the other variables only the first one set counts. With LANGUAGE "fr:en"
// and LANG "es_ES.UTF-8" the result is fr, en, es_ES, es.
std::vector<std::string> lenguas() {
    std::vector<std::string> r;
    for (const auto& l : partir(entorno("LANGUAGE"), ':')) formas(l, r);
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string s = entorno(v);
        if (s.empty()) continue;
        formas(s, r);
        break;
    }
    return r;
}

// Reads the text line by line and keeps only the keys of the first [Desktop Entry] group; without
// that group there is no entry. Translated names are gathered first and chosen at the end, because
// the preference follows the order of lenguas and not that of the file.
std::optional<Entrada> analizar(std::string_view texto, const std::vector<std::string>& lenguas) {
    Entrada e;
    bool en_grupo = false, visto = false;
    std::map<std::string, std::string> nombres;  // locale → Name[locale]
    std::size_t i = 0;
    while (i < texto.size()) {
        auto j = texto.find('\n', i);
        if (j == std::string_view::npos) j = texto.size();
        const std::string linea = recortar(texto.substr(i, j - i));
        i = j + 1;
        if (linea.empty() || linea[0] == '#') continue;
        if (linea[0] == '[') {
            en_grupo = linea == "[Desktop Entry]";
            // Only the first group may be the entry's own.
            if (en_grupo && visto) en_grupo = false;
            if (en_grupo) visto = true;
            continue;
        }
        // Other groups, such as those of an entry's actions, may hold their own Name and Exec,
        // which must not replace the entry's.
        if (!en_grupo) continue;
        const auto igual = linea.find('=');
        if (igual == std::string::npos) continue;
        std::string clave = recortar(std::string_view(linea).substr(0, igual));
        const std::string_view valor = std::string_view(linea).substr(igual + 1);
        // This is for plain values. The list keys below start again from the raw valor, since
        // lista_de removes the escapes itself and needs to see each "\;".
        const std::string v = desescapar(recortar(valor), false);
        std::string locale;
        if (auto a = clave.find('['); a != std::string::npos && clave.back() == ']') {
            // For "Name[es]", of length 8 with the bracket at 4, this takes the 2 characters "es".
            locale = clave.substr(a + 1, clave.size() - a - 2);
            clave = clave.substr(0, a);
        }
        if (clave == "Name") {
            if (locale.empty()) e.nombre = v;
            else nombres[locale] = v;
            continue;
        }
        // Only Name is translated; without this, a line such as Icon[es] would overwrite the plain
        // Icon.
        if (!locale.empty()) continue;
        if (clave == "Type") e.tipo = v;
        else if (clave == "Exec") e.exec = v;
        else if (clave == "TryExec") e.try_exec = v;
        else if (clave == "Icon") e.icono = v;
        else if (clave == "Path") e.carpeta = v;
        else if (clave == "NoDisplay") e.no_display = v == "true";
        else if (clave == "Hidden") e.oculta = v == "true";
        else if (clave == "Terminal") e.terminal = v == "true";
        else if (clave == "OnlyShowIn") e.solo_en = lista_de(recortar(valor));
        else if (clave == "NotShowIn") e.no_en = lista_de(recortar(valor));
    }
    if (!visto) return std::nullopt;
    for (const auto& l : lenguas)
        if (auto it = nombres.find(l); it != nombres.end() && !it->second.empty()) {
            e.nombre = it->second;
            break;
        }
    return e;
}

// Gives nothing for a file that cannot be opened, is not valid UTF-8 or has no entry group. An
// empty id means the file's own name is used.
std::optional<Entrada> leer(const fs::path& ruta, const std::string& id) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!valores::utf8_valido(texto)) return std::nullopt;
    auto e = analizar(texto, lenguas());
    if (!e) return std::nullopt;
    e->ruta = ruta;
    e->id = id.empty() ? ruta.filename().string() : id;
    return e;
}

namespace {

// An XDG base-directory list: the user's folder ($<casa>, else ~/<en_casa>),
// then each of $<lista> (else `sistema`), each with `sufijo`; absolute ones
// only, each once.
std::vector<fs::path> carpetas_xdg(const char* casa, const char* en_casa, const char* lista, const char* sistema,
                                   const char* sufijo) {
    std::vector<fs::path> r;
    auto poner = [&r, sufijo](const fs::path& base) {
        if (base.empty() || !base.is_absolute()) return;
        // Normalised so that two spellings of a folder, such as /usr//share and /usr/share, are
        // recognised as one.
        fs::path c = (*sufijo != '\0' ? base / sufijo : base).lexically_normal();
        if (std::find(r.begin(), r.end(), c) == r.end()) r.push_back(c);
    };
    std::string propia = entorno(casa);
    // Without HOME the path stays empty, and poner drops it.
    if (propia.empty() && !entorno("HOME").empty()) propia = entorno("HOME") + "/" + en_casa;
    poner(propia);
    std::string dirs = entorno(lista);
    if (dirs.empty()) dirs = sistema;
    for (const auto& d : partir(dirs, ':')) poner(d);
    return r;
}

}  // namespace

// The order matters: todas keeps the first entry of each id, so the user's folder overrides the
// system ones.
std::vector<fs::path> carpetas() {
    return carpetas_xdg("XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share",
                        "applications");
}

std::vector<fs::path> carpetas_de_configuracion() {
    return carpetas_xdg("XDG_CONFIG_HOME", ".config", "XDG_CONFIG_DIRS", "/etc/xdg", "");
}

// Returns one entry for each id, taken from the first folder that has a readable one. Entries
// marked Hidden are left out, but NoDisplay ones are included, so callers that build a menu must
// filter them.
std::vector<Entrada> todas() {
    std::vector<Entrada> r;
    std::set<std::string> vistos;
    for (const auto& c : carpetas()) {
        std::error_code ec;
        if (!fs::is_directory(c, ec)) continue;
        std::vector<std::pair<std::string, fs::path>> aqui;
        fs::recursive_directory_iterator it(c, fs::directory_options::skip_permission_denied, ec), fin;
        for (; !ec && it != fin; it.increment(ec)) {
            // Limits how far down the walk goes: files directly in the folder have depth 0, and
            // anything below depth 8 is ignored.
            if (it.depth() > 8) {
                it.disable_recursion_pending();
                continue;
            }
            const fs::path& p = it->path();
            if (p.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
            std::string id = p.lexically_relative(c).generic_string();
            // The id is the path below the folder with dashes for slashes: "kde/foo.desktop"
            // becomes "kde-foo.desktop".
            std::replace(id.begin(), id.end(), '/', '-');
            aqui.emplace_back(id, p);
        }
        // The walk comes in no fixed order. Sorting makes the result repeatable, also when two
        // paths in one folder give the same id.
        std::sort(aqui.begin(), aqui.end());
        for (const auto& [id, p] : aqui) {
            if (vistos.count(id)) continue;
            auto e = leer(p, id);
            // An unreadable file does not claim its id, so a later folder can still supply it.
            if (!e) continue;
            // A deleted entry still hides the ones of later folders.
            vistos.insert(id);
            if (!e->oculta) r.push_back(std::move(*e));
        }
    }
    return r;
}

// XDG_CURRENT_DESKTOP may hold several names, as in "ubuntu:GNOME", and one match is enough. When
// it is unset, entries with an OnlyShowIn list are refused and NotShowIn has no effect.
bool para_este_escritorio(const Entrada& e) {
    const auto actuales = partir(entorno("XDG_CURRENT_DESKTOP"), ':');
    auto alguno = [&actuales](const std::vector<std::string>& l) {
        for (const auto& a : actuales)
            if (std::find(l.begin(), l.end(), a) != l.end()) return true;
        return false;
    };
    if (!e.solo_en.empty() && !alguno(e.solo_en)) return false;
    if (alguno(e.no_en)) return false;
    return true;
}

std::vector<Entrada> del_menu() {
    std::vector<Entrada> r;
    for (auto& e : todas()) {
        if (e.tipo != "Application" || e.no_display || !para_este_escritorio(e)) continue;
        // TryExec names a program that must be present; an entry left behind without it stays out
        // of the menu.
        if (!e.try_exec.empty() && !programa_existe(e.try_exec)) continue;
        r.push_back(std::move(e));
    }
    return r;
}

// Accepts the id with or without its ending: "firefox" and "firefox.desktop" find the same entry.
// The comparison is case-sensitive, and NoDisplay entries are found too.
std::optional<Entrada> por_id(const std::string& id) {
    if (id.empty()) return std::nullopt;
    const std::string buscado = id.size() > 8 && id.compare(id.size() - 8, 8, ".desktop") == 0 ? id : id + ".desktop";
    for (auto& e : todas())
        if (e.id == buscado) return std::move(e);
    return std::nullopt;
}

// Compares file names only, in lower case, against the Exec program and TryExec: "/usr/bin/Foo"
// finds an entry with Exec "foo %u". The first entry shown on this desktop wins.
std::optional<Entrada> por_programa(const std::string& programa) {
    const std::string buscado = valores::minusculas(nombre_de_archivo(programa));
    if (buscado.empty()) return std::nullopt;
    std::optional<Entrada> oculta;
    for (auto& e : todas()) {
        if (e.tipo != "Application") continue;
        const bool coincide = valores::minusculas(programa_de(e)) == buscado ||
                              (!e.try_exec.empty() && valores::minusculas(nombre_de_archivo(e.try_exec)) == buscado);
        if (!coincide) continue;
        if (!e.no_display && para_este_escritorio(e)) return std::move(e);
        // Remembers the first match that the menu would not show, returned only if the loop finds
        // no visible one.
        if (!oculta) oculta = std::move(e);
    }
    return oculta;
}

std::vector<std::string> argumentos(const Entrada& e) {
    // Split by the Exec quoting rules: blanks separate, double quotes group,
    // and inside them a backslash escapes " ` $ and itself.
    std::vector<std::pair<std::string, bool>> partes;  // text, whether it was quoted
    std::string actual;
    // hay says that an argument has begun, even an empty one; citado that some part of it was in
    // quotes.
    bool hay = false, comillas = false, citado = false;
    for (std::size_t i = 0; i < e.exec.size(); ++i) {
        const char c = e.exec[i];
        if (comillas) {
            if (c == '\\' && i + 1 < e.exec.size() &&
                std::string_view("\"`$\\").find(e.exec[i + 1]) != std::string_view::npos) {
                actual.push_back(e.exec[++i]);
            } else if (c == '"') {
                comillas = false;
            } else {
                actual.push_back(c);
            }
        } else if (c == '"') {
            // Setting hay here lets a bare "" count as an empty argument instead of vanishing.
            comillas = citado = hay = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (hay) partes.emplace_back(actual, citado);
            actual.clear();
            hay = citado = false;
        } else {
            actual.push_back(c);
            hay = true;
        }
    }
    // Takes the last argument, including one whose closing quote is missing.
    if (hay) partes.emplace_back(actual, citado);
    std::vector<std::string> r;
    for (const auto& [p, fue_citado] : partes) {
        // Handled apart because it becomes two arguments, or none when the entry has no icon.
        if (!fue_citado && p == "%i") {
            if (!e.icono.empty()) {
                r.push_back("--icon");
                r.push_back(e.icono);
            }
            continue;
        }
        std::string s;
        // Stays true while the argument holds nothing but field codes. One that then comes out
        // empty is dropped: "%U" disappears, "--url=%u" becomes "--url=", and a quoted empty
        // argument is kept.
        bool solo_codigo = !p.empty();
        for (std::size_t i = 0; i < p.size(); ++i) {
            // A percent sign at the very end starts no code and is copied as it is.
            if (p[i] != '%' || i + 1 == p.size()) {
                s.push_back(p[i]);
                solo_codigo = false;
                continue;
            }
            const char c = p[++i];
            if (c == '%') {
                s.push_back('%');
                solo_codigo = false;
            } else if (c == 'c') {
                // The name goes in as part of one argument, so its blanks do not split it.
                s += e.nombre;
            } else if (c == 'k') {
                s += e.ruta.string();
            }
            // %f %F %u %U %d %D %n %N %v %m and unknown codes stand for nothing.
        }
        if (solo_codigo && s.empty()) continue;
        r.push_back(s);
    }
    return r;
}

// Prefers "gio launch" when the entry's file exists and gio is on PATH, and otherwise runs the
// expanded Exec line itself. Once gio has been started the function returns, so the second way
// covers only a gio that could not be started. Throws std::runtime_error when nothing could be
// launched.
void lanzar(const Entrada& e) {
    std::error_code ec;
    if (!e.ruta.empty() && fs::is_regular_file(e.ruta, ec) && hijos::buscar_en_path("gio")) {
        if (hijos::lanzar_separado({"gio", "launch", e.ruta.string()})) return;
    }
    auto args = argumentos(e);
    // An empty Exec, or one made only of codes that expand to nothing, leaves no program to run.
    if (args.empty()) throw std::runtime_error("No pude abrir " + (e.nombre.empty() ? e.id : e.nombre));
    fs::path carpeta;
    // A Path that is not an existing folder is ignored, so it does not stop the launch.
    if (!e.carpeta.empty() && fs::is_directory(e.carpeta, ec)) carpeta = e.carpeta;
    if (!hijos::lanzar_separado(args, carpeta))
        throw std::runtime_error("No pude abrir " + (e.nombre.empty() ? e.id : e.nombre));
}

}  // namespace kestrin::plataforma::aplicaciones

/*
 * Chooses the interface language and turns Spanish texts into it with one JSON dictionary per
 * language. On the first text in a language, `diccionario` has the file compiled into three tables
 * and keeps the result in `cache`, which `cerrojo` guards. `t` then tries whole texts, then
 * patterns with gaps, then single words. A hit in either of the first two ends the search, while
 * the word stage hands back whatever its replacements leave.
 */
#include "modulos/idioma.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/valores.hpp"
#include "plataforma/equipo.hpp"
#include "comun/documento.hpp"

namespace kestrin::idioma {

namespace {

// Owns one compiled pattern. `codigo` stays null when PCRE2 rejects the pattern, so `compilar`
// tests it before storing the object. Copying is barred because two owners would free the same
// code.
struct Regex {
    pcre2_code* codigo = nullptr;
    explicit Regex(const std::string& patron, uint32_t opciones) {
        int err;
        PCRE2_SIZE pos;
        // Patterns and texts are read as UTF-8, and PCRE2_UCP extends \w to accented letters, on
        // which the word limits of `_palabras` depend.
        codigo = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patron.data()), patron.size(),
                               PCRE2_UTF | PCRE2_UCP | opciones, &err, &pos, nullptr);
    }
    ~Regex() {
        if (codigo) pcre2_code_free(codigo);
    }
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
};

struct Diccionario {
    std::map<std::string, std::string> exactos;
    std::vector<std::pair<std::unique_ptr<Regex>, std::string>> patrones;
    std::vector<std::pair<std::unique_ptr<Regex>, std::string>> palabras;
};

std::mutex cerrojo;
std::map<std::string, std::shared_ptr<const Diccionario>> cache;

// Every ASCII character that is not a letter or digit is escaped; the rest
// matches literally as it stands.
std::string escapar(std::string_view s) {
    std::string r;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && !std::isalnum(u)) r += '\\';
        r += c;
    }
    return r;
}

std::shared_ptr<const Diccionario> compilar(const std::string& lengua) {
    auto d = std::make_shared<Diccionario>();
    Json datos = Json::object();
    // A file that is absent, unreadable or not a JSON object gives an empty dictionary instead of
    // an error. It is cached like the others, so texts in that language come back in Spanish and
    // the file is not tried again until the cache is cleared.
    try {
        Json leido = json::leer(archivos::leer_texto(CARPETA() / (lengua + ".json")));
        if (leido.is_object()) datos = std::move(leido);
    } catch (...) {
    }
    for (auto it = datos.begin(); it != datos.end(); ++it) {
        const std::string& k = it.key();
        const bool patron = k.find("{}") != std::string::npos;
        if (!it.value().is_string()) continue;  // only texts translate
        if (patron) {
            std::string p = "^";
            std::size_t i = 0;
            bool primero = true;
            while (true) {
                auto j = k.find("{}", i);
                if (!primero) p += "(.+?)";
                primero = false;
                p += escapar(k.substr(i, j == std::string::npos ? std::string::npos : j - i));
                if (j == std::string::npos) break;
                i = j + 2;
            }
            p += "$";
            auto re = std::make_unique<Regex>(p, PCRE2_DOTALL);
            if (re->codigo) d->patrones.emplace_back(std::move(re), it.value().get<std::string>());
        } else if (k.empty() || k[0] != '_') {
            d->exactos.emplace(k, it.value().get<std::string>());
        }
    }
    auto pal = datos.find("_palabras");
    if (pal != datos.end() && pal->is_object()) {
        for (auto it = pal->begin(); it != pal->end(); ++it) {
            if (it.key().empty() || !it.value().is_string()) continue;
            // The lookarounds take no characters, so the match is the word alone and its
            // neighbours stay untouched. They also keep "red" from matching inside "pared".
            auto re = std::make_unique<Regex>("(?<!\\w)(" + escapar(it.key()) + ")(?!\\w)", PCRE2_CASELESS);
            if (re->codigo) d->palabras.emplace_back(std::move(re), it.value().get<std::string>());
        }
    }
    return d;
}

std::shared_ptr<const Diccionario> diccionario(const std::string& lengua) {
    {
        std::lock_guard g(cerrojo);
        auto it = cache.find(lengua);
        if (it != cache.end()) return it->second;
    }
    // Compiled with the lock released, so a slow file does not hold up other languages. Two
    // threads may compile the same one; the later result replaces the earlier, and the shared
    // pointer keeps the earlier alive for whoever holds it.
    auto d = compilar(lengua);
    std::lock_guard g(cerrojo);
    cache[lengua] = d;
    return d;
}

// The replacement for a word match: capitalised when the match begins with a
// capital letter, else as written.
std::string ajustar(std::string_view encontrado, const std::string& nueva) {
    auto puntos = valores::a_puntos(encontrado);
    if (puntos.empty() || !u_isUUppercase(static_cast<UChar32>(puntos[0]))) return nueva;
    auto n = valores::a_puntos(nueva);
    if (n.empty()) return nueva;
    // Only the first character gets its title form and the rest goes to lower case, so both
    // "Guardar" and "GUARDAR" with "save" give "Save".
    std::u32string primera(1, static_cast<char32_t>(u_totitle(static_cast<UChar32>(n[0]))));
    return valores::de_puntos(primera) + valores::minusculas(valores::de_puntos(n.substr(1)));
}

std::string aplicar_palabra(const Regex& re, const std::string& texto, const std::string& nueva) {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re.codigo, nullptr);
    std::string r;
    PCRE2_SIZE inicio = 0;
    while (inicio <= texto.size()) {
        // The search starts at `inicio` but is given the whole text, so that the lookbehind can
        // still see the character before that point.
        int rc =
            pcre2_match(re.codigo, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), inicio, 0, md, nullptr);
        if (rc < 0) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        r.append(texto, inicio, ov[0] - inicio);
        r += ajustar(std::string_view(texto).substr(ov[0], ov[1] - ov[0]), nueva);
        if (ov[1] == ov[0]) {
            if (ov[1] >= texto.size()) {
                inicio = texto.size() + 1;
                pcre2_match_data_free(md);
                return r;
            }
            // After an empty match one byte is copied and passed over; otherwise the next search
            // would find the same place again, without end.
            r += texto[ov[1]];
            inicio = ov[1] + 1;
        } else {
            inicio = ov[1];
        }
    }
    if (inicio <= texto.size()) r.append(texto, inicio, std::string::npos);
    pcre2_match_data_free(md);
    return r;
}

}  // namespace

std::filesystem::path CARPETA() { return programa::CARPETA() / "idiomas"; }

std::string de_windows() {
    // The language table of the desktop: English and Spanish regions it knows.
    static const std::set<std::string> INGLES = {"",   "us", "gb", "au", "ca", "nz", "ie", "za", "jm",
                                                 "bz", "tt", "zw", "ph", "hk", "in", "my", "sg", "ae"};
    static const std::set<std::string> ESPANOL = {"",   "es", "mx", "gt", "cr", "pa", "do", "ve", "co", "pe", "ar",
                                                  "ec", "cl", "uy", "py", "bo", "sv", "hn", "ni", "pr", "us", "cu"};
    // Lower case and hyphens first, so that "en_US" and "en-US" both split into "en" and "us". A
    // bare "es" has an empty region and gives "es-419"; a language or region outside the tables,
    // such as "fr-FR", gives "es".
    std::string tag = valores::minusculas(plataforma::equipo::idioma());
    for (auto& c : tag)
        if (c == '_') c = '-';
    auto guion = tag.find('-');
    std::string lengua = tag.substr(0, guion);
    std::string region = guion == std::string::npos ? "" : tag.substr(guion + 1);
    if (lengua == "en" && INGLES.count(region)) return "en";
    if (lengua == "es" && ESPANOL.count(region)) return region == "es" ? "es" : "es-419";
    return "es";
}

std::string elegido(const Json& config) {
    const Json& ajustes = valores::miembro(config, "ajustes");
    const Json& v = valores::miembro(ajustes, "idioma");
    if (valores::verdad(v)) return valores::texto_de(v);
    return de_windows();
}

std::string t(std::string_view texto, std::string_view lengua) {
    if (lengua == "es" || texto.empty()) return std::string(texto);
    auto d = diccionario(std::string(lengua));
    std::string s(texto);
    if (auto it = d->exactos.find(s); it != d->exactos.end()) return it->second;
    for (const auto& [re, plantilla] : d->patrones) {
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(re->codigo, nullptr);
        int rc = pcre2_match(re->codigo, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr);
        if (rc < 0) {
            pcre2_match_data_free(md);
            continue;
        }
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        std::vector<std::string> trozos;
        // `rc` is one more than the number of captures, and pair i of the vector holds the start
        // and end of capture i. The pieces are copied out before the match data that holds those
        // offsets is freed.
        for (int i = 1; i < rc; ++i) trozos.push_back(s.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
        pcre2_match_data_free(md);
        std::string r;
        std::size_t i = 0, n = 0;
        // Gaps are filled by position: with "Abrir {}" and "Open {}", "Abrir notas" gives "Open
        // notas", the captured part left untranslated. A gap beyond the last capture stays empty,
        // and captures beyond the last gap are dropped.
        while (true) {
            auto j = plantilla.find("{}", i);
            r.append(plantilla, i, j == std::string::npos ? std::string::npos : j - i);
            if (j == std::string::npos) break;
            if (n < trozos.size()) r += trozos[n];
            ++n;
            i = j + 2;
        }
        return r;
    }
    // Each word works on the result of the one before, so a replacement can itself be matched by a
    // later entry.
    for (const auto& [re, nueva] : d->palabras) s = aplicar_palabra(*re, s, nueva);
    return s;
}

void olvidar_para_tests() {
    std::lock_guard g(cerrojo);
    cache.clear();
}

}  // namespace kestrin::idioma

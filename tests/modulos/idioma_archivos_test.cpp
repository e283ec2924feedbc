// The translation files cover the program: every text that the C++ code
// passes to the translator is a key of both files beside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"
#include "modulos/conectar.hpp"
#include "modulos/cs2.hpp"
#include "modulos/versiones.hpp"

#ifndef KESTRIN_FUENTES
#define KESTRIN_FUENTES ""
#endif

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

const fs::path RAIZ = KESTRIN_FUENTES;
const char* IDIOMAS[] = {"en", "es-419"};

// The source without comments; string and character literals kept whole.
std::string sin_comentarios(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            auto fin = s.find("*/", i + 2);
            i = fin == std::string::npos ? s.size() : fin + 2;
        } else if (s[i] == '"' || s[i] == '\'') {
            const char c = s[i];
            r.push_back(s[i++]);
            while (i < s.size() && s[i] != c) {
                if (s[i] == '\\' && i + 1 < s.size()) r.push_back(s[i++]);
                r.push_back(s[i++]);
            }
            if (i < s.size()) r.push_back(s[i++]);
        } else {
            r.push_back(s[i++]);
        }
    }
    return r;
}

void utf8(std::string& r, unsigned long cp) {
    if (cp < 0x80) r.push_back(static_cast<char>(cp));
    else if (cp < 0x800) r += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 63))};
    else if (cp < 0x10000)
        r += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 63)),
              static_cast<char>(0x80 | (cp & 63))};
    else
        r += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 63)),
              static_cast<char>(0x80 | (cp >> 6 & 63)), static_cast<char>(0x80 | (cp & 63))};
}

// The text of a C++ string literal, quotes included in `lit`.
std::string texto_literal(const std::string& lit) {
    std::string r;
    for (std::size_t i = 1; i + 1 < lit.size(); ++i) {
        if (lit[i] != '\\') {
            r.push_back(lit[i]);
            continue;
        }
        const char e = lit[++i];
        if (e == 'n') r.push_back('\n');
        else if (e == 't') r.push_back('\t');
        else if (e == 'u' || e == 'U') {
            const int n = e == 'u' ? 4 : 8;
            utf8(r, std::stoul(lit.substr(i + 1, n), nullptr, 16));
            i += n;
        } else r.push_back(e);
    }
    return r;
}

std::string recortar(const std::string& s) {
    auto a = s.find_first_not_of(" \t\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\n") - a + 1);
}

// Splits `e` at the top-level occurrences of `sep` (outside brackets and literals).
std::vector<std::string> partir(const std::string& e, char sep) {
    std::vector<std::string> r(1);
    int hondo = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const char c = e[i];
        if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < e.size() && e[j] != c) j += e[j] == '\\' ? 2 : 1;
            r.back() += e.substr(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++hondo;
        if (c == ')' || c == ']' || c == '}') --hondo;
        if (c == sep && hondo == 0) r.emplace_back();
        else r.back().push_back(c);
    }
    return r;
}

struct Fuente {
    std::string ruta;   // relative to the repository
    std::string texto;  // without comments
};

// A piece of a text expression: its literal text, or none for a run-time part.
std::optional<std::string> literal(std::string p, const Fuente& f) {
    p = recortar(p);
    static const std::regex envuelto(R"(^std::string(?:_view)?\s*\(([\s\S]*)\)$)");
    std::smatch m;
    if (std::regex_match(p, m, envuelto)) p = recortar(m[1]);
    static const std::regex literales(R"(^(?:"(?:[^"\\]|\\.)*"\s*)+$)");
    static const std::regex uno(R"("(?:[^"\\]|\\.)*")");
    auto juntar = [&](const std::string& t) {
        std::string r;
        for (std::sregex_iterator it(t.begin(), t.end(), uno), fin; it != fin; ++it) r += texto_literal(it->str());
        return r;
    };
    if (std::regex_match(p, literales)) return juntar(p);
    // A constant of the same file: NOMBRE = "…" "…";
    if (std::regex_match(p, std::regex(R"(^[A-Z_][A-Z0-9_]*$)"))) {
        const std::regex definicion("\\b" + p + R"(\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);)");
        if (std::regex_search(f.texto, m, definicion)) return juntar(m[1]);
    }
    return std::nullopt;
}

// The keys that an argument of the translator stands for: "{}" marks each
// part known only at run time (the translation files' pattern entries).
std::vector<std::string> claves_de(const std::string& arg, const Fuente& f) {
    // cond ? a : b
    auto pregunta = partir(arg, '?');
    if (pregunta.size() == 2) {
        auto ramas = partir(pregunta[1], ':');
        std::vector<std::string> r;
        // "::" splits too: put back what is not the ternary's colon.
        for (std::size_t corte = 1; corte < ramas.size(); ++corte) {
            std::string a, b;
            for (std::size_t i = 0; i < ramas.size(); ++i)
                (i < corte ? a : b) += (i == 0 || i == corte ? "" : ":") + ramas[i];
            auto la = literal(a, f), lb = literal(b, f);
            if (la && lb) return {*la, *lb};
        }
        return {"{}"};
    }
    std::string clave;
    for (const auto& pieza : partir(arg, '+')) {
        auto l = literal(pieza, f);
        clave += l ? *l : "{}";
    }
    return {clave};
}

struct Llamada {
    std::string ruta, argumento;
    std::vector<std::string> claves;
};

// Every call of the translator in the sources: idioma::t and the hooks
// built on it (a function or lambda named T or tr, the tray's notice avisar
// and its fixed menu texts fijo).
std::vector<Llamada> llamadas() {
    std::vector<Fuente> fuentes;
    for (const auto& e : fs::recursive_directory_iterator(RAIZ / "src")) {
        const auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        fuentes.push_back({fs::relative(e.path(), RAIZ).string(), sin_comentarios(pruebas::leer(e.path()))});
    }
    std::vector<Llamada> r;
    static const std::regex llamada(R"((^|[^\w:.>])(idioma::t|T|tr|avisar|fijo)\s*\()");
    static const std::regex declaracion(R"(^(const\s+)?[\w:<>]+\s*[&*]?\s+\w+$)");
    for (const auto& f : fuentes) {
        const bool tray = f.ruta.rfind("src/arrancar/", 0) == 0;
        for (std::sregex_iterator it(f.texto.begin(), f.texto.end(), llamada), fin; it != fin; ++it) {
            const std::string nombre = (*it)[2];
            if ((nombre == "avisar" || nombre == "fijo") && !tray) continue;
            // The argument: up to the first comma or the closing bracket at its level.
            const std::size_t inicio = static_cast<std::size_t>(it->position(0) + it->length(0));
            std::size_t i = inicio;
            int hondo = 0;
            for (; i < f.texto.size(); ++i) {
                const char c = f.texto[i];
                if (c == '"' || c == '\'') {
                    for (++i; i < f.texto.size() && f.texto[i] != c; i += f.texto[i] == '\\' ? 2 : 1) {
                    }
                    continue;
                }
                if (c == '(' || c == '[' || c == '{') ++hondo;
                if ((c == ')' || c == ',') && hondo == 0) break;
                if (c == ')' || c == ']' || c == '}') --hondo;
            }
            const std::string arg = recortar(f.texto.substr(inicio, i - inicio));
            if (arg.empty() || std::regex_match(arg, declaracion)) continue;  // a declaration
            r.push_back({f.ruta, arg, claves_de(arg, f)});
        }
    }
    return r;
}

// The texts handed on from tables through a variable, asked of the modules
// themselves: the pairing page's kinds of network and the pages and buttons
// that each edition adds.
std::set<std::string> de_las_tablas() {
    std::set<std::string> r;
    auto anotar = [&r](const std::string& t) {
        r.insert(t);
        return t;
    };
    Json direcciones = Json::array();
    for (const char* tipo : {"USB", "Wi-Fi", "Ethernet", "Red"})
        direcciones.push_back({{"tipo", tipo}, {"nombre", "x"}, {"ip", "192.168.1.2"}});
    for (bool segura : {false, true})
        for (std::size_t n : {0, 1}) {
            conectar::pagina(direcciones, 8765, "ABC123", "Kestrin", anotar, n, segura);
            conectar::pagina(Json::array(), 8765, "ABC123", "Kestrin", anotar, n, segura);
        }
    for (const auto& [titulo, tipo] : cs2::PAGINAS()) {
        anotar(titulo);
        if (tipo == "botones") cs2::botones_de(titulo, anotar);
    }
    for (const auto& [id, e] : versiones::VERSIONES()) {
        pruebas::CarpetaTemporal c;
        pruebas::escribir(c / "config.json", R"({"clave": "K", "paginas": []})");
        versiones::poner(c / "config.json", id, true, anotar);
    }
    return r;
}

}  // namespace

TEST(ArchivosDeIdioma, CubrenCadaTextoQueElProgramaTraduce) {
    ASSERT_TRUE(fs::is_directory(RAIZ / "src")) << RAIZ;
    std::map<std::string, Json> archivos;
    for (const char* i : IDIOMAS)
        archivos[i] = json::leer(pruebas::leer(RAIZ / "datos" / "idiomas" / (std::string(i) + ".json")));

    // What reaches the translator only through a variable must come from a
    // table asked below; a new road for texts has to be added there.
    const std::set<std::pair<std::string, std::string>> de_paso = {
        {"src/arrancar/arrancar.cpp", "texto"},  // T and avisar hand their text on
        {"src/arrancar/arrancar.cpp", "t"},      // the menu's fixed texts (fijo)
        {"src/modulos/conectar.cpp", "x"},       // the page's T
        {"src/modulos/conectar.cpp", "nombre"},  // kinds of network
        {"src/modulos/conectar.cpp", "explica"},
        {"src/modulos/versiones.cpp", "nombre"},  // pages of the editions
        {"src/modulos/versiones.cpp", "sistema::nombre(b.valor)"},
        {"src/servidor/rutas.cpp", "t"},                  // the pairing page's translator
        {"src/servidor/peticiones_config.cpp", "texto"},  // the editions' translator
        {"src/modulos/cs2_paginas.cpp", "t"},             // the CS2 pages' buttons
        {"src/servidor/sincronizar_cs2.cpp", "texto"},    // the CS2 pages' translator
        {"src/servidor/sincronizar_cs2.cpp", "titulo"},
    };
    std::map<std::string, std::string> donde;  // key -> where it is used
    std::size_t literales = 0;
    for (const auto& l : llamadas()) {
        for (const auto& c : l.claves) {
            if (c == "{}") {
                EXPECT_TRUE(de_paso.count({l.ruta, l.argumento}))
                    << l.ruta << ": «" << l.argumento << "» llega al traductor sin que la prueba sepa qué textos lleva";
                continue;
            }
            ++literales;
            donde.emplace(c, l.ruta);
        }
    }
    EXPECT_GT(literales, 30u);  // the walk did find the program's texts
    for (const auto& t : de_las_tablas()) donde.emplace(t, "las tablas");

    for (const auto& [idioma, datos] : archivos)
        for (const auto& [clave, sitio] : donde)
            EXPECT_TRUE(datos.contains(clave)) << idioma << ".json no traduce «" << clave << "» (" << sitio << ")";
}

TEST(ArchivosDeIdioma, CadaTraduccionLlevaSusHuecos) {
    for (const char* i : IDIOMAS) {
        const Json datos = json::leer(pruebas::leer(RAIZ / "datos" / "idiomas" / (std::string(i) + ".json")));
        ASSERT_TRUE(datos.is_object()) << i;
        auto huecos = [](const std::string& s) {
            std::size_t n = 0;
            for (auto p = s.find("{}"); p != std::string::npos; p = s.find("{}", p + 2)) ++n;
            return n;
        };
        for (auto it = datos.begin(); it != datos.end(); ++it) {
            if (it.key() == "_palabras") continue;
            ASSERT_TRUE(it->is_string()) << i << ": " << it.key();
            EXPECT_EQ(huecos(it.key()), huecos(it->get<std::string>())) << i << ": " << it.key();
        }
    }
}

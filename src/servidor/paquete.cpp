#include "servidor/paquete.hpp"

#include <cctype>
#include <map>
#include <regex>
#include <set>

#include "comun/valores.hpp"

namespace kestrin::servidor::paquete {

namespace {

// The import and export lines a module of the panel is written with: one
// statement on a line of its own, at its start.
const std::regex& importa_nombres() {
    static const std::regex r(R"(^import\s*\{([^}]*)\}\s*from\s*(['"])([^'"\n]+)\2\s*;?\s*$)");
    return r;
}
const std::regex& importa_todo() {
    static const std::regex r(R"(^import\s*\*\s*as\s+([A-Za-z_$][\w$]*)\s+from\s*(['"])([^'"\n]+)\2\s*;?\s*$)");
    return r;
}
const std::regex& exporta_declaracion() {
    static const std::regex r(
        R"(^export\s+((?:async\s+)?function\s*\*?|class|const)\s+([A-Za-z_$][\w$]*)\s*([\s\S]?))");
    return r;
}
const std::regex& exporta_lista() {
    static const std::regex r(R"(^export\s*\{([^}]*)\}\s*;?\s*$)");
    return r;
}
const std::regex& nombre() {
    static const std::regex r(R"(^[A-Za-z_$][\w$]*$)");
    return r;
}

struct Par {
    std::string fuera;   // the name in the exporting module
    std::string dentro;  // the name where it is used
};

// "a, b as c" as its pairs; none when an item is not a name or a renaming.
std::optional<std::vector<Par>> pares(std::string_view lista) {
    std::vector<Par> r;
    while (true) {
        const auto coma = lista.find(',');
        const std::string item = valores::quitar_blancos(lista.substr(0, coma));
        lista = coma == std::string_view::npos ? std::string_view() : lista.substr(coma + 1);
        if (!item.empty()) {
            std::string a = item, b = item;
            if (const auto as = item.find(" as "); as != std::string::npos) {
                a = valores::quitar_blancos(std::string_view(item).substr(0, as));
                b = valores::quitar_blancos(std::string_view(item).substr(as + 4));
            }
            if (!std::regex_match(a, nombre()) || !std::regex_match(b, nombre())) return std::nullopt;
            r.push_back({a, b});
        }
        if (coma == std::string_view::npos) break;
    }
    return r;
}

// `{ a, b: c }` taking the pairs out of an object.
std::string desestructurar(const std::vector<Par>& ps) {
    std::string r = "{ ";
    for (std::size_t i = 0; i < ps.size(); ++i) {
        if (i) r += ", ";
        r += ps[i].fuera == ps[i].dentro ? ps[i].fuera : ps[i].fuera + ": " + ps[i].dentro;
    }
    return r + " }";
}

std::string literal(const std::string& texto) {
    std::string r = "\"";
    for (char c : texto) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r + "\"";
}

bool empieza_con_palabra(std::string_view linea, std::string_view palabra) {
    if (linea.substr(0, palabra.size()) != palabra) return false;
    if (linea.size() == palabra.size()) return true;
    const char c = linea[palabra.size()];
    return !(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$');
}

// A statement at the module's top level awaits: outside the entry that
// would make the module's scope asynchronous, which a joined one cannot be.
bool espera_arriba(std::string_view linea) {
    if (linea.empty() || linea[0] == ' ' || linea[0] == '\t' || linea[0] == '/' || linea[0] == '*') return false;
    static const std::regex r(R"(\bawait\b)");
    return std::regex_search(linea.begin(), linea.end(), r);
}

struct Importacion {
    std::string url;
    std::optional<std::vector<Par>> nombres;  // none: `import * as todo`
    std::string todo;
};

struct Leido {
    std::vector<std::string> lineas;
    // By line: the import on it, if any.
    std::map<std::size_t, Importacion> importaciones;
    std::vector<Par> exportadas;  // fuera: the local name, dentro: the exported one
};

std::vector<std::string> partir(std::string_view codigo) {
    std::vector<std::string> r;
    while (true) {
        const auto fin = codigo.find('\n');
        r.emplace_back(codigo.substr(0, fin));
        if (fin == std::string_view::npos) break;
        codigo.remove_prefix(fin + 1);
    }
    return r;
}

// An import line of one of the two joinable forms, with where it leads
// from the module at `url`; none for any other line or a specifier that is
// not a path.
std::optional<Importacion> importacion_de(const std::string& url, const std::string& linea) {
    std::smatch m;
    Importacion imp;
    if (std::regex_match(linea, m, importa_nombres())) {
        imp.nombres = pares(m[1].str());
        if (!imp.nombres) return std::nullopt;
    } else if (std::regex_match(linea, m, importa_todo())) {
        imp.todo = m[1].str();
    } else {
        return std::nullopt;
    }
    auto destino = resolver(url, m[3].str());
    if (!destino) return std::nullopt;
    imp.url = *destino;
    return imp;
}

// The module's lines with its imports and exports; none for a form that
// cannot be joined. The entry keeps its exports as they are.
std::optional<Leido> leer_modulo(const std::string& url, std::string_view codigo, bool es_entrada) {
    Leido l;
    l.lineas = partir(codigo);
    std::smatch m;
    for (std::size_t i = 0; i < l.lineas.size(); ++i) {
        std::string& linea = l.lineas[i];
        if (!es_entrada && (linea.find("import.meta") != std::string::npos ||
                            linea.find("import(") != std::string::npos || espera_arriba(linea)))
            return std::nullopt;
        if (empieza_con_palabra(linea, "import")) {
            if (es_entrada && linea.rfind("import(", 0) == 0) continue;
            auto imp = importacion_de(url, linea);
            if (!imp) return std::nullopt;
            l.importaciones.emplace(i, std::move(*imp));
        } else if (empieza_con_palabra(linea, "export")) {
            if (es_entrada) continue;
            if (std::regex_search(linea, m, exporta_declaracion(), std::regex_constants::match_continuous)) {
                // A constant takes one name with `=`: no destructuring, no list.
                if (m[1].str() == "const" && m[3].str() != "=") return std::nullopt;
                l.exportadas.push_back({m[2].str(), m[2].str()});
                linea.erase(0, linea.find_first_not_of(" \t", 6));
            } else if (std::regex_match(linea, m, exporta_lista())) {
                auto ps = pares(m[1].str());
                if (!ps) return std::nullopt;
                l.exportadas.insert(l.exportadas.end(), ps->begin(), ps->end());
                linea.clear();
            } else {
                return std::nullopt;
            }
        }
    }
    return l;
}

// The import line as a constant taken from the object `de`.
std::string como_constante(const Importacion& imp, const std::string& de) {
    if (!imp.nombres) return "const " + imp.todo + " = " + de + ";";
    return "const " + desestructurar(*imp.nombres) + " = " + de + ";";
}

}  // namespace

std::optional<std::string> normalizar(std::string_view url) {
    std::vector<std::string_view> partes;
    while (!url.empty()) {
        auto barra = url.find('/');
        std::string_view trozo = url.substr(0, barra);
        url = barra == std::string_view::npos ? std::string_view() : url.substr(barra + 1);
        if (trozo.empty() || trozo == ".") continue;
        if (trozo == "..") {
            if (partes.empty()) return std::nullopt;
            partes.pop_back();
        } else {
            partes.push_back(trozo);
        }
    }
    std::string r;
    for (auto p : partes) (r += '/') += p;
    return r;
}

std::optional<std::string> resolver(const std::string& url, const std::string& especificador) {
    if (especificador.find_first_of("?#") != std::string::npos) return std::nullopt;
    if (especificador.rfind("./", 0) == 0 || especificador.rfind("../", 0) == 0)
        return normalizar(url.substr(0, url.rfind('/') + 1) + especificador);
    if (especificador.rfind("/", 0) == 0 && especificador.rfind("//", 0) != 0) return normalizar(especificador);
    return std::nullopt;
}

std::optional<Paquete> unir(const std::string& entrada, const Leer& leer) {
    std::map<std::string, Leido> leidos;
    std::vector<std::string> orden;
    std::set<std::string> abiertos;  // on the path from the entry: met again, a circle
    bool bien = true;
    std::function<void(const std::string&)> visitar = [&](const std::string& url) {
        if (!bien || leidos.count(url)) return;
        if (!abiertos.insert(url).second) {
            bien = false;
            return;
        }
        auto codigo = leer(url);
        auto l = codigo ? leer_modulo(url, *codigo, url == entrada) : std::nullopt;
        if (!l) {
            bien = false;
            return;
        }
        for (const auto& [_, imp] : l->importaciones) visitar(imp.url);
        abiertos.erase(url);
        leidos.emplace(url, std::move(*l));
        orden.push_back(url);
    };
    visitar(entrada);
    if (!bien) return std::nullopt;

    std::map<std::string, std::string> variables;
    for (std::size_t i = 0; i < orden.size(); ++i) variables[orden[i]] = "__kestrin_m" + std::to_string(i);
    Paquete p;
    p.modulos = orden;
    auto poner_lineas = [&](Leido& l) {
        for (std::size_t i = 0; i < l.lineas.size(); ++i) {
            // The empty piece after a last line break is no line of its own.
            if (i + 1 == l.lineas.size() && l.lineas[i].empty()) break;
            auto it = l.importaciones.find(i);
            p.codigo +=
                it == l.importaciones.end() ? l.lineas[i] : como_constante(it->second, variables[it->second.url]);
            p.codigo += '\n';
        }
    };
    // The first line asks the browser to compile every function while the
    // file streams in, off the page's thread: the panel runs most of them
    // before its first page shows, and a cheap tablet's main thread would
    // otherwise compile each at its first call.
    p.codigo = "//# allFunctionsCalledOnLoad\n// " + std::to_string(orden.size()) +
               " modules of the panel joined into one, in the order they run.\n";
    for (const auto& url : orden) {
        if (url == entrada) continue;
        Leido& l = leidos.at(url);
        p.codigo += "const " + variables[url] + " = (() => { // " + url + "\n";
        poner_lineas(l);
        std::vector<Par> salida;
        for (const auto& e : l.exportadas) salida.push_back({e.dentro, e.fuera});
        p.codigo += "return " + desestructurar(salida) + ";\n})();\n";
    }
    p.codigo += "export const " + std::string(MODULOS) + " = {\n";
    for (const auto& url : orden)
        if (url != entrada) p.codigo += "  " + literal(url) + ": " + variables[url] + ",\n";
    p.codigo += "};\n";
    poner_lineas(leidos.at(entrada));
    return p;
}

std::string enlazar(std::string_view codigo, const std::string& url, const Paquete& p, const std::string& url_paquete) {
    const std::set<std::string> unidos(p.modulos.begin(), p.modulos.end());
    std::vector<std::string> lineas = partir(codigo);
    bool alguna = false;
    for (auto& linea : lineas) {
        if (!empieza_con_palabra(linea, "import")) continue;
        auto imp = importacion_de(url, linea);
        if (!imp || !unidos.count(imp->url) || imp->url == url_paquete) continue;
        linea = como_constante(*imp, std::string(MODULOS) + "[" + literal(imp->url) + "]");
        alguna = true;
    }
    if (!alguna) return std::string(codigo);
    std::string r = "import { " + std::string(MODULOS) + " } from " + literal(url_paquete) + ";\n";
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        if (i) r += '\n';
        r += lineas[i];
    }
    return r;
}

}  // namespace kestrin::servidor::paquete

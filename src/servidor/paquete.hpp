#pragma once
// The panel's start-up code served as one module: a page's entry module
// with every module it imports, so that a tablet asks for one file instead
// of one per module, and pays the cost of one response instead of twenty.
// The sources stay apart in the folder; only what is served changes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::servidor::paquete {

// A module's text by its path as the browser asks for it ("/panel/js/dom.js"),
// or none when there is no such file.
using Leer = std::function<std::optional<std::string>(const std::string& url)>;

struct Paquete {
    std::string codigo;                // the joined module
    std::vector<std::string> modulos;  // the paths joined in it, each after those it imports; the entry last
};

// The name under which the joined module exports every other module it holds,
// by path, for the modules loaded later on their own.
inline constexpr std::string_view MODULOS = "__kestrin_modulos";

// `entrada` and every module it imports with `import {…} from` or
// `import * as … from`, at any depth, joined into one module that exports
// what the entry exports. Each joined module keeps a scope of its own. None
// when a module is missing, is written in a form that cannot be joined
// (another form of import or export, `export let`, a specifier that is not a
// path, or outside the entry `import.meta`, `import()` or a top-level await),
// or the imports run in a circle: then the modules are served as they are.
std::optional<Paquete> unir(const std::string& entrada, const Leer& leer);

// A module that the joined code loads on its own: its imports of modules
// held in `p` (the entry apart) rewritten to take them from the joined
// module at `url_paquete`, so that it shares their one instance. Unchanged
// when it imports none of them.
std::string enlazar(std::string_view codigo, const std::string& url, const Paquete& p, const std::string& url_paquete);

// "/panel/js/./a/../b.js" as "/panel/js/b.js"; none when it climbs out.
std::optional<std::string> normalizar(std::string_view url);

// Where `especificador` leads from the module at `url`: a relative or an
// absolute path; none for a bare name, a full URL, or one with a query.
std::optional<std::string> resolver(const std::string& url, const std::string& especificador);

}  // namespace kestrin::servidor::paquete

// Joining the panel's modules into one, and linking the ones loaded later.
#include <gtest/gtest.h>

#include <map>

#include "servidor/paquete.hpp"

using namespace kestrin::servidor;

namespace {

paquete::Leer de(const std::map<std::string, std::string>& archivos) {
    return [archivos](const std::string& url) -> std::optional<std::string> {
        auto it = archivos.find(url);
        if (it == archivos.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace

// A diamond: each module once, after what it imports, in a scope of its
// own that gives back what it exports; the entry keeps its own exports, its
// dynamic imports and its top-level await.
TEST(Paquete, UneCadaModuloUnaVezTrasLosQueImporta) {
    const std::map<std::string, std::string> archivos = {
        {"/panel/js/app.js",
         "import { f, g as h } from './a.js';\n"
         "import * as vista from './vistas/b.js';\n"
         "export const panel = { f, h, vista };\n"
         "await Promise.resolve();\n"
         "  import('./tarde.js');\n"},
        {"/panel/js/a.js",
         "export function f() { return 1; }\n"
         "const interno = 2;\n"
         "export { interno as g };\n"},
        {"/panel/js/vistas/b.js",
         "import { f } from '../a.js';\n"
         "export async function crear() { return f(); }\n"
         "export class Vista {}\n"
         "export const NOMBRE = 'b';"},
    };
    auto p = paquete::unir("/panel/js/app.js", de(archivos));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->modulos, (std::vector<std::string>{"/panel/js/a.js", "/panel/js/vistas/b.js", "/panel/js/app.js"}));
    const std::string& c = p->codigo;
    // Compiled as it streams in, not function by function on the page's thread.
    EXPECT_EQ(c.rfind("//# allFunctionsCalledOnLoad\n", 0), 0u);
    EXPECT_NE(c.find("const __kestrin_m0 = (() => { // /panel/js/a.js\nfunction f() { return 1; }\nconst interno = 2;\n"
                     "\nreturn { f, g: interno };\n})();"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("const __kestrin_m1 = (() => { // /panel/js/vistas/b.js\nconst { f } = __kestrin_m0;\n"
                     "async function crear() { return f(); }\nclass Vista {}\nconst NOMBRE = 'b';\n"
                     "return { crear, Vista, NOMBRE };\n})();"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("export const __kestrin_modulos = {\n  \"/panel/js/a.js\": __kestrin_m0,\n"
                     "  \"/panel/js/vistas/b.js\": __kestrin_m1,\n};\n"
                     "const { f, g: h } = __kestrin_m0;\nconst vista = __kestrin_m1;\n"
                     "export const panel = { f, h, vista };\nawait Promise.resolve();\n  import('./tarde.js');\n"),
              std::string::npos)
        << c;
    EXPECT_EQ(c.find("\nimport "), std::string::npos);
}

// Whatever cannot be joined as it stands leaves every module as it is.
TEST(Paquete, LoQueNoSePuedeUnirQuedaComoEsta) {
    const std::vector<std::pair<const char*, std::string>> casos = {
        {"an import for its effect", "import './c.js';\n"},
        {"a default export", "export default 1;\n"},
        {"a re-export", "export * from './c.js';\n"},
        {"a variable export", "export let n = 1;\n"},
        {"a destructured constant", "export const { a, b } = objeto;\n"},
        {"an import over two lines", "import {\n  a } from './c.js';\n"},
        {"a bare name", "import { a } from 'paquete';\n"},
        {"a query", "import { a } from './c.js?v=2';\n"},
        {"a missing module", "import { a } from './falta.js';\n"},
        {"import.meta", "export const aqui = import.meta.url;\n"},
        {"a dynamic import", "export const luego = () => import('./c.js');\n"},
        {"a top-level await", "const datos = await fetch('/x');\n"},
        {"a circle", "import { e } from './app.js';\nexport const m = 1;\n"},
    };
    for (const auto& [que, modulo] : casos) {
        const std::map<std::string, std::string> archivos = {
            {"/panel/js/app.js", "import { m } from './m.js';\nexport const e = m;\n"},
            {"/panel/js/m.js", modulo},
            {"/panel/js/c.js", "export const a = 1;\n"},
        };
        EXPECT_FALSE(paquete::unir("/panel/js/app.js", de(archivos))) << que;
    }
    EXPECT_FALSE(paquete::unir("/panel/js/falta.js", de({})));
}

// A module loaded later takes the joined modules from the joined one (the
// entry's own URL stays, as the one instance of it); the rest of its
// imports, and a module importing none of them, stay as written.
TEST(Paquete, ElQueLlegaDespuesTomaLosUnidos) {
    const std::map<std::string, std::string> archivos = {
        {"/panel/js/app.js", "import { a } from './a.js';\nexport const panel = a;\n"},
        {"/panel/js/a.js", "export const a = 1;\n"},
    };
    auto p = paquete::unir("/panel/js/app.js", de(archivos));
    ASSERT_TRUE(p);
    const std::string tarde =
        "// Later.\nimport { a as b } from '../a.js';\nimport * as todo from '/panel/js/a.js';\n"
        "import { panel } from '../app.js';\nimport { c } from './c.js';\nexport const t = b;";
    EXPECT_EQ(paquete::enlazar(tarde, "/panel/js/vistas/tarde.js", *p, "/panel/js/app.js"),
              "import { __kestrin_modulos } from \"/panel/js/app.js\";\n// Later.\n"
              "const { a: b } = __kestrin_modulos[\"/panel/js/a.js\"];\n"
              "const todo = __kestrin_modulos[\"/panel/js/a.js\"];\n"
              "import { panel } from '../app.js';\nimport { c } from './c.js';\nexport const t = b;");
    const std::string ajeno = "import { c } from './c.js';\nexport const t = c;\n";
    EXPECT_EQ(paquete::enlazar(ajeno, "/panel/js/otro.js", *p, "/panel/js/app.js"), ajeno);
}

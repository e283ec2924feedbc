/*
 * Runs cs2::validar_comando over a table of commands and compares either the cleaned text it
 * returns or the message it throws. The cases fix where a forbidden word or a key press counts,
 * and the length limit.
 */
#include <gtest/gtest.h>

#include "modulos/cs2.hpp"

using namespace kestrin;

namespace {
const std::string VACIO = "Comando de CS2 vacío o demasiado largo";
const std::string PROHIBIDO = "Ese comando de CS2 no está permitido (Kestrin no hace nada que juegue por ti)";

// The "=" marks an accepted command, so a returned text cannot be taken for an error message.
std::string resultado(const Json& comando) {
    try {
        return "=" + cs2::validar_comando(comando);
    } catch (const ErrorValidacion& e) {
        return e.what();
    }
}
}  // namespace

TEST(Cs2Comandos, Filtro) {
    struct Caso {
        Json comando;
        std::string esperado;
    };
    // Line ends are trimmed at the edges but refused inside. The number 5 becomes text, while 0,
    // false and null count as empty. A sign is forbidden at the start of a word before a letter or
    // underscore, so -0.1 passes.
    const std::vector<Caso> casos = {
        {"  say hola  ", "=say hola"},
        {"\nsay hola\r\n", "=say hola"},
        {"incrementvar sensitivity 0.1 10 -0.1", "=incrementvar sensitivity 0.1 10 -0.1"},
        {"buy {rifle}; buy {molotov}", "=buy {rifle}; buy {molotov}"},
        {"disconnect", "=disconnect"},
        {"sv_cheats 1", "=sv_cheats 1"},
        {"rebind", "=rebind"},  // only whole words
        {5, "=5"},
        {"", VACIO},
        {"   ", VACIO},
        {nullptr, VACIO},
        {false, VACIO},
        {0, VACIO},
        {"say a\nsay b", VACIO},
        {"say a\rb", VACIO},
        {std::string(1501, 'x'), VACIO},
        {std::string(1500, 'x'), "=" + std::string(1500, 'x')},
        {"+attack", PROHIBIDO},
        {"-forward", PROHIBIDO},
        {"say x;+jump", PROHIBIDO},
        {"say x +_algo", PROHIBIDO},
        {"say\t-duck", PROHIBIDO},
        {"bind x y", PROHIBIDO},
        {"BiNd x y", PROHIBIDO},
        {"say;UNBIND x", PROHIBIDO},
        {"unbindall", PROHIBIDO},
        {"alias a b", PROHIBIDO},
        {"exec algo", PROHIBIDO},
        {"quit", PROHIBIDO},
        {"exit", PROHIBIDO},
        {"connect 1.2.3.4", PROHIBIDO},
        {"password x", PROHIBIDO},
        {"rcon_password x", PROHIBIDO},
        {"rconalgo", PROHIBIDO},
        {"say {rifle}+attack", PROHIBIDO},  // "say +attack" once the placeholder is gone
        {"{rifle}+attack", PROHIBIDO},      // the placeholder is removed before the search
        {"say ñ+attack", "=say ñ+attack"},
    };
    for (const auto& c : casos) EXPECT_EQ(resultado(c.comando), c.esperado) << c.comando.dump().substr(0, 60);
    // 1500 characters, not bytes.
    std::string enes;
    // Each "ñ" is two bytes in UTF-8, so this accepted command is 3000 bytes long.
    for (int i = 0; i < 1500; ++i) enes += "ñ";
    EXPECT_EQ(resultado(enes), "=" + enes);
}

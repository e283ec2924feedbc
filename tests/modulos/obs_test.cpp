#include "modulos/obs.hpp"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(Obs, SeUsa) {
    const std::pair<const char*, bool> casos[] = {
        {R"({})", false},
        {R"({"paginas": []})", false},
        {R"({"paginas": [{"nombre": "a"}]})", false},
        {R"({"paginas": [{"tipo": "obs"}]})", true},
        {R"({"paginas": [{"botones": [{"accion": "obs_escena"}]}]})", true},
        {R"({"paginas": [{"botones": [{"accion": "abrir"}, "no soy objeto", {"larga": {"accion": "obs_micro"}}]}]})", true},
        {R"({"paginas": [{"botones": [{"accion": "macro", "pasos": [{"accion": "esperar"}, {"accion": "x", "larga": {"accion": "obs_replay"}}]}]}]})", true},
        {R"({"paginas": [{"botones": [{"accion": "macro", "pasos": [{"accion": "esperar"}]}]}]})", false},
        {R"({"paginas": [{"botones": [{"accion": "xobs_"}, {"accion": 5}]}]})", false},
        {R"({"paginas": [{"botones": null}]})", false},
    };
    for (const auto& [doc, esperado] : casos) EXPECT_EQ(obs::se_usa(Json::parse(doc)), esperado) << doc;
}

// Giving back the start-up's pages: the resident file pages shrink, and the
// code and the relocated data the program goes on using still work.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "comun/json.hpp"
#include "comun/memoria.hpp"

namespace kestrin {
namespace {

long kb_de(const std::string& campo) {
    std::ifstream f("/proc/self/status");
    std::string linea;
    while (std::getline(f, linea))
        if (linea.rfind(campo + ":", 0) == 0) return std::stol(linea.substr(campo.size() + 1));
    return -1;
}

struct Figura {
    virtual ~Figura() = default;
    virtual int lados() const = 0;
};
struct Cuadrado : Figura {
    int lados() const override { return 4; }
};

TEST(Memoria, SoltarLasPaginasDeArranqueDejaElProgramaEntero) {
    const long antes = kb_de("RssFile");
    ASSERT_GT(antes, 0);
    memoria::soltar_paginas_de_arranque();
    EXPECT_LT(kb_de("RssFile"), antes);
    // Code of the program and of its libraries, a virtual call through a
    // relocated table, static data: all come back as they were.
    std::unique_ptr<Figura> f = std::make_unique<Cuadrado>();
    EXPECT_EQ(f->lados(), 4);
    EXPECT_EQ(json::escribir_compacto(json::leer(R"({"a":[1,"ñ"]})")), R"({"a":[1,"ñ"]})");
    EXPECT_TRUE(std::regex_match(std::string("kestrin-16"), std::regex("[a-z]+-[0-9]+")));
    memoria::soltar_paginas_de_arranque();  // twice is harmless
    EXPECT_EQ(f->lados(), 4);
}

}  // namespace
}  // namespace kestrin

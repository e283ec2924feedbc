#pragma once
// A fake desktop for one test: the falsa backend on a temp folder, with its
// state written by the test and its recorded side effects read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"
#include "plataforma/plataforma.hpp"
#include "comun/documento.hpp"

namespace kestrin::pruebas {

class EscritorioFalso : public ::testing::Test {
protected:
    CarpetaTemporal carpeta;
    plataforma::Backend antes = plataforma::Backend::LINUX;

    void SetUp() override {
        antes = plataforma::backend();
        ::setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta / "falsa").c_str(), 1);
        std::filesystem::create_directories(carpeta / "falsa");
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        programa::fijar_carpeta(carpeta.ruta());
    }
    void TearDown() override {
        plataforma::fijar_backend_para_tests(antes);
        ::unsetenv("KESTRIN_PLATAFORMA_FALSA");
    }

    void estado(const Json& e) { escribir(carpeta / "falsa" / "estado.json", e.dump()); }
    void config(const Json& c) { escribir(carpeta / "config.json", c.dump()); }
    Json acciones() { return plataforma::falsa::acciones(); }
    // The recorded actions of one kind.
    Json acciones(const std::string& que) {
        Json r = Json::array();
        for (const auto& a : acciones())
            if (a.value("que", "") == que) r.push_back(a);
        return r;
    }
    void olvidar_acciones() { std::filesystem::remove(carpeta / "falsa" / "acciones.jsonl"); }
};

}  // namespace kestrin::pruebas

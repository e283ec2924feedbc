#include "modulos/procesos.hpp"

#include <gtest/gtest.h>

#include "plataforma/escritorio_falso.hpp"
#include "plataforma/procesos.hpp"

using namespace kestrin;

namespace {

constexpr double MiB = 1024.0 * 1024.0;

class Procesos : public pruebas::EscritorioFalso {
protected:
    static Json proceso(int pid, const char* nombre, double mib, double cpu = 0, int inicio = 1) {
        Json p = {{"pid", pid}, {"memoria", static_cast<std::uint64_t>(mib * MiB)}, {"cpu", cpu}, {"inicio", inicio}};
        if (nombre) p["nombre"] = nombre;
        return p;
    }
};

}  // namespace

TEST_F(Procesos, AgrupaOrdenaYRedondea) {
    Json l = Json::array();
    l.push_back(proceso(0, "System Idle Process", 1));
    l.push_back(proceso(4, "otro", 900));
    l.push_back(proceso(static_cast<int>(procesos::YO()), "kestrin", 800));
    l.push_back(proceso(20, "SVCHOST.EXE", 700));
    l.push_back(proceso(21, "media.exe", 2.5));
    l.push_back(proceso(22, "tres.exe", 3.5));
    l.push_back(proceso(23, nullptr, 1));
    l.push_back(proceso(24, "", 1));
    l.push_back(proceso(25, "igual_b.exe", 10));
    l.push_back(proceso(26, "igual_a.exe", 10));
    for (int i = 0; i < 12; ++i) l.push_back(proceso(100 + i, "chrome.exe", 100));
    l.push_back(proceso(200, "Chrome.exe", 1));
    estado({{"procesos", l}, {"nucleos", 8}});
    Json r = procesos::lista();
    Json esperado = Json::parse(R"([
        {"nombre": "chrome.exe", "ram": 1200, "cpu": 0.0, "cuantos": 12},
        {"nombre": "igual_b.exe", "ram": 10, "cpu": 0.0, "cuantos": 1},
        {"nombre": "igual_a.exe", "ram": 10, "cpu": 0.0, "cuantos": 1},
        {"nombre": "tres.exe", "ram": 4, "cpu": 0.0, "cuantos": 1},
        {"nombre": "media.exe", "ram": 2, "cpu": 0.0, "cuantos": 1},
        {"nombre": "?", "ram": 2, "cpu": 0.0, "cuantos": 2},
        {"nombre": "Chrome.exe", "ram": 1, "cpu": 0.0, "cuantos": 1}])");
    EXPECT_EQ(r, esperado);
    EXPECT_EQ(procesos::lista(3).size(), 3u);
}

TEST_F(Procesos, UsoDelProcesadorEntreDosListados) {
    estado({{"procesos", {proceso(30, "ocupado.exe", 5, 10.0, 77), proceso(31, "quieto.exe", 4, 3.0, 77)}},
            {"nucleos", 8}, {"reloj", 1000.0}});
    Json r = procesos::lista();
    EXPECT_EQ(r[0]["cpu"], 0.0);
    // Two seconds later the busy one used two more seconds: one processor of eight.
    estado({{"procesos", {proceso(30, "ocupado.exe", 5, 12.0, 77), proceso(31, "quieto.exe", 4, 3.0, 77),
                          proceso(32, "nuevo.exe", 1, 50.0, 77)}},
            {"nucleos", 8}, {"reloj", 1002.0}});
    r = procesos::lista();
    EXPECT_EQ(r[0]["nombre"], "ocupado.exe");
    EXPECT_DOUBLE_EQ(r[0]["cpu"].get<double>(), 12.5);
    EXPECT_DOUBLE_EQ(r[1]["cpu"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(r[2]["cpu"].get<double>(), 0.0);  // first seen now
    // A new process under a reused id starts again from zero.
    estado({{"procesos", {proceso(30, "ocupado.exe", 5, 1.0, 78)}}, {"reloj", 1003.0}});
    EXPECT_DOUBLE_EQ(procesos::lista()[0]["cpu"].get<double>(), 0.0);
}

TEST_F(Procesos, Cerrar) {
    Json l = Json::array();
    l.push_back(proceso(40, "juego.exe", 1));
    l.push_back(proceso(41, "juego.exe", 1));
    Json terco = proceso(42, "terco.exe", 1);
    terco["niega"] = true;
    l.push_back(terco);
    l.push_back(proceso(static_cast<int>(procesos::YO()), "kestrin", 1));
    l.push_back(proceso(43, nullptr, 1));
    estado({{"procesos", l}});
    EXPECT_EQ(procesos::cerrar("SVCHOST.exe"), "SVCHOST.exe está protegido");
    EXPECT_EQ(procesos::cerrar("Juego.exe"), "No pude cerrar Juego.exe");
    EXPECT_EQ(procesos::cerrar("terco.exe"), "No pude cerrar terco.exe");
    EXPECT_EQ(procesos::cerrar("kestrin"), "No pude cerrar kestrin");
    EXPECT_EQ(procesos::cerrar("?"), "No pude cerrar ?");
    EXPECT_TRUE(acciones().empty());
    EXPECT_EQ(procesos::cerrar("juego.exe"), "Cerrado juego.exe");
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "cerrar_proceso", "pid": 40, "nombre": "juego.exe"},
        {"que": "cerrar_proceso", "pid": 41, "nombre": "juego.exe"}])"));
}

TEST(ProcesosLinux, LeeProcDeVerdad) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    auto todos = plataforma::procesos::lista();
    ASSERT_FALSE(todos.empty());
    bool yo = false;
    std::uint32_t previo = 0;
    for (const auto& p : todos) {
        EXPECT_GT(p.pid, 1u);  // never init
        EXPECT_GT(p.pid, previo);
        previo = p.pid;
        EXPECT_NE(p.nombre.value_or(""), "kthreadd");
        if (p.pid == plataforma::procesos::yo()) {
            yo = true;
            EXPECT_EQ(p.nombre, "pruebas_unidad");
            EXPECT_GT(p.memoria.value_or(0), 0u);
            EXPECT_TRUE(p.cpu_segundos.has_value());
        }
    }
    EXPECT_TRUE(yo);
    EXPECT_EQ(plataforma::procesos::nombre(plataforma::procesos::yo()), "pruebas_unidad");
    EXPECT_EQ(plataforma::procesos::nombre(0), std::nullopt);
    EXPECT_FALSE(plataforma::procesos::terminar(1));
    EXPECT_FALSE(procesos::lista(1000).empty());
}

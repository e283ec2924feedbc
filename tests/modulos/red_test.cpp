// Network addresses by kind, the adapter description cache and the USB forwarder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "apoyo/apoyo.hpp"
#include "modulos/red.hpp"
#include "plataforma/plataforma.hpp"
#include "comun/reloj.hpp"

using namespace kestrin;

namespace {

// Fixture that runs the network code against the fake platform backend. The fake takes its
// interfaces and adapters from estado.json in the temporary folder, and the clock returns `ahora`,
// so a test moves time by changing that field.
class Red : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta / "falsa").c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        reloj::fijar_para_tests([this] { return ahora; });
    }
    void TearDown() override {
        // The clock goes back first: the function installed in SetUp captures this fixture, and a
        // later call to it would read `ahora` from a destroyed object.
        reloj::fijar_para_tests(nullptr);
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        unsetenv("KESTRIN_PLATAFORMA_FALSA");
    }
    void estado(const Json& e) { pruebas::escribir(carpeta / "falsa" / "estado.json", json::escribir(e, 2)); }
    // Counts the description queries in the fake's action log. Cached answers leave no entry
    // there, so the number tells a real query from a remembered one. It grows through a test:
    // compare totals or differences.
    int consultas() {
        int n = 0;
        for (const auto& a : plataforma::falsa::acciones())
            if (a["que"] == "descripciones_red") ++n;
        return n;
    }
    // One entry of "interfaces" in estado.json; `arriba` false describes an interface that is
    // down.
    static Json interfaz(const std::string& nombre, std::vector<std::string> ips, bool arriba = true) {
        return Json{{"nombre", nombre}, {"arriba", arriba}, {"direcciones", ips}};
    }
    pruebas::CarpetaTemporal carpeta;
    double ahora = 5000;
};

std::vector<std::string> ips(const Json& lista) {
    std::vector<std::string> r;
    for (const auto& d : lista) r.push_back(d["tipo"].get<std::string>() + " " + d["ip"].get<std::string>());
    return r;
}

}  // namespace

// The description outranks the name: "Ethernet 3" turns to USB once it mentions Remote NDIS. USB
// marks also win over "802.3", which both tethering descriptions contain. With nothing
// recognisable in either text, as for "enp3s0" with a blank description, the type is the generic
// "Red".
TEST(RedTipo, PorNombreYDescripcion) {
    struct {
        const char* nombre;
        const char* descripcion;
        const char* tipo;
    } casos[] = {
        {"Ethernet 3", "Remote NDIS based Internet Sharing Device 802.3", "USB"},
        {"Ethernet 3", "", "Ethernet"},
        {"WI-FI", "", "Wi-Fi"},
        {"wlan0", "", "Wi-Fi"},
        {"Conexión", "Intel(R) Wireless-AC 9560 Native 802.11", "Wi-Fi"},
        {"Red 2", "Realtek PCIe GbE 802.3", "Ethernet"},
        {"usb0", "USB Ethernet cdc_ether 802.3", "USB"},
        {"enp3s0", " ", "Red"},
        {"iPhone", "", "USB"},
    };
    for (const auto& c : casos) EXPECT_EQ(red::tipo(c.nombre, c.descripcion), c.tipo) << c.nombre;
}

TEST_F(Red, DireccionesVivasNoVirtualesPorTipo) {
    estado(Json{
        {"interfaces", Json::array({interfaz("Ethernet", {"10.0.0.7"}), interfaz("Red extra", {"172.16.0.2"}),
                                    interfaz("Wi-Fi", {"192.168.1.40", "fe80::1", "192.168.1.41"}),
                                    interfaz("vEthernet (WSL)", {"172.20.0.1"}), interfaz("Wi-Fi 2", {"169.254.3.4"}),
                                    interfaz("Loopback Pseudo-Interface 1", {"127.0.0.1"}),
                                    interfaz("Tailscale", {"100.64.0.1"}), interfaz("Ethernet 2", {"10.0.0.8"}, false),
                                    interfaz("Ethernet 4", {"127.0.0.2"}), interfaz("usb", {"192.168.42.129"})})},
        {"adaptadores", Json{{"Name", "usb"}, {"InterfaceDescription", "Remote NDIS"}, {"MediaType", nullptr}}}});
    Json d = red::direcciones();
    // The order goes by type, USB, Wi-Fi, Ethernet, Red, although the state lists Ethernet first.
    // Within one interface the addresses keep their order.
    EXPECT_EQ(ips(d), (std::vector<std::string>{"USB 192.168.42.129", "Wi-Fi 192.168.1.40", "Wi-Fi 192.168.1.41",
                                                "Ethernet 10.0.0.7", "Red 172.16.0.2"}));
    EXPECT_EQ(d[0], (Json{{"tipo", "USB"}, {"nombre", "usb"}, {"ip", "192.168.42.129"}}));
    // The adapters came as a single object instead of an array, which is accepted. The stored text
    // is the description, a space and the media type; a null media type adds nothing, hence the
    // trailing space.
    EXPECT_EQ(red::descripcion_adaptadores().at("usb"), "Remote NDIS ");
}

// Two ways to have no address: only a virtual adapter, and a state without the "interfaces" key.
// Both give an empty list, not an error.
TEST_F(Red, SinInterfacesNoHayDirecciones) {
    estado(Json{{"interfaces", Json::array({interfaz("VMware Network Adapter", {"192.168.5.1"})})}});
    EXPECT_TRUE(red::direcciones().empty());
    estado(Json::object());
    EXPECT_TRUE(red::direcciones().empty());
}

TEST_F(Red, LaCacheDeDescripciones) {
    Json adaptadores =
        Json::array({Json{{"Name", "Ethernet 3"}, {"InterfaceDescription", "Realtek"}, {"MediaType", "802.3"}}});
    estado(Json{{"interfaces", Json::array({interfaz("Ethernet 3", {"192.168.42.5"})})}, {"adaptadores", adaptadores}});
    // The text to classify is "Realtek 802.3", so the type is Ethernet.
    EXPECT_EQ(ips(red::direcciones()), std::vector<std::string>{"Ethernet 192.168.42.5"});
    EXPECT_EQ(consultas(), 1);
    red::direcciones();
    EXPECT_EQ(consultas(), 1);  // within the hour, nothing new
    // From 5000 to 8600: an answer exactly one hour old already counts as expired.
    ahora += 3600;
    // After the hour, the refresh brings the tethering description.
    adaptadores[0]["InterfaceDescription"] = "Remote NDIS based Internet Sharing Device";
    estado(Json{{"interfaces", Json::array({interfaz("Ethernet 3", {"192.168.42.5"})})}, {"adaptadores", adaptadores}});
    EXPECT_EQ(ips(red::direcciones()), std::vector<std::string>{"USB 192.168.42.5"});
    EXPECT_EQ(consultas(), 2);
    // A new interface refreshes at once; one that goes away does not.
    estado(Json{{"interfaces", Json::array({interfaz("Ethernet 3", {}), interfaz("Wi-Fi", {"192.168.1.2"})})},
                {"adaptadores", adaptadores}});
    red::direcciones();
    EXPECT_EQ(consultas(), 3);
    // The clock has not moved since the last query and Wi-Fi was present then, so the cache holds.
    // Wi-Fi never had a description in `adaptadores`, so an interface without one does not by
    // itself cause a query on each call.
    estado(Json{{"interfaces", Json::array({interfaz("Wi-Fi", {"192.168.1.2"})})}, {"adaptadores", adaptadores}});
    red::direcciones();
    EXPECT_EQ(consultas(), 3);
}

// A failed query must not be cached, or the descriptions would stay empty for the rest of the
// hour. Both calls therefore have to reach the platform, which adds two entries for each bad
// reply.
TEST_F(Red, UnaConsultaVaciaOMalaNoSeGuarda) {
    for (const Json& salida :
         {Json(""), Json("esto no es json"), Json::array({Json{{"Sin", "nombre"}}}), Json(nullptr)}) {
        Json e = {{"interfaces", Json::array({interfaz("Ethernet", {"10.0.0.7"})})}};
        // The null case leaves the key out, so the fake has no adapters to report.
        if (!salida.is_null()) e["adaptadores"] = salida;
        estado(e);
        int antes = consultas();
        EXPECT_TRUE(red::descripcion_adaptadores().empty());
        EXPECT_TRUE(red::descripcion_adaptadores().empty());
        EXPECT_EQ(consultas(), antes + 2) << salida;
        // Without descriptions the type still comes from the name.
        EXPECT_EQ(ips(red::direcciones()), std::vector<std::string>{"Ethernet 10.0.0.7"});
    }
}

TEST(Adb, UnaTabletSeSirveUnaVezYUnFalloSeReintenta) {
    pruebas::CarpetaTemporal c;
    // A stand-in adb: `devices` prints the file "lista"; `reverse` fails
    // while the file "rechazar" exists and records each call.
    pruebas::escribir(c / "bin" / "adb",
                      "#!/bin/sh\n"
                      "D=" +
                          c.ruta().string() +
                          "\n"
                          "if [ \"$1\" = devices ]; then cat \"$D/lista\"; exit 0; fi\n"
                          "echo \"$*\" >> \"$D/llamadas\"\n"
                          "[ -e \"$D/rechazar\" ] && exit 1\n"
                          "exit 0\n");
    ::chmod((c / "bin" / "adb").c_str(), 0755);
    // The folder of the script goes first in PATH so that its adb is the one found; the old value
    // stays behind it because the script needs `cat`. The checks below are EXPECT, which do not
    // leave the test, so the last line still restores PATH after a failed one.
    std::string path_antes = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((c / "bin").string() + ":" + path_antes).c_str(), 1);
    // Fields are split by spaces or a tab, and the list has an empty line. Only R58M and Q9 are in
    // the state "device".
    pruebas::escribir(c / "lista",
                      "List of devices attached\nR58M device\nX1 unauthorized\n\nE7 offline\nQ9\tdevice\n");
    pruebas::escribir(c / "rechazar", "");
    // Serials already served. The caller owns the set and passes it to each pass, which adds a
    // tablet only after `reverse` succeeds, so a refused one is tried again.
    std::set<std::string> hechos;
    testing::internal::CaptureStdout();
    red::pasada_adb(8765, hechos);
    std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(hechos.empty());
    EXPECT_EQ(salida.find("lista en"), std::string::npos) << salida;
    EXPECT_NE(salida.find("USB (adb): no pude preparar la tablet R58M"), std::string::npos);

    std::filesystem::remove(c / "rechazar");
    testing::internal::CaptureStdout();
    red::pasada_adb(8765, hechos);
    red::pasada_adb(8765, hechos);
    salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(hechos, (std::set<std::string>{"R58M", "Q9"}));
    EXPECT_NE(salida.find("USB (adb): tablet R58M lista en http://localhost:8765"), std::string::npos);
    EXPECT_EQ(salida.find("R58M lista"), salida.rfind("R58M lista"));  // served once
    // Unplugged for one pass, then back: served again.
    pruebas::escribir(c / "lista", "List of devices attached\nQ9 device\n");
    // R58M is missing from this list, so the pass has to forget it; otherwise the next one would
    // take it as served.
    red::pasada_adb(8765, hechos);
    pruebas::escribir(c / "lista", "List of devices attached\nR58M device\nQ9 device\n");
    red::pasada_adb(8765, hechos);
    std::string llamadas = pruebas::leer(c / "llamadas");
    std::size_t n = 0;
    // Three calls are expected for R58M: the refused one, the first success and the one after it
    // is plugged in again. The script logs before it looks for "rechazar", so the refused call
    // counts too. Searching on from i + 1 avoids finding the same match forever.
    for (auto i = llamadas.find("-s R58M reverse tcp:8765 tcp:8765"); i != std::string::npos;
         i = llamadas.find("-s R58M", i + 1))
        ++n;
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(llamadas.find("X1"), std::string::npos);
    EXPECT_EQ(llamadas.find("E7"), std::string::npos);
    setenv("PATH", path_antes.c_str(), 1);
}

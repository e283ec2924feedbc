// One-time passes, QR codes and the pairing page.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "modulos/conectar.hpp"
#include "comun/reloj.hpp"

using namespace kestrin;

namespace {

// Covers the one-time passes that link a tablet, the QR drawing that carries them and the HTML
// page that shows both. Pass tests run on a clock the fixture owns, so expiry is reached by adding
// seconds to a field instead of waiting. Creating a page also stores a pass, and the tests read it
// back from the store because the page shows it only inside the drawings. The page checks then
// look for exact fragments of HTML.
class Pases : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads the field on every call, so adding to it moves time at once. It holds a
        // pointer to the fixture, which is why TearDown must remove it.
        reloj::fijar_para_tests([this] { return ahora; });
    }
    void TearDown() override { reloj::fijar_para_tests(nullptr); }
    double ahora = 1'000'000;
};

Json dir(const std::string& tipo, const std::string& ip) {
    return Json{{"tipo", tipo}, {"nombre", tipo + " 1"}, {"ip", ip}};
}

std::vector<std::string> pases_en(const std::string& html) {
    std::vector<std::string> r;
    // The first group captures just the pass, using the same alphabet that new passes are checked
    // against.
    std::regex re("\\?pase=([A-Za-z0-9_-]+)");
    for (std::sregex_iterator it(html.begin(), html.end(), re), fin; it != fin; ++it) r.push_back((*it)[1]);
    return r;
}

}  // namespace

TEST_F(Pases, UnPaseSirveUnaVezYCaducaALosDiezMinutos) {
    std::string a = conectar::nuevo_pase();
    EXPECT_TRUE(std::regex_match(a, std::regex("[A-Za-z0-9_-]{12}")));
    EXPECT_TRUE(conectar::usar_pase(Json(a)));
    EXPECT_FALSE(conectar::usar_pase(Json(a)));

    std::string b = conectar::nuevo_pase();
    // The limit itself is excluded: a pass works at 599 seconds and is refused at 600. The refused
    // one also leaves the store.
    ahora += 599;
    EXPECT_TRUE(conectar::usar_pase(Json(b)));
    std::string c = conectar::nuevo_pase();
    ahora += 600;
    EXPECT_FALSE(conectar::usar_pase(Json(c)));
    EXPECT_EQ(conectar::pases_guardados().size(), 0u);  // removed all the same
}

TEST_F(Pases, ValoresVaciosNoTocanElAlmacen) {
    conectar::nuevo_pase();
    for (const Json& v : {Json(), Json(false), Json(0), Json(""), Json::array(), Json::object()})
        EXPECT_FALSE(conectar::usar_pase(v)) << v;
    // Counted before trying 12345, so the unchanged store is claimed only for the empty values.
    EXPECT_EQ(conectar::pases_guardados().size(), 1u);
    EXPECT_FALSE(conectar::usar_pase(Json(12345)));
}

// Expired passes are purged when a new one is made, not when the store is read. The count is
// therefore 1 both times, first the old pass and then its replacement.
TEST_F(Pases, UnPaseCaducadoQuedaHastaElSiguiente) {
    conectar::nuevo_pase();
    ahora += 601;
    EXPECT_EQ(conectar::pases_guardados().size(), 1u);
    conectar::nuevo_pase();
    EXPECT_EQ(conectar::pases_guardados().size(), 1u);
}

// The drawing goes straight into HTML, so it must start at the svg tag with no XML prologue.
// Coordinates are in steps of 1.2: two quiet modules put the first corner at 2.4, and the finder's
// seven-module top edge ends at 2.4 + 8.4 = 10.8.
TEST(Qr, SvgEnLineaConUnSoloCaminoNegro) {
    std::string svg = conectar::qr_svg("http://192.168.1.40:8765/?pase=abcdefghijkl");
    EXPECT_EQ(svg.find("<?xml"), std::string::npos);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("viewBox=\"0 0 ([0-9.]+) ")));
    // Version n has 17 + 4n modules; two modules of quiet zone on each side, 1.2 each.
    double lado = std::stod(m[1]);
    // Adding 0.5 rounds to the nearest whole number, since the cast truncates. A side of 44.4
    // gives 37, less 4 quiet modules is 33, and (33 - 17) % 4 is 0, which is version 4, the
    // largest accepted here.
    int modulos = static_cast<int>(lado / 1.2 + 0.5) - 4;
    EXPECT_EQ((modulos - 17) % 4, 0) << modulos;
    EXPECT_LE(modulos, 33);
    EXPECT_NE(svg.find("fill=\"#000000\""), std::string::npos);
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '<'), 3);  // <svg>, one <path/>, </svg>
    EXPECT_EQ(svg.find("background"), std::string::npos);
    // The top-left finder pattern starts at the quiet zone.
    EXPECT_NE(svg.find("M2.4,2.4H10.8"), std::string::npos);
}

TEST_F(Pases, PaginaConUnPasePorVistaYTarjetasPorTipo) {
    Json dirs = Json::array({dir("USB", "192.168.42.10"), dir("Wi-Fi", "192.168.1.40"), dir("Wi-Fi", "192.168.1.41"),
                             dir("Red", "10.8.0.2")});
    std::string h = conectar::pagina(dirs, 8765, "ABC123", "Kestrin");
    auto pases = pases_en(h);
    ASSERT_EQ(pases.size(), 0u) << "the QR text is drawn, not written";
    auto guardados = conectar::pases_guardados();
    // Must hold before the loop below reads the first pass to rebuild each expected drawing.
    ASSERT_EQ(guardados.size(), 1u);
    // Every card carries the one pass of this view.
    for (const char* ip : {"192.168.42.10", "192.168.1.40", "192.168.1.41", "10.8.0.2"})
        EXPECT_NE(h.find(conectar::qr_svg(std::string("http://") + ip + ":8765/?pase=" + guardados[0])),
                  std::string::npos)
            << ip;
    auto cuenta = [&](const std::string& s) {
        std::size_t n = 0;
        for (auto i = h.find(s); i != std::string::npos; i = h.find(s, i + 1)) ++n;
        return n;
    };
    // Cards and buttons are made per address, not per type, so two Wi-Fi addresses give two of
    // each with the same data-n.
    EXPECT_EQ(cuenta("<div class=\"tarjeta\" data-n=\"Wi-Fi\">"), 2u);
    EXPECT_EQ(cuenta("<button data-n=\"Wi-Fi\">📶 Wi-Fi</button>"), 2u);
    EXPECT_EQ(cuenta("<button data-n=\"USB\">🔌 USB</button>"), 1u);
    EXPECT_EQ(cuenta("<button data-n=\"Red\">🌐 Red</button>"), 1u);
    EXPECT_EQ(cuenta("Tablet en la misma red que este PC."), 1u);
    EXPECT_EQ(cuenta("<svg"), 4u);
    EXPECT_NE(h.find("<p class=\"url\">http://192.168.1.41:8765</p>"), std::string::npos);
    EXPECT_NE(h.find("data-url=\"http://192.168.42.10:8765\""), std::string::npos);
    EXPECT_NE(h.find("<b>ABC123</b>"), std::string::npos);
    EXPECT_NE(h.find("<meta http-equiv=\"refresh\" content=\"30\">"), std::string::npos);
    EXPECT_NE(h.find("<title>Conectar la tablet · Kestrin</title>"), std::string::npos);
    // With the optional arguments left out the page is plain http: no padlock note and no https
    // address.
    EXPECT_EQ(h.find("class=\"nota\">🔒"), std::string::npos);
    EXPECT_EQ(h.find("https://"), std::string::npos);
    // Compares first appearances, so USB has to stay ahead of Wi-Fi, as in the list passed in.
    EXPECT_LT(h.find("data-n=\"USB\""), h.find("data-n=\"Wi-Fi\""));
    // Two views: two passes, both valid.
    conectar::pagina(dirs, 8765, "ABC123", "Kestrin");
    EXPECT_EQ(conectar::pases_guardados().size(), 2u);
}

TEST_F(Pases, PaginaSinDireccionesCifradaYEscapada) {
    // With no addresses there is neither a chooser nor a drawing. The code and the name must be
    // escaped, so K<1> appears as K&lt;1&gt;.
    std::string vacia = conectar::pagina(Json::array(), 8765, "K<1>", "Kes&trin", nullptr, 1, false);
    EXPECT_NE(vacia.find("<p class=\"nada\">El PC no está conectado"), std::string::npos);
    EXPECT_EQ(vacia.find("class=\"elegir\""), std::string::npos);
    EXPECT_EQ(vacia.find("<svg"), std::string::npos);
    EXPECT_NE(vacia.find("<span class=\"punto si\"></span>Tablet conectada"), std::string::npos);
    EXPECT_NE(vacia.find("<b>K&lt;1&gt;</b>"), std::string::npos);
    EXPECT_NE(vacia.find("Kes&amp;trin"), std::string::npos);
    EXPECT_NE(vacia.find("Pasos para enlazar"), std::string::npos);

    // Translates one text into something that contains markup, which shows that escaping is
    // applied to the translated result and not just to the original.
    auto tr = [](const std::string& t) { return t == "Guía rápida" ? std::string("<b>Guide & co</b>") : t; };
    std::string segura =
        conectar::pagina(Json::array({dir("Ethernet", "10.0.0.7")}), 8766, "ABC123", "Kestrin", tr, 0, true);
    EXPECT_NE(segura.find("&lt;b&gt;Guide &amp; co&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(segura.find("<p class=\"url\">https://10.0.0.7:8766</p>"), std::string::npos);
    EXPECT_NE(segura.find("<button data-n=\"Ethernet\">🖧 Cable de red</button>"), std::string::npos);
    EXPECT_NE(segura.find("<p class=\"nota\">🔒 Conexión cifrada"), std::string::npos);
    // The first plain http in the page must be the SVG namespace, so no address before it was
    // written without encryption.
    EXPECT_EQ(segura.find("http://"), segura.find("http://www.w3.org"));
}

TEST_F(Pases, LaPaginaFallaConUnaDireccionSinIp) {
    // An entry without an ip must raise an error instead of producing a card with a broken
    // address; the exception type is left open.
    EXPECT_ANY_THROW(conectar::pagina(Json::array({Json{{"tipo", "Wi-Fi"}}}), 8765, "K", "Kestrin"));
}

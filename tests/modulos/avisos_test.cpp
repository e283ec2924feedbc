// The notification mirror: what each connection's mirror reports poll by
// poll, the texts of a record, the known apps and the access state; with
// the fake desktop.
#include "modulos/avisos.hpp"

#include <gtest/gtest.h>

#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;

// The first string is the title, so the joined text starts at the second. "A", "B", "C", "D" gives
// "B · C": "D" is dropped, and a missing third string leaves no separator behind.
TEST(AvisosTextos, SegundoYTercero) {
    using avisos::detalle::_texto;
    EXPECT_EQ(_texto({"A", "B", "C", "D"}), "B · C");
    EXPECT_EQ(_texto({"A", "B"}), "B");
    EXPECT_EQ(_texto({"A"}), "");
    EXPECT_EQ(_texto({}), "");
}

namespace {

class Avisos : public pruebas::EscritorioFalso {
protected:
    void SetUp() override {
        EscritorioFalso::SetUp();
        // The names seen live outside the mirrors and outlast a test, so they are cleared here.
        // Otherwise "Zulip" from one test would break the exact list in another.
        avisos::detalle::_olvidar_apps();
    }
    static Json aviso(int id, const Json& app, const Json& textos = Json::array({"Hola", "qué tal"})) {
        return {{"id", id}, {"app", app}, {"textos", textos}};
    }
    void presentes(const Json& lista, const char* acceso = "si") {
        estado({{"notificaciones", {{"acceso", acceso}, {"lista", lista}}}});
    }
    const Json elegidas = Json::array({"WhatsApp", "Slack"});
};

}  // namespace

TEST_F(Avisos, CadaAvisoNuevoUnaVez) {
    avisos::Espejo espejo;
    presentes(Json::array({aviso(1, "WhatsApp")}));
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::array());  // the first poll only marks

    // Against the marked id 1, "whatsapp" matches in other letter case, and its blank string is
    // skipped before title and text are picked. "Whats" shows that part of a name is no match, a
    // null app is passed over, and null texts still give a record, with both fields empty.
    presentes(Json::array({aviso(1, "WhatsApp"), aviso(2, "whatsapp", {"A", "", "B", "C", "D"}), aviso(3, "Telegram"),
                           aviso(4, "Whats"), aviso(5, nullptr), aviso(6, "Slack", nullptr)}));
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::parse(R"([
        {"app":"whatsapp","titulo":"A","texto":"B · C"},
        {"app":"Slack","titulo":"","texto":""}])"));
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::array());

    // Telegram's was seen while it was not chosen: choosing it later does not bring it.
    presentes(Json::array({aviso(3, "Telegram"), aviso(7, "Telegram", {"T"})}));
    // With the second argument true the record comes without its texts: "T" is there, yet the
    // title is empty.
    EXPECT_EQ(espejo.nuevos({"Telegram"}, true), Json::parse(R"([{"app":"Telegram","titulo":"","texto":""}])"));
}

TEST_F(Avisos, CadaConexionTieneSuEspejo) {
    avisos::Espejo una, otra;
    presentes(Json::array());
    una.nuevos(elegidas, false);
    otra.nuevos(elegidas, false);
    presentes(Json::array({aviso(9, "WhatsApp", {"A", "B", "C"})}));
    const Json esperado = Json::parse(R"([{"app":"WhatsApp","titulo":"A","texto":"B · C"}])");
    EXPECT_EQ(una.nuevos(elegidas, false), esperado);
    // The poll by una has not used up notification 9 for otra.
    EXPECT_EQ(otra.nuevos(elegidas, false), esperado);
    // The list of known apps polls too, and marks nothing seen.
    avisos::Espejo tercera;
    tercera.nuevos(elegidas, false);
    presentes(Json::array({aviso(9, "WhatsApp"), aviso(10, "WhatsApp")}));
    avisos::apps_conocidas();
    // Both mirrors have 9 marked, una by reporting it and tercera by its first poll, so the one
    // left is 10.
    EXPECT_EQ(una.nuevos(elegidas, true).size(), 1u);
    EXPECT_EQ(tercera.nuevos(elegidas, true).size(), 1u);
}

TEST_F(Avisos, SinAccesoNadaCambia) {
    avisos::Espejo espejo;
    presentes(Json::array({aviso(1, "WhatsApp")}), "no");
    // A poll without access must not count as the first one. If it did, notification 1 would be
    // reported as new once access came.
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::array());
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::array());
    // The first poll once access is granted still only marks.
    presentes(Json::array({aviso(1, "WhatsApp")}));
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::array());
    presentes(Json::array({aviso(1, "WhatsApp"), aviso(2, "WhatsApp")}));
    EXPECT_EQ(espejo.nuevos(elegidas, false).size(), 1u);
}

TEST_F(Avisos, PermisoYAppsConocidas) {
    presentes(Json::array(), "no");
    EXPECT_EQ(avisos::permiso(), "no");
    EXPECT_EQ(acciones("avisos_pedir"), Json::array());
    // Asking leaves one "avisos_pedir" action on the desktop, while the plain call above left
    // none. The answer is still the current state.
    EXPECT_EQ(avisos::permiso(true), "no");
    EXPECT_EQ(acciones("avisos_pedir").size(), 1u);
    EXPECT_EQ(avisos::apps_conocidas(),
              Json::parse(R"(["Correo","Discord","Outlook","Slack","Spotify","Steam","Teams","Telegram","WhatsApp"])"));

    presentes(Json::array({aviso(1, "Zulip"), aviso(2, "SPOTIFY"), aviso(3, "ajedrez"), aviso(4, "")}));
    EXPECT_EQ(avisos::permiso(), "si");
    // The nine fixed names plus three seen ones. The order ignores letter case, yet "Spotify" and
    // "SPOTIFY" stay apart, and the empty name is left out.
    EXPECT_EQ(avisos::apps_conocidas(), Json::parse(R"(["ajedrez","Correo","Discord","Outlook","Slack","Spotify",
        "SPOTIFY","Steam","Teams","Telegram","WhatsApp","Zulip"])"));
    // Names seen once stay offered when the notifications are gone.
    presentes(Json::array(), "no_disponible");
    EXPECT_EQ(avisos::permiso(true), "no_disponible");
    EXPECT_EQ(avisos::apps_conocidas().size(), 12u);

    // With no desktop backend at all, the calls answer as unavailable and empty and do not throw.
    plataforma::fijar_backend_para_tests(plataforma::Backend::NINGUNA);
    EXPECT_EQ(avisos::permiso(true), "no_disponible");
    avisos::Espejo espejo;
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::array());
}

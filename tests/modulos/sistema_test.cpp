/*
 * Drives the system actions against a fake desktop that records what it is asked to do instead of
 * doing it. Most checks come in pairs: the text or flag returned to the caller, and the list of
 * recorded actions in order. The backend, the test-instance port and the tray callback belong to
 * the whole process, so tests that change them have to put them back or replace them before their
 * locals die. Two groups need no desktop: the tables of names, and the rule that decides which
 * buttons are dangerous.
 */
#include "modulos/sistema.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "comun/programa.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;

namespace {
// Adds nothing to the base; it gives these tests a suite name of their own, since TEST_F names the
// suite after the fixture class.
class SistemaFalso : public pruebas::EscritorioFalso {};
}  // namespace

// The dump is compared as text, so the order counts as well: it is the order of the table, not the
// alphabetical one.
TEST(SistemaTablas, NombresYPeligrosas) {
    EXPECT_EQ(sistema::nombres_json().dump(),
              R"({"apagar":"Apagar","reiniciar":"Reiniciar","suspender":"Suspender","hibernar":"Hibernar",)"
              R"("bloquear":"Bloquear","cerrar_sesion":"Cerrar sesión","no_molestar":"No molestar"})");
    EXPECT_EQ(sistema::PELIGROSAS(), (std::set<std::string>{"apagar", "reiniciar", "cerrar_sesion"}));
}

// Ids match exactly: a capital letter, a leading space or an empty text gives "No conozco" and
// records nothing. Nine calls therefore leave six entries.
TEST_F(SistemaFalso, AccionesRespondenYSoloSeApuntan) {
    const std::pair<const char*, const char*> casos[] = {
        {"apagar", "El PC se apagará en 30 segundos"},
        {"reiniciar", "El PC se reiniciará en 30 segundos"},
        {"suspender", "Suspender"},
        {"hibernar", "Hibernar"},
        {"bloquear", "PC bloqueado"},
        {"cerrar_sesion", "Cerrando sesión"},
        {"Apagar", "No conozco 'Apagar'"},
        {"", "No conozco ''"},
        {" apagar", "No conozco ' apagar'"},
    };
    for (const auto& [que, texto] : casos) EXPECT_EQ(sistema::accion(que), texto) << que;
    // Only shutdown and restart carry a delay, the same 30 seconds that their replies announce.
    EXPECT_EQ(acciones(), Json::parse(R"([
        {"que": "energia", "accion": "apagar", "segundos": 30},
        {"que": "energia", "accion": "reiniciar", "segundos": 30},
        {"que": "energia", "accion": "suspender"},
        {"que": "energia", "accion": "hibernar"},
        {"que": "energia", "accion": "bloquear"},
        {"que": "energia", "accion": "cerrar_sesion"}])"));
    EXPECT_EQ(sistema::cancelar_apagado(), "Cancelado");
    EXPECT_EQ(acciones().back(), Json::parse(R"({"que": "energia", "accion": "cancelar_apagado"})"));
}

TEST_F(SistemaFalso, FuncionaSoloDondeHayAccionesDeEnergia) {
    // A test instance without a system bus or a settings store of its own:
    // the linux backend then has neither logind nor the desktop's switch.
    programa::fijar_prueba_para_tests(9000);
    ::unsetenv("KESTRIN_BUS_SISTEMA");
    ::unsetenv("GSETTINGS_BACKEND");
    for (auto b : {plataforma::Backend::LINUX, plataforma::Backend::NINGUNA}) {
        plataforma::fijar_backend_para_tests(b);
        // The table includes no_molestar, so that action has to give the same reply as the power
        // ones.
        for (const auto& [id, etiqueta] : sistema::NOMBRES())
            EXPECT_EQ(sistema::accion(id), "Solo funciona en Windows");
        // Cancelling gives its usual reply even where there is no shutdown to cancel.
        EXPECT_EQ(sistema::cancelar_apagado(), "Cancelado");
        EXPECT_FALSE(sistema::no_molestar_activo());
    }
    programa::fijar_prueba_para_tests(0);
    plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
    // With the fake backend selected again, its log can be read: none of the calls above reached
    // it.
    EXPECT_TRUE(acciones().empty());
}

// The stored value is the reverse of the state: toast_enabled 0 means do not disturb is on. With
// nothing stored it counts as off, so the first toggle writes 0 and the second 1.
TEST_F(SistemaFalso, NoMolestar) {
    EXPECT_FALSE(sistema::no_molestar_activo());  // nothing stored
    EXPECT_EQ(sistema::accion("no_molestar"), "No molestar: activado");
    EXPECT_TRUE(sistema::no_molestar_activo());
    EXPECT_EQ(sistema::accion("no_molestar"), "No molestar: desactivado");
    EXPECT_EQ(acciones("no_molestar"), Json::parse(R"([{"que": "no_molestar", "toast_enabled": 0},
        {"que": "no_molestar", "toast_enabled": 1}])"));
    EXPECT_FALSE(sistema::cambiar_no_molestar(false));
    EXPECT_FALSE(sistema::no_molestar_activo());

    // Takes away what the toggles above left stored, so that the checks below rest on the value
    // given to estado.
    std::filesystem::remove(carpeta / "falsa" / "registro.json");
    // Zero is what turns it on; another number, such as 2, counts as notifications enabled.
    estado({{"toast_enabled", 2}});
    EXPECT_FALSE(sistema::no_molestar_activo());
    estado({{"toast_enabled", 0}});
    EXPECT_TRUE(sistema::no_molestar_activo());
}

// A platform failure is not turned into a reply text, unlike an unknown id: the exception passes
// through, and the failed action is not recorded.
TEST_F(SistemaFalso, ErroresDeLaPlataformaLleganAlLlamador) {
    estado({{"fallos", {"energia", "no_molestar"}}});
    EXPECT_THROW(sistema::accion("apagar"), std::runtime_error);
    EXPECT_THROW(sistema::accion("no_molestar"), std::runtime_error);
    EXPECT_TRUE(acciones().empty());
}

// A button is dangerous if it runs a dangerous system action itself or is a macro with one among
// its direct steps. Steps inside a nested macro are not looked at, nor are "pasos" on a button
// that is not a macro. Missing keys or a "valor" that is not a string give false instead of an
// error.
TEST(SistemaPeligro, EsPeligroso) {
    const std::pair<const char*, bool> casos[] = {
        {R"({"accion": "sistema", "valor": "cerrar_sesion"})", true},
        {R"({"accion": "sistema", "valor": "apagar"})", true},
        {R"({"accion": "sistema", "valor": "reiniciar"})", true},
        {R"({"accion": "sistema", "valor": "suspender"})", false},
        {R"({"accion": "sistema", "valor": "hibernar"})", false},
        {R"({"accion": "sistema", "valor": "bloquear"})", false},
        {R"({"accion": "sistema", "valor": "no_molestar"})", false},
        {R"({"accion": "sistema", "valor": ["apagar"]})", false},
        {R"({"accion": "macro", "pasos": [{"accion": "tecla"}, {"accion": "sistema", "valor": "reiniciar"}, {"accion": "web"}]})",
         true},
        {R"({"accion": "macro"})", false},
        {R"({"accion": "macro", "valor": "apagar"})", false},
        {R"({"accion": "macro", "pasos": [{"accion": "macro", "pasos": [{"accion": "sistema", "valor": "apagar"}]}]})",
         false},
        {R"({"accion": "tecla", "pasos": [{"accion": "sistema", "valor": "apagar"}]})", false},
        {R"({"valor": "apagar"})", false},
        {R"({})", false},
    };
    for (const auto& [b, esperado] : casos) EXPECT_EQ(sistema::es_peligroso(Json::parse(b)), esperado) << b;
}

// Typing goes through the clipboard: keep the old text, put the new one, press ctrl+v, put the old
// one back. The log shows each of these writes, so it also proves their order.
TEST_F(SistemaFalso, EscribirPegaYDevuelveElPortapapeles) {
    estado({{"portapapeles", "antes"}});
    EXPECT_EQ(sistema::escribir("hola"), "Escrito");
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "portapapeles", "texto": "hola"},
        {"que": "atajo", "teclas": ["ctrl", "v"]}, {"que": "portapapeles", "texto": "antes"}])"));

    // An unreadable clipboard: the text is pasted and left there.
    olvidar_acciones();
    estado({{"fallos", {"leer_portapapeles"}}});
    // The second argument presses enter after the paste. An empty text is pasted like any other.
    EXPECT_EQ(sistema::escribir("", true), "Escrito");
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "portapapeles", "texto": ""},
        {"que": "atajo", "teclas": ["ctrl", "v"]}, {"que": "tecla", "tecla": "enter"}])"));

    // A paste that fails: the error reaches the caller, the clipboard is not restored.
    olvidar_acciones();
    estado({{"portapapeles", "antes"}, {"fallos", {"atajo"}}});
    EXPECT_THROW(sistema::escribir("x"), std::runtime_error);
    // Only the first write is there: the failed shortcut leaves no entry, and the exception comes
    // before "antes" would be written back.
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "portapapeles", "texto": "x"}])"));

    // Without the clipboard or the keys nothing is touched.
    olvidar_acciones();
    estado({{"portapapeles_disponible", false}});
    EXPECT_THROW(sistema::escribir("x"), std::runtime_error);
    estado({{"teclado", false}});
    EXPECT_THROW(sistema::escribir("x"), std::runtime_error);
    // Both requirements are checked before the first write; otherwise the user's clipboard would
    // already be replaced when the error appears.
    EXPECT_TRUE(acciones().empty());
}

TEST_F(SistemaFalso, AvisoEnElPc) {
    // Every backend waits for the tray icon that start-up stores.
    sistema::fijar_aviso_icono(nullptr);
    EXPECT_FALSE(sistema::aviso_windows("Título", "Texto"));
    EXPECT_TRUE(acciones().empty());
    // A callback that does nothing is enough: having one is what lets the notice through, and the
    // fake backend records it by itself.
    sistema::fijar_aviso_icono([](const std::string&, const std::string&) {});
    EXPECT_TRUE(sistema::aviso_windows("Título", "Texto"));
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "aviso_pc", "titulo": "Título", "texto": "Texto"}])"));
    sistema::fijar_aviso_icono(nullptr);

    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    EXPECT_FALSE(sistema::aviso_windows("t", "x"));  // no tray icon yet
    std::vector<std::pair<std::string, std::string>> vistos;
    // Holds a reference to the local `vistos`, so it must be replaced before the test ends.
    sistema::fijar_aviso_icono([&](const std::string& m, const std::string& t) { vistos.emplace_back(m, t); });
    EXPECT_TRUE(sistema::aviso_windows("el título", "el mensaje"));
    ASSERT_EQ(vistos.size(), 1u);
    // The order is swapped on the way: aviso_windows takes title and text, the callback receives
    // text and title.
    EXPECT_EQ(vistos[0], std::make_pair(std::string("el mensaje"), std::string("el título")));
    // An exception from the tray icon does not reach the caller; the notice just counts as not
    // shown.
    sistema::fijar_aviso_icono([](const std::string&, const std::string&) { throw std::runtime_error("roto"); });
    EXPECT_FALSE(sistema::aviso_windows("t", "x"));
    sistema::fijar_aviso_icono(nullptr);
}

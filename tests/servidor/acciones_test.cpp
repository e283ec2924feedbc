/*
 * Runs button records through the action dispatcher on a fake desktop, and checks both the text
 * that is returned and the list of actions the desktop recorded. ejecutar throws on a bad record,
 * correr_boton turns such a failure into an "Error: " text, and boton first finds the button in
 * the stored document and may ask for confirmation. Tests write the document with config or
 * botones and the desktop's condition with estado before they act. The record grows with each
 * action, so olvidar_acciones separates the cases inside one test.
 */
#include "servidor/acciones.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
using Json = kestrin::Json;

namespace {

class Acciones : public pruebas::EscritorioFalso {
protected:
    // Every test starts from a document with a key and an empty list of pages; config is called
    // again where a test needs something else.
    void SetUp() override {
        EscritorioFalso::SetUp();
        config({{"clave", "ABC123"}, {"paginas", Json::array()}});
    }
    // A document whose only page holds these buttons.
    void botones(const Json& lista) {
        // In nlohmann's brace lists, a list of string and value pairs becomes an object and other
        // lists become arrays. The extra braces around the page are what make "paginas" an array
        // of one object.
        config({{"clave", "ABC123"}, {"paginas", {{{"nombre", "P"}, {"botones", lista}}}}});
    }
};

}  // namespace

TEST_F(Acciones, CadaAccionSencillaRespondeSuTextoYDejaSuEfecto) {
    struct Caso {
        const char* registro;
        const char* texto;
        const char* efecto;  // the one recorded action, or "" for none
    };
    // Rows that look alike mark the limits. Without "texto" the value is shown, but an empty
    // "texto" stays empty. A shortcut is split at "+" and not trimmed, so "ctrl+ alt" gives "ctrl"
    // and " alt". "Apagar" is not "apagar". "esperar" and "volumen" are unknown here, although
    // they work as steps of a macro.
    const Caso casos[] = {
        {R"({"accion": "abrir", "valor": "/tmp/a b.txt", "texto": "Notas"})", "Abierto: Notas",
         R"({"que": "abrir", "valor": "/tmp/a b.txt"})"},
        {R"({"accion": "abrir", "valor": "/tmp/x"})", "Abierto: /tmp/x", R"({"que": "abrir", "valor": "/tmp/x"})"},
        {R"({"accion": "abrir", "valor": "/tmp/x", "texto": ""})",
         "Abierto: ", R"({"que": "abrir", "valor": "/tmp/x"})"},
        {R"({"accion": "abrir"})", "Abierto: ", R"({"que": "abrir", "valor": ""})"},
        {R"({"accion": "web", "valor": "https://example.org/?a=1&b=2"})", "Web abierta",
         R"({"que": "web", "url": "https://example.org/?a=1&b=2"})"},
        {R"({"accion": "atajo", "valor": "ctrl+shift+esc"})", "Atajo ctrl+shift+esc",
         R"({"que": "atajo", "teclas": ["ctrl", "shift", "esc"]})"},
        {R"({"accion": "atajo", "valor": "ctrl+ alt"})", "Atajo ctrl+ alt",
         R"({"que": "atajo", "teclas": ["ctrl", " alt"]})"},
        {R"({"accion": "tecla", "valor": "f5"})", "Tecla f5", R"({"que": "tecla", "tecla": "f5"})"},
        {R"({"accion": "comando", "valor": "echo hola; rm -rf /nada"})", "Comando lanzado",
         R"({"que": "comando", "linea": "echo hola; rm -rf /nada"})"},
        {R"({"accion": "sistema", "valor": "bloquear"})", "PC bloqueado",
         R"({"que": "energia", "accion": "bloquear"})"},
        {R"({"accion": "sistema", "valor": "Apagar"})", "No conozco 'Apagar'", ""},
        {R"({"accion": "solo_dato", "valor": "x"})", "", ""},
        {R"({"accion": "pomodoro"})", "No conozco la acción 'pomodoro'", ""},
        {R"({"accion": "esperar", "valor": "10"})", "No conozco la acción 'esperar'", ""},
        {R"({"accion": "volumen", "valor": "10"})", "No conozco la acción 'volumen'", ""},
        {R"({"accion": "obs_escena", "valor": "Juego"})", "No encuentro OBS en este PC", ""},
        {R"({"accion": "obs_nada"})", "No conozco la acción 'obs_nada'", ""},
        {R"({"accion": "micro"})", "No encuentro el micrófono", ""},
        {R"({"accion": "cs2", "valor": "say hola"})", "Pon CS2 delante en el PC", ""},
    };
    for (const auto& c : casos) {
        // Forgets the previous row's action, so that the count below belongs to this row alone.
        olvidar_acciones();
        EXPECT_EQ(servidor::ejecutar(Json::parse(c.registro)), c.texto) << c.registro;
        Json hechas = acciones();
        // Looks at the first character because comparing the pointer with "" would compare
        // addresses, not text.
        if (*c.efecto == '\0') {
            EXPECT_TRUE(hechas.empty()) << c.registro << " " << hechas.dump();
        } else {
            // An ASSERT, because hechas[0] must not be read when nothing was recorded.
            ASSERT_EQ(hechas.size(), 1u) << c.registro;
            EXPECT_EQ(hechas[0], Json::parse(c.efecto)) << c.registro;
        }
    }
}

TEST_F(Acciones, RegistrosMalFormadosFallan) {
    // No action, an action that is not text, and a record that is not an object. ejecutar throws
    // for all three; correr_boton, used next, gives the message as text.
    for (const char* r : {R"({"valor": "x"})", R"({"accion": 5})", R"("abrir")"})
        EXPECT_THROW(servidor::ejecutar(Json::parse(r)), ErrorValidacion) << r;
    EXPECT_EQ(servidor::correr_boton(Json::parse(R"({"valor": "x"})")), "Error: Falta la acción");
    EXPECT_THROW(servidor::ejecutar(Json::parse(R"({"accion": "twitch", "valor": "clip"})")), ErrorValidacion);
}

TEST_F(Acciones, AsistentesSinAppInstalada) {
    // An "ia" record without "destino" falls back to a default assistant, and its message differs
    // from the one the "claude" action gives for the same missing app. Nothing is opened or typed
    // in any of the three cases.
    const std::pair<const char*, const char*> casos[] = {
        {R"({"accion": "claude", "valor": "hola"})",
         "Error: No encuentro la app de Claude. Instálala desde https://claude.ai/download"},
        {R"({"accion": "ia", "destino": "chatgpt", "valor": "hola"})", "Error: No encuentro la app ChatGPT en este PC"},
        {R"({"accion": "ia", "valor": "hola"})", "Error: No encuentro la app Claude en este PC"},
    };
    for (const auto& [registro, texto] : casos)
        EXPECT_EQ(servidor::correr_boton(Json::parse(registro)), texto) << registro;
    EXPECT_TRUE(acciones().empty());
}

TEST_F(Acciones, FalloDeLaPlataformaLlegaComoError) {
    // "fallos" names the kinds of action that the fake desktop must fail. A failed action is not
    // recorded, hence the empty list at the end.
    estado({{"fallos", {"abrir", "comando"}}});
    EXPECT_EQ(servidor::correr_boton(Json::parse(R"({"accion": "abrir", "valor": "/x"})")),
              "Error: Fallo simulado: abrir");
    EXPECT_EQ(servidor::correr_boton(Json::parse(R"({"accion": "comando", "valor": "ls"})")),
              "Error: Fallo simulado: comando");
    EXPECT_TRUE(acciones().empty());
}

TEST_F(Acciones, SinTecladoNadaSePulsa) {
    estado({{"teclado", false}});
    config(Json::parse(R"({"clave": "ABC123", "paginas": [],
        "ajustes": {"frases": [{"id": "f1", "titulo": "t", "texto": "hola", "enter": true}]}})"));
    EXPECT_EQ(servidor::ejecutar({{"accion", "atajo"}, {"valor", "ctrl+c"}}), "Atajos no disponibles");
    EXPECT_EQ(servidor::ejecutar({{"accion", "tecla"}, {"valor", "enter"}}), "Teclas no disponibles");
    EXPECT_EQ(servidor::ejecutar({{"accion", "frase"}, {"valor", "f1"}}), "Escribir no está disponible");
    // With the keyboard off, a known phrase reports that writing is unavailable while an unknown
    // one reports that it no longer exists: the phrase is looked up before the keyboard is
    // checked.
    EXPECT_EQ(servidor::ejecutar({{"accion", "frase"}, {"valor", "otra"}}), "Esa frase ya no existe");
    // None of these entries answers to "f1": the first is plain text, the second has no id, and
    // the third differs in case. Such entries are passed over without an error.
    config(Json::parse(R"({"clave": "ABC123", "paginas": [],
        "ajustes": {"frases": ["f1", {"titulo": "sin id", "texto": "x"}, {"id": "F1", "texto": "x"}]}})"));
    EXPECT_EQ(servidor::ejecutar({{"accion", "frase"}, {"valor", "f1"}}), "Esa frase ya no existe");
    EXPECT_EQ(servidor::ejecutar({{"accion", "claude"}, {"valor", "x"}}), "Faltan las teclas (xdotool)");
    // There is no text to check here: without a keyboard the call simply returns, and the empty
    // record below shows that no media key was sent.
    servidor::controlar_musica("siguiente");
    EXPECT_TRUE(acciones().empty());
}

TEST_F(Acciones, FraseEscribeConElPortapapelesYLoDevuelve) {
    estado({{"portapapeles", "lo de antes"}});
    // The "frases" function is switched off in this document, yet the phrase is still written: the
    // switch does not stop the action.
    config(Json::parse(R"({"clave": "ABC123", "paginas": [],
        "ajustes": {"funciones": {"frases": false},
                    "frases": [{"id": "f1", "titulo": "t", "texto": "Buenas", "enter": true}]}})"));
    EXPECT_EQ(servidor::ejecutar({{"accion", "frase"}, {"valor", "f1"}}), "Escrito");
    // The order matters as much as the content. The phrase must be on the clipboard before ctrl+v,
    // and the old text may return only after the paste, or the old text would be pasted instead.
    Json esperado = Json::parse(R"([
        {"que": "portapapeles", "texto": "Buenas"},
        {"que": "atajo", "teclas": ["ctrl", "v"]},
        {"que": "tecla", "tecla": "enter"},
        {"que": "portapapeles", "texto": "lo de antes"}])");
    EXPECT_EQ(acciones(), esperado);
}

TEST_F(Acciones, Enfocar) {
    // The window belongs to the process through pid 40. Being minimised is what makes the recorded
    // action carry "restaurar": true.
    estado(Json::parse(R"({
        "procesos": [{"pid": 40, "nombre": "Notepad.exe"}],
        "ventanas": [{"id": 7, "pid": 40, "visible": true, "titulo": "Sin título", "minimizada": true}]})"));
    // Process names are matched without regard to case: "notepad.exe" finds "Notepad.exe".
    EXPECT_EQ(servidor::ejecutar({{"accion", "enfocar"}, {"valor", "notepad.exe"}}), "Notepad al frente");
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "enfocar", "ventana": 7, "restaurar": true}])"));
    olvidar_acciones();
    // The name shown is the last part of the path, without its extension, in lower case with a
    // capital first letter: "C:\Juegos\SUPER juego.EXE" gives "Super juego". Backslashes separate
    // folders whatever system the test runs on.
    EXPECT_EQ(servidor::ejecutar({{"accion", "enfocar"}, {"valor", "C:\\Juegos\\SUPER juego.EXE"}}),
              "Super juego no está abierto");
    // With "si_no_esta", a program that is not running is opened from that value, not from
    // "valor", which serves only to find and name it.
    EXPECT_EQ(
        servidor::ejecutar({{"accion", "enfocar"}, {"valor", "/opt/ÉPICO/lanzador.exe"}, {"si_no_esta", "/opt/x"}}),
        "Abriendo Lanzador");
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "abrir", "valor": "/opt/x"}])"));
}

TEST_F(Acciones, ComandosDeCs2Apagados) {
    // The same command without this switch answers that the game must be in front, as the table of
    // simple actions shows, so the switch is checked before the window.
    config({{"clave", "ABC123"}, {"paginas", Json::array()}, {"cs2", {{"comandos", false}}}});
    EXPECT_EQ(servidor::ejecutar({{"accion", "cs2"}, {"valor", "say hola"}}),
              "Enciende los comandos en 🎯⚙️ (ajustes de CS2)");
}

TEST_F(Acciones, MacroHaceSusPasosEnOrdenConSusPausas) {
    // All four steps count towards the total, but only two leave a mark in the record: the wait
    // and the volume step add nothing to it.
    Json m = Json::parse(R"({"accion": "macro", "texto": "Directo", "pasos": [
        {"accion": "web", "valor": "https://a.example"},
        {"accion": "esperar", "valor": "150"},
        {"accion": "volumen", "valor": "40"},
        {"accion": "tecla", "valor": "f1"}]})");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(servidor::ejecutar(m), "Directo: 4 pasos hechos");
    // The wait is in milliseconds. Only the lower limit is checked, since a busy machine may take
    // longer, and the steady clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    EXPECT_EQ(acciones(),
              Json::parse(R"([{"que": "web", "url": "https://a.example"}, {"que": "tecla", "tecla": "f1"}])"));

    // The dispatcher limits no count of steps: that is the pages' validation.
    Json larga = {{"accion", "macro"}, {"pasos", Json::array()}};
    for (int i = 0; i < 31; ++i) larga["pasos"].push_back({{"accion", "esperar"}, {"valor", "0"}});
    EXPECT_EQ(servidor::ejecutar(larga), "Macro: 31 pasos hechos");
    // Missing steps count as an empty list, and both a missing and an empty "texto" give the name
    // "Macro". The "abrir" action differs, as it keeps an empty text.
    EXPECT_EQ(servidor::ejecutar(Json::parse(R"({"accion": "macro"})")), "Macro: 0 pasos hechos");
    EXPECT_EQ(servidor::ejecutar(Json::parse(R"({"accion": "macro", "texto": "", "pasos": []})")),
              "Macro: 0 pasos hechos");
}

TEST_F(Acciones, UnPasoQueFallaParaLaMacro) {
    // Each bad step sits between key "a" and key "b". Only "a" is recorded: the macro stops at the
    // first failure, and the steps already done are not undone. A wait must have a value that is
    // wholly a number, so neither "1.5s" nor a missing value is read as some default.
    for (const char* paso : {R"({"valor": "x"})", R"({"accion": "esperar", "valor": "1.5s"})",
                             R"({"accion": "esperar"})", R"({"accion": "volumen", "valor": "mucho"})"}) {
        olvidar_acciones();
        Json m = Json::parse(R"({"accion": "macro", "pasos": [{"accion": "tecla", "valor": "a"}]})");
        m["pasos"].push_back(Json::parse(paso));
        m["pasos"].push_back(Json::parse(R"({"accion": "tecla", "valor": "b"})"));
        std::string r = servidor::correr_boton(m);
        // rfind with position 0 can match only at the start, so it tests for the prefix.
        EXPECT_EQ(r.rfind("Error: ", 0), 0u) << paso << " → " << r;
        EXPECT_EQ(acciones(), Json::parse(R"([{"que": "tecla", "tecla": "a"}])")) << paso;
    }
}

TEST_F(Acciones, PulsacionDeBoton) {
    // Pairs harmless and dangerous presses in both directions, and repeats the id "b1" with a
    // different action to show which button is taken.
    botones(Json::parse(R"([
        {"id": "b1", "accion": "web", "valor": "https://uno.example", "texto": "Uno"},
        {"id": "apagar", "accion": "sistema", "valor": "apagar", "texto": "Apagar",
         "larga": {"accion": "sistema", "valor": "bloquear"}},
        {"id": "largo", "accion": "tecla", "valor": "a", "texto": "Tres",
         "larga": {"accion": "macro", "pasos": [{"accion": "tecla", "valor": "x"}, {"accion": "tecla", "valor": "y"},
                                                 {"accion": "sistema", "valor": "reiniciar"}]}},
        {"id": "nolarga", "accion": "tecla", "valor": "z"},
        {"id": "bloq", "accion": "sistema", "valor": "bloquear"},
        {"id": "b1", "accion": "tecla", "valor": "segundo"}])"));
    // An unknown id, a missing id and an id in another case all give an empty answer and no
    // action, not an error.
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "nadie"}}), "");
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}}), "");
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "B1"}}), "");
    EXPECT_TRUE(acciones().empty());

    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "b1"}}), "Web abierta");
    EXPECT_EQ(acciones("web").size(), 1u);
    EXPECT_TRUE(acciones("tecla").empty());  // the first button with the id wins

    olvidar_acciones();
    // The first press only asks; the dangerous action needs a second message with "confirmado":
    // true. No pending state is needed from the first one, as the confirmed long press of "largo"
    // below comes with the same data in its own message.
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "apagar"}}), "Confírmalo en la tablet");
    EXPECT_TRUE(acciones().empty());
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "apagar"}, {"confirmado", true}}),
              "El PC se apagará en 30 segundos");
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "energia", "accion": "apagar", "segundos": 30}])"));

    // A harmless long press of a dangerous button runs at once; a dangerous
    // long press of a harmless button waits for the confirmation.
    olvidar_acciones();
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "apagar"}, {"larga", true}}), "PC bloqueado");
    // One dangerous step, here the restart at the end, makes the whole macro wait. The record
    // still holds just the lock from the line before, so the harmless steps "x" and "y" were not
    // run ahead of the confirmation.
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "largo"}, {"larga", true}}), "Confírmalo en la tablet");
    EXPECT_EQ(acciones().size(), 1u);
    // The long press has no "texto" of its own, so the macro is announced with the button's,
    // "Tres".
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "largo"}, {"larga", true}, {"confirmado", true}}),
              "Tres: 3 pasos hechos");
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "largo"}}), "Tecla a");
    // A long press on a button without "larga" does what a short press does.
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "nolarga"}, {"larga", true}}), "Tecla z");
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "bloq"}}), "PC bloqueado");
}

TEST_F(Acciones, ElIdDeLaPulsacionSeLeeComoTexto) {
    // The stored ids are the texts that pressed ids are turned into: 5 becomes "5", true becomes
    // "True" with a capital, and a missing or null id becomes "".
    botones(Json::parse(R"([
        {"id": "5", "accion": "tecla", "valor": "cinco"},
        {"id": "-2", "accion": "tecla", "valor": "menos dos"},
        {"id": "1.5", "accion": "tecla", "valor": "uno y medio"},
        {"id": "True", "accion": "tecla", "valor": "verdad"},
        {"id": "", "accion": "tecla", "valor": "sin id"},
        {"id": 7, "accion": "tecla", "valor": "numero guardado"}])"));
    // 5.0 does not find "5": a decimal number is not shortened to a whole one. The last rows show
    // that only the pressed id is converted, never the stored one.
    const std::pair<const char*, const char*> casos[] = {
        {R"({"id": 5})", "Tecla cinco"},
        {R"({"id": "5"})", "Tecla cinco"},
        {R"({"id": -2})", "Tecla menos dos"},
        {R"({"id": 1.5})", "Tecla uno y medio"},
        {R"({"id": true})", "Tecla verdad"},
        {R"({})", "Tecla sin id"},
        {R"({"id": null})", "Tecla sin id"},
        {R"({"id": 5.0})", ""},
        // An id stored as a number is found by no press.
        {R"({"id": 7})", ""},
        {R"({"id": "7"})", ""},
    };
    for (const auto& [mensaje, texto] : casos) EXPECT_EQ(servidor::boton(Json::parse(mensaje)), texto) << mensaje;
}

TEST_F(Acciones, RegistroDeLaPulsacionLarga) {
    Json b = Json::parse(
        R"({"id": "x", "accion": "tecla", "valor": "a", "texto": "Botón", "larga": {"accion": "web", "valor": "u"}})");
    // The long action replaces the button's, the id is left out, and the button's "texto" is taken
    // over because "larga" has none.
    EXPECT_EQ(servidor::registro_de_pulsacion(b, {{"larga", true}}),
              Json::parse(R"({"texto": "Botón", "accion": "web", "valor": "u"})"));
    b["larga"]["texto"] = "Largo";
    EXPECT_EQ(servidor::registro_de_pulsacion(b, {{"larga", true}})["texto"], "Largo");
    b.erase("texto");
    b["larga"].erase("texto");
    // With no text on either side the key is still present, holding "".
    EXPECT_EQ(servidor::registro_de_pulsacion(b, {{"larga", true}})["texto"], "");
    // For a short press the button comes back whole, with its id and its "larga" part.
    EXPECT_EQ(servidor::registro_de_pulsacion(b, {{"larga", false}}), b);
}

TEST_F(Acciones, SinPaginasLaPulsacionFalla) {
    // A document without "paginas" is an error, while an id that is not found in existing pages
    // gives just an empty answer.
    config({{"clave", "ABC123"}});
    EXPECT_THROW(servidor::boton({{"tipo", "boton"}, {"id", "x"}}), ErrorValidacion);
}

TEST_F(Acciones, MusicaUsaLaTeclaDeRespaldo) {
    // This desktop has been given no player, so each order becomes a media key. "siguiente" and
    // "anterior" are translated; "playpause" and "volumemute" already are key names and pass
    // unchanged.
    servidor::controlar_musica("siguiente");
    servidor::controlar_musica("anterior");
    servidor::controlar_musica("playpause");
    servidor::controlar_musica("volumemute");
    EXPECT_EQ(acciones(),
              Json::parse(R"([{"que": "tecla", "tecla": "nexttrack"}, {"que": "tecla", "tecla": "prevtrack"},
        {"que": "tecla", "tecla": "playpause"}, {"que": "tecla", "tecla": "volumemute"}])"));
}

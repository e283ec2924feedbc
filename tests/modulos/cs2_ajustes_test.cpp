/*
 * Checks the game module's settings section and its search for the game's folder. Most settings
 * tests send data one way: validar_ajustes takes a change plus the current settings and throws
 * ErrorValidacion or returns the section to store, with keys and passwords protected; that result
 * is wrapped under "cs2" and given to ajustes, which reads it back in plain form. para_tablet then
 * turns the plain settings into a view without the secrets. Reading is lenient and falls back to
 * defaults, while validating refuses bad input with a message for the user. The folder tests build
 * small Steam trees in a temporary home and ask cs2 what it finds there.
 */
#include <gtest/gtest.h>

#include <string>

#include "comun/secretos.hpp"
#include "comun/usuario_temporal.hpp"
#include "modulos/cs2.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
using kestrin::pruebas::UsuarioTemporal;

namespace {

// Both keys are inside the accepted length of 16 to 64 characters. This one has 32 and the next
// has 36, counting its hyphens, which pass as well.
const std::string CLAVE_STEAM = "ABCDEF0123456789ABCDEF0123456789";
const std::string CLAVE_FACEIT = "1234abcd-12ab-34cd-56ef-1234567890ab";

// Takes the section as JSON text so that a case can make it any kind of value, null included, and
// not just an object.
Json doc(const char* cs2) { return Json{{"cs2", Json::parse(cs2)}}; }

// Gives the refusal's text, or an empty text when the change is accepted, so one EXPECT_EQ covers
// both outcomes. Any exception of another type passes through and fails the test.
std::string mensaje(const Json& cambios, const Json& actuales) {
    try {
        cs2::validar_ajustes(cambios, actuales);
    } catch (const ErrorValidacion& e) {
        return e.what();
    }
    return "";
}

// The entries carry a code and nothing else, which is enough for the validator, so in the limit
// tests only their number matters: 40 pass, 41 are refused, and 45 are cut when read.
Json miras(std::size_t n) {
    Json l = Json::array();
    for (std::size_t i = 0; i < n; ++i) l.push_back({{"codigo", "CSGO-abcde-fghij"}});
    return l;
}

}  // namespace

// A section of the wrong kind, or a field of the wrong kind inside a good section, reads as its
// default and does not throw. A damaged settings file therefore still gives a complete set of
// fields.
TEST(Cs2Ajustes, SinSeccionTodoPorDefecto) {
    const Json esperado = Json::parse(R"({
        "comandos": true, "efectos": true, "bomba": false, "vibrar": true, "obs_ace": false,
        "ef_flash": true, "ef_golpe": true, "ef_vida": true, "ef_fuego": true, "ef_ronda": true,
        "vib_bomba": true, "vib_ronda": true, "vib_golpe": false, "tecla": "F13", "miras": [],
        "servidores": [], "perfiles": {}, "fuerza": "normal", "steamid": "", "claves": {}})");
    // The first five cases replace the whole section. The last one is an object whose fields have
    // the wrong kinds, so each of those fields has to fall back separately.
    for (const char* c : {"null", "{}", "5", "\"x\"", "[1]",
                          R"({"miras": 5, "servidores": {"a": 1}, "perfiles": [1], "claves": "k", "tecla": 3})"}) {
        EXPECT_EQ(cs2::ajustes(doc(c)), esperado) << c;
        EXPECT_EQ(cs2::ajustes(doc(c)).dump(), esperado.dump()) << c;  // key order too
    }
    // Here the document has no "cs2" key at all, unlike the null case above.
    EXPECT_EQ(cs2::ajustes(Json::object()), esperado);
}

// Reading cuts or drops what is out of range instead of refusing it: each odd value put in g below
// has its outcome checked after the single call to ajustes.
TEST(Cs2Ajustes, LimitesAlLeer) {
    Json g = Json::object();
    g["miras"] = miras(45);
    // Entries that are not objects go and the rest close up in order. The two kept come out
    // exactly as stored, with no address or password field added.
    g["servidores"] = Json::array({{{"nombre", "a"}}, "texto", 3, {{"nombre", "b"}}});
    g["tecla"] = "F1";
    g["steamid"] = "7656119800000000";  // 16 digits
    // The two maps know different names: "leetify" is dropped here as a key but kept below as a
    // profile. Keys are cut at 100 characters and profiles at 300.
    g["claves"] = {{"leetify", "x"}, {"faceit", std::string(120, 'f')}};
    g["perfiles"] = {{"leetify", std::string(400, 'l')}, {"otro", "https://x"}, {"steam", 5}};
    g["fuerza"] = "brutal";
    // Switches go by whether the value is empty, not by its meaning: the text "no" is not empty
    // and gives true, while 0 and an empty list give false.
    g["bomba"] = "no";
    g["comandos"] = 0;
    g["efectos"] = Json::array();
    g["desconocido"] = true;
    Json a = cs2::ajustes(Json{{"cs2", g}});
    EXPECT_EQ(a["miras"].size(), 40u);
    EXPECT_EQ(a["servidores"], Json::parse(R"([{"nombre": "a"}, {"nombre": "b"}])"));
    EXPECT_EQ(a["tecla"], "F13");
    EXPECT_EQ(a["steamid"], "");
    EXPECT_EQ(a["claves"], Json({{"faceit", std::string(100, 'f')}}));
    EXPECT_EQ(a["perfiles"], Json({{"leetify", std::string(300, 'l')}, {"steam", "5"}}));
    EXPECT_EQ(a["fuerza"], "normal");
    EXPECT_EQ(a["bomba"], true);
    EXPECT_EQ(a["comandos"], false);
    EXPECT_EQ(a["efectos"], false);
    EXPECT_FALSE(a.contains("desconocido"));

    // An account number stored as a JSON number comes back as text with its last digit intact. It
    // is above 2^53, so passing it through a double would change it.
    EXPECT_EQ(cs2::ajustes(doc(R"({"steamid": 76561198000000001, "tecla": "PAUSE", "fuerza": "fuerte"})"))["steamid"],
              "76561198000000001");
    EXPECT_EQ(cs2::ajustes(doc(R"({"tecla": "PAUSE"})"))["tecla"], "PAUSE");
}

// What goes to the tablet says which secrets are set but does not contain them. The settings make
// the full trip first, so para_tablet gets keys and passwords in plain form, as the program would
// hand them over.
TEST(Cs2Ajustes, ParaTabletSinClaves) {
    // Has to exist before anything is protected and live until it has been read back, because
    // values protected under one user do not open under another.
    UsuarioTemporal u;
    Json actuales = cs2::ajustes(Json::object());
    Json guardado =
        cs2::validar_ajustes(Json{{"claves", {{"steam", CLAVE_STEAM}, {"faceit", CLAVE_FACEIT}}},
                                  {"servidores", Json::array({{{"direccion", "1.2.3.4:27015"}, {"clave", "pase"}}})}},
                             actuales);
    Json datos = cs2::ajustes(Json{{"cs2", guardado}});
    // Kept to show that para_tablet works on its own copy: the caller's settings must still hold
    // the keys afterwards.
    const Json copia = datos;
    Json t = cs2::para_tablet(datos);
    EXPECT_EQ(datos, copia);
    EXPECT_FALSE(t.contains("claves"));
    // The order does not follow the input, where steam came first.
    EXPECT_EQ(t["claves_puestas"], Json::array({"faceit", "steam"}));
    // The replacement list goes at the end and the other fields keep their places, so "comandos"
    // is still first.
    EXPECT_EQ((--t.end()).key(), "claves_puestas");
    EXPECT_EQ(t.begin().key(), "comandos");
    // Searching the whole text finds a secret under whatever field it might have been left, which
    // checking known fields would miss.
    const std::string texto = t.dump();
    EXPECT_EQ(texto.find(CLAVE_STEAM), std::string::npos);
    EXPECT_EQ(texto.find(CLAVE_FACEIT), std::string::npos);
    // Nor a server's password: only whether one is set.
    EXPECT_EQ(texto.find("pase"), std::string::npos);
    // The server was given without a name, so its address serves as one. "clave_puesta" takes the
    // place of "clave".
    EXPECT_EQ(t["servidores"], Json::parse(R"([{"nombre": "1.2.3.4:27015", "direccion": "1.2.3.4:27015",
                                               "clave_puesta": true}])"));

    // With no keys the list is present and empty, so the tablet need not handle a missing field.
    EXPECT_EQ(cs2::para_tablet(cs2::ajustes(Json::object()))["claves_puestas"], Json::array());
}

// Follows server passwords through a whole exchange with the tablet, which sees only a flag for
// each server and sends the list back without the texts.
TEST(Cs2Ajustes, ContrasenasDeServidorSeQuedanEnElPc) {
    UsuarioTemporal u;
    // The server without a password sits between two that have one, so a lookup that skipped empty
    // ones would return the wrong text for position 2.
    Json guardado = cs2::validar_ajustes(Json::parse(R"({"servidores": [
        {"nombre": "Liga", "direccion": "1.2.3.4:27015", "clave": "pase-liga"},
        {"nombre": "Abierto", "direccion": "5.6.7.8:27015", "clave": ""},
        {"nombre": "Amigos", "direccion": "9.9.9.9:1", "clave": "pase-amigos"}]})"),
                                         cs2::ajustes(Json::object()));
    const Json datos = cs2::ajustes(Json{{"cs2", guardado}});
    const Json t = cs2::para_tablet(datos);
    for (const auto& s : t["servidores"]) EXPECT_FALSE(s.contains("clave")) << s.dump();
    EXPECT_EQ(t["servidores"][0]["clave_puesta"], true);
    EXPECT_EQ(t["servidores"][1]["clave_puesta"], false);

    // The PC has each one by position, for the connect link.
    EXPECT_EQ(cs2::clave_de_servidor(datos, 0), "pase-liga");
    EXPECT_EQ(cs2::clave_de_servidor(datos, 1), "");
    EXPECT_EQ(cs2::clave_de_servidor(datos, 2), "pase-amigos");
    // Both ends are covered: -1, and 3, which is the first position past a list of three. Out of
    // range gives an empty text, the same answer as a server without a password.
    for (std::int64_t fuera : {-1, 3, 1000}) EXPECT_EQ(cs2::clave_de_servidor(datos, fuera), "") << fuera;
    EXPECT_EQ(cs2::clave_de_servidor(cs2::ajustes(Json::object()), 0), "");

    // The tablet sends its list back reordered, one server renamed, one
    // removed and one added: the stored passwords follow their addresses,
    // a typed one replaces, an empty one clears.
    Json lista = t["servidores"];
    // The new order is Amigos, Liga, Abierto. None of these entries has a "clave" field, and that
    // absence is what asks the validator to look up the stored password by address.
    Json vuelta = Json::array({lista[2], lista[0], lista[1]});
    vuelta[1]["nombre"] = "Liga nueva";
    vuelta[2]["clave"] = "pase-nuevo";
    vuelta.push_back({{"direccion", "2.2.2.2:2"}, {"clave_puesta", true}});  // nothing stored there
    Json nuevo = cs2::validar_ajustes(Json{{"servidores", vuelta}}, datos);
    const Json leido = cs2::ajustes(Json{{"cs2", nuevo}});
    // The result follows the order sent, not the stored one. The added server ends with an empty
    // password, because its flag by itself brings none.
    EXPECT_EQ(leido["servidores"], Json::parse(R"([
        {"nombre": "Amigos", "direccion": "9.9.9.9:1", "clave": "pase-amigos"},
        {"nombre": "Liga nueva", "direccion": "1.2.3.4:27015", "clave": "pase-liga"},
        {"nombre": "Abierto", "direccion": "5.6.7.8:27015", "clave": "pase-nuevo"},
        {"nombre": "2.2.2.2:2", "direccion": "2.2.2.2:2", "clave": ""}])"));
    // A "clave" that is present wins even when empty: the stored "pase-amigos" is cleared although
    // the flag still says that one is set.
    Json borrada = cs2::validar_ajustes(
        Json::parse(R"({"servidores": [{"direccion": "9.9.9.9:1", "clave": "", "clave_puesta": true}]})"), leido);
    EXPECT_EQ(cs2::ajustes(Json{{"cs2", borrada}})["servidores"][0]["clave"], "");
}

// Each refusal is compared by its whole text, since that is what the user reads. The current
// settings are the defaults, so the only cause can be the change itself.
TEST(Cs2Ajustes, CambiosRechazados) {
    UsuarioTemporal u;
    const Json act = cs2::ajustes(Json::object());
    const std::string PASS = "La contraseña del servidor no puede tener espacios ni / ; \" ";
    // A bad account together with a bad key name reports the account, so steamid is checked before
    // tecla. Crosshair codes are cleaned before being measured: "!!!" leaves nothing and counts as
    // no code, while "!!!---" leaves three hyphens and is too short. Unknown or badly written
    // crosshair values are dropped first, so an entry with only those has nothing left. A null
    // server counts as an empty address, but a number in its place is malformed.
    const std::pair<const char*, std::string> casos[] = {
        {R"([])", "Ajustes mal formados"},
        {R"("x")", "Ajustes mal formados"},
        {R"({"steamid": " 76561198000000001"})", "Cuenta de Steam no válida"},
        {R"({"steamid": "7656119800000000"})", "Cuenta de Steam no válida"},
        {R"({"steamid": true})", "Cuenta de Steam no válida"},
        {R"({"steamid": "x", "tecla": "F1"})", "Cuenta de Steam no válida"},
        {R"({"tecla": "F1"})", "Tecla no válida"},
        {R"({"tecla": null})", "Tecla no válida"},
        {R"({"miras": null})", "Demasiadas miras"},
        {R"({"miras": {}})", "Demasiadas miras"},
        {R"({"miras": [{"codigo": "ab-cd!!efg#h"}]})", "Ese código de mira es demasiado corto"},
        {R"({"miras": [{"codigo": "!!!---"}]})", "Ese código de mira es demasiado corto"},
        {R"({"miras": [{"codigo": "!!!"}]})", "Una mira necesita un código o sus valores"},
        {R"({"miras": [5]})", "Una mira necesita un código o sus valores"},
        {R"({"miras": [{"valores": {"cl_crosshairsize": "1e3", "sv_cheats": "1"}}]})",
         "Una mira necesita un código o sus valores"},
        {R"({"miras": [{"valores": [1]}]})", "Ajustes mal formados"},
        {R"({"servidores": null})", "Demasiados servidores"},
        {R"({"servidores": [{"direccion": "1.2.3.4"}]})", "Dirección no válida: 1.2.3.4 (pon ip:puerto)"},
        {R"({"servidores": [{"direccion": "host:123456"}]})", "Dirección no válida: host:123456 (pon ip:puerto)"},
        {R"({"servidores": [{"direccion": "a b:1"}]})", "Dirección no válida: a b:1 (pon ip:puerto)"},
        {R"({"servidores": [null]})", "Dirección no válida:  (pon ip:puerto)"},
        {R"({"servidores": [7]})", "Ajustes mal formados"},
        {R"({"servidores": [{"direccion": "1.2.3.4:1", "clave": "a b"}]})", PASS},
        {R"({"servidores": [{"direccion": "1.2.3.4:1", "clave": "a;b"}]})", PASS},
        {R"({"servidores": [{"direccion": "1.2.3.4:1", "clave": "a\"b"}]})", PASS},
        {R"({"servidores": [{"direccion": "1.2.3.4:1", "clave": "a\\b"}]})", PASS},
        {R"({"claves": {"steam": "ABCDEF012345678"}})", "Esa clave no tiene buena pinta: cópiala entera de la web"},
        {R"({"claves": {"faceit": "ABCDEF0123456789!"}})", "Esa clave no tiene buena pinta: cópiala entera de la web"},
        {R"({"claves": 5})", "Ajustes mal formados"},
        {R"({"perfiles": {"steam": "http://steamcommunity.com/id/x"}})",
         "Los perfiles tienen que ser enlaces https://"},
        {R"({"perfiles": [1]})", "Ajustes mal formados"},
    };
    // The change is printed on failure, because the same message serves several cases.
    for (const auto& [cambios, esperado] : casos) EXPECT_EQ(mensaje(Json::parse(cambios), act), esperado) << cambios;

    Json muchas = Json{{"miras", miras(41)}};
    EXPECT_EQ(mensaje(muchas, act), "Demasiadas miras");
    // One character over the limit of 64; ClavesYContrasenasProtegidas has the accepted lengths,
    // 16 and 64.
    Json largo = Json{{"claves", {{"steam", std::string(65, 'a')}}}};
    EXPECT_EQ(mensaje(largo, act), "Esa clave no tiene buena pinta: cópiala entera de la web");
    Json servidores = Json{{"servidores", Json::array()}};
    // The entries are well formed, so their number is the only thing left to refuse.
    for (int i = 0; i < 31; ++i) servidores["servidores"].push_back({{"direccion", "h:1"}});
    EXPECT_EQ(mensaje(servidores, act), "Demasiados servidores");
    // A long bad address is named by its first 60 characters.
    Json dir = Json{{"servidores", Json::array({{{"direccion", std::string(70, 'x')}}})}};
    EXPECT_EQ(mensaje(dir, act), "Dirección no válida: " + std::string(60, 'x') + " (pon ip:puerto)");
}

// Covers what an accepted change does: which fields it touches, how values are tidied, and which
// odd ones are ignored without an error.
TEST(Cs2Ajustes, CambiosAceptados) {
    UsuarioTemporal u;
    // Starts from values other than the defaults, so a field kept from the current settings can be
    // told from one reset to its default.
    Json act = cs2::ajustes(doc(R"({"fuerza": "suave", "steamid": "76561198000000001",
        "perfiles": {"steam": "https://s", "leetify": "https://l", "faceit": "https://f"}})"));
    // An empty change returns the same section. The two can be compared directly because there are
    // no keys or passwords here, which would come back protected.
    EXPECT_EQ(cs2::validar_ajustes(Json::object(), act), act);

    // "claves_puestas" exists only in the tablet's view and is dropped, so the tablet may send it
    // back. An unknown "fuerza" is not an error and leaves the current "suave", not the default
    // "normal", whereas an unknown "tecla" is refused.
    Json n = cs2::validar_ajustes(Json::parse(R"({"bomba": 1, "comandos": "", "claves_puestas": ["steam"],
        "fuerza": "brutal", "tecla": "F24", "steamid": 76561198000000002})"),
                                  act);
    EXPECT_EQ(n["bomba"], true);
    EXPECT_EQ(n["comandos"], false);
    EXPECT_FALSE(n.contains("claves_puestas"));
    EXPECT_EQ(n["fuerza"], "suave");
    EXPECT_EQ(n["tecla"], "F24");
    EXPECT_EQ(n["steamid"], "76561198000000002");
    // An empty text and null both clear the account, although other texts that are not an account
    // number are refused.
    EXPECT_EQ(cs2::validar_ajustes(Json{{"steamid", ""}}, act)["steamid"], "");
    EXPECT_EQ(cs2::validar_ajustes(Json{{"steamid", nullptr}}, act)["steamid"], "");
    EXPECT_EQ(cs2::validar_ajustes(Json{{"fuerza", "fuerte"}}, act)["fuerza"], "fuerte");

    EXPECT_EQ(cs2::validar_ajustes(Json{{"miras", miras(40)}}, act)["miras"].size(), 40u);
    Json m = cs2::validar_ajustes(Json::parse(R"({"miras": [
        {"nombre": "", "codigo": " CSGO-ab#cd-efghi ", "valores": null},
        {"nombre": "Mi mira de siempre, con nombre larguísimo!", "valores": {"cl_crosshairsize": "1e3",
         "cl_crosshairdot": "TRUE", "cl_crosshair_t": "true", "cl_crosshairgap": "-1.5000000000000",
         "sv_cheats": "1", "cl_crosshairalpha": 200, "cl_crosshairstyle": true}}]})"),
                                  act)["miras"];
    // Blanks around the code and the "#" inside it are removed, an empty name becomes "Mira", and
    // null values leave no "valores" field.
    EXPECT_EQ(m[0], Json::parse(R"({"nombre": "Mira", "codigo": "CSGO-abcd-efghi"})"));
    // The name is cut to 40 characters, not bytes: the "í" takes two bytes and counts as one. Of
    // the values, "1e3", "TRUE" in capitals, the boolean and the unknown sv_cheats are dropped,
    // the number 200 becomes text, and the long decimal is cut to 12 characters.
    EXPECT_EQ(m[1], Json::parse(R"({"nombre": "Mi mira de siempre, con nombre larguísim", "valores":
        {"cl_crosshair_t": "true", "cl_crosshairgap": "-1.500000000", "cl_crosshairalpha": "200"}})"));

    Json s = cs2::validar_ajustes(Json::parse(R"({"servidores": [
        {"direccion": "  mi-servidor.example:27015 "},
        {"nombre": "Casa", "direccion": "10.0.0.2:1", "clave": ""}]})"),
                                  act)["servidores"];
    // The name is filled in from the address after trimming, so it has no blanks around it either.
    EXPECT_EQ(s[0]["nombre"], "mi-servidor.example:27015");
    EXPECT_EQ(s[0]["direccion"], "mi-servidor.example:27015");
    EXPECT_EQ(s[0]["clave"], "");
    EXPECT_EQ(s[1], Json::parse(R"({"nombre": "Casa", "direccion": "10.0.0.2:1", "clave": ""})"));

    Json p = cs2::validar_ajustes(Json::parse(R"({"perfiles": {"steam": " https://otro ", "faceit": "", "x": "y"}})"),
                                  act)["perfiles"];
    // The map sent replaces the stored one as a whole: leetify was set before, is not in the
    // change, and is gone. An empty link removes its entry, and the unknown "x" is ignored without
    // its value being checked.
    EXPECT_EQ(p, Json({{"steam", "https://otro"}}));
}

// Secrets are stored protected and read back plain, and a change that does not touch them must not
// lose them.
TEST(Cs2Ajustes, ClavesYContrasenasProtegidas) {
    UsuarioTemporal u;
    Json act = cs2::ajustes(Json::object());
    // The blanks around the key are trimmed before storing, as the reading below shows. "leetify"
    // takes no key, so its one-letter value is ignored rather than refused as too short.
    Json guardado =
        cs2::validar_ajustes(Json{{"claves", {{"steam", " " + CLAVE_STEAM + " "}, {"leetify", "x"}}},
                                  {"servidores", Json::array({{{"direccion", "h:1"}, {"clave", "pase-secreto"}}})}},
                             act);
    const std::string texto = guardado.dump();
    EXPECT_EQ(texto.find(CLAVE_STEAM), std::string::npos);
    EXPECT_EQ(texto.find("pase-secreto"), std::string::npos);
    EXPECT_FALSE(guardado["claves"].contains("leetify"));
    // Goes beyond the missing plain text: the stored value must be one that the secrets module
    // itself recognises as protected.
    EXPECT_TRUE(secretos::protegido(guardado["claves"]["steam"].get<std::string>()));

    Json leido = cs2::ajustes(Json{{"cs2", guardado}});
    EXPECT_EQ(leido["claves"], Json({{"steam", CLAVE_STEAM}}));
    EXPECT_EQ(leido["servidores"][0]["clave"], "pase-secreto");

    // "***" keeps the key, the empty text removes it, 16 and 64 characters are fine.
    Json otra = cs2::validar_ajustes(Json{{"claves", {{"steam", "***"}, {"faceit", std::string(64, 'F')}}}}, leido);
    EXPECT_EQ(cs2::ajustes(Json{{"cs2", otra}})["claves"],
              Json({{"steam", CLAVE_STEAM}, {"faceit", std::string(64, 'F')}}));
    // Starts again from leido and not from the previous result, so the two changes do not depend
    // on each other.
    Json sin = cs2::validar_ajustes(Json{{"claves", {{"steam", ""}, {"faceit", std::string(16, 'F')}}}}, leido);
    EXPECT_EQ(cs2::ajustes(Json{{"cs2", sin}})["claves"], Json({{"faceit", std::string(16, 'F')}}));

    // A plain key or password found in the file is read, and protected at the next change.
    Json plano = doc(R"({"claves": {"steam": "PLANO0123456789ABC"},
                         "servidores": [{"nombre": "a", "direccion": "h:1", "clave": "visible"}]})");
    Json a = cs2::ajustes(plano);
    EXPECT_EQ(a["claves"]["steam"], "PLANO0123456789ABC");
    EXPECT_EQ(a["servidores"][0]["clave"], "visible");
    // The change is only about the bomb switch, yet the whole section is protected again on its
    // way out. That is how plain values written by hand stop being plain.
    Json despues = cs2::validar_ajustes(Json{{"bomba", true}}, a);
    EXPECT_EQ(despues.dump().find("PLANO0123456789ABC"), std::string::npos);
    EXPECT_EQ(despues.dump().find("visible"), std::string::npos);
    EXPECT_EQ(cs2::ajustes(Json{{"cs2", despues}})["claves"]["steam"], "PLANO0123456789ABC");

    // Protected by another user: the key reads as absent, a password as empty.
    UsuarioTemporal otro;
    Json ajeno = cs2::ajustes(Json{{"cs2", guardado}});
    EXPECT_EQ(ajeno["claves"], Json::object());
    EXPECT_EQ(ajeno["servidores"][0]["clave"], "");
}

// ---- The game's folder ----

namespace {

// Builds Steam trees under a temporary home. Each test gets a new fixture and so starts without
// Steam; biblioteca adds a library, complete or not, and lista writes the file in which Steam
// names the others.
class Cs2Carpeta : public ::testing::Test {
protected:
    UsuarioTemporal u;
    // This and segunda are the two places in the home where cs2::steam is expected to find Steam.
    std::filesystem::path propia() const { return u.casa() / ".steam" / "steam"; }
    std::filesystem::path segunda() const { return u.casa() / ".local" / "share" / "Steam"; }
    static std::filesystem::path cfg(const std::filesystem::path& b) {
        return b / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "cfg";
    }
    // The manifest and the cfg folder are separate switches because a library can have the first
    // without the second, and such a library must be passed over. The "steamapps" folder is made
    // in any case.
    static void biblioteca(const std::filesystem::path& b, bool manifiesto, bool carpeta) {
        std::filesystem::create_directories(b / "steamapps");
        if (manifiesto) pruebas::escribir(b / "steamapps" / "appmanifest_730.acf", "\"AppState\" {}");
        if (carpeta) std::filesystem::create_directories(cfg(b));
    }
    static void lista(const std::filesystem::path& steam, const std::string& texto) {
        pruebas::escribir(steam / "steamapps" / "libraryfolders.vdf", texto);
    }
    // Writes one "path" line as Steam does, with backslashes doubled: a folder called bi\blio goes
    // in as bi\\blio, and the reader has to undo it.
    static std::string entrada(const std::filesystem::path& p) {
        std::string s;
        for (char c : p.string()) {
            s.push_back(c);
            if (c == '\\') s.push_back('\\');
        }
        return "\t\t\"path\"\t\t\"" + s + "\"\n";
    }
};

}  // namespace

TEST_F(Cs2Carpeta, SinSteamNoEstaInstalado) {
    EXPECT_EQ(cs2::steam(), std::nullopt);
    EXPECT_EQ(cs2::carpeta_cfg(), std::nullopt);
    EXPECT_FALSE(cs2::instalado());
    // Steam without the game.
    biblioteca(propia(), false, false);
    // The first answer was not remembered: the same call now finds the folder created since. Steam
    // being there does not make the game installed.
    EXPECT_EQ(cs2::steam(), propia());
    EXPECT_FALSE(cs2::instalado());
}

// There is no libraryfolders.vdf here, so Steam's own folder must be searched without the help of
// the list.
TEST_F(Cs2Carpeta, LaCarpetaPropiaDeSteam) {
    biblioteca(propia(), true, true);
    EXPECT_EQ(cs2::carpeta_cfg(), cfg(propia()));
    EXPECT_TRUE(cs2::instalado());
}

TEST_F(Cs2Carpeta, SoloLaSegundaCarpeta) {
    biblioteca(segunda(), true, true);
    EXPECT_EQ(cs2::steam(), segunda());
    EXPECT_EQ(cs2::carpeta_cfg(), cfg(segunda()));
}

TEST_F(Cs2Carpeta, BibliotecasDeLaLista) {
    biblioteca(propia(), false, false);
    // Has the manifest but no cfg folder, so it must not end the search even though it comes
    // earlier in the list.
    const auto sin_cfg = u.carpeta / "juegos" / "sin cfg";
    const auto primera = u.carpeta / "juegos" / "bi\\blio";  // a backslash, doubled in the list
    const auto otra = u.carpeta / "juegos" / "otra";
    biblioteca(sin_cfg, true, false);
    biblioteca(primera, true, true);
    biblioteca(otra, true, true);
    // The entry with no blank between key and value must not stop the reading of those after it.
    // Both primera and otra are complete, so finding primera shows that the order of the list
    // decides.
    lista(propia(), "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n" + entrada(propia()) + entrada(sin_cfg) +
                        "\t\t\"path\"\"sin blanco\"\n" + entrada(primera) + entrada(otra) + "\t}\n}\n");
    EXPECT_EQ(cs2::carpeta_cfg(), cfg(primera));

    // Steam's own folder goes before every library of the list.
    biblioteca(propia(), true, true);
    EXPECT_EQ(cs2::carpeta_cfg(), cfg(propia()));
}

// A list that cannot be read must not throw: the search goes on with Steam's own folder alone. The
// first half has no game there and the second half has it.
TEST_F(Cs2Carpeta, ListaIlegibleSoloLaPropia) {
    biblioteca(propia(), false, false);
    std::filesystem::create_directories(propia() / "steamapps" / "libraryfolders.vdf");  // a folder, not a file
    EXPECT_FALSE(cs2::instalado());
    std::filesystem::remove(propia() / "steamapps" / "libraryfolders.vdf");
    biblioteca(propia(), true, true);
    std::filesystem::create_directories(propia() / "steamapps" / "libraryfolders.vdf");
    EXPECT_TRUE(cs2::instalado());
}

// The files stay the same throughout and only the backend changes, so the different answers come
// from the platform check and not from the disk.
TEST_F(Cs2Carpeta, SinPlataformaNoHaySteam) {
    biblioteca(propia(), true, true);
    plataforma::fijar_backend_para_tests(plataforma::Backend::NINGUNA);
    EXPECT_FALSE(cs2::instalado());
    // Puts the backend back as well as checking it. The EXPECT before it does not leave the test
    // when it fails, so this line is still reached.
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    EXPECT_TRUE(cs2::instalado());
}

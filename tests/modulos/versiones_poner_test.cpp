/*
 * Checks what versiones::poner writes into a configuration file when an edition is chosen: the
 * pages it adds, the functions it switches on, the backup it leaves and the input it refuses. A
 * Doc puts a starting document in a temporary folder, poner edits that file, and the test reads it
 * back from disk. Refusals are compared by message, together with the unchanged text of the file.
 */
#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "modulos/versiones.hpp"

using namespace kestrin;
using pruebas::CarpetaTemporal;

namespace {

// Stands in for the translator. The brackets show which texts went through it: "[Sistema]" did,
// the page name "OBS" did not.
std::string tr(const std::string& s) { return "[" + s + "]"; }

struct Doc {
    // Must stay declared before archivo, whose initialiser uses it; members are built in the order
    // of declaration.
    CarpetaTemporal c;
    std::filesystem::path archivo = c / "config.json";
    explicit Doc(const std::string& texto) { pruebas::escribir(archivo, texto); }
    Json leer() const { return Json::parse(pruebas::leer(archivo)); }
    // Gives one "type:name" per page, in file order, so a single comparison covers kind, name and
    // position. A page without "tipo" is listed as "botones".
    std::vector<std::string> tipos() const {
        std::vector<std::string> r;
        // Kept in a local because the loop walks a part of it; looping over leer()["paginas"]
        // directly would leave a reference into a destroyed temporary.
        const Json doc = leer();
        for (const auto& p : doc["paginas"])
            r.push_back(p.value("tipo", "botones") + ":" + p["nombre"].get<std::string>());
        return r;
    }
    std::size_t copias() const {
        // A missing folder means that no copy was made. Without this test directory_iterator would
        // throw.
        if (!std::filesystem::exists(c / "copias")) return 0;
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(c / "copias")) ++n;
        return n;
    }
};

const char* BASICO = R"({"clave": "K", "paginas": [{"nombre": "Inicio", "botones": []}]})";

// Turns a refusal into its message. Other exceptions pass through and fail the test, and a call
// that succeeds gives a text that matches none of the expected messages.
std::string fallo(const std::function<void()>& f) {
    try {
        f();
    } catch (const ErrorValidacion& e) {
        return e.what();
    }
    return "(sin fallo)";
}

}  // namespace

TEST(VersionesPoner, LoQueAnadeCadaEdicion) {
    struct Caso {
        std::string version;
        std::vector<std::string> paginas;
        std::vector<std::string> encendidas;
    };
    const std::vector<Caso> casos = {
        {"pc", {"botones:Inicio", "botones:[Sistema]"}, {"sistema"}},
        {"cs2", {"botones:Inicio"}, {"cs2"}},
        {"obs", {"botones:Inicio", "obs:OBS"}, {"obs"}},
        {"cs2_obs", {"botones:Inicio", "obs:OBS"}, {"cs2", "obs"}},
        {"streamer",
         {"botones:Inicio", "obs:OBS", "chat:[Chat]", "sonidos:[Sonidos]", "mezclador:[Mezclas]"},
         {"obs", "streamer"}},
        {"completo", {"botones:Inicio", "obs:OBS", "botones:[Sistema]"}, {"sistema", "cs2", "obs"}},
    };
    for (const auto& c : casos) {
        Doc d(BASICO);
        versiones::poner(d.archivo, c.version, true, tr);
        EXPECT_EQ(d.tipos(), c.paginas) << c.version;
        Json a = d.leer()["ajustes"];
        EXPECT_EQ(a["version"], c.version);
        for (const auto& f : c.encendidas) EXPECT_EQ(a["funciones"][f], true) << c.version << " " << f;
        // One copy per call that adds pages, however many they are: "streamer" adds four and
        // leaves one, "cs2" adds none and leaves none.
        EXPECT_EQ(d.copias(), c.paginas.size() > 1 ? 1u : 0u) << c.version;
    }
}

TEST(VersionesPoner, PaginaDeSistema) {
    Doc d(BASICO);
    versiones::poner(d.archivo, "pc", true, tr);
    Json sistema = d.leer()["paginas"][1];
    // Button pages carry no "tipo" key, which is why tipos() supplies a default.
    EXPECT_FALSE(sistema.contains("tipo"));
    ASSERT_EQ(sistema["botones"].size(), 5u);
    Json b = sistema["botones"][0];
    EXPECT_EQ(b["texto"], "[Apagar]");
    EXPECT_EQ(b["icono"], "\u23FB");
    EXPECT_EQ(b["color"], "#c0392b");
    EXPECT_EQ(b["accion"], "sistema");
    EXPECT_EQ(b["valor"], "apagar");
    EXPECT_EQ(b["id"].get<std::string>().size(), 9u);
    const char* valores[] = {"apagar", "reiniciar", "suspender", "bloquear", "no_molestar"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sistema["botones"][i]["valor"], valores[i]);
    EXPECT_EQ(sistema["botones"][4]["texto"], "[No molestar]");

    // Twice: the buttons are found, no second page and no page save.
    versiones::poner(d.archivo, "pc", true, tr);
    EXPECT_EQ(d.leer()["paginas"].size(), 2u);
    EXPECT_EQ(d.copias(), 1u);

    // With "asistente_hecho" set, the same edition adds no page and leaves no copy.
    Doc hecho(R"({"asistente_hecho": true, "paginas": [{"nombre": "Inicio"}]})");
    versiones::poner(hecho.archivo, "pc", true, tr);
    EXPECT_EQ(hecho.leer()["paginas"].size(), 1u);
    EXPECT_EQ(hecho.copias(), 0u);
}

TEST(VersionesPoner, StreamerSoloLoQueFalta) {
    // The chat page under the user's own name satisfies "streamer" and keeps its place; the three
    // missing kinds are appended after it.
    Doc d(R"({"paginas": [{"nombre": "Inicio"}, {"nombre": "Mi chat", "tipo": "chat"}]})");
    versiones::poner(d.archivo, "streamer", true, tr);
    EXPECT_EQ(d.tipos(), (std::vector<std::string>{"botones:Inicio", "chat:Mi chat", "obs:OBS", "sonidos:[Sonidos]",
                                                   "mezclador:[Mezclas]"}));

    Doc obs(R"({"paginas": [{"nombre": "Mi OBS", "tipo": "obs"}]})");
    // The existing page is recognised by its type, not by the name "OBS", so none of the three
    // calls adds a page. The last edition set is the one that remains.
    for (const char* v : {"obs", "cs2_obs", "cs2"}) versiones::poner(obs.archivo, v, true, tr);
    EXPECT_EQ(obs.copias(), 0u);
    EXPECT_EQ(obs.leer()["ajustes"]["version"], "cs2");
}

TEST(VersionesPoner, AMano) {
    Doc d(R"({"paginas": [{"nombre": "Inicio"}], "ajustes": {"funciones": {"obs": false}}})");
    // The last argument selects the by-hand mode: the edition is recorded, but no page is added
    // and no function is switched on. "streamer", absent from the document, reads false
    // afterwards.
    versiones::poner(d.archivo, "streamer", true, tr, true);
    Json doc = d.leer();
    EXPECT_EQ(doc["paginas"].size(), 1u);
    EXPECT_EQ(doc["ajustes"]["version"], "streamer");
    EXPECT_EQ(doc["ajustes"]["funciones"]["obs"], false);
    EXPECT_EQ(doc["ajustes"]["funciones"]["streamer"], false);
    EXPECT_EQ(d.copias(), 0u);
}

TEST(VersionesPoner, Rechazos) {
    Doc d(BASICO);
    const std::string antes = pruebas::leer(d.archivo);
    // Both modes must refuse alike. "PC" shows that ids are case-sensitive, and the false argument
    // says that the game is not installed.
    for (bool a_mano : {false, true}) {
        EXPECT_EQ(fallo([&] { versiones::poner(d.archivo, "", true, tr, a_mano); }), "Versión desconocida");
        EXPECT_EQ(fallo([&] { versiones::poner(d.archivo, "PC", true, tr, a_mano); }), "Versión desconocida");
        EXPECT_EQ(fallo([&] { versiones::poner(d.archivo, "cs2", false, tr, a_mano); }),
                  "No encuentro Counter-Strike 2 en este PC");
        EXPECT_EQ(fallo([&] { versiones::poner(d.archivo, "cs2_obs", false, tr, a_mano); }),
                  "No encuentro Counter-Strike 2 en este PC");
    }
    // Comparing the raw text shows that the refused calls left the file exactly as it was.
    EXPECT_EQ(pruebas::leer(d.archivo), antes);

    // Without the game, "completo" leaves cs2 as it was.
    versiones::poner(d.archivo, "completo", false, tr);
    Json f = d.leer()["ajustes"]["funciones"];
    EXPECT_EQ(f["cs2"], false);
    EXPECT_EQ(f["sistema"], true);
    EXPECT_EQ(f["obs"], true);
}

TEST(VersionesPoner, PaginasAlLimite) {
    Json doc = Json::parse(BASICO);
    // Fifty pages are still accepted, so the OBS page would be the fifty-first.
    doc["paginas"] = Json(std::vector<Json>(50, Json{{"nombre", "P"}}));
    Doc d(doc.dump());
    const std::string antes = pruebas::leer(d.archivo);
    EXPECT_EQ(fallo([&] { versiones::poner(d.archivo, "obs", true, tr); }), "Demasiadas páginas");
    EXPECT_EQ(pruebas::leer(d.archivo), antes);
}

TEST(VersionesPoner, SinListaDePaginas) {
    // A document with no "paginas" gets the list created, holding just the added page.
    Doc d(R"({"clave": "K"})");
    versiones::poner(d.archivo, "obs", true, tr);
    EXPECT_EQ(d.tipos(), (std::vector<std::string>{"obs:OBS"}));
    // Text that is not valid JSON raises the parser's error type, not the validation error that
    // fallo() catches.
    Doc roto(R"({"paginas": [)");
    EXPECT_THROW(versiones::poner(roto.archivo, "obs", true, tr), ErrorJson);
}

// Profiles over the tablet's WebSocket against the running program: export,
// preview and install, hostile archives, the samples, the first-run flag and
// the guides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "comun/base64.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"
#include "modulos/zip_prueba.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;

namespace {

// The PNG signature followed by plain text, with no chunks behind it. The tests expect this to be
// stored as an image, so an upload need not be a drawable picture to pass.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "imagen de prueba";

std::string a_base64(const std::string& z) { return base64::codificar(z); }

std::string de_base64(const std::string& t) {
    auto r = base64::decodificar(t);
    if (!r) throw std::runtime_error("no es Base64");
    return *r;
}

// Counts the direct entries of a folder. One that does not exist counts as 0, and the error_code
// keeps that case from throwing, so a test can ask before the folder has been created.
std::size_t archivos_en(const std::filesystem::path& carpeta) {
    std::error_code ec;
    if (!std::filesystem::is_directory(carpeta, ec)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(carpeta), {}));
}

// Starts a program for each test and talks to it as one or more tablets. The tests compare the
// messages on the sockets with config.json and the iconos folder on disk. tableta() opens a paired
// connection, siguiente() takes its messages one at a time, and nada_mas() shows that none is left
// over.
class PerfilesWs : public ::testing::Test {
protected:
    void SetUp() override {
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    }
    // A paired tablet whose first config has arrived.
    std::unique_ptr<ClienteWs> tableta() {
        auto ws = std::make_unique<ClienteWs>(p.puerto());
        ws->enviar({{"clave", clave}});
        // Each call overwrites primera, so with two tablets it holds what the second one received.
        primera = siguiente(*ws);
        if (primera["tipo"] != "config") throw std::runtime_error("sin config al saludar");
        return ws;
    }
    // Throws, with the program's log, when ten seconds pass without a message. Callers can
    // therefore index the result unchecked, and a missing answer ends the test.
    Json siguiente(ClienteWs& ws) {
        auto m = pruebas::recibir_salvo_empuje(ws, std::chrono::seconds(10));
        if (!m) throw std::runtime_error("no llegó ningún mensaje\n" + p.log());
        return *m;
    }
    // Requests are served in order: when the answer to "recargar" is the
    // next message, nothing was sent before it.
    void nada_mas(ClienteWs& ws) {
        // The configuration sent in answer is consumed here, so the connection is left empty for
        // the next step. If a stray message comes first, that is the one consumed and shown.
        ws.enviar({{"tipo", "recargar"}});
        const Json m = siguiente(ws);
        EXPECT_EQ(m["tipo"], "config") << json::escribir_compacto(m).substr(0, 300);
    }
    Json config() const { return json::leer(leer(p / "config.json")); }
    void config(const Json& doc) { escribir(p / "config.json", json::escribir(doc, 2) + "\n"); }

    Programa p;
    std::string clave;
    Json primera;
};

}  // namespace

// Follows one profile through its whole life: page 0 is exported by tablet a, previewed, added to
// the configuration, then opened again and installed in place of the pages. Tablet b stays
// connected to show which messages reach both (the configuration) and which stay with the one that
// asked (the file, the preview, the notice).
TEST_F(PerfilesWs, ExportarAbrirEInstalarLlegaATodas) {
    auto a = tableta();
    auto b = tableta();
    // A theme other than the panel's own, taken from what the tablet is offered.
    std::string tema;
    // The themes may come as an object keyed by id or as a list of objects with an id. temas
    // refers into primera, which the next tableta() call replaces, so it must not be used after
    // that.
    const Json& temas = primera["temas"];
    if (temas.is_object()) {
        for (auto it = temas.begin(); it != temas.end() && tema.empty(); ++it)
            if (it.key() != "original") tema = it.key();
    } else if (temas.is_array() && !temas.empty()) {
        tema = temas[temas.size() - 1]["id"].get<std::string>();
    }
    ASSERT_FALSE(tema.empty()) << json::escribir_compacto(temas);

    // The first page's first button has an uploaded image, the second an
    // upload that is no image at all.
    Json doc = config();
    Json& botones = doc["paginas"][0]["botones"];
    const std::string con_imagen = botones[0]["id"].get<std::string>();
    const std::string sin_imagen = botones[1]["id"].get<std::string>();
    botones[0]["imagen"] = "subida";
    botones[1]["imagen"] = "subida";
    // Copied after the images are set, so it matches the page as it is exported.
    const Json inicio = doc["paginas"][0];
    doc["tema"] = Json{{"id", tema}, {"mis_colores", true}};
    config(doc);
    escribir(p / "iconos" / ("subido_" + con_imagen + ".png"), PNG);
    // The name says PNG and the content does not. The export packs it all the same; the install
    // drops it.
    escribir(p / "iconos" / ("subido_" + sin_imagen + ".png"), "<html>no soy una imagen</html>");
    std::set<std::string> ids_viejos;
    for (const auto& pag : doc["paginas"])
        for (const auto& bt : pag.value("botones", Json::array())) ids_viejos.insert(bt["id"].get<std::string>());

    a->enviar({{"tipo", "perfil_instalar"}});
    EXPECT_EQ(siguiente(*a), (Json{{"tipo", "aviso"}, {"texto", "Abre primero un perfil"}}));

    // Position 0 gives a page and 99 gives none, without a complaint, so the file holds one page.
    a->enviar({{"tipo", "perfil_exportar"}, {"nombre", "Mesa de prueba"}, {"indices", Json::array({0, 99})}});
    const Json archivo = siguiente(*a);
    ASSERT_EQ(archivo["tipo"], "perfil_archivo");
    EXPECT_EQ(archivo["nombre"], "Mesa de prueba");
    const std::string datos = archivo["datos"].get<std::string>();
    ASSERT_TRUE(std::regex_match(datos, std::regex("[A-Za-z0-9+/]*={0,2}"))) << datos.substr(0, 80);
    EXPECT_EQ(datos.size() % 4, 0u);
    const auto entradas = entradas_de(de_base64(datos));
    // perfil.json and the two uploads. Below, the entries after the first are taken as images.
    ASSERT_EQ(entradas.size(), 3u);
    EXPECT_EQ(entradas[0].first, "perfil.json");
    const Json exportado = json::leer(entradas[0].second);
    EXPECT_EQ(exportado["kestrin"], 1);
    EXPECT_EQ(exportado["nombre"], "Mesa de prueba");
    EXPECT_EQ(exportado["paginas"].size(), 1u);
    EXPECT_EQ(exportado["tema"], (Json{{"id", tema}, {"mis_colores", true}}));
    std::map<std::string, std::string> imagenes(entradas.begin() + 1, entradas.end());
    EXPECT_EQ(imagenes["iconos/subido_" + con_imagen + ".png"], PNG);
    EXPECT_EQ(imagenes.count("iconos/subido_" + sin_imagen + ".png"), 1u);
    // Only the asking tablet gets the file.
    nada_mas(*b);
    // A position that is no number is a fault of the request: that connection ends, the others stay.
    {
        auto c = tableta();
        c->enviar({{"tipo", "perfil_exportar"}, {"indices", Json::array({0, "x"})}});
        EXPECT_GE(c->esperar_cierre(), 0);
        nada_mas(*a);
    }

    // The theme is changed meanwhile, so that the install visibly takes it back.
    doc = config();
    doc["tema"] = Json{{"id", "original"}, {"mis_colores", false}};
    config(doc);

    a->enviar({{"tipo", "perfil_abrir"}, {"datos", "data:application/zip;base64," + datos}});
    const Json previa = siguiente(*a);
    ASSERT_EQ(previa["tipo"], "perfil_previa") << json::escribir_compacto(previa);
    // Compared as text, so the order of the keys counts along with the values. For a page, the
    // preview gives the number of buttons and not the buttons themselves.
    EXPECT_EQ(json::escribir_compacto(previa["previa"]),
              json::escribir_compacto(Json{{"delicados", Json::array()},
                                           {"nombre", "Mesa de prueba"},
                                           {"tema", tema},
                                           {"paginas", Json::array({Json{{"nombre", inicio["nombre"]},
                                                                         {"botones", inicio["botones"].size()},
                                                                         {"tipo", "botones"}}})}}));
    // The bare Base64 of the same file previews the same.
    a->enviar({{"tipo", "perfil_abrir"}, {"datos", datos}});
    EXPECT_EQ(siguiente(*a), previa);

    // tema is sent as the number 1, which counts as yes.
    a->enviar({{"tipo", "perfil_instalar"}, {"modo", "anadir"}, {"tema", 1}});
    // The sender gets its configuration first and the notice after it; b gets the configuration
    // alone.
    const Json para_a = siguiente(*a);
    const Json para_b = siguiente(*b);
    EXPECT_EQ(siguiente(*a), (Json{{"tipo", "aviso"}, {"texto", "Perfil «Mesa de prueba» instalado: 1 páginas"}}));

    const Json despues = config();
    ASSERT_EQ(despues["paginas"].size(), doc["paginas"].size() + 1);
    EXPECT_EQ(despues["tema"]["id"], tema);
    for (const Json* m : {&para_a, &para_b}) {
        EXPECT_EQ((*m)["tipo"], "config");
        EXPECT_EQ((*m)["paginas"], despues["paginas"]);
        EXPECT_EQ((*m)["tema"]["id"], tema);
    }
    const Json& nueva = despues["paginas"].back();
    ASSERT_EQ(nueva["botones"].size(), inicio["botones"].size());
    // The buttons need ids of their own: images are stored by button id, so a repeated id would
    // make the copy and the original share one file.
    for (const auto& bt : nueva["botones"]) {
        const std::string id = bt["id"].get<std::string>();
        EXPECT_TRUE(std::regex_match(id, std::regex("b[0-9a-f]{8}"))) << id;
        EXPECT_EQ(ids_viejos.count(id), 0u) << id;
    }
    const std::string id_imagen = nueva["botones"][0]["id"].get<std::string>();
    EXPECT_EQ(nueva["botones"][0]["imagen"], "subida");
    EXPECT_EQ(leer(p / "iconos" / ("subido_" + id_imagen + ".png")), PNG);
    // What is not an image is not stored, and its button loses the image.
    EXPECT_FALSE(nueva["botones"][1].contains("imagen"));
    // Two files written by the test plus the one installed: 2 + 1 = 3. A fourth would be the HTML
    // stored under a new id.
    EXPECT_EQ(archivos_en(p / "iconos"), 3u);

    // Installed once: nothing is pending any more.
    a->enviar({{"tipo", "perfil_instalar"}});
    EXPECT_EQ(siguiente(*a), (Json{{"tipo", "aviso"}, {"texto", "Abre primero un perfil"}}));
    nada_mas(*b);

    // A profile opened on one tablet cannot be installed from another.
    a->enviar({{"tipo", "perfil_abrir"}, {"datos", datos}});
    ASSERT_EQ(siguiente(*a)["tipo"], "perfil_previa");
    b->enviar({{"tipo", "perfil_instalar"}});
    EXPECT_EQ(siguiente(*b), (Json{{"tipo", "aviso"}, {"texto", "Abre primero un perfil"}}));

    // Replacing leaves the profile's pages alone.
    a->enviar({{"tipo", "perfil_instalar"}, {"modo", "reemplazar"}});
    EXPECT_EQ(siguiente(*a)["tipo"], "config");
    EXPECT_EQ(siguiente(*b)["tipo"], "config");
    EXPECT_EQ(siguiente(*a), (Json{{"tipo", "aviso"}, {"texto", "Perfil «Mesa de prueba» instalado: 1 páginas"}}));
    EXPECT_EQ(config()["paginas"].size(), 1u);
    EXPECT_EQ(config()["tema"]["id"], tema);
}

// Sends archives that are short as files but hold too much once opened, then one whose header is
// wrong about its size. Each must bring a notice, leave nothing pending and put no file in iconos.
TEST_F(PerfilesWs, ArchivoSobreLosLimitesSeRechazaSinEscribirNada) {
    auto a = tableta();
    auto b = tableta();
    // A valid profile with one button. What makes each archive below unacceptable is therefore its
    // unpacked size, its number of entries or its header, not this text.
    const std::string doc = R"({"paginas": [{"nombre": "P", "botones": [{"id": "b0", "texto": "x", "icono": "x", )"
                            R"("accion": "web", "valor": "https://a.org", "imagen": "subida"}]}]})";
    const std::string imagen_de_1mb = PNG + std::string(1048576 - PNG.size(), '\0');

    std::vector<std::pair<std::string, std::vector<EntradaZip>>> casos;
    {
        // A perfil.json that unpacks past its limit from a few kilobytes.
        std::string grande = doc;
        // The spaces go in right after the opening brace, where JSON allows them, so the text
        // stays valid. The total is 2097153 bytes, one more than 2 MiB.
        grande.insert(1, std::string(2097153 - doc.size(), ' '));
        casos.push_back({"perfil.json de más de 2 MiB", {comprimida("perfil.json", grande)}});
    }
    {
        std::vector<EntradaZip> e{guardada("perfil.json", doc)};
        // Empty entries add no unpacked weight, so it is the count that stops this one: 1 + 4000 =
        // 4001.
        for (int i = 0; i < 4000; ++i) e.push_back(guardada("otro/" + std::to_string(i), ""));
        casos.push_back({"4001 entradas", e});
    }
    {
        // Every image within its own limit, together 70 MiB.
        std::vector<EntradaZip> e{guardada("perfil.json", doc)};
        for (int i = 0; i < 70; ++i)
            e.push_back(comprimida("iconos/subido_b" + std::to_string(i) + ".png", imagen_de_1mb));
        casos.push_back({"bomba de imágenes", e});
    }
    for (const auto& [que, entradas] : casos) {
        const std::string zip = zip_de(entradas);
        // Guards the test itself: each archive is under 1 MiB as sent, so the refusal has to come
        // from what is inside and not from the length of the file.
        ASSERT_LT(zip.size(), 1048576u) << que;
        a->enviar({{"tipo", "perfil_abrir"}, {"datos", a_base64(zip)}});
        EXPECT_EQ(siguiente(*a), (Json{{"tipo", "aviso"}, {"texto", "No se pudo abrir: El perfil pesa demasiado"}}))
            << que;
    }
    // An entry that records a small size and unpacks to far more is damaged:
    // unpacking stops at the recorded size.
    {
        // 64 << 20 is 67108864 spaces behind a valid document. The recorded size is then set to
        // that of doc alone, so the part up to it would be a readable profile; the archive is
        // refused all the same, and with a different text from the ones that weigh too much.
        auto miente = comprimida("perfil.json", doc + std::string(64 << 20, ' '));
        miente.tam = static_cast<std::uint32_t>(doc.size());
        a->enviar({{"tipo", "perfil_abrir"}, {"datos", a_base64(zip_de({miente}))}});
        EXPECT_EQ(siguiente(*a),
                  (Json{{"tipo", "aviso"}, {"texto", "No se pudo abrir: Ese archivo no es un perfil de Kestrin"}}));
    }
    const std::string antes = leer(p / "config.json");
    a->enviar({{"tipo", "perfil_instalar"}});
    EXPECT_EQ(siguiente(*a), (Json{{"tipo", "aviso"}, {"texto", "Abre primero un perfil"}}));
    EXPECT_EQ(leer(p / "config.json"), antes);
    EXPECT_EQ(archivos_en(p / "iconos"), 0u);
    nada_mas(*b);
    nada_mas(*a);
}

// Goes through the requests that carry no file: listing, opening and installing samples, the
// first-run flag and the guides. The order matters, since the sample opened near the start must
// still be pending after a one-step install and several refusals.
TEST_F(PerfilesWs, EjemplosAsistenteYGuias) {
    auto a = tableta();
    auto b = tableta();
    EXPECT_FALSE(primera["asistente_hecho"].get<bool>());

    a->enviar({{"tipo", "perfil_ejemplos"}});
    const Json lista = siguiente(*a);
    ASSERT_EQ(lista["tipo"], "perfil_ejemplos");
    std::vector<std::string> ids;
    for (const auto& e : lista["lista"]) {
        ids.push_back(e["id"].get<std::string>());
        const Json archivo = json::leer(leer(p / "perfiles" / (ids.back() + ".json")));
        EXPECT_EQ(e["nombre"], archivo["nombre"]);
        EXPECT_EQ(e["paginas"], archivo["paginas"].size());
        EXPECT_FALSE(e["descripcion"].get<std::string>().empty()) << ids.back();
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"directo_obs", "multimedia", "oficina", "sistema"}));

    // A sample previews like a file and installs in one step, with no Notice.
    a->enviar({{"tipo", "perfil_abrir"}, {"ejemplo", "oficina"}});
    const Json previa = siguiente(*a);
    ASSERT_EQ(previa["tipo"], "perfil_previa");
    EXPECT_EQ(previa["previa"]["nombre"], "Oficina");

    // Must be off beforehand, or the switch turned on by installing directo_obs would not be
    // noticed.
    ASSERT_FALSE(primera["ajustes"]["funciones"]["obs"].get<bool>());
    const std::size_t antes = config()["paginas"].size();
    const Json obs = json::leer(leer(p / "perfiles" / "directo_obs.json"));
    a->enviar({{"tipo", "perfil_ejemplo_instalar"}, {"id", "directo_obs"}});
    for (ClienteWs* t : {a.get(), b.get()}) {
        const Json m = siguiente(*t);
        EXPECT_EQ(m["tipo"], "config");
        EXPECT_EQ(m["paginas"].size(), antes + obs["paginas"].size());
        EXPECT_TRUE(m["ajustes"]["funciones"]["obs"].get<bool>());
    }
    EXPECT_EQ(config()["paginas"].back()["nombre"], obs["paginas"].back()["nombre"]);
    EXPECT_TRUE(config()["ajustes"]["funciones"]["obs"].get<bool>());
    nada_mas(*a);

    // The id is matched exactly. "Oficina" is the name shown for the sample oficina, not its id,
    // and the second text is refused although, read as a path, it leads back to an existing
    // sample.
    for (const char* mal : {"Oficina", "../perfiles/oficina", "no_existe"}) {
        a->enviar({{"tipo", "perfil_ejemplo_instalar"}, {"id", mal}});
        EXPECT_EQ(siguiente(*a), (Json{{"tipo", "aviso"}, {"texto", "No se instaló: Perfil de ejemplo desconocido"}}))
            << mal;
        a->enviar({{"tipo", "perfil_abrir"}, {"ejemplo", mal}});
        EXPECT_EQ(siguiente(*a),
                  (Json{{"tipo", "aviso"}, {"texto", "No se pudo abrir: Perfil de ejemplo desconocido"}}))
            << mal;
    }
    // The one-step install left the opened sample pending.
    a->enviar({{"tipo", "perfil_instalar"}});
    EXPECT_EQ(siguiente(*a)["tipo"], "config");
    EXPECT_EQ(siguiente(*b)["tipo"], "config");
    EXPECT_EQ(siguiente(*a), (Json{{"tipo", "aviso"}, {"texto", "Perfil «Oficina» instalado: 2 páginas"}}));

    // The first-run flag: written, nothing sent, seen in the next config.
    a->enviar({{"tipo", "asistente_hecho"}});
    a->enviar({{"tipo", "asistente_hecho"}});
    a->enviar({{"tipo", "recargar"}});
    const Json recargada = siguiente(*a);
    ASSERT_EQ(recargada["tipo"], "config");
    EXPECT_TRUE(recargada["asistente_hecho"].get<bool>());
    EXPECT_EQ(config()["asistente_hecho"], true);
    EXPECT_EQ(config()["clave"], clave);

    // The guides open on the PC; the tablet hears nothing.
    a->enviar({{"tipo", "abrir_guia"}, {"cual", "cs2"}});
    // "CS2" is not "cs2": an unknown guide name and a missing one both fall back to LEEME.txt.
    a->enviar({{"tipo", "abrir_guia"}, {"cual", "CS2"}});
    a->enviar({{"tipo", "abrir_guia"}});
    // Besides showing silence, this waits until the three requests are served, so the record read
    // below is complete.
    nada_mas(*a);
    // Reads one JSON object per line and keeps those whose que is "abrir". The file is read afresh
    // on each call, so counts from before and after a request can be compared.
    auto abiertas = [&] {
        std::vector<Json> r;
        std::istringstream lineas(leer(p / "falsa" / "acciones.jsonl"));
        for (std::string l; std::getline(lineas, l);)
            if (!l.empty() && json::leer(l)["que"] == "abrir") r.push_back(json::leer(l));
        return r;
    };
    const auto hechas = abiertas();
    ASSERT_EQ(hechas.size(), 3u);
    EXPECT_EQ(hechas[0]["valor"], (p / "GUIA_CS2.txt").string());
    EXPECT_EQ(hechas[1]["valor"], (p / "LEEME.txt").string());
    EXPECT_EQ(hechas[2]["valor"], (p / "LEEME.txt").string());
    // Without the file there is nothing to open.
    std::filesystem::remove(p / "LEEME.txt");
    a->enviar({{"tipo", "abrir_guia"}});
    nada_mas(*a);
    EXPECT_EQ(abiertas().size(), 3u);
}

TEST_F(PerfilesWs, UnPerfilGrandeViajaEnUnSoloMensaje) {
    // 14 images of 1 MiB that do not compress: a file of about 14 MiB, its
    // Base64 past 16 MiB, still under the 20 MiB that reading accepts.
    auto a = tableta();
    std::string botones;
    std::vector<EntradaZip> e;
    // A fixed seed gives the same bytes on every run.
    std::mt19937 azar(1);
    for (int i = 0; i < 14; ++i) {
        const std::string id = "b" + std::to_string(i);
        if (i) botones += ",";
        botones += R"({"id": ")" + id +
                   R"(", "texto": "x", "icono": "x", "accion": "web", "valor": "https://a.org", "imagen": "subida"})";
        std::string img = PNG;
        while (img.size() < 1048576) img += static_cast<char>(azar());
        e.push_back(comprimida("iconos/subido_" + id + ".png", img));
    }
    // Built last, when the button list is complete, and put at the front, where the export has it
    // too.
    e.insert(e.begin(), guardada("perfil.json", R"({"nombre": "Grande", "paginas": [{"nombre": "P", "botones": [)" +
                                                    botones + "]}]}"));
    const std::string datos = a_base64(zip_de(e));
    // 14 x 1048576 x 4/3 is about 19.6 million characters, against 16777216. If the images ever
    // compressed well, the test would stop here and not pass with a small message.
    ASSERT_GT(datos.size(), 16u << 20);
    a->enviar({{"tipo", "perfil_abrir"}, {"datos", datos}});
    EXPECT_EQ(siguiente(*a)["tipo"], "perfil_previa");
    a->enviar({{"tipo", "perfil_instalar"}});
    EXPECT_EQ(siguiente(*a)["tipo"], "config");
    EXPECT_EQ(siguiente(*a)["texto"], "Perfil «Grande» instalado: 1 páginas");
    EXPECT_EQ(archivos_en(p / "iconos"), 14u);
}

// The images of a profile opened and not installed wait on disk in a
// temporary folder of their own, which goes when the tablet goes.
TEST(PerfilesPendientes, SusImagenesSeVanConLaConexion) {
    Programa p;
    CarpetaTemporal temporal;
    // Set before arrancar(), so that the program starts with it and its temporary folders land in
    // one that belongs to this test.
    p.entorno["TMPDIR"] = temporal.ruta().string();
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    const std::string clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    const std::string perfil =
        zip_de({guardada("perfil.json", R"({"nombre": "Con foto", "paginas": [{"nombre": "P", "botones": [
             {"id": "b1", "texto": "Uno", "accion": "web", "valor": "https://a.org", "imagen": "subida"}]}]})"),
                comprimida("iconos/subido_b1.png", PNG)});
    // rfind with position 0 can match only at the start of the name, so it serves as a prefix
    // test.
    auto carpetas = [&] {
        std::vector<std::filesystem::path> r;
        for (const auto& e : std::filesystem::directory_iterator(temporal.ruta()))
            if (e.path().filename().string().rfind("kestrin-perfil-", 0) == 0) r.push_back(e.path());
        return r;
    };
    {
        ClienteWs ws(p.puerto());
        ws.enviar({{"clave", clave}});
        ASSERT_TRUE(recibir_salvo_empuje(ws, std::chrono::seconds(10)));
        ws.enviar({{"tipo", "perfil_abrir"}, {"datos", a_base64(perfil)}});
        auto previa = recibir_salvo_empuje(ws, std::chrono::seconds(10));
        ASSERT_TRUE(previa);
        ASSERT_EQ((*previa)["tipo"], "perfil_previa") << json::escribir_compacto(*previa);
        const auto hechas = carpetas();
        // One folder for the opened profile, with its single image already unpacked. These are
        // ASSERTs because the read below takes the first entry without checking that there is one.
        ASSERT_EQ(hechas.size(), 1u);
        ASSERT_EQ(archivos_en(hechas[0]), 1u);
        EXPECT_EQ(leer(std::filesystem::directory_iterator(hechas[0])->path()), PNG);
        ws.cerrar();
    }
    // The folder may go a little after the close, so this polls for up to 200 x 25 ms = 5 s and
    // ends as soon as it is gone.
    for (int i = 0; i < 200 && !carpetas().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(carpetas().empty());
}

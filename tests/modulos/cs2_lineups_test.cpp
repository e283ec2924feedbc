// Grenade line-ups: the store, its refusals, the photos and the screenshot.
#include "modulos/cs2_lineups.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "apoyo/png_prueba.hpp"
#include "comun/base64.hpp"
#include "comun/imagen.hpp"
#include "comun/valores.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
namespace fs = std::filesystem;
using pruebas::cerca;
using pruebas::pixel;

namespace {

// The left half reads back as red, and the right half as the green given here under a transparent
// alpha. A test can therefore tell from one pixel on each side whether a conversion kept the
// colours.
std::string png_mitades(int ancho, int alto) {
    return pruebas::png_en_memoria(pruebas::mitades(ancho, alto, {0, 200, 0}));
}

// Members of extra replace the defaults of the same key, and new keys go at the end. There is no
// id or foto by default, so a plain lineup() makes a new record without a photo.
Json lineup(const std::string& nombre = "Humo a ventana", const Json& extra = Json::object()) {
    Json d = {{"mapa", "mirage"}, {"lado", "CT"}, {"tipo", "flash"}, {"nombre", nombre}, {"notas", "salta y tira"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) d[it.key()] = it.value();
    return d;
}

// The type is only the label in the URL and need not match the bytes, which lets a test send a PNG
// labelled as JPEG.
std::string url_de(const std::string& bytes, const std::string& tipo = "png") {
    return "data:image/" + tipo + ";base64," + base64::codificar(bytes);
}

// Turns a refusal into its text so that it can be compared in a table. Only ErrorValidacion is
// caught, so another exception fails the test. When nothing is refused the record really is
// stored.
std::string mensaje_de(const Json& datos) {
    try {
        cs2_lineups::guardar(datos);
    } catch (const ErrorValidacion& e) {
        return e.what();
    }
    return "(guardado)";
}

class Lineups : public pruebas::EscritorioFalso {
protected:
    fs::path almacen() { return cs2_lineups::ARCHIVO(); }
    std::string texto() { return pruebas::leer(almacen()); }
    // The files of the folder but the store, by name.
    std::vector<std::string> otros() {
        std::vector<std::string> r;
        // With an error code, a folder that does not exist gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cs2_lineups::CARPETA(), ec))
            if (e.path().filename() != "lineups.json") r.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted before a test compares them.
        std::sort(r.begin(), r.end());
        return r;
    }
};

}  // namespace

TEST_F(Lineups, UnAlmacenQueFaltaONoSeLeeEsUnaListaVacia) {
    EXPECT_EQ(cs2_lineups::lista(), Json::array());
    EXPECT_FALSE(fs::exists(cs2_lineups::CARPETA())) << "leer no crea la carpeta";
    fs::create_directories(cs2_lineups::CARPETA());
    // In turn: a byte-order mark before a list, a list cut short, a byte that is not UTF-8, an
    // object where a list belongs, and an empty file.
    for (const std::string& malo : {std::string("\xEF\xBB\xBF[]"), std::string("[{"), std::string("[\"\xFF\"]"),
                                    std::string("{\"id\": 1}"), std::string("")}) {
        pruebas::escribir(almacen(), malo);
        EXPECT_EQ(cs2_lineups::lista(), Json::array()) << malo;
        EXPECT_EQ(texto(), malo) << "leer no toca el almacén";
    }
}

TEST_F(Lineups, GuardarCreaAlFinalYActualizaEnSuSitio) {
    const Json a = cs2_lineups::guardar(lineup("Humo a ventana"));
    const Json b = cs2_lineups::guardar(lineup("Flash a rampa"));
    ASSERT_TRUE(a["id"].is_string());
    EXPECT_TRUE(cs2_lineups::id_valido(a["id"].get<std::string>()));
    EXPECT_NE(a["id"], b["id"]);
    std::vector<std::string> claves;
    for (auto it = a.begin(); it != a.end(); ++it) claves.push_back(it.key());
    // The helper sent neither id nor foto. Saving adds both and puts them ahead of the five
    // fields, and this order is what the file shows.
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "foto", "mapa", "lado", "tipo", "nombre", "notas"}));
    EXPECT_EQ(a["foto"], false);
    EXPECT_EQ(cs2_lineups::lista(), Json::array({a, b}));
    // The store's own form: one blank per level, LF, no line end after it.
    EXPECT_EQ(texto(), json::escribir(Json::array({a, b}), 1));
    EXPECT_EQ(texto().back(), ']');
    EXPECT_EQ(texto().find('\r'), std::string::npos);
    // The record's brace sits one blank in and its members two, which is the indent of 1 passed to
    // json::escribir.
    EXPECT_NE(texto().find("\n {\n  \"id\": "), std::string::npos);

    // A stored record keeps its place, its other members and their order.
    Json hecho = cs2_lineups::lista();
    // Builds a record with a member that saving does not know, placed first. It is written
    // straight through guardar_lista, because guardar would have no reason to produce it.
    Json conservado = Json::object();
    conservado["extra"] = "mío";
    for (auto it = hecho[0].begin(); it != hecho[0].end(); ++it) conservado[it.key()] = it.value();
    hecho[0] = conservado;
    cs2_lineups::detalle::guardar_lista(hecho);
    const Json nuevo = cs2_lineups::guardar(lineup("Humo a jungla", {{"id", a["id"]}, {"mapa", "nuke"}}));
    EXPECT_EQ(nuevo["id"], a["id"]);
    const Json l = cs2_lineups::lista();
    ASSERT_EQ(l.size(), 2u);
    // The answer is the whole stored record, unknown member included, and not just the fields that
    // were sent.
    EXPECT_EQ(l[0], nuevo);
    EXPECT_EQ(l[0].begin().key(), "extra");
    EXPECT_EQ(l[0]["nombre"], "Humo a jungla");
    EXPECT_EQ(l[0]["mapa"], "nuke");
    EXPECT_EQ(l[1], b);
}

TEST_F(Lineups, LosCamposSeNormalizan) {
    // Once trimmed, the name has 59 + 1 + 10 = 70 characters. The cut at 60 then leaves the 59
    // letters and the blank, so trimming comes before cutting and is not done again afterwards.
    const std::string setenta = "  " + std::string(59, 'a') + " " + std::string(10, 'b') + "  ";
    // The first part is 14 characters, so the total is 14 + 998 + 2 = 1014 and the cut falls among
    // the n's. Because í takes two bytes in UTF-8, cutting by bytes would leave 999 characters
    // instead of 1000.
    const std::string notas = " \t dos líneas\n" + std::string(998, 'n') + "ñx";
    const Json r = cs2_lineups::guardar(
        {{"mapa", "dust2"}, {"lado", "t"}, {"tipo", "Humo"}, {"nombre", setenta}, {"notas", notas}});
    EXPECT_EQ(r["lado"], "T");
    EXPECT_EQ(r["tipo"], "humo");
    EXPECT_EQ(r["nombre"], std::string(59, 'a') + " ");
    EXPECT_EQ(valores::largo(r["notas"].get<std::string>()), 1000u);
    // Unlike the name, the notes keep their leading blanks and their line breaks.
    EXPECT_EQ(r["notas"].get<std::string>().rfind(" \t dos líneas\n", 0), 0u);
    EXPECT_EQ(valores::cortar(notas, 1000), r["notas"]);

    // Only the map and the name are required. The side falls back to T, the type to humo and the
    // notes to an empty text.
    const Json s = cs2_lineups::guardar({{"mapa", "vertigo"}, {"nombre", "x"}});
    EXPECT_EQ(s["lado"], "T");
    EXPECT_EQ(s["tipo"], "humo");
    EXPECT_EQ(s["notas"], "");
    const Json t = cs2_lineups::guardar({{"mapa", "anubis"}, {"nombre", "y"}, {"lado", "CT"}, {"tipo", "molotov"}});
    EXPECT_EQ(t["lado"], "CT");
    EXPECT_EQ(t["tipo"], "molotov");
}

TEST_F(Lineups, CadaNegativaDejaElAlmacenComoEstaba) {
    cs2_lineups::guardar(lineup("Primero"));
    const std::string antes = texto();
    // A JPEG whose header claims 20000 × 20000 pixels.
    std::string enorme = imagen::jpeg(imagen::Rgb{8, 8, std::vector<std::uint8_t>(192, 9)}, 82);
    // After the two marker bytes come two of length and one of precision, so the height starts at
    // offset 5 and the width at 7. Both are big-endian: 0x4E20 is 78 × 256 + 32 = 20000.
    const auto sof = enorme.find("\xFF\xC0");
    enorme[sof + 5] = '\x4E', enorme[sof + 6] = '\x20', enorme[sof + 7] = '\x4E', enorme[sof + 8] = '\x20';
    const std::string cuatro_mib(cs2_lineups::MAX_FOTO, 'x');
    struct Caso {
        Json datos;
        std::string mensaje;
    };
    // A URL without a comma, a line break inside the base64 and missing padding all count as
    // unreadable. An empty payload does decode, to no bytes, and fails later as an image. The six
    // million asterisks are not base64 either, so the "too heavy" answer shows that length is
    // checked before decoding.
    const std::vector<Caso> casos = {
        {Json::array({1}), "Lineup mal formado"},
        {"mirage", "Lineup mal formado"},
        {lineup("x", {{"mapa", "Mirage"}}), "Elige un mapa"},
        {Json{{"nombre", "sin mapa"}}, "Elige un mapa"},
        {lineup(" \t\n "), "Ponle un nombre (p. ej. Humo a ventana)"},
        {lineup("x", {{"foto", "data:image/png"}}), "La foto no se pudo leer"},
        {lineup("x", {{"foto", "data:image/png;base64,iVBO\nRw0K"}}), "La foto no se pudo leer"},
        {lineup("x", {{"foto", "data:image/png;base64,iVBORw0"}}), "La foto no se pudo leer"},
        {lineup("x", {{"foto", "data:image/png;base64,"}}), "Solo valen fotos PNG, JPG o WEBP"},
        {lineup("x", {{"foto", url_de("GIF89a\x01\x00\x01\x00")}}), "Solo valen fotos PNG, JPG o WEBP"},
        {lineup("x", {{"foto", url_de(enorme, "jpeg")}}), "Solo valen fotos PNG, JPG o WEBP"},
        // Exactly 4 MiB passes the size check and fails as an image; one byte more is too heavy.
        {lineup("x", {{"foto", url_de(cuatro_mib)}}), "Solo valen fotos PNG, JPG o WEBP"},
        {lineup("x", {{"foto", url_de(cuatro_mib + "x")}}), "La foto pesa demasiado"},
        // Too long to be a photo: refused by its length, not decoded.
        {lineup("x", {{"foto", "data:image/png;base64," + std::string(6'000'000, '*')}}), "La foto pesa demasiado"},
    };
    for (const auto& c : casos) {
        // Some cases hold megabytes of photo text, so a failure prints only the first 80
        // characters.
        EXPECT_EQ(mensaje_de(c.datos), c.mensaje) << c.datos.dump().substr(0, 80);
        EXPECT_EQ(texto(), antes) << c.mensaje;
    }
    // None left a photo or a temporary file behind.
    EXPECT_EQ(otros(), std::vector<std::string>{});
    EXPECT_EQ(cs2_lineups::lista().size(), 1u);
}

TEST_F(Lineups, LosIdsQueNoSonDeNingunRegistro) {
    const Json a = cs2_lineups::guardar(lineup());
    const std::string id = a["id"].get<std::string>();
    // Well formed but unknown: a new record with an id of its own.
    const Json b = cs2_lineups::guardar(lineup("otro", {{"id", "0123456789ab"}}));
    EXPECT_NE(b["id"], "0123456789ab");
    // Upper case is not an id: a new record; deleting and the photo ignore it.
    const std::string mayus = valores::mayusculas(id);
    // An id made only of digits is the same in upper case, which would leave nothing to test here.
    if (mayus != id) {
        const Json c = cs2_lineups::guardar(lineup("tercero", {{"id", mayus}}));
        EXPECT_NE(c["id"], a["id"]);
        cs2_lineups::borrar(mayus);
        EXPECT_EQ(cs2_lineups::lista().size(), 3u);
        // A file with that name is put in place, so the empty answer must come from the id's form
        // and not from a missing photo.
        pruebas::escribir(cs2_lineups::CARPETA() / (mayus + ".jpg"), "x");
        EXPECT_EQ(cs2_lineups::archivo_foto(mayus), std::nullopt);
    }
    // A path, a number, null, and ids one digit too long and one too short: a value of any type
    // must give no photo rather than an exception.
    for (const Json& raro : {Json("../config"), Json(12), Json(), Json("0123456789abc"), Json("0123456789a")})
        EXPECT_EQ(cs2_lineups::archivo_foto(raro), std::nullopt) << raro.dump();
}

TEST_F(Lineups, QuinientosComoMucho) {
    Json lleno = Json::array();
    for (int i = 0; i < 500; ++i) {
        // Twelve hexadecimal digits and the closing zero.
        char id[13];
        std::snprintf(id, sizeof id, "%012x", i);
        lleno.push_back({{"id", id},
                         {"foto", false},
                         {"mapa", "nuke"},
                         {"lado", "T"},
                         {"tipo", "humo"},
                         {"nombre", "n" + std::to_string(i)},
                         {"notas", ""}});
    }
    // Written directly, since filling the store through guardar would give random-looking ids that
    // the checks below could not name.
    cs2_lineups::detalle::guardar_lista(lleno);
    const std::string antes = texto();
    EXPECT_EQ(mensaje_de(lineup()), "Has llegado al máximo de lineups");
    EXPECT_EQ(texto(), antes);
    // Changing a record does not add one, so a full store still accepts it. The id 0xfa is 250,
    // which is why the change is looked for at index 250.
    const Json r = cs2_lineups::guardar(lineup("cambiado", {{"id", "0000000000fa"}}));
    EXPECT_EQ(r["id"], "0000000000fa");
    const Json l = cs2_lineups::lista();
    EXPECT_EQ(l.size(), 500u);
    EXPECT_EQ(l[250]["nombre"], "cambiado");
}

TEST_F(Lineups, LaFotoSeReduceYPierdeLaTransparencia) {
    // A 4000 × 3000 PNG with alpha, sent as if it were a JPEG.
    const Json a = cs2_lineups::guardar(lineup("grande", {{"foto", url_de(png_mitades(4000, 3000), "jpeg")}}));
    EXPECT_EQ(a["foto"], true);
    const auto ruta = cs2_lineups::archivo_foto(a["id"]);
    ASSERT_TRUE(ruta.has_value());
    const std::string jpg = pruebas::leer(*ruta);
    EXPECT_EQ(imagen::formato_de(jpg), imagen::Formato::JPEG);
    // The longer side comes down to 1280 and the other follows in proportion: 3000 × 1280 / 4000 =
    // 960.
    const imagen::Rgb img = imagen::abrir(jpg);
    EXPECT_EQ(img.ancho, 1280);
    EXPECT_EQ(img.alto, 960);
    // JPEG is lossy, so colours are compared with a margin of 12, at points well away from the
    // border between the halves at x = 640.
    EXPECT_TRUE(cerca(pixel(img, 100, 480), {255, 0, 0}, 12));
    // The transparent half keeps its colour: dropped, not laid on a background.
    EXPECT_TRUE(cerca(pixel(img, 1180, 480), {0, 200, 0}, 12));
    EXPECT_EQ(otros(), std::vector<std::string>{a["id"].get<std::string>() + ".jpg"}) << "sin temporales";
    EXPECT_EQ(cs2_lineups::lista()[0]["foto"], true);

    // Values that are no data URL leave the photo and its flag as they are.
    for (const Json& foto : {Json(true), Json(false), Json(""), Json(), Json(0), Json("https://x/y.png")}) {
        Json d = lineup("otra vez", {{"id", a["id"]}});
        // The null entry stands for a request with no foto member at all. The others are sent as
        // they are, and even false does not remove the photo.
        if (!foto.is_null()) d["foto"] = foto;
        EXPECT_EQ(cs2_lineups::guardar(d)["foto"], true) << foto.dump();
        EXPECT_EQ(pruebas::leer(*ruta), jpg) << foto.dump();
    }

    // A small JPEG and a WebP keep their size.
    const Json b = cs2_lineups::guardar(lineup(
        "pequeña",
        {{"foto",
          url_de(imagen::jpeg(imagen::Rgb{800, 600, std::vector<std::uint8_t>(800 * 600 * 3, 77)}, 90), "jpeg")}}));
    // 800 is below the limit of 1280, and photos are never enlarged.
    EXPECT_EQ(imagen::medidas(pruebas::leer(*cs2_lineups::archivo_foto(b["id"]))).ancho, 800);
    imagen::Rgb verde{300, 200, std::vector<std::uint8_t>(300 * 200 * 3, 0)};
    // Pixels are stored as red, green, blue, so starting at 1 in steps of 3 touches only the green
    // values.
    for (std::size_t i = 1; i < verde.pixeles.size(); i += 3) verde.pixeles[i] = 180;
    const std::string wb = pruebas::webp_en_memoria(verde);
    const Json c = cs2_lineups::guardar(lineup("webp", {{"foto", url_de(wb, "webp")}}));
    const imagen::Rgb w = imagen::abrir(pruebas::leer(*cs2_lineups::archivo_foto(c["id"])));
    EXPECT_EQ(w.ancho, 300);
    EXPECT_TRUE(cerca(pixel(w, 150, 100), {0, 180, 0}, 12));
}

TEST_F(Lineups, BorrarQuitaLosRegistrosYLaFoto) {
    const Json a = cs2_lineups::guardar(lineup("con foto", {{"foto", url_de(png_mitades(40, 30))}}));
    const Json b = cs2_lineups::guardar(lineup("sin foto"));
    const std::string id = a["id"].get<std::string>();
    // A hand-edited store with the id twice.
    cs2_lineups::detalle::guardar_lista(Json::array({a, b, a}));
    // One call must take out both copies, along with the photo they share.
    cs2_lineups::borrar(id);
    EXPECT_EQ(cs2_lineups::lista(), Json::array({b}));
    EXPECT_EQ(cs2_lineups::archivo_foto(id), std::nullopt);
    EXPECT_EQ(otros(), std::vector<std::string>{});
    // An id nobody has rewrites the same list.
    cs2_lineups::borrar("ffffffffffff");
    EXPECT_EQ(cs2_lineups::lista(), Json::array({b}));
    cs2_lineups::borrar(b["id"]);
    // Removing the last record leaves an empty list in the file, not a missing file.
    EXPECT_EQ(texto(), "[]");

    // A photo removed by hand is gone, whatever the flag says.
    const Json c = cs2_lineups::guardar(lineup("otra", {{"foto", url_de(png_mitades(40, 30))}}));
    fs::remove(*cs2_lineups::archivo_foto(c["id"]));
    // The list repeats the stored flag without looking at the disk, whereas archivo_foto does
    // look, so the two can disagree.
    EXPECT_EQ(cs2_lineups::lista()[0]["foto"], true);
    EXPECT_EQ(cs2_lineups::archivo_foto(c["id"]), std::nullopt);
}

TEST_F(Lineups, UnAlmacenIlegibleSeApartaAntesDeEscribir) {
    fs::create_directories(cs2_lineups::CARPETA());
    pruebas::escribir(almacen(), "[{\"id\": \"roto\"");
    EXPECT_EQ(cs2_lineups::lista(), Json::array());
    // Reading left the broken file where it was. The save moves it aside with its bytes intact,
    // then starts a fresh list holding only the new record.
    const Json a = cs2_lineups::guardar(lineup());
    EXPECT_EQ(pruebas::leer(cs2_lineups::CARPETA() / "lineups.json.ilegible"), "[{\"id\": \"roto\"");
    EXPECT_EQ(cs2_lineups::lista(), Json::array({a}));
    // Once more: the name taken, the next one; deleting writes too.
    pruebas::escribir(almacen(), "{\"no\": \"es una lista\"}");
    // The unreadable store counts as empty, so the id is not found, yet the deletion still writes
    // a list and must first move the old file aside.
    cs2_lineups::borrar(a["id"]);
    EXPECT_EQ(pruebas::leer(cs2_lineups::CARPETA() / "lineups.json.ilegible.2"), "{\"no\": \"es una lista\"}");
    EXPECT_EQ(texto(), "[]");
    // A refused save writes nothing, so nothing is moved either.
    pruebas::escribir(almacen(), "\xEF\xBB\xBF[]");
    EXPECT_EQ(mensaje_de(lineup("x", {{"mapa", "cache"}})), "Elige un mapa");
    EXPECT_FALSE(fs::exists(cs2_lineups::CARPETA() / "lineups.json.ilegible.3"));
}

// Each save reads the list, adds to it and writes it back. If two saves overlapped, one would
// overwrite the other's record and the total would fall short of 2 × 12 = 24.
TEST_F(Lineups, DosTabletasGuardandoALaVezNoSePisan) {
    std::vector<std::thread> hilos;
    for (int t = 0; t < 2; ++t)
        hilos.emplace_back([t] {
            for (int i = 0; i < 12; ++i)
                cs2_lineups::guardar(lineup("t" + std::to_string(t) + "-" + std::to_string(i)));
        });
    // Both threads must finish before the list is counted.
    for (auto& h : hilos) h.join();
    EXPECT_EQ(cs2_lineups::lista().size(), 24u);
}

TEST_F(Lineups, LaCapturaDelPc) {
    // No screen has been set in the fake desktop yet, so the capture has to fail with a readable
    // message.
    try {
        cs2_lineups::captura_pc();
        FAIL() << "capturó sin pantalla";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No encuentro la pantalla");
    }
    // Screen size, then expected picture size. 3840 × 2160 shrinks to 1280 wide and 2160 × 1280 /
    // 3840 = 720 high, while 800 × 600 already fits and stays.
    for (auto [ancho, alto, w, h] :
         {std::array<int, 4>{3840, 2160, 1280, 720}, std::array<int, 4>{800, 600, 800, 600}}) {
        estado({{"pantalla", {{"ancho", ancho}, {"alto", alto}}}});
        const std::string url = cs2_lineups::captura_pc();
        const std::string prefijo = "data:image/jpeg;base64,";
        ASSERT_EQ(url.substr(0, prefijo.size()), prefijo);
        // A line break inside the base64 would make guardar refuse the same URL when it comes back
        // as a photo.
        EXPECT_EQ(url.find('\n'), std::string::npos);
        const auto jpg = base64::decodificar(url.substr(prefijo.size()));
        ASSERT_TRUE(jpg.has_value());
        const imagen::Medidas m = imagen::medidas(*jpg);
        EXPECT_EQ(m.ancho, w);
        EXPECT_EQ(m.alto, h);
        // What a tablet sends back as a photo is taken as it is.
        const Json r = cs2_lineups::guardar(lineup("de la pantalla", {{"foto", url}}));
        EXPECT_EQ(imagen::medidas(pruebas::leer(*cs2_lineups::archivo_foto(r["id"]))).ancho, w);
    }
    // One capture for each screen size in the loop; the failed attempt without a screen left no
    // record.
    EXPECT_EQ(acciones("captura").size(), 2u);
}

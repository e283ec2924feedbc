// The sounds folder: its read-me, the sound-name check, the list, uploads
// and removals.
#include "modulos/sonidos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apoyo/apoyo.hpp"
#include "comun/base64.hpp"
#include "comun/programa.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty temporary folder as the program's own, so the sounds folder does not
// exist until a test or the module makes it.
class CarpetaSonidos : public ::testing::Test {
protected:
    void SetUp() override { programa::fijar_carpeta(carpeta.ruta()); }
    fs::path sonidos() const { return carpeta / "sonidos"; }
    // Writes straight to disk, past the module's checks, which lets a test plant files that an
    // upload would refuse.
    void poner(const std::string& nombre, const std::string& datos = "ID3") {
        fs::create_directories(sonidos());
        pruebas::escribir(sonidos() / nombre, datos);
    }
    // The declared type is audio/mpeg whatever the bytes are. The WAV uploads below are accepted
    // with it, so the decision rests on the content and the file name.
    static std::string url_de(const std::string& bytes) { return "data:audio/mpeg;base64," + base64::codificar(bytes); }
    pruebas::CarpetaTemporal carpeta;
};

const std::string MP3 = "ID3\x04sonido";
// The explicit length keeps the final zero byte, which a plain literal conversion would take as
// the end.
const std::string MP3_SIN_ETIQUETA = std::string("\xFF\xFB\x90\x00", 4);
// Four bytes of RIFF, four of size, then WAVE and "fmt " make 16; the zeros in the size are why
// the length is given.
const std::string WAV = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16);

}  // namespace

TEST_F(CarpetaSonidos, PrepararCreaLaCarpetaYRespetaElLeeme) {
    sonidos::preparar_carpeta();
    EXPECT_EQ(pruebas::modo(sonidos()), 0700u);
    const std::string leeme = pruebas::leer(sonidos() / "LEEME.txt");
    EXPECT_EQ(leeme, sonidos::LEEME());
    std::vector<std::string> lineas;
    // Collects the text before each newline. A last line without one would not be counted, so the
    // 14 below also requires the text to end in a newline.
    for (std::size_t a = 0, b; (b = leeme.find('\n', a)) != std::string::npos; a = b + 1)
        lineas.push_back(leeme.substr(a, b - a));
    ASSERT_EQ(lineas.size(), 14u);
    EXPECT_EQ(leeme.find('\r'), std::string::npos);
    EXPECT_EQ(lineas[0], "Kestrin — carpeta de sonidos");
    EXPECT_EQ(lineas[10].rfind("volumen, pon la salida de Kestrin", 0), 0u);
    EXPECT_NE(lineas[10].find("\"Kestrin\""), std::string::npos);
    // The closing phrase is 13 bytes long, all ASCII, so cutting by bytes cannot split an accented
    // letter.
    EXPECT_EQ(lineas[10].substr(lineas[10].size() - 13), "en ese cable.");
    for (int vacia : {1, 4, 7, 11}) EXPECT_EQ(lineas[static_cast<std::size_t>(vacia)], "");

    // The user's own read-me stays as it is.
    pruebas::escribir(sonidos() / "LEEME.txt", "mío");
    sonidos::preparar_carpeta();
    EXPECT_EQ(pruebas::leer(sonidos() / "LEEME.txt"), "mío");
}

TEST_F(CarpetaSonidos, ListaOrdenadaSinCarpetaNiOtrosArchivos) {
    EXPECT_EQ(sonidos::lista(), Json::array());
    EXPECT_FALSE(fs::exists(sonidos()));  // the list never makes the folder

    // Three of these should be listed. The others have another extension or, like ".mp3", nothing
    // before it.
    for (const char* n : {"B.mp3", "a.wav", "c.MP3", "LEEME.txt", "CREDITOS.txt", "x.ogg", ".mp3"}) poner(n);
    fs::create_directories(sonidos() / "_borrados");
    // A folder with a sound's extension must be left out: the name alone is not enough.
    fs::create_directories(sonidos() / "carpeta.mp3");
    poner("_borrados/z.mp3");
    // Fifty characters, to show that the displayed name is cut to 40 while "archivo" keeps the
    // full name needed to find the file.
    const std::string largo(50, 'x');
    poner(largo + ".wav");
    const Json l = sonidos::lista();
    ASSERT_EQ(l.size(), 4u) << l.dump();
    // a.wav comes before B.mp3 although 'B' is the smaller byte, so the order ignores case.
    EXPECT_EQ(l[0], (Json{{"archivo", "a.wav"}, {"nombre", "a"}}));
    EXPECT_EQ(l[1], (Json{{"archivo", "B.mp3"}, {"nombre", "B"}}));
    EXPECT_EQ(l[2], (Json{{"archivo", "c.MP3"}, {"nombre", "c"}}));
    EXPECT_EQ(l[3], (Json{{"archivo", largo + ".wav"}, {"nombre", std::string(40, 'x')}}));
}

TEST_F(CarpetaSonidos, ComprobacionDeNombres) {
    poner("Gong.MP3");
    poner("nota.txt");
    poner("_borrados/x.mp3");
    pruebas::escribir(carpeta / "fuera.mp3", "ID3");
    // The link has an acceptable name and an existing target, so what gets it refused is that it
    // leads out of the folder.
    fs::create_symlink(carpeta / "fuera.mp3", sonidos() / "enlace.mp3");
    EXPECT_EQ(sonidos::detalle::_sonido("Gong.MP3"), fs::canonical(sonidos() / "Gong.MP3"));
    // A full path is accepted as well, provided it resolves to a sound directly in the folder.
    EXPECT_EQ(sonidos::detalle::_sonido((sonidos() / "Gong.MP3").string()), fs::canonical(sonidos() / "Gong.MP3"));
    // The last name has a zero byte after "Gong.MP3", 10 bytes in all. Cut at the zero it would
    // name an existing sound, so it must be judged whole.
    for (const std::string& malo :
         {std::string("../config.json"), std::string("../fuera.mp3"), std::string("_borrados/x.mp3"),
          std::string("nota.txt"), std::string("falta.mp3"), std::string("enlace.mp3"), std::string(""),
          std::string("."), std::string("Gong.MP3\0x", 10)})
        EXPECT_FALSE(sonidos::detalle::_sonido(malo)) << malo;
}

TEST(NombresDeSubida, Patron) {
    // Letters of any script pass, along with digits, spaces and some punctuation, and the
    // extension may be in any case.
    for (const char* bueno : {"Ñandú (1).wav", "it's-a_Test.MP3", "gong.mp3", "a.b,c.WaV", "日本語.mp3", "xü.mp3"})
        EXPECT_TRUE(sonidos::detalle::_nombre_valido(bueno)) << bueno;
    // The limit of 60 applies to the part before the extension, so the longest valid name here has
    // 64 characters.
    const std::string sesenta(60, 'a'), sesenta_y_uno(61, 'a');
    EXPECT_TRUE(sonidos::detalle::_nombre_valido(sesenta + ".mp3"));
    // The whole name must match: a trailing newline or a second extension is enough to fail.
    // "\xFF" is not valid UTF-8 and is refused rather than let through as a letter.
    for (const std::string& malo : {std::string("ding!.mp3"), std::string("gong.ogg"), std::string("gong"),
                                    std::string(".mp3"), sesenta_y_uno + ".mp3", std::string("gong.mp3\n"),
                                    std::string("a/b.mp3"), std::string("gong.mp3.txt"), std::string("\xFF.mp3")})
        EXPECT_FALSE(sonidos::detalle::_nombre_valido(malo)) << malo;
}

TEST(TipoDeSonido, PrimerosBytes) {
    // Without an ID3 tag, an MP3 needs 0xFF and then a byte with its top three bits set: 0xE0 is
    // the lowest that passes and 0xDF just misses. A WAV needs its first 12 bytes, so the 11-byte
    // RIFF case has no type.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {std::string("\xFF\xFB", 2), ".mp3"},
        {std::string("\xFF\xE0", 2), ".mp3"},
        {std::string("\xFF\xDF", 2), ""},
        {std::string("\xFF", 1), ""},
        {"ID3", ".mp3"},
        {WAV, ".wav"},
        {std::string("RIFF\0\0\0\0WAV", 11), ""},
        {"<html></html>", ""},
        {"", ""},
    };
    for (const auto& [datos, tipo] : casos) EXPECT_EQ(sonidos::detalle::_tipo(datos), tipo) << datos;
}

TEST_F(CarpetaSonidos, SubidasEnElOrdenDeSusComprobaciones) {
    const std::string justo(sonidos::MAX_SUBIDA, 'x');
    // The cases follow the checks: name, base64, size, then type. A line break inside the base64
    // or missing padding counts as unreadable. An empty payload decodes well and fails later, on
    // its type. A real sound is still refused when its extension belongs to the other format.
    const std::vector<std::tuple<std::string, std::string, std::string>> casos = {
        // A bad name is reported before bad data.
        {"ding!.mp3", "no es base64", "Nombre de archivo no válido (solo .mp3 o .wav)"},
        {"a.mp3", base64::codificar(MP3), "El sonido no se pudo leer"},  // no comma
        {"a.mp3", "data:audio/mpeg;base64,SUQz\nBA==", "El sonido no se pudo leer"},
        {"a.mp3", "data:audio/mpeg;base64,SUQzBA", "El sonido no se pudo leer"},
        {"a.mp3", url_de("ID3" + justo), "El sonido pesa más de 5 MB"},
        {"a.mp3", "data:audio/mpeg;base64,", "Solo valen sonidos MP3 o WAV"},
        {"a.wav", url_de(MP3), "Solo valen sonidos MP3 o WAV"},
        {"a.mp3", url_de(WAV), "Solo valen sonidos MP3 o WAV"},
        {"a.mp3", url_de("<html>"), "Solo valen sonidos MP3 o WAV"},
    };
    for (const auto& [nombre, datos, texto] : casos)
        EXPECT_EQ(sonidos::guardar_subida(nombre, datos), texto) << nombre << " " << texto;
    EXPECT_FALSE(fs::exists(sonidos()));  // nothing written before every check passed

    // A path is cut down to its last part, with either kind of slash, and spaces around the name
    // are dropped. These uploads therefore land in the sounds folder under plain names.
    EXPECT_EQ(sonidos::guardar_subida("../../gong.mp3", url_de(MP3)), "Sonido guardado");
    EXPECT_EQ(sonidos::guardar_subida("C:\\x\\Campana.MP3", url_de(MP3_SIN_ETIQUETA)), "Sonido guardado");
    EXPECT_EQ(sonidos::guardar_subida("  golpe.wav ", url_de(WAV)), "Sonido guardado");
    // Exactly the limit passes.
    EXPECT_EQ(sonidos::guardar_subida("grande.mp3", url_de("ID3" + justo.substr(3))), "Sonido guardado");
    EXPECT_EQ(fs::file_size(sonidos() / "grande.mp3"), sonidos::MAX_SUBIDA);
    EXPECT_EQ(pruebas::leer(sonidos() / "gong.mp3"), MP3);
    EXPECT_TRUE(fs::exists(sonidos() / "LEEME.txt"));
    EXPECT_TRUE(fs::exists(sonidos() / "golpe.wav"));
    EXPECT_TRUE(fs::exists(sonidos() / "Campana.MP3"));
    EXPECT_FALSE(fs::exists(carpeta / "gong.mp3"));
    // The same name again replaces the sound.
    EXPECT_EQ(sonidos::guardar_subida("gong.mp3", url_de("ID3 otro")), "Sonido guardado");
    EXPECT_EQ(pruebas::leer(sonidos() / "gong.mp3"), "ID3 otro");
}

TEST_F(CarpetaSonidos, UnEnlaceEnLaCarpetaNoLlevaLaSubidaFuera) {
    sonidos::preparar_carpeta();
    pruebas::escribir(carpeta / "config.json", "{}");
    // Writing through this link would overwrite config.json. The upload has to replace the link
    // itself with a regular file.
    fs::create_symlink(carpeta / "config.json", sonidos() / "gong.mp3");
    EXPECT_EQ(sonidos::guardar_subida("gong.mp3", url_de(MP3)), "Sonido guardado");
    EXPECT_EQ(pruebas::leer(carpeta / "config.json"), "{}");
    EXPECT_FALSE(fs::is_symlink(sonidos() / "gong.mp3"));
    EXPECT_EQ(pruebas::leer(sonidos() / "gong.mp3"), MP3);
    // Nor does a link in place of the read-me.
    fs::remove(sonidos() / "LEEME.txt");
    // The target does not exist, so a check that follows the link would report no read-me, and
    // writing one would then create a file outside the folder.
    fs::create_symlink(carpeta / "leeme_fuera.txt", sonidos() / "LEEME.txt");
    sonidos::preparar_carpeta();
    EXPECT_FALSE(fs::exists(carpeta / "leeme_fuera.txt"));
}

TEST_F(CarpetaSonidos, BorrarMueveAlaPapelera) {
    EXPECT_EQ(sonidos::borrar("gong.mp3"), "No encuentro ese sonido");
    poner("gong.mp3", "nuevo");
    // A sound of the same name is already in the trash; the newly removed one takes its place, so
    // only the latest is kept.
    poner("_borrados/gong.mp3", "viejo");
    poner("LEEME.txt");
    EXPECT_EQ(sonidos::borrar("gong.mp3"), "Sonido quitado (está en sonidos/_borrados por si lo quieres recuperar)");
    EXPECT_FALSE(fs::exists(sonidos() / "gong.mp3"));
    EXPECT_EQ(pruebas::leer(sonidos() / "_borrados" / "gong.mp3"), "nuevo");
    // The first two exist on disk at this point, so they are refused for what they are and not for
    // being absent.
    for (const char* malo : {"LEEME.txt", "_borrados/gong.mp3", "../gong.mp3"})
        EXPECT_EQ(sonidos::borrar(malo), "No encuentro ese sonido") << malo;
    poner("otro.wav");
    // The trash folder is made again when needed; removal does not depend on an earlier one.
    fs::remove_all(sonidos() / "_borrados");
    EXPECT_EQ(sonidos::borrar("otro.wav"), "Sonido quitado (está en sonidos/_borrados por si lo quieres recuperar)");
    EXPECT_TRUE(fs::exists(sonidos() / "_borrados" / "otro.wav"));
}

/*
 * Checks the autostart entry by reading it back with a small strict parser written here,
 * independent of the code that wrote it. A value goes through claves, then leer_valor for its
 * escapes, and for Exec through leer_exec, which must give back exactly the program's path. The
 * fixture sends the configuration folder to a temporary one through the environment, and the tests
 * move the program folder and restore it at the end.
 */
#include "arrancar/inicio_sesion.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"
#include "comun/programa.hpp"

using namespace kestrin;

namespace {

// A reader of Exec= and other values as the desktop entry rules read them:
// the value's escapes first, then the quoting into arguments, then the
// field codes of each argument. Anything the rules leave undefined throws.
std::string leer_valor(const std::string& v) {
    // Undoes one level of backslashes. Exec has a second one inside its quotes, so one backslash
    // of a path is four in the file: two after this function, one after leer_exec.
    std::string r;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            r.push_back(v[i]);
            continue;
        }
        // Steps on to the escaped character, and a value that ends in a lone backslash has none.
        if (++i == v.size()) throw std::runtime_error("barra al final");
        switch (v[i]) {
            case 's':
                r.push_back(' ');
                break;
            case 'n':
                r.push_back('\n');
                break;
            case 't':
                r.push_back('\t');
                break;
            case 'r':
                r.push_back('\r');
                break;
            case '\\':
                r.push_back('\\');
                break;
            default:
                throw std::runtime_error(std::string("escape desconocido \\") + v[i]);
        }
    }
    return r;
}

std::vector<std::string> leer_exec(const std::string& valor) {
    // The order matters: quotes and reserved characters are judged on the text with its value
    // escapes already undone.
    const std::string v = leer_valor(valor);
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < v.size()) {
        if (v[i] == ' ') {
            ++i;
            continue;
        }
        std::string a;
        if (v[i] == '"') {
            // Starts past the opening quote. Spaces in here belong to the argument, and running
            // out of text before the closing quote is an error.
            for (++i;; ++i) {
                if (i == v.size()) throw std::runtime_error("comillas sin cerrar");
                if (v[i] == '"') break;
                if (v[i] == '\\') {
                    // Inside quotes a backslash may stand only before a double quote, a backtick,
                    // a dollar sign or another backslash; the character after it is then added as
                    // it is.
                    if (++i == v.size() || std::string("\"`$\\").find(v[i]) == std::string::npos)
                        throw std::runtime_error("barra sin carácter reservado");
                }
                a.push_back(v[i]);
            }
            // Skips the closing quote, which ends the argument even if no space follows.
            ++i;
        } else {
            while (i < v.size() && v[i] != ' ') {
                // Outside quotes these characters have no agreed meaning, so a writer that forgot
                // the quotes fails here instead of passing by luck.
                if (std::string("\"`$\\'<>~|&;*?#()").find(v[i]) != std::string::npos)
                    throw std::runtime_error("carácter reservado sin comillas");
                a.push_back(v[i++]);
            }
        }
        // Field codes come last, on the finished argument: "100%%" becomes "100%", while "%f" or a
        // lone "%" at the end throws, since the launcher would not pass it on as written.
        std::string sin_codigos;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k] != '%') {
                sin_codigos.push_back(a[k]);
                continue;
            }
            if (k + 1 < a.size() && a[k + 1] == '%') {
                sin_codigos.push_back('%');
                ++k;
                continue;
            }
            throw std::runtime_error("código de campo en la orden");
        }
        args.push_back(sin_codigos);
    }
    return args;
}

// The entry's keys, one value each.
std::map<std::string, std::string> claves(const std::string& texto) {
    std::map<std::string, std::string> r;
    std::istringstream s(texto);
    std::string linea;
    while (std::getline(s, linea)) {
        // Cuts at the first equals sign, so a path such as "=igual;#" keeps its own. Lines without
        // one, such as the group header, are skipped, and a repeated key keeps its last value.
        auto igual = linea.find('=');
        if (igual != std::string::npos) r[linea.substr(0, igual)] = linea.substr(igual + 1);
    }
    return r;
}

class InicioSesion : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal carpeta;
    // Copies of the values, as a later setenv may invalidate what getenv returned; an empty
    // optional means the variable was not set.
    std::optional<std::string> appdata, xdg;
    void SetUp() override {
        if (const char* v = std::getenv("APPDATA")) appdata = v;
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) xdg = v;
        ::unsetenv("APPDATA");
        ::setenv("XDG_CONFIG_HOME", (carpeta / "config").c_str(), 1);
    }
    void TearDown() override {
        // APPDATA needs no else branch: SetUp already removed it, which is also how it was if
        // nothing was saved.
        if (appdata) ::setenv("APPDATA", appdata->c_str(), 1);
        if (xdg) ::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
};

}  // namespace

TEST_F(InicioSesion, LaOrdenDeLaEntradaSeLeeComoLaRutaDelPrograma) {
    const auto antes = programa::CARPETA();
    // Each name strains one layer: spaces and quotes the quoting, "%" the field codes, backslashes
    // and the line break the value escapes. The final backslash must not swallow what comes after
    // it.
    const std::string nombres[] = {
        "Mis programas",       "al 100%",         "%f y %U", "barra\\atrás",        "dos\\\\barras\\",
        "comillas \"dobles\"", "$HOME y `orden`", "it's",    "línea\nnueva\ty tab", "=igual;#",
    };
    for (const auto& n : nombres) {
        // The path is only put together here; the test does not create the folder.
        const auto programa = carpeta / "programas" / n;
        programa::fijar_carpeta(programa);
        arrancar::poner_arranque(true);
        ASSERT_EQ(arrancar::acceso(), carpeta / "config" / "autostart" / "Kestrin.desktop");
        // A raw line break in the path would split the value in two here, so the entry has to
        // write it as an escape.
        const auto entrada = claves(pruebas::leer(arrancar::acceso()));
        try {
            // One argument exactly: a path broken at a space would give several.
            EXPECT_EQ(leer_exec(entrada.at("Exec")), std::vector<std::string>{(programa / "kestrin").string()}) << n;
            // Path is a plain string with no quoting or field codes, so a "%" in it is not doubled
            // and leer_exec would be the wrong reader.
            EXPECT_EQ(leer_valor(entrada.at("Path")), programa.string()) << n;
        } catch (const std::exception& e) {
            // A form the reader rejects counts against this name, and the loop goes on with the
            // others.
            ADD_FAILURE() << n << ": " << e.what() << " en " << entrada.at("Exec");
        }
    }
    programa::fijar_carpeta(antes);
}

TEST_F(InicioSesion, LaEntradaDelNombreAnteriorSeSustituye) {
    const auto antes = programa::CARPETA();
    programa::fijar_carpeta(carpeta.ruta());
    // The question about starting with the session is marked as already asked, so an entry that
    // appears below is due to the old one found.
    pruebas::escribir(carpeta / "config.json", R"({"clave": "ABC123", "arranque_preguntado": true})");
    const auto autostart = carpeta / "config" / "autostart";
    for (const char* viejo : {"Tavelpad casero.desktop", "Tavelpad casero.lnk"}) {
        // Clears the Kestrin.desktop of the round before, which would otherwise satisfy the second
        // check by itself.
        std::filesystem::remove_all(autostart);
        pruebas::escribir(autostart / viejo, "[Desktop Entry]\nExec=/viejo/tavelpad\n");
        arrancar::primera_vez_arranque();
        EXPECT_FALSE(std::filesystem::exists(autostart / viejo)) << viejo;
        EXPECT_TRUE(std::filesystem::exists(autostart / "Kestrin.desktop")) << viejo;
    }
    // Without one, a switched-off start stays off.
    std::filesystem::remove_all(autostart);
    arrancar::primera_vez_arranque();
    EXPECT_FALSE(arrancar::arranque_encendido());
    programa::fijar_carpeta(antes);
}

/*
 * Runs the OBS functions on small JSON documents: whether a configuration uses OBS, how its
 * switches are read, what the tablet receives, and how a change is merged and the password
 * protected. A section returned by validar_opciones is put back under "obs" and read again, so the
 * tests cover the cycle from change to storage to use. Tests that expect a protected password
 * create a UsuarioTemporal first, because a protected value can be read back just by the user who
 * made it.
 */
#include "modulos/obs.hpp"

#include <gtest/gtest.h>

#include "comun/secretos.hpp"
#include "comun/usuario_temporal.hpp"
#include "comun/documento.hpp"

using namespace kestrin;

// Use is detected from a page of type "obs" or from an action that starts with "obs_", looked for
// in the button, its `larga`, the steps of a macro and the `larga` of a step. Entries that are no
// object, actions that are no text and a null button list count as no use and do not throw.
// "xobs_" shows that the prefix must stand at the start.
TEST(Obs, SeUsa) {
    const std::pair<const char*, bool> casos[] = {
        {R"({})", false},
        {R"({"paginas": []})", false},
        {R"({"paginas": [{"nombre": "a"}]})", false},
        {R"({"paginas": [{"tipo": "obs"}]})", true},
        {R"({"paginas": [{"botones": [{"accion": "obs_escena"}]}]})", true},
        {R"({"paginas": [{"botones": [{"accion": "abrir"}, "no soy objeto", {"larga": {"accion": "obs_micro"}}]}]})",
         true},
        {R"({"paginas": [{"botones": [{"accion": "macro", "pasos": [{"accion": "esperar"}, {"accion": "x", "larga": {"accion": "obs_replay"}}]}]}]})",
         true},
        {R"({"paginas": [{"botones": [{"accion": "macro", "pasos": [{"accion": "esperar"}]}]}]})", false},
        {R"({"paginas": [{"botones": [{"accion": "xobs_"}, {"accion": 5}]}]})", false},
        {R"({"paginas": [{"botones": null}]})", false},
    };
    for (const auto& [doc, esperado] : casos) EXPECT_EQ(obs::se_usa(Json::parse(doc)), esperado) << doc;
}

// ---- Settings and switches ----

namespace {
// The order matters: todas() inserts the keys in this sequence and the tests compare dumped text,
// so the module must list its switches in the same order.
const char* const NOMBRES[] = {"escenas", "transiciones", "estudio",           "fuentes", "filtros",
                               "audio",   "directo",      "confirmar_directo", "grabar",  "replay",
                               "camara",  "captura",      "perfiles",          "estado"};

Json todas(bool valor) {
    Json r = Json::object();
    for (const char* n : NOMBRES) r[n] = valor;
    return r;
}
}  // namespace

TEST(Obs, OpcionesPorDefectoYGuardadas) {
    // Null and empty values, even of the wrong type such as "" or [], read as a section without
    // settings, which leaves each switch on.
    for (const char* d :
         {R"({})", R"({"obs": null})", R"({"obs": {}})", R"({"obs": ""})", R"({"obs": {"opciones": null}})",
          R"({"obs": {"opciones": {}}})", R"({"obs": {"opciones": []}})"}) {
        EXPECT_EQ(obs::opciones(Json::parse(d)).dump(), todas(true).dump()) << d;
        EXPECT_EQ(obs::para_tablet(Json::parse(d)), Json({{"opciones", todas(true)}})) << d;
    }
    // Stored values become booleans by whether they are empty: 0, "" and null switch off, while
    // "no" and [1] count as on.
    Json o = obs::opciones(Json::parse(R"({"obs": {"opciones": {"audio": 0, "camara": "", "otro": false,
        "grabar": "no", "estado": [1], "captura": null}}})"));
    Json esperado = todas(true);
    esperado["audio"] = false;
    esperado["camara"] = false;
    esperado["captura"] = false;
    EXPECT_EQ(o.dump(), esperado.dump());  // order kept, the other name dropped
}

TEST(Obs, SeccionMalFormada) {
    // A value of the wrong type that is not empty is an error, unlike the empty ones above.
    // validar_opciones rejects it even when there is nothing to change.
    for (const char* d : {R"({"obs": [1]})", R"({"obs": "x"})", R"({"obs": 3})", R"({"obs": {"opciones": [1]}})",
                          R"({"obs": {"opciones": 1}})"}) {
        EXPECT_THROW(obs::opciones(Json::parse(d)), ErrorValidacion) << d;
        EXPECT_THROW(obs::para_tablet(Json::parse(d)), ErrorValidacion) << d;
        EXPECT_THROW(obs::validar_opciones(Json::object(), Json::parse(d)), ErrorValidacion) << d;
    }
}

TEST(Obs, ValidarOpciones) {
    pruebas::UsuarioTemporal u;
    Json config = Json::parse(R"({"obs": {"host": "10.0.0.5", "puerto": 4456, "contrasena": "secreta-obs",
        "extra": [1], "opciones": {"audio": false, "raro": 1}}})");
    // The change is laid over the stored switches: audio stays off from storage, grabar goes off
    // by the change and the other twelve get their default of true. The unknown names raro and
    // no_es are dropped, but unknown fields beside `opciones`, such as extra, survive.
    Json s = obs::validar_opciones(Json::parse(R"({"grabar": false, "no_es": true})"), config);
    EXPECT_EQ(s["host"], "10.0.0.5");
    EXPECT_EQ(s["puerto"], 4456);
    EXPECT_EQ(s["extra"], Json::array({1}));
    EXPECT_TRUE(secretos::protegido(s["contrasena"].get<std::string>()));
    Json esperado = todas(true);
    esperado["audio"] = false;
    esperado["grabar"] = false;
    EXPECT_EQ(s["opciones"].dump(), esperado.dump());
    // Reading the password back from the merged section gives the plain text again, so protection
    // loses nothing.
    EXPECT_EQ(obs::contrasena(Json{{"obs", s}}), "secreta-obs");

    // Two changes naming different switches both stay.
    Json s2 = obs::validar_opciones(Json{{"camara", 0}}, Json{{"obs", s}});
    EXPECT_FALSE(s2["opciones"]["grabar"]);
    EXPECT_FALSE(s2["opciones"]["camara"]);
    EXPECT_EQ(s2["contrasena"], s["contrasena"]);  // not protected twice

    // No object of changes: the stored switches stay exactly as stored.
    for (const Json& c : {Json(), Json::array({"grabar"}), Json("x"), Json(1)}) {
        // Without an object there is nothing to merge, so even raro stays and no defaults are
        // filled in. The plain password is protected all the same.
        Json r = obs::validar_opciones(c, config);
        EXPECT_EQ(r["opciones"], config["obs"]["opciones"]) << c.dump();
        EXPECT_TRUE(secretos::protegido(r["contrasena"].get<std::string>()));
    }
    // With no stored section and no changes the result is an empty object, not a full set of
    // defaults.
    EXPECT_EQ(obs::validar_opciones(Json(), Json::object()), Json::object());
}

TEST(Obs, ContrasenaYTabletSinSecretos) {
    pruebas::UsuarioTemporal u;
    // `contrasena` wins over `password` unless it is empty or missing, and null reads as empty
    // text.
    const std::pair<const char*, const char*> casos[] = {
        {R"({})", ""},
        {R"({"obs": {"contrasena": "uno"}})", "uno"},
        {R"({"obs": {"contrasena": "", "password": "dos"}})", "dos"},
        {R"({"obs": {"password": "dos"}})", "dos"},
        {R"({"obs": {"contrasena": null, "password": null}})", ""},
    };
    for (const auto& [d, esperado] : casos) EXPECT_EQ(obs::contrasena(Json::parse(d)), esperado) << d;

    Json config = Json::parse(R"({"obs": {"host": "mi-pc-obs", "puerto": 4455, "contrasena": "clave-plana",
        "password": "otra-plana"}})");
    config["obs"] = obs::validar_opciones(Json{{"audio", false}}, config);
    for (const Json& c : {config, Json::parse(R"({"obs": {"contrasena": "clave-plana", "host": "mi-pc-obs"}})")}) {
        // Searching the serialized text finds a leak under whatever key it might appear, in plain
        // or protected form.
        const std::string t = obs::para_tablet(c).dump();
        for (const char* secreto : {"clave-plana", "otra-plana", "mi-pc-obs", "4455", "kestrin-protegido"})
            EXPECT_EQ(t.find(secreto), std::string::npos) << secreto;
    }

    // Another user's protected password reads as absent, then `password` is used.
    Json guardado = Json::parse(R"({"obs": {"password": "respaldo"}})");
    guardado["obs"]["contrasena"] = secretos::proteger("mia");
    pruebas::UsuarioTemporal otro;
    EXPECT_EQ(obs::contrasena(guardado), "respaldo");
}

TEST(Obs, ContrasenaPlanaQuedaProtegidaAlGuardar) {
    pruebas::UsuarioTemporal u;
    pruebas::CarpetaTemporal programa;
    // Loading and saving take no path, so the program folder has to be set before either is
    // called.
    programa::fijar_carpeta(programa.ruta());
    pruebas::escribir(programa / "config.json",
                      R"({"clave": "ABC123", "obs": {"host": "localhost", "contrasena": "texto-en-claro"}})");
    Json doc = documento::cargar_config();
    EXPECT_EQ(obs::contrasena(doc), "texto-en-claro");
    doc["obs"] = obs::validar_opciones(Json{{"replay", false}}, doc);
    documento::guardar_config(doc);
    // The raw file is searched, not the parsed document, so plain text left anywhere in it would
    // be found.
    const std::string archivo = pruebas::leer(programa / "config.json");
    EXPECT_EQ(archivo.find("texto-en-claro"), std::string::npos);
    EXPECT_NE(archivo.find("kestrin-protegido"), std::string::npos);
    EXPECT_EQ(obs::contrasena(documento::cargar_config()), "texto-en-claro");
}

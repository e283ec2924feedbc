/*
 * Drives the server's side of a tablet connection without a network. A fake socket records each
 * frame, read request and close, while the test plays the client by handing messages to the
 * connection through llegada. The test thread also stands in for the event loop: hasta polls it
 * until a condition holds, which lets answers from worker threads come back. The loop, the
 * platform backend and the count of connected tablets outlive a single test, so the fixture resets
 * the first two, and the tests end the connections they open. The type table is checked apart from
 * any connection.
 */
#include "servidor/protocolo.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "comun/documento.hpp"
#include "comun/valores.hpp"
#include "plataforma/plataforma.hpp"
#include "servidor/bucle_asio.hpp"
#include "servidor/conexion.hpp"
#include "servidor/config_tablet.hpp"
#include "servidor/estado.hpp"

using namespace kestrin;
using namespace kestrin::servidor;

namespace {

// A socket that keeps what the connection does with it.
struct EnchufeFalso : Enchufe {
    // Parsed form of the frames, filled in step with textos, so the same index in both is the same
    // frame.
    std::vector<Json> enviados;
    std::vector<std::string> textos;  // the frames' texts as they went out
    // The last read the connection asked for. The outer optional tells whether one was asked, the
    // inner one holds its time limit, empty for no limit. It keeps its value until a test resets
    // it, so a test clears it before sending a message and then waits for it to fill again.
    std::optional<std::optional<std::chrono::milliseconds>> pedido;
    std::size_t limite = 0;
    // Kept apart from cortado so that a test can tell an orderly end from a connection dropped
    // after a failure.
    bool cerrado = false;
    bool cortado = false;
    void enviar(std::shared_ptr<const std::string> texto, std::function<void(bool)> hecho) override {
        textos.push_back(*texto);
        // A frame that is not UTF-8 would not be a text frame at all.
        enviados.push_back(valores::utf8_valido(*texto) ? Json::parse(*texto) : Json("NO ES UTF-8"));
        // The sender hears of the result through the loop and not from inside this call, so code
        // that waits for it moves on only while hasta is polling. The result is true each time: no
        // test here sees a failed send.
        if (hecho) bucle::en_bucle([hecho] { hecho(true); });
    }
    // Only notes the request. No data follows by itself; the test answers with llegada when it
    // chooses.
    void leer(std::optional<std::chrono::milliseconds> l) override { pedido = l; }
    void limitar_mensajes(std::size_t bytes) override { limite = bytes; }
    void cerrar() override { cerrado = true; }
    void cortar() override { cortado = true; }
    bool abierto() const override { return !cerrado && !cortado; }
    const std::string& ip() const override { return ip_; }
    std::string ip_ = "127.0.0.9";
    // A message without a type gives an empty string instead of being skipped, so positions still
    // match those in enviados.
    std::vector<std::string> tipos() const {
        std::vector<std::string> t;
        for (const auto& m : enviados) t.push_back(m.value("tipo", ""));
        return t;
    }
};

// Gives each test its own folder, settings and HOME, and makes the test thread the loop's thread.
struct Protocolo : ::testing::Test {
    pruebas::CarpetaTemporal carpeta;
    void SetUp() override {
        // The variables and the program folder point into the temporary folder before a connection
        // is made, so what the tests read and write stays there.
        setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta / "falsa").c_str(), 1);
        setenv("HOME", (carpeta / "casa").c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        programa::fijar_carpeta(carpeta.ruta());
        // The folder is new for each test, and settings cached from the previous test's folder
        // would otherwise answer for this one.
        olvidar_caches_config_tablet();
        pruebas::escribir(carpeta / "config.json",
                          R"({"clave": "ABC123", "emparejada": true, "paginas": [{"nombre": "P", "botones": []}]})");
        // The push that starts with a paired connection is replaced by one that does nothing and
        // hands back an empty stop function. Frames it sent would otherwise mix with the replies,
        // and the tests compare the exact list of types sent.
        fijar_arranque_empuje([](const std::shared_ptr<Conexion>&) { return [] {}; });
        // An io_context that has run out of work stays stopped until it is restarted, and the
        // previous test leaves it in that state.
        bucle::contexto().restart();
        bucle::soy_el_bucle(true);
    }
    // Puts back the global settings changed in SetUp, so that a later test in the same process
    // does not run with the fake backend or the empty push.
    void TearDown() override {
        bucle::soy_el_bucle(false);
        fijar_arranque_empuje(nullptr);
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    }
    // Runs the loop until `listo` holds (work on the workers included).
    template <class F>
    bool hasta(F listo) {
        // run_for returns at once while the loop has nothing queued, so
        // the wait for a worker's answer is a short sleep.
        for (int i = 0; i < 2000 && !listo(); ++i) {
            // A poll that finds no work left stops the context, and a stopped one returns 0 at
            // once even if a worker has queued something since. Hence the restart in each round.
            bucle::contexto().restart();
            if (bucle::contexto().poll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more after the loop, so running out of the 2000 rounds (about two seconds
        // when idle) gives false and the caller's expectation fails instead of hanging.
        return listo();
    }
    // Takes a new connection through the greeting and returns it with its socket. The key goes in
    // lower case while the settings hold ABC123, so each use also shows that case does not matter.
    // By then the socket holds one frame, the config. The check is an EXPECT because an ASSERT
    // needs a function that returns void.
    std::pair<std::shared_ptr<Conexion>, std::shared_ptr<EnchufeFalso>> emparejada() {
        auto e = std::make_shared<EnchufeFalso>();
        auto c = std::make_shared<Conexion>(e, documento::instantanea());
        c->empezar();
        c->llegada(Llegada::MENSAJE, R"({"clave": "abc123"})");
        EXPECT_TRUE(hasta([&] { return c->registrada() && e->pedido.has_value(); }));
        return {c, e};
    }
};

}  // namespace

// Pins both the set of types and their order. A type added, dropped or moved in the table has to
// be changed here as well.
TEST(TablaDeTipos, SesentaYTresTiposEnElOrdenDeComparacion) {
    const std::vector<std::string> esperados = {"boton",
                                                "vista",
                                                "sonidos",
                                                "sonidos_buscar",
                                                "sonido_tocar",
                                                "sonido_parar",
                                                "sonido_enlace",
                                                "sonido_instalar",
                                                "sonido_subir",
                                                "sonido_borrar",
                                                "sonidos_carpeta",
                                                "micro_alternar",
                                                "volumen",
                                                "volumen_app",
                                                "silenciar_app",
                                                "musica",
                                                "cerrar_proceso",
                                                "guardar_paginas",
                                                "tema",
                                                "ciudad",
                                                "obs_escenas",
                                                "catalogo",
                                                "carpeta",
                                                "icono_previa",
                                                "subir_icono",
                                                "twitch_conectar",
                                                "twitch_desconectar",
                                                "twitch_opciones",
                                                "twitch_chat_pc",
                                                "twitch",
                                                "obs",
                                                "obs_opciones",
                                                "perfil_ejemplos",
                                                "perfil_exportar",
                                                "perfil_abrir",
                                                "perfil_ejemplo_instalar",
                                                "asistente_hecho",
                                                "abrir_guia",
                                                "perfil_instalar",
                                                "ajustes",
                                                "version",
                                                "cs2_comando",
                                                "cs2_probar",
                                                "cs2_copiar",
                                                "cs2_estadisticas",
                                                "cs2_cuentas",
                                                "cs2_mira_actual",
                                                "cs2_poner_mira",
                                                "cs2_abrir",
                                                "cs2_lineups",
                                                "cs2_lineup_guardar",
                                                "cs2_lineup_borrar",
                                                "cs2_captura",
                                                "cs2_historial",
                                                "cs2_ajustes",
                                                "uso_claude",
                                                "abrir_uso_claude",
                                                "cancelar_apagado",
                                                "descargar_version",
                                                "pedir_pase",
                                                "avisos_permiso",
                                                "aviso_windows",
                                                "recargar"};
    std::vector<std::string> tabla;
    // An entry may serve several types, so the table is flattened before the comparison.
    for (const auto& e : TIPOS())
        for (const auto& t : e.tipos) tabla.push_back(t);
    EXPECT_EQ(tabla, esperados);
    // The four sound-file types are one entry.
    EXPECT_EQ(elegir(Json{{"tipo", "sonido_enlace"}}), elegir(Json{{"tipo", "sonido_borrar"}}));
    // elegir returns a pointer into the table, so equal pointers mean the same entry and not
    // merely one that looks alike.
    EXPECT_NE(elegir(Json{{"tipo", "sonido_enlace"}}), elegir(Json{{"tipo", "sonidos"}}));
    EXPECT_EQ(elegir(Json{{"tipo", "boton"}}), &TIPOS().front());
}

// The match is exact: another case, a trailing space, a type that is not a string or no type at
// all give a null pointer, not an exception.
TEST(TablaDeTipos, NadaEligeUnTipoDesconocidoONoDeTexto) {
    for (const char* m : {R"({"tipo": "Boton"})", R"({"tipo": "boton "})", R"({"tipo": 5})", R"({"tipo": null})",
                          R"({"tipo": ["boton"]})", R"({"clave": "ABC123"})", R"({"tipo": ""})"})
        EXPECT_EQ(elegir(Json::parse(m)), nullptr) << m;
}

// Shows that an ignored message still leads to the next read. Without that the connection would
// stay open but deaf.
TEST_F(Protocolo, UnTipoQueNadaAtiendeSeIgnoraYSeLeeElSiguiente) {
    auto [c, e] = emparejada();
    EXPECT_EQ(e->tipos(), std::vector<std::string>{"config"});
    for (const char* m : {R"({"tipo": "nada"})", R"({"tipo": 3})", R"({"pase": "x"})", R"({"tipo": "twitch"})"}) {
        e->pedido.reset();
        c->llegada(Llegada::MENSAJE, m);
        EXPECT_TRUE(hasta([&] { return e->pedido.has_value(); })) << m;
        // The outer optional is set, the inner one empty: a paired tablet may stay silent for as
        // long as it likes, unlike one that has yet to greet.
        EXPECT_FALSE(*e->pedido) << "sin límite de tiempo";
    }
    // Still just the config from the pairing: none of the four messages got an answer, not even an
    // error.
    EXPECT_EQ(e->enviados.size(), 1u);
    e->pedido.reset();
    c->llegada(Llegada::MENSAJE, R"({"tipo": "pedir_pase"})");
    ASSERT_TRUE(hasta([&] { return e->pedido.has_value(); }));
    EXPECT_EQ(e->tipos(), (std::vector<std::string>{"config", "pase"}));
    EXPECT_TRUE(c->registrada());
    // Takes the connection out of the connected count, which the next test compares with exact
    // numbers.
    c->llegada(Llegada::DESCONECTADA, "");
}

// Two connections fail in two ways, one at once and one on a worker, and a third then pairs and
// works as usual.
TEST_F(Protocolo, UnFalloSinAtenderTerminaSoloEsaConexion) {
    auto [a, ea] = emparejada();
    auto [b, eb] = emparejada();
    EXPECT_EQ(numero_conectadas(), 2u);
    // A list, then a request whose handler fails on a worker thread.
    a->llegada(Llegada::MENSAJE, "[1, 2]");
    // Checked without polling: a message that is not an object ends the connection within llegada
    // itself.
    EXPECT_TRUE(ea->cortado);
    EXPECT_FALSE(a->registrada());
    b->llegada(Llegada::MENSAJE, R"({"tipo": "perfil_exportar", "indices": ["x"]})");
    // Here the failure has to travel from the worker back to the loop, so the test polls for it.
    EXPECT_TRUE(hasta([&] { return eb->cortado; }));
    EXPECT_EQ(numero_conectadas(), 0u);

    auto [c, ec] = emparejada();
    ec->pedido.reset();
    c->llegada(Llegada::MENSAJE, R"({"tipo": "recargar"})");
    ASSERT_TRUE(hasta([&] { return ec->pedido.has_value(); }));
    // The first config comes from the pairing, the second answers recargar.
    EXPECT_EQ(ec->tipos(), (std::vector<std::string>{"config", "config"}));
    c->llegada(Llegada::DESCONECTADA, "");
    // A client that leaves gets an orderly close; cortar is kept for the failures above.
    EXPECT_TRUE(ec->cerrado);
    EXPECT_FALSE(ec->cortado);
    EXPECT_EQ(numero_conectadas(), 0u);
}

// Before pairing, a stranger gets a small message limit and ten seconds. Pairing raises the limit
// above 20 MiB (20,971,520 bytes), since a paired tablet may upload a whole profile.
TEST_F(Protocolo, ElSaludoLimitaSuTamanoYTrasEmparejarCabeUnPerfil) {
    auto e = std::make_shared<EnchufeFalso>();
    auto c = std::make_shared<Conexion>(e, documento::instantanea());
    c->empezar();
    EXPECT_EQ(e->limite, MAX_SALUDO);
    ASSERT_TRUE(e->pedido && *e->pedido);
    EXPECT_EQ(**e->pedido, std::chrono::seconds(10));
    c->llegada(Llegada::MENSAJE, R"({"clave": "ABC123"})");
    ASSERT_TRUE(hasta([&] { return c->registrada(); }));
    EXPECT_GT(e->limite, 20u * 1024 * 1024);
    c->llegada(Llegada::DESCONECTADA, "");
}

TEST_F(Protocolo, LaListaDeEjemplosConUnNombreQueNoEsUtf8SaleComoTexto) {
    // The lone byte E9 in the file name is not valid UTF-8, while the name inside the file is. The
    // first must be repaired on its way out and the second left alone.
    pruebas::escribir(carpeta / "perfiles" / "caf\xE9.json", R"({"nombre": "Café", "paginas": []})");
    auto [c, e] = emparejada();
    e->pedido.reset();
    c->llegada(Llegada::MENSAJE, R"({"tipo": "perfil_ejemplos"})");
    ASSERT_TRUE(hasta([&] { return e->pedido.has_value(); }));
    // Index 0 is the config from the pairing, index 1 the list.
    ASSERT_EQ(e->textos.size(), 2u);
    EXPECT_TRUE(valores::utf8_valido(e->textos[1]));
    const Json& lista = e->enviados[1]["lista"];
    ASSERT_EQ(lista.size(), 1u) << lista;
    // The bad byte becomes the replacement character and the rest of the name stays, so one odd
    // file neither spoils the frame nor ends the connection.
    EXPECT_EQ(lista[0]["id"], "caf\uFFFD");
    EXPECT_EQ(lista[0]["nombre"], "Café");
    EXPECT_TRUE(c->registrada());
    c->llegada(Llegada::DESCONECTADA, "");
}

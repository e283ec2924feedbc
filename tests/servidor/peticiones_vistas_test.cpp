// The requests of views, sound board, volumes, media and tasks, through the
// protocol's table without sockets, on the fake desktop.
#include "servidor/peticiones_vistas.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "apoyo/sonido_de_ejemplo.hpp"
#include "apoyo/tablet_prueba.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
using pruebas::TabletPrueba;

namespace {

// Starts every test from the example desktop with sound. Its SetUp hides the one of the base, so
// it has to call that first.
class PeticionesVistas : public pruebas::EscritorioFalso {
protected:
    void SetUp() override {
        EscritorioFalso::SetUp();
        estado(pruebas::escritorio_con_sonido());
    }
    TabletPrueba t;
};

}  // namespace

TEST_F(PeticionesVistas, CadaVistaConSusDatos) {
    auto r = t.atender({{"tipo", "vista"}, {"valor", "mezclador"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    // The view's name and the tipo of its reply differ: "mezclador" is answered with "mesa", and
    // "musica" further down with "mezclador".
    EXPECT_EQ(r.enviar[0],
              (Json{{"tipo", "mesa"}, {"general", 38}, {"micro", false}, {"apps", pruebas::FILAS_DE_EJEMPLO()}}));
    EXPECT_EQ(t.vista->actual(), "mezclador");

    r = t.atender({{"tipo", "vista"}, {"valor", "musica"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0], (Json{{"tipo", "mezclador"}, {"apps", pruebas::FILAS_DE_EJEMPLO()}}));

    r = t.atender({{"tipo", "vista"}, {"valor", "procesos"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0]["tipo"], "procesos");
    EXPECT_EQ(r.enviar[0]["lista"].size(), 3u);

    // The obs view changes without sending data of its own. A request without valor goes back to
    // "botones", which the last check sees because that message comes second.
    for (const Json& m : {Json{{"tipo", "vista"}, {"valor", "obs"}}, Json{{"tipo", "vista"}}}) {
        r = t.atender(m);
        EXPECT_TRUE(r.enviar.empty());
    }
    EXPECT_EQ(t.vista->actual(), "botones");
}

TEST_F(PeticionesVistas, VolumenesYSilencios) {
    // 150 is limited to 100, level 1.0; the next request has no valor and gets 50, level 0.5.
    t.atender({{"tipo", "volumen"}, {"valor", 150}});
    t.atender({{"tipo", "volumen"}});
    // The text "20" is converted and becomes 0.2. It applies to both sessions of the program, s1
    // and s4.
    t.atender({{"tipo", "volumen_app"}, {"proceso", "obs64.exe"}, {"valor", "20"}});
    t.atender({{"tipo", "volumen_app"}, {"valor", "no es un número"}});  // no program: nothing to convert
    t.atender({{"tipo", "silenciar_app"}, {"proceso", "obs64.exe"}});
    EXPECT_EQ(acciones("volumen"), Json::parse(R"([{"que":"volumen","nivel":1.0},{"que":"volumen","nivel":0.5}])"));
    EXPECT_EQ(acciones("volumen_app"), Json::parse(R"([{"que":"volumen_app","sesion":"s1","nivel":0.2},
        {"que":"volumen_app","sesion":"s4","nivel":0.2}])"));
    // Each session is switched from its own state, so s1 gets its sound back while s4 is silenced;
    // they are not set to a common value.
    EXPECT_EQ(acciones("silencio_app"), Json::parse(R"([{"que":"silencio_app","sesion":"s1","silencio":false},
        {"que":"silencio_app","sesion":"s4","silencio":true}])"));
    // A level that is no whole number fails the request, which ends the connection.
    EXPECT_THROW(t.atender({{"tipo", "volumen"}, {"valor", "40.5"}}), ErrorValidacion);
    // A null valor is not the same as a missing one: missing gives the default of 50, null fails.
    EXPECT_THROW(t.atender({{"tipo", "volumen"}, {"valor", nullptr}}), ErrorValidacion);
    EXPECT_THROW(t.atender({{"tipo", "volumen_app"}, {"proceso", "setup.EXE"}, {"valor", "1.5"}}), ErrorValidacion);
}

TEST_F(PeticionesVistas, MicroAlternarResponde) {
    auto r = t.atender({{"tipo", "micro_alternar"}});
    // The microphone was on, as micro false in the desk shows, so toggling silences it.
    EXPECT_EQ(acciones("micro"), Json::parse(R"([{"que":"micro","silencio":true}])"));
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0]["tipo"], "mesa");
    // Without a microphone: still the desk, with micro null, and no notice.
    Json e = pruebas::escritorio_con_sonido();
    e["audio"]["micro"] = nullptr;
    estado(e);
    r = t.atender({{"tipo", "micro_alternar"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0]["micro"], Json());
    EXPECT_EQ(r.aviso, "");
}

TEST_F(PeticionesVistas, MusicaConSesionSinTecla) {
    t.atender({{"tipo", "musica"}, {"accion", "siguiente"}});
    // Without accion the order is play or pause.
    t.atender({{"tipo", "musica"}});
    EXPECT_EQ(acciones("medios"),
              Json::parse(R"([{"que":"medios","orden":"siguiente"},{"que":"medios","orden":"playpause"}])"));
    // The session took both orders, so no key was pressed as well.
    EXPECT_EQ(acciones("tecla"), Json::array());
    // Without a session the media key stands in.
    Json e = pruebas::escritorio_con_sonido();
    e["medios"] = Json::object();
    estado(e);
    t.atender({{"tipo", "musica"}, {"accion", "anterior"}});
    // The order "anterior" becomes the key name prevtrack.
    EXPECT_EQ(acciones("tecla"), Json::parse(R"([{"que":"tecla","tecla":"prevtrack"}])"));
}

TEST_F(PeticionesVistas, CerrarProcesoAvisaYLuegoLaLista) {
    const auto inicio = std::chrono::steady_clock::now();
    auto r = t.atender({{"tipo", "cerrar_proceso"}, {"nombre", "obs64.exe"}});
    ASSERT_EQ(t.enviados.size(), 1u);
    // enviados holds what went out while the request was still running, and r.enviar what is sent
    // once it returns, so the notice reaches the tablet before the list.
    EXPECT_EQ(t.enviados[0], (Json{{"tipo", "aviso"}, {"texto", "Cerrado obs64.exe"}}));
    // The request pauses between closing the program and answering with the list; the limit here
    // is a lower bound, so a slow machine does not break the test.
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(450));
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0]["tipo"], "procesos");
    EXPECT_EQ(acciones("cerrar_proceso").size(), 1u);
    // A name that is not text fails the request instead of being converted.
    EXPECT_THROW(t.atender({{"tipo", "cerrar_proceso"}, {"nombre", 5}}), ErrorValidacion);
}

TEST_F(PeticionesVistas, TableroDeSonidos) {
    auto r = t.atender({{"tipo", "sonidos"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    EXPECT_EQ(r.enviar[0]["tipo"], "sonidos");
    // With no sounds the list is an empty array, not null, and cable is an empty text.
    EXPECT_EQ(r.enviar[0]["lista"], Json::array());
    EXPECT_EQ(r.enviar[0]["cable"], "");

    r = t.atender({{"tipo", "sonidos_buscar"}, {"texto", "perro"}});
    EXPECT_EQ(r.enviar.at(0), (Json{{"tipo", "sonidos_resultados"}, {"lista", Json::array()}}));

    r = t.atender({{"tipo", "sonido_tocar"}, {"archivo", "no.mp3"}});
    // Playing reports a missing file through the result's own notice, while deleting, below, sends
    // it during the request.
    EXPECT_EQ(r.aviso, "No encuentro ese sonido");

    // A file request: its notice to the asking tablet first, then the board to all.
    r = t.atender({{"tipo", "sonido_borrar"}, {"archivo", "no.mp3"}});
    ASSERT_EQ(t.enviados.size(), 1u);
    EXPECT_EQ(t.enviados[0]["texto"], "No encuentro ese sonido");
    // The board is broadcast even though nothing was deleted.
    ASSERT_EQ(r.difundir.size(), 1u);
    EXPECT_EQ(r.difundir[0]["tipo"], "sonidos");

    t.atender({{"tipo", "sonidos_carpeta"}});
    auto abiertas = acciones("abrir");
    ASSERT_EQ(abiertas.size(), 1u);
    // The folder is opened on the PC through the desktop, so the request shows up among its
    // actions.
    EXPECT_EQ(abiertas[0]["valor"], (carpeta / "sonidos").string());
}

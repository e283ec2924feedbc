// The tray of the linux backend: a StatusNotifierItem with its dbusmenu on a
// private session bus, a fake watcher and a fake notification service.
#include "plataforma/bandeja.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "apoyo/dbus_privado.hpp"
#include "apoyo/png_prueba.hpp"
#include "comun/imagen.hpp"
#include "modulos/sistema.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace dbus = plataforma::dbus;
namespace bandeja = plataforma::bandeja;
using namespace std::chrono_literals;

namespace {

const char* const VIGIA = "org.kde.StatusNotifierWatcher";
const char* const AVISOS = "org.freedesktop.Notifications";

// A fake notification service; `contestar` gives the action a question gets
// ("" to close it unanswered, none to say nothing).
struct AvisosFalsos {
    pruebas::ServicioFalso s;
    // Read again on every GetCapabilities call, so a test can change what the service offers
    // between two notices.
    std::vector<std::string> capacidades = {"body", "actions"};
    std::optional<std::string> contestar;
    std::atomic<std::uint32_t> siguiente{40};
    explicit AvisosFalsos(const std::string& bus) : s(bus, AVISOS) {
        s.servir(
            "/org/freedesktop/Notifications",
            {{AVISOS, "GetCapabilities", "", "as", [this](const dbus::Mensaje&) { return Json::array({capacidades}); }},
             {AVISOS, "Notify", "susssasa{sv}i", "u",
              [this](const dbus::Mensaje& m) {
                  // Ids count up from 40, one for each notice.
                  const std::uint32_t id = siguiente++;
                  // The answer may even come before Notify's own reply.
                  if (contestar && !m.argumentos[5].empty()) {
                      // Reached just for notices that carry buttons; plain ones get no answer.
                      // Reason 2 in NotificationClosed means that the user dismissed the notice.
                      if (contestar->empty())
                          s.objeto("/org/freedesktop/Notifications")
                              .emitir(AVISOS, "NotificationClosed", Json::array({id, 2}));
                      else
                          s.objeto("/org/freedesktop/Notifications")
                              .emitir(AVISOS, "ActionInvoked", Json::array({id, *contestar}));
                  }
                  return Json::array({id});
              }},
             {AVISOS, "CloseNotification", "u", "", nullptr}},
            {}, {{AVISOS, "ActionInvoked", "us"}, {AVISOS, "NotificationClosed", "uu"}});
    }
};

struct Vigia {
    pruebas::ServicioFalso s;
    explicit Vigia(const std::string& bus) : s(bus, VIGIA) {
        s.servir("/StatusNotifierWatcher", {{VIGIA, "RegisterStatusNotifierItem", "s", "", nullptr}},
                 {{VIGIA, "IsStatusNotifierHostRegistered", "b", [] { return Json(true); }},
                  {VIGIA, "ProtocolVersion", "i", [] { return Json(0); }}});
    }
    // Gives the name sent in the latest registration, which the tests use as the bus address of
    // the icon. Wait for the call with s.esperar() first: there is no last element in an empty
    // list.
    std::string item() { return s.llamadas("RegisterStatusNotifierItem").back()["argumentos"][0].get<std::string>(); }
};

// Runs the real tray loop in a thread of its own while the test's thread acts as the panel over
// the private bus. The chosen entries are recorded with the thread that ran them, under the mutex
// m.
class BandejaLinux : public pruebas::ConBusPrivado {
protected:
    std::thread bucle;
    // Set before the loop starts. Tests read it after seeing an entry in elegidas under the mutex,
    // which makes the write visible to them.
    std::thread::id hilo_bucle;
    std::mutex m;
    // Position in menu(), counted from 0, and the thread the callback ran on.
    std::vector<std::pair<std::size_t, std::thread::id>> elegidas;
    std::atomic<bool> arrancada{false};
    std::vector<unsigned char> imagen;

    void SetUp() override {
        arrancar_buses(false);
        // A skip inside the called function does not end this one, so it has to be checked before
        // going on.
        if (IsSkipped()) return;
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        imagen.resize(64 * 64 * 4);
        // Neighbouring bytes differ (0, 7, 14, 21 for the first pixel), so a wrong channel order
        // shows up in the comparison.
        for (std::size_t i = 0; i < imagen.size(); ++i) imagen[i] = static_cast<unsigned char>(i * 7 % 251);
    }
    void TearDown() override {
        // The loop must be stopped before the join, which would otherwise wait forever. A test
        // that never started it, or has joined it already, leaves nothing to do here.
        if (bucle.joinable()) {
            bandeja::parar();
            bucle.join();
        }
    }
    // What the "Conexión cifrada (avanzado)" entry's mark reads, changed by a test behind the menu's back.
    static inline std::atomic<bool> cifrada{false};
    // Builds the menu from the current state. The id on the bus is the position plus one, hidden
    // entries and separators included, so inserting an entry shifts the numbers used in the tests.
    static std::vector<bandeja::Entrada> menu() {
        std::vector<bandeja::Entrada> r;
        // marcada has three states: empty for an entry without a check mark, false for an unticked
        // one and true for a ticked one.
        auto e = [&r](std::string t, bool defecto = false, std::optional<bool> marcada = {}, bool visible = true) {
            bandeja::Entrada x;
            x.texto = std::move(t);
            x.por_defecto = defecto;
            x.con_marca = marcada.has_value();
            x.marcada = marcada.value_or(false);
            x.visible = visible;
            r.push_back(x);
        };
        e("⬇️ Descargar la versión nueva ()", false, false, false);
        e("Mostrar código QR para conectar", true);
        e("Copiar dirección");
        e("Abrir guía");
        bandeja::Entrada sep;
        sep.separador = true;
        r.push_back(sep);
        e("Iniciar con Windows", false, true);
        e("Conexión cifrada (avanzado)", false, cifrada.load());
        // The value above is a copy from the time of the build; this function lets the mark be
        // read later without building the menu again.
        r.back().marca = [] { return cifrada.load(); };
        e("Reiniciar");
        // The underscore is there on purpose, to check how labels are escaped.
        e("Salir_ya");
        return r;
    }
    void correr() {
        // bandeja::correr returns only when the tray ends, hence the thread. The final callback
        // reports that the loop has started.
        bucle = std::thread([this] {
            hilo_bucle = std::this_thread::get_id();
            bandeja::correr({"kestrin", "Kestrin", imagen, menu,
                             [this](std::size_t i) {
                                 std::lock_guard g(m);
                                 elegidas.emplace_back(i, std::this_thread::get_id());
                             }},
                            [this] { arrancada = true; });
        });
    }
    // Waits up to 5 seconds (250 rounds of 20 ms) until at least n entries have run. The lock is
    // released before each sleep so that the callback can get in.
    bool esperar_elegida(std::size_t n) {
        for (int i = 0; i < 250; ++i) {
            {
                std::lock_guard g(m);
                if (elegidas.size() >= n) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Asks for the tree below padre: -1 means no limit of depth, and the empty list asks for all
    // properties. The answer is [revision, [id, properties, children]], which explains the chains
    // of indexes in the tests.
    Json menu_de(const std::string& item, int padre = 0) {
        return dbus::compartida(dbus::Bus::SESION)
            ->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias",
                     Json::array({padre, -1, Json::array()}));
    }
    // Sends the click a panel would send, with the bus id and not the position. A refused id comes
    // back as a dbus::Error.
    void evento(const std::string& item, int id) {
        dbus::compartida(dbus::Bus::SESION)
            ->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", Json::array({id, "clicked", "", 0}));
    }
};

}  // namespace

TEST_F(BandejaLinux, RegistraSuIconoConElMenuEntero) {
    Vigia vigia(sesion->direccion());
    correr();
    // The icon's bus name is known only from this call, so nothing can be asked of it earlier.
    ASSERT_TRUE(vigia.s.esperar("RegisterStatusNotifierItem"));
    const std::string item = vigia.item();
    EXPECT_EQ(item.rfind("org.kde.StatusNotifierItem-", 0), 0u) << item;

    Json l = menu_de(item);
    ASSERT_EQ(l.size(), 2u);
    const Json& raiz = l[1];
    EXPECT_EQ(raiz[0], 0);
    EXPECT_EQ(raiz[1]["children-display"], "submenu");
    // The hidden entry and the separator are sent too; "visible" tells the panel what to leave
    // out.
    ASSERT_EQ(raiz[2].size(), 9u);
    auto hijo = [&](int i) { return raiz[2][static_cast<std::size_t>(i)]; };
    EXPECT_EQ(hijo(0)[0], 1);
    EXPECT_EQ(hijo(0)[1]["visible"], false);
    EXPECT_EQ(hijo(1)[1]["label"], "Mostrar código QR para conectar");
    EXPECT_EQ(hijo(4)[1]["type"], "separator");
    EXPECT_EQ(hijo(5)[1]["toggle-type"], "checkmark");
    EXPECT_EQ(hijo(5)[1]["toggle-state"], 1);
    EXPECT_EQ(hijo(6)[1]["toggle-type"], "checkmark");
    EXPECT_EQ(hijo(6)[1]["toggle-state"], 0);
    EXPECT_FALSE(hijo(7)[1].contains("toggle-type"));
    // In dbusmenu a single underscore marks the access key, so a literal one has to be doubled.
    EXPECT_EQ(hijo(8)[1]["label"], "Salir__ya");  // no mnemonic
    // Id 4 is position 3. Asking for it as the parent returns that entry as the root of the
    // answer.
    EXPECT_EQ(menu_de(item, 4)[1][1]["label"], "Abrir guía");

    auto bus = dbus::compartida(dbus::Bus::SESION);
    const char* const ITEM = "org.kde.StatusNotifierItem";
    Json px = bus->propiedad(item, "/StatusNotifierItem", ITEM, "IconPixmap");
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0][0], 64);
    EXPECT_EQ(px[0][1], 64);
    ASSERT_EQ(px[0][2].size(), imagen.size());
    // ARGB in network order.
    for (std::size_t i : {std::size_t{0}, std::size_t{4} * 100, imagen.size() - 4}) {
        // The image is held as RGBA and sent as ARGB, so the alpha byte moves to the front. For
        // pixel 100, bytes 400 to 403 on the bus must equal image bytes 403, 400, 401 and 402.
        EXPECT_EQ(px[0][2][i], imagen[i + 3]);
        EXPECT_EQ(px[0][2][i + 1], imagen[i]);
        EXPECT_EQ(px[0][2][i + 2], imagen[i + 1]);
        EXPECT_EQ(px[0][2][i + 3], imagen[i + 2]);
    }
    EXPECT_EQ(bus->propiedad(item, "/StatusNotifierItem", ITEM, "Id"), "kestrin");
    EXPECT_EQ(bus->propiedad(item, "/StatusNotifierItem", ITEM, "Menu"), "/MenuBar");

    // The tooltip and the status follow the program.
    std::mutex mm;
    std::condition_variable cv;
    std::vector<std::string> senales;
    // Listening starts before the two changes below, so their signals cannot be missed.
    auto escucha = bus->escuchar("type='signal',interface='org.kde.StatusNotifierItem'", [&](const dbus::Mensaje& msg) {
        std::lock_guard g(mm);
        senales.push_back(msg.miembro);
        cv.notify_all();
    });
    bandeja::mostrar(true);
    bandeja::poner_titulo("Kestrin · Funcionando · 1 tablet conectada");
    {
        std::unique_lock g(mm);
        // The condition is tested before sleeping, so signals that came in earlier count too. The
        // properties are read after this wait.
        EXPECT_TRUE(cv.wait_for(g, 5s, [&] { return senales.size() >= 3; }));
    }
    EXPECT_EQ(bus->propiedad(item, "/StatusNotifierItem", ITEM, "Status"), "Active");
    EXPECT_EQ(bus->propiedad(item, "/StatusNotifierItem", ITEM, "Title"), "Kestrin · Funcionando · 1 tablet conectada");
    // The tooltip is a structure of icon name, pixmaps, title and text; index 2 is the title.
    EXPECT_EQ(bus->propiedad(item, "/StatusNotifierItem", ITEM, "ToolTip")[2],
              "Kestrin · Funcionando · 1 tablet conectada");
    EXPECT_TRUE(arrancada);
}

TEST_F(BandejaLinux, LasEntradasElegidasCorrenEnElBucle) {
    Vigia vigia(sesion->direccion());
    correr();
    ASSERT_TRUE(vigia.s.esperar("RegisterStatusNotifierItem"));
    const std::string item = vigia.item();
    // Kept to compare at the end, since a rebuilt menu carries a higher revision.
    const auto revision = menu_de(item)[0].get<std::uint32_t>();

    // Id 3 is position 2, the value expected in elegidas below.
    evento(item, 3);  // "Copiar dirección"
    ASSERT_TRUE(esperar_elegida(1));
    // A left click runs the default entry.
    dbus::compartida(dbus::Bus::SESION)
        ->llamar(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii", Json::array({0, 0}));
    ASSERT_TRUE(esperar_elegida(2));
    // A separator, a hidden entry and a missing one run nothing.
    evento(item, 5);
    evento(item, 1);
    EXPECT_THROW(evento(item, 42), dbus::Error);
    // A click known to work closes the series: once it has been recorded, a wrong run of an
    // earlier one would make the list longer than three.
    evento(item, 9);
    ASSERT_TRUE(esperar_elegida(3));
    std::lock_guard g(m);
    ASSERT_EQ(elegidas.size(), 3u);
    EXPECT_EQ(elegidas[0].first, 2u);
    EXPECT_EQ(elegidas[1].first, 1u);
    EXPECT_EQ(elegidas[2].first, 8u);
    // The clicks arrive over the bus, but the callbacks must run on the thread that called
    // bandeja::correr.
    for (const auto& [i, hilo] : elegidas) EXPECT_EQ(hilo, hilo_bucle);
    // The menu was built again after each.
    EXPECT_GT(menu_de(item)[0].get<std::uint32_t>(), revision);
}

// A mark whose state changes behind the menu's back: every layout reads it
// afresh, and the opening of the menu brings a new build with its revision.
TEST_F(BandejaLinux, LaMarcaSigueAlEstadoAlAbrirElMenu) {
    // The flag is static and outlives a test, so the starting state is set explicitly, before the
    // first build.
    cifrada = false;
    Vigia vigia(sesion->direccion());
    auto bus = dbus::compartida(dbus::Bus::SESION);
    std::mutex mm;
    std::condition_variable cv;
    std::vector<std::uint32_t> revisiones;
    auto escucha = bus->escuchar("type='signal',interface='com.canonical.dbusmenu',member='LayoutUpdated'",
                                 [&](const dbus::Mensaje& msg) {
                                     std::lock_guard g(mm);
                                     revisiones.push_back(msg.argumentos.at(0).get<std::uint32_t>());
                                     cv.notify_all();
                                 });
    correr();
    ASSERT_TRUE(vigia.s.esperar("RegisterStatusNotifierItem"));
    const std::string item = vigia.item();
    // Plays the panel about to open the root menu. The answer says whether the panel has to fetch
    // the layout again.
    auto abrir = [&] {
        return bus->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", "i", Json::array({0}))
            .at(0)
            .get<bool>();
    };
    // The path is root node, children, position 6, properties.
    auto marca = [&] { return menu_de(item)[1][2][6][1]["toggle-state"]; };
    EXPECT_EQ(marca(), 0);
    EXPECT_FALSE(abrir());  // nothing changed: no new build

    // Goes both ways, so that ticking and unticking are each noticed.
    for (bool ahora : {true, false}) {
        cifrada = ahora;
        EXPECT_EQ(marca(), ahora ? 1 : 0);
        const auto revision = menu_de(item)[0].get<std::uint32_t>();
        std::size_t vistas;
        {
            std::lock_guard g(mm);
            // Counted before opening, so the wait below is met by a new signal and not by one left
            // from an earlier round.
            vistas = revisiones.size();
        }
        EXPECT_TRUE(abrir());
        {
            std::unique_lock g(mm);
            ASSERT_TRUE(cv.wait_for(g, 5s, [&] { return revisiones.size() > vistas; }));
            EXPECT_GT(revisiones.back(), revision);
        }
        // The layout served now must carry the revision that was announced, or the panel would
        // think it was out of date.
        EXPECT_EQ(menu_de(item)[0].get<std::uint32_t>(), revisiones.back());
        EXPECT_FALSE(abrir());  // the new build shows it already
        const Json grupo = bus->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "AboutToShowGroup", "ai",
                                       Json::array({Json::array({0})}));
        // The two lists are the menus that need an update and the ids that were not found. Both
        // are empty because the opening above has already brought the build up to date.
        EXPECT_EQ(grupo, Json::parse("[[], []]"));
    }
}

TEST_F(BandejaLinux, SinVigiaSinIconoHastaQueLlegaUno) {
    // Started with no watcher on the bus: the loop must come up all the same and not wait for one.
    correr();
    for (int i = 0; i < 100 && !arrancada; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(arrancada);
    // A panel that starts later learns of the icon.
    Vigia vigia(sesion->direccion());
    EXPECT_TRUE(vigia.s.esperar("RegisterStatusNotifierItem"));
    // Stopped here because vigia is a local and goes away before TearDown runs. After the join the
    // thread is no longer joinable, so TearDown skips it.
    bandeja::parar();
    bucle.join();
}

TEST_F(BandejaLinux, AvisosPorElServicioDeNotificaciones) {
    // No notification service: the notice cannot be shown.
    EXPECT_THROW(bandeja::notificar("Hola", "Kestrin"), std::runtime_error);
    AvisosFalsos avisos(sesion->direccion());
    bandeja::notificar("Funcionando. <b>ya</b>", "Kestrin");
    Json n = avisos.s.llamadas("Notify");
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]["argumentos"][0], "Kestrin");
    EXPECT_EQ(n[0]["argumentos"][3], "Kestrin");
    EXPECT_EQ(n[0]["argumentos"][4], "Funcionando. <b>ya</b>");  // no markup read: as it is
    EXPECT_EQ(n[0]["argumentos"][5], Json::array());
    // The service now reads markup, so the next notice must escape its text. This also shows that
    // the capabilities are asked for again and not remembered from the first notice.
    avisos.capacidades.push_back("body-markup");
    bandeja::notificar("a < b & c", "T");
    EXPECT_EQ(avisos.s.llamadas("Notify")[1]["argumentos"][4], "a &lt; b &amp; c");

    // The PC notice a tablet asks for goes the same way: true once shown.
    sistema::fijar_aviso_icono(bandeja::notificar);
    EXPECT_TRUE(sistema::aviso_windows("Desde la tablet", "Hola"));
    Json ultimo = avisos.s.llamadas("Notify").back()["argumentos"];
    EXPECT_EQ(ultimo[3], "Desde la tablet");
    EXPECT_EQ(ultimo[4], "Hola");
    sistema::fijar_aviso_icono(nullptr);
}

TEST_F(BandejaLinux, SinServicioDeAvisosElAvisoDelPcFalla) {
    sistema::fijar_aviso_icono(bandeja::notificar);
    // With no service on the bus bandeja::notificar throws, and the caller sees that as false, not
    // as an exception.
    EXPECT_FALSE(sistema::aviso_windows("Desde la tablet", "Hola"));
    sistema::fijar_aviso_icono(nullptr);
}

TEST_F(BandejaLinux, LaPreguntaSeContestaEnElAviso) {
    // With this PATH no zenity can be found, so an answer can come just from the notice.
    pruebas::VariableTemporal sin_zenity("PATH", "/nada");
    AvisosFalsos avisos(sesion->direccion());
    avisos.contestar = "si";
    EXPECT_TRUE(bandeja::preguntar("¿La enciendo?", "Kestrin"));
    Json n = avisos.s.llamadas("Notify").back()["argumentos"];
    EXPECT_EQ(n[4], "¿La enciendo?");
    // The action list alternates key and label, so the keys sit at 0 and 2.
    EXPECT_EQ(n[5][0], "si");
    EXPECT_EQ(n[5][2], "no");
    EXPECT_EQ(n[7], 0);  // stays until answered
    avisos.contestar = "no";
    EXPECT_FALSE(bandeja::preguntar("¿La enciendo?", "Kestrin"));
    // Here the notice is closed without a choice, which counts as a no.
    avisos.contestar = "";
    EXPECT_FALSE(bandeja::preguntar("¿La enciendo?", "Kestrin"));
    // A service without buttons, and no zenity: no.
    avisos.capacidades = {"body"};
    EXPECT_FALSE(bandeja::preguntar("¿La enciendo?", "Kestrin"));
    // Four questions but three notices: without the "actions" capability the question is not sent
    // at all.
    EXPECT_EQ(avisos.s.llamadas("Notify").size(), 3u);
}

TEST(BandejaImagen, ElEmblemaDelArchivoOElDibujo) {
    pruebas::CarpetaTemporal carpeta;
    // A 256 × 256 file of one colour gives 64 × 64 of that colour.
    imagen::Rgba rojo{256, 256, std::vector<std::uint8_t>(256 * 256 * 4)};
    // The buffer starts zeroed, so setting red and alpha is enough for an opaque (200, 0, 0, 255).
    for (std::size_t i = 0; i < rojo.pixeles.size(); i += 4) {
        rojo.pixeles[i] = 200;
        rojo.pixeles[i + 3] = 255;
    }
    pruebas::escribir_png(carpeta / "rojo.png", rojo);
    auto img = bandeja::imagen_de(carpeta / "rojo.png");
    ASSERT_TRUE(img);
    ASSERT_EQ(img->size(), 64u * 64u * 4u);
    // Scaling an even colour must give exactly that colour; an error in the averaging or in the
    // channel order would show here.
    EXPECT_EQ((std::vector<int>{(*img)[0], (*img)[1], (*img)[2], (*img)[3]}), (std::vector<int>{200, 0, 0, 255}));
    EXPECT_FALSE(bandeja::imagen_de(carpeta / "no-esta.png"));
    // A correct PNG signature followed by junk, so the failure comes from decoding and not from a
    // missing file. Both cases give an empty result.
    pruebas::escribir(carpeta / "roto.png", "\x89PNG\r\n\x1a\nbasura");
    EXPECT_FALSE(bandeja::imagen_de(carpeta / "roto.png"));
}

// An exit asked for (a signal) before the tray's loop has started still ends it.
TEST(BandejaBucle, UnaSalidaPedidaAntesDelBucleCuenta) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::NINGUNA);
    // There is no loop to stop yet, so the request has to be remembered until correr() starts.
    bandeja::parar();
    std::atomic<bool> terminado{false};
    std::thread t([&] {
        bandeja::correr({"kestrin", "Kestrin", {}, nullptr, nullptr}, nullptr);
        terminado = true;
    });
    // Waits up to 5 seconds, leaving early once the loop has ended.
    for (int i = 0; i < 250 && !terminado; ++i) std::this_thread::sleep_for(20ms);
    // If the early request was lost, this second one lets the join finish, so the test fails at
    // the check below instead of hanging.
    if (!terminado) bandeja::parar();
    t.join();
    EXPECT_TRUE(terminado);
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
}

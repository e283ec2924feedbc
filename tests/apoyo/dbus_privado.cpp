/*
 * Gives tests D-Bus daemons of their own and fake services to put on them. BusPrivado starts a
 * daemon and keeps its address, which ConBusPrivado puts in the environment, so this must happen
 * before the code under test connects. ServicioFalso claims a name on a bus and records each
 * method call in a log shared with its handlers, which llamadas and esperar read under its lock.
 * The fake media player and notification server are built on it.
 */
#include "apoyo/dbus_privado.hpp"

#include <atomic>
#include <cstdlib>

#include "comun/hijos.hpp"

namespace kestrin::pruebas {

namespace dbus = plataforma::dbus;

BusPrivado::BusPrivado() {
    auto programa = hijos::buscar_en_path("dbus-daemon");
    if (!programa) {
        motivo_ = "dbus-daemon no está instalado";
        return;
    }
    // The daemon prints its address once it listens.
    auto r = arrancar_servidor({programa->string(), "--session", "--nofork", "--nopidfile", "--nosyslog",
                                "--address=unix:path=" + (carpeta_ / "bus").string(), "--print-address=3"},
                               std::chrono::seconds(5));
    // With --nofork the process started is the daemon itself, so this pid is the one the
    // destructor has to stop.
    pid_ = r.pid;
    direccion_ = r.linea;
    motivo_ = r.error;
}

BusPrivado::~BusPrivado() { parar_servidor(pid_); }

ServicioFalso::ServicioFalso(const std::string& direccion, const std::string& nombre)
    : conexion_(dbus::abrir_en(direccion)) {
    conexion_->pedir_nombre(nombre);
}

// Drops the served objects while conexion_ still exists.
ServicioFalso::~ServicioFalso() { objetos_.clear(); }

void ServicioFalso::servir(const std::string& ruta, std::vector<dbus::Metodo> metodos,
                           std::vector<dbus::Propiedad> propiedades, std::vector<dbus::Senal> senales) {
    for (auto& m : metodos) {
        // The given handler is moved out first, since the wrapper that takes its place has to call
        // it.
        auto atender = std::move(m.atender);
        auto reg = registro_;
        m.atender = [atender, reg](const dbus::Mensaje& msg) {
            {
                // The call is recorded before it is answered, so a client that has its reply can
                // count on finding it in llamadas(). The lock is released before atender runs, so
                // a slow handler does not block readers of the log.
                std::lock_guard g(reg->m);
                reg->llamadas.push_back({{"miembro", msg.miembro},
                                         {"ruta", msg.ruta},
                                         {"interfaz", msg.interfaz},
                                         {"argumentos", msg.argumentos},
                                         {"remitente", msg.remitente}});
                reg->cv.notify_all();
            }
            // A method without a handler answers with an empty array, that is, no return values.
            return atender ? atender(msg) : Json::array();
        };
    }
    objetos_[ruta] = conexion_->servir(ruta, std::move(metodos), std::move(propiedades), std::move(senales));
}

Json ServicioFalso::llamadas() const {
    std::lock_guard g(registro_->m);
    return registro_->llamadas;
}

Json ServicioFalso::llamadas(const std::string& miembro) const {
    Json r = Json::array();
    for (const auto& l : llamadas())
        if (l["miembro"] == miembro) r.push_back(l);
    return r;
}

// Counts from the creation of the service, not from this call: with n = 2 and one "Next" already
// recorded, one more is enough. Path and interface are not compared.
bool ServicioFalso::esperar(const std::string& miembro, std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock g(registro_->m);
    return registro_->cv.wait_for(g, limite, [&] {
        std::size_t k = 0;
        for (const auto& l : registro_->llamadas)
            if (l["miembro"] == miembro) ++k;
        return k >= n;
    });
}

void ConBusPrivado::arrancar_buses(bool con_sistema) {
    sesion = std::make_unique<BusPrivado>();
    // GTEST_SKIP returns from this function only; a caller with more set-up to do has to check
    // IsSkipped() itself.
    if (!sesion->listo()) GTEST_SKIP() << "Sin bus de sesión privado: " << sesion->motivo();
    variables.push_back(std::make_unique<VariableTemporal>("DBUS_SESSION_BUS_ADDRESS", sesion->direccion()));
    if (!con_sistema) return;
    sistema = std::make_unique<BusPrivado>();
    if (!sistema->listo()) GTEST_SKIP() << "Sin bus del sistema privado: " << sistema->motivo();
    variables.push_back(std::make_unique<VariableTemporal>("KESTRIN_BUS_SISTEMA", sistema->direccion()));
}

ReproductorFalso::ReproductorFalso(const std::string& direccion, const std::string& sufijo, const std::string& estado,
                                   Json metadatos) {
    e_->estado = estado;
    e_->metadatos = std::move(metadatos);
    const std::string REPRODUCTOR = "org.mpris.MediaPlayer2.Player";
    auto e = e_;
    // Reads the state, waiting first while the player is hung.
    auto leer = [e](auto que) {
        return [e, que] {
            std::unique_lock g(e->m);
            // The wait releases the mutex, so colgar(false) can get in and wake it. After ten
            // seconds the property is answered even if still hung.
            e->cv.wait_for(g, std::chrono::seconds(10), [&] { return !e->colgado; });
            return que(*e);
        };
    };
    servicio_ = std::make_unique<ServicioFalso>(direccion, "org.mpris.MediaPlayer2." + sufijo);
    servicio_->servir("/org/mpris/MediaPlayer2",
                      {{REPRODUCTOR, "PlayPause", "", "", nullptr},
                       {REPRODUCTOR, "Next", "", "", nullptr},
                       {REPRODUCTOR, "Previous", "", "", nullptr}},
                      {{REPRODUCTOR, "PlaybackStatus", "s", leer([](Estado& x) { return Json(x.estado); })},
                       {REPRODUCTOR, "Metadata", "a{sv}", leer([](Estado& x) { return x.metadatos; })}});
}

ReproductorFalso::~ReproductorFalso() {
    // Frees a property read that is waiting before its service is destroyed.
    colgar(false);
    servicio_.reset();
}

// Sends no change signal; a client sees the new state when it next reads PlaybackStatus.
void ReproductorFalso::poner(const std::string& estado) {
    std::lock_guard g(e_->m);
    e_->estado = estado;
}

void ReproductorFalso::poner_metadatos(Json metadatos) {
    std::lock_guard g(e_->m);
    e_->metadatos = std::move(metadatos);
}

// Only the property reads wait on this flag; PlayPause, Next and Previous have no wait of their
// own.
void ReproductorFalso::colgar(bool si) {
    std::lock_guard g(e_->m);
    e_->colgado = si;
    e_->cv.notify_all();
}

std::unique_ptr<ServicioFalso> servicio_de_avisos(const std::string& direccion) {
    const std::string AVISOS = "org.freedesktop.Notifications";
    auto s = std::make_unique<ServicioFalso>(direccion, AVISOS);
    // Shared with the handler, which outlives this function. It is incremented before use, so the
    // first id is 1; 0 is not a valid notification id.
    auto ultimo = std::make_shared<std::atomic<std::uint32_t>>(0);
    // Handlers return the list of output values: the first Notify gives [1], and GetCapabilities
    // gives one value that is itself a list.
    s->servir(
        "/org/freedesktop/Notifications",
        {{AVISOS, "Notify", "susssasa{sv}i", "u", [ultimo](const dbus::Mensaje&) { return Json::array({++*ultimo}); }},
         {AVISOS, "GetCapabilities", "", "as", [](const dbus::Mensaje&) { return Json::parse(R"([["body"]])"); }}});
    return s;
}

// The eight arguments follow the signature in order: 0 replaces no earlier notification, the icon,
// actions and hints are empty, and -1 leaves the expiry to the server.
void notificar(dbus::Conexion& cliente, const std::string& app, const std::string& resumen, const std::string& cuerpo) {
    cliente.llamar("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                   "Notify", "susssasa{sv}i",
                   Json::array({app, 0, "", resumen, cuerpo, Json::array(), Json::object(), -1}));
}

}  // namespace kestrin::pruebas

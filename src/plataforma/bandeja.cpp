#include "plataforma/bandeja.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <thread>

#include "comun/archivos.hpp"
#include "comun/hijos.hpp"
#include "comun/imagen.hpp"
#include "comun/json.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "plataforma/dbus.hpp"
#include "plataforma/notificar.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::bandeja {

namespace {

const char* const ITEM = "org.kde.StatusNotifierItem";
const char* const VIGIA = "org.kde.StatusNotifierWatcher";
const char* const MENU = "com.canonical.dbusmenu";
const char* const RUTA_ITEM = "/StatusNotifierItem";
const char* const RUTA_MENU = "/MenuBar";
constexpr int LADO = 64;

// The loop's own state: touched under `cerrojo`, never while calling out.
std::mutex cerrojo;
std::condition_variable cambio;
bool fin = false;
bool pedir_menu = false;
bool pedir_registro = false;
bool mirar_elegir = false;         // the fake tray's click file may have been written
std::deque<std::size_t> elegidas;  // entries chosen on the desktop, for the loop's thread
Icono actual;

// What the desktop reads over D-Bus, from the bus's own thread.
std::mutex cerrojo_vista;
std::vector<Entrada> ultimo_menu;
std::uint32_t revision = 1;
std::string titulo_actual;
bool visible_actual = false;
Json pixeles;  // IconPixmap, built once per run

// The item on the session bus while the loop runs (linux).
struct Item {
    std::shared_ptr<dbus::Conexion> bus;
    std::unique_ptr<dbus::Objeto> item, menu;
    std::unique_ptr<dbus::Escucha> vigia;
    std::string nombre;
};
std::mutex cerrojo_item;
std::shared_ptr<Item> item_actual;

std::shared_ptr<Item> item() {
    std::lock_guard g(cerrojo_item);
    return item_actual;
}

void elegir_desde_fuera(std::size_t i) {
    std::lock_guard g(cerrojo);
    elegidas.push_back(i);
    cambio.notify_all();
}

// ---- com.canonical.dbusmenu ---------------------------------------------

// Item ids are positions in the last build plus one; 0 is the root.
Json propiedades_de(const Entrada& e, const Json& nombres) {
    Json p = Json::object();
    if (e.separador) {
        p["type"] = "separator";
    } else {
        // An underscore would be taken as the mnemonic's mark.
        std::string etiqueta;
        for (char c : e.texto) {
            if (c == '_') etiqueta += "__";
            else etiqueta.push_back(c);
        }
        p["label"] = etiqueta;
        if (e.marcada) {
            p["toggle-type"] = "checkmark";
            p["toggle-state"] = dbus::con_tipo("i", 1);
        }
    }
    p["enabled"] = true;
    p["visible"] = e.visible;
    if (!nombres.is_array() || nombres.empty()) return p;
    Json r = Json::object();
    for (const auto& n : nombres)
        if (n.is_string() && p.contains(n.get<std::string>())) r[n.get<std::string>()] = p[n.get<std::string>()];
    return r;
}

Json nodo(int id, const Json& propiedades, Json hijos) {
    return dbus::con_tipo("(ia{sv}av)", Json::array({id, propiedades, std::move(hijos)}));
}

Json disposicion(const dbus::Mensaje& m) {
    const int padre = m.argumentos.at(0).get<int>();
    const Json& nombres = m.argumentos.at(2);
    std::lock_guard g(cerrojo_vista);
    if (padre < 0 || padre > static_cast<int>(ultimo_menu.size()))
        throw dbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "No existe la entrada " + std::to_string(padre));
    if (padre > 0) {
        Json n = nodo(padre, propiedades_de(ultimo_menu[static_cast<std::size_t>(padre - 1)], nombres), Json::array());
        return Json::array({revision, n["$dbus_valor"]});
    }
    Json hijos = Json::array();
    for (std::size_t i = 0; i < ultimo_menu.size(); ++i)
        hijos.push_back(nodo(static_cast<int>(i + 1), propiedades_de(ultimo_menu[i], nombres), Json::array()));
    Json raiz = Json::object();
    raiz["children-display"] = "submenu";
    return Json::array({revision, Json::array({0, raiz, hijos})});
}

Json propiedades_grupo(const dbus::Mensaje& m) {
    const Json& ids = m.argumentos.at(0);
    const Json& nombres = m.argumentos.at(1);
    std::lock_guard g(cerrojo_vista);
    Json r = Json::array();
    auto poner = [&](int id) {
        if (id >= 1 && id <= static_cast<int>(ultimo_menu.size()))
            r.push_back(Json::array({id, propiedades_de(ultimo_menu[static_cast<std::size_t>(id - 1)], nombres)}));
    };
    if (ids.empty())
        for (std::size_t i = 0; i < ultimo_menu.size(); ++i) poner(static_cast<int>(i + 1));
    else
        for (const auto& id : ids) poner(id.get<int>());
    return Json::array({r});
}

// A click on an entry; false when the id names none.
bool evento(int id, const std::string& que) {
    {
        std::lock_guard g(cerrojo_vista);
        if (id < 1 || id > static_cast<int>(ultimo_menu.size())) return false;
        const Entrada& e = ultimo_menu[static_cast<std::size_t>(id - 1)];
        if (e.separador || !e.visible) return true;
    }
    if (que == "clicked") elegir_desde_fuera(static_cast<std::size_t>(id - 1));
    return true;
}

std::vector<dbus::Metodo> metodos_menu() {
    return {
        {MENU, "GetLayout", "iias", "u(ia{sv}av)", disposicion},
        {MENU, "GetGroupProperties", "aias", "a(ia{sv})", propiedades_grupo},
        {MENU, "GetProperty", "is", "v",
         [](const dbus::Mensaje& m) {
             Json gp = propiedades_grupo(
                 dbus::Mensaje{"", "", "", "", "",
                               Json::array({Json::array({m.argumentos.at(0)}), Json::array({m.argumentos.at(1)})})});
             if (gp[0].empty() || gp[0][0][1].empty())
                 throw dbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "No existe esa propiedad");
             return Json::array({gp[0][0][1].begin().value()});
         }},
        {MENU, "Event", "isvu", "",
         [](const dbus::Mensaje& m) {
             if (!evento(m.argumentos.at(0).get<int>(), m.argumentos.at(1).get<std::string>()))
                 throw dbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "No existe esa entrada");
             return Json::array();
         }},
        {MENU, "EventGroup", "a(isvu)", "ai",
         [](const dbus::Mensaje& m) {
             Json errores = Json::array();
             for (const auto& e : m.argumentos.at(0))
                 if (!evento(e.at(0).get<int>(), e.at(1).get<std::string>())) errores.push_back(e.at(0));
             return Json::array({errores});
         }},
        {MENU, "AboutToShow", "i", "b", [](const dbus::Mensaje&) { return Json::array({false}); }},
        {MENU, "AboutToShowGroup", "ai", "aiai",
         [](const dbus::Mensaje&) {
             return Json::array({Json::array(), Json::array()});
         }},
    };
}

// ---- org.kde.StatusNotifierItem -------------------------------------------

Json tooltip() {
    std::lock_guard g(cerrojo_vista);
    return Json::array({"", Json::array(), titulo_actual, ""});
}

std::vector<dbus::Propiedad> propiedades_item() {
    auto fijo = [](Json v) { return [v] { return v; }; };
    auto vacio = fijo(Json::array());
    return {
        {ITEM, "Category", "s", fijo("ApplicationStatus")},
        {ITEM, "Id", "s",
         [] {
             std::lock_guard g(cerrojo);
             return Json(actual.id);
         }},
        {ITEM, "Title", "s",
         [] {
             std::lock_guard g(cerrojo_vista);
             return Json(titulo_actual);
         }},
        {ITEM, "Status", "s",
         [] {
             std::lock_guard g(cerrojo_vista);
             return Json(visible_actual ? "Active" : "Passive");
         }},
        {ITEM, "WindowId", "i", fijo(0)},
        {ITEM, "IconThemePath", "s", fijo("")},
        {ITEM, "IconName", "s", fijo("")},
        {ITEM, "IconPixmap", "a(iiay)",
         [] {
             std::lock_guard g(cerrojo_vista);
             return pixeles;
         }},
        {ITEM, "OverlayIconName", "s", fijo("")},
        {ITEM, "OverlayIconPixmap", "a(iiay)", vacio},
        {ITEM, "AttentionIconName", "s", fijo("")},
        {ITEM, "AttentionIconPixmap", "a(iiay)", vacio},
        {ITEM, "AttentionMovieName", "s", fijo("")},
        {ITEM, "ToolTip", "(sa(iiay)ss)", tooltip},
        {ITEM, "ItemIsMenu", "b", fijo(false)},
        {ITEM, "Menu", "o", fijo(RUTA_MENU)},
    };
}

std::vector<dbus::Metodo> metodos_item() {
    auto nada = [](const dbus::Mensaje&) { return Json::array(); };
    return {
        {ITEM, "ContextMenu", "ii", "", nada},
        // A left click runs the default entry.
        {ITEM, "Activate", "ii", "",
         [](const dbus::Mensaje&) {
             std::optional<std::size_t> i;
             {
                 std::lock_guard g(cerrojo_vista);
                 for (std::size_t k = 0; k < ultimo_menu.size() && !i; ++k)
                     if (ultimo_menu[k].por_defecto && ultimo_menu[k].visible) i = k;
             }
             if (i) elegir_desde_fuera(*i);
             return Json::array();
         }},
        {ITEM, "SecondaryActivate", "ii", "", nada},
        {ITEM, "Scroll", "is", "", nada},
    };
}

// The image as StatusNotifierItem wants it: ARGB, 32 bits per pixel in
// network byte order.
Json argb(const std::vector<unsigned char>& rgba) {
    if (rgba.size() != static_cast<std::size_t>(LADO * LADO * 4)) return Json::array();
    std::string b(rgba.size(), '\0');
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        b[i] = static_cast<char>(rgba[i + 3]);
        b[i + 1] = static_cast<char>(rgba[i]);
        b[i + 2] = static_cast<char>(rgba[i + 1]);
        b[i + 3] = static_cast<char>(rgba[i + 2]);
    }
    return Json::array({Json::array({LADO, LADO, b})});
}

void registrar_en_vigia(Item& it) {
    if (!it.bus->hay_dueno(VIGIA)) {
        registro::info("Sin bandeja del sistema: no hay StatusNotifierWatcher en el bus de sesión");
        return;
    }
    it.bus->llamar(VIGIA, "/StatusNotifierWatcher", VIGIA, "RegisterStatusNotifierItem", "s", Json::array({it.nombre}));
    registro::info("Icono de la bandeja registrado como " + it.nombre);
}

void arrancar_item() {
    auto it = std::make_shared<Item>();
    try {
        it->bus = dbus::abrir(dbus::Bus::SESION);
    } catch (const dbus::Error& e) {
        registro::info(std::string("Sin bandeja del sistema: ") + e.what());
        return;
    }
    static int veces = 0;
    it->nombre = std::string(ITEM) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++veces);
    try {
        it->bus->pedir_nombre(it->nombre);
        it->menu = it->bus->servir(RUTA_MENU, metodos_menu(),
                                   {{MENU, "Version", "u", [] { return Json(3u); }},
                                    {MENU, "TextDirection", "s", [] { return Json("ltr"); }},
                                    {MENU, "Status", "s", [] { return Json("normal"); }},
                                    {MENU, "IconThemePath", "as", [] { return Json::array(); }}},
                                   {{MENU, "ItemsPropertiesUpdated", "a(ia{sv})a(ias)"},
                                    {MENU, "LayoutUpdated", "ui"},
                                    {MENU, "ItemActivationRequested", "iu"}});
        it->item = it->bus->servir(RUTA_ITEM, metodos_item(), propiedades_item(),
                                   {{ITEM, "NewTitle", ""},
                                    {ITEM, "NewIcon", ""},
                                    {ITEM, "NewAttentionIcon", ""},
                                    {ITEM, "NewOverlayIcon", ""},
                                    {ITEM, "NewToolTip", ""},
                                    {ITEM, "NewStatus", "s"}});
        // A watcher that starts later (the panel restarting) learns of the item again.
        it->vigia = it->bus->escuchar(
            std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                        "member='NameOwnerChanged',arg0='") +
                VIGIA + "'",
            [](const dbus::Mensaje& m) {
                if (m.argumentos.size() < 3 || !m.argumentos[2].is_string() ||
                    m.argumentos[2].get<std::string>().empty())
                    return;
                std::lock_guard g(cerrojo);
                pedir_registro = true;
                cambio.notify_all();
            });
        {
            std::lock_guard g(cerrojo_item);
            item_actual = it;
        }
        registrar_en_vigia(*it);
    } catch (const dbus::Error& e) {
        registro::info(std::string("Sin bandeja del sistema: ") + e.what());
    }
}

void parar_item() {
    std::shared_ptr<Item> it;
    {
        std::lock_guard g(cerrojo_item);
        it.swap(item_actual);
    }
    if (!it) return;
    it->vigia.reset();
    it->item.reset();
    it->menu.reset();
}

void emitir(const char* ruta_o_menu, const char* interfaz, const char* senal, const Json& args = Json::array()) {
    auto it = item();
    if (!it) return;
    try {
        auto& o = std::string(ruta_o_menu) == RUTA_MENU ? it->menu : it->item;
        if (o) o->emitir(interfaz, senal, args);
    } catch (const std::exception& e) {
        registro::error(std::string("Bandeja: ") + e.what());
    }
}

// ---- the loop --------------------------------------------------------------

void construir_menu() {
    std::vector<Entrada> menu;
    try {
        if (actual.construir) menu = actual.construir();
    } catch (const std::exception& e) {
        registro::error(std::string("Menú de la bandeja: ") + e.what());
    }
    std::uint32_t rev;
    {
        std::lock_guard g(cerrojo_vista);
        ultimo_menu = menu;
        rev = ++revision;
    }
    if (backend() == Backend::LINUX) {
        emitir(RUTA_MENU, MENU, "LayoutUpdated", Json::array({rev, 0}));
        return;
    }
    if (backend() != Backend::FALSA) return;
    Json l = Json::array();
    for (const auto& e : menu) {
        if (!e.visible) continue;
        l.push_back(
            {{"texto", e.texto}, {"por_defecto", e.por_defecto}, {"marcada", e.marcada}, {"separador", e.separador}});
    }
    try {
        archivos::escribir_atomico(falsa::carpeta() / "menu.json", json::escribir(l, 2));
    } catch (...) {
    }
}

void ejecutar(std::size_t i) {
    try {
        if (actual.elegir) actual.elegir(i);
    } catch (const std::exception& e) {
        registro::error(std::string("Acción de la bandeja: ") + e.what());
    }
}

// The fake tray's clicks: a test writes the text of an entry into `elegir`.
bool elegir_falso() {
    auto ruta = falsa::carpeta() / "elegir";
    std::error_code ec;
    if (!std::filesystem::exists(ruta, ec)) return false;
    std::string texto;
    try {
        texto = valores::quitar_blancos(archivos::leer_texto(ruta));
    } catch (...) {
        return false;
    }
    std::filesystem::remove(ruta, ec);
    std::vector<Entrada> menu;
    {
        std::lock_guard g(cerrojo_vista);
        menu = ultimo_menu;
    }
    for (std::size_t i = 0; i < menu.size(); ++i) {
        if (!menu[i].separador && menu[i].visible && menu[i].texto == texto) {
            falsa::registrar("bandeja_elegir", {{"texto", texto}});
            ejecutar(i);
            return true;
        }
    }
    return true;
}

// The fake tray's clicks arrive as a file: a thread waits on the folder's
// changes and wakes the loop when that file is written, so nothing polls.
class VigiaElegir {
public:
    VigiaElegir() {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        parar_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::error_code ec;
        std::filesystem::create_directories(falsa::carpeta(), ec);
        if (fd_ < 0 || parar_ < 0 ||
            ::inotify_add_watch(fd_, falsa::carpeta().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            registro::error("La bandeja de prueba no puede vigilar su carpeta");
            return;
        }
        hilo_ = std::thread([this] { esperar(); });
    }
    ~VigiaElegir() {
        if (hilo_.joinable()) {
            const std::uint64_t uno = 1;
            [[maybe_unused]] auto n = ::write(parar_, &uno, sizeof uno);
            hilo_.join();
        }
        if (fd_ >= 0) ::close(fd_);
        if (parar_ >= 0) ::close(parar_);
    }
    VigiaElegir(const VigiaElegir&) = delete;
    VigiaElegir& operator=(const VigiaElegir&) = delete;

private:
    void esperar() {
        pthread_setname_np(pthread_self(), "bandeja-prueba");
        alignas(inotify_event) char buf[4096];
        for (;;) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {parar_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            bool elegir = false;
            for (;;) {
                const auto n = ::read(fd_, buf, sizeof buf);
                if (n <= 0) break;
                for (char* q = buf; q < buf + n;) {
                    auto* ev = reinterpret_cast<inotify_event*>(q);
                    if (ev->len && std::string_view(ev->name) == "elegir") elegir = true;
                    if (ev->mask & IN_Q_OVERFLOW) elegir = true;
                    q += sizeof(inotify_event) + ev->len;
                }
            }
            if (elegir) {
                std::lock_guard g(cerrojo);
                mirar_elegir = true;
                cambio.notify_all();
            }
        }
    }
    int fd_ = -1;
    int parar_ = -1;
    std::thread hilo_;
};

}  // namespace

std::optional<std::vector<unsigned char>> imagen_de(const std::filesystem::path& png) {
    try {
        auto img = imagen::redimensionar_lanczos(imagen::leer_png(png), LADO, LADO);
        return std::vector<unsigned char>(img.pixeles.begin(), img.pixeles.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void correr(Icono icono, std::function<void()> al_arrancar) {
    {
        std::lock_guard g(cerrojo);
        // An exit asked for before the loop started still counts.
        actual = std::move(icono);
        pedir_menu = pedir_registro = false;
        elegidas.clear();
    }
    {
        std::lock_guard g(cerrojo_vista);
        titulo_actual = actual.titulo;
        visible_actual = false;
        pixeles = argb(actual.imagen);
    }
    // The menu and the actions are this loop's thread's alone.
    construir_menu();
    if (backend() == Backend::LINUX) arrancar_item();
    std::thread([al_arrancar] {
        try {
            if (al_arrancar) al_arrancar();
        } catch (const std::exception& e) {
            registro::error(std::string("Puesta en marcha de la bandeja: ") + e.what());
        }
    }).detach();
    const bool falsa_ = backend() == Backend::FALSA;
    std::optional<VigiaElegir> vigia;
    if (falsa_) {
        vigia.emplace();
        std::lock_guard g(cerrojo);
        mirar_elegir = true;  // a click written before the watch began
    }
    for (;;) {
        bool de_nuevo = false, registrar = false, elegir = false;
        std::deque<std::size_t> ahora;
        {
            std::unique_lock g(cerrojo);
            auto hay_algo = [] { return fin || pedir_menu || pedir_registro || mirar_elegir || !elegidas.empty(); };
            cambio.wait(g, hay_algo);
            if (fin) {
                fin = false;  // a later loop starts afresh
                break;
            }
            de_nuevo = pedir_menu;
            registrar = pedir_registro;
            elegir = mirar_elegir;
            pedir_menu = pedir_registro = mirar_elegir = false;
            ahora.swap(elegidas);
        }
        if (registrar)
            if (auto it = item()) {
                try {
                    registrar_en_vigia(*it);
                } catch (const std::exception& e) {
                    registro::error(std::string("Bandeja: ") + e.what());
                }
            }
        // Menu actions run on this thread, one at a time, as on a real tray;
        // the menu is built again after each.
        for (std::size_t i : ahora) {
            ejecutar(i);
            de_nuevo = true;
        }
        if (elegir && elegir_falso()) de_nuevo = true;
        if (de_nuevo) construir_menu();
    }
    parar_item();
}

void parar() {
    std::lock_guard g(cerrojo);
    fin = true;
    cambio.notify_all();
}

void mostrar(bool visible) {
    if (backend() == Backend::FALSA) falsa::registrar("bandeja_visible", {{"visible", visible}});
    {
        std::lock_guard g(cerrojo_vista);
        visible_actual = visible;
    }
    if (backend() == Backend::LINUX)
        emitir(RUTA_ITEM, ITEM, "NewStatus", Json::array({visible ? "Active" : "Passive"}));
}

void poner_titulo(const std::string& titulo) {
    if (backend() == Backend::FALSA) falsa::registrar("bandeja_titulo", {{"titulo", titulo}});
    {
        std::lock_guard g(cerrojo_vista);
        if (titulo_actual == titulo) return;
        titulo_actual = titulo;
    }
    if (backend() == Backend::LINUX) {
        emitir(RUTA_ITEM, ITEM, "NewTitle");
        emitir(RUTA_ITEM, ITEM, "NewToolTip");
    }
}

void reconstruir() {
    std::lock_guard g(cerrojo);
    pedir_menu = true;
    cambio.notify_all();
}

bool preguntar(const std::string& texto, const std::string& titulo) {
    switch (backend()) {
        case Backend::FALSA: {
            falsa::registrar("bandeja_pregunta", {{"texto", texto}, {"titulo", titulo}});
            return falsa::estado("respuesta") == Json(true);
        }
        case Backend::NINGUNA:
            return false;
        case Backend::LINUX:
            break;
    }
    if (auto r = notificar::preguntar(titulo, texto)) return *r;
    if (!hijos::buscar_en_path("zenity")) return false;
    auto r = hijos::ejecutar({"zenity", "--question", "--default-cancel", "--title", titulo, "--text", texto},
                             std::chrono::minutes(10));
    return r.lanzado && !r.agotado && r.codigo == 0;
}

void notificar(const std::string& mensaje, const std::string& titulo) {
    switch (backend()) {
        case Backend::FALSA:
            falsa::registrar("bandeja_aviso", {{"texto", mensaje}, {"titulo", titulo}});
            return;
        case Backend::NINGUNA:
            throw std::runtime_error("No hay bandeja en este sistema");
        case Backend::LINUX:
            notificar::mostrar(titulo, mensaje);
            return;
    }
}

}  // namespace kestrin::plataforma::bandeja

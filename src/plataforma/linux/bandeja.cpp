/*
 * Shows an icon with a menu in the system tray by serving two objects, the item and its menu, on
 * one session bus connection. Hosts call in, and the handlers answer from a new vista() snapshot
 * and pass clicks to elegir(); changes go out as signals through emitir(). Starting stores the
 * pixels, claims a bus name, serves both objects and only then registers with the watcher. The
 * running item is shared through item_actual under a mutex. With no bus or no watcher the program
 * logs it and runs on without an icon.
 */
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "comun/hijos.hpp"
#include "comun/json.hpp"
#include "comun/registro.hpp"
#include "plataforma/bandeja.hpp"
#include "plataforma/linux/dbus.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/linux/notificaciones_salientes_dbus.hpp"

namespace kestrin::plataforma::bandeja {

namespace {

const char* const ITEM = "org.kde.StatusNotifierItem";
const char* const VIGIA = "org.kde.StatusNotifierWatcher";
const char* const MENU = "com.canonical.dbusmenu";
const char* const RUTA_ITEM = "/StatusNotifierItem";
const char* const RUTA_MENU = "/MenuBar";

// IconPixmap, built once per run.
std::mutex cerrojo_pixeles;
// Filled by arrancar before the item is served, so that a host reading IconPixmap gets an array
// and not the null this starts as.
Json pixeles;

// The item on the session bus while the loop runs (linux).
struct Item {
    // Declared first and so destroyed last: the objects and the listener go before this reference
    // to their connection.
    std::shared_ptr<dbus::Conexion> bus;
    std::unique_ptr<dbus::Objeto> item, menu;
    std::unique_ptr<dbus::Escucha> vigia;
    std::string nombre;
};
std::mutex cerrojo_item;
// Null until arrancar_item has served both objects, and again after parar_item.
std::shared_ptr<Item> item_actual;

// Copies the pointer and releases the lock on return, so the callers' bus calls run without
// holding the mutex.
std::shared_ptr<Item> item() {
    std::lock_guard g(cerrojo_item);
    return item_actual;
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
        // Doubling keeps the character visible: "mi_nota" is sent as "mi__nota" and shown as
        // "mi_nota".
        for (char c : e.texto) {
            if (c == '_') etiqueta += "__";
            else etiqueta.push_back(c);
        }
        p["label"] = etiqueta;
        // Read at this moment: the entry's state may have changed since the
        // last build (the first start writes the start-with-session entry
        // after the menu is first built).
        if (e.con_marca) {
            p["toggle-type"] = "checkmark";
            // Values of an a{sv} map travel as variants, so the signature does not fix their type;
            // it is named here as a 32-bit integer.
            p["toggle-state"] = dbus::con_tipo("i", marcada_ahora(e) ? 1 : 0);
        }
    }
    p["enabled"] = true;
    p["visible"] = e.visible;
    // No list of names, or an empty one, asks for every property. Otherwise only the named ones
    // that the entry has are returned: asking a separator for "label" gives an empty object, not
    // an error.
    if (!nombres.is_array() || nombres.empty()) return p;
    Json r = Json::object();
    for (const auto& n : nombres)
        if (n.is_string() && p.contains(n.get<std::string>())) r[n.get<std::string>()] = p[n.get<std::string>()];
    return r;
}

// Children are declared as "av", an array of variants, so each node has to carry its own
// signature.
Json nodo(int id, const Json& propiedades, Json hijos) {
    return dbus::con_tipo("(ia{sv}av)", Json::array({id, propiedades, std::move(hijos)}));
}

Json disposicion(const dbus::Mensaje& m) {
    const int padre = m.argumentos.at(0).get<int>();
    const Json& nombres = m.argumentos.at(2);
    // One snapshot serves the range check, the entries and the revision, so the layout sent
    // belongs to the revision sent with it.
    const Vista v = vista();
    // With three entries, ids 0 to 3 pass and 4 is refused; the upper bound is the size itself
    // because entry ids start at 1.
    if (padre < 0 || padre > static_cast<int>(v.menu.size()))
        throw dbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "No existe la entrada " + std::to_string(padre));
    if (padre > 0) {
        Json n = nodo(padre, propiedades_de(v.menu[static_cast<std::size_t>(padre - 1)], nombres), Json::array());
        // The reply's signature already types this node as a struct, so the wrapper that nodo adds
        // for children is taken off again.
        return Json::array({v.revision, n["$dbus_valor"]});
    }
    Json hijos = Json::array();
    for (std::size_t i = 0; i < v.menu.size(); ++i)
        hijos.push_back(nodo(static_cast<int>(i + 1), propiedades_de(v.menu[i], nombres), Json::array()));
    Json raiz = Json::object();
    raiz["children-display"] = "submenu";
    // The root is written as a plain array for the same reason: only its children are variants.
    return Json::array({v.revision, Json::array({0, raiz, hijos})});
}

Json propiedades_grupo(const dbus::Mensaje& m) {
    const Json& ids = m.argumentos.at(0);
    const Json& nombres = m.argumentos.at(1);
    const Vista v = vista();
    Json r = Json::array();
    // Ids that name no entry are left out of the reply, the root's 0 among them: with three
    // entries, asking for 0, 2 and 9 returns only 2.
    auto poner = [&](int id) {
        if (id >= 1 && id <= static_cast<int>(v.menu.size()))
            r.push_back(Json::array({id, propiedades_de(v.menu[static_cast<std::size_t>(id - 1)], nombres)}));
    };
    if (ids.empty())
        for (std::size_t i = 0; i < v.menu.size(); ++i) poner(static_cast<int>(i + 1));
    else
        for (const auto& id : ids) poner(id.get<int>());
    return Json::array({r});
}

// A click on an entry; false when the id names none.
bool evento(int id, const std::string& que) {
    {
        // The id is checked against the present menu, and the snapshot is released at the end of
        // this block, before elegir runs the entry.
        const Vista v = vista();
        if (id < 1 || id > static_cast<int>(v.menu.size())) return false;
        const Entrada& e = v.menu[static_cast<std::size_t>(id - 1)];
        // The id exists, so the caller gets no error, but a separator or a hidden entry has
        // nothing to run.
        if (e.separador || !e.visible) return true;
    }
    // Other event names are accepted without effect. Ids count from 1 and elegir from 0, so id 3
    // runs the entry at index 2.
    if (que == "clicked") elegir(static_cast<std::size_t>(id - 1));
    return true;
}

// Each row gives interface, method, input signature, output signature and handler. A handler's
// at(n) positions follow the input signature, and the array it returns needs one element per
// complete type of the output: "aiai" takes two arrays.
std::vector<dbus::Metodo> metodos_menu() {
    return {
        {MENU, "GetLayout", "iias", "u(ia{sv}av)", disposicion},
        {MENU, "GetGroupProperties", "aias", "a(ia{sv})", propiedades_grupo},
        {MENU, "GetProperty", "is", "v",
         [](const dbus::Mensaje& m) {
             // Reuses the group look-up with one id and one name; that function reads only the
             // arguments, so the other message fields stay empty.
             Json gp = propiedades_grupo(
                 dbus::Mensaje{"", "", "", "", "",
                               Json::array({Json::array({m.argumentos.at(0)}), Json::array({m.argumentos.at(1)})})});
             // The first test catches an id that names no entry, the second an entry without that
             // property. Past both, the filtered map holds exactly one value.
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
             // Unlike Event, an unknown id does not stop the call: the remaining events still run
             // and the ids that failed are returned together.
             for (const auto& e : m.argumentos.at(0))
                 if (!evento(e.at(0).get<int>(), e.at(1).get<std::string>())) errores.push_back(e.at(0));
             return Json::array({errores});
         }},
        // The menu opens: a mark that changed since the last build brings a
        // new build (and LayoutUpdated with its revision); the host lays it
        // out again.
        {MENU, "AboutToShow", "i", "b",
         [](const dbus::Mensaje& m) { return Json::array({m.argumentos.at(0).get<int>() == 0 && al_abrir()}); }},
        {MENU, "AboutToShowGroup", "ai", "aiai",
         [](const dbus::Mensaje& m) {
             Json cambiados = Json::array();
             // The test on the id comes first, so al_abrir runs only for the root, the one node
             // with children; a group of 1 and 2 returns an empty list without calling it.
             for (const auto& id : m.argumentos.at(0))
                 if (id.get<int>() == 0 && al_abrir()) cambiados.push_back(0);
             return Json::array({cambiados, Json::array()});
         }},
    };
}

// ---- org.kde.StatusNotifierItem -------------------------------------------

Json tooltip() {
    // The four parts are icon name, icon pixmaps, title and text; only the title is filled.
    const Vista v = vista();
    return Json::array({"", Json::array(), v.titulo, ""});
}

std::vector<dbus::Propiedad> propiedades_item() {
    // Properties are served through functions. This wraps a constant in one, while those that call
    // vista() give the value of the moment, which a host reads after a change signal.
    auto fijo = [](Json v) { return [v] { return v; }; };
    auto vacio = fijo(Json::array());
    return {
        {ITEM, "Category", "s", fijo("ApplicationStatus")},
        {ITEM, "Id", "s", [] { return Json(vista().id); }},
        {ITEM, "Title", "s",
         [] {
             const Vista v = vista();
             return Json(v.titulo);
         }},
        {ITEM, "Status", "s",
         [] {
             const Vista v = vista();
             return Json(v.visible ? "Active" : "Passive");
         }},
        {ITEM, "WindowId", "i", fijo(0)},
        {ITEM, "IconThemePath", "s", fijo("")},
        {ITEM, "IconName", "s", fijo("")},
        {ITEM, "IconPixmap", "a(iiay)",
         [] {
             std::lock_guard g(cerrojo_pixeles);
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
             // Takes the first entry that is both the default and visible, as a zero-based index
             // ready for elegir. With none, the click succeeds and does nothing.
             std::optional<std::size_t> i;
             {
                 const Vista v = vista();
                 for (std::size_t k = 0; k < v.menu.size() && !i; ++k)
                     if (v.menu[k].por_defecto && v.menu[k].visible) i = k;
             }
             if (i) elegir(*i);
             return Json::array();
         }},
        {ITEM, "SecondaryActivate", "ii", "", nada},
        {ITEM, "Scroll", "is", "", nada},
    };
}

// The image as StatusNotifierItem wants it: ARGB, 32 bits per pixel in
// network byte order.
Json argb(const std::vector<unsigned char>& rgba) {
    // An image of any other size gives an empty list, that is, no pixmap.
    if (rgba.size() != static_cast<std::size_t>(LADO * LADO * 4)) return Json::array();
    std::string b(rgba.size(), '\0');
    // Alpha moves from last to first: the bytes 10 20 30 FF become FF 10 20 30. Writing byte by
    // byte gives the same order on any processor.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        b[i] = static_cast<char>(rgba[i + 3]);
        b[i + 1] = static_cast<char>(rgba[i]);
        b[i + 2] = static_cast<char>(rgba[i + 1]);
        b[i + 3] = static_cast<char>(rgba[i + 2]);
    }
    return Json::array({Json::array({LADO, LADO, b})});
}

void registrar_en_vigia(Item& it) {
    // A missing watcher is no error: the listener set up in arrancar_item notices when one
    // appears.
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
    // The counter keeps names distinct when the item is started again in the same process: the
    // suffix goes from "-1" to "-2" after the same process id.
    static int veces = 0;
    it->nombre = std::string(ITEM) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++veces);
    try {
        // The name is claimed and both objects are served before registering, because the watcher
        // is given this name and hosts then read the item, whose Menu property points at the
        // menu's path.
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
                // The arguments are the name, its old owner and its new owner. An empty new owner
                // means that the watcher left, so there is nothing to register with.
                if (m.argumentos.size() < 3 || !m.argumentos[2].is_string() ||
                    m.argumentos[2].get<std::string>().empty())
                    return;
                despertar();
            });
        {
            // Published only once everything is served, so an earlier failure leaves item_actual
            // as it was. A failure in the registration below keeps the item and its listener,
            // ready for a later watcher.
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
        // Swapping under the lock lets one caller take the item down; a second call finds null and
        // returns.
        std::lock_guard g(cerrojo_item);
        it.swap(item_actual);
    }
    if (!it) return;
    // The listener goes first, so a watcher that appears during the shutdown no longer wakes
    // anything.
    it->vigia.reset();
    it->item.reset();
    it->menu.reset();
}

void emitir(const char* ruta_o_menu, const char* interfaz, const char* senal, const Json& args = Json::array()) {
    auto it = item();
    if (!it) return;
    try {
        // Compared as text, since comparing two char pointers would compare addresses. Any path
        // other than the menu's selects the item.
        auto& o = std::string(ruta_o_menu) == RUTA_MENU ? it->menu : it->item;
        if (o) o->emitir(interfaz, senal, args);
    } catch (const std::exception& e) {
        // A failed signal is logged and not thrown, so a bus problem does not reach the code that
        // changed the menu or the title.
        registro::error(std::string("Bandeja: ") + e.what());
    }
}

// A StatusNotifierItem with its menu on the session bus.
class Bandeja final : public Escritorio {
public:
    void arrancar(const Icono& icono) override {
        {
            std::lock_guard g(cerrojo_pixeles);
            pixeles = argb(icono.imagen);
        }
        arrancar_item();
    }

    void terminar() override { parar_item(); }

    void menu_nuevo(std::uint32_t revision) override {
        // The 0 is the parent whose layout changed: the root, and so the whole menu.
        emitir(RUTA_MENU, MENU, "LayoutUpdated", Json::array({revision, 0}));
    }

    // A watcher started: the item registers with it again.
    bool despertado() override {
        if (auto it = item()) {
            try {
                registrar_en_vigia(*it);
            } catch (const std::exception& e) {
                registro::error(std::string("Bandeja: ") + e.what());
            }
        }
        return false;
    }

    void mostrado(bool visible) override {
        // The words must match those of the Status property, which hosts may read instead of the
        // signal.
        emitir(RUTA_ITEM, ITEM, "NewStatus", Json::array({visible ? "Active" : "Passive"}));
    }

    void titulado(const std::string&, bool cambiado) override {
        if (!cambiado) return;
        // Both signals are needed because Title and ToolTip are built from the same title. They
        // carry no value; the host reads the property again.
        emitir(RUTA_ITEM, ITEM, "NewTitle");
        emitir(RUTA_ITEM, ITEM, "NewToolTip");
    }

    bool preguntar(const std::string& texto, const std::string& titulo) override {
        // An answer from the notification is final, whether yes or no; only when it gives none is
        // zenity tried.
        if (auto r = notificaciones_salientes::por_dbus::preguntar(titulo, texto)) return *r;
        if (!hijos::buscar_en_path("zenity")) return false;
        auto r = hijos::ejecutar({"zenity", "--question", "--default-cancel", "--title", titulo, "--text", texto},
                                 std::chrono::minutes(10));
        // Only exit code 0 counts as yes. A cancelled dialog, one that did not start and one still
        // open after ten minutes all mean no.
        return r.lanzado && !r.agotado && r.codigo == 0;
    }

    void notificar(const std::string& mensaje, const std::string& titulo) override {
        // The title goes first here, the reverse of this method's own order; both are strings, so
        // the compiler would not notice a swap.
        notificaciones_salientes::por_dbus::mostrar(titulo, mensaje);
    }
};

}  // namespace

}  // namespace kestrin::plataforma::bandeja

namespace kestrin::plataforma::en_linux {

bandeja::Escritorio& bandeja() {
    // Built on the first call and shared by later ones. Before "::" only namespaces and types are
    // looked up, so bandeja still means the namespace inside the function of that name.
    static bandeja::Bandeja b;
    return b;
}

}  // namespace kestrin::plataforma::en_linux

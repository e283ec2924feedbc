#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/linux/x11_errores.hpp"
#include "plataforma/ventanas.hpp"

namespace kestrin::plataforma::ventanas {

namespace {

// ---- X11 ----------------------------------------------------------------

// One connection for the whole process, used under the lock; opened again
// when $DISPLAY changes or the server dropped it.
struct X {
    Display* d = nullptr;
    std::string nombre;
    bool rota = false;
    Window raiz = 0;
    Atom activa, clientes, pid, estado_wm, estado_net, oculta, sin_barra, tipo, tipo_escritorio, tipo_panel, soportado,
        nombre_net, utf8;
    // Whether the server's X Resource extension can name a client's process (version 1.2).
    bool xres = false;
};

std::mutex cerrojo;
X x;

void marcar_rota(Display* d, void*) {
    if (d == x.d) x.rota = true;
}

// The open connection, or nullptr without a display. Called under the lock.
X* pantalla() {
    const char* env = std::getenv("DISPLAY");
    const std::string nombre = env ? env : "";
    if (x.d && x.nombre == nombre && !x.rota) return &x;
    if (x.d && !x.rota) XCloseDisplay(x.d);
    // A connection that broke is left as it is: closing it would only fail again.
    x = X{};
    if (nombre.empty()) return nullptr;
    x11::sin_salidas_de_xlib();
    Display* d = XOpenDisplay(nombre.c_str());
    if (!d) return nullptr;
    XSetIOErrorExitHandler(d, marcar_rota, nullptr);
    x.d = d;
    x.nombre = nombre;
    x.raiz = DefaultRootWindow(d);
    auto atomo = [d](const char* n) { return XInternAtom(d, n, False); };
    x.activa = atomo("_NET_ACTIVE_WINDOW");
    x.clientes = atomo("_NET_CLIENT_LIST");
    x.pid = atomo("_NET_WM_PID");
    x.estado_wm = atomo("WM_STATE");
    x.estado_net = atomo("_NET_WM_STATE");
    x.oculta = atomo("_NET_WM_STATE_HIDDEN");
    x.sin_barra = atomo("_NET_WM_STATE_SKIP_TASKBAR");
    x.tipo = atomo("_NET_WM_WINDOW_TYPE");
    x.tipo_escritorio = atomo("_NET_WM_WINDOW_TYPE_DESKTOP");
    x.tipo_panel = atomo("_NET_WM_WINDOW_TYPE_DOCK");
    x.soportado = atomo("_NET_SUPPORTED");
    x.nombre_net = atomo("_NET_WM_NAME");
    x.utf8 = atomo("UTF8_STRING");
    int evento = 0, error = 0, mayor = 0, menor = 0;
    x.xres = XResQueryExtension(d, &evento, &error) && XResQueryVersion(d, &mayor, &menor) &&
             (mayor > 1 || (mayor == 1 && menor >= 2));
    return &x;
}

// Runs `f` on the open connection; when the server turns out to have gone
// (a display restarted under the same name), once more on a new connection.
template <class F, class R>
R con_x(F f, R sin_pantalla) {
    std::lock_guard g(cerrojo);
    X* p = pantalla();
    if (!p) return sin_pantalla;
    R r = f(*p);
    if (!x.rota) return r;
    p = pantalla();
    return p ? f(*p) : sin_pantalla;
}

// The raw items of a window property in the given format (8 or 32), or
// nothing when it is missing or of another format.
template <class T>
std::vector<T> propiedad(X& p, Window w, Atom prop, Atom tipo, int formato_pedido, long largo) {
    Atom real = 0;
    int formato = 0;
    unsigned long n = 0, resto = 0;
    unsigned char* datos = nullptr;
    std::vector<T> r;
    if (XGetWindowProperty(p.d, w, prop, 0, largo, False, tipo, &real, &formato, &n, &resto, &datos) == Success &&
        datos) {
        if (formato == formato_pedido) {
            const auto* l = reinterpret_cast<const T*>(datos);
            r.assign(l, l + n);
        }
        XFree(datos);
    }
    return r;
}

// A property of 32-bit items (windows, atoms, cardinals): they come as C
// longs, whatever their width.
std::vector<unsigned long> lista32(X& p, Window w, Atom prop, Atom tipo) {
    return propiedad<unsigned long>(p, w, prop, tipo, 32, 4096);
}

std::string texto8(X& p, Window w, Atom prop, Atom tipo) {
    auto l = propiedad<char>(p, w, prop, tipo, 8, 65536);
    return std::string(l.begin(), l.end());
}

bool contiene(const std::vector<unsigned long>& l, Atom a) { return std::find(l.begin(), l.end(), a) != l.end(); }

std::string titulo(X& p, Window w) {
    std::string t = texto8(p, w, p.nombre_net, p.utf8);
    if (t.empty()) t = texto8(p, w, XA_WM_NAME, AnyPropertyType);
    return t;
}

std::int64_t delante_x() {
    return con_x(
        [](X& p) -> std::int64_t {
            auto l = lista32(p, p.raiz, p.activa, XA_WINDOW);
            if (l.empty() || l[0] == 0) return 0;
            const Window w = l[0];
            auto tipos = lista32(p, w, p.tipo, XA_ATOM);
            if (contiene(tipos, p.tipo_escritorio) || contiene(tipos, p.tipo_panel)) return 0;
            return static_cast<std::int64_t>(w);
        },
        std::int64_t{0});
}

std::string clase_x(std::int64_t w) {
    if (w == 0) return "";
    return con_x(
        [w](X& p) {
            std::string c = texto8(p, static_cast<Window>(w), XA_WM_CLASS, XA_STRING);
            // "instance\0class\0": the class is the second part.
            auto cero = c.find('\0');
            if (cero == std::string::npos) return std::string();
            c = c.substr(cero + 1);
            c = c.substr(0, c.find('\0'));
            return valores::cortar(c, 63);
        },
        std::string());
}

// The process of the client that made `w`, as the server knows it (a local
// client only), 0 when it cannot tell.
std::uint32_t pid_xres(X& p, Window w) {
    if (!p.xres) return 0;
    XResClientIdSpec pide{w, XRES_CLIENT_ID_PID_MASK};
    long n = 0;
    XResClientIdValue* ids = nullptr;
    std::uint32_t r = 0;
    if (XResQueryClientIds(p.d, 1, &pide, &n, &ids) != Success) return 0;
    for (long i = 0; i < n && r == 0; ++i)
        if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) {
            const pid_t pid = XResGetClientPid(&ids[i]);
            if (pid > 0) r = static_cast<std::uint32_t>(pid);
        }
    XResClientIdsDestroy(n, ids);
    return r;
}

// Many X11 programs (xeyes, Tk) never set _NET_WM_PID: then the server says
// which process made the window.
std::uint32_t pid_x(X& p, Window w) {
    auto l = lista32(p, w, p.pid, XA_CARDINAL);
    if (!l.empty() && l[0] != 0) return static_cast<std::uint32_t>(l[0]);
    return pid_xres(p, w);
}

std::vector<Ventana> todas_x() {
    return con_x(
        [](X& p) {
            std::vector<Ventana> r;
            for (unsigned long w : lista32(p, p.raiz, p.clientes, XA_WINDOW)) {
                Ventana v;
                v.id = static_cast<std::int64_t>(w);
                v.pid = pid_x(p, w);
                auto wm = lista32(p, w, p.estado_wm, p.estado_wm);
                const long estado = wm.empty() ? -1 : static_cast<long>(wm[0]);
                const auto estados = lista32(p, w, p.estado_net, XA_ATOM);
                v.minimizada = estado == IconicState || contiene(estados, p.oculta);
                const auto tipos = lista32(p, w, p.tipo, XA_ATOM);
                v.en_la_barra = !contiene(estados, p.sin_barra) && !contiene(tipos, p.tipo_escritorio) &&
                                !contiene(tipos, p.tipo_panel);
                Window dueno = 0;
                if (XGetTransientForHint(p.d, w, &dueno)) v.dueno = static_cast<std::int64_t>(dueno);
                bool mapeada = false;
                XWindowAttributes a;
                if (XGetWindowAttributes(p.d, w, &a)) mapeada = a.map_state == IsViewable;
                // Like a minimised window elsewhere, one that is iconic still counts as shown.
                v.visible = estado == NormalState || v.minimizada || (estado < 0 && mapeada);
                v.con_titulo = !titulo(p, w).empty();
                r.push_back(v);
            }
            return r;
        },
        std::vector<Ventana>());
}

void enfocar_x(std::int64_t id, bool restaurar) {
    if (id == 0) return;
    con_x(
        [id, restaurar](X& p) {
            const Window w = static_cast<Window>(id);
            // Mapping an iconic window is how a client returns it to the normal state.
            if (restaurar) XMapWindow(p.d, w);
            if (contiene(lista32(p, p.raiz, p.soportado, XA_ATOM), p.activa)) {
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = w;
                e.xclient.message_type = p.activa;
                e.xclient.format = 32;
                e.xclient.data.l[0] = 2;  // asked for by the user's own tool, not by an application
                e.xclient.data.l[1] = CurrentTime;
                e.xclient.data.l[2] = 0;
                XSendEvent(p.d, p.raiz, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
            } else {
                XRaiseWindow(p.d, w);
                XSetInputFocus(p.d, w, RevertToParent, CurrentTime);
            }
            XSync(p.d, False);
            return true;
        },
        false);
}

class Ventanas final : public Escritorio {
public:
    bool disponible() override {
        // A round trip tells a live server from one that went away.
        return con_x([](X& p) { return XSync(p.d, False), !x.rota; }, false);
    }
    std::int64_t delante() override { return delante_x(); }
    std::string clase(std::int64_t ventana) override { return clase_x(ventana); }
    std::uint32_t pid_de(std::int64_t ventana) override {
        return con_x([ventana](X& p) { return pid_x(p, static_cast<Window>(ventana)); }, std::uint32_t{0});
    }
    std::vector<Ventana> todas() override { return todas_x(); }
    void enfocar(std::int64_t ventana, bool restaurar) override { enfocar_x(ventana, restaurar); }
};

}  // namespace

}  // namespace kestrin::plataforma::ventanas

namespace kestrin::plataforma::en_linux {

ventanas::Escritorio& ventanas() {
    static ventanas::Ventanas v;
    return v;
}

}  // namespace kestrin::plataforma::en_linux

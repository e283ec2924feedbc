/*
 * Starts a private Xvfb server and, over one X connection, plays both a small window manager and
 * the client windows of a test. An event loop on its own thread handles the activate and minimise
 * requests sent to the root window, keeps the root's properties current and records the text that
 * Ctrl+V brings from the clipboard. The test's methods send such requests as an ordinary client
 * would, then wait on a condition variable until the loop has recorded the effect, so the state
 * they share is kept under m_. The loop lists only windows registered by crear_ventana.
 */
#include "apoyo/xvfb_privado.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

#include "apoyo/apoyo.hpp"
#include "comun/hijos.hpp"

namespace kestrin::pruebas {

// Failures do not throw: the reason stays in motivo_ and the display name stays empty.
XvfbPrivado::XvfbPrivado(const std::string& pantalla) {
    auto programa = hijos::buscar_en_path("Xvfb");
    if (!programa) {
        motivo_ = "Xvfb no está instalado";
        return;
    }
    // -displayfd: the server picks a free display number and writes it there.
    auto r = arrancar_servidor(
        {programa->string(), "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", pantalla},
        std::chrono::seconds(10));
    pid_ = r.pid;
    // A server that wrote "7" is reached as ":7".
    pantalla_ = r.linea.empty() ? "" : ":" + r.linea;
    motivo_ = r.error;
}

XvfbPrivado::~XvfbPrivado() { parar_servidor(pid_); }

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }
// False makes the server create the atom when it does not exist yet.
Atom atomo(Display* d, const char* n) { return XInternAtom(d, n, False); }

// Xlib takes format 32 data as an array of C longs, even where a long has 64 bits, hence the
// element type. An empty vector leaves the property present with no items.
void poner32(Display* d, Window w, const char* prop, Atom tipo, const std::vector<unsigned long>& valores) {
    XChangeProperty(d, w, atomo(d, prop), tipo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(valores.data()), static_cast<int>(valores.size()));
}

// Xlib's default handler ends the process on a protocol error, which a request on a window just
// destroyed is enough to cause. The handler is global to the process, not tied to this display.
int sin_abortar(Display*, XErrorEvent*) { return 0; }

}  // namespace

EscritorioX::EscritorioX(const std::string& pantalla) {
    // Has to come before the other Xlib calls, because the loop and the test's thread use the same
    // display. If the display does not open, no thread is started.
    XInitThreads();
    Display* d = XOpenDisplay(pantalla.c_str());
    if (!d) return;
    XSetErrorHandler(sin_abortar);
    d_ = d;
    Window raiz = DefaultRootWindow(d);
    // Brings map and destroy events of top-level windows, and also the messages that a_la_raiz
    // sends with this mask. Mapping is not redirected, so windows appear without waiting for the
    // loop.
    XSelectInput(d, raiz, SubstructureNotifyMask);
    // Clients read this list to learn which window manager hints they can rely on.
    poner32(d, raiz, "_NET_SUPPORTED", XA_ATOM,
            {atomo(d, "_NET_ACTIVE_WINDOW"), atomo(d, "_NET_CLIENT_LIST"), atomo(d, "_NET_WM_STATE"),
             atomo(d, "_NET_WM_STATE_HIDDEN")});
    poner32(d, raiz, "_NET_CLIENT_LIST", XA_WINDOW, {});
    poner32(d, raiz, "_NET_ACTIVE_WINDOW", XA_WINDOW, {0});
    XSync(d, False);
    hilo_ = std::thread([this] { bucle(); });
}

// The loop uses the display, so it must have ended before the connection is closed.
EscritorioX::~EscritorioX() {
    fin_ = true;
    if (hilo_.joinable()) hilo_.join();
    if (d_) XCloseDisplay(dpy(d_));
}

// A client's request to the window manager: a message to the root window.
void EscritorioX::a_la_raiz(std::uint64_t ventana, const char* tipo, long dato) {
    Display* d = dpy(d_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = ventana;
    e.xclient.message_type = atomo(d, tipo);
    e.xclient.format = 32;
    e.xclient.data.l[0] = dato;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
}

// Called with m_ held, as is poner_activa. The order is that in which windows were first mapped.
void EscritorioX::poner_lista() {
    Display* d = dpy(d_);
    std::vector<unsigned long> l(clientes_.begin(), clientes_.end());
    poner32(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW, l);
}

// 0 stands for no active window.
void EscritorioX::poner_activa(std::uint64_t w) {
    Display* d = dpy(d_);
    activa_ = w;
    poner32(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW, {static_cast<unsigned long>(w)});
}

void EscritorioX::bucle() {
    Display* d = dpy(d_);
    const Atom activar_a = atomo(d, "_NET_ACTIVE_WINDOW");
    const Atom cambio = atomo(d, "WM_CHANGE_STATE");
    const Atom estado_wm = atomo(d, "WM_STATE");
    const Atom oculta = atomo(d, "_NET_WM_STATE_HIDDEN");
    const Atom pegado = atomo(d, "KESTRIN_PEGADO");
    const Atom portapapeles = atomo(d, "CLIPBOARD");
    const Atom utf8 = atomo(d, "UTF8_STRING");
    const int fd = ConnectionNumber(d);
    while (!fin_) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            std::lock_guard g(m_);
            if (e.type == MapNotify) {
                const std::uint64_t w = e.xmap.window;
                // Leaving early also skips the notification, as nothing a waiter looks at has
                // changed.
                if (!pegados_.count(w)) continue;  // only the test's own windows are managed
                poner32(d, e.xmap.window, "WM_STATE", estado_wm, {NormalState, 0});
                poner32(d, e.xmap.window, "_NET_WM_STATE", XA_ATOM, {});
                minimizadas_[w] = false;
                // A window can be reported more than once: both the root's and its own event mask
                // ask for map events, and a restored window is mapped again.
                if (std::find(clientes_.begin(), clientes_.end(), w) == clientes_.end()) clientes_.push_back(w);
                poner_lista();
            } else if (e.type == DestroyNotify) {
                clientes_.erase(std::remove(clientes_.begin(), clientes_.end(), e.xdestroywindow.window),
                                clientes_.end());
                poner_lista();
            } else if (e.type == ClientMessage && e.xclient.message_type == activar_a) {
                const Window w = e.xclient.window;
                // Counts every request received, even for the window that is already active.
                peticiones_[w]++;
                // Comes before the focus call, since X refuses to focus a window that is not
                // viewable. The minimised mark is cleared later, when the map event arrives.
                if (minimizadas_[w]) XMapWindow(d, w);
                XRaiseWindow(d, w);
                XSetInputFocus(d, w, RevertToParent, CurrentTime);
                poner_activa(w);
            } else if (e.type == ClientMessage && e.xclient.message_type == cambio &&
                       e.xclient.data.l[0] == IconicState) {
                const Window w = e.xclient.window;
                // The window stays in the client list while minimised; only its destruction takes
                // it out.
                XUnmapWindow(d, w);
                poner32(d, w, "WM_STATE", estado_wm, {IconicState, 0});
                poner32(d, w, "_NET_WM_STATE", XA_ATOM, {oculta});
                minimizadas_[w] = true;
                if (activa_ == w) poner_activa(0);
            } else if (e.type == KeyPress) {
                // Index 0 gives the key without modifiers, so Ctrl+Shift+V counts as a paste too.
                const KeySym k = XLookupKeysym(&e.xkey, 0);
                // Only asks for the text: the clipboard's owner puts it in KESTRIN_PEGADO on this
                // window, and a SelectionNotify follows. Its property is None when the owner
                // refuses.
                if (k == XK_v && (e.xkey.state & ControlMask))
                    XConvertSelection(d, portapapeles, utf8, pegado, e.xkey.window, e.xkey.time);
            } else if (e.type == SelectionNotify && e.xselection.property != None) {
                Atom tipo;
                int formato;
                unsigned long n, resto;
                unsigned char* datos = nullptr;
                // Lengths are in 32-bit units, so up to 4 MiB are read. True deletes the property
                // once it has been read to its end, leaving it clear for the next paste.
                if (XGetWindowProperty(d, e.xselection.requestor, pegado, 0, 1 << 20, True, AnyPropertyType, &tipo,
                                       &formato, &n, &resto, &datos) == Success &&
                    datos) {
                    pegados_[e.xselection.requestor].emplace_back(reinterpret_cast<const char*>(datos), n);
                    XFree(datos);
                }
            }
            // Waiting for the server makes each change visible to the other
            // connections before the test hears of it.
            XSync(d, False);
            cv_.notify_all();
        }
        // Polls only when Xlib's own queue is empty, as events there no longer show on the socket.
        // The time-out also picks up events that a call from the test's thread moved into that
        // queue, and lets fin_ be seen.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
}

std::uint64_t EscritorioX::crear_ventana(const std::string& clase, const std::string& titulo, std::uint32_t pid) {
    Display* d = dpy(d_);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 80, 0, 0, 0);
    {
        std::lock_guard g(m_);
        // Creates the empty entry by which the loop knows the window. It must exist before the
        // window is mapped, or the map event would be ignored and the wait below would run out.
        pegados_[w];
    }
    XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
    // WM_CLASS holds two names: "Fondo" becomes the instance "fondo" with the class "Fondo".
    std::string instancia = clase;
    for (auto& c : instancia) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    XClassHint pista{instancia.data(), const_cast<char*>(clase.c_str())};
    XSetClassHint(d, w, &pista);
    XStoreName(d, w, titulo.c_str());
    XChangeProperty(d, w, atomo(d, "_NET_WM_NAME"), atomo(d, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(titulo.data()), static_cast<int>(titulo.size()));
    if (pid != 0) poner32(d, w, "_NET_WM_PID", XA_CARDINAL, {pid});
    XMapWindow(d, w);
    XSync(d, False);
    std::unique_lock g(m_);
    // After 5 s the window is returned even if the loop has not listed it.
    cv_.wait_for(g, std::chrono::seconds(5),
                 [&] { return std::find(clientes_.begin(), clientes_.end(), w) != clientes_.end(); });
    return w;
}

std::uint64_t EscritorioX::crear_fondo() {
    Display* d = dpy(d_);
    Window w = crear_ventana("Fondo", "Escritorio", 0);
    // Set after mapping, so the window enters the client list like any other and the type follows.
    poner32(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, {atomo(d, "_NET_WM_WINDOW_TYPE_DESKTOP")});
    XSync(d, False);
    return w;
}

void EscritorioX::minimizar(std::uint64_t ventana) {
    a_la_raiz(ventana, "WM_CHANGE_STATE", IconicState);
    std::unique_lock g(m_);
    // The outcome of the wait is dropped; minimizada tells whether it worked.
    cv_.wait_for(g, std::chrono::seconds(5), [&] { return minimizadas_[ventana]; });
}

bool EscritorioX::minimizada(std::uint64_t ventana) const {
    std::lock_guard g(m_);
    auto it = minimizadas_.find(ventana);
    // A window the loop has never seen counts as not minimised.
    return it != minimizadas_.end() && it->second;
}

void EscritorioX::activar(std::uint64_t ventana) {
    a_la_raiz(ventana, "_NET_ACTIVE_WINDOW", 1);
    esperar_activa(ventana);
    std::lock_guard g(m_);
    // Resets to zero rather than subtracting one, so earlier requests for this window are
    // forgotten too.
    peticiones_[ventana] = 0;  // the test's own request does not count
}

std::uint64_t EscritorioX::activa() const {
    std::lock_guard g(m_);
    return activa_;
}

bool EscritorioX::esperar_activa(std::uint64_t ventana, std::chrono::milliseconds limite) const {
    std::unique_lock g(m_);
    // Returns at once if the window is already active, and false if the limit passes first.
    return cv_.wait_for(g, limite, [&] { return activa_ == ventana; });
}

int EscritorioX::peticiones_activar(std::uint64_t ventana) const {
    std::lock_guard g(m_);
    auto it = peticiones_.find(ventana);
    return it == peticiones_.end() ? 0 : it->second;
}

bool EscritorioX::esperar_pegado(std::uint64_t ventana, const std::string& texto,
                                 std::chrono::milliseconds limite) const {
    std::unique_lock g(m_);
    return cv_.wait_for(g, limite, [&] {
        auto it = pegados_.find(ventana);
        // Looks through all the pastes so far for an exact match, so one that came before this
        // call also counts.
        return it != pegados_.end() && std::find(it->second.begin(), it->second.end(), texto) != it->second.end();
    });
}

// Hands out a copy made under the lock, as the loop may add to the original at any moment.
std::vector<std::string> EscritorioX::pegado(std::uint64_t ventana) const {
    std::lock_guard g(m_);
    auto it = pegados_.find(ventana);
    return it == pegados_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace kestrin::pruebas

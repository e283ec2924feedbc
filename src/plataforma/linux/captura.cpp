#include "plataforma/captura.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "plataforma/escritorios.hpp"
#include "plataforma/linux/x11_errores.hpp"

namespace kestrin::plataforma::en_linux {

using captura::SIN_PANTALLA;

namespace {

bool hay(const char* variable) {
    const char* v = std::getenv(variable);
    return v != nullptr && *v != '\0';
}

// A Wayland session: X (through Xwayland) sees only its own windows there,
// so a picture of its root would be an empty screen.
bool wayland() {
    if (hay("WAYLAND_DISPLAY")) return true;
    const char* t = std::getenv("XDG_SESSION_TYPE");
    return t != nullptr && std::string(t) == "wayland";
}

struct Rect {
    int x = 0, y = 0, ancho = 0, alto = 0;
};

// The area of one output when it is lit (has a CRTC with a size).
std::optional<Rect> area_de(Display* d, XRRScreenResources* res, RROutput salida) {
    std::optional<Rect> r;
    XRROutputInfo* o = XRRGetOutputInfo(d, res, salida);
    if (o == nullptr) return r;
    if (o->crtc != 0) {
        if (XRRCrtcInfo* c = XRRGetCrtcInfo(d, res, o->crtc)) {
            if (c->width > 0 && c->height > 0)
                r = Rect{c->x, c->y, static_cast<int>(c->width), static_cast<int>(c->height)};
            XRRFreeCrtcInfo(c);
        }
    }
    XRRFreeOutputInfo(o);
    return r;
}

// The primary output's area, else the first lit output's; none without
// RandR 1.3.
std::optional<Rect> primaria(Display* d, Window raiz) {
    int evento = 0, error = 0, mayor = 0, menor = 0;
    if (!XRRQueryExtension(d, &evento, &error) || !XRRQueryVersion(d, &mayor, &menor)) return std::nullopt;
    if (mayor < 1 || (mayor == 1 && menor < 3)) return std::nullopt;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, raiz);
    if (res == nullptr) return std::nullopt;
    std::optional<Rect> r;
    if (RROutput p = XRRGetOutputPrimary(d, raiz)) r = area_de(d, res, p);
    for (int i = 0; !r && i < res->noutput; ++i) r = area_de(d, res, res->outputs[i]);
    XRRFreeScreenResources(res);
    return r;
}

// The shift that brings a colour mask's top 8 bits down to bits 0-7.
int desplazamiento(unsigned long mascara) {
    if (mascara == 0) return 0;
    int alto = 63;
    while (alto > 0 && !(mascara & (1ul << alto))) --alto;
    return alto - 7;
}

std::uint8_t canal(unsigned long pixel, unsigned long mascara, int despl) {
    const unsigned long v = pixel & mascara;
    return static_cast<std::uint8_t>((despl >= 0 ? v >> despl : v << -despl) & 0xFF);
}

imagen::Rgb de_ximage(XImage* img) {
    imagen::Rgb r{img->width, img->height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(img->width) * img->height * 3)};
    const int dr = desplazamiento(img->red_mask), dg = desplazamiento(img->green_mask),
              db = desplazamiento(img->blue_mask);
    const bool rapido = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
                        img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
    for (int y = 0; y < img->height; ++y) {
        std::uint8_t* d = &r.pixeles[static_cast<std::size_t>(y) * img->width * 3];
        if (rapido) {
            // B, G, R, unused: the usual 24-bit TrueColor of a little-endian server.
            const auto* s =
                reinterpret_cast<const std::uint8_t*>(img->data) + static_cast<std::size_t>(y) * img->bytes_per_line;
            for (int x = 0; x < img->width; ++x, s += 4, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
            continue;
        }
        for (int x = 0; x < img->width; ++x, d += 3) {
            const unsigned long p = XGetPixel(img, x, y);
            d[0] = canal(p, img->red_mask, dr);
            d[1] = canal(p, img->green_mask, dg);
            d[2] = canal(p, img->blue_mask, db);
        }
    }
    return r;
}

void marcar_rota(Display*, void* rota) { *static_cast<bool*>(rota) = true; }

imagen::Rgb de_x11() {
    if (!hay("DISPLAY") || wayland()) throw std::runtime_error(SIN_PANTALLA);
    x11::sin_salidas_de_xlib();
    // A connection of its own for each picture: they are rare, and this
    // keeps it apart from the window list's connection and its lock.
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) throw std::runtime_error(SIN_PANTALLA);
    bool rota = false;
    XSetIOErrorExitHandler(d, marcar_rota, &rota);
    const Window raiz = DefaultRootWindow(d);
    XWindowAttributes atr{};
    XImage* img = nullptr;
    if (XGetWindowAttributes(d, raiz, &atr)) {
        Rect a{0, 0, atr.width, atr.height};
        if (auto p = primaria(d, raiz)) {
            // Cut to the root, in case an output reaches past it.
            const int x0 = std::clamp(p->x, 0, atr.width), y0 = std::clamp(p->y, 0, atr.height);
            const int x1 = std::clamp(p->x + p->ancho, 0, atr.width), y1 = std::clamp(p->y + p->alto, 0, atr.height);
            if (x1 > x0 && y1 > y0) a = Rect{x0, y0, x1 - x0, y1 - y0};
        }
        if (a.ancho > 0 && a.alto > 0 && !rota)
            img = XGetImage(d, raiz, a.x, a.y, static_cast<unsigned>(a.ancho), static_cast<unsigned>(a.alto), AllPlanes,
                            ZPixmap);
    }
    if (img == nullptr) {
        // A broken connection is left as it is: closing it would only fail again.
        if (!rota) XCloseDisplay(d);
        throw std::runtime_error(rota ? SIN_PANTALLA : "No pude leer la pantalla");
    }
    imagen::Rgb r = de_ximage(img);
    XDestroyImage(img);
    if (!rota) XCloseDisplay(d);
    return r;
}

class Captura final : public captura::Escritorio {
public:
    imagen::Rgb capturar() override { return de_x11(); }
};

}  // namespace

captura::Escritorio& captura() {
    static Captura c;
    return c;
}

}  // namespace kestrin::plataforma::en_linux

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/linux/dbus.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/medios.hpp"

namespace kestrin::plataforma::en_linux {

using medios::Sesion;

namespace {

// Media players on the session bus (MPRIS).
const std::string PREFIJO = "org.mpris.MediaPlayer2.";
const char* const RUTA = "/org/mpris/MediaPlayer2";
const char* const REPRODUCTOR = "org.mpris.MediaPlayer2.Player";

struct Reproductor {
    std::string nombre;  // its name on the bus
    Json propiedades;    // of its Player interface
};

std::shared_ptr<dbus::Conexion> bus() { return dbus::compartida(dbus::Bus::SESION); }

// A player that left the bus between the listing and the question.
bool se_fue(const dbus::Error& e) {
    return e.nombre() == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           e.nombre() == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

// The player of the current session: the first by name that plays, else the
// first paused, else the first there is. A player that does not answer is
// passed over, so one hung player hides no other; when none answers, its
// error is the caller's.
std::optional<Reproductor> actual() {
    auto b = bus();
    const Json nombres =
        b->llamar("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames").at(0);
    std::vector<std::string> suyos;
    for (const auto& n : nombres)
        if (n.is_string() && n.get_ref<const std::string&>().size() > PREFIJO.size() &&
            n.get_ref<const std::string&>().rfind(PREFIJO, 0) == 0)
            suyos.push_back(n.get<std::string>());
    std::sort(suyos.begin(), suyos.end());
    std::optional<Reproductor> pausado, otro;
    std::optional<std::string> fallo;
    for (const auto& n : suyos) {
        Json p;
        try {
            p = b->propiedades(n, RUTA, REPRODUCTOR);
        } catch (const dbus::Error& e) {
            if (!se_fue(e) && !fallo) fallo = n + " no contesta (" + e.what() + ")";
            continue;
        }
        const Json& estado = valores::miembro(p, "PlaybackStatus");
        if (estado == "Playing") return Reproductor{n, std::move(p)};
        if (estado == "Paused" && !pausado) pausado = Reproductor{n, std::move(p)};
        else if (!otro) otro = Reproductor{n, std::move(p)};
    }
    if (pausado) return pausado;
    if (otro) return otro;
    if (fallo) throw std::runtime_error(*fallo);
    return std::nullopt;
}

const Json& metadatos(const Reproductor& r, const char* clave) {
    return valores::miembro(valores::miembro(r.propiedades, "Metadata"), clave);
}

// xesam:artist is a list of names; a player that gives one text is read too.
std::string artistas(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    std::string r;
    if (v.is_array())
        for (const auto& a : v) {
            if (!a.is_string() || a.get_ref<const std::string&>().empty()) continue;
            if (!r.empty()) r += ", ";
            r += a.get<std::string>();
        }
    return r;
}

// The local file that a file:// address names; none for any other address,
// a file on another host, or one whose name cannot be a path.
std::optional<std::filesystem::path> archivo_de(const std::string& url) {
    const std::string esquema = "file://";
    if (valores::minusculas(url.substr(0, esquema.size())) != esquema) return std::nullopt;
    std::string resto = url.substr(esquema.size());
    resto = resto.substr(0, resto.find_first_of("?#"));
    const auto barra = resto.find('/');
    if (barra == std::string::npos) return std::nullopt;
    const std::string anfitrion = resto.substr(0, barra);
    if (!anfitrion.empty() && valores::minusculas(anfitrion) != "localhost") return std::nullopt;
    const std::string ruta = valores::decodificar_url(std::string_view(resto).substr(barra), false);
    if (ruta.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(ruta);
}

// A cover file's bytes; none when empty or larger than `maximo` (then not
// read). Only a regular file is opened: a pipe or a device would never end.
std::optional<std::string> leer_portada(const std::filesystem::path& ruta, std::size_t maximo) {
    std::error_code ec;
    const auto estado = std::filesystem::status(ruta, ec);
    if (ec || !std::filesystem::exists(estado)) throw std::runtime_error("No encuentro la imagen " + ruta.string());
    if (!std::filesystem::is_regular_file(estado)) throw std::runtime_error(ruta.string() + " no es un archivo");
    const auto tam = std::filesystem::file_size(ruta, ec);
    if (ec) throw std::runtime_error("No pude leer la imagen " + ruta.string());
    if (tam == 0 || tam > maximo) return std::nullopt;
    std::string bytes = archivos::leer_texto(ruta);
    if (bytes.empty() || bytes.size() > maximo) return std::nullopt;  // it changed meanwhile
    return bytes;
}

class Medios final : public medios::Escritorio {
public:
    bool disponible() override {
        try {
            bus();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    std::optional<Sesion> sesion() override {
        auto r = actual();
        if (!r) return std::nullopt;
        const Json& titulo = metadatos(*r, "xesam:title");
        return Sesion{titulo.is_string() ? titulo.get<std::string>() : std::string(),
                      artistas(metadatos(*r, "xesam:artist")), r->nombre.substr(PREFIJO.size()),
                      valores::miembro(r->propiedades, "PlaybackStatus") == "Playing"};
    }

    std::optional<std::string> portada(std::size_t maximo) override {
        auto r = actual();
        if (!r) return std::nullopt;
        const Json& url = metadatos(*r, "mpris:artUrl");
        if (!url.is_string()) return std::nullopt;
        auto ruta = archivo_de(url.get<std::string>());
        if (!ruta) return std::nullopt;
        return leer_portada(*ruta, maximo);
    }

    bool orden(const std::string& orden) override {
        auto r = actual();
        if (!r) return false;
        const char* metodo = orden == "playpause"   ? "PlayPause"
                             : orden == "siguiente" ? "Next"
                             : orden == "anterior"  ? "Previous"
                                                    : nullptr;
        if (metodo) bus()->llamar(r->nombre, RUTA, REPRODUCTOR, metodo);
        return true;
    }
};

}  // namespace

medios::Escritorio& medios() {
    static Medios m;
    return m;
}

}  // namespace kestrin::plataforma::en_linux

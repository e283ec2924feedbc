// The sounds folder (its read-me, the list, uploads and removals) and the
// player's worker.
#include "modulos/sonidos.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/base64.hpp"
#include "comun/patron.hpp"
#include "comun/programa.hpp"
#include "comun/reloj.hpp"
#include "comun/valores.hpp"
#include "modulos/claves_app.hpp"
#include "plataforma/audio.hpp"
#include "plataforma/reproductor.hpp"

namespace kestrin::sonidos {

namespace fs = std::filesystem;
using namespace detalle;

namespace {

// 1 to 60 characters of the set, then ".mp3" or ".wav", letter case ignored.
// Anchored at the very end (\z): a final line break is no part of a name.
constexpr const char* NOMBRE_VALIDO = R"(^[\w\- ().,'áéíóúñüÁÉÍÓÚÑÜ]{1,60}\.(mp3|wav)\z)";

std::string extension_en_minusculas(const fs::path& p) { return valores::minusculas(p.extension().string()); }

bool es_extension_de_sonido(const std::string& ext) { return ext == ".mp3" || ext == ".wav"; }

// Makes the folder itself (0700, as every folder the program makes) when it
// is not there; one that is there keeps its mode.
void crear_carpeta(const fs::path& c) {
    if (::mkdir(c.c_str(), archivos::MODO_CARPETA) == 0) return;
    const int e = errno;
    std::error_code ec;
    if (e == EEXIST && fs::is_directory(c, ec)) return;
    throw fs::filesystem_error("No pude crear la carpeta", c,
                               std::error_code(e == EEXIST ? ENOTDIR : e, std::generic_category()));
}

}  // namespace

fs::path CARPETA() { return programa::CARPETA() / "sonidos"; }

const std::string& LEEME() {
    static const std::string t =
        "Kestrin — carpeta de sonidos\n"
        "\n"
        "Mete aquí tus sonidos (.mp3 o .wav) y saldrán solos en la página \"Sonidos\" de la tablet.\n"
        "También puedes subirlos desde la tablet (✏️ → página Sonidos → ➕ Subir sonido).\n"
        "\n"
        "Usa solo sonidos que sean tuyos o que tengas permiso para usar (en directo pueden\n"
        "quitarte el vídeo por derechos de autor).\n"
        "\n"
        "¿Quieres que suenen en tu directo o en Discord? Instala un cable de audio virtual\n"
        "(por ejemplo VB-Cable) y en Windows, Configuración → Sistema → Sonido → Mezclador de\n"
        "volumen, pon la salida de Kestrin (en el mezclador se llama \"Kestrin\") en ese cable.\n"
        "\n"
        "Kestrin sounds folder: put your .mp3 or .wav files here and they show up on the\n"
        "\"Sounds\" page. Only use sounds you own or have permission to use.\n";
    return t;
}

void preparar_carpeta() {
    const fs::path c = CARPETA();
    // Only the folder itself: the program's folder above it is there.
    crear_carpeta(c);
    // Written once; whatever is in its place (even a link) is left alone.
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(c / "LEEME.txt", ec))) archivos::crear_nuevo(c / "LEEME.txt", LEEME());
}

Json lista() {
    const fs::path c = CARPETA();
    std::error_code ec;
    if (!fs::is_directory(c, ec)) return Json::array();
    struct Fila {
        std::string clave;
        std::string nombre;
        fs::directory_entry entrada;
    };
    std::vector<Fila> filas;
    for (const auto& e : fs::directory_iterator(c)) {
        std::string nombre = e.path().filename().string();
        // A name that is not UTF-8 cannot reach a tablet, nor come back from one.
        if (!valores::utf8_valido(nombre)) continue;
        filas.push_back({valores::minusculas(nombre), std::move(nombre), e});
    }
    std::stable_sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) { return a.clave < b.clave; });
    Json r = Json::array();
    for (const auto& f : filas) {
        if (!es_extension_de_sonido(extension_en_minusculas(f.entrada.path()))) continue;
        if (!f.entrada.is_regular_file(ec)) continue;
        Json fila = Json::object();
        fila["archivo"] = f.nombre;
        fila["nombre"] = valores::cortar(f.entrada.path().stem().string(), 40);
        r.push_back(std::move(fila));
    }
    return r;
}

std::string cable_virtual() {
    try {
        auto c = plataforma::audio::cable_virtual();
        return c ? c->descripcion : "";
    } catch (const std::exception&) {
        return "";
    }
}

bool hay_buscador() { return !claves_app::FREESOUND().empty(); }

Json buscar(const std::string& texto, bool con_atribucion) {
    return _buscar(texto, con_atribucion, claves_app::FREESOUND());
}

std::optional<fs::path> detalle::_sonido(const std::string& nombre) {
    if (nombre.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    const fs::path carpeta = fs::canonical(CARPETA(), ec);
    if (ec) return std::nullopt;
    const fs::path ruta = fs::weakly_canonical(CARPETA() / fs::path(nombre), ec);
    if (ec || ruta.parent_path() != carpeta) return std::nullopt;
    if (!es_extension_de_sonido(extension_en_minusculas(ruta))) return std::nullopt;
    if (!fs::is_regular_file(ruta, ec)) return std::nullopt;
    return ruta;
}

bool detalle::_nombre_valido(const std::string& nombre) {
    static const Patron patron(NOMBRE_VALIDO, true);
    // Text that is not UTF-8 matches nothing, like any other bad name.
    return patron.encuentra(nombre);
}

std::string detalle::_tipo(std::string_view d) {
    if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WAVE") return ".wav";
    if (d.substr(0, 3) == "ID3") return ".mp3";
    if (d.size() >= 2 && static_cast<unsigned char>(d[0]) == 0xFF && (static_cast<unsigned char>(d[1]) & 0xE0) == 0xE0)
        return ".mp3";
    return "";
}

std::string guardar_subida(const std::string& nombre_dado, const std::string& data_url) {
    // Only the last component of the name: never a folder of its own.
    std::string nombre = nombre_dado;
    std::replace(nombre.begin(), nombre.end(), '\\', '/');
    if (auto barra = nombre.rfind('/'); barra != std::string::npos) nombre.erase(0, barra + 1);
    nombre = valores::quitar_blancos(nombre);
    if (!_nombre_valido(nombre)) return "Nombre de archivo no válido (solo .mp3 o .wav)";
    const auto coma = data_url.find(',');
    if (coma == std::string::npos) return "El sonido no se pudo leer";
    const auto datos = base64::decodificar(std::string_view(data_url).substr(coma + 1));
    if (!datos) return "El sonido no se pudo leer";
    if (datos->size() > MAX_SUBIDA) return "El sonido pesa más de 5 MB";
    const std::string tipo = _tipo(*datos);
    if (tipo.empty() || tipo != valores::minusculas(nombre.substr(nombre.size() - 4)))
        return "Solo valen sonidos MP3 o WAV";
    preparar_carpeta();
    // Through a new sibling renamed over the name: a link of that name is
    // replaced, never written through.
    archivos::escribir_atomico(CARPETA() / nombre, *datos);
    return "Sonido guardado";
}

std::string borrar(const std::string& archivo) {
    const auto ruta = _sonido(archivo);
    if (!ruta) return "No encuentro ese sonido";
    const fs::path papelera = CARPETA() / "_borrados";
    crear_carpeta(papelera);
    fs::rename(*ruta, papelera / ruta->filename());
    return "Sonido quitado (está en sonidos/_borrados por si lo quieres recuperar)";
}

// ---- The player ----

int detalle::_volumen(const Json& v) {
    auto limitar = [](std::int64_t x) { return static_cast<int>(std::clamp<std::int64_t>(x, 0, 100)); };
    switch (v.type()) {
        case Json::value_t::boolean:
            return v.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return limitar(v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return v.get<std::uint64_t>() > 100 ? 100 : static_cast<int>(v.get<std::uint64_t>());
        case Json::value_t::number_float: {
            // Cut toward zero and clamped as a real: 1e300 is 100, never an
            // out-of-range conversion; what is no number at all is 100.
            const double d = v.get<double>();
            return std::isfinite(d) ? static_cast<int>(std::clamp(std::trunc(d), 0.0, 100.0)) : 100;
        }
        case Json::value_t::string: {
            const std::string& t = v.get_ref<const std::string&>();
            if (auto n = valores::entero_de_texto(t)) return limitar(*n);
            // A whole number too long for 64 bits is still a whole number.
            const std::string s = valores::quitar_blancos(t);
            std::string_view cifras(s);
            const bool negativo = !cifras.empty() && cifras.front() == '-';
            if (!cifras.empty() && (cifras.front() == '-' || cifras.front() == '+')) cifras.remove_prefix(1);
            const bool entero =
                cifras.size() > 18 && cifras.front() != '_' && cifras.back() != '_' &&
                cifras.find("__") == std::string_view::npos &&
                std::all_of(cifras.begin(), cifras.end(), [](char c) { return (c >= '0' && c <= '9') || c == '_'; });
            if (entero) return negativo ? 0 : 100;
            return 100;
        }
        default:
            return 100;
    }
}

std::string detalle::_mci(const std::string& orden) { return plataforma::reproductor::orden(orden); }

namespace {

struct Peticion {
    enum Tipo { TOCAR, PARAR, REPASAR, SALIR } tipo = REPASAR;
    std::string ruta;
    int volumen = 100;
    std::shared_ptr<std::promise<void>> hecho;  // REPASAR from a test: kept after its pass
};

// The thread-safe queue without a size limit between the callers and the worker.
class Cola {
public:
    void poner(Peticion p) {
        {
            std::lock_guard g(m_);
            q_.push_back(std::move(p));
        }
        cv_.notify_one();
    }
    // The next request; none after `espera` (for ever when it is none).
    std::optional<Peticion> tomar(std::optional<std::chrono::milliseconds> espera) {
        std::unique_lock l(m_);
        auto hay = [&] { return !q_.empty(); };
        if (espera) cv_.wait_for(l, *espera, hay);
        else cv_.wait(l, hay);
        if (q_.empty()) return std::nullopt;
        Peticion p = std::move(q_.front());
        q_.pop_front();
        return p;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Peticion> q_;
};

struct Reproductor {
    Cola cola;
    std::mutex cerrojo_hilo;  // one start at a time: never two workers
    std::thread hilo;
    std::atomic<bool> vivo{false};
};

// Kept to the end of the process: the worker is a background thread that
// may still be waiting on the queue when the process ends.
Reproductor& R() {
    static Reproductor* r = new Reproductor;
    return *r;
}

constexpr auto REPASO = std::chrono::milliseconds(500);
constexpr double PREGUNTAR_TRAS = 1.0;  // seconds since its start before a sound is questioned

struct Abierto {
    std::string alias;
    double inicio = 0;
};

void cerrar(const std::string& alias) { _mci("close " + alias); }

void trabajar() {
    ::pthread_setname_np(::pthread_self(), "sonidos");
    std::vector<Abierto> sonando;  // in the order they were started
    std::uint64_t n = 0;
    try {
        for (;;) {
            // With nothing open there is nothing to review: wait for a request.
            std::optional<Peticion> p = R().cola.tomar(sonando.empty() ? std::nullopt : std::optional(REPASO));
            if (p && p->tipo == Peticion::SALIR) break;
            if (p && p->tipo == Peticion::TOCAR) {
                if (sonando.size() >= MAX_A_LA_VEZ) {
                    // The earliest start; among equal times the first entered.
                    auto viejo =
                        std::min_element(sonando.begin(), sonando.end(),
                                         [](const Abierto& a, const Abierto& b) { return a.inicio < b.inicio; });
                    cerrar(viejo->alias);
                    sonando.erase(viejo);
                }
                const std::string alias = "kn" + std::to_string(++n);
                _mci("open \"" + p->ruta + "\" type mpegvideo alias " + alias);
                _mci("setaudio " + alias + " volume to " + std::to_string(p->volumen * 10));
                _mci("play " + alias);
                sonando.push_back({alias, reloj::ahora()});
            } else if (p && p->tipo == Peticion::PARAR) {
                for (const auto& s : sonando) cerrar(s.alias);
                sonando.clear();
            }
            // The review: a sound started more than a second ago that no
            // longer plays (or never could) is closed and forgotten.
            const double ahora = reloj::ahora();
            for (auto it = sonando.begin(); it != sonando.end();) {
                if (ahora - it->inicio > PREGUNTAR_TRAS && _mci("status " + it->alias + " mode") != "playing") {
                    cerrar(it->alias);
                    it = sonando.erase(it);
                } else {
                    ++it;
                }
            }
            if (p && p->hecho) p->hecho->set_value();
        }
    } catch (const std::exception& e) {
        std::cerr << "El reproductor de sonidos se paró: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "El reproductor de sonidos se paró" << std::endl;
    }
    // What this worker opened is closed with it, so the next one starts clean.
    for (const auto& s : sonando) {
        try {
            cerrar(s.alias);
        } catch (...) {
        }
    }
    R().vivo = false;
}

void arrancar() {
    Reproductor& r = R();
    std::lock_guard g(r.cerrojo_hilo);
    if (r.vivo) return;
    if (r.hilo.joinable()) r.hilo.join();  // one that ended
    r.vivo = true;
    try {
        r.hilo = std::thread(trabajar);
    } catch (...) {
        r.vivo = false;
        throw;
    }
}

}  // namespace

std::string tocar(const std::string& archivo, const Json& volumen) {
    const auto ruta = _sonido(archivo);
    if (!ruta) return "No encuentro ese sonido";
    Peticion p;
    p.tipo = Peticion::TOCAR;
    p.ruta = ruta->string();
    p.volumen = _volumen(volumen);
    arrancar();
    R().cola.poner(std::move(p));
    return "";
}

void parar() {
    arrancar();
    Peticion p;
    p.tipo = Peticion::PARAR;
    R().cola.poner(std::move(p));
}

bool detalle::_esperar_repaso() {
    arrancar();
    Peticion p;
    p.tipo = Peticion::REPASAR;
    p.hecho = std::make_shared<std::promise<void>>();
    auto listo = p.hecho->get_future();
    R().cola.poner(std::move(p));
    return listo.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

void detalle::_parar_trabajador() {
    Reproductor& r = R();
    std::lock_guard g(r.cerrojo_hilo);
    if (r.vivo) {
        Peticion p;
        p.tipo = Peticion::SALIR;
        r.cola.poner(std::move(p));
    }
    if (r.hilo.joinable()) r.hilo.join();
}

}  // namespace kestrin::sonidos

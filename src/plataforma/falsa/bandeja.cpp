/*
 * Runs a tray without a screen. A watcher thread sees a file named "elegir" land in the fake
 * desktop's folder and calls despertar(); despertado() then reads the file, deletes it and runs
 * the entry it names. The thread itself never touches the menu or the file's text, so entries run
 * on whichever thread calls despertado(). arrancar() starts the watcher and terminar() stops and
 * joins it. What a real tray would show goes to the record and to menu.json.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "comun/archivos.hpp"
#include "comun/json.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "plataforma/bandeja.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

using bandeja::despertar;
using bandeja::Entrada;
using bandeja::vista;

namespace {

// The fake tray's clicks: a test writes the text of an entry into `elegir`.
bool elegir_falso() {
    auto ruta = carpeta() / "elegir";
    std::error_code ec;
    // The usual case when the wake had another cause: false says that no click was waiting.
    if (!std::filesystem::exists(ruta, ec)) return false;
    std::string texto;
    try {
        texto = valores::quitar_blancos(archivos::leer_texto(ruta));
    } catch (...) {
        // The file is not removed on this path, so a later wake can try it again.
        return false;
    }
    // Removed before the entry runs, so one written file gives one click even if the entry itself
    // causes another wake.
    std::filesystem::remove(ruta, ec);
    const std::vector<Entrada> menu = vista().menu;
    // The index passed to ejecutar counts the whole menu, hidden entries and separators included:
    // with A, a hidden B and C, the text "C" runs entry 2. When texts repeat, the first visible
    // one wins.
    for (std::size_t i = 0; i < menu.size(); ++i) {
        if (!menu[i].separador && menu[i].visible && menu[i].texto == texto) {
            registrar("bandeja_elegir", {{"texto", texto}});
            bandeja::ejecutar(i);
            return true;
        }
    }
    // A text that matches no entry still counts as handled, since its file has been used up.
    return true;
}

// The fake tray's clicks arrive as a file: a thread waits on the folder's
// changes and wakes the loop when that file is written, so nothing polls.
class VigiaElegir {
public:
    VigiaElegir() {
        // Non-blocking, because esperar() reads until nothing is left and would otherwise hang on
        // the last read.
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        parar_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::error_code ec;
        // The folder has to exist before it can be watched.
        std::filesystem::create_directories(carpeta(), ec);
        // These two events cover a file written in place and one renamed into the folder; both
        // come when the text is complete, which a creation event would not ensure. On failure no
        // thread starts, and the destructor still closes what was opened.
        if (fd_ < 0 || parar_ < 0 || ::inotify_add_watch(fd_, carpeta().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            registro::error("La bandeja de prueba no puede vigilar su carpeta");
            return;
        }
        hilo_ = std::thread([this] { esperar(); });
    }
    ~VigiaElegir() {
        if (hilo_.joinable()) {
            const std::uint64_t uno = 1;
            // The eventfd stays readable once written, so the stop is noticed even if the thread
            // is busy outside poll().
            [[maybe_unused]] auto n = ::write(parar_, &uno, sizeof uno);
            // Joined before the descriptors are closed, so the thread cannot poll a number that
            // has since been given to another file.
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
            // Stopping comes before any pending folder events.
            if (p[1].revents) return;
            // Gathers all events of one round into a single wake.
            bool elegir = false;
            for (;;) {
                const auto n = ::read(fd_, buf, sizeof buf);
                if (n <= 0) break;
                for (char* q = buf; q < buf + n;) {
                    auto* ev = reinterpret_cast<inotify_event*>(q);
                    // Other files in the folder raise events too; len is 0 when the event carries
                    // no name.
                    if (ev->len && std::string_view(ev->name) == "elegir") elegir = true;
                    // The kernel's queue overflowed and dropped events, perhaps the one for
                    // "elegir". A needless wake costs little: elegir_falso() finds no file and
                    // returns false.
                    if (ev->mask & IN_Q_OVERFLOW) elegir = true;
                    // Records vary in length: a 16-byte header and a name field padded to 16 bytes
                    // make a step of 32.
                    q += sizeof(inotify_event) + ev->len;
                }
            }
            if (elegir) despertar();
        }
    }
    int fd_ = -1;
    int parar_ = -1;
    std::thread hilo_;
};

// Records tooltip, visibility and notices, writes the menu to menu.json and
// runs the entry a test names in the file `elegir`.
class Bandeja final : public bandeja::Escritorio {
public:
    void arrancar(const bandeja::Icono&) override {
        // A second call stops and joins the earlier watcher before building the new one.
        vigia_.emplace();
        despertar();  // a click written before the watch began
    }

    void terminar() override { vigia_.reset(); }

    void menu_nuevo(std::uint32_t) override {
        Json l = Json::array();
        for (const auto& e : vista().menu) {
            // Hidden entries are left out, so positions in menu.json can differ from menu indexes;
            // clicks go by text.
            if (!e.visible) continue;
            l.push_back({{"texto", e.texto},
                         {"por_defecto", e.por_defecto},
                         {"marcada", e.marcada},
                         {"separador", e.separador}});
        }
        try {
            // A failed write is swallowed below and leaves the tray running.
            archivos::escribir_atomico(carpeta() / "menu.json", json::escribir(l, 2));
        } catch (...) {
        }
    }

    bool despertado() override { return elegir_falso(); }

    void mostrado(bool visible) override { registrar("bandeja_visible", {{"visible", visible}}); }

    void titulado(const std::string& titulo, bool) override { registrar("bandeja_titulo", {{"titulo", titulo}}); }

    bool preguntar(const std::string& texto, const std::string& titulo) override {
        registrar("bandeja_pregunta", {{"texto", texto}, {"titulo", titulo}});
        // Only a JSON true means yes; null, 1 or the string "true" all mean no.
        return estado("respuesta") == Json(true);
    }

    void notificar(const std::string& mensaje, const std::string& titulo) override {
        registrar("bandeja_aviso", {{"texto", mensaje}, {"titulo", titulo}});
    }

private:
    std::optional<VigiaElegir> vigia_;  // the loop's thread's alone
};

}  // namespace

bandeja::Escritorio& bandeja() {
    static Bandeja b;
    return b;
}

}  // namespace kestrin::plataforma::falsa

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "comun/valores.hpp"
#include "plataforma/audio.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

using audio::Dispositivo;
using audio::Estado;
using audio::NoDisponible;
using audio::Sesion;

namespace {

// Each thread keeps one connection of its own, with its own main loop, from
// call to call (so threads never share one, and a reading costs no new
// handshake); no call waits longer than this.
constexpr auto LIMITE = std::chrono::seconds(2);
using Reloj = std::chrono::steady_clock;

struct BorrarBucle {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct BorrarContexto {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct BorrarOperacion {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

struct Equipo {
    bool hallado = false;
    std::uint32_t indice = PA_INVALID_INDEX;
    std::uint32_t monitor_de = PA_INVALID_INDEX;  // sources only
    pa_cvolume volumen{};
    bool silencio = false;
};

struct Entrada {
    std::uint32_t indice = PA_INVALID_INDEX;
    std::uint32_t sumidero = PA_INVALID_INDEX;
    std::uint32_t pid = 0;
    pa_cvolume volumen{};
    bool silencio = false;
};

// The loudest channel, as desktop mixers show it: an output at 40 %/80 %
// reads 80, not the 60 of the average.
double escalar(const pa_cvolume& v) {
    return static_cast<double>(pa_cvolume_max(&v)) / static_cast<double>(PA_VOLUME_NORM);
}

pa_volume_t a_volumen(double nivel) {
    if (!std::isfinite(nivel) || nivel <= 0) return PA_VOLUME_MUTED;
    const double v = std::round(nivel * static_cast<double>(PA_VOLUME_NORM));
    return v >= static_cast<double>(PA_VOLUME_MAX) ? PA_VOLUME_MAX : static_cast<pa_volume_t>(v);
}

std::uint32_t pid_de(const pa_proplist* p) {
    const char* t = p ? pa_proplist_gets(p, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (t == nullptr) return 0;
    auto n = valores::entero_de_texto(t);
    return n && *n > 0 && *n <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(*n) : 0;
}

class Pulso {
public:
    // `servidor`: the server to reach ("" for the usual look-up).
    explicit Pulso(std::string servidor) : servidor_(std::move(servidor)), fin_(Reloj::now() + LIMITE) {
        ml_.reset(pa_mainloop_new());
        if (!ml_) throw NoDisponible("No pude preparar la conexión con el servidor de sonido");
        ctx_.reset(pa_context_new(pa_mainloop_get_api(ml_.get()), "Kestrin"));
        if (!ctx_) throw NoDisponible("No pude preparar la conexión con el servidor de sonido");
        // Never start a sound server of our own: a PC without one has no sound.
        if (pa_context_connect(ctx_.get(), servidor_.empty() ? nullptr : servidor_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            throw NoDisponible(fallo());
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(ctx_.get());
            if (s == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(s)) throw NoDisponible(fallo());
            if (!paso()) throw NoDisponible("El servidor de sonido no contesta");
        }
    }

    pa_context* ctx() { return ctx_.get(); }
    const std::string& servidor() const { return servidor_; }

    // Whether the connection is still good, after handling what the server
    // sent meanwhile (a server that went away shows here).
    bool vale() {
        if (pa_mainloop_iterate(ml_.get(), 0, nullptr) < 0) return false;
        return pa_context_get_state(ctx_.get()) == PA_CONTEXT_READY;
    }
    // A new call's time limit.
    void plazo() { fin_ = Reloj::now() + LIMITE; }

    // The names of the default sink and source ("" when there is none).
    std::pair<std::string, std::string> predeterminados() {
        std::pair<std::string, std::string> r;
        esperar(pa_context_get_server_info(
                    ctx(),
                    [](pa_context*, const pa_server_info* i, void* d) {
                        auto* r = static_cast<std::pair<std::string, std::string>*>(d);
                        if (i && i->default_sink_name) r->first = i->default_sink_name;
                        if (i && i->default_source_name) r->second = i->default_source_name;
                    },
                    &r),
                true);
        return r;
    }

    Equipo sumidero(const std::string& nombre) {
        Consulta<Equipo> c;
        esperar(pa_context_get_sink_info_by_name(
                    ctx(), nombre.c_str(),
                    [](pa_context*, const pa_sink_info* i, int fin, void* d) {
                        auto* c = static_cast<Consulta<Equipo>*>(d);
                        if (fin != 0 || !i) return;
                        c->valor = {true, i->index, PA_INVALID_INDEX, i->volume, i->mute != 0};
                    },
                    &c),
                true);
        if (!c.valor.hallado) throw NoDisponible("No encuentro el dispositivo de salida " + nombre);
        return c.valor;
    }

    // The source, or one not `hallado` when it does not exist.
    Equipo fuente(const std::string& nombre) {
        Consulta<Equipo> c;
        esperar(pa_context_get_source_info_by_name(
                    ctx(), nombre.c_str(),
                    [](pa_context*, const pa_source_info* i, int fin, void* d) {
                        auto* c = static_cast<Consulta<Equipo>*>(d);
                        if (fin != 0 || !i) return;
                        c->valor = {true, i->index, i->monitor_of_sink, i->volume, i->mute != 0};
                    },
                    &c),
                true);
        return c.valor;
    }

    std::vector<Entrada> entradas() {
        std::vector<Entrada> r;
        esperar(pa_context_get_sink_input_info_list(
                    ctx(),
                    [](pa_context*, const pa_sink_input_info* i, int fin, void* d) {
                        if (fin != 0 || !i) return;
                        static_cast<std::vector<Entrada>*>(d)->push_back(
                            {i->index, i->sink, pid_de(i->proplist), i->volume, i->mute != 0});
                    },
                    &r),
                true);
        return r;
    }

    // Every sink, then every source, in the server's order.
    std::vector<Dispositivo> dispositivos() {
        std::vector<Dispositivo> r;
        esperar(pa_context_get_sink_info_list(
                    ctx(),
                    [](pa_context*, const pa_sink_info* i, int fin, void* d) {
                        if (fin != 0 || !i) return;
                        static_cast<std::vector<Dispositivo>*>(d)->push_back(
                            {i->name ? i->name : "", i->description ? i->description : "", true, false});
                    },
                    &r),
                true);
        esperar(pa_context_get_source_info_list(
                    ctx(),
                    [](pa_context*, const pa_source_info* i, int fin, void* d) {
                        if (fin != 0 || !i) return;
                        static_cast<std::vector<Dispositivo>*>(d)->push_back(
                            {i->name ? i->name : "", i->description ? i->description : "", false, false});
                    },
                    &r),
                true);
        return r;
    }

    Entrada entrada(std::uint32_t indice) {
        Consulta<Entrada> c;
        esperar(pa_context_get_sink_input_info(
                    ctx(), indice,
                    [](pa_context*, const pa_sink_input_info* i, int fin, void* d) {
                        auto* c = static_cast<Consulta<Entrada>*>(d);
                        if (fin != 0 || !i) return;
                        c->valor = {i->index, i->sink, 0, i->volume, i->mute != 0};
                        c->hallada = true;
                    },
                    &c),
                false);
        if (!c.hallada) throw std::runtime_error("Esa sesión de sonido ya no existe");
        return c.valor;
    }

    // The callback of a change: `d` points at an int, 1 once it succeeded.
    static void confirmar(pa_context*, int exito, void* d) { *static_cast<int*>(d) = exito ? 1 : 0; }

    // Waits for a change made with `confirmar` and `&exito`.
    void esperar_cambio(pa_operation* op, const int& exito) {
        esperar(op, false);
        if (exito != 1) throw std::runtime_error("El servidor de sonido no aceptó el cambio: " + fallo());
    }

private:
    template <class T>
    struct Consulta {
        T valor{};
        bool hallada = false;
    };

    std::string fallo() { return pa_strerror(pa_context_errno(ctx_.get())); }

    // One turn of the main loop, within the time left; false when none is left.
    bool paso() {
        const auto resta = std::chrono::duration_cast<std::chrono::microseconds>(fin_ - Reloj::now()).count();
        if (resta <= 0) return false;
        pa_mainloop* m = ml_.get();
        if (pa_mainloop_prepare(m, static_cast<int>(resta)) < 0 || pa_mainloop_poll(m) < 0 ||
            pa_mainloop_dispatch(m) < 0)
            throw NoDisponible("Se cortó la conexión con el servidor de sonido");
        return true;
    }

    // Runs the loop until `op` is done. A failure of a look-up (`consulta`)
    // means the device cannot be had; of a change, that the change failed.
    void esperar(pa_operation* op, bool consulta) {
        auto falla = [&](const std::string& texto) {
            if (consulta) throw NoDisponible(texto);
            throw std::runtime_error(texto);
        };
        if (op == nullptr) falla(fallo());
        std::unique_ptr<pa_operation, BorrarOperacion> o(op);
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (pa_context_get_state(ctx_.get()) != PA_CONTEXT_READY) falla(fallo());
            if (!paso()) {
                pa_operation_cancel(op);
                falla("El servidor de sonido no contesta");
            }
        }
    }

    std::string servidor_;
    Reloj::time_point fin_;
    std::unique_ptr<pa_mainloop, BorrarBucle> ml_;  // destroyed after the context
    std::unique_ptr<pa_context, BorrarContexto> ctx_;
};

std::unique_ptr<Pulso>& de_este_hilo() {
    thread_local std::unique_ptr<Pulso> p;
    return p;
}

// Runs `f` on this thread's connection, made anew when there is none, it
// broke, or the server to reach changed. After a failure it is dropped:
// the next call starts from a fresh one.
template <class F>
auto con_pulso(F&& f) {
    auto& p = de_este_hilo();
    const char* pedido = std::getenv("PULSE_SERVER");
    const std::string servidor = pedido ? pedido : "";
    if (p && (p->servidor() != servidor || !p->vale())) p.reset();
    try {
        if (!p) p = std::make_unique<Pulso>(servidor);
        p->plazo();
        return f(*p);
    } catch (...) {
        p.reset();
        throw;
    }
}

Equipo salida_linux(Pulso& p, std::string* nombre = nullptr) {
    const std::string s = p.predeterminados().first;
    if (s.empty()) throw NoDisponible("No hay dispositivo de salida");
    if (nombre) *nombre = s;
    return p.sumidero(s);
}

// The default source when it is a microphone (not a sink's monitor).
std::optional<std::string> micro_linux(Pulso& p, Equipo& d) {
    const std::string s = p.predeterminados().second;
    if (s.empty()) return std::nullopt;
    d = p.fuente(s);
    if (!d.hallado || d.monitor_de != PA_INVALID_INDEX) return std::nullopt;
    return s;
}

std::uint32_t indice_de(const std::string& id) {
    auto n = valores::entero_de_texto(id);
    if (!n || *n < 0 || *n >= PA_INVALID_INDEX) throw std::runtime_error("Sesión de sonido desconocida: " + id);
    return static_cast<std::uint32_t>(*n);
}

// The new level becomes the loudest channel and the others follow in
// proportion, so the balance the user set stays (all-silent channels all
// take the level).
pa_cvolume volumen_de(const pa_cvolume& como, double nivel) {
    pa_cvolume v = como;
    if (!pa_cvolume_valid(&v))
        pa_cvolume_set(&v, como.channels > 0 && como.channels <= PA_CHANNELS_MAX ? como.channels : 1, PA_VOLUME_MUTED);
    pa_cvolume_scale(&v, a_volumen(nivel));
    return v;
}

class Audio final : public audio::Escritorio {
public:
    bool disponible() override { return true; }

    std::optional<Estado> buscar_salida(std::string& motivo) override {
        try {
            return con_pulso([](Pulso& p) {
                const Equipo d = salida_linux(p);
                return Estado{escalar(d.volumen), d.silencio};
            });
        } catch (const NoDisponible& e) {
            motivo = e.what();
            return std::nullopt;
        }
    }

    void poner_salida(double nivel) override {
        con_pulso([nivel](Pulso& p) {
            std::string nombre;
            const Equipo d = salida_linux(p, &nombre);
            const pa_cvolume v = volumen_de(d.volumen, nivel);
            int exito = -1;
            p.esperar_cambio(pa_context_set_sink_volume_by_name(p.ctx(), nombre.c_str(), &v, Pulso::confirmar, &exito),
                             exito);
        });
    }

    std::optional<bool> micro() override {
        return con_pulso([](Pulso& p) -> std::optional<bool> {
            Equipo d;
            if (!micro_linux(p, d)) return std::nullopt;
            return d.silencio;
        });
    }

    void poner_micro(bool silencio) override {
        con_pulso([silencio](Pulso& p) {
            Equipo d;
            auto nombre = micro_linux(p, d);
            if (!nombre) throw NoDisponible("No hay micrófono");
            int exito = -1;
            p.esperar_cambio(pa_context_set_source_mute_by_name(p.ctx(), nombre->c_str(), silencio ? 1 : 0,
                                                                Pulso::confirmar, &exito),
                             exito);
        });
    }

    std::vector<Sesion> sesiones() override {
        return con_pulso([](Pulso& p) {
            const Equipo d = salida_linux(p);
            std::vector<Sesion> r;
            for (const auto& e : p.entradas())
                if (e.sumidero == d.indice)
                    r.push_back({std::to_string(e.indice), e.pid, escalar(e.volumen), e.silencio});
            return r;
        });
    }

    void poner_nivel_sesion(const std::string& id, double nivel) override {
        const std::uint32_t i = indice_de(id);
        con_pulso([i, nivel](Pulso& p) {
            const pa_cvolume v = volumen_de(p.entrada(i).volumen, nivel);
            int exito = -1;
            p.esperar_cambio(pa_context_set_sink_input_volume(p.ctx(), i, &v, Pulso::confirmar, &exito), exito);
        });
    }

    void poner_silencio_sesion(const std::string& id, bool silencio) override {
        const std::uint32_t i = indice_de(id);
        con_pulso([i, silencio](Pulso& p) {
            int exito = -1;
            p.esperar_cambio(pa_context_set_sink_input_mute(p.ctx(), i, silencio ? 1 : 0, Pulso::confirmar, &exito),
                             exito);
        });
    }

    std::vector<Dispositivo> dispositivos() override {
        return con_pulso([](Pulso& p) {
            const std::string predeterminada = p.predeterminados().first;
            auto r = p.dispositivos();
            for (auto& d : r) d.predeterminado = d.salida && d.nombre == predeterminada;
            return r;
        });
    }
};

}  // namespace

audio::Escritorio& audio() {
    static Audio a;
    return a;
}

}  // namespace kestrin::plataforma::en_linux

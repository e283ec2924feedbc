#include <mpg123.h>
#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "comun/registro.hpp"
#include "plataforma/audio.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/reproductor.hpp"

namespace kestrin::plataforma::en_linux {

using reproductor::Orden;

namespace {

// ---- libsndfile and libpulse ----

using Reloj = std::chrono::steady_clock;
constexpr auto LIMITE = std::chrono::seconds(2);

// The player's connection to the sound server, with a main loop thread of
// its own: the streams are fed there while the caller does other things.
// Every call on the context or a stream holds the loop's lock.
class Conexion {
public:
    explicit Conexion(std::string servidor) : servidor_(std::move(servidor)) {
        ml_ = pa_threaded_mainloop_new();
        if (ml_ == nullptr) throw std::runtime_error("sin bucle de sonido");
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), "Kestrin");
        if (ctx_ == nullptr) {
            liberar();
            throw std::runtime_error("sin contexto de sonido");
        }
        // Never start a sound server of our own: a PC without one has no sound.
        if (pa_context_connect(ctx_, servidor_.empty() ? nullptr : servidor_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
                0 ||
            pa_threaded_mainloop_start(ml_) < 0) {
            liberar();
            throw std::runtime_error("sin servidor de sonido");
        }
        const auto fin = Reloj::now() + LIMITE;
        for (;;) {
            pa_threaded_mainloop_lock(ml_);
            const pa_context_state_t s = pa_context_get_state(ctx_);
            pa_threaded_mainloop_unlock(ml_);
            if (s == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(s) || Reloj::now() >= fin) {
                liberar();
                throw std::runtime_error("el servidor de sonido no contesta");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Conexion() { liberar(); }
    Conexion(const Conexion&) = delete;
    Conexion& operator=(const Conexion&) = delete;

    const std::string& servidor() const { return servidor_; }
    pa_context* ctx() { return ctx_; }
    pa_threaded_mainloop* ml() { return ml_; }
    bool vale() {
        pa_threaded_mainloop_lock(ml_);
        const bool v = pa_context_get_state(ctx_) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(ml_);
        return v;
    }

private:
    void liberar() {
        if (ml_ != nullptr) pa_threaded_mainloop_stop(ml_);
        if (ctx_ != nullptr) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
            ctx_ = nullptr;
        }
        if (ml_ != nullptr) {
            pa_threaded_mainloop_free(ml_);
            ml_ = nullptr;
        }
    }
    std::string servidor_;
    pa_threaded_mainloop* ml_ = nullptr;
    pa_context* ctx_ = nullptr;
};

// One reading of a sound file, decoded to float frames. MP3 goes through
// libmpg123 itself, told to keep quiet: through libsndfile it writes each
// complaint about a damaged file to standard error, and so to the log as an
// error. What it skipped is noted once per file instead, as information.
class Lector {
public:
    ~Lector() {
        if (sf_ != nullptr) sf_close(sf_);
        if (mp3_ != nullptr) {
            mpg123_close(mp3_);
            mpg123_delete(mp3_);
        }
    }
    Lector(const Lector&) = delete;
    Lector& operator=(const Lector&) = delete;

    // None when the file does not decode.
    static std::unique_ptr<Lector> abrir(const std::string& ruta) {
        std::unique_ptr<Lector> l(new Lector(ruta));
        if (es_mp3(ruta) ? l->abrir_mp3() : l->abrir_sf()) return l;
        return nullptr;
    }

    int canales() const { return canales_; }
    int tasa() const { return tasa_; }

    // Up to `marcos` frames; fewer only at the end of the file.
    sf_count_t leer(float* datos, sf_count_t marcos) {
        if (sf_ != nullptr) return sf_readf_float(sf_, datos, marcos);
        const size_t marco = sizeof(float) * static_cast<size_t>(canales_);
        auto* bytes = reinterpret_cast<unsigned char*>(datos);
        const size_t pedido = static_cast<size_t>(marcos) * marco;
        size_t hecho = 0;
        while (!acabado_ && hecho < pedido) {
            size_t n = 0;
            const int r = mpg123_read(mp3_, bytes + hecho, pedido - hecho, &n);
            hecho += n;
            // A reader that gives nothing and no end would feed silence forever.
            vacias_ = r == MPG123_OK && n == 0 ? vacias_ + 1 : 0;
            if (vacias_ > 64) {
                acabado_ = true;
                anotar("el MP3 dejó de avanzar al decodificarlo");
            } else if (r == MPG123_DONE) {
                acabado_ = true;
                if (esperados_ > 0 && leidos_ + static_cast<off_t>(hecho / marco) + UN_MARCO_MP3 < esperados_)
                    anotar("se saltaron partes dañadas del MP3 al decodificarlo");
            } else if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
                acabado_ = true;
                anotar(std::string("el MP3 dejó de decodificarse: ") + mpg123_strerror(mp3_));
            }
        }
        leidos_ += static_cast<off_t>(hecho / marco);
        return static_cast<sf_count_t>(hecho / marco);
    }

private:
    static constexpr off_t UN_MARCO_MP3 = 1152;  // samples per MPEG layer III frame

    explicit Lector(std::string ruta) : ruta_(std::move(ruta)) {}

    // An ID3 tag or an MPEG frame's sync word, as libsndfile tells MP3 apart.
    static bool es_mp3(const std::string& ruta) {
        unsigned char b[3]{};
        std::ifstream f(ruta, std::ios::binary);
        f.read(reinterpret_cast<char*>(b), 3);
        if (f.gcount() < 3) return false;
        return (b[0] == 'I' && b[1] == 'D' && b[2] == '3') || (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0);
    }

    bool abrir_sf() {
        SF_INFO info{};
        sf_ = sf_open(ruta_.c_str(), SFM_READ, &info);
        canales_ = info.channels;
        tasa_ = info.samplerate;
        return sf_ != nullptr;
    }

    bool abrir_mp3() {
        static std::once_flag iniciado;
        std::call_once(iniciado, [] { mpg123_init(); });
        int error = MPG123_OK;
        mp3_ = mpg123_new(nullptr, &error);
        if (mp3_ == nullptr) return false;
        mpg123_param(mp3_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0);
        // The file's own rate and channels, as floats: the sound server
        // converts what it must.
        mpg123_format_none(mp3_);
        const long* tasas = nullptr;
        size_t n = 0;
        mpg123_rates(&tasas, &n);
        for (size_t i = 0; i < n; ++i) mpg123_format(mp3_, tasas[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        long tasa = 0;
        int canales = 0, codificacion = 0;
        if (mpg123_open(mp3_, ruta_.c_str()) != MPG123_OK ||
            mpg123_getformat(mp3_, &tasa, &canales, &codificacion) != MPG123_OK || codificacion != MPG123_ENC_FLOAT_32)
            return false;
        tasa_ = static_cast<int>(tasa);
        canales_ = canales;
        // The length is known only from the file's own frame count; an
        // estimate from its size says nothing about damage.
        long exacta = 0;
        double nada = 0;
        if (mpg123_getstate(mp3_, MPG123_ACCURATE, &exacta, &nada) == MPG123_OK && exacta)
            esperados_ = std::max<off_t>(mpg123_length(mp3_), 0);
        return true;
    }

    // Once per file for the process's life, however often it plays.
    void anotar(const std::string& que) {
        static std::mutex m;
        static std::set<std::string> anotados;
        {
            std::lock_guard<std::mutex> l(m);
            if (!anotados.insert(ruta_).second) return;
        }
        registro::info("Sonido " + std::filesystem::path(ruta_).filename().string() + ": " + que);
    }

    std::string ruta_;
    SNDFILE* sf_ = nullptr;
    mpg123_handle* mp3_ = nullptr;
    int canales_ = 0;
    int tasa_ = 0;
    off_t esperados_ = 0;  // frames the file says it holds; 0 when unknown
    off_t leidos_ = 0;
    bool acabado_ = false;
    int vacias_ = 0;  // reads in a row that gave nothing
};

// One stream of a sound on one output, with its own reading of the file.
struct Flujo {
    std::unique_ptr<Lector> archivo;
    pa_stream* s = nullptr;
    pa_operation* drenaje = nullptr;
    bool leido = false;            // the whole file went to the server (loop thread)
    std::atomic<bool> fin{false};  // played to the end, or failed
};

void al_cambiar(pa_stream* s, void* d) {
    const pa_stream_state_t e = pa_stream_get_state(s);
    if (e == PA_STREAM_FAILED || e == PA_STREAM_TERMINATED) static_cast<Flujo*>(d)->fin = true;
}

void al_drenar(pa_stream*, int, void* d) { static_cast<Flujo*>(d)->fin = true; }

// The server asks for `n` more bytes: decode that much; at the end of the
// file, ask to be told once all of it has been played.
void al_pedir(pa_stream* s, size_t n, void* d) {
    auto* f = static_cast<Flujo*>(d);
    if (f->leido) return;
    const size_t marco = sizeof(float) * static_cast<size_t>(f->archivo->canales());
    while (n >= marco) {
        void* datos = nullptr;
        size_t tam = n;
        if (pa_stream_begin_write(s, &datos, &tam) < 0 || datos == nullptr) {
            f->fin = true;
            return;
        }
        const size_t marcos = tam / marco;
        const sf_count_t leidos =
            marcos ? f->archivo->leer(static_cast<float*>(datos), static_cast<sf_count_t>(marcos)) : 0;
        if (leidos > 0) pa_stream_write(s, datos, static_cast<size_t>(leidos) * marco, nullptr, 0, PA_SEEK_RELATIVE);
        else pa_stream_cancel_write(s);
        if (marcos == 0) return;
        if (leidos < static_cast<sf_count_t>(marcos)) {
            f->leido = true;
            f->drenaje = pa_stream_drain(s, al_drenar, f);
            if (f->drenaje == nullptr) f->fin = true;
            return;
        }
        n -= static_cast<size_t>(leidos) * marco;
    }
}

struct Alias {
    std::string ruta;
    pa_volume_t volumen = PA_VOLUME_NORM;
    bool tocado = false;
    std::shared_ptr<Conexion> conexion;
    std::vector<std::unique_ptr<Flujo>> flujos;
};

pa_volume_t a_volumen(int mil) {
    return static_cast<pa_volume_t>(static_cast<double>(PA_VOLUME_NORM) * std::clamp(mil, 0, 1000) / 1000.0 + 0.5);
}

class Reproductor final : public reproductor::Escritorio {
public:
    std::string orden(const Orden& o) override {
        switch (o.tipo) {
            case Orden::ABRIR: {
                if (alias_.count(o.alias)) return "";
                if (!Lector::abrir(o.ruta)) return "";
                alias_[o.alias].ruta = o.ruta;
                return "";
            }
            case Orden::VOLUMEN: {
                auto it = alias_.find(o.alias);
                if (it == alias_.end()) return "";
                it->second.volumen = a_volumen(o.volumen);
                if (it->second.conexion) poner_volumen(it->second);
                return "";
            }
            case Orden::TOCAR: {
                auto it = alias_.find(o.alias);
                if (it == alias_.end() || it->second.tocado) return "";
                tocar(it->second);
                return "";
            }
            case Orden::ESTADO: {
                auto it = alias_.find(o.alias);
                if (it == alias_.end()) return "";
                for (const auto& f : it->second.flujos)
                    if (!f->fin) return "playing";
                return "stopped";
            }
            case Orden::CERRAR: {
                auto it = alias_.find(o.alias);
                if (it == alias_.end()) return "";
                cerrar(it->second);
                alias_.erase(it);
                return "";
            }
        }
        return "";
    }

private:
    // The connection for a new sound: the one in use while it is good and
    // reaches the server asked for, else a new one. Sounds playing on an
    // old one keep it until they are closed.
    std::shared_ptr<Conexion> conexion() {
        const char* pedido = std::getenv("PULSE_SERVER");
        const std::string servidor = pedido ? pedido : "";
        if (actual_ && (actual_->servidor() != servidor || !actual_->vale())) actual_.reset();
        if (!actual_) actual_ = std::make_shared<Conexion>(servidor);
        return actual_;
    }

    void tocar(Alias& a) {
        a.tocado = true;
        try {
            a.conexion = conexion();
        } catch (const std::exception&) {
            return;  // no streams: the sound reads as stopped
        }
        // The default output, and the cable when it is another output.
        std::vector<std::string> destinos = {""};
        if (auto cable = audio::cable_virtual(); cable && cable->salida && !cable->predeterminado)
            destinos.push_back(cable->nombre);
        Conexion& c = *a.conexion;
        for (const auto& destino : destinos) {
            auto f = std::make_unique<Flujo>();
            f->archivo = Lector::abrir(a.ruta);
            if (!f->archivo) continue;
            const int canales = f->archivo->canales();
            pa_sample_spec ss{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(std::max(f->archivo->tasa(), 0)),
                              static_cast<std::uint8_t>(std::clamp(canales, 0, 255))};
            if (canales <= 0 || canales > static_cast<int>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&ss)) continue;
            pa_cvolume v{};
            pa_cvolume_set(&v, ss.channels, a.volumen);
            pa_threaded_mainloop_lock(c.ml());
            const std::string nombre = std::filesystem::path(a.ruta).filename().string();
            f->s = pa_stream_new(c.ctx(), nombre.c_str(), &ss, nullptr);
            if (f->s != nullptr) {
                pa_stream_set_state_callback(f->s, al_cambiar, f.get());
                pa_stream_set_write_callback(f->s, al_pedir, f.get());
                if (pa_stream_connect_playback(f->s, destino.empty() ? nullptr : destino.c_str(), nullptr,
                                               PA_STREAM_NOFLAGS, &v, nullptr) < 0)
                    f->fin = true;
            } else {
                f->fin = true;
            }
            pa_threaded_mainloop_unlock(c.ml());
            a.flujos.push_back(std::move(f));
        }
    }

    void poner_volumen(Alias& a) {
        Conexion& c = *a.conexion;
        pa_threaded_mainloop_lock(c.ml());
        for (const auto& f : a.flujos) {
            if (f->s == nullptr || pa_stream_get_state(f->s) != PA_STREAM_READY) continue;
            pa_cvolume v{};
            pa_cvolume_set(&v, static_cast<unsigned>(f->archivo->canales()), a.volumen);
            if (pa_operation* op =
                    pa_context_set_sink_input_volume(c.ctx(), pa_stream_get_index(f->s), &v, nullptr, nullptr))
                pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(c.ml());
    }

    void cerrar(Alias& a) {
        if (a.conexion) {
            Conexion& c = *a.conexion;
            pa_threaded_mainloop_lock(c.ml());
            for (const auto& f : a.flujos) {
                if (f->drenaje != nullptr) {
                    if (pa_operation_get_state(f->drenaje) == PA_OPERATION_RUNNING) pa_operation_cancel(f->drenaje);
                    pa_operation_unref(f->drenaje);
                    f->drenaje = nullptr;
                }
                if (f->s != nullptr) {
                    pa_stream_set_state_callback(f->s, nullptr, nullptr);
                    pa_stream_set_write_callback(f->s, nullptr, nullptr);
                    if (PA_STREAM_IS_GOOD(pa_stream_get_state(f->s))) pa_stream_disconnect(f->s);
                    pa_stream_unref(f->s);
                    f->s = nullptr;
                }
            }
            pa_threaded_mainloop_unlock(c.ml());
        }
        // No callback reaches a stream any more: its file can go.
        a.flujos.clear();
        a.conexion.reset();
    }

    std::map<std::string, Alias> alias_;
    std::shared_ptr<Conexion> actual_;
};

}  // namespace

reproductor::Escritorio& reproductor() {
    // Kept to the end of the process: its loop thread may outlive any
    // static destruction order.
    static Reproductor* const r = new Reproductor;
    return *r;
}

}  // namespace kestrin::plataforma::en_linux

#include "servidor/empuje.hpp"

#include <cxxabi.h>

#include <future>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <typeinfo>
#include <utility>

#include "comun/programa.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/audio.hpp"
#include "modulos/avisos.hpp"
#include "modulos/mensajes.hpp"
#include "modulos/musica.hpp"
#include "modulos/obs.hpp"
#include "modulos/procesos.hpp"
#include "modulos/sistema.hpp"
#include "modulos/tiempo.hpp"
#include "modulos/ventanas.hpp"
#include "modulos/version_nueva.hpp"
#include "plataforma/estadisticas.hpp"
#include "comun/documento.hpp"

namespace kestrin::servidor::empuje {

using valores::miembro;
using valores::verdad;

namespace {

// The loop's period: one second (a test instance may make it shorter).
std::chrono::milliseconds periodo() {
    static const auto p = programa::espera("KESTRIN_PRUEBA_TICK_MS", std::chrono::milliseconds(1000));
    return p;
}

// Every button of every page, in order; pages without buttons count as empty.
template <class F>
void cada_boton(const Json& config, F&& f) {
    documento::cada_boton(miembro(config, "paginas"), std::forward<F>(f));
}

Json seccion_obs(const Json& config) {
    const Json& o = miembro(config, "obs");
    return o.is_object() ? o : Json::object();
}

// Value comparison of two records, key order aside.
bool iguales(const Json& a, const Json& b) { return nlohmann::json(a) == nlohmann::json(b); }

bool registro_no_vacio(const Json& v) { return v.is_object() && !v.empty(); }

std::int64_t entero(double x) {
    if (!std::isfinite(x)) return 0;
    return static_cast<std::int64_t>(valores::redondear(x));
}

std::string nombre_de_tipo(const std::type_info& t) {
    int estado = 0;
    char* limpio = abi::__cxa_demangle(t.name(), nullptr, nullptr, &estado);
    std::string n = estado == 0 && limpio ? limpio : t.name();
    std::free(limpio);
    const auto corte = n.rfind("::");
    return corte == std::string::npos ? n : n.substr(corte + 2);
}

// Set while a tick runs on the event loop: a reading that would have to
// wait on the PC is not taken there; it gives its empty answer and marks
// `falto` instead, which the tick reads after each reading.
thread_local bool sin_bloquear = false;
thread_local bool falto = false;

// Whether the reading just taken was one that would have had to wait.
bool falto_ahora() { return std::exchange(falto, false); }

// When a tick last took a shared reading from the PC, in steady-clock ticks
// (0: never).
std::atomic<std::chrono::steady_clock::rep> ultima_toma{0};

std::chrono::milliseconds vigencia_compartida() { return periodo() * 9 / 10; }

// A reading that is the same for every tablet, taken at most once in a
// period (the tablets' ticks within one second share it); `clave` tells
// apart calls with different arguments.
template <class R>
class PorPeriodo {
public:
    template <class F>
    R operator()(const std::string& clave, F&& leer) {
        const auto ahora = std::chrono::steady_clock::now();
        {
            std::lock_guard g(cerrojo_);
            auto it = hechas_.find(clave);
            if (it != hechas_.end() && ahora - it->second.first < vigencia_compartida()) return it->second.second;
        }
        if (sin_bloquear) {
            falto = true;
            return R();
        }
        R r = leer();
        ultima_toma.store(ahora.time_since_epoch().count(), std::memory_order_relaxed);
        std::lock_guard g(cerrojo_);
        // Old keys go: the arguments of live tiles and OBS change with the document.
        for (auto it = hechas_.begin(); it != hechas_.end();)
            it = ahora - it->second.first > 10 * vigencia_compartida() ? hechas_.erase(it) : std::next(it);
        hechas_[clave] = {ahora, r};
        return r;
    }

private:
    std::mutex cerrojo_;
    std::map<std::string, std::pair<std::chrono::steady_clock::time_point, R>> hechas_;
};

template <class R>
std::function<R()> compartida(std::function<R()> leer) {
    auto memo = std::make_shared<PorPeriodo<R>>();
    return [memo, leer = std::move(leer)] { return (*memo)("", leer); };
}

}  // namespace

Fuentes& fuentes() {
    static Fuentes f = [] {
        Fuentes r;
        r.app_delante = ventanas::app_delante;
        r.uso_cpu = plataforma::estadisticas::uso_cpu;
        r.uso_memoria = plataforma::estadisticas::uso_memoria;
        r.leer_volumen = audio::leer_volumen;
        r.ahora_suena = musica::ahora_suena;
        r.mezclador = audio::mezclador;
        r.mesa_de_mezclas = nullptr;  // built from the volume, the microphone and the mixer
        r.lista_procesos = [] { return procesos::lista(20); };
        r.cargar_config = [] { return documento::instantanea(); };
        r.obs_estado = obs::estado;
        r.obs_opciones = obs::opciones;
        r.obs_foto = obs::foto;
        r.tiempo = [](const std::string& ciudad) { return tiempo::obtener(ciudad).value_or(Json()); };
        r.micro_silenciado = [] {
            auto m = audio::micro_silenciado();
            return m ? Json(*m) : Json();
        };
        r.no_molestar = sistema::no_molestar_activo;
        // Every push task copies these sources, and with them this mirror:
        // each connection keeps its own record of the notifications seen, so
        // a new one reaches every mirroring tablet once.
        r.avisos_nuevos = [espejo = avisos::Espejo()](const Json& apps, bool solo_app) mutable {
            return espejo.nuevos(apps, solo_app);
        };
        r.version_nueva = version_nueva::nueva;
        r.leer_en_vivo = en_vivo::leer;
        return r;
    }();
    return f;
}

const Fuentes& fuentes_del_empuje() {
    // The readings of the PC that are the same for every tablet, taken at
    // most once a period and shared by every tablet's tick within it. A
    // request's answer reads `fuentes()` itself: it must see its own change.
    static const Fuentes f = [] {
        const Fuentes& d = fuentes();
        Fuentes r = d;
        r.app_delante = compartida<std::optional<std::string>>(d.app_delante);
        r.uso_cpu = compartida<double>(d.uso_cpu);
        r.uso_memoria = compartida<double>(d.uso_memoria);
        r.leer_volumen = compartida<Json>(d.leer_volumen);
        r.ahora_suena = [memo = std::make_shared<PorPeriodo<Json>>(), leer = d.ahora_suena](bool con_portada) {
            return (*memo)(con_portada ? "portada" : "", [&] { return leer(con_portada); });
        };
        r.mezclador = compartida<Json>(d.mezclador);
        r.lista_procesos = compartida<Json>(d.lista_procesos);
        r.obs_estado = [memo = std::make_shared<PorPeriodo<Json>>(), leer = d.obs_estado](const Json& seccion,
                                                                                          const Json& micros) {
            return (*memo)(json::escribir_compacto(seccion) + json::escribir_compacto(micros),
                           [&] { return leer(seccion, micros); });
        };
        r.micro_silenciado = compartida<Json>(d.micro_silenciado);
        r.no_molestar = compartida<bool>(d.no_molestar);
        r.leer_en_vivo = [memo = std::make_shared<PorPeriodo<Json>>(), leer = d.leer_en_vivo](
                             const std::vector<en_vivo::Pedido>& pedidos, const Json& extra) {
            std::string clave = json::escribir_compacto(extra);
            for (const auto& [tipo, param] : pedidos) clave += "\n" + tipo + "|" + param;
            return (*memo)(clave, [&] { return leer(pedidos, extra); });
        };
        r.compartidas_al_dia = [] {
            using reloj = std::chrono::steady_clock;
            const auto toma = ultima_toma.load(std::memory_order_relaxed);
            return toma != 0 && reloj::now() - reloj::time_point(reloj::duration(toma)) < vigencia_compartida();
        };
        return r;
    }();
    return f;
}

void Vista::poner(std::string actual) {
    std::lock_guard g(cerrojo_);
    actual_ = std::move(actual);
}

std::string Vista::actual() const {
    std::lock_guard g(cerrojo_);
    return actual_;
}

Json mesa_de_mezclas(const Fuentes& f) {
    if (f.mesa_de_mezclas) return f.mesa_de_mezclas();
    Json general = f.leer_volumen();
    Json micro = f.micro_silenciado();
    Json apps = f.mezclador();
    return mensajes::mesa(std::move(general), std::move(micro), std::move(apps));
}

std::vector<en_vivo::Pedido> pedidos_de(const Json& config) {
    std::set<en_vivo::Pedido> pares;
    cada_boton(config, [&](const Json& b) {
        const Json& dato = miembro(b, "en_vivo");
        if (!dato.is_object() || dato.empty()) return;
        const Json& tipo = miembro(dato, "tipo");
        if (!tipo.is_string()) return;
        const en_vivo::Variante* v = en_vivo::variante(tipo.get<std::string>());
        if (v == nullptr || v->origen != "pc") return;
        const Json& param = miembro(dato, "param");
        pares.emplace(tipo.get<std::string>(), param.is_string() ? param.get<std::string>()
                                               : param.is_null() ? ""
                                                                 : valores::texto_de(param));
    });
    // std::set orders texts by byte, which for UTF-8 is code-point order.
    return {pares.begin(), pares.end()};
}

Json micros_de(const Json& config) {
    Json r = Json::array();
    cada_boton(config, [&](const Json& b) {
        if (miembro(b, "accion") != "obs_micro") return;
        const Json& v = miembro(b, "valor");
        r.push_back(v.is_null() ? Json("") : v);
    });
    return r;
}

// ---- Bucle ----

Bucle::Bucle(const Fuentes& fuentes, std::shared_ptr<const Vista> vista, const std::atomic<bool>* cancelada)
    : f_(fuentes), vista_(std::move(vista)), cancelada_(cancelada) {}

void Bucle::seguir() const {
    if (cancelada_ != nullptr && cancelada_->load()) throw Cancelada();
}

// One tick in the making: what it read that later feeds use, what the loop
// is to remember once the tick is whole, and its messages. Nothing of it
// reaches the loop before the tick ends, so a tick that lacks a reading
// leaves the loop as it found it.
struct Bucle::Turno {
    bool par = false;
    std::vector<Json> mensajes;
    // The document, read once in the tick, when a step first needs it.
    std::shared_ptr<const documento::Instantanea> doc;
    const Json* efectivos = nullptr;  // the settings of this tick, in `doc`
    Json estado;                      // this tick's "estado" message

    // What the loop remembers next; unset: as it was.
    std::optional<std::optional<std::string>> ultima_app;
    std::vector<std::string> recientes;
    std::optional<Json> ultima_cancion, ultima_cancion_datos, ultimo_obs, ultimo_tiempo;
    std::optional<std::string> version_avisada;
};

void Bucle::enviar(Turno& t, Json m) const {
    seguir();
    t.mensajes.push_back(std::move(m));
}

namespace {

const std::shared_ptr<const documento::Instantanea>& doc_del_turno(std::shared_ptr<const documento::Instantanea>& doc,
                                                                   const Fuentes& f) {
    if (!doc) doc = f.cargar_config();
    return doc;
}

}  // namespace

// The program in front, announced when it changes.
Bucle::Falta Bucle::feed_programa(Turno& t) {
    seguir();
    std::optional<std::string> app_ahora = f_.app_delante();
    if (falto_ahora()) return Lectura::PROGRAMA;
    if (app_ahora && !app_ahora->empty() && app_ahora != ultima_app_) {
        std::vector<std::string> nuevos{*app_ahora};
        for (const auto& r : recientes_)
            if (r != *app_ahora && nuevos.size() < 5) nuevos.push_back(r);
        enviar(t, mensajes::app_activa(*app_ahora, nuevos));
        t.ultima_app = std::move(app_ahora);
        t.recientes = std::move(nuevos);
    }
    return {};
}

// Processor, memory and volume, every tick.
Bucle::Falta Bucle::feed_estado(Turno& t) {
    seguir();
    const std::int64_t cpu = entero(f_.uso_cpu());
    if (falto_ahora()) return Lectura::PROCESADOR;
    const std::int64_t ram = entero(f_.uso_memoria());
    if (falto_ahora()) return Lectura::MEMORIA;
    seguir();
    Json volumen = f_.leer_volumen();
    if (falto_ahora()) return Lectura::VOLUMEN;
    t.estado = mensajes::estado(cpu, ram, volumen);
    enviar(t, t.estado);
    return {};
}

// The song, every second tick; its cover only when it changed.
Bucle::Falta Bucle::feed_musica(Turno& t) {
    if (!t.par) return {};
    seguir();
    Json cancion = f_.ahora_suena(false);
    if (falto_ahora()) return Lectura::CANCION;
    const bool hay = registro_no_vacio(cancion);
    Json clave = hay ? Json::array({miembro(cancion, "titulo"), miembro(cancion, "artista")}) : cancion;
    if (hay && !iguales(clave, ultima_cancion_)) {
        seguir();
        cancion = f_.ahora_suena(true);
        if (falto_ahora()) return Lectura::CANCION;
    }
    t.ultima_cancion = std::move(clave);
    t.ultima_cancion_datos = registro_no_vacio(cancion) ? Json{{"titulo", miembro(cancion, "titulo")},
                                                               {"artista", miembro(cancion, "artista")}}
                                                        : cancion;
    enviar(t, mensajes::musica(cancion));
    return {};
}

// The lists of the view on show.
Bucle::Falta Bucle::feed_listas(Turno& t) {
    if (vista_->actual() == "musica" && t.par) {
        seguir();
        Json apps = f_.mezclador();
        if (falto_ahora()) return Lectura::MEZCLADOR;
        enviar(t, mensajes::mezclador(std::move(apps)));
    }
    if (vista_->actual() == "mezclador" && t.par) {
        seguir();
        Json mesa = mesa_de_mezclas(f_);
        if (falto_ahora()) return Lectura::MESA;
        enviar(t, std::move(mesa));
    }
    if (vista_->actual() == "procesos" && vuelta_ % 3 == 0) {
        seguir();
        Json lista = f_.lista_procesos();
        if (falto_ahora()) return Lectura::PROCESOS;
        enviar(t, mensajes::procesos(std::move(lista)));
    }
    return {};
}

// OBS's small state, every second tick, when it changed.
Bucle::Falta Bucle::feed_obs(Turno& t) {
    if (!t.par) return {};
    seguir();
    const auto& foto = doc_del_turno(t.doc, f_);
    const Json& cfg = foto->doc();
    const Json& micros = foto->derivado<Json>("micros_obs", micros_de);
    seguir();
    Json estado_obs = f_.obs_estado(seccion_obs(cfg), micros);
    if (falto_ahora()) return Lectura::ESTADO_OBS;
    if (!iguales(estado_obs, ultimo_obs_)) {
        enviar(t, mensajes::obs(estado_obs));
        t.ultimo_obs = std::move(estado_obs);
    }
    return {};
}

// OBS's page, every tick while it is on show; it asks OBS itself.
Bucle::Falta Bucle::feed_pagina_obs(Turno& t) {
    if (vista_->actual() != "obs") return {};
    seguir();
    const Json& cfg = doc_del_turno(t.doc, f_)->doc();
    Json opciones = f_.obs_opciones(cfg);
    seguir();
    if (sin_bloquear) return Lectura::PAGINA_OBS;
    Json foto = f_.obs_foto(seccion_obs(cfg), opciones);
    enviar(t, mensajes::obs_pagina(std::move(foto)));
    return {};
}

// The weather, in the first tick and every 600th.
Bucle::Falta Bucle::feed_tiempo(Turno& t) {
    if (vuelta_ % 600 != 0) return {};
    seguir();
    const Json& c = miembro(doc_del_turno(t.doc, f_)->doc(), "ciudad");
    const std::string ciudad = c.is_string() ? c.get<std::string>() : "";
    Json datos;
    if (!ciudad.empty()) {
        seguir();
        if (sin_bloquear) return Lectura::TIEMPO;
        datos = f_.tiempo(ciudad);
    }
    if (verdad(datos)) {
        enviar(t, mensajes::tiempo(datos));
        t.ultimo_tiempo = std::move(datos);
    }
    return {};
}

// The settings of this tick, for the feeds that follow.
Bucle::Falta Bucle::feed_ajustes(Turno& t) {
    seguir();
    t.efectivos = &doc_del_turno(t.doc, f_)->derivado<Json>("ajustes_efectivos", ajustes::leer);
    return {};
}

// The live tiles read on the PC, every second tick.
Bucle::Falta Bucle::feed_en_vivo(Turno& t) {
    if (!verdad(miembro(*t.efectivos, "funciones"), "en_vivo") || !t.par) return {};
    const auto& pedidos = t.doc->derivado<std::vector<en_vivo::Pedido>>("pedidos_en_vivo", pedidos_de);
    if (pedidos.empty()) return {};
    bool volumen_app = false, micro = false, no_molestar = false;
    for (const auto& p : pedidos) {
        volumen_app = volumen_app || p.first == "volumen_app";
        micro = micro || p.first == "micro";
        no_molestar = no_molestar || p.first == "no_molestar";
    }
    const std::optional<std::string>& app = t.ultima_app ? *t.ultima_app : ultima_app_;
    Json extra = {{"cpu", t.estado["cpu"]},
                  {"ram", t.estado["ram"]},
                  {"volumen", t.estado["volumen"]},
                  {"cancion", t.ultima_cancion_datos ? *t.ultima_cancion_datos : ultima_cancion_datos_},
                  {"app", app ? Json(*app) : Json()},
                  {"obs", t.ultimo_obs ? *t.ultimo_obs : ultimo_obs_},
                  {"tiempo", t.ultimo_tiempo ? *t.ultimo_tiempo : ultimo_tiempo_}};
    if (volumen_app) {
        seguir();
        extra["mezclador"] = f_.mezclador();
        if (falto_ahora()) return Lectura::MEZCLADOR;
    }
    if (micro) {
        seguir();
        extra["micro"] = f_.micro_silenciado();
        if (falto_ahora()) return Lectura::MICRO;
    }
    if (no_molestar) {
        seguir();
        extra["no_molestar"] = f_.no_molestar();
        if (falto_ahora()) return Lectura::NO_MOLESTAR;
    }
    seguir();
    Json valores = f_.leer_en_vivo(pedidos, extra);
    if (falto_ahora()) return Lectura::EN_VIVO;
    enviar(t, mensajes::en_vivo(std::move(valores)));
    return {};
}

// The PC's new notifications, every other tick.
Bucle::Falta Bucle::feed_avisos(Turno& t) {
    if (!verdad(miembro(*t.efectivos, "funciones"), "avisos") || t.par) return {};
    const Json& conf = miembro(*t.efectivos, "avisos");
    const Json& apps = miembro(conf, "apps");
    if (!verdad(apps)) return {};
    seguir();
    if (sin_bloquear) return Lectura::AVISOS;
    Json nuevos = f_.avisos_nuevos(apps, verdad(conf, "solo_app"));
    if (nuevos.is_array())
        for (const auto& aviso : nuevos) enviar(t, mensajes::aviso_pc(aviso, verdad(conf, "vibrar")));
    return {};
}

// A newer version, once per new value.
Bucle::Falta Bucle::feed_version(Turno& t) {
    seguir();
    std::string nueva = f_.version_nueva();
    if (nueva != version_avisada_) {
        enviar(t, mensajes::version_nueva(nueva));
        t.version_avisada = std::move(nueva);
    }
    return {};
}

Vuelta Bucle::correr() {
    static constexpr Falta (Bucle::*feeds[])(Turno&) = {
        &Bucle::feed_programa, &Bucle::feed_estado,     &Bucle::feed_musica,  &Bucle::feed_listas,
        &Bucle::feed_obs,      &Bucle::feed_pagina_obs, &Bucle::feed_tiempo,  &Bucle::feed_ajustes,
        &Bucle::feed_en_vivo,  &Bucle::feed_avisos,     &Bucle::feed_version,
    };
    Turno t;
    t.par = vuelta_ % 2 == 0;
    Vuelta v;
    try {
        for (auto feed : feeds)
            if (Falta l = (this->*feed)(t)) {
                v.falta = l;
                return v;
            }
    } catch (...) {
        // The loop is dropped after an error: what it remembers no longer matters.
        v.error = std::current_exception();
        v.mensajes = std::move(t.mensajes);
        return v;
    }
    if (t.ultima_app) {
        ultima_app_ = std::move(*t.ultima_app);
        recientes_ = std::move(t.recientes);
    }
    if (t.ultima_cancion) ultima_cancion_ = std::move(*t.ultima_cancion);
    if (t.ultima_cancion_datos) ultima_cancion_datos_ = std::move(*t.ultima_cancion_datos);
    if (t.ultimo_obs) ultimo_obs_ = std::move(*t.ultimo_obs);
    if (t.ultimo_tiempo) ultimo_tiempo_ = std::move(*t.ultimo_tiempo);
    if (t.version_avisada) version_avisada_ = std::move(*t.version_avisada);
    ++vuelta_;
    v.mensajes = std::move(t.mensajes);
    return v;
}

Vuelta Bucle::tick() { return correr(); }

Vuelta Bucle::tick_sin_bloquear() {
    // The first tick of a period takes the shared readings itself: trying it
    // here would only find it lacks them.
    if (f_.compartidas_al_dia && !f_.compartidas_al_dia()) return {{}, Lectura::COMPARTIDAS, nullptr};
    struct Modo {
        Modo() { sin_bloquear = true, falto = false; }
        ~Modo() { sin_bloquear = false, falto = false; }
    } modo;
    return correr();
}

// ---- Tarea ----

Tarea::Tarea(Fuentes fuentes, Entregar entregar, std::shared_ptr<const Vista> vista,
             std::function<bool()> en_conectadas, std::function<bool()> conectada)
    : fuentes_(std::move(fuentes)),
      entregar_(std::move(entregar)),
      vista_(std::move(vista)),
      en_conectadas_(std::move(en_conectadas)),
      conectada_(std::move(conectada)) {}

Tarea::Paso Tarea::siguiente() {
    using T = Paso::Tipo;
    if (cancelada()) return {T::FIN};
    if (error_) {
        std::exception_ptr e = std::exchange(error_, nullptr);
        bucle_.reset();
        bool tranquila = !conectada_();
        try {
            std::rethrow_exception(e);
        } catch (const Desconectada&) {
            tranquila = true;
        } catch (const Cancelada&) {
            tranquila = true;
        } catch (...) {
        }
        if (tranquila) {
            cancelada_ = true;
            return {T::FIN};
        }
        registro::info(linea_de_error(e));
        return {T::PAUSA, 2 * periodo()};
    }
    if (!bucle_) {
        if (!en_conectadas_()) {
            cancelada_ = true;
            return {T::FIN};
        }
        bucle_ = std::make_unique<Bucle>(fuentes_, vista_, &cancelada_);
        toca_pausa_ = false;
        return {T::TICK};
    }
    if (toca_pausa_) {
        toca_pausa_ = false;
        return {T::PAUSA, periodo()};
    }
    // A tablet still reading the last tick's messages gets no new ones yet.
    if (al_dia && !al_dia()) return {T::PAUSA, periodo()};
    return {T::TICK};
}

void Tarea::acabar(Vuelta v) {
    if (v.error) error_ = std::move(v.error);
    else toca_pausa_ = true;
    if (v.mensajes.empty() || !entregar_) return;
    try {
        entregar_(std::move(v.mensajes));
    } catch (...) {
        if (!error_) error_ = std::current_exception();
    }
}

void Tarea::tick() {
    if (!bucle_) return;
    acabar(bucle_->tick());
}

bool Tarea::tick_sin_bloquear() {
    if (!bucle_) return true;
    Vuelta v = bucle_->tick_sin_bloquear();
    if (v.falta) return false;
    acabar(std::move(v));
    return true;
}

void Tarea::cancelar() { cancelada_ = true; }

Enviar enviar_esperando(std::function<void(Json, Confirmar)> poner, std::chrono::milliseconds limite) {
    return [poner = std::move(poner), limite](const Json& m) {
        auto promesa = std::make_shared<std::promise<void>>();
        auto hecho = std::make_shared<std::atomic<bool>>(false);
        std::future<void> futuro = promesa->get_future();
        poner(m, [promesa, hecho](std::exception_ptr error) {
            if (hecho->exchange(true)) return;
            if (error) promesa->set_exception(error);
            else promesa->set_value();
        });
        promesa.reset();  // only the confirmation holds it now
        if (futuro.wait_for(limite) != std::future_status::ready) throw Desconectada();
        try {
            futuro.get();
        } catch (const std::future_error&) {
            throw Desconectada();
        }
    };
}

std::string linea_de_error(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return "Datos en directo: " + nombre_de_tipo(typeid(x)) + ": " + x.what();
    } catch (...) {
        return "Datos en directo: Error: error desconocido";
    }
}

}  // namespace kestrin::servidor::empuje

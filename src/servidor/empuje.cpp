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
// wait on the PC is not taken there.
thread_local bool sin_bloquear = false;

class HaceFaltaEsperar : public std::exception {};

void puede_esperar() {
    if (sin_bloquear) throw HaceFaltaEsperar();
}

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
        puede_esperar();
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

Bucle::Bucle(const Fuentes& fuentes, Enviar enviar, std::shared_ptr<const Vista> vista,
             const std::atomic<bool>* cancelada)
    : f_(fuentes), enviar_(std::move(enviar)), vista_(std::move(vista)), cancelada_(cancelada) {}

void Bucle::seguir() const {
    if (cancelada_ != nullptr && cancelada_->load()) throw Cancelada();
}

void Bucle::enviar(const Json& m) {
    seguir();
    if (retenidos_) retenidos_->push_back(m);
    else enviar_(m);
}

// What a tick changes in the loop, kept so that an undone tick leaves none of it.
struct Bucle::Memoria {
    long vuelta;
    std::optional<std::string> ultima_app;
    std::vector<std::string> recientes;
    Json ultima_cancion, ultima_cancion_datos, ultimo_obs, ultimo_tiempo;
    std::string version_avisada;
};

Bucle::Memoria Bucle::memoria() const {
    return {vuelta_,     ultima_app_,    recientes_,      ultima_cancion_, ultima_cancion_datos_,
            ultimo_obs_, ultimo_tiempo_, version_avisada_};
}

void Bucle::recordar(Memoria m) {
    vuelta_ = m.vuelta;
    ultima_app_ = std::move(m.ultima_app);
    recientes_ = std::move(m.recientes);
    ultima_cancion_ = std::move(m.ultima_cancion);
    ultima_cancion_datos_ = std::move(m.ultima_cancion_datos);
    ultimo_obs_ = std::move(m.ultimo_obs);
    ultimo_tiempo_ = std::move(m.ultimo_tiempo);
    version_avisada_ = std::move(m.version_avisada);
}

bool Bucle::tick_sin_bloquear() {
    // The first tick of a period takes the shared readings itself: trying it
    // here would only end in undoing it.
    if (f_.compartidas_al_dia && !f_.compartidas_al_dia()) return false;
    Memoria antes = memoria();
    std::vector<Json> mensajes;
    struct Modo {
        Bucle& b;
        Modo(Bucle& b, std::vector<Json>& m) : b(b) {
            sin_bloquear = true;
            b.retenidos_ = &m;
        }
        ~Modo() {
            sin_bloquear = false;
            b.retenidos_ = nullptr;
        }
    };
    try {
        Modo modo(*this, mensajes);
        tick();
    } catch (const HaceFaltaEsperar&) {
        recordar(std::move(antes));
        return false;
    } catch (...) {
        for (const auto& m : mensajes) enviar_(m);
        throw;
    }
    for (const auto& m : mensajes) enviar_(m);
    return true;
}

void Bucle::tick() {
    const bool par = vuelta_ % 2 == 0;
    auto vista = [this] { return vista_->actual(); };
    // The document, read once in the tick, when a step first needs it.
    std::shared_ptr<const documento::Instantanea> doc;
    auto del_tick = [&] {
        if (!doc) doc = f_.cargar_config();
        return doc;
    };

    // The program in front, announced when it changes.
    seguir();
    std::optional<std::string> app_ahora = f_.app_delante();
    if (app_ahora && !app_ahora->empty() && app_ahora != ultima_app_) {
        ultima_app_ = app_ahora;
        std::vector<std::string> nuevos{*app_ahora};
        for (const auto& r : recientes_)
            if (r != *app_ahora && nuevos.size() < 5) nuevos.push_back(r);
        recientes_ = std::move(nuevos);
        enviar(mensajes::app_activa(*app_ahora, recientes_));
    }

    // Processor, memory and volume, every tick.
    seguir();
    const std::int64_t cpu = entero(f_.uso_cpu());
    const std::int64_t ram = entero(f_.uso_memoria());
    seguir();
    Json volumen = f_.leer_volumen();
    const Json estado = mensajes::estado(cpu, ram, volumen);
    enviar(estado);

    // The song, every second tick; its cover only when it changed.
    if (par) {
        seguir();
        Json cancion = f_.ahora_suena(false);
        const bool hay = registro_no_vacio(cancion);
        Json clave = hay ? Json::array({miembro(cancion, "titulo"), miembro(cancion, "artista")}) : cancion;
        if (hay && !iguales(clave, ultima_cancion_)) {
            seguir();
            cancion = f_.ahora_suena(true);
        }
        ultima_cancion_ = clave;
        ultima_cancion_datos_ = registro_no_vacio(cancion) ? Json{{"titulo", miembro(cancion, "titulo")},
                                                                  {"artista", miembro(cancion, "artista")}}
                                                           : cancion;
        enviar(mensajes::musica(cancion));
    }

    // The lists of the view on show.
    if (vista() == "musica" && par) {
        seguir();
        Json apps = f_.mezclador();
        enviar(mensajes::mezclador(std::move(apps)));
    }
    if (vista() == "mezclador" && par) {
        seguir();
        Json mesa = mesa_de_mezclas(f_);
        enviar(mesa);
    }
    if (vista() == "procesos" && vuelta_ % 3 == 0) {
        seguir();
        Json lista = f_.lista_procesos();
        enviar(mensajes::procesos(std::move(lista)));
    }

    // OBS's small state, every second tick, when it changed.
    if (par) {
        seguir();
        const auto foto = del_tick();
        const Json& cfg = foto->doc();
        const Json& micros = foto->derivado<Json>("micros_obs", micros_de);
        seguir();
        Json estado_obs = f_.obs_estado(seccion_obs(cfg), micros);
        if (!iguales(estado_obs, ultimo_obs_)) {
            ultimo_obs_ = estado_obs;
            enviar(mensajes::obs(estado_obs));
        }
    }
    if (vista() == "obs") {
        seguir();
        const Json& cfg = del_tick()->doc();
        Json opciones = f_.obs_opciones(cfg);
        seguir();
        puede_esperar();
        Json foto = f_.obs_foto(seccion_obs(cfg), opciones);
        enviar(mensajes::obs_pagina(std::move(foto)));
    }

    // The weather, in the first tick and every 600th.
    if (vuelta_ % 600 == 0) {
        seguir();
        const auto foto = del_tick();
        const Json& c = miembro(foto->doc(), "ciudad");
        const std::string ciudad = c.is_string() ? c.get<std::string>() : "";
        Json datos;
        if (!ciudad.empty()) {
            seguir();
            puede_esperar();
            datos = f_.tiempo(ciudad);
        }
        if (verdad(datos)) {
            ultimo_tiempo_ = datos;
            enviar(mensajes::tiempo(datos));
        }
    }

    // The settings of this tick.
    seguir();
    const auto foto = del_tick();
    const Json& efectivos = foto->derivado<Json>("ajustes_efectivos", ajustes::leer);
    const Json& funciones = miembro(efectivos, "funciones");

    // The live tiles read on the PC, every second tick.
    if (verdad(funciones, "en_vivo") && par) {
        const auto& pedidos = foto->derivado<std::vector<en_vivo::Pedido>>("pedidos_en_vivo", pedidos_de);
        if (!pedidos.empty()) {
            std::set<std::string> tipos;
            for (const auto& p : pedidos) tipos.insert(p.first);
            Json extra = {{"cpu", estado["cpu"]},
                          {"ram", estado["ram"]},
                          {"volumen", estado["volumen"]},
                          {"cancion", ultima_cancion_datos_},
                          {"app", ultima_app_ ? Json(*ultima_app_) : Json()},
                          {"obs", ultimo_obs_},
                          {"tiempo", ultimo_tiempo_}};
            if (tipos.count("volumen_app")) {
                seguir();
                extra["mezclador"] = f_.mezclador();
            }
            if (tipos.count("micro")) {
                seguir();
                extra["micro"] = f_.micro_silenciado();
            }
            if (tipos.count("no_molestar")) {
                seguir();
                extra["no_molestar"] = f_.no_molestar();
            }
            seguir();
            Json valores = f_.leer_en_vivo(pedidos, extra);
            enviar(mensajes::en_vivo(std::move(valores)));
        }
    }

    // The PC's new notifications, every other tick.
    if (verdad(funciones, "avisos") && !par) {
        const Json& conf = miembro(efectivos, "avisos");
        const Json& apps = miembro(conf, "apps");
        if (verdad(apps)) {
            seguir();
            puede_esperar();
            Json nuevos = f_.avisos_nuevos(apps, verdad(conf, "solo_app"));
            if (nuevos.is_array())
                for (const auto& aviso : nuevos) {
                    enviar(mensajes::aviso_pc(aviso, verdad(conf, "vibrar")));
                }
        }
    }

    // A newer version, once per new value.
    seguir();
    const std::string nueva = f_.version_nueva();
    if (nueva != version_avisada_) {
        version_avisada_ = nueva;
        enviar(mensajes::version_nueva(version_avisada_));
    }

    ++vuelta_;
}

// ---- Tarea ----

Tarea::Tarea(Fuentes fuentes, Bucle::Enviar enviar, std::shared_ptr<const Vista> vista,
             std::function<bool()> en_conectadas, std::function<bool()> conectada)
    : fuentes_(std::move(fuentes)),
      enviar_(std::move(enviar)),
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
        bucle_ = std::make_unique<Bucle>(fuentes_, enviar_, vista_, &cancelada_);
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

void Tarea::tick() {
    if (!bucle_) return;
    try {
        bucle_->tick();
        toca_pausa_ = true;
    } catch (...) {
        error_ = std::current_exception();
    }
    if (al_acabar_tick) al_acabar_tick();
}

bool Tarea::tick_sin_bloquear() {
    if (!bucle_) return true;
    try {
        if (!bucle_->tick_sin_bloquear()) return false;
        toca_pausa_ = true;
    } catch (...) {
        error_ = std::current_exception();
    }
    if (al_acabar_tick) al_acabar_tick();
    return true;
}

void Tarea::cancelar() { cancelada_ = true; }

Bucle::Enviar enviar_esperando(std::function<void(Json, Confirmar)> poner, std::chrono::milliseconds limite) {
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

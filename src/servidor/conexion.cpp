/*
 * Drives one tablet's connection as a state machine on the event loop: greeting, pairing, serving,
 * ended. `llegada` receives what the socket read; `saludo` checks the pass or key, `admitir`
 * records a first pairing and `registrar` adds the connection to the shared set and starts its
 * push. After that, one message at a time goes through `servir`, `despachar` and `aplicar`, and
 * `siguiente` asks for the next. Slow work runs on a worker and posts its result back to the loop,
 * where the state is checked again because the connection may have ended meanwhile.
 */
#include "servidor/conexion.hpp"

#include <atomic>
#include <exception>
#include <iostream>
#include <set>
#include <utility>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "comun/programa.hpp"
#include "comun/registro.hpp"
#include "comun/secretos.hpp"
#include "comun/valores.hpp"
#include "modulos/conectar.hpp"
#include "modulos/cs2.hpp"
#include "modulos/mensajes.hpp"
#include "modulos/perfiles.hpp"
#include "servidor/alertas_twitch.hpp"
#include "servidor/bucle.hpp"
#include "servidor/config_tablet.hpp"
#include "servidor/empuje.hpp"
#include "servidor/estado.hpp"
#include "servidor/sincronizar_cs2.hpp"

namespace kestrin::servidor {

namespace {

// CONECTADAS: changed on the loop only; its size is mirrored for other threads.
std::set<std::shared_ptr<Conexion>>& el_conjunto() {
    // Never destroyed: at exit the loop's pending work may still refer to it.
    static auto* c = new std::set<std::shared_ptr<Conexion>>();
    return *c;
}

std::function<void()> empuje_real(const std::shared_ptr<Conexion>& c) {
    // The push holds the connection weakly, so a running push does not keep a finished one alive.
    std::weak_ptr<Conexion> debil = c;
    // The push messages written or dropped: a tick waits while some are still queued.
    auto pendientes = std::make_shared<std::atomic<long>>(0);
    auto entregar = [debil, pendientes](std::vector<Json> mensajes) {
        // Written as text on the tick's worker; queued on the loop in one go.
        auto textos = std::make_shared<std::vector<std::shared_ptr<const std::string>>>();
        for (const auto& m : mensajes)
            textos->push_back(std::make_shared<const std::string>(json::escribir_compacto(m)));
        *pendientes += static_cast<long>(textos->size());
        // The batch was added to `pendientes` before this post, so the next tick sees it even if
        // the loop has not reached it yet.
        bucle::en_bucle([debil, textos, pendientes] {
            auto yo = debil.lock();
            // A dropped batch gives back its whole count; otherwise the push would wait for
            // messages that nobody will write.
            if (!yo || !yo->registrada() || !yo->enchufe().abierto()) {
                *pendientes -= static_cast<long>(textos->size());
                return;
            }
            for (const auto& t : *textos)
                yo->enchufe().enviar(t, [debil, pendientes](bool escrito) {
                    // Lowered for failed writes as well. With three texts queued and two finished
                    // the count is 1, and the push goes on once it is 0.
                    --*pendientes;
                    if (escrito) return;
                    if (auto c = debil.lock()) c->roto();
                });
        });
    };
    return empuje::lanzar(
        std::move(entregar), [pendientes] { return pendientes->load() <= 0; }, c->vista,
        [debil] {
            auto yo = debil.lock();
            return yo && yo->en_conectadas();
        },
        [debil] {
            auto yo = debil.lock();
            return yo && yo->viva();
        });
}

ArrancarEmpuje& arranque_empuje() {
    static ArrancarEmpuje a = empuje_real;
    return a;
}

// First pairing: `emparejada` written from a fresh read under the document lock.
void marcar_emparejada() {
    // Held over both the read and the write, so that a change saved by another holder of this lock
    // is not overwritten with older content.
    std::lock_guard g(archivos::bloqueo_documento());
    Json doc = documento::leer_config(documento::ARCHIVO_CONFIG());
    // Another tablet may have completed the first pairing since this connection took its snapshot;
    // then there is nothing to write.
    if (valores::verdad(doc, "emparejada")) return;
    doc["emparejada"] = true;
    documento::escribir_config(documento::ARCHIVO_CONFIG(), doc);
}

void decir(const std::string& linea) { std::cout << linea << std::endl; }

// Rethrowing is how the stored exception's type is reached. The pointer must not be null.
std::string mensaje_de(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "fallo desconocido";
    }
}

}  // namespace

// Returns a copy, so a caller can go through it while connections leave the set. To be called on
// the loop, where the set is changed.
std::vector<std::shared_ptr<Conexion>> conectadas() {
    const auto& c = el_conjunto();
    return {c.begin(), c.end()};
}

void fijar_arranque_empuje(ArrancarEmpuje arrancar) {
    arranque_empuje() = arrancar ? std::move(arrancar) : ArrancarEmpuje(empuje_real);
}

void avisar_a_todas(const Json& mensaje) {
    // Written to text once and shared by all the sends.
    auto texto = std::make_shared<const std::string>(json::escribir_compacto(mensaje));
    auto a_todas = [texto] {
        for (const auto& c : conectadas()) {
            std::weak_ptr<Conexion> debil = c;
            // A tablet whose send fails leaves the set; the others go on.
            c->enchufe().enviar(texto, [debil](bool escrito) {
                if (escrito) return;
                if (auto yo = debil.lock()) yo->dejar_conectadas();
            });
        }
    };
    // On the loop it is queued at once, in order with what the caller sends next.
    if (bucle::en_el_bucle()) a_todas();
    else bucle::en_bucle(std::move(a_todas));
}

// `ip_` is read through the member because the parameter has been moved from by then, so
// `enchufe_` must be declared before `ip_`.
Conexion::Conexion(std::shared_ptr<Enchufe> enchufe, std::shared_ptr<const documento::Instantanea> config)
    : enchufe_(std::move(enchufe)), config_(std::move(config)), ip_(enchufe_->ip()) {}

Conexion::~Conexion() = default;

bool Conexion::registrada() const { return estado_ == Estado::SIRVIENDO; }

// Ends the membership, not the connection: after a failed broadcast `viva_` can still be true.
// Erasing a connection that never joined does nothing.
void Conexion::dejar_conectadas() {
    en_conectadas_ = false;
    el_conjunto().erase(shared_from_this());
    fijar_numero_conectadas(el_conjunto().size());
}

void Conexion::enviar(const Json& mensaje) {
    auto texto = std::make_shared<const std::string>(json::escribir_compacto(mensaje));
    auto poner = [yo = shared_from_this(), texto] {
        // Checked when the send runs, not when it was requested, since a send posted from another
        // thread may arrive after the end.
        if (yo->estado_ == Estado::TERMINADA) return;
        std::weak_ptr<Conexion> debil = yo;
        yo->enchufe_->enviar(texto, [debil](bool escrito) {
            if (escrito) return;
            if (auto c = debil.lock()) c->roto();
        });
    };
    if (bucle::en_el_bucle()) poner();
    else bucle::en_bucle(std::move(poner));
}

void Conexion::empezar() {
    enchufe_->limitar_mensajes(MAX_SALUDO);
    // The greeting has a time limit, unlike the reads that `siguiente` starts.
    enchufe_->leer(programa::espera("KESTRIN_PRUEBA_SALUDO_MS", std::chrono::seconds(10)));
}

void Conexion::llegada(Llegada que, std::string texto) {
    // The order of these tests matters: late arrivals are ignored first, and a failure during the
    // greeting goes to `saludo`, which closes quietly, instead of being logged by `terminar`.
    if (estado_ == Estado::TERMINADA) return;
    if (que == Llegada::DESCONECTADA) return terminar(true, "");
    if (estado_ == Estado::SALUDO) return saludo(que, texto);
    if (que == Llegada::FALLO) return terminar(false, texto);
    if (que != Llegada::MENSAJE) return terminar(false, "La tablet mandó un mensaje que no es texto");
    servir(texto);
}

void Conexion::roto() {
    // Several queued writes can fail one after another; the first ends the connection and the rest
    // find it ended.
    if (estado_ != Estado::TERMINADA) terminar(true, "");
}

void Conexion::saludo(Llegada que, const std::string& texto) {
    // The callback is emptied before it is called, so it runs at most once, whether the greeting
    // is good or not.
    if (al_saludar) std::exchange(al_saludar, nullptr)();
    // A greeting that is not one JSON object in a text frame, or none in
    // time: closed without a word, nothing counted, nothing logged.
    Json saludo;
    bool bueno = que == Llegada::MENSAJE;
    if (bueno) {
        try {
            saludo = json::leer(texto);
        } catch (...) {
            bueno = false;
        }
    }
    if (!bueno || !saludo.is_object()) {
        estado_ = Estado::TERMINADA;
        enchufe_->cerrar();
        return;
    }
    auto rechazar = [this] {
        fallo_de_emparejado(ip_, false);
        aviso("Demasiados intentos. Espera 5 minutos.");
        estado_ = Estado::TERMINADA;
        enchufe_->cerrar();
    };
    if (demasiados_fallos(ip_)) return rechazar();
    // Compared as stored, while the greeting's key is put in upper case: "ab12" from the tablet
    // matches a stored "AB12".
    const std::string clave = valores::texto_de(valores::miembro(config_->doc(), "clave"));
    const Json& pase = valores::miembro(saludo, "pase");
    const bool con_pase = valores::verdad(pase);
    // An accepted pass replaces the key check, and the tablet is sent the key. With a refused pass
    // the greeting's key is still tried.
    if (con_pase && conectar::usar_pase(pase)) {
        enviar(mensajes::clave(clave));
    } else if (!direccion_del_pc(ip_) && presupuesto_agotado()) {
        // The right key is refused as well: an answer that told it apart
        // would reveal a good guess.
        return rechazar();
    } else if (!secretos::iguales(valores::mayusculas(valores::texto_de_miembro(saludo, "clave")), clave)) {
        fallo_de_emparejado(ip_, true);
        enviar(mensajes::error(con_pase ? "Ese código QR ya se usó o caducó. Abre uno nuevo en el PC."
                                        : "Clave incorrecta"));
        // Set after the error was queued, because `enviar` drops messages once the state is
        // TERMINADA.
        estado_ = Estado::TERMINADA;
        enchufe_->cerrar();
        return;
    }
    admitir(con_pase);
}

void Conexion::admitir(bool) {
    estado_ = Estado::EMPAREJANDO;
    // Once the flag is in the snapshot, nothing has to be written and the connection registers at
    // once.
    if (valores::verdad(config_->doc(), "emparejada")) return registrar();
    // The first pairing writes config.json (with its flush to disk): a worker's job.
    auto yo = shared_from_this();
    bucle::en_trabajador([yo] {
        std::exception_ptr fallo;
        try {
            marcar_emparejada();
        } catch (...) {
            fallo = std::current_exception();
        }
        bucle::en_bucle([yo, fallo] {
            // The tablet may have gone while the worker was writing; registering it now would put
            // a finished connection in the set.
            if (yo->estado_ == Estado::TERMINADA) return;
            if (fallo) return yo->terminar(false, mensaje_de(fallo));
            yo->registrar();
        });
    });
}

void Conexion::registrar() {
    try {
        // Sent before the connection joins the set, so the tablet has its configuration ahead of
        // any broadcast.
        enviar(config_para_tablet(config_->doc()));
        config_.reset();  // no connection keeps a document of its own
        estado_ = Estado::SIRVIENDO;
        auto yo = shared_from_this();
        el_conjunto().insert(yo);
        en_conectadas_ = true;
        if (al_emparejar) std::exchange(al_emparejar, nullptr)();
        fijar_numero_conectadas(el_conjunto().size());
        // Gives a new tablet the last known game state, if there is one, without waiting for the
        // next change.
        if (auto estado = cs2::ultimo()) {
            enviar(mensajes::cs2(*estado));
        }
        decir("Tablet conectada");
        // A paired tablet may send a whole profile file in one message.
        enchufe_->limitar_mensajes(perfiles::MAX_ARCHIVO / 3 * 4 + 65536);
        // Started after the state, the set and `en_conectadas_` are in place, because the push's
        // own checks read them.
        parar_empuje_ = arranque_empuje()(yo);
        arrancar_twitch();
    } catch (...) {
        // Also covers failures after joining the set: `terminar` takes the connection out again
        // and stops the push if it had started.
        return terminar(false, mensaje_de(std::current_exception()));
    }
    siguiente();
}

// Called when a message is fully dealt with, so one tablet's requests run in order and `mensaje_`
// is not replaced while in use.
void Conexion::siguiente() {
    if (estado_ == Estado::SIRVIENDO) enchufe_->leer(std::nullopt);
}

void Conexion::servir(const std::string& texto) {
    try {
        mensaje_ = json::leer(texto);
    } catch (const std::exception& e) {
        return terminar(false, e.what());
    }
    if (!mensaje_.is_object()) return terminar(false, "La tablet mandó un mensaje que no es un objeto JSON");
    const Entrada* entrada = elegir(mensaje_);
    // An unknown request is skipped and the connection goes on, whereas text that is not a JSON
    // object ends it.
    if (entrada == nullptr || !entrada->manejador) return siguiente();
    despachar(*entrada);
}

void Conexion::despachar(const Entrada& entrada) {
    Resultado r;
    try {
        // Handlers run on the loop and must not block; they return slow work in `en_trabajador`.
        r = entrada.manejador(*this, mensaje_);
    } catch (...) {
        return terminar(false, mensaje_de(std::current_exception()));
    }
    aplicar(std::move(r));
}

// Applies a result in a fixed order: game files, broadcasts, answers to this tablet, notice,
// worker job. The job returns another result that comes back here, so work can be chained.
void Conexion::aplicar(Resultado r) {
    if (estado_ == Estado::TERMINADA) return;
    // The flag is cleared before the rest is handed over; otherwise the second pass would start
    // the same work again.
    if (r.sincronizar_cs2) {
        // The game link's files first, off the loop; then the rest of the result.
        r.sincronizar_cs2 = false;
        auto yo = shared_from_this();
        auto resto = std::make_shared<Resultado>(std::move(r));
        trabajando_ = true;
        bucle::en_trabajador([yo, resto] {
            sincronizar_cs2();
            bucle::en_bucle([yo, resto] {
                yo->trabajando_ = false;
                if (yo->estado_ == Estado::TERMINADA) return yo->perfil_pendiente.reset();
                yo->aplicar(std::move(*resto));
            });
        });
        return;
    }
    try {
        if (r.difundir_config) {
            // Prefers the document carried by the result and falls back to the current snapshot.
            const Json mensaje = config_para_tablet(r.config ? *r.config : documento::instantanea()->doc());
            avisar_a_todas(mensaje);
        }
        for (const auto& m : r.difundir) avisar_a_todas(m);
        for (const auto& m : r.enviar) enviar(m);
        aviso(r.aviso);
    } catch (...) {
        return terminar(false, mensaje_de(std::current_exception()));
    }
    // With a job pending, the next read waits until the job's own result has been applied.
    if (!r.en_trabajador) return siguiente();
    auto yo = shared_from_this();
    trabajando_ = true;
    auto carril = r.descarga ? &bucle::en_descarga : &bucle::en_trabajador;
    carril([yo, trabajo = std::move(r.en_trabajador)] {
        auto hecho = std::make_shared<Resultado>();
        std::exception_ptr fallo;
        try {
            *hecho = trabajo();
        } catch (...) {
            fallo = std::current_exception();
        }
        bucle::en_bucle([yo, hecho, fallo] {
            yo->trabajando_ = false;
            // The request's state is let go only once no worker uses it.
            if (yo->estado_ == Estado::TERMINADA) return yo->perfil_pendiente.reset();
            // The worker's exception was carried over to the loop, since `terminar` changes state
            // that belongs there.
            if (fallo) return yo->terminar(false, mensaje_de(fallo));
            yo->aplicar(std::move(*hecho));
        });
    });
}

void Conexion::terminar(bool desconectada, const std::string& fallo) {
    // Remembered before the state is overwritten, so that a tablet that was never admitted is not
    // announced as disconnected.
    const bool servia = estado_ == Estado::SIRVIENDO;
    estado_ = Estado::TERMINADA;
    viva_ = false;
    if (servia && desconectada) decir("Tablet desconectada");
    dejar_conectadas();
    if (parar_empuje_) {
        parar_empuje_();
        parar_empuje_ = nullptr;
    }
    // While a worker is busy this stays, and the worker's return to the loop releases it instead.
    if (!trabajando_) perfil_pendiente.reset();
    if (desconectada) {
        enchufe_->cerrar();
    } else {
        // A failure the request did not handle: recorded, the socket dropped.
        registro::error("Conexión: " + fallo);
        enchufe_->cortar();
    }
}

}  // namespace kestrin::servidor

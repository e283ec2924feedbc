/*
 * Carries JSON values over D-Bus in both directions, on top of sdbus-c++. A signature is split
 * into complete types, which drive the writing of arguments; reading follows the types found in
 * the message itself. Each connection runs its event loop on a thread of its own, where served
 * methods, property reads and listeners are called, while outgoing calls block the thread that
 * makes them. Objects and listeners hold the connection that made them, so it outlives them.
 * Losing the bus sets a flag shared with the loop thread, and the shared connection of each bus is
 * reopened on the next request once that flag is set.
 */
#include "plataforma/linux/dbus.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "comun/programa.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"

namespace kestrin::plataforma::dbus {

std::chrono::milliseconds ESPERA() {
    return programa::espera("KESTRIN_PRUEBA_DBUS_MS", std::chrono::milliseconds(2000));
}

namespace {

// Member names of the JSON object that con_tipo builds to fix a value's D-Bus type. Reading never
// produces them.
const char* const MARCA_TIPO = "$dbus_tipo";
const char* const MARCA_VALOR = "$dbus_valor";
const char* const FALLO = "org.freedesktop.DBus.Error.Failed";

// Exactly these two members and no others, so an ordinary dictionary is not mistaken for a typed
// value unless it uses both names alone.
bool es_con_tipo(const Json& v) {
    return v.is_object() && v.size() == 2 && v.contains(MARCA_TIPO) && v.contains(MARCA_VALOR);
}

// The end of the one complete type that starts at `i` of a signature.
std::size_t fin_de_tipo(const std::string& f, std::size_t i) {
    if (i >= f.size()) throw Error(FALLO, "Firma de D-Bus incompleta: " + f);
    const char c = f[i];
    // An array is 'a' plus one complete element type, so its end is the end of that element. In
    // "a{sv}i" from 0, the '{' at 1 runs over 's' and 'v' to the '}' at 4, and the result is 5.
    if (c == 'a') return fin_de_tipo(f, i + 1);
    if (c == '(' || c == '{') {
        const char cierre = c == '(' ? ')' : '}';
        std::size_t j = i + 1;
        while (j < f.size() && f[j] != cierre) j = fin_de_tipo(f, j);
        // The closing bracket was never found; without this check the caller would cut a type that
        // has no end.
        if (j >= f.size()) throw Error(FALLO, "Firma de D-Bus incompleta: " + f);
        return j + 1;
    }
    return i + 1;
}

// Splits a signature into its complete types: "a{sv}i" gives "a{sv}" and "i". An empty signature
// gives an empty list, and each round advances by at least one character.
std::vector<std::string> tipos(const std::string& firma) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < firma.size();) {
        const std::size_t j = fin_de_tipo(firma, i);
        r.push_back(firma.substr(i, j - i));
        i = j;
    }
    return r;
}

// Picks the type for a value that goes into a variant, where the signature says only "v". A
// con_tipo mark wins over the guess. Null has no D-Bus counterpart and throws.
std::string adivinar(const Json& v) {
    if (es_con_tipo(v)) return v[MARCA_TIPO].get<std::string>();
    if (v.is_boolean()) return "b";
    // Small numbers go as "i" whether JSON holds them signed or not. 3000000000 is past
    // 2147483647, so it becomes "t" when held unsigned and "x" when held signed.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ? "i"
                                                                                                              : "t";
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max() ? "i"
                                                                                                              : "x";
    }
    if (v.is_number_float()) return "d";
    if (v.is_string()) return "s";
    if (v.is_object()) return "a{sv}";
    if (v.is_array()) {
        // An empty array stays true here and goes out as "as". One element that is not text makes
        // the whole list "av", where each element gets its own type.
        bool textos = true;
        for (const auto& e : v) textos = textos && e.is_string();
        return textos ? "as" : "av";
    }
    throw Error(FALLO, "No sé enviar por D-Bus el valor " + valores::texto_de(v));
}

// The dictionary key of an object member, as its D-Bus type wants it.
Json clave_de(const std::string& tipo, const std::string& clave) {
    // JSON member names are text, so a key for "a{uv}" such as "7" has to be turned back into the
    // number 7 before escribir can write it. The default covers the signed integer types.
    switch (tipo[0]) {
        case 's':
        case 'o':
        case 'g':
            return clave;
        case 'b':
            return clave == "true" || clave == "True" || clave == "1";
        case 'd':
            return std::stod(clave);
        case 't':
        case 'q':
        case 'y':
        case 'u':
            return static_cast<std::uint64_t>(std::stoull(clave));
        default:
            return static_cast<std::int64_t>(std::stoll(clave));
    }
}

// Appends one value as the single complete type `tipo`, calling itself for containers. A JSON
// value of the wrong kind makes get() throw Json::exception, which llamar turns into Error.
void escribir(sdbus::Message& m, const std::string& tipo, const Json& valor) {
    // Outside a variant the signature already decides the type, so a mark from con_tipo is peeled
    // off and its type ignored. For "v" the mark is kept, because the variant case needs it.
    const Json& v = (tipo != "v" && es_con_tipo(valor)) ? valor[MARCA_VALOR] : valor;
    switch (tipo[0]) {
        case 'y':
            m << static_cast<std::uint8_t>(v.get<std::uint64_t>());
            return;
        case 'b':
            // Other kinds of value are accepted as booleans too, by the truth rule in valores.
            m << (v.is_boolean() ? v.get<bool>() : valores::verdad(v));
            return;
        case 'n':
            m << static_cast<std::int16_t>(v.get<std::int64_t>());
            return;
        case 'q':
            m << static_cast<std::uint16_t>(v.get<std::uint64_t>());
            return;
        case 'i':
            m << static_cast<std::int32_t>(v.get<std::int64_t>());
            return;
        case 'u':
            m << static_cast<std::uint32_t>(v.get<std::uint64_t>());
            return;
        case 'x':
            m << v.get<std::int64_t>();
            return;
        case 't':
            m << v.get<std::uint64_t>();
            return;
        case 'd':
            m << v.get<double>();
            return;
        case 's':
            m << v.get<std::string>();
            return;
        case 'o':
            m << sdbus::ObjectPath(v.get<std::string>());
            return;
        case 'g':
            m << sdbus::Signature(v.get<std::string>());
            return;
        case 'v': {
            // The inner type must be known before the variant is opened, since its signature is
            // part of the message. A plain 5 is written as "i"; con_tipo("u", 5) makes it a "u".
            const std::string interior = adivinar(v);
            const Json& contenido = es_con_tipo(v) ? v[MARCA_VALOR] : v;
            m.openVariant(interior);
            escribir(m, interior, contenido);
            m.closeVariant();
            return;
        }
        case 'a': {
            const std::string elemento = tipo.substr(1);
            // The container is opened and closed even with nothing to put in it: null is accepted
            // as an empty list or dictionary, and the element type still has to be in the message.
            m.openContainer(elemento);
            if (elemento[0] == '{') {
                // Dictionary entries are opened with the bare pair: for "a{sv}", elemento is
                // "{sv}" and par is "sv", which must split into exactly a key type and a value
                // type.
                const std::string par = elemento.substr(1, elemento.size() - 2);
                const auto kv = tipos(par);
                if (kv.size() != 2) throw Error(FALLO, "Firma de D-Bus no válida: " + tipo);
                if (v.is_object())
                    for (auto it = v.begin(); it != v.end(); ++it) {
                        m.openDictEntry(par);
                        escribir(m, kv[0], clave_de(kv[0], it.key()));
                        escribir(m, kv[1], it.value());
                        m.closeDictEntry();
                    }
                else if (!v.is_null()) throw Error(FALLO, "Se esperaba un diccionario para " + tipo);
            } else if (elemento == "y" && v.is_string()) {
                for (unsigned char c : v.get_ref<const std::string&>()) m << static_cast<std::uint8_t>(c);
            } else if (v.is_array()) {
                for (const auto& e : v) escribir(m, elemento, e);
            } else if (!v.is_null()) {
                throw Error(FALLO, "Se esperaba una lista para " + tipo);
            }
            m.closeContainer();
            return;
        }
        case '(': {
            const std::string interior = tipo.substr(1, tipo.size() - 2);
            const auto partes = tipos(interior);
            // A structure has a fixed number of fields, so unlike a list it takes neither null nor
            // a different length.
            if (!v.is_array() || v.size() != partes.size()) throw Error(FALLO, "Se esperaba una estructura " + tipo);
            m.openStruct(interior);
            for (std::size_t i = 0; i < partes.size(); ++i) escribir(m, partes[i], v[i]);
            m.closeStruct();
            return;
        }
        default:
            throw Error(FALLO, "Tipo de D-Bus no admitido: " + tipo);
    }
}

// Writes a whole argument list against a signature. A value that is not an array counts as a
// single argument, so "s" takes "hola" as it is. An array is always read as the list itself: a
// single "as" argument has to come as [["a","b"]], because ["a","b"] would count as two.
void escribir_todos(sdbus::Message& m, const std::string& firma, const Json& argumentos) {
    const auto ts = tipos(firma);
    const Json lista = argumentos.is_array() ? argumentos : Json::array({argumentos});
    // Null would otherwise be wrapped into a list of one and fail the count against an empty
    // signature.
    if (ts.empty() && (argumentos.is_null() || (argumentos.is_array() && argumentos.empty()))) return;
    if (lista.size() != ts.size())
        throw Error(FALLO, "La firma " + firma + " pide " + std::to_string(ts.size()) + " argumentos y hay " +
                               std::to_string(lista.size()));
    for (std::size_t i = 0; i < ts.size(); ++i) escribir(m, ts[i], lista[i]);
}

bool al_final(const sdbus::Message& m) {
    std::string tipo, contenido;
    m.peekType(tipo, contenido);
    // The end of the message, or of the container entered last, shows as an empty type or as a nul
    // character; both count.
    return tipo.empty() || tipo[0] == '\0';
}

// Takes the next value off the message and moves past it. Callers that loop test al_final first,
// since at the end there is no type to read and the default case throws.
Json leer(sdbus::Message& m) {
    std::string tipo, contenido;
    m.peekType(tipo, contenido);
    const char c = tipo.empty() ? '\0' : tipo[0];
    switch (c) {
        case 'y': {
            std::uint8_t x;
            m >> x;
            return x;
        }
        case 'b': {
            bool x;
            m >> x;
            return x;
        }
        case 'n': {
            std::int16_t x;
            m >> x;
            return x;
        }
        case 'q': {
            std::uint16_t x;
            m >> x;
            return x;
        }
        case 'i': {
            std::int32_t x;
            m >> x;
            return x;
        }
        case 'u': {
            std::uint32_t x;
            m >> x;
            return x;
        }
        case 'x': {
            std::int64_t x;
            m >> x;
            return x;
        }
        case 't': {
            std::uint64_t x;
            m >> x;
            return x;
        }
        case 'd': {
            double x;
            m >> x;
            return x;
        }
        case 's': {
            std::string x;
            m >> x;
            return x;
        }
        case 'o': {
            sdbus::ObjectPath x;
            m >> x;
            return std::string(x);
        }
        case 'g': {
            sdbus::Signature x;
            m >> x;
            return std::string(x);
        }
        case 'h': {
            // The descriptor is read so that the position moves on, but it is closed when x goes
            // away, so null stands in its place.
            sdbus::UnixFd x;
            m >> x;
            return nullptr;
        }
        case 'v': {
            // The variant's wrapping is dropped and its exact type with it: the caller sees the
            // inner value alone.
            m.enterVariant(contenido);
            Json r = leer(m);
            m.exitVariant();
            return r;
        }
        case 'a': {
            m.enterContainer(contenido);
            Json r;
            if (!contenido.empty() && contenido[0] == '{') {
                r = Json::object();
                const std::string par = contenido.substr(1, contenido.size() - 2);
                while (!al_final(m)) {
                    m.enterDictEntry(par);
                    Json k = leer(m);
                    Json valor = leer(m);
                    m.exitDictEntry();
                    // JSON keys must be text, so the number 7 becomes "7" and true becomes "true",
                    // forms that clave_de can turn back. If a key repeats, the last value stays.
                    r[k.is_string() ? k.get<std::string>() : k.dump()] = std::move(valor);
                }
            } else {
                r = Json::array();
                while (!al_final(m)) r.push_back(leer(m));
            }
            m.exitContainer();
            return r;
        }
        // When peeking, a structure is reported as 'r', not as the '(' used in signatures. It
        // becomes an array of its fields in order.
        case 'r': {
            m.enterStruct(contenido);
            Json r = Json::array();
            while (!al_final(m)) r.push_back(leer(m));
            m.exitStruct();
            return r;
        }
        default:
            throw Error(FALLO, "Tipo de D-Bus no admitido: " + tipo);
    }
}

Json leer_todos(sdbus::Message& m) {
    Json r = Json::array();
    while (!al_final(m)) r.push_back(leer(m));
    return r;
}

Mensaje a_mensaje(sdbus::Message& m) {
    Mensaje r;
    r.remitente = m.getSender();
    r.destino = m.getDestination();
    r.ruta = m.getPath();
    r.interfaz = m.getInterfaceName();
    r.miembro = m.getMemberName();
    // Back to the start of the whole message, so the arguments are complete even if something has
    // already read part of it.
    m.rewind(true);
    r.argumentos = leer_todos(m);
    return r;
}

// Runs a served method or property: what it throws goes back to the caller
// as a D-Bus error (anything else would stop the connection's loop).
template <class F>
void como_error_dbus(F&& f) {
    // The order of the handlers matters: both error types with a name come before std::exception,
    // which would replace that name with the general failure.
    try {
        f();
    } catch (const Error& e) {
        throw sdbus::Error(e.nombre().empty() ? FALLO : e.nombre(), e.what());
    } catch (const sdbus::Error&) {
        throw;
    } catch (const std::exception& e) {
        throw sdbus::Error(FALLO, e.what());
    }
}

// Looks for fragments because the names carry prefixes: "System.Error.ECONNRESET" matches through
// "ECONNRESET".
bool desconexion(const std::string& nombre) {
    for (const char* s : {"Disconnected", "NoServer", "ENOTCONN", "ECONNRESET", "EPIPE", "ESHUTDOWN"})
        if (nombre.find(s) != std::string::npos) return true;
    return false;
}

class ConexionSd;

// A served object, which stays on the bus while this lives. Members are destroyed in reverse
// order, so objeto_ goes before conexion_ lets go of the connection it is registered on; keep that
// order.
class ObjetoSd : public Objeto {
public:
    ObjetoSd(std::shared_ptr<ConexionSd> c, std::unique_ptr<sdbus::IObject> o,
             std::map<std::string, std::string> firmas)
        : conexion_(std::move(c)), objeto_(std::move(o)), firmas_(std::move(firmas)) {}
    ~ObjetoSd() override;
    void emitir(const std::string& interfaz, const std::string& nombre, const Json& argumentos) override {
        // The signature comes from what servir declared, keyed as "interface.name". A signal left
        // out there can't be sent.
        auto it = firmas_.find(interfaz + "." + nombre);
        if (it == firmas_.end()) throw Error(FALLO, "Señal no declarada: " + nombre);
        try {
            auto s = objeto_->createSignal(interfaz, nombre);
            escribir_todos(s, it->second, argumentos);
            objeto_->emitSignal(s);
        } catch (const sdbus::Error& e) {
            throw Error(e.getName(), e.getMessage());
        }
    }
    void propiedades_cambiadas(const std::string& interfaz, const std::vector<std::string>& nombres) override {
        try {
            objeto_->emitPropertiesChangedSignal(interfaz, nombres);
        } catch (const sdbus::Error& e) {
            throw Error(e.getName(), e.getMessage());
        }
    }

private:
    std::shared_ptr<ConexionSd> conexion_;
    std::unique_ptr<sdbus::IObject> objeto_;
    std::map<std::string, std::string> firmas_;
};

// Keeps a subscription alive: destroying it releases the slot and ends the listening. The slot is
// declared last so that it goes before its connection.
class EscuchaSd : public Escucha {
public:
    EscuchaSd(std::shared_ptr<ConexionSd> c, sdbus::Slot s) : conexion_(std::move(c)), slot_(std::move(s)) {}
    ~EscuchaSd() override;

private:
    std::shared_ptr<ConexionSd> conexion_;
    sdbus::Slot slot_;
};

// Must be owned by a shared_ptr, as abrir_en does, because servir and escuchar hand out
// shared_from_this().
class ConexionSd : public Conexion, public std::enable_shared_from_this<ConexionSd> {
public:
    explicit ConexionSd(std::unique_ptr<sdbus::IConnection> c) : con_(std::move(c)) {
        // The library's own loop thread ends the process when the bus goes
        // away; this one marks the connection broken instead. It holds
        // nothing of this object but what outlives it.
        auto* conexion = con_.get();
        // A copy of the shared pointer, so the thread can still set the flag when this object is
        // gone. The raw connection pointer is good because the destructor joins the thread before
        // freeing the connection.
        auto rota = rota_;
        bucle_ = std::thread([conexion, rota] {
            try {
                conexion->enterEventLoop();
            } catch (...) {
                // Nothing else here: the bus may go away while the process
                // ends; the next call reports the loss.
                *rota = true;
            }
        });
    }
    ~ConexionSd() override {
        // A loop asked to leave before it started leaves as soon as it starts.
        auto terminar = [](std::unique_ptr<sdbus::IConnection> c, std::thread t) {
            try {
                c->leaveEventLoop();
            } catch (...) {
            }
            if (t.joinable()) t.join();
            c.reset();
        };
        // These objects are registered on the connection, so they go before it is handed over and
        // freed.
        vistos_.clear();
        // The connection's own thread cannot wait for itself to end.
        if (std::this_thread::get_id() == bucle_.get_id())
            std::thread(terminar, std::move(con_), std::move(bucle_)).detach();
        else terminar(std::move(con_), std::move(bucle_));
    }

    // Blocks until the answer or the timeout and returns all output values as an array, even when
    // there is just one. Library errors come out as Error with their D-Bus name kept.
    Json llamar(const std::string& destino, const std::string& ruta, const std::string& interfaz,
                const std::string& metodo, const std::string& firma, const Json& argumentos,
                std::chrono::milliseconds espera) override {
        try {
            auto proxy = sdbus::createProxy(*con_, destino, ruta);
            auto llamada = proxy->createMethodCall(interfaz, metodo);
            escribir_todos(llamada, firma, argumentos);
            auto respuesta = proxy->callMethod(llamada, std::chrono::duration_cast<std::chrono::microseconds>(espera));
            return leer_todos(respuesta);
        } catch (const sdbus::Error& e) {
            // Errors that don't name a lost link leave the connection in use, so a service that
            // refuses a call doesn't cause a reconnection.
            if (desconexion(e.getName())) *rota_ = true;
            throw Error(e.getName(), e.getMessage());
        } catch (const Json::exception& e) {
            throw Error(FALLO, std::string("Valor no válido para D-Bus: ") + e.what());
        }
    }

    std::string nombre_unico() const override { return con_->getUniqueName(); }

    void pedir_nombre(const std::string& nombre) override {
        try {
            con_->requestName(nombre);
        } catch (const sdbus::Error& e) {
            throw Error(e.getName(), e.getMessage());
        }
    }

    // Publishes an object with its methods, readable properties and signals. The handlers run on
    // the loop thread, so a slow one holds up everything else on this connection.
    std::unique_ptr<Objeto> servir(const std::string& ruta, std::vector<Metodo> metodos,
                                   std::vector<Propiedad> propiedades, std::vector<Senal> senales) override {
        try {
            auto o = sdbus::createObject(*con_, ruta);
            for (auto& m : metodos) {
                // Taken out of the vector and copied into the lambda, which outlives this call.
                auto atender = std::move(m.atender);
                const std::string salida = m.salida;
                o->registerMethod(m.interfaz, m.nombre, m.entrada, m.salida,
                                  [atender, salida](sdbus::MethodCall llamada) {
                                      como_error_dbus([&] {
                                          Json resultado = atender(a_mensaje(llamada));
                                          auto respuesta = llamada.createReply();
                                          // A method with no output signature may return anything:
                                          // its result is ignored and an empty reply is sent.
                                          // Otherwise the result follows the list rule of
                                          // escribir_todos.
                                          escribir_todos(respuesta, salida, salida.empty() ? Json::array() : resultado);
                                          respuesta.send();
                                      });
                                  });
            }
            for (auto& p : propiedades) {
                auto leer_valor = std::move(p.leer);
                const std::string firma = p.firma;
                o->registerProperty(p.interfaz, p.nombre, p.firma, [leer_valor, firma](sdbus::PropertyGetReply& r) {
                    como_error_dbus([&] { escribir(r, firma, leer_valor()); });
                });
            }
            std::map<std::string, std::string> firmas;
            for (const auto& s : senales) {
                o->registerSignal(s.interfaz, s.nombre, s.firma);
                firmas[s.interfaz + "." + s.nombre] = s.firma;
            }
            // The interfaces become visible on the bus at this point, so everything has to be
            // registered before it.
            o->finishRegistration();
            return std::make_unique<ObjetoSd>(shared_from_this(), std::move(o), std::move(firmas));
        } catch (const sdbus::Error& e) {
            throw Error(e.getName(), e.getMessage());
        }
    }

    std::unique_ptr<Escucha> escuchar(const std::string& regla, std::function<void(const Mensaje&)> oyente) override {
        try {
            auto slot = con_->addMatch(regla, [oyente = std::move(oyente)](sdbus::Message& m) {
                // A listened message has no caller waiting for an error, so failures are logged
                // here; let out, they would reach the event loop.
                try {
                    oyente(a_mensaje(m));
                } catch (const std::exception& e) {
                    registro::error(std::string("D-Bus: ") + e.what());
                }
            });
            return std::make_unique<EscuchaSd>(shared_from_this(), std::move(slot));
        } catch (const sdbus::Error& e) {
            throw Error(e.getName(), e.getMessage());
        }
    }

    // Turns this connection into a monitor for one method. From then on the bus lets it send
    // nothing, so it needs a connection that is not used for calls, and not the one from
    // compartida.
    void monitorear(const std::string& ruta, const std::string& interfaz, const std::string& metodo,
                    const std::string& firma, std::function<void(const Mensaje&)> oyente) override {
        try {
            // A monitor may send nothing, not even the error that answers a
            // call for an unknown object: the calls it sees find an object
            // here that takes them and answers nothing.
            auto o = sdbus::createObject(*con_, ruta);
            o->registerMethod(interfaz, metodo, firma, "", [oyente = std::move(oyente)](sdbus::MethodCall llamada) {
                try {
                    oyente(a_mensaje(llamada));
                } catch (const std::exception& e) {
                    registro::error(std::string("D-Bus: ") + e.what());
                }
            });
            o->finishRegistration();
            // Kept until the connection closes; dropping the object would unregister the method.
            vistos_.push_back(std::move(o));
        } catch (const sdbus::Error& e) {
            throw Error(e.getName(), e.getMessage());
        }
        const std::string regla =
            "type='method_call',path='" + ruta + "',interface='" + interfaz + "',member='" + metodo + "'";
        // Comes last, since the bus may deliver matching calls as soon as it accepts. "asu" takes
        // two arguments: the list with the one rule, and the flags, 0.
        llamar("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
               "asu", Json::array({Json::array({regla}), 0}), ESPERA());
    }

    bool rota() const override { return *rota_; }

private:
    std::unique_ptr<sdbus::IConnection> con_;
    // Atomic because the loop thread and callers both touch it, and shared because that thread
    // holds its own reference.
    std::shared_ptr<std::atomic<bool>> rota_ = std::make_shared<std::atomic<bool>>(false);
    std::thread bucle_;
    std::vector<std::unique_ptr<sdbus::IObject>> vistos_;
};

ObjetoSd::~ObjetoSd() = default;
EscuchaSd::~EscuchaSd() = default;

}  // namespace

// Needed where a variant must carry a type that adivinar would not choose, such as "u" or "o".
Json con_tipo(const std::string& firma, Json valor) {
    Json r = Json::object();
    r[MARCA_TIPO] = firma;
    r[MARCA_VALOR] = std::move(valor);
    return r;
}

Json Conexion::propiedad(const std::string& destino, const std::string& ruta, const std::string& interfaz,
                         const std::string& nombre) {
    // Get answers with one variant, which leer has already unwrapped, so element 0 is the plain
    // value.
    return llamar(destino, ruta, "org.freedesktop.DBus.Properties", "Get", "ss", Json::array({interfaz, nombre})).at(0);
}

Json Conexion::propiedades(const std::string& destino, const std::string& ruta, const std::string& interfaz) {
    // The single output is an "a{sv}", so element 0 is an object from property name to plain
    // value.
    return llamar(destino, ruta, "org.freedesktop.DBus.Properties", "GetAll", "s", Json::array({interfaz})).at(0);
}

// Asks the bus itself whether somebody holds the name now; the answer can be out of date by the
// time it is used.
bool Conexion::hay_dueno(const std::string& nombre) {
    Json r = llamar("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s",
                    Json::array({nombre}));
    return r.size() == 1 && r[0] == true;
}

// An empty result means there is no bus to try, and abrir turns it into an error. For the session,
// the variable wins over the socket in the runtime folder, which is offered if it exists.
std::string direccion(Bus bus) {
    auto entorno = [](const char* n) -> std::string {
        const char* v = std::getenv(n);
        return v ? v : "";
    };
    if (bus == Bus::SESION) {
        std::string d = entorno("DBUS_SESSION_BUS_ADDRESS");
        if (!d.empty()) return d;
        const std::string run = entorno("XDG_RUNTIME_DIR");
        std::error_code ec;
        if (!run.empty() && std::filesystem::exists(std::filesystem::path(run) / "bus", ec))
            return "unix:path=" + run + "/bus";
        return "";
    }
    // A test instance never reaches the machine's own system bus.
    if (programa::es_prueba()) return entorno("KESTRIN_BUS_SISTEMA");
    std::string d = entorno("DBUS_SYSTEM_BUS_ADDRESS");
    return d.empty() ? "unix:path=/run/dbus/system_bus_socket" : d;
}

std::shared_ptr<Conexion> abrir_en(const std::string& d) {
    // A bus socket that is not there fails here: the library's own failed
    // connection leaks its allocation, and a missing bus is tried often.
    if (d.rfind("unix:path=", 0) == 0) {
        // The path starts after the 10 characters of "unix:path=" and ends at the first comma. In
        // "unix:path=/tmp/b,guid=1" the comma is at 16, so 6 characters are taken: "/tmp/b".
        const std::string ruta = d.substr(10, d.find(',') == std::string::npos ? std::string::npos : d.find(',') - 10);
        std::error_code ec;
        if (!std::filesystem::exists(ruta, ec))
            throw Error("org.freedesktop.DBus.Error.FileNotFound",
                        "No pude conectar con D-Bus: Failed to open bus (No such file or directory)");
    }
    try {
        // Takes whatever address it is given, so it serves the system bus as well.
        return std::make_shared<ConexionSd>(sdbus::createSessionBusConnectionWithAddress(d));
    } catch (const sdbus::Error& e) {
        throw Error(e.getName(), "No pude conectar con D-Bus: " + e.getMessage());
    }
}

std::shared_ptr<Conexion> abrir(Bus bus) {
    const std::string d = direccion(bus);
    if (d.empty())
        throw Error("org.freedesktop.DBus.Error.NoServer",
                    bus == Bus::SESION ? "No hay bus de sesión" : "No hay bus del sistema");
    return abrir_en(d);
}

// One connection per bus for the whole process. It is replaced when it is marked broken or when
// the environment now points to another address; callers still holding the old one keep it alive.
std::shared_ptr<Conexion> compartida(Bus bus) {
    struct Guardada {
        std::string direccion;
        std::shared_ptr<Conexion> conexion;
    };
    static std::mutex cerrojo;
    // Never destroyed: their loops may still run while the process ends.
    static Guardada* const guardadas = new Guardada[2];
    const std::string d = direccion(bus);
    // Held while opening too, so two threads that find no connection don't open one each.
    std::lock_guard g(cerrojo);
    Guardada& e = guardadas[bus == Bus::SESION ? 0 : 1];
    if (e.conexion && e.direccion == d && !e.conexion->rota()) return e.conexion;
    // Emptied first: if abrir throws, the slot stays empty and the next call tries again.
    e.conexion.reset();
    e.conexion = abrir(bus);
    e.direccion = d;
    return e.conexion;
}

}  // namespace kestrin::plataforma::dbus

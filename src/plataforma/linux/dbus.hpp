#pragma once
// D-Bus for the platform layer: the session and the system bus, method calls
// with a time-out, objects served on the bus and messages listened to.
//
// Values cross as JSON, converted by the D-Bus type signature of each side:
//  - integers, doubles, booleans and strings (also object paths and
//    signatures) as the JSON scalars; a byte array "ay" is read as an array
//    of numbers and written from one or from a (binary) string;
//  - arrays and structs as JSON arrays, dictionaries as JSON objects (keys in
//    their text form);
//  - a variant "v" is read as its contents; written, it takes the type that
//    `con_tipo` gives it, else one guessed from the JSON value (bool "b",
//    whole number "i" or, too big for that, "x"/"t", real "d", text "s",
//    array of texts "as", other arrays "av", object "a{sv}").
// Handlers of served methods and listeners run on the connection's own
// thread: they must answer quickly.
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::plataforma::dbus {

// How long a call waits for its answer: two seconds (a test instance may
// shorten it, for the tests of peers that never answer).
std::chrono::milliseconds ESPERA();

// A failed call or a bus that cannot be reached. `nombre` is the D-Bus error
// name ("org.freedesktop.DBus.Error.AccessDenied", …); the message is the
// peer's own text.
class Error : public std::runtime_error {
public:
    Error(std::string nombre, const std::string& mensaje) : std::runtime_error(mensaje), nombre_(std::move(nombre)) {}
    const std::string& nombre() const { return nombre_; }

private:
    std::string nombre_;
};

// A value that a variant must carry with exactly this D-Bus type
// (con_tipo("i", 1), con_tipo("a(iiay)", …)).
Json con_tipo(const std::string& firma, Json valor);

enum class Bus { SESION, SISTEMA };

// A message received: a call to a served method, or one that a listener saw.
struct Mensaje {
    std::string remitente;  // the sender's unique name
    std::string destino;
    std::string ruta;
    std::string interfaz;
    std::string miembro;
    Json argumentos = Json::array();
};

struct Metodo {
    std::string interfaz, nombre, entrada, salida;
    // Returns the output arguments as a JSON array (ignored when `salida` is
    // empty); throws Error to answer with that D-Bus error.
    std::function<Json(const Mensaje&)> atender;
};

struct Propiedad {
    std::string interfaz, nombre, firma;
    std::function<Json()> leer;
};

struct Senal {
    std::string interfaz, nombre, firma;
};

// An object served on a connection until it is destroyed.
class Objeto {
public:
    virtual ~Objeto() = default;
    // Emits one of the object's signals, with its arguments as a JSON array.
    virtual void emitir(const std::string& interfaz, const std::string& nombre, const Json& argumentos) = 0;
    // org.freedesktop.DBus.Properties.PropertiesChanged for these properties.
    virtual void propiedades_cambiadas(const std::string& interfaz, const std::vector<std::string>& nombres) = 0;
};

// A match rule in force until it is destroyed.
class Escucha {
public:
    virtual ~Escucha() = default;
};

class Conexion {
public:
    virtual ~Conexion() = default;

    // Calls a method and returns its output arguments as a JSON array. Throws
    // Error when the peer answers with an error, is missing or does not
    // answer within `espera`.
    virtual Json llamar(const std::string& destino, const std::string& ruta, const std::string& interfaz,
                        const std::string& metodo, const std::string& firma = "",
                        const Json& argumentos = Json::array(), std::chrono::milliseconds espera = ESPERA()) = 0;
    // org.freedesktop.DBus.Properties.Get and GetAll.
    Json propiedad(const std::string& destino, const std::string& ruta, const std::string& interfaz,
                   const std::string& nombre);
    Json propiedades(const std::string& destino, const std::string& ruta, const std::string& interfaz);
    // Whether a name has an owner on this bus now.
    bool hay_dueno(const std::string& nombre);

    virtual std::string nombre_unico() const = 0;
    // Takes a well-known name; throws Error when it cannot.
    virtual void pedir_nombre(const std::string& nombre) = 0;

    virtual std::unique_ptr<Objeto> servir(const std::string& ruta, std::vector<Metodo> metodos,
                                           std::vector<Propiedad> propiedades = {},
                                           std::vector<Senal> senales = {}) = 0;
    // Every message for this connection that matches the rule
    // ("type='signal',interface='…',member='…'") reaches `oyente`.
    virtual std::unique_ptr<Escucha> escuchar(const std::string& regla, std::function<void(const Mensaje&)> oyente) = 0;

    // Turns this connection into a monitor of the calls that any client makes
    // to one method of another service (org.freedesktop.DBus.Monitoring):
    // each call whose arguments have the signature `firma` reaches `oyente`.
    // The connection is good for nothing else afterwards; the bus drops it
    // if a call with another signature comes (then it is `rota`).
    virtual void monitorear(const std::string& ruta, const std::string& interfaz, const std::string& metodo,
                            const std::string& firma, std::function<void(const Mensaje&)> oyente) = 0;

    // Whether the bus dropped this connection.
    virtual bool rota() const = 0;
};

// A connection of its own (for names and served objects). Throws Error when
// the bus cannot be reached. The session bus is $DBUS_SESSION_BUS_ADDRESS,
// else $XDG_RUNTIME_DIR/bus. The system bus is the machine's, except in a
// test instance: there only the bus named by KESTRIN_BUS_SISTEMA, and none
// without it, so that a test never reaches the machine's power and session.
std::shared_ptr<Conexion> abrir(Bus bus);
// A connection to a bus at an address.
std::shared_ptr<Conexion> abrir_en(const std::string& direccion);
// The process's shared connection to a bus, for calls and listening; opened
// again when the bus's address changed or the bus dropped it.
std::shared_ptr<Conexion> compartida(Bus bus);

// The D-Bus address of a bus as this process would reach it now; empty when
// there is none to try.
std::string direccion(Bus bus);

}  // namespace kestrin::plataforma::dbus

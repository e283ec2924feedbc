#pragma once
// A request as its handler sees it: the asking tablet, the handler's type,
// the row of the request table, and the small results most handlers give.
// Handler headers include this and nothing of the table (protocolo.hpp).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "comun/json.hpp"
#include "modulos/perfiles.hpp"
#include "servidor/empuje.hpp"
#include "servidor/resultado.hpp"

namespace kestrin::servidor {

// The profile opened last on one connection: empty when the connection
// starts, and discarded with it. Its images wait on disk in a temporary
// folder of their own, removed whenever it is emptied or replaced (an
// install, a new perfil_abrir, the connection's end).
using PerfilPendiente = std::optional<perfiles::Leido>;

// A result that only sends `mensaje` to the asking tablet.
Resultado respuesta(Json mensaje);
// A result that only sends the notice `texto`.
Resultado solo_aviso(std::string texto);

// The asking tablet, as its requests see it. A request and the tablet's
// state live until the request has finished, also while its work runs on
// a worker thread; the next message is read only then.
class Tablet {
public:
    virtual ~Tablet() = default;
    // Queues one message for this tablet, in order with every other send;
    // from any thread; never waits for the socket.
    virtual void enviar(const Json& mensaje) = 0;
    // The tablet's address as the server sees the peer ("" when unknown).
    virtual const std::string& ip() const = 0;
    // The notice {tipo: "aviso", texto}; nothing for an empty text.
    void aviso(const std::string& texto);

    // The view the tablet says it shows, shared with its push loop.
    std::shared_ptr<empuje::Vista> vista = std::make_shared<empuje::Vista>();
    // The profile opened last and not installed yet.
    PerfilPendiente perfil_pendiente;
};

// Where a request runs; each row of the request table names one.
enum class Carril {
    BUCLE,       // all of it on the event loop: quick work that never blocks
    TRABAJADOR,  // all of it once on a worker thread: it may block
    DESCARGA,    // all of it once in the downloads' lane: it waits on outside servers
    REPARTIDA,   // a quick part on the loop, then (unless that part answered) the rest on a worker
};

// What the loop's part of a REPARTIDA request gives: the whole result, which
// ends the request there, or what its worker's part needs to go on.
template <class P>
using Paso = std::variant<Resultado, P>;

// Where a request starts, on the event loop: the row's own handler for a
// BUCLE row, and for the others what hands the work on to a worker (built
// by the table from the row's parts). What it or the worker throws ends
// that tablet's connection.
using Manejador = std::function<Resultado(Tablet& tablet, const Json& mensaje)>;

struct Entrada {
    std::vector<std::string> tipos;
    Carril carril;
    Manejador manejador;  // empty: the type is known but nothing serves it here
};

}  // namespace kestrin::servidor

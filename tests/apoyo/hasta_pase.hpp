#pragma once
// One tablet request against the running program and everything it made
// the server send that tablet: the request, then a pass request, and the
// messages up to the pass (requests are served in order, so the first one
// has finished by then). The push loop's messages and the game state, which
// arrive whatever else happens, are left out.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

namespace kestrin::pruebas {

inline std::vector<Json> hasta_pase(ClienteWs& ws, const Json& mensaje,
                                    std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    ws.enviar(mensaje);
    ws.enviar({{"tipo", "pedir_pase"}});
    std::vector<Json> r;
    while (auto e = recibir_salvo_empuje(ws, limite)) {
        if ((*e)["tipo"] == "pase") return r;
        if ((*e)["tipo"] != "cs2" && (*e)["tipo"] != "en_vivo") r.push_back(*e);
    }
    ADD_FAILURE() << "sin respuesta a " << mensaje.dump().substr(0, 200);
    return r;
}

}  // namespace kestrin::pruebas

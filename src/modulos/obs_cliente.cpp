/*
 * Opens a WebSocket connection to OBS, identifies on it, then trades requests for answers one at a
 * time. The constructor runs the whole handshake (greeting, optional password challenge,
 * confirmation) under one deadline, so a Cliente that exists is ready for pedir. Messages are JSON
 * objects whose "op" number tells the kind and whose "d" member holds the body, and ultimo_
 * numbers the requests so that answers can be matched. Opening failures become FalloRed or
 * FalloEntrada, while pedir lets the WebSocket layer's own errors through.
 */
#include "modulos/obs_cliente.hpp"

#include <openssl/sha.h>

#include "comun/base64.hpp"
#include "comun/valores.hpp"

namespace kestrin::obs_cliente {

using Reloj = std::chrono::steady_clock;

namespace {

std::string sha256(std::string_view datos) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), d);
    return std::string(reinterpret_cast<const char*>(d), sizeof d);
}

// Never negative, and cut to whole milliseconds: with 0.4 ms left it gives 0, which pedir counts
// as time run out.
std::chrono::milliseconds queda(Reloj::time_point fin) {
    auto r = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now());
    return r.count() > 0 ? r : std::chrono::milliseconds(0);
}

// The next message as JSON within the deadline, for the identification.
Json siguiente(ws_cliente::Cliente& ws, Reloj::time_point fin) {
    std::optional<std::string> t;
    try {
        t = ws.recibir(queda(fin));
    } catch (const ws_cliente::ErrorWs& e) {
        if (e.de_red() || e.tipo() == ws_cliente::Fallo::RED) throw FalloRed("OBS no contesta");
        throw FalloEntrada("OBS ha cortado la identificación");
    }
    if (!t) throw FalloRed("OBS no contesta");
    // Text that does not parse and JSON that is no object both end at the throw below the block.
    try {
        Json m = json::leer(*t);
        if (m.is_object()) return m;
    } catch (const std::exception&) {
    }
    throw FalloEntrada("OBS ha contestado algo que no entiendo");
}

int op_de(const Json& m) {
    const Json& op = valores::miembro(m, "op");
    // -1 equals none of the op numbers compared here, so a message without an integer op is never
    // taken for an expected one.
    return op.is_number_integer() ? op.get<int>() : -1;
}

}  // namespace

std::string autenticacion(std::string_view contrasena, std::string_view sal, std::string_view reto) {
    const std::string secreto = base64::codificar(sha256(std::string(contrasena) + std::string(sal)));
    return base64::codificar(sha256(secreto + std::string(reto)));
}

Cliente::Cliente(const std::string& host, int puerto, const std::string& contrasena, std::chrono::milliseconds espera)
    : espera_(espera) {
    // One deadline covers the opening and every handshake message: with an espera of 3000 ms, an
    // opening that takes 2900 leaves 100 for all the rest.
    const auto fin = Reloj::now() + espera;
    ws_cliente::Destino d;
    d.host = host;
    d.puerto = puerto;
    ws_cliente::Opciones op;
    op.espera = espera;
    op.maximo = 64u * 1024u * 1024u;
    try {
        ws_.abrir(d, op);
    } catch (const ws_cliente::ErrorWs& e) {
        if (e.de_red()) throw FalloRed("No se puede conectar con OBS");
        throw FalloEntrada("OBS no ha aceptado la conexión");
    }

    Json hola = siguiente(ws_, fin);
    if (op_de(hola) != 0) throw FalloEntrada("OBS no ha saludado");
    const Json& datos = valores::miembro(hola, "d");
    Json identificar = {{"rpcVersion", 1}};
    const Json& reto = valores::miembro(datos, "authentication");
    // Without an authentication object OBS wants no password, and one that was given goes unused.
    if (reto.is_object()) {
        if (contrasena.empty()) throw FalloEntrada("OBS pide una contraseña");
        const Json& c = valores::miembro(reto, "challenge");
        const Json& s = valores::miembro(reto, "salt");
        if (!c.is_string() || !s.is_string()) throw FalloEntrada("OBS ha contestado algo que no entiendo");
        // Salt first, then challenge: all the parameters are plain text, so swapped arguments
        // would still compile and OBS would refuse the answer.
        identificar["authentication"] = autenticacion(contrasena, s.get<std::string>(), c.get<std::string>());
    }
    identificar["eventSubscriptions"] = 0;
    try {
        ws_.enviar(json::escribir_compacto(Json{{"op", 1}, {"d", identificar}}), queda(fin));
    } catch (const ws_cliente::ErrorWs& e) {
        if (e.de_red()) throw FalloRed("OBS no contesta");
        throw FalloEntrada("OBS ha cortado la identificación");
    }
    // Op 2 confirms the identification. Another greeting or an identify message (0 or 1) is an
    // error here, and other kinds are skipped while the deadline runs on.
    for (;;) {
        Json m = siguiente(ws_, fin);
        if (op_de(m) == 2) return;
        if (op_de(m) == 0 || op_de(m) == 1) throw FalloEntrada("OBS ha contestado algo que no entiendo");
    }
}

Json Cliente::pedir(const std::string& tipo, const Json& datos) {
    const auto fin = Reloj::now() + espera_;
    // Counted up before sending, so a timed-out request's number is not used again: if "4" times
    // out and its answer arrives while "5" is waited for, the ids differ and it is skipped.
    const std::string id = std::to_string(++ultimo_);
    Json d = {{"requestType", tipo}, {"requestId", id}};
    if (!datos.empty()) d["requestData"] = datos;
    ws_.enviar(json::escribir_compacto(Json{{"op", 6}, {"d", d}}), espera_);
    for (;;) {
        // Worked out again on each pass, so a run of skipped messages cannot stretch the wait
        // beyond espera_.
        const auto resto = queda(fin);
        if (resto.count() == 0) throw Agotado();
        std::optional<std::string> t = ws_.recibir(resto);
        if (!t) throw Agotado();
        Json m;
        try {
            m = json::leer(*t);
        } catch (const std::exception&) {
            throw std::runtime_error("OBS ha contestado algo que no entiendo");
        }
        if (op_de(m) != 7) continue;  // events and anything else
        const Json& r = valores::miembro(m, "d");
        if (valores::miembro(r, "requestId") != id) continue;  // a late answer to an earlier request
        const Json& estado = valores::miembro(r, "requestStatus");
        const Json& resultado = valores::miembro(estado, "result");
        if (!resultado.is_boolean()) throw std::runtime_error("OBS ha contestado algo que no entiendo");
        if (!resultado.get<bool>()) {
            const Json& codigo = valores::miembro(estado, "code");
            const Json& comentario = valores::miembro(estado, "comment");
            std::optional<int> c;
            if (codigo.is_number_integer()) c = codigo.get<int>();
            throw Rechazo(c, comentario.is_string() ? comentario.get<std::string>() : std::string());
        }
        const Json& respuesta = valores::miembro(r, "responseData");
        return respuesta.is_object() ? respuesta : Json::object();
    }
}

void Cliente::cerrar() noexcept { ws_.cerrar(1000, std::chrono::milliseconds(200)); }

}  // namespace kestrin::obs_cliente

#pragma once
// A fake OBS WebSocket server (protocol version 5) on 127.0.0.1 for tests:
// Hello with a challenge and salt when it has a password, close code 4009
// for a wrong answer, then requests answered from a small model of OBS
// (scenes, sources with a group, audio inputs, outputs, profiles, filters).
// Scripted refusals and answers, a silent mode, a drop-once mode and a log
// of every request. Built on WsFalso: no Beast here.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apoyo/ws_falso.hpp"
#include "comun/json.hpp"

namespace kestrin::pruebas {

class ObsFalso {
public:
    // `contrasena` empty: OBS asks for no authentication.
    explicit ObsFalso(std::string contrasena = "");
    ~ObsFalso();
    ObsFalso(const ObsFalso&) = delete;
    ObsFalso& operator=(const ObsFalso&) = delete;

    int puerto() const { return ws_->puerto(); }

    // The model the requests read and change (see obs_falso.cpp for its keys).
    Json estado() const;
    void cambiar(const std::function<void(Json&)>& cambio);
    // Called with the request type and the model before every request is answered.
    void antes_de_cada(std::function<void(const std::string& tipo, Json& estado)> f);

    // Refuse every request of `tipo` with this status code and comment.
    void rechazar(const std::string& tipo, int codigo, const std::string& comentario = "");
    // Answer every request of `tipo` with this responseData.
    void responder(const std::string& tipo, const Json& datos);
    // Answer no request at all (the connection stays open).
    void callar(bool si);
    // Drop the connection, without a close frame, at the next request.
    void caer_una_vez();
    // Send an event and an answer to another request id before each answer.
    void con_ruido(bool si);

    // Every request, in order: {conexion, tipo, datos}.
    std::vector<Json> peticiones() const;
    std::vector<std::string> tipos() const;
    void olvidar_peticiones();
    // The Identify messages received ("d" of each), one per connection.
    std::vector<Json> identificaciones() const;
    // WebSocket connections accepted so far.
    int conexiones() const { return ws_->conexiones(); }

private:
    void servir(ConexionFalsa& c, int numero);
    Json responder_a(const std::string& tipo, const Json& datos, int& codigo, std::string& comentario);

    std::string contrasena_;
    mutable std::mutex cerrojo_;
    Json estado_;
    std::function<void(const std::string&, Json&)> antes_;
    std::map<std::string, std::pair<int, std::string>> rechazos_;
    std::map<std::string, Json> respuestas_;
    bool callar_ = false;
    bool caer_ = false;
    bool ruido_ = false;
    std::vector<Json> peticiones_;
    std::vector<Json> identificaciones_;
    std::unique_ptr<WsFalso> ws_;  // last: it stops before the rest goes
};

}  // namespace kestrin::pruebas

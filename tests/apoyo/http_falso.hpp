#pragma once
// A fake outside service on 127.0.0.1: one plain HTTP/1.1 answer per
// connection, from a handler the test gives. Requests are recorded.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrin::pruebas {

struct PeticionFalsa {
    std::string metodo;
    std::string ruta;                              // path and query, as sent
    std::map<std::string, std::string> cabeceras;  // names in lower case
    std::string cuerpo;
};

struct RespuestaFalsa {
    int estado = 200;
    std::string cuerpo;
    std::string tipo = "application/json";
    std::vector<std::pair<std::string, std::string>> cabeceras;
    bool sin_respuesta = false;  // keep the connection open and answer nothing
    // The reason phrase; "" gives the usual one of the status.
    std::string motivo = "";
};

class HttpFalso {
public:
    using Manejador = std::function<RespuestaFalsa(const PeticionFalsa&)>;
    // On a free port the system picks, or on `puerto` when it is given.
    explicit HttpFalso(Manejador manejador, int puerto = 0);
    ~HttpFalso();
    HttpFalso(const HttpFalso&) = delete;
    HttpFalso& operator=(const HttpFalso&) = delete;

    int puerto() const { return puerto_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
    std::vector<PeticionFalsa> peticiones() const;

private:
    void servir();
    Manejador manejador_;
    int escucha_ = -1;
    int puerto_ = 0;
    std::atomic<bool> parar_{false};
    mutable std::mutex cerrojo_;
    std::vector<PeticionFalsa> recibidas_;
    std::vector<int> abiertas_;
    std::thread hilo_;
};

}  // namespace kestrin::pruebas

#pragma once
// The web server running in the benchmark's own process, on its own event
// loop thread as in the program, with a program folder the benchmark fills.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "comun/programa.hpp"
#include "comun/documento.hpp"
#include "servidor/servidor.hpp"

namespace kestrin::bancos {

class ServidorEnProceso {
public:
    // `preparar` writes config.json and whatever else before the server starts.
    ServidorEnProceso(const std::string& nombre, const std::function<void(const std::filesystem::path&)>& preparar) {
        carpeta_ =
            std::filesystem::temp_directory_path() / ("kestrin-banco-" + nombre + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(carpeta_ / "panel");
        std::filesystem::create_directories(carpeta_ / "idiomas");
        programa::fijar_carpeta(carpeta_);
        puerto = pruebas::puertos_libres();
        programa::fijar_prueba_para_tests(puerto);
        preparar(carpeta_);
        srv_ = servidor::servidor_http();
        std::atomic<bool> listo{false};
        srv_->al_escuchar = [&] { listo = true; };
        hilo_ = std::thread([this] { srv_->run(); });
        while (!listo) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        srv_->al_escuchar = nullptr;
    }
    ~ServidorEnProceso() {
        srv_->should_exit = true;
        hilo_.join();
        std::error_code ec;
        std::filesystem::remove_all(carpeta_, ec);
    }
    int puerto = 0;

private:
    std::filesystem::path carpeta_;
    std::unique_ptr<servidor::Servidor> srv_;
    std::thread hilo_;
};

// A TCP connection to the server on loopback, without Nagle's delay.
inline int conectar_loopback(int puerto) {
    int fd = pruebas::conectar_loopback(puerto);
    if (fd < 0) throw std::runtime_error("connect");
    return fd;
}

}  // namespace kestrin::bancos

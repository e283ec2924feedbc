// Kestrin's process entry.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "comun/registro.hpp"
#include "modulos/modulos.hpp"
#include "servidor/config.hpp"
#include "servidor/servidor.hpp"

using namespace kestrin;

int main(int, char**) {
    // Signals are taken by sigwait below, never by a handler in another thread.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // The program's folder becomes the working folder.
    std::error_code ec;
    std::filesystem::path carpeta = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec || carpeta.empty()) carpeta = std::filesystem::current_path();
    std::filesystem::current_path(carpeta, ec);
    servidor::fijar_carpeta(carpeta);

    try {
        registro::abrir(carpeta / "logs" / "servidor.log");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    registro::redirigir_salidas();

    try {
        modulos::cargar_constantes();
    } catch (const std::exception& e) {
        registro::error(std::string("No puedo arrancar: ") + e.what());
        return 1;
    }

    try {
        servidor::cargar_config();
    } catch (const std::exception& e) {
        registro::error(std::string("No pude leer la configuración: ") + e.what());
    }

    std::unique_ptr<servidor::Servidor> web;
    try {
        web = servidor::servidor_http();
    } catch (const std::exception& e) {
        registro::error(std::string("No puedo arrancar el servidor: ") + e.what());
        return 1;
    }
    web->al_escuchar = [] {
        registro::info("Kestrin " + modulos::VERSION + " arrancado en el puerto " + std::to_string(modulos::PUERTO()));
    };
    std::atomic<bool> fallo{false};
    std::thread hilo([&] {
        pthread_setname_np(pthread_self(), "servidor");
        try {
            web->run();
        } catch (const std::exception& e) {
            registro::error("No pude abrir el puerto " + std::to_string(modulos::PUERTO()) + ": " + e.what());
            fallo = true;
            ::kill(::getpid(), SIGTERM);
        }
    });

    int senal = 0;
    sigwait(&senales, &senal);
    registro::info("Kestrin se cierra");
    web->should_exit = true;
    hilo.join();
    return fallo ? 1 : 0;
}

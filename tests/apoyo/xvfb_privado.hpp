#pragma once
// A private X server for one test: Xvfb on a display number it picks itself,
// stopped by its pid; and a small desktop on it: test windows of a known
// class, title and _NET_WM_PID, and the least of a window manager that keeps
// _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW and answers the requests a pager
// makes (activate, minimise).
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrin::pruebas {

class XvfbPrivado {
public:
    // `pantalla` is Xvfb's screen 0, "<width>x<height>x<depth>".
    explicit XvfbPrivado(const std::string& pantalla = "320x240x24");
    ~XvfbPrivado();
    XvfbPrivado(const XvfbPrivado&) = delete;
    XvfbPrivado& operator=(const XvfbPrivado&) = delete;
    bool listo() const { return pid_ > 0; }
    const std::string& motivo() const { return motivo_; }
    // ":N", for DISPLAY.
    const std::string& pantalla() const { return pantalla_; }

private:
    pid_t pid_ = -1;
    std::string pantalla_;
    std::string motivo_;
};

// The windows and the window manager, on a display of their own.
class EscritorioX {
public:
    explicit EscritorioX(const std::string& pantalla);
    ~EscritorioX();
    EscritorioX(const EscritorioX&) = delete;
    EscritorioX& operator=(const EscritorioX&) = delete;
    bool listo() const { return d_ != nullptr; }

    // A mapped top-level window, listed by the window manager; it records
    // what is pasted into it with Ctrl+V. A `pid` of 0 sets no _NET_WM_PID.
    std::uint64_t crear_ventana(const std::string& clase, const std::string& titulo, std::uint32_t pid);
    // A window of type "desktop" (the desktop's background).
    std::uint64_t crear_fondo();
    // Minimises a window the way a client asks the window manager to.
    void minimizar(std::uint64_t ventana);
    bool minimizada(std::uint64_t ventana) const;
    // Makes a window the active one, as a click on it would.
    void activar(std::uint64_t ventana);
    std::uint64_t activa() const;
    // Waits until `ventana` is the active window.
    bool esperar_activa(std::uint64_t ventana, std::chrono::milliseconds limite = std::chrono::seconds(5)) const;
    // How many _NET_ACTIVE_WINDOW requests arrived for `ventana`.
    int peticiones_activar(std::uint64_t ventana) const;
    // Waits until `texto` was pasted into `ventana`.
    bool esperar_pegado(std::uint64_t ventana, const std::string& texto,
                        std::chrono::milliseconds limite = std::chrono::seconds(5)) const;
    std::vector<std::string> pegado(std::uint64_t ventana) const;

private:
    void bucle();
    void poner_lista();
    void poner_activa(std::uint64_t w);
    void a_la_raiz(std::uint64_t ventana, const char* tipo, long dato);
    void* d_ = nullptr;  // Display*
    std::thread hilo_;
    std::atomic<bool> fin_{false};
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<std::uint64_t> clientes_;
    std::uint64_t activa_ = 0;
    std::map<std::uint64_t, int> peticiones_;
    std::map<std::uint64_t, std::vector<std::string>> pegados_;
    std::map<std::uint64_t, bool> minimizadas_;
};

}  // namespace kestrin::pruebas

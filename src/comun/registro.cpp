/*
 * Writes timestamped records to a log file that it rotates by size, and can capture the process's
 * own standard streams into it. Everything ends in escribir, which holds cerrojo while it touches
 * the descriptor, path and size. redirigir_salidas puts a pipe behind fds 1 and 2, each drained by
 * a detached thread that calls escribir. At exit vaciar_salidas closes the write ends and waits
 * for those threads; it belongs before cerrar, or the last output goes to the saved console
 * instead of the log.
 */
#include "comun/registro.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "comun/archivos.hpp"
#include "comun/valores.hpp"

namespace kestrin::registro {

namespace {

std::mutex cerrojo;
std::filesystem::path ruta;
int fd = -1;
// Bytes in the open file, kept up to date in memory so that a record needs no fstat.
std::size_t tamano = 0;
// The process's own standard error, kept for records written while no log is open.
int fd_consola = -1;
// The readers of the two redirected streams still running.
std::mutex cerrojo_lectores;
std::condition_variable fin_lector;
int lectores = 0;

const char* nombre(Nivel n) {
    switch (n) {
        case Nivel::INFO:
            return "INFO";
        case Nivel::WARNING:
            return "WARNING";
        case Nivel::ERROR:
            return "ERROR";
    }
    return "INFO";
}

// Callers hold cerrojo and have set ruta. Appending to an existing file starts from its present
// size, so the limit also holds across restarts.
void abrir_archivo() {
    fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, archivos::MODO_ARCHIVO);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "No pude abrir el registro " + ruta.string());
    // The log tells what tablets did: for the user's eyes only, whatever the umask.
    ::fchmod(fd, archivos::MODO_ARCHIVO);
    struct stat st {};
    tamano = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

void rotar() {
    ::close(fd);
    // Cleared at once so that, if reopening fails, nobody writes to or closes a descriptor number
    // that may since belong to something else.
    fd = -1;
    std::error_code ec;
    auto vieja = [&](int n) { return std::filesystem::path(ruta.string() + "." + std::to_string(n)); };
    std::filesystem::remove(vieja(COPIAS_VIEJAS), ec);
    // Goes from the oldest copy down so that no rename overwrites one still needed: with three
    // copies, .3 is removed, .2 becomes .3, .1 becomes .2, and then the log itself becomes .1.
    for (int n = COPIAS_VIEJAS - 1; n >= 1; --n) {
        if (std::filesystem::exists(vieja(n), ec)) std::filesystem::rename(vieja(n), vieja(n + 1), ec);
    }
    std::filesystem::rename(ruta, vieja(1), ec);
    abrir_archivo();
}

// Repeats after short writes and interruptions; on another error the rest of the line is dropped,
// since there is nowhere to report it.
void escribir_fd(int destino, const std::string& linea) {
    std::string_view d = linea;
    while (!d.empty()) {
        ssize_t n = ::write(destino, d.data(), d.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        d.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void abrir(const std::filesystem::path& archivo) {
    std::lock_guard g(cerrojo);
    archivos::carpeta_privada(archivo.parent_path());
    if (fd >= 0) ::close(fd);
    ruta = archivo;
    abrir_archivo();
}

void cerrar() {
    std::lock_guard g(cerrojo);
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void escribir(Nivel nivel, std::string_view mensaje) {
    std::time_t ahora = std::time(nullptr);
    std::tm local{};
    localtime_r(&ahora, &local);
    char hora[32];
    std::strftime(hora, sizeof hora, "%d/%m %H:%M:%S", &local);
    std::string linea = std::string(hora) + " " + nombre(nivel) + " ";
    linea.append(mensaje);
    linea.push_back('\n');
    std::lock_guard g(cerrojo);
    if (fd < 0) {
        // The saved descriptor is preferred because fd 2 may by now be a pipe whose reader would
        // feed the record back into this function.
        escribir_fd(fd_consola >= 0 ? fd_consola : 2, linea);
        return;
    }
    // An empty file is never rotated, so a single record larger than the limit is still written
    // whole.
    if (tamano > 0 && tamano + linea.size() >= TAMANO_MAXIMO) {
        try {
            rotar();
        } catch (...) {
            return;
        }
    }
    escribir_fd(fd, linea);
    tamano += linea.size();
}

void redirigir_salidas() {
    {
        std::lock_guard g(cerrojo);
        // Saved only the first time: on a second call fd 2 would already be the pipe. The minimum
        // of 3 keeps the copy off the standard numbers.
        if (fd_consola < 0) fd_consola = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    }
    for (int destino : {1, 2}) {
        int tubo[2];
        if (::pipe2(tubo, O_CLOEXEC) != 0) continue;
        ::dup2(tubo[1], destino);  // the duplicate is inheritable on purpose: fd 1/2
        ::close(tubo[1]);
        const Nivel nivel = destino == 1 ? Nivel::INFO : Nivel::ERROR;
        const int lectura = tubo[0];
        {
            std::lock_guard g(cerrojo_lectores);
            // Counted before the thread starts, so vaciar_salidas cannot see zero while a reader
            // is about to run.
            ++lectores;
        }
        std::thread([lectura, nivel] {
            char buf[8192];
            for (;;) {
                ssize_t n = ::read(lectura, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                try {
                    // One read makes one record, so several lines arriving together share a
                    // timestamp and level.
                    std::string texto = valores::quitar_blancos(std::string_view(buf, static_cast<std::size_t>(n)));
                    if (!texto.empty()) escribir(nivel, texto);
                } catch (...) {
                }
            }
            ::close(lectura);
            std::lock_guard g(cerrojo_lectores);
            --lectores;
            fin_lector.notify_all();
        }).detach();
    }
    // A pipe makes stdout fully buffered by default, which would hold lines back from the log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

void vaciar_salidas() {
    // The C++ streams go first, because they may pass their text into the C buffers flushed next.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // With the last write ends closed the readers drain their pipes and end.
    const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nulo < 0) return;
    ::dup2(nulo, 1);
    ::dup2(nulo, 2);
    ::close(nulo);
    std::unique_lock g(cerrojo_lectores);
    // The limit matters because a child process that inherited fd 1 or 2 keeps a write end open,
    // and its reader then never reaches the end.
    fin_lector.wait_for(g, std::chrono::seconds(1), [] { return lectores == 0; });
}

}  // namespace kestrin::registro

#include "comun/archivos.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrin::archivos {

namespace {

[[noreturn]] void fallo(const std::string& que, const std::filesystem::path& ruta) {
    throw std::system_error(errno, std::generic_category(), que + " '" + ruta.string() + "'");
}

void escribir_todo(int fd, std::string_view datos, const std::filesystem::path& ruta) {
    while (!datos.empty()) {
        ssize_t n = ::write(fd, datos.data(), datos.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            fallo("No pude escribir", ruta);
        }
        datos.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string leer_texto(const std::filesystem::path& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fallo("No pude abrir", ruta);
    std::string datos;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            fallo("No pude leer", ruta);
        }
        if (n == 0) break;
        datos.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return datos;
}

std::filesystem::path ruta_temporal(const std::filesystem::path& destino) {
    auto t = destino;
    t.replace_extension(".tmp");
    return t;
}

std::string fines_de_linea(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '\r') {
            r.push_back('\n');
            if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            r.push_back(c);
        }
    }
    return r;
}

void escribir_atomico(const std::filesystem::path& destino, std::string_view contenido) {
    const auto tmp = ruta_temporal(destino);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fallo("No pude crear", tmp);
    escribir_todo(fd, contenido, tmp);
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        fallo("No pude guardar en disco", tmp);
    }
    if (::close(fd) != 0) fallo("No pude cerrar", tmp);
    if (::rename(tmp.c_str(), destino.c_str()) != 0) fallo("No pude reemplazar", destino);
    auto carpeta = destino.parent_path();
    if (carpeta.empty()) carpeta = ".";
    int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void escribir_json(const std::filesystem::path& destino, const Json& documento, int sangria,
                   bool linea_final) {
    std::string texto = json::escribir(documento, sangria);
    if (linea_final) texto.push_back('\n');
    escribir_atomico(destino, texto);
}

void escribir_directo(const std::filesystem::path& destino, std::string_view contenido) {
    int fd = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fallo("No pude crear", destino);
    escribir_todo(fd, contenido, destino);
    if (::close(fd) != 0) fallo("No pude cerrar", destino);
}

std::recursive_mutex& bloqueo_documento() {
    static std::recursive_mutex m;
    return m;
}

}  // namespace kestrin::archivos

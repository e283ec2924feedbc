/*
 * Reads and writes whole files through POSIX descriptors, turning failures into std::system_error
 * with errno's cause and the path. The writers all send their bytes through one loop, which closes
 * the descriptor before it throws. Atomic replacement, which the JSON writer also ends in, runs in
 * a fixed order: temporary file, fsync, close, rename, folder fsync. Nothing here takes the
 * document lock, so a caller holds it around its own read, change and write.
 */
#include "comun/archivos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace kestrin::archivos {

namespace {

// The cause comes from errno, so callers that must close a descriptor first save errno and put it
// back.
[[noreturn]] void fallo(const std::string& que, const std::filesystem::path& ruta) {
    throw std::system_error(errno, std::generic_category(), que + " '" + ruta.string() + "'");
}

// On failure the descriptor is already closed when this throws; on success it stays open and the
// caller closes it.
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
        // A write may take only part: of 100 bytes with 60 accepted, the last 40 go in the next
        // pass.
        datos.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Opens a file for writing that nobody else may read: one made here is
// 0600 whatever the umask; with `siempre`, an existing one becomes 0600 too.
int abrir_para_escribir(const std::filesystem::path& ruta, bool siempre) {
    // O_EXCL makes success mean that the file was made by this call, which is what decides the
    // fchmod below.
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, MODO_ARCHIVO);
    bool nuevo = fd >= 0;
    // A leftover temporary sibling is reused, but never through a link.
    if (fd < 0 && errno == EEXIST)
        fd = ::open(ruta.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (siempre ? O_NOFOLLOW : 0), MODO_ARCHIVO);
    if (fd < 0) fallo("No pude crear", ruta);
    // The mode given to open is cut by the umask (0600 under 0277 would give 0400), while fchmod
    // sets it exactly.
    if ((nuevo || siempre) && ::fchmod(fd, MODO_ARCHIVO) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        fallo("No pude proteger", ruta);
    }
    return fd;
}

}  // namespace

void carpeta_privada(const std::filesystem::path& ruta) {
    // Each missing folder is made here, from the outermost in, and made 0700
    // at once: a umask without the owner's write bit would not let the next
    // one be made inside it.
    std::vector<std::filesystem::path> faltan;
    std::error_code ec;
    // For /a/b/c with only /a present this collects c, then b, and the reverse loop makes b before
    // c. The root is its own parent, hence the break.
    for (auto p = ruta; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        faltan.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = faltan.rbegin(); it != faltan.rend(); ++it) {
        // EEXIST is accepted because another process may make the folder after the check above.
        if (::mkdir(it->c_str(), MODO_CARPETA) != 0 && errno != EEXIST) fallo("No pude crear la carpeta", *it);
        if (::chmod(it->c_str(), MODO_CARPETA) != 0) fallo("No pude proteger la carpeta", *it);
    }
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) fallo("No pude ver la carpeta", ruta);
    // This reaches a folder that already existed, which the loop skipped. The mask 07777 also
    // compares the setuid, setgid and sticky bits.
    if ((st.st_mode & 07777) != MODO_CARPETA && ::chmod(ruta.c_str(), MODO_CARPETA) != 0)
        fallo("No pude proteger la carpeta", ruta);
}

std::string leer_texto(const std::filesystem::path& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fallo("No pude abrir", ruta);
    std::string datos;
    char buf[65536];
    // Reads until end of file without asking for the size first, so a file that grows meanwhile is
    // still read to its end.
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
    // config.json gives config.tmp, so names in one folder that differ only in their extension
    // share a sibling.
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
            // Skipping the LF of a pair keeps CR LF from becoming two line ends: "a\r\nb\rc" gives
            // "a\nb\nc".
            if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            r.push_back(c);
        }
    }
    return r;
}

void escribir_atomico(const std::filesystem::path& destino, std::string_view contenido) {
    escribir_atomico(destino, contenido, ruta_temporal(destino));
}

void escribir_atomico(const std::filesystem::path& destino, std::string_view contenido,
                      const std::filesystem::path& tmp) {
    // A sibling left by an earlier failed write is reused, but made 0600
    // before the text goes in: it becomes the file itself.
    int fd = abrir_para_escribir(tmp, true);
    escribir_todo(fd, contenido, tmp);
    // The data must be on disk before the rename, or a power cut could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        fallo("No pude guardar en disco", tmp);
    }
    if (::close(fd) != 0) fallo("No pude cerrar", tmp);
    // Until this succeeds `destino` is untouched; a failure at any earlier step leaves only the
    // temporary file behind.
    if (::rename(tmp.c_str(), destino.c_str()) != 0) fallo("No pude reemplazar", destino);
    auto carpeta = destino.parent_path();
    // A bare file name has an empty parent, which open would refuse.
    if (carpeta.empty()) carpeta = ".";
    int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder flush is best effort: the new file is already in place, so a failure here is not
    // reported.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void escribir_json(const std::filesystem::path& destino, const Json& documento, int sangria, bool linea_final) {
    std::string texto = json::escribir(documento, sangria);
    if (linea_final) texto.push_back('\n');
    escribir_atomico(destino, texto);
}

void escribir_directo(const std::filesystem::path& destino, std::string_view contenido) {
    // With false, an existing file is truncated in place and a link to one is followed.
    int fd = abrir_para_escribir(destino, false);
    escribir_todo(fd, contenido, destino);
    if (::close(fd) != 0) fallo("No pude cerrar", destino);
}

bool crear_nuevo(const std::filesystem::path& destino, std::string_view contenido) {
    int fd = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, MODO_ARCHIVO);
    // A taken name is an answer for the caller, not an error.
    if (fd < 0 && errno == EEXIST) return false;
    if (fd < 0) fallo("No pude crear", destino);
    try {
        escribir_todo(fd, contenido, destino);
        if (::close(fd) != 0) fallo("No pude cerrar", destino);
    } catch (...) {
        // No half-written file is left behind under the new name.
        ::unlink(destino.c_str());
        throw;
    }
    return true;
}

void anadir(const std::filesystem::path& destino, std::string_view texto) {
    // O_APPEND puts each write at the file's current end, even if another writer has extended it
    // since the open.
    int fd = ::open(destino.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, MODO_ARCHIVO);
    if (fd < 0) fallo("No pude abrir", destino);
    escribir_todo(fd, texto, destino);
    if (::close(fd) != 0) fallo("No pude cerrar", destino);
}

std::recursive_mutex& bloqueo_documento() {
    // Built on the first call, which C++ makes thread-safe, so it is ready even for code that runs
    // during static initialisation.
    static std::recursive_mutex m;
    return m;
}

}  // namespace kestrin::archivos

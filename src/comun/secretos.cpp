/*
 * Encrypts configuration secrets with AES-256-GCM and opens them again. proteger and abrir both
 * get the key from clave, which caches it by file path under a mutex; only proteger lets it create
 * one. A stored text is PREFIJO followed by the base64 of nonce, ciphertext and tag, and both
 * directions must agree on that layout. The JSON functions apply the pair to string values and
 * pass other kinds through.
 */
#include "comun/secretos.hpp"

#include "comun/base64.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "comun/archivos.hpp"
#include "comun/azar.hpp"
#include "comun/carpeta_usuario.hpp"
#include "comun/registro.hpp"

namespace kestrin::secretos {

namespace {

// Sizes in bytes: a 256-bit key, the usual 96-bit GCM nonce and a full 128-bit tag. Changing the
// nonce or tag size makes texts already stored unreadable.
constexpr std::size_t LARGO_CLAVE = 32;
constexpr std::size_t LARGO_NONCE = 12;
constexpr std::size_t LARGO_ETIQUETA = 16;

// ---- The key ----

std::mutex cerrojo_clave;
// Keyed by the key file's path, so a change of user folder does not reuse another folder's key. An
// entry is kept for the life of the process, even if the file changes later.
std::map<std::string, std::string>& claves_leidas() {
    static std::map<std::string, std::string> m;
    return m;
}

std::optional<std::string> leer_clave(const std::filesystem::path& archivo) {
    std::error_code ec;
    if (!std::filesystem::exists(archivo, ec)) return std::nullopt;
    std::string k = archivos::leer_texto(archivo);
    // A key of the wrong length counts as none, which lets clave tell a usable file from a damaged
    // one.
    if (k.size() != LARGO_CLAVE) return std::nullopt;
    return k;
}

// The key of the per-user folder; with `crear`, a new one is made when there
// is none. Two processes making one at once agree: the first link wins.
std::optional<std::string> clave(bool crear) {
    const auto carpeta = carpeta_usuario::ruta();
    const auto archivo = carpeta / std::string(ARCHIVO_CLAVE);
    // Held through reading and creation, so threads of this process that need a first key at the
    // same time end up with the same one.
    std::lock_guard g(cerrojo_clave);
    auto& leidas = claves_leidas();
    if (auto it = leidas.find(archivo.string()); it != leidas.end()) return it->second;
    if (auto k = leer_clave(archivo)) return leidas[archivo.string()] = *k;
    // Opening a secret stops here: a newly made key could not decrypt anything already stored.
    if (!crear) return std::nullopt;

    carpeta_usuario::crear();
    const std::string nueva = azar::bytes(LARGO_CLAVE);
    // The key is written in full under a name of this process's own and only then given its final
    // name, so no reader finds it half written. The unlink clears a leftover from an earlier
    // process with the same number, which O_EXCL would otherwise reject.
    const auto tmp = carpeta / (std::string(ARCHIVO_CLAVE) + "." + std::to_string(::getpid()) + ".nueva");
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "No pude crear la clave de los secretos");
    bool bien = ::write(fd, nueva.data(), nueva.size()) == static_cast<ssize_t>(nueva.size()) && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when the write
    // or fsync failed.
    bien = ::close(fd) == 0 && bien;
    if (!bien) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("No pude guardar la clave de los secretos");
    }
    std::error_code ec;
    if (std::filesystem::exists(archivo, ec)) {
        // A key file that is there but unusable (cut short) cannot open
        // anything any more: it is replaced so that new secrets can be kept.
        registro::aviso("La clave de los secretos estaba dañada: hago una nueva");
        if (::rename(tmp.c_str(), archivo.c_str()) != 0) {
            ::unlink(tmp.c_str());
            throw std::system_error(errno, std::generic_category(), "No pude guardar la clave de los secretos");
        }
    } else if (::link(tmp.c_str(), archivo.c_str()) != 0) {
        // Saved before unlink, which may change errno.
        const int e = errno;
        ::unlink(tmp.c_str());
        // link refuses an existing target, where rename would replace it. EEXIST therefore means
        // another process finished its key first, and that key is adopted so that both encrypt
        // with the same one.
        if (e != EEXIST)
            throw std::system_error(e, std::generic_category(), "No pude guardar la clave de los secretos");
        auto otra = leer_clave(archivo);
        if (!otra) throw std::runtime_error("No pude leer la clave de los secretos");
        return leidas[archivo.string()] = *otra;
    } else {
        ::unlink(tmp.c_str());
    }
    return leidas[archivo.string()] = nueva;
}

struct LiberarCtx {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, LiberarCtx>;

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
const unsigned char* u(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// substr shortens itself to the text's length, so a text shorter than the prefix simply compares
// unequal.
bool protegido(std::string_view guardado) { return guardado.substr(0, PREFIJO.size()) == PREFIJO; }

std::string proteger(std::string_view plano) {
    if (plano.empty()) return "";
    const std::string k = *clave(true);
    // GCM needs a fresh nonce for each encryption under one key; reuse would expose relations
    // between texts and undermine the tag. It also makes equal secrets look different when stored.
    const std::string nonce = azar::bytes(LARGO_NONCE);
    std::string cifrado(plano.size(), '\0');
    std::string etiqueta(LARGO_ETIQUETA, '\0');
    Ctx ctx(EVP_CIPHER_CTX_new());
    int n = 0, fin = 0;
    // The order is fixed: cipher, nonce length, then key and nonce, then data. The update with no
    // output buffer authenticates the prefix without encrypting it, and the tag exists only after
    // the final step. The && chain stops at the first failure.
    const bool bien = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, LARGO_NONCE, nullptr) == 1 &&
                      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(k), u(nonce)) == 1 &&
                      EVP_EncryptUpdate(ctx.get(), nullptr, &n, u(PREFIJO), static_cast<int>(PREFIJO.size())) == 1 &&
                      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()), &n, u(plano),
                                        static_cast<int>(plano.size())) == 1 &&
                      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()) + n, &fin) == 1 &&
                      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, LARGO_ETIQUETA, etiqueta.data()) == 1;
    if (!bien) throw std::runtime_error("No pude proteger un secreto");
    // A 5-byte secret gives 12 + 5 + 16 = 33 bytes before base64.
    return std::string(PREFIJO) + base64::codificar(nonce + cifrado + etiqueta);
}

std::optional<std::string> abrir(std::string_view guardado) {
    if (!protegido(guardado)) return std::string(guardado);
    try {
        auto datos = base64::decodificar(guardado.substr(PREFIJO.size()));
        // Under 28 bytes there is no room for nonce and tag, and the length subtraction below
        // would wrap around.
        if (!datos || datos->size() < LARGO_NONCE + LARGO_ETIQUETA) return std::nullopt;
        auto k = clave(false);
        if (!k) return std::nullopt;
        const std::string nonce = datos->substr(0, LARGO_NONCE);
        const std::string cifrado = datos->substr(LARGO_NONCE, datos->size() - LARGO_NONCE - LARGO_ETIQUETA);
        std::string etiqueta = datos->substr(datos->size() - LARGO_ETIQUETA);
        std::string plano(cifrado.size(), '\0');
        Ctx ctx(EVP_CIPHER_CTX_new());
        int n = 0, fin = 0;
        // Mirrors proteger, with the same prefix authenticated. The tag has to be set before the
        // final step, which checks it; until that succeeds the decrypted bytes are unverified and
        // must not be returned.
        const bool bien =
            ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, LARGO_NONCE, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(*k), u(nonce)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &n, u(PREFIJO), static_cast<int>(PREFIJO.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plano.data()), &n, u(cifrado),
                              static_cast<int>(cifrado.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, LARGO_ETIQUETA, etiqueta.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plano.data()) + n, &fin) == 1;
        if (!bien) return std::nullopt;
        return plano;
    } catch (...) {
        // Failures such as an unreadable key file become "none" too, which keeps the promise not
        // to throw.
        return std::nullopt;
    }
}

Json proteger_valor(const Json& valor) {
    Json r = valor;
    proteger_en(r);
    return r;
}

bool proteger_en(Json& valor) {
    if (!valor.is_string()) return false;
    const auto& s = valor.get_ref<const std::string&>();
    // Skipping protected text makes repeated calls harmless: a second pass changes nothing and
    // returns false, so a caller can tell whether there is something new to save.
    if (s.empty() || protegido(s)) return false;
    valor = proteger(s);
    return true;
}

std::optional<Json> abrir_valor(const Json& valor) {
    if (!valor.is_string()) return valor;
    auto plano = abrir(valor.get_ref<const std::string&>());
    // An absent result means the secret could not be opened, which differs from a stored JSON
    // null, returned above as a value.
    if (!plano) return std::nullopt;
    return Json(*plano);
}

bool iguales(std::string_view a, std::string_view b) {
    // The length test comes first because CRYPTO_memcmp reads a.size() bytes from both sides.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kestrin::secretos

#include "modulos/iconos.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/imagen.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "comun/documento.hpp"

namespace kestrin::iconos {

namespace {
std::mutex cerrojo_productor;
Productor productor;

// The entries of the folder whose name starts with `prefijo`, in name order.
std::vector<std::filesystem::path> con_prefijo(const std::string& prefijo) {
    std::vector<std::filesystem::path> r;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(CARPETA(), ec), fin; !ec && it != fin; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.compare(0, prefijo.size(), prefijo) == 0) r.push_back(it->path());
    }
    std::sort(r.begin(), r.end());
    return r;
}
}  // namespace

std::filesystem::path CARPETA() { return programa::CARPETA() / "iconos"; }

std::optional<std::string> tipo_subida(std::string_view bytes) {
    const auto f = imagen::formato_de(bytes);
    if (!f) return std::nullopt;
    switch (*f) {
        case imagen::Formato::PNG: return "png";
        case imagen::Formato::JPEG: return "jpg";
        case imagen::Formato::WEBP: return "webp";
    }
    return std::nullopt;
}

bool id_valido(std::string_view id) {
    if (id.empty() || id.size() > 60) return false;
    for (char c : id) {
        bool bien = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
        if (!bien) return false;
    }
    return true;
}

void fijar_productor(Productor p) {
    std::lock_guard g(cerrojo_productor);
    productor = std::move(p);
}

std::string clave_auto(const Json& registro) {
    std::string texto;
    for (const char* k : {"accion", "valor", "si_no_esta"})
        texto += valores::texto_de(valores::miembro(registro, k)) + "\n";
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), d);
    static const char* h = "0123456789abcdef";
    std::string r;
    for (int i = 0; i < 8; ++i) {
        r += h[d[i] >> 4];
        r += h[d[i] & 15];
    }
    return r;
}

std::optional<std::filesystem::path> icono_auto(const Json& registro) {
    const std::string nombre = "auto_" + clave_auto(registro);
    const auto fallo = CARPETA() / (nombre + ".fallo");
    std::error_code ec;
    if (std::filesystem::exists(fallo, ec)) {
        auto edad = std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(fallo, ec);
        if (!ec && std::chrono::duration<double>(edad).count() < REINTENTO_FALLO) return std::nullopt;
        std::filesystem::remove(fallo, ec);
    }
    for (const auto& p : con_prefijo(nombre + "."))
        if (p.extension() != ".fallo" && p.extension() != ".tmp") return p;
    Productor hacer;
    {
        std::lock_guard g(cerrojo_productor);
        hacer = productor;
    }
    if (!hacer) return std::nullopt;
    try {
        auto img = hacer(registro);
        if (!img) return std::nullopt;
        archivos::carpeta_privada(CARPETA());
        auto destino = CARPETA() / (nombre + img->extension);
        archivos::escribir_atomico(destino, img->bytes);
        return destino;
    } catch (const std::exception& e) {
        registro::aviso(std::string("No pude hacer el icono automático: ") + e.what());
        archivos::carpeta_privada(CARPETA());
        archivos::escribir_directo(fallo, "");
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> icono_subido(const std::string& boton_id) {
    if (!id_valido(boton_id)) return std::nullopt;
    auto lista = con_prefijo("subido_" + boton_id + ".");
    for (const auto& p : lista) {
        // "subido_<id>.<ext>": nothing but the extension after the id.
        std::string resto = p.filename().string().substr(7 + boton_id.size() + 1);
        if (!resto.empty() && resto.find('.') == std::string::npos) return p;
    }
    return std::nullopt;
}

}  // namespace kestrin::iconos

#include "modulos/secretos_config.hpp"

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "comun/json.hpp"
#include "modulos/cs2.hpp"
#include "modulos/obs.hpp"
#include "modulos/twitch.hpp"

namespace kestrin::secretos_config {

namespace fs = std::filesystem;

namespace {

// Every section's secrets protected in `doc`; true when one was plain.
bool proteger_doc(Json& doc) {
    bool cambiado = obs::proteger_secretos(doc);
    cambiado = twitch::proteger_secretos(doc) || cambiado;
    cambiado = cs2::proteger_secretos(doc) || cambiado;
    return cambiado;
}

// The backups beside `archivo`: each one that keeps a plain secret is
// written again whole, in its own form, through its temporary sibling; one
// that cannot be read or written is removed, since what it may hold cannot
// be protected. The caller holds the document lock.
void proteger_copias(const fs::path& archivo) {
    const fs::path carpeta = archivo.parent_path() / "copias";
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) return;
    std::vector<fs::path> copias;
    for (const auto& e : fs::directory_iterator(carpeta, ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("config_", 0) == 0 && e.path().extension() == ".json" && !e.is_directory(ec))
            copias.push_back(e.path());
    }
    for (const auto& copia : copias) {
        try {
            Json doc = json::leer_archivo(copia);
            if (proteger_doc(doc)) archivos::escribir_json(copia, doc, 2, false);
        } catch (const std::exception&) {
            fs::remove(copia, ec);
        }
    }
}

}  // namespace

bool proteger(const fs::path& archivo) {
    std::lock_guard g(archivos::bloqueo_documento());
    const Json antes = documento::leer_config(archivo);
    Json doc = antes;
    const bool cambiado = proteger_doc(doc);
    if (cambiado) {
        documento::copia_de_seguridad(archivo, antes);
        documento::escribir_config(archivo, doc);
    }
    // Older versions kept the secrets of their backups as they were typed,
    // and the backup just made holds the plain ones too.
    proteger_copias(archivo);
    return cambiado;
}

}  // namespace kestrin::secretos_config

#include "modulos/secretos_config.hpp"

#include <mutex>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "modulos/cs2.hpp"
#include "modulos/obs.hpp"
#include "modulos/twitch.hpp"

namespace kestrin::secretos_config {

bool proteger(const std::filesystem::path& archivo) {
    std::lock_guard g(archivos::bloqueo_documento());
    const Json antes = documento::leer_config(archivo);
    Json doc = antes;
    bool cambiado = obs::proteger_secretos(doc);
    cambiado = twitch::proteger_secretos(doc) || cambiado;
    cambiado = cs2::proteger_secretos(doc) || cambiado;
    if (!cambiado) return false;
    documento::copia_de_seguridad(archivo, antes);
    documento::escribir_config(archivo, doc);
    return true;
}

}  // namespace kestrin::secretos_config

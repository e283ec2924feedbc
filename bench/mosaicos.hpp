#pragma once
// The twelve live tiles of the PC's readings that the push benchmarks put on
// one page, as a button list.
#include "comun/json.hpp"

namespace kestrin::bancos {

inline Json botones_en_vivo() {
    Json botones = Json::array();
    for (const char* t : {"cpu", "ram", "gpu", "temp_cpu", "disco", "red_bajada", "red_subida", "bateria", "volumen",
                          "encendido", "procesos", "app_activa"})
        botones.push_back({{"id", std::string("b_") + t},
                           {"texto", t},
                           {"accion", "ninguna"},
                           {"valor", ""},
                           {"en_vivo", {{"tipo", t}, {"param", ""}}}});
    return botones;
}

}  // namespace kestrin::bancos

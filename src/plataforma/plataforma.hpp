#pragma once
// The seam with the desktop. Each area has its own header in this folder with
// plain functions; each function answers through the backend in force:
//  - linux:   real where it is cheap, else the unavailable answer;
//  - ninguna: the answers given when the facility is missing;
//  - falsa:   for tests: state read from $KESTRIN_PLATAFORMA_FALSA/estado.json
//             and every side effect appended to .../acciones.jsonl.
#include <filesystem>
#include <memory>
#include <string>
#include <optional>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::plataforma {

enum class Backend { LINUX, NINGUNA, FALSA };

// KESTRIN_PLATAFORMA=linux|ninguna|falsa, honoured only in a test instance;
// linux otherwise. Read once.
Backend backend();
std::string_view nombre(Backend b);

// What a check of a facility answers without looking: the fake desktop has
// every one and no desktop none; with the Linux backend it must look (none).
inline std::optional<bool> disponible_sin_mirar() {
    switch (backend()) {
        case Backend::FALSA:
            return true;
        case Backend::NINGUNA:
            return false;
        case Backend::LINUX:
            break;
    }
    return std::nullopt;
}

// For unit tests: force a backend.
void fijar_backend_para_tests(Backend b);

namespace falsa {
// The folder named by KESTRIN_PLATAFORMA_FALSA.
std::filesystem::path carpeta();
// The fake desktop's state (an empty object when the file is missing or bad).
Json estado();
// One value of the state; null when missing.
Json estado(std::string_view clave);
// The state as read, without a copy.
std::shared_ptr<const Json> estado_compartido();
// Appends {"que": que, ...argumentos} as one line of acciones.jsonl.
void registrar(std::string_view que, const Json& argumentos = Json::object());
// Every recorded action, in order (tests read it).
Json acciones();
}  // namespace falsa

}  // namespace kestrin::plataforma

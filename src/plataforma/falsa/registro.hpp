#pragma once
// The fake desktop's state and record: the state is read from
// $KESTRIN_PLATAFORMA_FALSA/estado.json and every side effect is appended to
// .../acciones.jsonl, one JSON object a line.
#include <filesystem>
#include <memory>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::plataforma {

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

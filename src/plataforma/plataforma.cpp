#include "plataforma/plataforma.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "comun/archivos.hpp"
#include "comun/programa.hpp"

namespace kestrin::plataforma {

namespace {
std::atomic<int> elegido{-1};
std::mutex cerrojo_acciones;

Backend leer_backend() {
    if (!programa::es_prueba()) return Backend::LINUX;
    const char* v = std::getenv("KESTRIN_PLATAFORMA");
    std::string s = v ? v : "";
    if (s == "falsa") return Backend::FALSA;
    if (s == "ninguna") return Backend::NINGUNA;
    return Backend::LINUX;
}
}  // namespace

Backend backend() {
    int e = elegido.load();
    if (e < 0) {
        e = static_cast<int>(leer_backend());
        elegido = e;
    }
    return static_cast<Backend>(e);
}

std::string_view nombre(Backend b) {
    switch (b) {
        case Backend::LINUX: return "linux";
        case Backend::NINGUNA: return "ninguna";
        case Backend::FALSA: return "falsa";
    }
    return "linux";
}

void fijar_backend_para_tests(Backend b) { elegido = static_cast<int>(b); }

namespace falsa {

std::filesystem::path carpeta() {
    const char* v = std::getenv("KESTRIN_PLATAFORMA_FALSA");
    return v && *v ? std::filesystem::path(v) : std::filesystem::current_path() / "plataforma_falsa";
}

Json estado() {
    try {
        Json e = json::leer_archivo(carpeta() / "estado.json");
        return e.is_object() ? e : Json::object();
    } catch (...) {
        return Json::object();
    }
}

Json estado(std::string_view clave) {
    Json e = estado();
    auto it = e.find(clave);
    return it == e.end() ? Json() : *it;
}

void registrar(std::string_view que, const Json& argumentos) {
    Json linea = Json::object();
    linea["que"] = std::string(que);
    if (argumentos.is_object())
        for (auto it = argumentos.begin(); it != argumentos.end(); ++it) linea[it.key()] = it.value();
    std::lock_guard g(cerrojo_acciones);
    std::error_code ec;
    std::filesystem::create_directories(carpeta(), ec);
    std::ofstream f(carpeta() / "acciones.jsonl", std::ios::app | std::ios::binary);
    f << json::escribir_compacto(linea) << '\n';
}

Json acciones() {
    Json r = Json::array();
    std::ifstream f(carpeta() / "acciones.jsonl", std::ios::binary);
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.empty()) continue;
        try {
            r.push_back(json::leer(linea));
        } catch (...) {
        }
    }
    return r;
}

}  // namespace falsa
}  // namespace kestrin::plataforma

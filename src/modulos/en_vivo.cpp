#include "modulos/en_vivo.hpp"

namespace kestrin::en_vivo {

const std::vector<std::pair<std::string, Variante>>& VARIANTES() {
    static const std::vector<std::pair<std::string, Variante>> t = {
        {"cpu", {"Uso de CPU", "%", "", "pc"}},
        {"ram", {"Uso de RAM", "%", "", "pc"}},
        {"gpu", {"Uso de la gráfica", "%", "", "pc"}},
        {"temp_cpu", {"Temperatura de la CPU", "°C", "", "pc"}},
        {"temp_gpu", {"Temperatura de la gráfica", "°C", "", "pc"}},
        {"disco", {"Disco libre", "GB", "Letra de la unidad (C)", "pc"}},
        {"red_bajada", {"Red: bajada", "", "", "pc"}},
        {"red_subida", {"Red: subida", "", "", "pc"}},
        {"bateria", {"Batería del portátil", "%", "", "pc"}},
        {"volumen", {"Volumen general", "%", "", "pc"}},
        {"volumen_app", {"Volumen de una app", "%", "Programa (spotify.exe)", "pc"}},
        {"micro", {"Micrófono silenciado", "", "", "pc"}},
        {"cancion", {"Canción que suena", "", "", "pc"}},
        {"app_activa", {"Programa delante", "", "", "pc"}},
        {"obs", {"Estado de OBS", "", "", "pc"}},
        {"ping", {"Ping a un servidor", "ms", "Dirección (" + PING_POR_DEFECTO + ")", "pc"}},
        {"encendido", {"Tiempo encendido", "", "", "pc"}},
        {"procesos", {"Programas abiertos", "", "", "pc"}},
        {"no_molestar", {"No molestar", "", "", "pc"}},
        {"tiempo", {"Temperatura de la calle", "°C", "", "pc"}},
        {"claude_hoy", {"Claude: tokens hoy", "", "", "pc"}},
        {"claude_bloque", {"Claude: bloque de 5 h", "", "", "pc"}},
        {"codex_hoy", {"ChatGPT / Codex: tokens hoy", "", "", "pc"}},
        {"codex_limite", {"ChatGPT / Codex: % del límite", "%", "", "pc"}},
        {"copilot_hoy", {"GitHub Copilot: tokens hoy", "", "", "pc"}},
        {"cs2_kills", {"CS2: kills de la partida", "", "", "pc"}},
        {"cs2_kd", {"CS2: kills / muertes", "", "", "pc"}},
        {"cs2_dinero", {"CS2: dinero", "$", "", "pc"}},
        {"hora", {"Hora", "", "", "tablet"}},
        {"fecha", {"Fecha", "", "", "tablet"}},
        {"cuenta_atras", {"Cuenta atrás a una fecha", "", "Fecha (2026-12-31)", "tablet"}},
        {"pomodoro", {"Pomodoro", "", "", "tablet"}},
    };
    return t;
}

const Variante* variante(std::string_view id) {
    for (const auto& [k, v] : VARIANTES())
        if (k == id) return &v;
    return nullptr;
}

Json lista() {
    Json r = Json::array();
    for (const auto& [id, v] : VARIANTES())
        r.push_back({{"id", id}, {"nombre", v.nombre}, {"unidad", v.unidad}, {"parametro", v.parametro}, {"origen", v.origen}});
    return r;
}

}  // namespace kestrin::en_vivo

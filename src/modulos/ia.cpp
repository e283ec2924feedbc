#include "modulos/ia.hpp"

#include "modulos/catalogo.hpp"

#include "plataforma/teclado.hpp"

namespace kestrin::ia {

const std::vector<std::pair<std::string, Destino>>& DESTINOS() {
    using V = std::vector<std::string>;
    static const std::vector<std::pair<std::string, Destino>> t = {
        {"claude", {"Claude (app)", "claude.exe", "Claude", V{"ctrl", "n"}, std::nullopt}},
        {"chatgpt", {"ChatGPT (app)", "ChatGPT.exe", "ChatGPT", V{"ctrl", "n"}, std::nullopt}},
        {"copilot", {"Copilot (app)", "Copilot.exe", "Copilot", std::nullopt, std::nullopt}},
        {"perplexity", {"Perplexity (app)", "Perplexity.exe", "Perplexity", std::nullopt, std::nullopt}},
        {"claude_web", {"Claude (web)", std::nullopt, std::nullopt, std::nullopt, "https://claude.ai/new"}},
        {"chatgpt_web", {"ChatGPT (web)", std::nullopt, std::nullopt, std::nullopt, "https://chatgpt.com/"}},
        {"gemini_web", {"Gemini (web)", std::nullopt, std::nullopt, std::nullopt, "https://gemini.google.com/app"}},
        {"copilot_web", {"Copilot (web)", std::nullopt, std::nullopt, std::nullopt, "https://copilot.microsoft.com/"}},
        {"perplexity_web", {"Perplexity (web)", std::nullopt, std::nullopt, std::nullopt, "https://www.perplexity.ai/"}},
    };
    return t;
}

const Destino* destino(std::string_view id) {
    for (const auto& [k, v] : DESTINOS())
        if (k == id) return &v;
    return nullptr;
}

Json disponibles() {
    Json r = Json::array();
    for (const auto& [id, d] : DESTINOS()) {
        if (d.exe && !(d.inicio && catalogo::app_inicio(*d.inicio))) continue;
        r.push_back({{"id", id}, {"nombre", d.nombre}});
    }
    return r;
}

// Prompts cannot be delivered from this build yet: the answers of a PC where
// the destination cannot be brought forward.
std::string pedir(const std::string& id, const std::string&, bool) {
    if (!plataforma::teclado::disponible()) return "Faltan las teclas (" + plataforma::teclado::componente() + ")";
    const Destino* d = destino(id);
    return "No pude poner " + (d ? d->nombre : id) + " delante";
}

}  // namespace kestrin::ia

/*
 * Keeps the fixed table of chat destinations and works from it: it finds the row for an id, lists
 * the rows this PC can offer and hands prompts over. A request looks up its row, copies it into a
 * claude_app order together with the texts to answer, and leaves the sending itself to that
 * module.
 */
#include "modulos/ia.hpp"

#include "modulos/catalogo.hpp"
#include "modulos/claude_app.hpp"

namespace kestrin::ia {

const std::vector<std::pair<std::string, Destino>>& DESTINOS() {
    using V = std::vector<std::string>;
    // Each row fills either `exe` or `web`, never both, and disponibles() tells apps from web
    // chats by `exe` alone. The table is static, so the pointers that destino() gives out stay
    // valid while the program runs.
    static const std::vector<std::pair<std::string, Destino>> t = {
        {"claude", {"Claude (app)", "claude.exe", "Claude", V{"ctrl", "n"}, std::nullopt}},
        {"chatgpt", {"ChatGPT (app)", "ChatGPT.exe", "ChatGPT", V{"ctrl", "n"}, std::nullopt}},
        {"copilot", {"Copilot (app)", "Copilot.exe", "Copilot", std::nullopt, std::nullopt}},
        {"perplexity", {"Perplexity (app)", "Perplexity.exe", "Perplexity", std::nullopt, std::nullopt}},
        {"claude_web", {"Claude (web)", std::nullopt, std::nullopt, std::nullopt, "https://claude.ai/new"}},
        {"chatgpt_web", {"ChatGPT (web)", std::nullopt, std::nullopt, std::nullopt, "https://chatgpt.com/"}},
        {"gemini_web", {"Gemini (web)", std::nullopt, std::nullopt, std::nullopt, "https://gemini.google.com/app"}},
        {"copilot_web", {"Copilot (web)", std::nullopt, std::nullopt, std::nullopt, "https://copilot.microsoft.com/"}},
        {"perplexity_web",
         {"Perplexity (web)", std::nullopt, std::nullopt, std::nullopt, "https://www.perplexity.ai/"}},
    };
    return t;
}

const Destino* destino(std::string_view id) {
    for (const auto& [k, v] : DESTINOS())
        if (k == id) return &v;
    return nullptr;
}

// "Claude (app)" gives "Claude"; a name without " (" comes back whole, because substr then takes
// everything.
std::string marca(const Destino& d) { return d.nombre.substr(0, d.nombre.find(" (")); }

Json disponibles() {
    Json r = Json::array();
    for (const auto& [id, d] : DESTINOS()) {
        // Web rows have no `exe`, so they skip the Start-menu lookup.
        if (d.exe && !(d.inicio && catalogo::app_inicio(*d.inicio))) continue;
        r.push_back({{"id", id}, {"nombre", d.nombre}});
    }
    return r;
}

std::string pedir(const std::string& id, const std::string& texto, bool enviar) {
    const Destino* d = destino(id);
    // The row "claude" must stay in the table, since this second result is used unchecked.
    if (d == nullptr) d = destino("claude");  // an id no table row has: the Claude app
    claude_app::detalle::Envio e;
    e.exe = d->exe;
    e.inicio = d->inicio;
    e.nuevo = d->nuevo;
    e.web = d->web;
    e.marca = marca(*d);
    e.sin_app = "No encuentro la app " + d->inicio.value_or("") + " en este PC";
    e.vacio = e.marca + " abierto";
    return claude_app::detalle::_enviar(e, texto, enviar);
}

}  // namespace kestrin::ia

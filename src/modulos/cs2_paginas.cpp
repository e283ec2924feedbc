// The game's pages: the section's page set, the catalogue of ready-made
// buttons, and what the pages open on the PC (the game, a saved server,
// the demos folder, web pages).
#include <cstdio>

#include "comun/azar.hpp"
#include "comun/valores.hpp"
#include "modulos/cs2.hpp"
#include "plataforma/abrir.hpp"

namespace kestrin::cs2 {

namespace {

// The button colours below are copied into the table of BOTONES() the first time that function
// runs, so its first call has to come after the globals of this file are initialised.
const std::string C_ = "#c77d1a";  // buying
const std::string G_ = "#5b6b7a";  // gear and settings
const std::string P_ = "#3d7a3a";  // maps and chat
const std::string A_ = "#2d6cdf";  // armour and tools

// Pages that only open in the browser: fixed sites, never fetched by the program.
const std::string STEAM_COMUNIDAD = "https://steamcommunity.com";
// None of these base addresses ends in a slash, because every use appends a path that starts with
// one.
const std::string FACEIT_DESARROLLO = "https://developers.faceit.com";
const std::string FACEIT_WEB = "https://www.faceit.com";
const std::string LEETIFY = "https://leetify.com";
const std::string YOUTUBE = "https://www.youtube.com";

const std::string EN_EL_NAVEGADOR = "Abierto en el navegador del PC";
// Answers both an index outside the list and an entry that fails its checks, so the tablet sees
// the same text in either case.
const std::string SIN_SERVIDOR = "Ese servidor ya no está";

// The search text of a link: every UTF-8 byte but letters, digits and _ . - ~ / as %XX.
std::string por_ciento(std::string_view texto) {
    std::string r;
    // The byte has to be unsigned: a negative char would be widened by %02X to eight digits, and
    // the buffer would keep only the first two. With it, "á" (bytes C3 A1) gives "%C3%A1" and a
    // blank gives "%20".
    for (unsigned char c : texto) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~' || c == '/') {
            r.push_back(static_cast<char>(c));
        } else {
            // Room for the percent sign, two hexadecimal digits and the closing zero that snprintf
            // writes.
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            r += b;
        }
    }
    return r;
}

// substr shortens the count when the text is shorter than the prefix, so a short or empty text
// compares unequal and needs no length check.
bool empieza(std::string_view s, std::string_view prefijo) { return s.substr(0, prefijo.size()) == prefijo; }

// Null becomes an empty text, so callers test only for empty; a number typed by hand in the
// settings still comes out as text.
std::string texto_de_campo(const Json& objeto, const char* clave) {
    const Json& v = valores::miembro(objeto, clave);
    return v.is_null() ? "" : valores::texto_de(v);
}

std::string conectar_servidor(const Json& config_cs2, std::int64_t indice) {
    const Json& lista = valores::miembro(config_cs2, "servidores");
    // The sign is tested before the cast to an unsigned type. With three saved servers, 0 to 2 are
    // accepted, while -1 and 3 get the refusal.
    if (!lista.is_array() || indice < 0 || static_cast<std::size_t>(indice) >= lista.size()) return SIN_SERVIDOR;
    const Json& s = lista[static_cast<std::size_t>(indice)];
    // A hand-edited entry is checked again: only what the settings would
    // accept goes into the link.
    const Json& direccion = valores::miembro(s, "direccion");
    const Json& nombre = valores::miembro(s, "nombre");
    const std::string clave = texto_de_campo(s, "clave");
    // The type test must stay first: get_ref throws when the value is not a string. The name only
    // needs to be non-null, since it is shown and never put in the link. An empty password goes
    // through the same check as any other.
    if (!direccion.is_string() || !detalle::direccion_valida(direccion.get_ref<const std::string&>()) ||
        nombre.is_null() || !detalle::contrasena_valida(clave))
        return SIN_SERVIDOR;
    std::string enlace = "steam://connect/" + direccion.get<std::string>();
    // The password is a further path segment, so without one the slash is left out too.
    if (!clave.empty()) enlace += "/" + clave;
    plataforma::abrir::abrir(enlace);
    return "Conectando a " + valores::texto_de(nombre) + "…";
}

// A saved link wins; otherwise one is built from the steamid, and with neither the user is told to
// fill it in.
std::string perfil(const std::string& que, const Json& config_cs2) {
    std::string enlace = texto_de_campo(valores::miembro(config_cs2, "perfiles"), que.c_str());
    // Clearing the link, instead of returning, lets the steamid fallback below still produce a
    // page.
    if (!empieza(enlace, "https://")) enlace.clear();  // a hand-edited link is not opened
    const std::string steamid = texto_de_campo(config_cs2, "steamid");
    if (enlace.empty() && !steamid.empty()) {
        if (que == "steam") enlace = STEAM_COMUNIDAD + "/profiles/" + steamid;
        else if (que == "leetify") enlace = LEETIFY + "/app/profile/" + steamid;
        else enlace = FACEIT_WEB + "/es/search?q=" + steamid;
    }
    if (enlace.empty()) return "Pon el enlace de tu perfil en 🎯⚙️";
    plataforma::abrir::web(enlace);
    return EN_EL_NAVEGADOR;
}

}  // namespace

// Each pair is a page title and its kind. The titles of kind "botones" must match the names in
// BOTONES() byte for byte, accents included, or botones_de returns an empty list for that page.
const std::vector<std::pair<std::string, std::string>>& PAGINAS() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"Partida", "cs2"},        {"Compras", "botones"},         {"Miras", "cs2_miras"},
        {"Juego", "botones"},      {"Práctica", "botones"},        {"Lineups", "cs2_lineups"},
        {"Chat y voz", "botones"}, {"Historial", "cs2_historial"}, {"Servidores", "cs2_servidores"},
    };
    return t;
}

// Each row holds icon, text, console command and colour. A semicolon joins several commands in one
// button, and marks such as {rifle} and {molotov} are passed on as written by botones_de. For
// incrementvar the numbers are minimum, maximum and step, so sensitivity stays between 0.1 and 10.
const std::vector<std::pair<std::string, std::vector<FilaBoton>>>& BOTONES() {
    static const std::vector<std::pair<std::string, std::vector<FilaBoton>>> t = {
        {"Compras",
         {
             {"🔫", "Rifle (AK / M4)", "buy {rifle}", C_},
             {"svg:cs2_crosshair", "AWP", "buy awp", C_},
             {"🔫", "Galil / FAMAS", "buy galilar; buy famas", C_},
             {"🔫", "Desert Eagle", "buy deagle", C_},
             {"🦺", "Chaleco", "buy vest", A_},
             {"svg:cs2_ct_emblem", "Chaleco + casco", "buy vesthelm", A_},
             {"\u2702\uFE0F", "Kit", "buy defuser", A_},
             {"💨", "Humo", "buy smokegrenade", G_},
             {"⚡", "Flash", "buy flashbang", G_},
             {"💥", "Granada", "buy hegrenade", G_},
             {"svg:cs2_flame", "Molotov", "buy {molotov}", G_},
             {"svg:cs2_c4", "Todas las granadas", "buy smokegrenade; buy flashbang; buy hegrenade; buy {molotov}", G_},
             {"💰", "Compra completa",
              "buy vesthelm; buy {rifle}; buy defuser; buy smokegrenade; buy flashbang; buy hegrenade; buy {molotov}",
              "#b8860b"},
         }},
        {"Juego",
         {
             {"📈", "Ver FPS", "toggle cl_showfps 0 1", A_},
             {"\U0001F5FA\uFE0F", "Zoom del radar", "toggle cl_radar_scale 0.4 0.7", A_},
             {"\U0001F5B1\uFE0F", "Sensibilidad \u2212", "incrementvar sensitivity 0.1 10 -0.1", G_},
             {"\U0001F5B1\uFE0F", "Sensibilidad +", "incrementvar sensitivity 0.1 10 0.1", G_},
             {"🔉", "Volumen \u2212", "incrementvar volume 0 1 -0.1", G_},
             {"🔊", "Volumen +", "incrementvar volume 0 1 0.1", G_},
             {"🤚", "Cambiar de mano", "switchhands", A_},
             {"\u23FA\uFE0F", "Grabar demo", "record kestrin", "#b03a2e"},
             {"\u23F9\uFE0F", "Parar demo", "stop", "#b03a2e"},
         }},
        {"Práctica",
         {
             {"\U0001F6E0\uFE0F", "Activar práctica", "practica", "#8e44ad"},
             {"\U0001F5FA\uFE0F", "Mirage", "map de_mirage", P_},
             {"\U0001F5FA\uFE0F", "Inferno", "map de_inferno", P_},
             {"\U0001F5FA\uFE0F", "Dust II", "map de_dust2", P_},
             {"\U0001F5FA\uFE0F", "Nuke", "map de_nuke", P_},
             {"\U0001F5FA\uFE0F", "Ancient", "map de_ancient", P_},
             {"\U0001F5FA\uFE0F", "Anubis", "map de_anubis", P_},
             {"\U0001F5FA\uFE0F", "Train", "map de_train", P_},
             {"\U0001F5FA\uFE0F", "Overpass", "map de_overpass", P_},
             {"👻", "Volar (noclip)", "noclip", A_},
             {"🔁", "Repetir granada", "sv_rethrow_last_grenade", A_},
             {"\U0001F32B\uFE0F", "Quitar humos", "ent_fire smokegrenade_projectile kill", A_},
             {"🤖", "Añadir bot", "bot_add", G_},
             {"🚫", "Quitar bots", "bot_kick", G_},
             {"🔄", "Reiniciar ronda", "mp_restartgame 1", G_},
         }},
        {"Chat y voz",
         {
             {"🤝", "gg", "say gg", P_},
             {"👏", "nice", "say_team nice", P_},
             {"🙏", "ty", "say_team ty", P_},
             {"💸", "¿Ecoplay?", "say_team eco?", P_},
             {"🔇", "Oír o no la voz", "toggle voice_enable 0 1", G_},
             {"svg:cs2_skull", "Silenciar enemigos", "toggle cl_mute_enemy_team 0 1", G_},
         }},
    };
    return t;
}

// Builds new buttons on every call, with new random ids, so two calls for one page never share
// state. The name is the untranslated title; an unknown one gives [].
Json botones_de(const std::string& nombre, const Traductor& tr) {
    // An empty translator leaves the text as it is.
    auto traducir = [&tr](const std::string& t) { return tr ? tr(t) : t; };
    auto id_nuevo = [] { return "c" + azar::hex(4, false); };
    Json r = Json::array();
    for (const auto& [pagina, filas] : BOTONES()) {
        if (pagina != nombre) continue;
        for (const auto& f : filas) {
            Json b = Json::object();
            b["id"] = id_nuevo();
            // Cut after translating, because the translated text may be longer than the original.
            // The command in "valor" is never translated.
            b["texto"] = valores::cortar(traducir(f.texto), 40);
            b["icono"] = f.icono;
            b["color"] = f.color;
            b["accion"] = "cs2";
            b["valor"] = f.comando;
            r.push_back(std::move(b));
        }
    }
    // This button is added by hand because a table row carries a single command, while a macro
    // needs a list of steps.
    if (nombre == "Chat y voz") {
        Json b = Json::object();
        b["id"] = id_nuevo();
        b["texto"] = traducir("Silenciar Discord y juego");
        b["icono"] = "🎧";
        b["color"] = "#5865f2";
        b["accion"] = "macro";
        // A macro keeps its work in "pasos", in order: first the keyboard shortcut, then the game
        // command.
        b["valor"] = "";
        b["pasos"] = Json::array({Json{{"accion", "atajo"}, {"valor", "ctrl+shift+m"}},
                                  Json{{"accion", "cs2"}, {"valor", "toggle voice_enable 0 1"}}});
        r.push_back(std::move(b));
    }
    return r;
}

// Returns the message to show, or an empty text when nothing was opened because the request is
// unknown. `indice` matters only for "servidor".
std::string abrir(const std::string& que, const Json& config_cs2, std::int64_t indice) {
    if (que == "juego") {
        plataforma::abrir::abrir("steam://rungameid/" + APP_ID);
        return "Abriendo CS2…";
    }
    if (que == "servidor") return conectar_servidor(config_cs2, indice);
    if (que == "demos") {
        auto cfg = carpeta_cfg();
        if (!cfg) return "No encuentro CS2 en este PC";
        // The folder opened is the one that contains cfg, not cfg itself.
        plataforma::abrir::abrir(cfg->parent_path().string());
        return "Abierta la carpeta de demos en el PC";
    }
    if (empieza(que, "buscar:")) {
        const std::u32string puntos = valores::a_puntos(que);
        // Skips the 7 characters of "buscar:" and keeps at most 53 more. Counting code points, not
        // bytes, avoids cutting an accented letter in half. "buscar:mirage" gives "mirage", so the
        // search becomes "cs2%20mirage%20lineups"; with nothing after the colon the search is
        // still made, without a term.
        const std::u32string trozo = puntos.size() > 7 ? puntos.substr(7, 53) : std::u32string();
        const std::string busqueda = "cs2 " + valores::de_puntos(trozo) + " lineups";
        plataforma::abrir::web(YOUTUBE + "/results?search_query=" + por_ciento(busqueda));
        return EN_EL_NAVEGADOR;
    }
    if (empieza(que, "clave_")) {
        if (que == "clave_steam") plataforma::abrir::web(STEAM_COMUNIDAD + "/dev/apikey");
        else if (que == "clave_faceit") plataforma::abrir::web(FACEIT_DESARROLLO + "/");
        else return "";
        return EN_EL_NAVEGADOR;
    }
    if (que == "privacidad") {
        plataforma::abrir::web(STEAM_COMUNIDAD + "/my/edit/settings");
        return EN_EL_NAVEGADOR;
    }
    // Only names listed in PERFILES() reach perfil, whose last branch would accept any text.
    for (const auto& p : PERFILES())
        if (que == p) return perfil(que, config_cs2);
    return "";
}

}  // namespace kestrin::cs2

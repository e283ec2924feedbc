// The handlers of the HTTP routes.
#include <algorithm>
#include <string>
#include <vector>

#include "comun/secretos.hpp"
#include "comun/valores.hpp"
#include "modulos/catalogo.hpp"
#include "modulos/conectar.hpp"
#include "modulos/cs2.hpp"
#include "modulos/cs2_lineups.hpp"
#include "modulos/iconos.hpp"
#include "modulos/idioma.hpp"
#include "modulos/https.hpp"
#include "modulos/mensajes.hpp"
#include "modulos/obs.hpp"
#include "comun/programa.hpp"
#include "modulos/red.hpp"
#include "modulos/ajustes.hpp"
#include "comun/documento.hpp"
#include "servidor/estado.hpp"
#include "servidor/estaticos.hpp"
#include "servidor/rutas.hpp"

namespace kestrin::servidor {

namespace {

Respuesta imagen(const std::optional<std::filesystem::path>& archivo) {
    if (!archivo) return Respuesta::vacia(404);
    Respuesta r = Respuesta::de_archivo(*archivo);
    r.poner("Content-Security-Policy", "sandbox");
    return r;
}

}  // namespace

Respuesta acerca() {
    Json a = Json::object();
    a["nombre"] = programa::NOMBRE_APP;
    a["version"] = programa::VERSION;
    a["autor"] = programa::AUTOR;
    a["copia"] = programa::COPIA;
    return Respuesta::json(200, a);
}

Respuesta inicio() {
    Respuesta r = estaticos::servir("panel", "index.html");
    if (r.estado == 404) throw std::runtime_error("Falta panel/index.html");
    r.archivo = programa::CARPETA() / "panel" / "index.html";
    return r;
}

Respuesta pagina_conectar(const Peticion& p) {
    if (!es_del_pc(p)) return Respuesta::texto(403, "Esta página solo se puede abrir en el PC.");
    Json config = documento::cargar_config();
    std::string lengua = idioma::elegido(config);
    bool segura = https::encendida(config);
    std::string html = conectar::pagina(
        red::direcciones(), segura ? programa::PUERTO_SEGURO() : programa::PUERTO(),
        valores::texto_de(valores::miembro(config, "clave")), programa::NOMBRE_APP,
        [&](const std::string& t) { return idioma::t(t, lengua); }, numero_conectadas(), segura);
    Respuesta r = Respuesta::texto(200, std::move(html));
    r.poner("Content-Type", "text/html; charset=utf-8");
    return r;
}

Respuesta icono(const std::string& boton, const std::string& catalogo) {
    if (!catalogo.empty()) {
        // Going through the catalogue and drawing an icon block: off the loop.
        Respuesta d;
        d.diferida = [catalogo] {
            auto item = catalogo::buscar(catalogo);
            std::optional<std::filesystem::path> archivo;
            if (item) archivo = iconos::icono_auto(*item);
            Respuesta r = imagen(archivo);
            if (archivo) r.poner("Cache-Control", "max-age=86400");
            return r;
        };
        d.descarga = true;
        return d;
    }
    const auto foto = documento::instantanea();
    const Json* datos = documento::buscar_boton(*foto, Json(boton));
    if (datos) {
        const Json& img = valores::miembro(*datos, "imagen");
        if (img == "subida") return imagen(iconos::icono_subido(boton));
        if (img == "auto") {
            Respuesta d;
            d.diferida = [registro = *datos] { return imagen(iconos::icono_auto(registro)); };
            // A web icon waits on the site.
            d.descarga = true;
            return d;
        }
    }
    return imagen(std::nullopt);
}

Respuesta foto_lineup(const std::string& ident) {
    auto archivo = cs2_lineups::archivo_foto(Json(ident));
    if (!archivo) return Respuesta::vacia(404);
    return Respuesta::de_archivo(*archivo);
}

Respuesta twitch_eventos(const Peticion& p, double desde) {
    if (!es_del_pc(p)) return Respuesta::json(403, Json{{"error", "solo en el PC"}});
    return Respuesta::json(200, eventos_twitch_desde(desde));
}

Respuesta cs2_gsi(const Peticion& p) {
    // Only the game on this PC posts here; the body of anyone else is not looked at.
    if (!es_del_pc(p)) return Respuesta::vacia(403);
    Json envio;
    try {
        envio = json::leer(p.cuerpo);
    } catch (const std::exception&) {
        return Respuesta::vacia(400);
    }
    // The document's snapshot: a post comes several times a second while a match runs.
    const auto foto = documento::instantanea();
    const Json& config = foto->doc();
    // A body or an `auth` block that is set but no object has no token to
    // look for: that is a fault of the request (500), and nothing is processed.
    static const Json vacio = Json::object();
    const Json& cuerpo = valores::vacio(envio) ? vacio : envio;
    if (!cuerpo.is_object()) throw ErrorValidacion("El envío del juego no es un objeto");
    const Json& auth = valores::vacio(valores::miembro(cuerpo, "auth")) ? vacio : cuerpo["auth"];
    if (!auth.is_object()) throw ErrorValidacion("El bloque auth del envío del juego no es un objeto");
    const Json& token = valores::miembro(config, "cs2_token");
    const Json& enviado = valores::miembro(auth, "token");
    if (valores::vacio(token) || !token.is_string() || !enviado.is_string() ||
        !secretos::iguales(enviado.get_ref<const std::string&>(), token.get_ref<const std::string&>()))
        return Respuesta::vacia(403);
    const Json& efectivos = foto->derivado<Json>("ajustes_efectivos", ajustes::leer);
    if (!valores::verdad(valores::miembro(efectivos, "funciones"), "cs2")) return Respuesta::vacia(403);

    // On the loop, one post at a time: the state, then the events it raised.
    Json estado = cs2::procesar(envio);
    std::vector<std::string> eventos = cs2::eventos();
    const Json juego = cs2::ajustes(config);
    if (!valores::verdad(juego, "bomba")) {
        // The tablets' copy only: the stored state keeps its timers.
        estado["bomba_queda"] = nullptr;
        estado["ronda_queda"] = nullptr;
    }
    const bool replay =
        valores::verdad(juego, "obs_ace") && std::find(eventos.begin(), eventos.end(), "ace") != eventos.end();
    Json obs_ajustes = config.contains("obs") ? config["obs"] : Json::object();
    auto terminar = [eventos = std::move(eventos), estado = std::move(estado), replay,
                     obs_ajustes = std::move(obs_ajustes)] {
        for (const auto& e : eventos) {
            // OBS's own failures come back as a text, which the game does not need.
            if (e == "ace" && replay) obs::ejecutar("obs_replay", "", obs_ajustes);
            else if (e == "fin") avisar_a_todas(mensajes::cs2_historial(cs2::historial()));
        }
        avisar_a_todas(mensajes::cs2(estado));
        return Respuesta::vacia(200);
    };
    if (!replay) return terminar();
    // Saving the replay waits for OBS: the rest of the post goes to a worker,
    // whose broadcasts still reach the tablets in this order.
    Respuesta r;
    r.diferida = std::move(terminar);
    return r;
}

}  // namespace kestrin::servidor

// The handlers of the HTTP routes.
#include <mutex>

#include "comun/valores.hpp"
#include "modulos/catalogo.hpp"
#include "modulos/conectar.hpp"
#include "modulos/cs2_lineups.hpp"
#include "modulos/iconos.hpp"
#include "modulos/idioma.hpp"
#include "modulos/https.hpp"
#include "comun/programa.hpp"
#include "modulos/red.hpp"
#include "modulos/ajustes.hpp"
#include "comun/documento.hpp"
#include "servidor/estado.hpp"
#include "servidor/rutas.hpp"
#include "servidor/web.hpp"

namespace kestrin::servidor {

namespace {

Respuesta imagen(const std::optional<std::filesystem::path>& archivo) {
    if (!archivo) return Respuesta::vacia(404);
    Respuesta r = Respuesta::de_archivo(*archivo);
    r.poner("Content-Security-Policy", "sandbox");
    return r;
}

std::mutex cerrojo_gsi;
std::function<void(const Json&)> receptor_gsi;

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
    auto archivo = programa::CARPETA() / "panel" / "index.html";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(archivo, ec))
        throw std::runtime_error("Falta panel/index.html");
    return Respuesta::de_archivo(archivo);
}

Respuesta pagina_conectar(const Peticion& p) {
    if (!es_del_pc(p)) return Respuesta::texto(403, "Esta página solo se puede abrir en el PC.");
    Json config = documento::cargar_config();
    std::string lengua = idioma::elegido(config);
    bool segura = https::encendida(config);
    std::string html = conectar::pagina(
        red::direcciones(), segura ? programa::PUERTO_SEGURO() : programa::PUERTO(), valores::texto_de(valores::miembro(config, "clave")),
        programa::NOMBRE_APP, [&](const std::string& t) { return idioma::t(t, lengua); }, numero_conectadas(), segura);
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
    if (!es_del_pc(p)) return Respuesta::vacia(403);
    Json envio;
    try {
        envio = json::leer(p.cuerpo);
    } catch (const std::exception&) {
        return Respuesta::vacia(400);
    }
    Json config = documento::cargar_config();
    const Json& token = valores::miembro(config, "cs2_token");
    const Json& enviado = valores::miembro(valores::miembro(envio, "auth"), "token");
    if (valores::vacio(token) || enviado != token) return Respuesta::vacia(403);
    if (!valores::verdad(valores::miembro(ajustes::leer(config), "funciones"), "cs2")) return Respuesta::vacia(403);
    std::function<void(const Json&)> receptor;
    {
        std::lock_guard g(cerrojo_gsi);
        receptor = receptor_gsi;
    }
    if (receptor) receptor(envio);
    return Respuesta::vacia(200);
}

void fijar_receptor_gsi(std::function<void(const Json&)> receptor) {
    std::lock_guard g(cerrojo_gsi);
    receptor_gsi = std::move(receptor);
}

}  // namespace kestrin::servidor

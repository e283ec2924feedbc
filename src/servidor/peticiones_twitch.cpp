/*
 * Runs the tablet's Twitch requests. An action or query first passes a check of its name and
 * switch, then a worker sends it through a Twitch client; queries answer with data, actions with a
 * notice. Signing in answers with a code and leaves a detached thread waiting for the approval,
 * whose outcome is broadcast to all tablets. The function that starts this wait is shared state
 * behind a mutex, so it can be replaced.
 */
#include "servidor/peticiones_twitch.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "comun/programa.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "modulos/mensajes.hpp"
#include "modulos/twitch.hpp"
#include "plataforma/abrir.hpp"
#include "servidor/config_tablet.hpp"
#include "servidor/estado.hpp"

namespace kestrin::servidor::peticiones_twitch {

namespace {

constexpr const char* APAGADA = "Esa función de Twitch está apagada (⚙️ de la página Twitch)";

// Names answered with data by `consulta`; other names go to `accion` and come back as a notice. A
// new query needs an entry here, one in NECESITA and a branch in `consulta`.
const std::set<std::string>& CONSULTAS() {
    static const std::set<std::string> t = {"estado", "categorias", "modos_chat", "prediccion_actual"};
    return t;
}

// The text of a message field: "" when it is missing or null.
std::string campo(const Json& m, const char* clave) {
    const Json& v = valores::miembro(m, clave);
    if (v.is_null()) return "";
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

// The field as the message carries it, or `defecto` when the key is missing.
Json o_bien(const Json& m, const char* clave, Json defecto) {
    // Only a missing key takes the default. {"segundos": null} is passed on as null, while a
    // message without `segundos` gives 30 for an announcement.
    return m.is_object() && m.contains(clave) ? m[clave] : defecto;
}

// A switch of the request: none (missing or null) lets the client switch over.
std::optional<bool> bandera(const Json& m, const char* clave) {
    const Json& v = valores::miembro(m, clave);
    if (v.is_null()) return std::nullopt;
    return valores::verdad(v);
}

Json datos(const std::string& que, Json valor) { return mensajes::twitch_datos(que, std::move(valor)); }

Json consulta(twitch::Twitch& c, const std::string& que, const Json& m) {
    if (que == "estado") return c.estado();
    if (que == "categorias") return c.buscar_categoria(campo(m, "texto"));
    if (que == "modos_chat") return c.modos_chat();
    // The last name has no test of its own, so a name added to CONSULTAS without a branch above
    // would be answered as "prediccion_actual".
    return c.prediccion_actual();
}

std::string accion(twitch::Twitch& c, const std::string& que, const Json& m) {
    if (que == "clip") return c.clip();
    if (que == "marcador") return c.marcador(campo(m, "texto"));
    if (que == "anuncio") return c.anuncio(o_bien(m, "segundos", 30));
    if (que == "titulo") return c.cambiar_canal(valores::miembro(m, "titulo"), valores::miembro(m, "categoria_id"));
    if (que == "encuesta" || que == "prediccion") {
        const Json& dadas = valores::miembro(m, "opciones");
        // A missing or empty choice list becomes an empty array, so the client gets an array in
        // that case too. Poll and prediction share this and differ in their default length, 60
        // against 120 seconds.
        const Json opciones = valores::verdad(dadas) ? dadas : Json::array();
        if (que == "encuesta") return c.encuesta(campo(m, "titulo"), opciones, o_bien(m, "segundos", 60));
        return c.prediccion(campo(m, "titulo"), opciones, o_bien(m, "segundos", 120));
    }
    if (que == "terminar_encuesta") return c.terminar_encuesta();
    if (que == "cerrar_prediccion") return c.cerrar_prediccion(campo(m, "id"), campo(m, "como"), campo(m, "ganadora"));
    if (que == "raid") return c.raid(campo(m, "canal"));
    if (que == "escudo") return c.escudo(bandera(m, "encender"));
    if (que == "modo_chat") return c.modo_chat(campo(m, "modo"), bandera(m, "encender"));
    if (que == "moderar") {
        const Json& s = valores::miembro(m, "segundos");
        // segundos_de is called only for a value that counts as true; a missing or null `segundos`
        // passes 0.
        return c.moderar(campo(m, "usuario_id"), valores::verdad(s) ? twitch::segundos_de(s) : 0);
    }
    // Whatever matches no branch is written to the chat. "escribir" is the one name meant to get
    // here, so a new action needs its branch above or its `texto` would be posted.
    return c.escribir(campo(m, "texto"));
}

// Twitch's refusals as their own notice; anything else as "no network".
template <class F>
Resultado guardado(F&& f) {
    try {
        return f();
    } catch (const ErrorValidacion& e) {
        return solo_aviso(e.what());
    } catch (const std::exception&) {
        return solo_aviso(twitch::SIN_RED);
    }
}

void lanzar_real(const Json& codigo) {
    // The thread outlives the request, so it holds its own copy of the code. An exception leaving
    // a thread's function ends the whole program, which is why the last handler catches
    // everything.
    std::thread([codigo] {
        try {
            const Json m = twitch::esperar_codigo(
                codigo, [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); });
            avisar_a_todas(m);
            // `listo` marks a successful sign-in. Only then has the configuration changed for the
            // tablets, and it is sent after the outcome itself.
            if (m.contains("listo")) avisar_a_todas(config_para_tablet(documento::instantanea()->doc()));
        } catch (const std::exception& e) {
            registro::error(std::string("Twitch: la espera de la conexión ha terminado: ") + e.what());
        } catch (...) {
            registro::error("Twitch: la espera de la conexión ha terminado");
        }
    }).detach();
}

// Guards the function held by `lanzar_espera`; take it before calling that, for reading as well as
// for replacing.
std::mutex cerrojo_espera;
detalle::LanzarEspera& lanzar_espera() {
    static detalle::LanzarEspera l = lanzar_real;
    return l;
}

}  // namespace

const Json& NECESITA() {
    // The JSON library makes an object of this list because each entry is a pair that starts with
    // a string; one entry of another shape would turn it into an array and break the lookups by
    // name. Several requests can share a switch: "categorias" is allowed whenever "titulo" is.
    static const Json t = {{"clip", "clip"},
                           {"marcador", "marcador"},
                           {"anuncio", "anuncio"},
                           {"titulo", "titulo"},
                           {"categorias", "titulo"},
                           {"encuesta", "encuestas"},
                           {"terminar_encuesta", "encuestas"},
                           {"prediccion", "predicciones"},
                           {"prediccion_actual", "predicciones"},
                           {"cerrar_prediccion", "predicciones"},
                           {"raid", "raid"},
                           {"escudo", "escudo"},
                           {"modos_chat", "modos_chat"},
                           {"modo_chat", "modos_chat"},
                           {"moderar", "moderar"},
                           {"escribir", "chat_escribir"},
                           {"estado", "estado"}};
    return t;
}

Resultado twitch_conectar(Tablet&, const Json&) {
    Json codigo;
    try {
        codigo = twitch::empezar_conexion();
    } catch (const ErrorValidacion& e) {
        return solo_aviso(e.what());
    } catch (const std::exception&) {
        return solo_aviso(twitch::SIN_RED);
    }
    // The tablet gets only the code and the address; the full `codigo` is kept for the wait.
    Resultado r = respuesta(mensajes::twitch_codigo(codigo["codigo"], codigo["url"]));
    // The wait starts once the code is on its way to the tablet.
    r.en_trabajador = [codigo] {
        detalle::LanzarEspera lanzar;
        {
            std::lock_guard g(cerrojo_espera);
            // Copied under the lock and called after its release, so a slow launch does not hold
            // up fijar_lanzar_espera.
            lanzar = lanzar_espera();
        }
        try {
            lanzar(codigo);
        } catch (const std::exception&) {
            return solo_aviso(twitch::SIN_RED);
        }
        return Resultado{};
    };
    return r;
}

Resultado twitch_desconectar(Tablet&, const Json&) {
    // A null value in place of the account is what forgets it.
    twitch::guardar_cuenta(Json());
    Resultado r;
    r.difundir_config = true;
    r.aviso = "Cuenta de Twitch desconectada";
    return r;
}

Resultado twitch_opciones(Tablet&, const Json& mensaje) {
    Json escrito;
    {
        // One read-modify-write: no other writer comes between.
        std::lock_guard g(archivos::bloqueo_documento());
        escrito = documento::cargar_config();
        // The validator gets the whole message and the current document. If it throws, the save
        // below is not reached and the guard frees the lock.
        escrito["twitch"] = twitch::validar_opciones(mensaje, escrito);
        documento::guardar_config(escrito);
    }
    Resultado r;
    r.difundir_config = true;
    r.config = std::move(escrito);
    return r;
}

Paso<std::string> preparar_twitch_chat_pc(Tablet&, const Json& mensaje) {
    const std::string canal = valores::minusculas(campo(mensaje, "canal"));
    // "Ab_9" is lowered to "ab_9" and passes with 4 characters; "ab" is too short and "a-bc" fails
    // on the hyphen. The name goes into a URL unescaped, so widening this set means adding
    // escaping there.
    bool bueno = canal.size() >= 3 && canal.size() <= 25;
    for (char c : canal) bueno = bueno && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!bueno) return {};
    return canal;
}

// Relies on the preparing step for `canal`, which it appends to the URL as it is.
Resultado twitch_chat_pc(Tablet&, const Json&, const std::string& canal) {
    // Starting the browser is a child process.
    plataforma::abrir::web("http://localhost:" + std::to_string(programa::PUERTO()) +
                           "/panel/chat_pc.html?canal=" + canal);
    return Resultado{};
}

Paso<std::string> preparar_twitch(Tablet&, const Json& mensaje) {
    const std::string que = campo(mensaje, "accion");
    const Json opciones = twitch::datos(documento::instantanea()->doc())["opciones"];
    // Must come before the lookup below: indexing a const JSON object with a missing key is
    // undefined. An unknown name ends in an empty step, a switched-off one in a notice.
    if (!NECESITA().contains(que)) return {};
    if (!opciones[NECESITA()[que].get<std::string>()].get<bool>()) return solo_aviso(APAGADA);
    return que;
}

Resultado twitch(Tablet&, const Json& mensaje, const std::string& que) {
    return guardado([&] {
        // Shared because the follow-up job below uses the same client after this function has
        // returned. That job also needs its own `guardado`, since the outer one no longer covers
        // it by then.
        auto c = std::make_shared<twitch::Twitch>(twitch::cliente());
        if (CONSULTAS().count(que)) return respuesta(datos(que, consulta(*c, que, mensaje)));
        Resultado r;
        r.aviso = accion(*c, que, mensaje);
        // The page shows the chat modes as the change left them.
        if (que == "modo_chat" || que == "escudo")
            r.en_trabajador = [c] { return guardado([&] { return respuesta(datos("modos_chat", c->modos_chat())); }); };
        return r;
    });
}

namespace detalle {

void fijar_lanzar_espera(LanzarEspera lanzar) {
    std::lock_guard g(cerrojo_espera);
    // An empty function restores the real launcher, so the stored one can be called without a
    // test.
    lanzar_espera() = lanzar ? std::move(lanzar) : LanzarEspera(lanzar_real);
}

}  // namespace detalle

}  // namespace kestrin::servidor::peticiones_twitch

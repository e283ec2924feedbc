/*
 * Turns a tablet's configuration request into a stored change and a Resultado that tells the
 * connection what to send. The change runs inside fallo_de, which makes a validation or document
 * error the notice and leaves early, so the broadcast and sync flags are set only after a save
 * that went through. The city is the exception: it asks the weather service first and then edits
 * the document itself under the document lock.
 */
#include "servidor/peticiones_config.hpp"

#include "modulos/mensajes.hpp"
#include "servidor/config_tablet.hpp"

#include <mutex>

#include "comun/archivos.hpp"
#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/idioma.hpp"
#include "modulos/paginas.hpp"
#include "modulos/tiempo.hpp"
#include "modulos/versiones.hpp"
#include "comun/documento.hpp"
#include "servidor/peticiones_config_campos.hpp"

namespace kestrin::servidor::peticiones_config {

Resultado guardar_paginas(const Json& mensaje) {
    Resultado r;
    if (auto fallo =
            fallo_de([&] { paginas::guardar(documento::ARCHIVO_CONFIG(), valores::miembro(mensaje, "paginas")); })) {
        r.aviso = "No se guardó: " + *fallo;
        return r;
    }
    r.difundir_config = true;
    r.aviso = "Guardado";
    return r;
}

Resultado ciudad(const Json& mensaje) {
    Resultado r;
    // Trimmed before the cut, so leading blanks don't use up the 80 characters.
    const std::string nombre = valores::cortar(valores::quitar_blancos(campo_texto(mensaje, "nombre", "")), 80);
    std::optional<Json> informe;
    try {
        // The result is dropped: the call matters here only for its exception, which ends in the
        // same notice as a failed report.
        tiempo::_coordenadas(nombre);
        // The report of this very city: a failed fetch must not store the
        // city with the last report of another one.
        informe = tiempo::informe_de(nombre);
    } catch (const std::exception&) {
        informe.reset();
    }
    if (!informe || valores::vacio(*informe)) {
        r.aviso = "No encuentro esa ciudad";
        return r;
    }
    Json escrito;
    {
        // The lock spans load, change and save, so that another writer taking it can't save in
        // between and have its change overwritten. The slow weather calls stay outside it.
        std::lock_guard g(archivos::bloqueo_documento());
        escrito = documento::cargar_config();
        escrito["ciudad"] = nombre;
        documento::guardar_config(escrito);
    }
    r.difundir_config = true;
    r.config = std::move(escrito);
    r.difundir.push_back(mensajes::tiempo(*informe));
    const Json& lugar = valores::miembro(*informe, "ciudad");
    // The place as the report names it, or the typed name when the report has none.
    r.aviso = "Ciudad: " +
              (lugar.is_null() ? nombre : (lugar.is_string() ? lugar.get<std::string>() : valores::texto_de(lugar)));
    return r;
}

Resultado ajustes(const Json& mensaje) {
    Resultado r;
    const Json& dados = valores::miembro(mensaje, "cambios");
    const Json cambios = valores::vacio(dados) ? Json::object() : dados;
    // fallo_de does not catch a type_error, so it is rethrown here as the kind that becomes a
    // notice.
    auto guardar = [&] {
        try {
            kestrin::ajustes::guardar(documento::ARCHIVO_CONFIG(), cambios);
        } catch (const Json::type_error& e) {
            // A value of the wrong JSON kind inside a change is a bad change too.
            throw ErrorValidacion(e.what());
        }
    };
    if (auto fallo = fallo_de(guardar)) {
        r.aviso = "No se guardó: " + *fallo;
        return r;
    }
    const Json& funciones = valores::miembro(cambios, "funciones");
    // Naming the switch is enough, whatever its value: {"cs2": false} asks for the sync as well,
    // since turning it off must also reach the game.
    r.sincronizar_cs2 = funciones.is_object() && funciones.contains("cs2");
    r.difundir_config = true;
    return r;
}

Resultado version(const Json& mensaje, bool hay_cs2) {
    Resultado r;
    auto poner = [&] {
        const std::string lengua = idioma::elegido(documento::instantanea()->doc());
        // `tr` holds its own copy of the language, so it borrows nothing from this lambda.
        auto tr = [lengua](const std::string& texto) { return idioma::t(texto, lengua); };
        versiones::poner(documento::ARCHIVO_CONFIG(), campo_texto(mensaje, "id", ""), hay_cs2, tr,
                         valores::verdad(mensaje, "a_mano"));
    };
    if (auto fallo = fallo_de(poner)) {
        r.aviso = *fallo;
        return r;
    }
    r.sincronizar_cs2 = true;
    r.difundir_config = true;
    return r;
}

Paso<bool> preparar_version(Tablet&, const Json&) {
    // The game's installation comes from the loop's own five-minute cache.
    return cs2_instalado();
}

Resultado version_pedida(Tablet&, const Json& mensaje, bool hay_cs2) { return version(mensaje, hay_cs2); }

}  // namespace kestrin::servidor::peticiones_config

#include "servidor/protocolo.hpp"

#include <string_view>
#include <unordered_map>

#include "comun/valores.hpp"
#include "servidor/peticiones_boton.hpp"
#include "servidor/peticiones_catalogo.hpp"
#include "servidor/peticiones_config.hpp"
#include "servidor/peticiones_cs2.hpp"
#include "servidor/peticiones_ia.hpp"
#include "servidor/peticiones_iconos.hpp"
#include "servidor/peticiones_obs.hpp"
#include "servidor/peticiones_perfiles.hpp"
#include "servidor/peticiones_twitch.hpp"
#include "servidor/peticiones_varias.hpp"
#include "servidor/peticiones_vistas.hpp"

namespace kestrin::servidor {

namespace {

// A handler that does all its work on a worker thread.
template <class F>
Manejador bloqueante(F f) {
    return [f](Tablet&, const Json& m) { return en_trabajador([f, &m] { return f(m); }); };
}

// The same, for a handler that uses the tablet's pending profile.
template <class F>
Manejador bloqueante_con_perfil(F f) {
    return [f](Tablet& t, const Json& m) { return en_trabajador([f, &t, &m] { return f(m, t.perfil_pendiente); }); };
}

}  // namespace

const std::vector<Entrada>& TIPOS() {
    namespace pc = peticiones_config;
    namespace pp = peticiones_perfiles;
    namespace pv = peticiones_vistas;
    namespace pt = peticiones_twitch;
    static const std::vector<Entrada> t = {
        {{"boton"}, peticiones_boton::boton},
        {{"vista"}, pv::vista},
        {{"sonidos"}, pv::sonidos},
        {{"sonidos_buscar"}, pv::sonidos_buscar},
        {{"sonido_tocar"}, pv::sonido_tocar},
        {{"sonido_parar"}, pv::sonido_parar},
        {{"sonido_enlace", "sonido_instalar", "sonido_subir", "sonido_borrar"}, pv::sonido_archivo},
        {{"sonidos_carpeta"}, pv::sonidos_carpeta},
        {{"micro_alternar"}, pv::micro_alternar},
        {{"volumen"}, pv::volumen},
        {{"volumen_app"}, pv::volumen_app},
        {{"silenciar_app"}, pv::silenciar_app},
        {{"musica"}, pv::musica},
        {{"cerrar_proceso"}, pv::cerrar_proceso},
        {{"guardar_paginas"}, bloqueante(pc::guardar_paginas)},
        {{"tema"}, bloqueante(pc::tema)},
        {{"ciudad"}, bloqueante(pc::ciudad)},
        {{"obs_escenas"}, peticiones_obs::obs_escenas},
        {{"catalogo"}, peticiones_catalogo::catalogo},
        {{"carpeta"}, peticiones_catalogo::carpeta},
        {{"icono_previa"}, peticiones_iconos::icono_previa},
        {{"subir_icono"}, peticiones_iconos::subir_icono},
        {{"twitch_conectar"}, pt::twitch_conectar},
        {{"twitch_desconectar"}, pt::twitch_desconectar},
        {{"twitch_opciones"}, pt::twitch_opciones},
        {{"twitch_chat_pc"}, pt::twitch_chat_pc},
        {{"twitch"}, pt::twitch},
        {{"obs"}, peticiones_obs::obs_peticion},
        {{"obs_opciones"}, peticiones_obs::obs_opciones},
        {{"perfil_ejemplos"}, bloqueante(pp::perfil_ejemplos)},
        {{"perfil_exportar"}, bloqueante(pp::perfil_exportar)},
        {{"perfil_abrir"}, bloqueante_con_perfil(pp::perfil_abrir)},
        {{"perfil_ejemplo_instalar"}, bloqueante(pp::perfil_ejemplo_instalar)},
        {{"asistente_hecho"}, bloqueante(pp::asistente_hecho)},
        {{"abrir_guia"}, bloqueante(pp::abrir_guia)},
        {{"perfil_instalar"}, bloqueante_con_perfil(pp::perfil_instalar)},
        {{"ajustes"}, bloqueante(pc::ajustes)},
        {{"version"}, peticiones_config::version_pedida},
        {{"cs2_comando"}, peticiones_cs2::comando},
        {{"cs2_probar"}, peticiones_cs2::probar},
        {{"cs2_copiar"}, peticiones_cs2::copiar},
        {{"cs2_estadisticas"}, peticiones_cs2::estadisticas},
        {{"cs2_cuentas"}, peticiones_cs2::cuentas},
        {{"cs2_mira_actual"}, peticiones_cs2::mira_actual},
        {{"cs2_poner_mira"}, peticiones_cs2::poner_mira},
        {{"cs2_abrir"}, peticiones_cs2::abrir},
        {{"cs2_lineups"}, peticiones_cs2::lineups},
        {{"cs2_lineup_guardar"}, peticiones_cs2::lineup_guardar},
        {{"cs2_lineup_borrar"}, peticiones_cs2::lineup_borrar},
        {{"cs2_captura"}, peticiones_cs2::captura},
        {{"cs2_historial"}, peticiones_cs2::historial},
        {{"cs2_ajustes"}, peticiones_cs2::ajustes},
        {{"uso_claude"}, peticiones_ia::uso_claude},
        {{"abrir_uso_claude"}, peticiones_ia::abrir_uso_claude},
        {{"cancelar_apagado"}, peticiones_varias::cancelar_apagado},
        {{"descargar_version"}, peticiones_varias::descargar_version},
        {{"pedir_pase"}, peticiones_varias::pedir_pase},
        {{"avisos_permiso"}, peticiones_varias::avisos_permiso},
        {{"aviso_windows"}, peticiones_varias::aviso_windows},
        {{"recargar"}, peticiones_varias::recargar},
    };
    return t;
}

const Entrada* elegir(const Json& mensaje) {
    // Exact text equality, so a lookup by name picks what the first equal
    // row in table order would.
    static const auto indice = [] {
        std::unordered_map<std::string_view, const Entrada*> i;
        for (const auto& e : TIPOS())
            for (const auto& tipo : e.tipos) i.emplace(tipo, &e);
        return i;
    }();
    const Json& t = valores::miembro(mensaje, "tipo");
    if (!t.is_string()) return nullptr;
    auto it = indice.find(t.get_ref<const std::string&>());
    return it == indice.end() ? nullptr : it->second;
}

}  // namespace kestrin::servidor

/*
 * Builds the table of request types and finds the row for a message. Four helpers wrap handlers of
 * different shapes into one signature, taking the tablet and the message, and mark each row with
 * the lane it runs in. Calling a row's function runs a loop handler at once; for the other lanes
 * it returns a `Resultado` whose `en_trabajador` holds the work still to do. `elegir` searches an
 * index built once from the table, which stays unchanged afterwards.
 */
#include "servidor/protocolo.hpp"

#include <string_view>
#include <type_traits>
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

// The rest of a request, for the connection to run once on a worker.
Resultado en_trabajador(std::function<Resultado()> trabajo) {
    // Nothing runs here: the function is only stored, and the connection runs it after applying
    // the rest of this result.
    Resultado r;
    r.en_trabajador = std::move(trabajo);
    return r;
}

// A row's part called with what it takes: the tablet and the message, the
// message and the tablet's pending profile, or the message alone.
template <class F>
Resultado llamar(const F& f, Tablet& t, const Json& m) {
    // The forms are tried in this order when compiling, and the last is the fallback, so a handler
    // that fits none of them fails to build. The pending profile is passed by reference, so what a
    // handler changes there stays with the tablet.
    if constexpr (std::is_invocable_v<const F&, Tablet&, const Json&>) return f(t, m);
    else if constexpr (std::is_invocable_v<const F&, const Json&, PerfilPendiente&>) return f(m, t.perfil_pendiente);
    else return f(m);
}

// A row whose handler runs on the event loop.
template <class F>
Entrada bucle(std::vector<std::string> tipos, F f) {
    // The handler runs inside this call, on the loop itself, so one that blocks would hold up
    // everything else the loop serves.
    return {std::move(tipos), Carril::BUCLE, [f](Tablet& t, const Json& m) { return llamar(f, t, m); }};
}

// A row whose handler runs on a worker thread.
template <class F>
Entrada trabajador(std::vector<std::string> tipos, F f) {
    return {std::move(tipos), Carril::TRABAJADOR,
            [f](Tablet& t, const Json& m) { return en_trabajador([f, &t, &m] { return llamar(f, t, m); }); }};
}

// A row whose handler runs in the downloads' lane (it waits on outside
// servers), or on a worker for the types `de_fuera` does not name.
template <class F>
Entrada descarga(std::vector<std::string> tipos, std::vector<std::string> de_fuera, F f) {
    // Only the counts are compared, so `de_fuera` must name types of this row, each once.
    // "icono_previa" has 1 of 1 and the row is a download; the sound row has 2 of 4, so it is
    // marked as a worker row and each message decides below. The sizes have to be read before both
    // lists are moved away.
    const Carril carril = de_fuera.size() == tipos.size() ? Carril::DESCARGA : Carril::TRABAJADOR;
    return {std::move(tipos), carril, [f, de_fuera = std::move(de_fuera)](Tablet& t, const Json& m) {
                Resultado r = en_trabajador([f, &t, &m] { return llamar(f, t, m); });
                const Json& tipo = valores::miembro(m, "tipo");
                // Sets the lane for this one message: "sonido_enlace" matches and turns `descarga`
                // on, while "sonido_borrar" matches nothing and leaves it off.
                for (const auto& d : de_fuera) r.descarga = r.descarga || tipo == d;
                return r;
            }};
}

// A row whose `revisar` runs on the event loop and, unless it gave the whole
// result, hands `hacer` on a worker what it found.
template <class R, class H>
Entrada repartida(std::vector<std::string> tipos, R revisar, H hacer) {
    return {std::move(tipos), Carril::REPARTIDA, [revisar, hacer](Tablet& t, const Json& m) {
                // `revisar` returns a variant: alternative 0 is a finished `Resultado`,
                // alternative 1 is the value that `hacer` needs.
                auto paso = revisar(t, m);
                // A finished result ends the request here, and `hacer` is not called.
                if (paso.index() == 0) return std::get<0>(std::move(paso));
                // The value is moved into the lambda because `paso` ends with this call.
                // `std::function` needs its target to be copyable, so that value must be copyable
                // too, and `hacer` receives it as const.
                return en_trabajador([hacer, &t, &m, p = std::get<1>(std::move(paso))] { return hacer(t, m, p); });
            }};
}

}  // namespace

// Returns the one table, built on the first call. To add a request, add a row with the helper that
// fits: `bucle` for quick work on the loop, `trabajador` for work that may block, `descarga` for
// waits on outside servers, and `repartida` when a check on the loop must come first.
const std::vector<Entrada>& TIPOS() {
    namespace pb = peticiones_boton;
    namespace pc = peticiones_config;
    namespace pp = peticiones_perfiles;
    namespace pv = peticiones_vistas;
    namespace pt = peticiones_twitch;
    namespace po = peticiones_obs;
    namespace pk = peticiones_catalogo;
    namespace pi = peticiones_iconos;
    namespace p2 = peticiones_cs2;
    namespace pa = peticiones_ia;
    namespace pz = peticiones_varias;
    // Static, so the rows keep their addresses for the life of the program. `elegir` hands out
    // pointers to them, and its index refers to their texts.
    static const std::vector<Entrada> t = {
        repartida({"boton"}, pb::preparar_boton, pb::boton),
        repartida({"vista"}, pv::preparar_vista, pv::vista),
        trabajador({"sonidos"}, pv::sonidos),
        trabajador({"sonidos_buscar"}, pv::sonidos_buscar),
        trabajador({"sonido_tocar"}, pv::sonido_tocar),
        trabajador({"sonido_parar"}, pv::sonido_parar),
        descarga({"sonido_enlace", "sonido_instalar", "sonido_subir", "sonido_borrar"},
                 {"sonido_enlace", "sonido_instalar"}, pv::sonido_archivo),
        trabajador({"sonidos_carpeta"}, pv::sonidos_carpeta),
        trabajador({"micro_alternar"}, pv::micro_alternar),
        trabajador({"volumen"}, pv::volumen),
        trabajador({"volumen_app"}, pv::volumen_app),
        trabajador({"silenciar_app"}, pv::silenciar_app),
        trabajador({"musica"}, pv::musica),
        trabajador({"cerrar_proceso"}, pv::cerrar_proceso),
        trabajador({"guardar_paginas"}, pc::guardar_paginas),
        trabajador({"tema"}, pc::tema),
        trabajador({"ciudad"}, pc::ciudad),
        repartida({"obs_escenas"}, po::preparar_obs_escenas, po::obs_escenas),
        trabajador({"catalogo"}, pk::catalogo),
        trabajador({"carpeta"}, pk::carpeta),
        descarga({"icono_previa"}, {"icono_previa"}, pi::icono_previa),
        trabajador({"subir_icono"}, pi::subir_icono),
        trabajador({"twitch_conectar"}, pt::twitch_conectar),
        trabajador({"twitch_desconectar"}, pt::twitch_desconectar),
        trabajador({"twitch_opciones"}, pt::twitch_opciones),
        repartida({"twitch_chat_pc"}, pt::preparar_twitch_chat_pc, pt::twitch_chat_pc),
        repartida({"twitch"}, pt::preparar_twitch, pt::twitch),
        repartida({"obs"}, po::preparar_obs_peticion, po::obs_peticion),
        trabajador({"obs_opciones"}, po::obs_opciones),
        trabajador({"perfil_ejemplos"}, pp::perfil_ejemplos),
        trabajador({"perfil_exportar"}, pp::perfil_exportar),
        trabajador({"perfil_abrir"}, pp::perfil_abrir),
        trabajador({"perfil_ejemplo_instalar"}, pp::perfil_ejemplo_instalar),
        trabajador({"asistente_hecho"}, pp::asistente_hecho),
        trabajador({"abrir_guia"}, pp::abrir_guia),
        trabajador({"perfil_instalar"}, pp::perfil_instalar),
        trabajador({"ajustes"}, pc::ajustes),
        repartida({"version"}, pc::preparar_version, pc::version_pedida),
        repartida({"cs2_comando"}, p2::preparar_comando, p2::comando),
        repartida({"cs2_probar"}, p2::preparar_probar, p2::probar),
        trabajador({"cs2_copiar"}, p2::copiar),
        repartida({"cs2_estadisticas"}, p2::preparar_estadisticas, p2::estadisticas),
        trabajador({"cs2_cuentas"}, p2::cuentas),
        trabajador({"cs2_mira_actual"}, p2::mira_actual),
        repartida({"cs2_poner_mira"}, p2::preparar_poner_mira, p2::poner_mira),
        repartida({"cs2_abrir"}, p2::preparar_abrir, p2::abrir),
        trabajador({"cs2_lineups"}, p2::lineups),
        trabajador({"cs2_lineup_guardar"}, p2::lineup_guardar),
        trabajador({"cs2_lineup_borrar"}, p2::lineup_borrar),
        trabajador({"cs2_captura"}, p2::captura),
        trabajador({"cs2_historial"}, p2::historial),
        trabajador({"cs2_ajustes"}, p2::ajustes),
        trabajador({"uso_claude"}, pa::uso_claude),
        repartida({"abrir_uso_claude"}, pa::preparar_abrir_uso_claude, pa::abrir_uso_claude),
        trabajador({"cancelar_apagado"}, pz::cancelar_apagado),
        trabajador({"descargar_version"}, pz::descargar_version),
        bucle({"pedir_pase"}, pz::pedir_pase),
        trabajador({"avisos_permiso"}, pz::avisos_permiso),
        bucle({"aviso_windows"}, pz::aviso_windows),
        bucle({"recargar"}, pz::recargar),
    };
    return t;
}

// Finds a row through a hash index instead of walking the table for each message. The pointer it
// returns belongs to the table and must not be deleted.
const Entrada* elegir(const Json& mensaje) {
    // Exact text equality, so a lookup by name picks what the first equal
    // row in table order would.
    static const auto indice = [] {
        // The keys are views of the strings inside the table, which is why the loops below take
        // references: a view of a copied row would dangle.
        std::unordered_map<std::string_view, const Entrada*> i;
        for (const auto& e : TIPOS())
            for (const auto& tipo : e.tipos) i.emplace(tipo, &e);
        return i;
    }();
    const Json& t = valores::miembro(mensaje, "tipo");
    // This test must come before `get_ref`, which throws on a value that is not a string. A
    // message like {"tipo": 5} therefore gives no row and no exception.
    if (!t.is_string()) return nullptr;
    auto it = indice.find(t.get_ref<const std::string&>());
    // The match is exact, case included: "volumen" finds its row, "Volumen" gives nullptr.
    return it == indice.end() ? nullptr : it->second;
}

}  // namespace kestrin::servidor

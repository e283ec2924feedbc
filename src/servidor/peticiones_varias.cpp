/*
 * Small requests that each pass straight to one module and wrap its result as a message or notice,
 * or send nothing back. They keep no state here.
 */
#include "servidor/peticiones_varias.hpp"

#include "comun/documento.hpp"
#include "comun/valores.hpp"
#include "modulos/avisos.hpp"
#include "modulos/conectar.hpp"
#include "modulos/mensajes.hpp"
#include "modulos/sistema.hpp"
#include "modulos/version_nueva.hpp"
#include "servidor/config_tablet.hpp"

namespace kestrin::servidor::peticiones_varias {

Resultado recargar(Tablet&, const Json&) { return respuesta(config_para_tablet(documento::instantanea()->doc())); }

Resultado pedir_pase(Tablet&, const Json&) { return respuesta(mensajes::pase(conectar::nuevo_pase())); }

Resultado cancelar_apagado(Tablet&, const Json&) { return solo_aviso(sistema::cancelar_apagado()); }

Resultado descargar_version(Tablet&, const Json&) {
    version_nueva::descargar();
    // Reached only when descargar returns; if it throws, this notice is not sent.
    return solo_aviso("Te la he abierto en el PC");
}

Resultado avisos_permiso(Tablet&, const Json&) {
    // Asked in a statement of its own because C++ leaves the order of call arguments open; this
    // way the permission comes before the list of apps.
    Json permiso = avisos::permiso(true);
    return respuesta(mensajes::avisos_info(std::move(permiso), avisos::apps_conocidas()));
}

Resultado aviso_windows(Tablet&, const Json& mensaje) {
    // Title and text are cut to 60 and 200 before they reach the desktop.
    sistema::aviso_windows(valores::cortar(valores::texto_de_miembro(mensaje, "titulo"), 60),
                           valores::cortar(valores::texto_de_miembro(mensaje, "texto"), 200));
    return {};
}

}  // namespace kestrin::servidor::peticiones_varias

#pragma once
// Small requests of the tablet: reload, a pairing pass, cancelling a
// shutdown, the newer version's download, notification access and a
// notice on the PC.
#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_varias {

// The configuration message again.
Resultado recargar(Tablet& tablet, const Json& mensaje);
// {tipo: "pase", pase}: a fresh one-time pass for another tablet.
Resultado pedir_pase(Tablet& tablet, const Json& mensaje);
// Cancels a pending shutdown or restart; its text as a notice.
Resultado cancelar_apagado(Tablet& tablet, const Json& mensaje);
// Opens the newer version's download page on the PC.
Resultado descargar_version(Tablet& tablet, const Json& mensaje);
// {tipo: "avisos_info", permiso, apps}; asking the desktop may take a moment.
Resultado avisos_permiso(Tablet& tablet, const Json& mensaje);
// Shows {titulo, texto} as a notice on the PC; answers nothing.
Resultado aviso_windows(Tablet& tablet, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_varias

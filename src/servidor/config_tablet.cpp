// Stand-in until the full configuration message is built: the pages and the
// theme, so that a paired tablet has something to draw.
#include "servidor/config_tablet.hpp"

#include "comun/valores.hpp"

namespace kestrin::servidor {

Json config_para_tablet(const Json& config) {
    Json m = Json::object();
    m["tipo"] = "config";
    m["paginas"] = valores::miembro(config, "paginas");
    m["tema"] = valores::miembro(config, "tema");
    return m;
}

}  // namespace kestrin::servidor

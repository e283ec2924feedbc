#pragma once
// The one result of every tablet request.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::servidor {

// What a request asks the connection to do once its handler returns, in
// this order: the game's synchronisation, the fresh ConfigTablet for every
// tablet, the other broadcasts, the replies, the notice.
struct Resultado {
    // Run the game link's synchronisation (on a worker) before anything is broadcast.
    bool sincronizar_cs2 = false;
    // Broadcast a fresh ConfigTablet to every connected tablet, the asking one included.
    bool difundir_config = false;
    // The document to build that ConfigTablet from; none: the document as it stands.
    std::optional<Json> config;
    // Further messages for every tablet, after the ConfigTablet, in order.
    std::vector<Json> difundir;
    // Replies for the asking tablet only, in order.
    std::vector<Json> enviar;
    // The notice for the asking tablet, sent last; "" sends nothing.
    std::string aviso;
    // Work that may block, still to do: it runs once on a worker thread and
    // its own result is applied after this one. The request table sets it
    // for the rows that run on a worker; a worker's part may set it again
    // for a next step that must follow what this result sends.
    std::function<Resultado()> en_trabajador;
    // That work waits on outside servers: it runs in the downloads' lane.
    bool descarga = false;
};

}  // namespace kestrin::servidor

#pragma once
// The daily check for a newer version on the update site.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::version_nueva {

// The address of the version document (127.0.0.1:N+2 in test instance N).
std::string URL();
// The download page.
std::string PAGINA();

// The newest version found that is newer than the running one, or "".
std::string nueva();
// Starts the thread "version" once: first check after 15 s, then daily.
void vigilar();
// One check; never raises; returns nueva() afterwards.
std::string mirar();
// Opens the download page in the PC's browser. Never raises: a browser that
// cannot be started is logged, and the callers go on as after a success.
void descargar();

// The numbers of a valid version without trailing zeros; none when invalid.
std::optional<std::vector<long>> numeros(std::string_view version);

}  // namespace kestrin::version_nueva

#pragma once
// The two application keys of outside services, fixed for a build.
#include <string>

namespace kestrin::claves_app {

// Key of the sound library's search service; empty switches sound search off.
const std::string& FREESOUND();
// Client id of the registered Twitch application; empty switches Twitch off.
// Read anew at every call: a test instance may change it while it runs.
std::string TWITCH_CLIENT_ID();

}  // namespace kestrin::claves_app

#pragma once
// The PC's network addresses by kind of link, and the USB tablet forwarder.
#include <functional>
#include <map>
#include <vector>
#include <set>
#include <string>

#include "comun/json.hpp"

namespace kestrin::red {

// The words that mark a virtual or otherwise unwanted adapter.
const std::vector<std::string>& VIRTUALES();

// The kind of one adapter from its name and description: "USB", "Wi-Fi",
// "Ethernet" or "Red".
std::string tipo(const std::string& nombre, const std::string& descripcion);

// The adapter descriptions (name → description + " " + media type), cached
// for an hour and refreshed at once when a new interface shows up or the
// last refresh gave nothing.
std::map<std::string, std::string> descripcion_adaptadores();

// Every IPv4 address of a live, non-virtual adapter (loopback and link-local
// left out) as DireccionRed {tipo, nombre, ip}: USB first, then Wi-Fi,
// Ethernet and the rest, the system's order within a kind.
Json direcciones();

// Starts the thread "adb" that maps `puerto` into every tablet attached by
// USB, when `adb` is found on the search path; else does nothing.
void vigilar_adb(int puerto);

// One pass of the forwarder: lists the devices and reverses the port into
// each one not in `hechos`; `hechos` becomes the listed devices that are
// served. A reversal that fails is tried again at the next pass.
void pasada_adb(int puerto, std::set<std::string>& hechos);

}  // namespace kestrin::red

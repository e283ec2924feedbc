/*
 * Describes the machine's network interfaces from two separate sources. interfaces walks the list
 * from getifaddrs and merges its entries by name into state and IPv4 addresses. adaptadores reads
 * /sys/class/net instead and returns compact JSON with a name, a description and a medium for each
 * adapter. Neither keeps state between calls, and a source that cannot be opened gives an empty
 * list.
 */
#include "plataforma/red.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "comun/json.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

using red::Interfaz;

namespace {

std::string leer_linea(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::string s;
    std::getline(f, s);
    return s;
}

class Red final : public red::Escritorio {
public:
    std::vector<Interfaz> interfaces() override {
        std::vector<Interfaz> r;
        ifaddrs* lista = nullptr;
        if (::getifaddrs(&lista) != 0) return r;
        // getifaddrs returns an entry per address, so one name can come several times. The map
        // holds positions in r, not pointers, because push_back may move the elements.
        std::map<std::string, std::size_t> indice;
        for (ifaddrs* a = lista; a; a = a->ifa_next) {
            if (a->ifa_name == nullptr) continue;
            std::string nombre = a->ifa_name;
            auto it = indice.find(nombre);
            if (it == indice.end()) {
                it = indice.emplace(nombre, r.size()).first;
                r.push_back(Interfaz{nombre, std::nullopt, {}});
            }
            Interfaz& i = r[it->second];
            // Up means both enabled by the administrator and running; an enabled port without a
            // cable normally lacks the second flag.
            i.arriba = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
            // An entry may have no address at all, and other families are passed over; the
            // interface stays listed with no IPv4.
            if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
                char b[INET_ADDRSTRLEN];
                auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
                if (inet_ntop(AF_INET, &sin->sin_addr, b, sizeof b)) i.ipv4.push_back(b);
            }
        }
        ::freeifaddrs(lista);
        return r;
    }

    std::optional<std::string> adaptadores() override {
        // What the kernel tells of each adapter: its driver (the bus for a USB
        // one) and the medium, in the shape of the desktop's adapter list.
        Json r = Json::array();
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/sys/class/net", ec), fin; !ec && it != fin; it.increment(ec)) {
            const auto carpeta = it->path();
            std::string descripcion;
            // A virtual adapter such as lo has no device folder. That is an expected case: its
            // links fail to read and it is still listed, with an empty description.
            auto driver = std::filesystem::read_symlink(carpeta / "device" / "driver", ec);
            if (!ec) descripcion = driver.filename().string();
            ec.clear();
            auto subsistema = std::filesystem::read_symlink(carpeta / "device" / "subsystem", ec);
            if (!ec && subsistema.filename() == "usb") descripcion = "USB Ethernet " + descripcion;
            ec.clear();
            // Wireless is tested first because those adapters also report type 1, the kernel's
            // Ethernet type. A bridge reports 1 too, but has no device behind it, so its empty
            // description leaves the medium empty.
            std::string medio;
            if (std::filesystem::exists(carpeta / "wireless", ec) || std::filesystem::exists(carpeta / "phy80211", ec))
                medio = "802.11";
            else if (leer_linea(carpeta / "type") == "1" && !descripcion.empty()) medio = "802.3";
            ec.clear();
            r.push_back(Json{
                {"Name", carpeta.filename().string()}, {"InterfaceDescription", descripcion}, {"MediaType", medio}});
        }
        return json::escribir_compacto(r);
    }
};

}  // namespace

red::Escritorio& red() {
    static Red r;
    return r;
}

}  // namespace kestrin::plataforma::en_linux

/*
 * Simulates a media player without sound: orders move each alias between opened, playing and
 * closed, and whether it still plays is worked out from the clock when asked. Only anotar writes
 * to the record; orden changes just the map.
 */
#include <map>
#include <optional>

#include "comun/json.hpp"
#include "comun/reloj.hpp"
#include "comun/valores.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"
#include "plataforma/reproductor.hpp"

namespace kestrin::plataforma::falsa {

using reproductor::Orden;

namespace {

class Reproductor final : public reproductor::Escritorio {
public:
    void anotar(const std::string& texto) override { registrar("mci", {{"orden", texto}}); }

    std::string orden(const Orden& o) override {
        switch (o.tipo) {
            case Orden::ABRIR:
                // Opening an alias again forgets when it was played, so it reports "stopped" until
                // the next TOCAR.
                abiertos_[o.alias] = std::nullopt;
                return "";
            case Orden::VOLUMEN:
                return "";
            case Orden::TOCAR: {
                auto it = abiertos_.find(o.alias);
                if (it != abiertos_.end()) it->second = reloj::ahora();
                return "";
            }
            case Orden::ESTADO: {
                auto it = abiertos_.find(o.alias);
                if (it == abiertos_.end()) return "";
                if (!it->second) return "stopped";
                const Json dura = valores::miembro(estado("reproductor"), "dura");
                const double d = dura.is_number() ? dura.get<double>() : 3.0;
                // With no "dura" in the state a sound lasts 3.0: played at 10.0, it is "playing"
                // at 12.9 and "stopped" at 13.0.
                return reloj::ahora() - *it->second < d ? "playing" : "stopped";
            }
            case Orden::CERRAR:
                abiertos_.erase(o.alias);
                return "";
        }
        return "";
    }

private:
    std::map<std::string, std::optional<double>> abiertos_;  // alias -> when it was played
};

}  // namespace

reproductor::Escritorio& reproductor() {
    // Never destroyed, so the map is still there for calls made while the program exits.
    static Reproductor* const r = new Reproductor;
    return *r;
}

}  // namespace kestrin::plataforma::falsa

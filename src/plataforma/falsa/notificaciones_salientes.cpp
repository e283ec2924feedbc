/*
 * Simulates desktop notifications: each one becomes an "aviso_pc" line in the record, or is
 * refused when the state lists that fault.
 */
#include "plataforma/notificaciones_salientes.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/fallos.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

namespace {

class NotificacionesSalientes final : public notificaciones_salientes::Escritorio {
public:
    bool mostrar(const notificaciones_salientes::Notificador&, const std::string& titulo,
                 const std::string& texto) override {
        // A simulated fault returns false instead of throwing, and leaves nothing in the record.
        if (falla("aviso_pc")) return false;
        registrar("aviso_pc", {{"titulo", titulo}, {"texto", texto}});
        return true;
    }
};

}  // namespace

notificaciones_salientes::Escritorio& notificaciones_salientes() {
    static NotificacionesSalientes a;
    return a;
}

}  // namespace kestrin::plataforma::falsa

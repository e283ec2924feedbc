/*
 * Shows a notice by calling the notifier that the caller hands in, and turns an empty notifier or
 * an exception thrown by it into a plain false.
 */
#include "plataforma/notificaciones_salientes.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

namespace {

class NotificacionesSalientes final : public notificaciones_salientes::Escritorio {
public:
    bool mostrar(const notificaciones_salientes::Notificador& icono, const std::string& titulo,
                 const std::string& texto) override {
        if (!icono) return false;
        try {
            // The body goes first here, the reverse of this method's own parameter order.
            icono(texto, titulo);
            return true;
        } catch (...) {
            return false;
        }
    }
};

}  // namespace

notificaciones_salientes::Escritorio& notificaciones_salientes() {
    static NotificacionesSalientes a;
    return a;
}

}  // namespace kestrin::plataforma::en_linux

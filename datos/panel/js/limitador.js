// A slider under a finger: its value goes to the PC at most every 100 ms and
// the last one always goes; while the finger holds it (and a moment after)
// the PC's pushed readings do not move it back.

export const INTERVALO = 100;
export const GRACIA = 1500;

export class Limitador {
  constructor(enviar, relojes) {
    this.enviar = enviar;
    this.relojes = relojes || {
      ahora: () => Date.now(),
      poner: (f, ms) => setTimeout(f, ms),
      quitar: (id) => clearTimeout(id),
    };
    this.controles = new Map();
  }

  control(clave) {
    if (!this.controles.has(clave)) {
      this.controles.set(clave, { sujeto: false, suelto_en: -Infinity, ultimo_envio: -Infinity, pendiente: undefined, espera: null });
    }
    return this.controles.get(clave);
  }

  coger(clave) {
    this.control(clave).sujeto = true;
  }

  soltar(clave) {
    const c = this.control(clave);
    c.sujeto = false;
    c.suelto_en = this.relojes.ahora();
  }

  // A new value from the finger.
  mover(clave, valor) {
    const c = this.control(clave);
    c.pendiente = valor;
    const ahora = this.relojes.ahora();
    const falta = c.ultimo_envio + INTERVALO - ahora;
    if (falta <= 0 && c.espera === null) {
      this.salir(clave, c, ahora);
    } else if (c.espera === null) {
      c.espera = this.relojes.poner(() => {
        c.espera = null;
        this.salir(clave, c, this.relojes.ahora());
      }, Math.max(0, falta));
    }
  }

  salir(clave, c, ahora) {
    if (c.pendiente === undefined) return;
    const v = c.pendiente;
    c.pendiente = undefined;
    c.ultimo_envio = ahora;
    this.enviar(clave, v);
  }

  // Whether a pushed reading may move this control now.
  libre(clave) {
    const c = this.controles.get(clave);
    if (!c) return true;
    if (c.sujeto || c.espera !== null) return false;
    return this.relojes.ahora() - Math.max(c.suelto_en, c.ultimo_envio) >= GRACIA;
  }
}

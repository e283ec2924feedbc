// Short notices (toasts), the confirmation dialog, vibration and the beep.
import { el, quitar } from './dom.js';

const DURACION = 4000;
const MAXIMO = 4;

export function crear_avisos(contenedor, t) {
  let dialogo = null;

  // A notice that says what one on screen already says takes its place.
  // `grupo` names notices that `quitar_grupo` takes away together.
  function toast(texto, opciones = {}) {
    if (!texto) return null;
    for (const otro of [...contenedor.children]) if (otro.dataset.texto === String(texto)) quitar(otro);
    const nodo = el('div', { class: 'toast', role: 'status', 'aria-live': 'polite', 'data-texto': String(texto) }, String(texto));
    if (opciones.grupo) nodo.dataset.grupo = opciones.grupo;
    if (opciones.accion) {
      nodo.appendChild(
        el('button', {
          type: 'button',
          class: 'toast-accion',
          on: {
            click: () => {
              quitar(nodo);
              opciones.accion.fn();
            },
          },
        }, opciones.accion.texto),
      );
    }
    contenedor.appendChild(nodo);
    while (contenedor.children.length > MAXIMO) quitar(contenedor.firstChild);
    setTimeout(() => quitar(nodo), opciones.duracion ?? DURACION);
    return nodo;
  }

  // The panel's own dialog: resolves true for «sí», false otherwise.
  function confirmar(texto, { si = t('Sí'), no = t('Cancelar') } = {}) {
    if (dialogo) dialogo.cerrar(false);
    return new Promise((resolver) => {
      const fondo = el('div', { class: 'fondo-dialogo' });
      const cerrar = (r) => {
        quitar(fondo);
        document.removeEventListener('keydown', tecla);
        if (dialogo && dialogo.fondo === fondo) dialogo = null;
        resolver(r);
      };
      const tecla = (e) => {
        if (e.key === 'Escape') cerrar(false);
      };
      const id = 'dialogo-texto';
      fondo.appendChild(
        el('div', { class: 'dialogo', role: 'alertdialog', 'aria-modal': 'true', 'aria-labelledby': id },
          el('p', { id }, String(texto)),
          el('div', { class: 'dialogo-botones' },
            el('button', { type: 'button', class: 'no', 'data-confirmar': 'no', on: { click: () => cerrar(false) } }, no),
            el('button', { type: 'button', class: 'si', 'data-confirmar': 'si', on: { click: () => cerrar(true) } }, si))),
      );
      // Only a touch that starts and ends on the backdrop dismisses it: the
      // click that follows the press which opened the dialog does not.
      let desde_fondo = false;
      fondo.addEventListener('pointerdown', (e) => { desde_fondo = e.target === fondo; });
      fondo.addEventListener('click', (e) => {
        if (e.target === fondo && desde_fondo) cerrar(false);
        desde_fondo = false;
      });
      document.addEventListener('keydown', tecla);
      document.body.appendChild(fondo);
      dialogo = { fondo, cerrar };
      fondo.querySelector('[data-confirmar=no]').focus();
    });
  }

  function quitar_grupo(grupo) {
    for (const n of [...contenedor.children]) if (n.dataset.grupo === grupo) quitar(n);
  }

  return { toast, confirmar, quitar_grupo };
}

export function vibrar(patron = [200, 100, 200]) {
  try {
    if (navigator.vibrate) navigator.vibrate(patron);
  } catch {}
}

let audio = null;

// A short beep made on the tablet: no sound file to fetch.
export function pitar() {
  try {
    const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Ctx) return;
    audio = audio || new Ctx();
    const osc = audio.createOscillator();
    const vol = audio.createGain();
    osc.frequency.value = 880;
    vol.gain.setValueAtTime(0.25, audio.currentTime);
    vol.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.6);
    osc.connect(vol).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + 0.6);
  } catch {}
}

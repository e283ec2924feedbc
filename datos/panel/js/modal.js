// A window over the panel for forms and pickers, and the wait for one reply
// of the PC. Several can be open at once (a picker above a form).
import { el, quitar } from './dom.js';

export function abrir_modal(titulo, cuerpo, { t = (x) => x, al_cerrar, clase = '', forma = 'div', atributos = {} } = {}) {
  let abierta = true;
  const cerrar = () => {
    if (!abierta) return;
    abierta = false;
    quitar(fondo);
    document.removeEventListener('keydown', tecla);
    if (al_cerrar) al_cerrar();
  };
  const tecla = (e) => {
    if (e.key === 'Escape' && fondo === [...document.querySelectorAll('.fondo-modal')].at(-1)) cerrar();
  };
  const caja = el(forma, { class: 'superpuesta modal ' + clase, role: 'dialog', 'aria-label': titulo, ...atributos },
    el('div', { class: 'superpuesta-cabeza' },
      el('h2', {}, titulo),
      el('button', { type: 'button', class: 'cerrar-superpuesta', 'aria-label': t('Cerrar'), on: { click: cerrar } }, '✕')),
    el('div', { class: 'superpuesta-cuerpo' }, cuerpo));
  const fondo = el('div', { class: 'fondo-superpuesta fondo-modal' }, caja);
  document.addEventListener('keydown', tecla);
  document.body.appendChild(fondo);
  return { caja, fondo, cerrar, abierta: () => abierta };
}

// The next message of `tipo` from the PC (that passes `filtro`), or null
// when none came within `ms`.
export function esperar_mensaje(conexion, tipo, { ms = 15000, filtro } = {}) {
  return new Promise((resolver) => {
    let off = () => {};
    const reloj = setTimeout(() => {
      off();
      resolver(null);
    }, ms);
    off = conexion.on(tipo, (m) => {
      if (filtro && !filtro(m)) return;
      clearTimeout(reloj);
      off();
      resolver(m);
    });
  });
}

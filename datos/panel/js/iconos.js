// A button's icon: its uploaded or automatic image, one of the panel's own
// drawings ("svg:" ids), or the emoji it names.
import { el, svg } from './dom.js';

const DIBUJOS = {
  cs2_crosshair: () => [
    svg('circle', { cx: 12, cy: 12, r: 7, fill: 'none', stroke: 'currentColor', 'stroke-width': 1.6 }),
    svg('path', { d: 'M12 1v6M12 17v6M1 12h6M17 12h6', stroke: 'currentColor', 'stroke-width': 1.6, 'stroke-linecap': 'round' }),
    svg('circle', { cx: 12, cy: 12, r: 1.4, fill: 'currentColor' }),
  ],
  cs2_ct_emblem: () => [
    svg('path', { d: 'M12 2l8 3v6c0 5-3.4 9.3-8 11-4.6-1.7-8-6-8-11V5z', fill: 'none', stroke: 'currentColor', 'stroke-width': 1.6, 'stroke-linejoin': 'round' }),
    svg('path', { d: 'M12 6l1.6 3.3 3.6.5-2.6 2.5.6 3.6L12 14.2l-3.2 1.7.6-3.6-2.6-2.5 3.6-.5z', fill: 'currentColor' }),
  ],
  cs2_flame: () => [
    svg('path', { d: 'M12 2c1 3.5 5 5.8 5 11a5 5 0 0 1-10 0c0-2.6 1.3-4.2 2.5-5.4.2 1.9 1 3 2 3.4C11 8 11.2 5 12 2z', fill: 'currentColor' }),
  ],
  cs2_c4: () => [
    svg('rect', { x: 3, y: 7, width: 18, height: 12, rx: 1.5, fill: 'none', stroke: 'currentColor', 'stroke-width': 1.6 }),
    svg('rect', { x: 6, y: 10, width: 7, height: 3.5, fill: 'currentColor' }),
    svg('path', { d: 'M15.5 10.5h3M15.5 13h3M15.5 15.5h3M7 4l2 3M17 4l-2 3', stroke: 'currentColor', 'stroke-width': 1.4, 'stroke-linecap': 'round' }),
  ],
  cs2_skull: () => [
    svg('path', { d: 'M12 2.5c-4.7 0-8 3.3-8 7.6 0 2.6 1.2 4.5 3 5.6V19h2.3v-2h1.4v2h2.6v-2h1.4v2H17v-3.3c1.8-1.1 3-3 3-5.6 0-4.3-3.3-7.6-8-7.6z', fill: 'currentColor' }),
    svg('circle', { cx: 8.8, cy: 10.5, r: 2, fill: 'var(--fondo-icono, #000)' }),
    svg('circle', { cx: 15.2, cy: 10.5, r: 2, fill: 'var(--fondo-icono, #000)' }),
  ],
};

export function dibujo(id) {
  const hacer = DIBUJOS[id];
  if (!hacer) return null;
  return svg('svg', { viewBox: '0 0 24 24', class: 'dibujo', 'aria-hidden': 'true', focusable: 'false' }, hacer());
}

function sin_imagen(boton) {
  const icono = typeof boton.icono === 'string' ? boton.icono : '';
  if (icono.startsWith('svg:')) return dibujo(icono.slice(4)) || el('span', { class: 'emoji' });
  return el('span', { class: 'emoji', 'aria-hidden': 'true' }, icono);
}

export function icono(boton) {
  const caja = el('span', { class: 'icono' });
  if (boton.imagen === 'auto' || boton.imagen === 'subida') {
    const img = el('img', { alt: '', draggable: 'false', decoding: 'async', loading: 'lazy', src: `/icono?boton=${encodeURIComponent(boton.id ?? '')}` });
    img.addEventListener('error', () => img.replaceWith(sin_imagen(boton)), { once: true });
    caja.appendChild(img);
  } else {
    caja.appendChild(sin_imagen(boton));
  }
  return caja;
}

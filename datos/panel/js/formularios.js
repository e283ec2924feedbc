// Small form pieces shared by the editor, the settings and the integration
// pages: a labelled field, a switch, a choice list. Texts go in as text.
// Also the cleaning of the PC's lists before they are drawn.
import { el } from './dom.js';

// A labelled control: <label><span>texto</span>control nota</label>.
export function campo(etiqueta, control, nota) {
  return el('label', { class: 'campo' }, el('span', { class: 'etiqueta-campo' }, etiqueta), control, nota ? el('span', { class: 'nota' }, nota) : null);
}

export function casilla(etiqueta, atributos = {}) {
  const caja = el('input', { type: 'checkbox', ...atributos });
  const nodo = el('label', { class: 'casilla' }, caja, etiqueta);
  nodo.caja = caja;
  return nodo;
}

// A <select> of [valor, texto] pairs with one chosen.
export function selector(opciones, elegido, atributos = {}) {
  const s = el('select', atributos);
  for (const [valor, texto] of opciones) {
    const o = el('option', { value: valor }, texto);
    if (String(valor) === String(elegido ?? '')) o.selected = true;
    s.appendChild(o);
  }
  return s;
}

export function boton(texto, fn, atributos = {}) {
  return el('button', { type: 'button', class: 'herramienta', ...atributos, on: { click: fn } }, texto);
}

// A section with a title, for the long settings views.
export function seccion(id, titulo, ...hijos) {
  return el('section', { class: 'seccion', 'data-seccion': id }, el('h3', {}, titulo), ...hijos);
}

// A whole number from a field, or null when it holds none.
export function entero(texto) {
  const t = String(texto ?? '').trim();
  return /^[+-]?\d+$/.test(t) ? Number(t) : null;
}

// A number from a field (decimals allowed), or null when it is empty or not one.
export function numero(texto) {
  const t = String(texto ?? '').trim();
  if (!t) return null;
  const n = Number(t.replace(',', '.'));
  return Number.isFinite(n) ? n : null;
}

// The entries of a list from the PC that are objects; anything else is no list.
export function objetos(lista) {
  return Array.isArray(lista) ? lista.filter((x) => x && typeof x === 'object' && !Array.isArray(x)) : [];
}

// A page whose view this panel does not draw yet.
import { el } from '../dom.js';

export function crear(ctx) {
  const elemento = el('div', { class: 'vista-pronto' }, el('p', { class: 'nada' }, ctx.t('Esta página todavía no se puede usar en este panel.')));
  return { elemento, vista: null, mostrar() {}, ocultar() {} };
}

// Choices shared by the first-run assistant and the settings: the editions
// as cards, and the theme gallery.
import { el, llenar } from '../dom.js';

// The editions the tablet may offer: the game ones only where the game is.
export function ediciones(config) {
  const l = Array.isArray(config?.versiones) ? config.versiones.filter((v) => v && typeof v.id === 'string') : [];
  return l.filter((v) => config?.cs2_instalado || (v.id !== 'cs2' && v.id !== 'cs2_obs'));
}

export function tarjetas_edicion(ctx, config, elegida, al_elegir) {
  return el('div', { class: 'tarjetas-edicion' }, ediciones(config).map((v) =>
    el('button', {
      type: 'button', class: 'tarjeta-edicion', 'data-version': v.id,
      'aria-pressed': v.id === elegida ? 'true' : 'false',
      on: { click: () => al_elegir(v.id) },
    },
    el('span', { class: 'icono-edicion', 'aria-hidden': 'true' }, String(v.icono ?? '')),
    el('span', { class: 'nombre' }, ctx.t(String(v.nombre ?? v.id))),
    el('span', { class: 'nota' }, ctx.t(String(v.texto ?? ''))))));
}

// One card per theme ("original" first) with a strip of its button colours.
export function galeria_temas(ctx, config, al_elegir) {
  const elegido = typeof config?.tema?.id === 'string' ? config.tema.id : 'original';
  const temas = [{ id: 'original', nombre: ctx.t('Original de Kestrin'), botones: ['#2d6cdf', '#16a085', '#8e44ad', '#c0392b'], variables: { '--fondo': '#07080d', '--texto': '#f3f6ff' } },
    ...(Array.isArray(config?.temas) ? config.temas.filter((x) => x && typeof x.id === 'string') : [])];
  const nodo = el('div', { class: 'galeria-temas' });
  llenar(nodo, temas.map((tm) => {
    const vars = tm.variables && typeof tm.variables === 'object' ? tm.variables : {};
    const muestra = el('span', { class: 'muestra-tema', 'aria-hidden': 'true' },
      ...(Array.isArray(tm.botones) ? tm.botones.slice(0, 4) : []).map((c) => {
        const s = el('span', { class: 'muestra-color' });
        s.style.background = String(c);
        return s;
      }));
    muestra.style.background = String(vars['--fondo'] ?? '#000');
    const tarjeta = el('button', {
      type: 'button', class: 'tarjeta-tema', 'data-tema': tm.id,
      'aria-pressed': tm.id === elegido ? 'true' : 'false',
      on: { click: () => al_elegir(tm.id) },
    }, muestra, el('span', { class: 'nombre' }, ctx.t(String(tm.nombre ?? tm.id))));
    return tarjeta;
  }));
  return nodo;
}

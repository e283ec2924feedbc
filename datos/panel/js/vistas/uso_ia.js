// The AI assistants' usage cards, asked for when the view opens.
import { el, llenar } from '../dom.js';

function cifra(n) {
  const x = Number(n);
  if (!Number.isFinite(x)) return '—';
  if (x >= 1e6) return (x / 1e6).toFixed(1) + ' M';
  if (x >= 1e3) return (x / 1e3).toFixed(1) + ' k';
  return String(Math.round(x));
}

export function crear(ctx) {
  const lista = el('div', { class: 'tarjetas-uso' }, el('p', { class: 'nada' }, ctx.t('Cargando…')));
  const elemento = el('div', { class: 'vista-uso' }, lista);

  ctx.conexion.on('uso_claude', (m) => {
    const tarjetas = Array.isArray(m.datos?.tarjetas) ? m.datos.tarjetas.filter((x) => x && typeof x === 'object') : [];
    if (tarjetas.length === 0) {
      llenar(lista, el('p', { class: 'nada' }, ctx.t('No encontré asistentes de IA en este PC')));
      return;
    }
    llenar(lista, tarjetas.map((c) =>
      el('div', { class: 'tarjeta-uso', 'data-ia': String(c.id ?? '') },
        el('div', { class: 'nombre' }, String(c.nombre ?? c.id ?? '')),
        c.error ? el('div', { class: 'nota' }, String(c.error)) : null,
        c.hoy !== undefined ? el('div', { class: 'cifra' }, ctx.t.f('Hoy: {} tokens', cifra(c.hoy))) : null,
        c.web ? el('button', { type: 'button', on: { click: () => ctx.conexion.enviar('abrir_uso_claude', { ia: String(c.id ?? '') }) } }, ctx.t('Ver el uso en el PC')) : null)));
  });

  return { elemento, vista: null, mostrar() { ctx.conexion.enviar('uso_claude'); }, ocultar() {} };
}

// The AI assistants' usage cards, asked for when the view opens: tokens of
// the last seven days, today and the week, Claude's 5-hour block, Codex's
// limits, the local model server's models, and each provider's usage page.
import { el, llenar } from '../dom.js';
import { objetos } from '../formularios.js';
import { cuantas } from '../traduccion.js';

// `x` with `cifras` decimals, rounded as the PC does: the exact value of the
// double, an exact tie to the even digit.
function decimales(x, cifras) {
  const largo = x.toFixed(20);
  const punto = largo.indexOf('.');
  const resto = largo.slice(punto + 1 + cifras);
  if (/^50*$/.test(resto)) {
    const corto = largo.slice(0, punto + 1 + cifras).replace(/\.$/, '');
    const ultimo = Number(corto.replace('.', '').at(-1));
    if (ultimo % 2 === 0) return cifras ? corto : corto.split('.')[0];
  }
  return x.toFixed(cifras);
}

// A token count as a short text: "999", "2 k", "1.2 M".
export function bonito(n) {
  const x = Number(n);
  if (!Number.isFinite(x)) return '—';
  if (x >= 1e6) return decimales(x / 1e6, 1) + ' M';
  if (x >= 1e3) return decimales(x / 1e3, 0) + ' k';
  return String(Math.round(x));
}

export function minutos_texto(m) {
  const n = Math.floor(Number(m));
  if (!Number.isFinite(n)) return '';
  if (n < 0) return '0 min';
  return n >= 60 ? `${Math.floor(n / 60)} h ${n % 60} min` : `${n} min`;
}

export function crear(ctx) {
  const lista = el('div', { class: 'tarjetas-uso' }, el('p', { class: 'nada' }, ctx.t('Cargando…')));
  const elemento = el('div', { class: 'vista-uso' }, lista);

  function barras(dias) {
    const l = Array.isArray(dias) ? dias.filter((d) => d && typeof d === 'object') : [];
    const max = Math.max(1, ...l.map((d) => Number(d.tokens) || 0));
    return el('div', { class: 'barras-uso', 'aria-hidden': 'true' }, l.map((d) => {
      const b = el('span', { class: 'barra-dia', title: `${d.dia}: ${bonito(d.tokens)}` });
      b.style.height = `${Math.max(2, Math.round(((Number(d.tokens) || 0) / max) * 100))}%`;
      return b;
    }));
  }

  function tarjeta(c) {
    const id = String(c.id ?? '');
    const partes = [el('div', { class: 'nombre' }, String(c.nombre ?? id))];
    if (c.solo_web) partes.push(el('p', { class: 'nota' }, ctx.t('Su uso se mira en su web.')));
    if (c.hoy !== undefined) {
      partes.push(el('div', { class: 'cifras-uso' },
        el('span', { class: 'cifra', 'data-uso': 'hoy' }, ctx.t.f('Hoy: {} tokens', bonito(c.hoy))),
        c.semana !== undefined ? el('span', { class: 'cifra', 'data-uso': 'semana' }, ctx.t.f('7 días: {} tokens', bonito(c.semana))) : null));
    }
    if (Array.isArray(c.dias)) partes.push(barras(c.dias));
    const ahora = c.ahora && typeof c.ahora === 'object' ? c.ahora : null;
    if (ahora) {
      partes.push(ahora.activo
        ? el('p', { class: 'bloque-uso', 'data-uso': 'bloque' }, '⏳ ', ctx.t(String(ahora.nombre ?? 'Bloque de 5 h')), ': ', `${bonito(ahora.tokens)} tokens`, ' · ', ctx.t.f('quedan {}', minutos_texto(ahora.minutos_quedan)))
        : el('p', { class: 'nota', 'data-uso': 'bloque' }, ctx.t('Sin bloque de 5 h en marcha')));
    }
    if (Array.isArray(c.limites)) {
      for (const l of objetos(c.limites)) {
        if (typeof l.porcentaje === 'number') {
          const barra = el('span', { class: 'relleno' });
          barra.style.width = `${Math.max(0, Math.min(100, l.porcentaje))}%`;
          partes.push(el('div', { class: 'limite-uso', 'data-uso': 'limite' },
            el('span', {}, ctx.t(String(l.nombre ?? '')), ': ', `${Math.round(l.porcentaje)} %`,
              typeof l.minutos_quedan === 'number' ? ' · ' + ctx.t.f('se renueva en {}', minutos_texto(l.minutos_quedan)) : ''),
            el('span', { class: 'barra-vida' }, barra)));
        } else if (l.texto !== undefined) {
          partes.push(el('p', { class: 'nota' }, ctx.t(String(l.nombre ?? 'Plan')), ': ', String(l.texto)));
        }
      }
    }
    const o = c.ollama && typeof c.ollama === 'object' ? c.ollama : null;
    if (o) {
      if (!o.abierto) partes.push(el('p', { class: 'nota', 'data-uso': 'ollama' }, ctx.t('Ollama no está abierto')));
      else {
        const cargados = Array.isArray(o.cargados) ? o.cargados.map((x) => String(x || '?')) : [];
        partes.push(el('p', { class: 'nota', 'data-uso': 'ollama' },
          cargados.length ? ctx.t.f('Cargados: {}', cargados.join(', ')) : ctx.t('Ningún modelo cargado'),
          ' · ', cuantas(ctx.t, Number(o.instalados) || 0, '1 modelo instalado', '{} modelos instalados')));
      }
    }
    if (c.error) partes.push(el('div', { class: 'nota' }, '⚠️ ', String(c.error)));
    if (c.web) partes.push(el('button', { type: 'button', 'data-abrir-uso': id, on: { click: () => ctx.conexion.enviar('abrir_uso_claude', { ia: id }) } }, '↗️ ' + ctx.t('Ver el uso en el PC')));
    return el('div', { class: 'tarjeta-uso', 'data-ia': id }, partes);
  }

  ctx.conexion.on('uso_claude', (m) => {
    const tarjetas = objetos(m.datos?.tarjetas);
    if (tarjetas.length === 0) {
      llenar(lista, el('p', { class: 'nada' }, ctx.t('No encontré asistentes de IA en este PC')));
      return;
    }
    llenar(lista, tarjetas.map(tarjeta));
  });

  return { elemento, vista: null, mostrar() { ctx.conexion.enviar('uso_claude'); }, ocultar() {} };
}

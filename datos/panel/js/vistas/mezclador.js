// The volume mixer: master volume, microphone and one row per program.
// The media view shows the same program rows.
import { el, llenar, texto } from '../dom.js';
import { Limitador } from '../limitador.js';

// The program rows of a `mesa` or `mezclador` message, cleaned.
export function filas(apps) {
  if (!Array.isArray(apps)) return [];
  const r = [];
  for (const a of apps) {
    if (!a || typeof a !== 'object' || typeof a.proceso !== 'string' || !a.proceso) continue;
    const v = Number(a.volumen);
    r.push({
      proceso: a.proceso,
      nombre: typeof a.nombre === 'string' && a.nombre ? a.nombre : a.proceso,
      volumen: Number.isFinite(v) ? Math.max(0, Math.min(100, Math.round(v))) : 0,
      silencio: !!a.silencio,
    });
  }
  return r;
}

// A general volume or microphone reading: a number 0..100, or null.
export function nivel_general(v) {
  return typeof v === 'number' && Number.isFinite(v) ? Math.max(0, Math.min(100, Math.round(v))) : null;
}

// The rows of programs, kept across pushes so that a finger is never disturbed.
export function crear_filas(ctx, limitador) {
  const elemento = el('div', { class: 'filas-apps' });
  const nodos = new Map();

  function nueva(f) {
    const clave = 'app:' + f.proceso;
    const rango = el('input', { type: 'range', min: 0, max: 100, step: 1, 'aria-label': f.nombre });
    const cifra = el('span', { class: 'cifra' });
    const mudo = el('button', { type: 'button', class: 'mudo', 'aria-label': ctx.t('Silenciar') });
    ligar_rango(rango, clave, limitador, (v) => texto(cifra, v + '%'));
    mudo.addEventListener('click', () => ctx.conexion.enviar('silenciar_app', { proceso: f.proceso }));
    const fila = el('div', { class: 'fila-mezcla', 'data-proceso': f.proceso }, el('span', { class: 'nombre' }), mudo, rango, cifra);
    return { fila, rango, cifra, mudo, clave, nombre: fila.querySelector('.nombre') };
  }

  function poner(lista) {
    const vistos = new Set();
    const orden = [];
    for (const f of filas(lista)) {
      vistos.add(f.proceso);
      let n = nodos.get(f.proceso);
      const recien = !n;
      if (recien) {
        n = nueva(f);
        nodos.set(f.proceso, n);
      }
      texto(n.nombre, f.nombre);
      texto(n.mudo, f.silencio ? '🔇' : '🔊');
      n.fila.classList.toggle('silenciada', f.silencio);
      if (recien || limitador.libre(n.clave)) {
        n.rango.value = String(f.volumen);
        texto(n.cifra, f.volumen + '%');
      }
      orden.push(n.fila);
    }
    for (const [p] of nodos) if (!vistos.has(p)) nodos.delete(p);
    if (orden.length === 0) llenar(elemento, el('p', { class: 'nada' }, ctx.t('Ningún programa está sonando')));
    else if (orden.some((n, i) => elemento.children[i] !== n) || elemento.children.length !== orden.length) llenar(elemento, orden);
  }

  return { elemento, poner };
}

// A range input driving a throttled value, held while touched.
export function ligar_rango(rango, clave, limitador, al_mover) {
  const coger = () => limitador.coger(clave);
  const soltar = () => {
    limitador.mover(clave, Number(rango.value));
    limitador.soltar(clave);
  };
  rango.addEventListener('pointerdown', coger);
  rango.addEventListener('touchstart', coger, { passive: true });
  rango.addEventListener('input', () => {
    al_mover(Number(rango.value));
    limitador.mover(clave, Number(rango.value));
  });
  rango.addEventListener('change', soltar);
  rango.addEventListener('pointerup', soltar);
  rango.addEventListener('touchend', soltar);
}

export function limitador_de_volumen(conexion) {
  return new Limitador((clave, valor) => {
    if (clave === 'general') conexion.enviar('volumen', { valor });
    else if (clave.startsWith('app:')) conexion.enviar('volumen_app', { proceso: clave.slice(4), valor });
  });
}

export function crear(ctx) {
  const limitador = ctx.limitador;
  const rango = el('input', { type: 'range', min: 0, max: 100, step: 1, 'aria-label': ctx.t('Volumen general') });
  const cifra = el('span', { class: 'cifra' }, '—');
  const general = el('div', { class: 'fila-mezcla general', 'data-control': 'general' },
    el('span', { class: 'nombre' }, ctx.t('Volumen general')), el('span', { class: 'mudo' }, '🔈'), rango, cifra);
  // The row answers for its slider too, so it can be driven as one control.
  Object.defineProperty(general, 'value', { get: () => rango.value, set: (v) => { rango.value = v; } });
  general.addEventListener('input', (e) => {
    if (e.target === general) {
      limitador.mover('general', Number(rango.value));
      limitador.soltar('general');
    }
  });
  ligar_rango(rango, 'general', limitador, (v) => texto(cifra, v + '%'));
  const micro = el('button', { type: 'button', class: 'fila-mezcla micro', 'data-control': 'micro' },
    el('span', { class: 'nombre' }, ctx.t('Micrófono')), el('span', { class: 'estado-micro' }, '—'));
  micro.addEventListener('click', () => ctx.conexion.enviar('micro_alternar'));
  const apps = crear_filas(ctx, limitador);
  const elemento = el('div', { class: 'vista-mezclador' }, general, micro, el('h3', {}, ctx.t('Programas')), apps.elemento);

  ctx.conexion.on('mesa', (m) => {
    const g = nivel_general(m.general);
    rango.disabled = g === null;
    general.classList.toggle('sin-dato', g === null);
    if (g === null) texto(cifra, ctx.t('No disponible'));
    else if (limitador.libre('general')) {
      rango.value = String(g);
      texto(cifra, g + '%');
    }
    const estado = micro.querySelector('.estado-micro');
    micro.disabled = m.micro !== true && m.micro !== false;
    micro.classList.toggle('silenciado', m.micro === true);
    micro.dataset.estado = m.micro === true ? 'silenciado' : m.micro === false ? 'activo' : 'ninguno';
    texto(estado, m.micro === true ? '🔇 ' + ctx.t('Silenciado') : m.micro === false ? '🎙️ ' + ctx.t('Activo') : ctx.t('No hay micrófono'));
    apps.poner(m.apps);
  });

  return { elemento, vista: 'mezclador', mostrar() {}, ocultar() {} };
}

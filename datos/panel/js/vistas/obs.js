// The OBS page: what OBS is doing, as the PC's snapshot shows it while the
// page is on screen, and its actions (scenes, studio mode, transitions,
// sources and their filters, audio, outputs, replay buffer, virtual camera,
// screenshot, profiles and collections). Going live or stopping is
// confirmed first while the page's switch asks for it.
import { el, llenar, texto } from '../dom.js';
import { Limitador } from '../limitador.js';
import { casilla, selector, campo, objetos } from '../formularios.js';

export const OPCIONES = [
  ['escenas', 'Escenas'], ['transiciones', 'Transiciones'], ['estudio', 'Modo estudio'], ['fuentes', 'Fuentes'],
  ['filtros', 'Filtros'], ['audio', 'Audio'], ['directo', 'Emitir'], ['confirmar_directo', 'Preguntar antes de emitir o parar'],
  ['grabar', 'Grabar'], ['replay', 'Búfer de repetición'], ['camara', 'Cámara virtual'], ['captura', 'Captura de pantalla'],
  ['perfiles', 'Perfiles y colecciones'], ['estado', 'Rendimiento'],
];

export function duracion(ms) {
  const s = Math.max(0, Math.floor(Number(ms) / 1000) || 0);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return `${h}:${String(m).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

// What of a snapshot changes the page's layout: everything but the clocks,
// the byte count and the performance figures, which are updated in place.
export function clave_foto(f) {
  if (!f || typeof f !== 'object') return '';
  const { estado, directo, grabar, ...resto } = f;
  const d = directo && typeof directo === 'object' ? { ...directo, ms: 0, bytes: 0 } : directo;
  const g = grabar && typeof grabar === 'object' ? { ...grabar, ms: 0 } : grabar;
  return JSON.stringify([resto, d, g, estado ? 1 : 0]);
}

// The OBS message to send for a page action.
export function mensaje_obs(accion, campos = {}) {
  return { accion, ...campos };
}

export function crear(ctx) {
  let foto = null;
  let mostrada = false;
  let filtros = null;
  let ver_opciones = false;
  let dibujada = null;
  const elemento = el('div', { class: 'vista-obs' });
  const volumenes = new Limitador((clave, valor) => ctx.conexion.enviar('obs', { accion: 'volumen', nombre: clave, valor }));

  const opciones = () => {
    const o = ctx.panel.config()?.obs?.opciones;
    return o && typeof o === 'object' ? o : {};
  };
  const obs = (accion, campos) => ctx.conexion.enviar('obs', mensaje_obs(accion, campos));

  async function salida(accion, encender, pregunta) {
    if ((accion === 'directo') && opciones().confirmar_directo !== false) {
      if (!(await ctx.avisos.confirmar(pregunta, { si: encender ? ctx.t('Sí, emitir') : ctx.t('Sí, parar') }))) return;
    }
    obs(accion, { encender });
  }

  function bloque(clase, titulo, ...hijos) {
    return el('section', { class: 'bloque-obs', 'data-obs': clase }, el('h3', {}, titulo), ...hijos);
  }

  function pintar() {
    if (!mostrada) return;
    const partes = [];
    partes.push(el('div', { class: 'herramientas' },
      el('button', { type: 'button', class: 'herramienta', 'data-obs-opciones': '', 'aria-pressed': ver_opciones ? 'true' : 'false', on: { click: () => { ver_opciones = !ver_opciones; pintar(); } } }, '⚙️ ' + ctx.t('Qué se ve en esta página'))));
    if (ver_opciones) partes.push(pintar_opciones());
    const f = foto;
    if (!f) {
      partes.push(el('p', { class: 'nada' }, ctx.t('Preguntando a OBS…')));
    } else if (!f.conectado) {
      partes.push(el('p', { class: 'nada', 'data-obs': 'motivo' }, '🎬 ', ctx.t(String(f.motivo ?? 'OBS no ha contestado. Prueba otra vez'))));
    } else {
      partes.push(pintar_salidas(f));
      if (Array.isArray(f.escenas)) partes.push(pintar_escenas(f));
      if (Array.isArray(f.transiciones)) partes.push(pintar_transiciones(f));
      if (Array.isArray(f.fuentes)) partes.push(pintar_fuentes(f));
      if (Array.isArray(f.audio)) partes.push(pintar_audio(f));
      if (Array.isArray(f.perfiles) || Array.isArray(f.colecciones)) partes.push(pintar_perfiles(f));
      if (f.estado && typeof f.estado === 'object') partes.push(pintar_estado(f.estado));
    }
    llenar(elemento, partes);
    dibujada = clave_foto(foto);
  }

  function pintar_opciones() {
    const o = opciones();
    return bloque('opciones', ctx.t('Funciones de la página OBS'), el('div', { class: 'lista-casillas' }, OPCIONES.map(([k, nombre]) => {
      const c = casilla(ctx.t(nombre), { 'data-obs-opcion': k });
      c.caja.checked = o[k] !== false;
      c.caja.addEventListener('change', () => ctx.conexion.enviar('obs_opciones', { opciones: { [k]: c.caja.checked } }));
      return c;
    })));
  }

  function pintar_salidas(f) {
    const o = opciones();
    const d = f.directo && typeof f.directo === 'object' ? f.directo : {};
    const g = f.grabar && typeof f.grabar === 'object' ? f.grabar : {};
    const botones = [];
    if (o.directo !== false) {
      botones.push(el('button', { type: 'button', class: 'salida' + (d.activo ? ' activa' : ''), 'data-obs-accion': 'directo', 'aria-pressed': d.activo ? 'true' : 'false',
        on: { click: () => salida('directo', !d.activo, d.activo ? ctx.t('¿Parar el directo?') : ctx.t('¿Empezar el directo?')) } },
      d.activo ? '⏹️ ' + ctx.t('Parar directo') : '🔴 ' + ctx.t('Emitir'),
      d.activo ? el('span', { class: 'cifra', 'data-tiempo': 'directo' }, ' ' + duracion(d.ms)) : null,
      d.reconectando ? el('span', { class: 'nota' }, ' ' + ctx.t('Reconectando…')) : null));
    }
    if (o.grabar !== false) {
      botones.push(el('button', { type: 'button', class: 'salida' + (g.activo ? ' activa' : ''), 'data-obs-accion': 'grabar', 'aria-pressed': g.activo ? 'true' : 'false', on: { click: () => obs('grabar', { encender: !g.activo }) } },
        g.activo ? '⏹️ ' + ctx.t('Parar grabación') : '⏺️ ' + ctx.t('Grabar'),
        g.activo ? el('span', { class: 'cifra', 'data-tiempo': 'grabar' }, ' ' + duracion(g.ms)) : null));
      if (g.activo) botones.push(el('button', { type: 'button', class: 'salida', 'data-obs-accion': 'pausa', on: { click: () => obs('pausa', { encender: !g.pausa }) } }, g.pausa ? '▶️ ' + ctx.t('Seguir grabando') : '⏸️ ' + ctx.t('Pausar')));
    }
    if (f.replay && typeof f.replay === 'object' && f.replay.hay) {
      botones.push(el('button', { type: 'button', class: 'salida' + (f.replay.activo ? ' activa' : ''), 'data-obs-accion': 'replay', on: { click: () => obs('replay', { encender: !f.replay.activo }) } },
        f.replay.activo ? '⏹️ ' + ctx.t('Apagar repetición') : '🔁 ' + ctx.t('Encender repetición')));
      if (f.replay.activo) botones.push(el('button', { type: 'button', class: 'salida', 'data-obs-accion': 'guardar_replay', on: { click: () => obs('guardar_replay') } }, '🎬 ' + ctx.t('Guardar repetición')));
    }
    if (f.camara && typeof f.camara === 'object' && f.camara.hay) {
      botones.push(el('button', { type: 'button', class: 'salida' + (f.camara.activo ? ' activa' : ''), 'data-obs-accion': 'camara', on: { click: () => obs('camara', { encender: !f.camara.activo }) } },
        f.camara.activo ? '📷 ' + ctx.t('Apagar cámara virtual') : '📷 ' + ctx.t('Encender cámara virtual')));
    }
    if (o.captura !== false) botones.push(el('button', { type: 'button', class: 'salida', 'data-obs-accion': 'captura', on: { click: () => obs('captura') } }, '📸 ' + ctx.t('Captura')));
    return bloque('salidas', ctx.t('Emisión y grabación'), el('div', { class: 'salidas' }, botones));
  }

  function pintar_escenas(f) {
    const estudio = el('button', { type: 'button', class: 'herramienta', 'data-obs-accion': 'estudio', 'aria-pressed': f.estudio ? 'true' : 'false', on: { click: () => obs('estudio', { encender: !f.estudio }) } },
      f.estudio ? ctx.t('Salir del modo estudio') : ctx.t('Modo estudio'));
    const o = opciones();
    const cabeza = el('div', { class: 'herramientas' }, o.estudio !== false ? estudio : null,
      f.estudio && o.estudio !== false ? el('button', { type: 'button', class: 'herramienta', 'data-obs-accion': 'pasar', on: { click: () => obs('pasar') } }, '➡️ ' + ctx.t('Pasar a programa')) : null);
    return bloque('escenas', ctx.t('Escenas'), cabeza, el('div', { class: 'rejilla-escenas' }, f.escenas.map((n) => {
      const nombre = String(n);
      const en_programa = nombre === f.actual;
      const en_previa = f.estudio && nombre === f.previa;
      return el('button', {
        type: 'button', class: 'escena' + (en_programa ? ' en-programa' : '') + (en_previa ? ' en-previa' : ''), 'data-escena': nombre,
        'aria-pressed': en_programa ? 'true' : 'false',
        on: { click: () => obs(f.estudio ? 'previa' : 'escena', { nombre }) },
      }, nombre, en_programa ? el('span', { class: 'nota' }, ' · ' + ctx.t('en directo')) : null, en_previa ? el('span', { class: 'nota' }, ' · ' + ctx.t('en previa')) : null);
    })));
  }

  function pintar_transiciones(f) {
    const s = selector(f.transiciones.map((n) => [String(n), String(n)]), f.transicion ?? '', { 'data-obs-accion': 'transicion', 'aria-label': ctx.t('Transición') });
    s.addEventListener('change', () => obs('transicion', { nombre: s.value }));
    const ms = el('input', { type: 'number', min: 50, max: 20000, step: 50, 'data-obs-accion': 'duracion', 'aria-label': ctx.t('Duración (ms)') });
    ms.value = f.duracion ?? '';
    ms.addEventListener('change', () => obs('duracion', { ms: Number(ms.value) }));
    return bloque('transiciones', ctx.t('Transición'), el('div', { class: 'form-linea' }, campo(ctx.t('Transición'), s), campo(ctx.t('Duración (ms)'), ms)));
  }

  function pintar_fuentes(f) {
    const o = opciones();
    const lista = objetos(f.fuentes);
    return bloque('fuentes', ctx.t('Fuentes'), lista.length ? el('div', { class: 'lista-fuentes' }, lista.map((x) => {
      const nombre = String(x.nombre ?? '');
      const filas = [
        el('button', { type: 'button', class: 'ojo', 'data-fuente': nombre, 'aria-pressed': x.visible ? 'true' : 'false', disabled: o.fuentes === false,
          on: { click: () => obs('fuente', { escena: String(x.escena ?? ''), id: x.id, encender: !x.visible }) } }, x.visible ? '👁️' : '🚫'),
        el('span', { class: 'nombre' + (x.grupo ? ' en-grupo' : '') }, nombre),
        o.filtros !== false ? el('button', { type: 'button', class: 'herramienta', 'data-filtros': nombre, on: { click: () => {
          filtros = { fuente: nombre, lista: null };
          obs('filtros', { nombre });
          pintar();
        } } }, '✨ ' + ctx.t('Filtros')) : null,
      ];
      const caja = el('div', { class: 'fila-proceso fila-fuente' }, filas);
      if (filtros && filtros.fuente === nombre) {
        caja.appendChild(el('div', { class: 'filtros' }, filtros.lista === null ? el('span', { class: 'nota' }, ctx.t('Cargando…'))
          : filtros.lista.length ? filtros.lista.map((fl) => {
            const c = casilla(String(fl.nombre ?? ''), { 'data-filtro': String(fl.nombre ?? '') });
            c.caja.checked = !!fl.activo;
            c.caja.addEventListener('change', () => {
              fl.activo = c.caja.checked;
              obs('filtro', { nombre, filtro: String(fl.nombre ?? ''), encender: c.caja.checked });
            });
            return c;
          }) : el('span', { class: 'nota' }, ctx.t('Esta fuente no tiene filtros'))));
      }
      return caja;
    })) : el('p', { class: 'nada' }, ctx.t('Esta escena no tiene fuentes')));
  }

  function pintar_audio(f) {
    const lista = objetos(f.audio);
    return bloque('audio', 'Audio', lista.length ? el('div', { class: 'filas-apps' }, lista.map((a) => {
      const nombre = String(a.nombre ?? '');
      const rango = el('input', { type: 'range', min: 0, max: 100, step: 1, 'aria-label': nombre });
      const v = Math.max(0, Math.min(100, Math.round(Number(a.volumen) || 0)));
      const cifra = el('span', { class: 'cifra' }, typeof a.db === 'number' ? `${a.db.toFixed(1)} dB` : '-∞ dB');
      rango.value = String(v);
      const coger = () => volumenes.coger(nombre);
      const soltar = () => {
        volumenes.mover(nombre, Number(rango.value));
        volumenes.soltar(nombre);
      };
      rango.addEventListener('pointerdown', coger);
      rango.addEventListener('input', () => volumenes.mover(nombre, Number(rango.value)));
      rango.addEventListener('change', soltar);
      rango.addEventListener('pointerup', soltar);
      const mudo = el('button', { type: 'button', class: 'mudo', 'data-silencio': nombre, 'aria-pressed': a.silencio ? 'true' : 'false', 'aria-label': ctx.t('Silenciar'),
        on: { click: () => obs('silencio', { nombre, encender: !a.silencio }) } }, a.silencio ? '🔇' : '🔊');
      return el('div', { class: 'fila-mezcla' + (a.silencio ? ' silenciada' : ''), 'data-audio': nombre }, el('span', { class: 'nombre' }, nombre), mudo, rango, cifra);
    })) : el('p', { class: 'nada' }, ctx.t('OBS no tiene audio')));
  }

  function pintar_perfiles(f) {
    const partes = [];
    if (Array.isArray(f.perfiles)) {
      const s = selector(f.perfiles.map((n) => [String(n), String(n)]), f.perfil ?? '', { 'data-obs-accion': 'perfil', 'aria-label': ctx.t('Perfil') });
      s.addEventListener('change', () => obs('perfil', { nombre: s.value }));
      partes.push(campo(ctx.t('Perfil'), s));
    }
    if (Array.isArray(f.colecciones)) {
      const s = selector(f.colecciones.map((n) => [String(n), String(n)]), f.coleccion ?? '', { 'data-obs-accion': 'coleccion', 'aria-label': ctx.t('Colección de escenas') });
      s.addEventListener('change', () => obs('coleccion', { nombre: s.value }));
      partes.push(campo(ctx.t('Colección de escenas'), s));
    }
    return bloque('perfiles', ctx.t('Perfiles'), el('div', { class: 'form-linea' }, partes));
  }

  function pintar_estado(e) {
    const cifra = (etiqueta, valor) => el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, etiqueta), el('span', { class: 'cifra' }, valor));
    const n = (x) => (typeof x === 'number' && Number.isFinite(x) ? x : null);
    const perdidos = n(e.perdidos) !== null && n(e.total) ? `${e.perdidos} / ${e.total}` : String(e.perdidos ?? '—');
    const lentos = n(e.lentos) !== null && n(e.lentos_total) ? `${e.lentos} / ${e.lentos_total}` : String(e.lentos ?? '—');
    return bloque('estado', ctx.t('Rendimiento'), el('div', { class: 'datos-obs' },
      cifra('FPS', String(e.fps ?? '—')),
      cifra('CPU', e.cpu === undefined || e.cpu === null ? '—' : `${e.cpu} %`),
      cifra(ctx.t('Disco libre'), e.disco_gb === undefined || e.disco_gb === null ? '—' : `${e.disco_gb} GB`),
      cifra(ctx.t('Fotogramas perdidos'), perdidos),
      cifra(ctx.t('Fotogramas lentos'), lentos)));
  }

  ctx.conexion.on('obs_pagina', (m) => {
    if (!m.datos || typeof m.datos !== 'object' || Array.isArray(m.datos)) return;
    const igual = clave_foto(m.datos) === dibujada;
    foto = m.datos;
    if (!mostrada) return;
    // The same layout: only the clocks and figures change, so a finger on a
    // button or a slider is never disturbed by the page being rebuilt.
    const ocupado = [...volumenes.controles.keys()].some((k) => !volumenes.libre(k));
    if (igual || ocupado) {
      for (const [k, v] of [['directo', foto.directo], ['grabar', foto.grabar]]) {
        const nodo = elemento.querySelector(`[data-tiempo="${k}"]`);
        if (nodo && v && typeof v === 'object') texto(nodo, ' ' + duracion(v.ms));
      }
      const viejo = elemento.querySelector('[data-obs="estado"]');
      if (viejo && foto.estado && typeof foto.estado === 'object') viejo.replaceWith(pintar_estado(foto.estado));
      return;
    }
    pintar();
  });
  ctx.conexion.on('obs_filtros', (m) => {
    if (!filtros || String(m.fuente ?? '') !== filtros.fuente) return;
    filtros.lista = objetos(m.lista);
    pintar();
  });
  ctx.conexion.on('config', () => {
    if (mostrada) setTimeout(pintar, 0);
  });

  return {
    elemento,
    vista: 'obs',
    mostrar() {
      mostrada = true;
      pintar();
    },
    ocultar() {
      mostrada = false;
    },
  };
}

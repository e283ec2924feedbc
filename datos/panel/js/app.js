// The panel: pairing, the connection's state, the page tabs, the theme, the
// live values and the views. Other parts of the panel plug their page types
// and overlays in through `panel.registrar_vista`; those and the editor load
// once the first page is on screen (or when asked for first), so that the
// grid waits for none of their code.
import { el, llenar, texto, quitar } from './dom.js';
import { Conexion, credenciales_del_navegador, pase_de_la_direccion, url_del_pc } from './protocolo.js';
import { crear_traductor, elegir_idioma } from './traduccion.js';
import { paginas_visibles, pagina_de_app } from './botones.js';
import { tema_elegido, aplicar, noche_ahora, brillo_noche } from './tema.js';
import { crear_avisos } from './avisos.js';
import { crear_tablet } from './tablet.js';
import { limitador_de_volumen } from './vistas/mezclador.js';
import * as v_botones from './vistas/botones.js';
import * as v_mezclador from './vistas/mezclador.js';
import * as v_musica from './vistas/musica.js';
import * as v_avisos from './vistas/avisos_pc.js';
import * as v_tiempo from './vistas/tiempo.js';

const raiz = document.documentElement;
const t = crear_traductor();
const cred = credenciales_del_navegador();

pase_de_la_direccion(cred);

export const conexion = new Conexion({
  url: url_del_pc(),
  credenciales: cred,
});

const estado = { config: null, tema: tema_elegido({}), valores: {}, visibles: [], actual: null, superpuesta: null };

// Page types and overlays: a factory each, made once per language. Those
// not needed to show the first page come with the rest of the code.
const fabricas = new Map([
  ['botones', v_botones.crear],
  ['mezclador', v_mezclador.crear],
  ['musica', v_musica.crear],
  ['avisos', v_avisos.crear],
  ['tiempo', v_tiempo.crear],
]);
const instancias = new Map();
// Views made at every build whether shown or not (they listen for messages).
const siempre = new Set();
let desenganches = [];
let editor = null;
let crear_editor = null;
let crear_pronto = null;
const tras_config = [];
// Messages heard before the parts loaded later were there, handed to the
// views those parts make at every build (alerts, the game's state).
let atrasados = [];
let reproducir = null;

const ctx_base = {};

function vista(tipo) {
  const clave = fabricas.has(tipo) ? tipo : 'pronto:' + tipo;
  if (!instancias.has(clave)) {
    const crear = fabricas.get(tipo) || crear_pronto;
    instancias.set(clave, crear(ctx_base));
  }
  return instancias.get(clave);
}

// ---- The frame ----

let marco = null;

function construir() {
  for (const off of desenganches) off();
  desenganches = [];
  instancias.clear();
  const pestanas = el('nav', { class: 'pestanas', role: 'tablist', 'aria-label': t('Páginas') });
  const contenido = el('main', { class: 'contenido', id: 'contenido' });
  const avisos_caja = el('div', { class: 'caja-avisos' });
  const banda = el('div', { class: 'banda-conexion', hidden: true });
  const version = el('div', { class: 'banda-version', hidden: true });
  const reloj = el('button', { type: 'button', class: 'chip', hidden: true, 'aria-label': t('Temporizadores'), on: { click: () => abrir('temporizadores') } }, '⏱️');
  const campana = el('button', { type: 'button', class: 'chip campana', 'aria-label': t('Notificaciones del PC'), on: { click: () => abrir('avisos') } }, '🔔');
  const lapiz = el('button', { type: 'button', class: 'chip', 'data-editar': '', 'aria-label': t('Editar las páginas'), on: { click: () => cargar_resto().then((listo) => listo && editor?.alternar()) } }, '✏️');
  // It names the view it opens: [data-vista=ajustes] first finds this button,
  // and the sections inside the open view after it.
  const rueda = el('button', { type: 'button', class: 'chip', 'data-abrir': 'ajustes', 'data-vista': 'ajustes', 'aria-label': t('Ajustes'), on: { click: () => abrir('ajustes') } }, '⚙️');
  const extras = el('div', { class: 'extras' }, reloj, campana, lapiz, rueda);
  const cabecera = el('header', { class: 'cabecera' }, pestanas, extras);
  const noche = el('div', { class: 'velo-noche', 'aria-hidden': 'true' });
  const emparejar = el('section', { class: 'emparejar', hidden: true });
  quitar(marco?.todo);
  const todo = el('div', { class: 'marco' }, banda, version, cabecera, contenido, avisos_caja, noche, emparejar);
  document.body.appendChild(todo);
  quitar(document.getElementById('arranque'));
  marco = { todo, pestanas, contenido, banda, version, reloj, campana, extras, noche, emparejar };

  Object.assign(ctx_base, {
    t,
    avisos: crear_avisos(avisos_caja, t),
    panel,
    conexion: {
      on: (tipo, fn) => {
        const off = conexion.on(tipo, fn);
        desenganches.push(off);
        for (const m of reproducir ?? []) {
          if (m.tipo !== tipo) continue;
          try {
            fn(m);
          } catch (e) {
            console.error(e);
          }
        }
        return off;
      },
      enviar: (tipo, campos) => conexion.enviar(tipo, campos),
    },
  });
  ctx_base.limitador = limitador_de_volumen(conexion);
  if (!ctx_base.tablet) ctx_base.tablet = crear_tablet(ctx_base);
  // An edit in progress survives the rebuild (a change of language).
  const en_curso = editor?.en_curso() ?? null;
  if (crear_editor) hacer_editor(en_curso);
  for (const tipo of siempre) vista(tipo);

  const tiempo = vista('tiempo');
  extras.insertBefore(tiempo.chip, reloj);
  campana.appendChild(vista('avisos').contador);
}

function hacer_editor(en_curso) {
  const { pestanas, contenido } = marco;
  editor = crear_editor(ctx_base, {
    pestanas,
    contenido,
    pagina_actual: () => estado.actual,
    al_entrar: () => {
      cerrar();
      if (vista_en_pantalla) vista_en_pantalla.ocultar();
      vista_en_pantalla = null;
      conexion.enviar('vista', { valor: 'botones' });
    },
    al_salir: (indice) => {
      if (!estado.config) return;
      estado.visibles = paginas_visibles(estado.config);
      estado.actual = estado.visibles.some((v) => v.indice === indice) ? indice : estado.visibles[0]?.indice ?? null;
      dibujar_pestanas();
      mostrar_pagina(estado.actual);
    },
  });
  if (en_curso) editor.entrar(en_curso.actual, en_curso.borrador);
}

// The style sheet of the views that come with the rest, in force before any
// of them shows; one that did not load goes, to be asked for again.
function estilos_del_resto() {
  return new Promise((listo, fallo) => {
    const hoja = el('link', { rel: 'stylesheet', href: '/panel/estilo_ajustes.css' });
    hoja.addEventListener('load', listo, { once: true });
    hoja.addEventListener('error', () => {
      quitar(hoja);
      fallo(new Error('No se pudieron cargar los estilos del panel'));
    }, { once: true });
    document.head.appendChild(hoja);
  });
}

// The editor and the parts plugged in by `puesta.js`, loaded once; true
// when they are there. A load that failed (the PC went away) is tried again
// at the next configuration or request.
let resto = null;
function cargar_resto() {
  resto ??= Promise.all([
    estilos_del_resto(),
    import('./vistas/editor.js'),
    import('./puesta.js'),
    import('./vistas/sonidos.js'),
    import('./vistas/procesos.js'),
    import('./vistas/uso_ia.js'),
    import('./vistas/pronto.js'),
  ]).then(([, ed, puesta, sonidos, procesos, uso, pronto]) => {
    fabricas.set('sonidos', sonidos.crear);
    fabricas.set('procesos', procesos.crear);
    fabricas.set('uso_ia', uso.crear);
    crear_pronto = pronto.crear;
    crear_editor = ed.crear_editor;
    if (marco) hacer_editor(null);
    const antes = new Set(siempre);
    // The music and the mixer hear their messages from now on, with those
    // the first page did not wait for played back to them.
    siempre.add('musica');
    siempre.add('mezclador');
    puesta.montar(panel);
    reproducir = atrasados;
    try {
      if (marco) for (const tipo of siempre) if (!antes.has(tipo)) vista(tipo);
    } finally {
      reproducir = null;
      atrasados = null;
    }
    return true;
  }, (e) => {
    console.warn(e);
    resto = null;
    return false;
  });
  return resto;
}
conexion.on('*', (m) => {
  if (atrasados && atrasados.length < 1000) atrasados.push(m);
});

// ---- Pages ----

function dibujar_pestanas() {
  llenar(marco.pestanas, estado.visibles.map(({ indice, pagina }) =>
    el('button', {
      type: 'button',
      role: 'tab',
      class: 'pestana',
      'data-pagina': indice,
      'aria-selected': indice === estado.actual ? 'true' : 'false',
      on: { click: () => mostrar_pagina(indice) },
    }, String(pagina.nombre ?? ''))));
}

let vista_en_pantalla = null;

function mostrar_pagina(indice) {
  const v = estado.visibles.find((x) => x.indice === indice) || estado.visibles[0];
  if (!v) {
    estado.actual = null;
    llenar(marco.contenido, el('p', { class: 'nada' }, t('No hay páginas que mostrar')));
    return;
  }
  estado.actual = v.indice;
  for (const b of marco.pestanas.children) b.setAttribute('aria-selected', b.dataset.pagina === String(v.indice) ? 'true' : 'false');
  const tipo = v.pagina.tipo || 'botones';
  if (!fabricas.has(tipo) && !crear_editor) {
    cargar_resto().then((listo) => {
      if (listo && estado.actual === v.indice && !editor?.activo()) mostrar_pagina(v.indice);
    });
    return;
  }
  const nueva = vista(tipo);
  if (vista_en_pantalla && vista_en_pantalla !== nueva) vista_en_pantalla.ocultar();
  vista_en_pantalla = nueva;
  llenar(marco.contenido, nueva.elemento);
  marco.contenido.dataset.tipo = tipo;
  nueva.mostrar(v.pagina);
  decir_vista();
  if (!estado.dibujada) {
    estado.dibujada = true;
    try {
      performance.mark('kestrin:pagina');
    } catch {}
  }
}

// Tells the PC which view is on show, so that it pushes the right lists.
function decir_vista() {
  const sobre = estado.superpuesta?.vista?.vista;
  if (sobre) {
    conexion.enviar('vista', { valor: sobre });
    return;
  }
  const v = estado.visibles.find((x) => x.indice === estado.actual);
  if (!v) return;
  const tipo = v.pagina.tipo || 'botones';
  conexion.enviar('vista', { valor: vista_en_pantalla?.vista || tipo });
}

// ---- Overlays ----

const TITULOS = {
  procesos: 'Programas abiertos',
  uso_ia: 'Uso de la IA',
  avisos: 'Notificaciones del PC',
  tiempo: 'El tiempo',
  temporizadores: 'Temporizadores',
};
const TITULOS_PROPIOS = new Map();

function vista_temporizadores() {
  const lista = el('div', { class: 'lista-temporizadores' });
  const pintar = () => {
    const activos = ctx_base.tablet.activos();
    if (activos.length === 0) {
      llenar(lista, el('p', { class: 'nada' }, t('No hay temporizadores en marcha')));
      return;
    }
    llenar(lista, activos.map((a) =>
      el('div', { class: 'fila-proceso' },
        el('span', { class: 'nombre' }, a.tipo === 'pomodoro' ? 'Pomodoro' : a.nombre || t(a.tipo === 'cronometro' ? 'Cronómetro' : 'Temporizador')),
        el('span', { class: 'cifra' }, a.texto),
        el('button', { type: 'button', on: { click: () => { a.reiniciar(); pintar(); refrescar_tablet(); } } }, t('Reiniciar')))));
  };
  return { elemento: lista, vista: null, mostrar: pintar, ocultar() {}, tic: pintar };
}

export function abrir(nombre, datos = null) {
  if (nombre !== 'temporizadores' && !fabricas.has(nombre) && !crear_editor) {
    cargar_resto().then((listo) => listo && abrir(nombre, datos));
    return;
  }
  cerrar();
  const v = nombre === 'temporizadores' ? vista_temporizadores() : vista(nombre);
  const titulo = t(TITULOS_PROPIOS.get(nombre) || TITULOS[nombre] || nombre);
  const caja = el('div', { class: 'superpuesta', role: 'dialog', 'aria-label': titulo, 'data-superpuesta': nombre },
    el('div', { class: 'superpuesta-cabeza' },
      el('h2', {}, titulo),
      el('button', { type: 'button', class: 'cerrar-superpuesta', 'aria-label': t('Cerrar'), on: { click: cerrar } }, '✕')),
    el('div', { class: 'superpuesta-cuerpo' }, v.elemento));
  let desde_fondo = false;
  const fondo = el('div', { class: 'fondo-superpuesta', on: {
    pointerdown: (e) => { desde_fondo = e.target === fondo; },
    click: (e) => { if (e.target === fondo && desde_fondo) cerrar(); desde_fondo = false; },
  } }, caja);
  document.body.appendChild(fondo);
  estado.superpuesta = { nombre, vista: v, fondo };
  v.mostrar(datos);
  if (v.vista) decir_vista();
}

export function cerrar() {
  const s = estado.superpuesta;
  if (!s) return;
  estado.superpuesta = null;
  s.vista.ocultar();
  quitar(s.fondo);
  if (s.vista.vista) {
    // The same view may also be the page on show: put it back there.
    const v = estado.visibles.find((x) => x.indice === estado.actual);
    if (v && vista_en_pantalla === s.vista) mostrar_pagina(v.indice);
    else decir_vista();
  }
}

// ---- Pairing screen and connection state ----

function pantalla_emparejar(motivo) {
  const campo = el('input', {
    name: 'clave', type: 'text', inputmode: 'text', autocomplete: 'off', autocapitalize: 'characters',
    spellcheck: 'false', maxlength: 20, required: true, 'aria-label': t('Clave'),
  });
  const form = el('form', { class: 'form-clave', on: { submit: (e) => {
    e.preventDefault();
    const clave = campo.value.trim().toUpperCase();
    if (!clave) return;
    cred.guardar_clave(clave);
    conexion.de_nuevo();
  } } }, campo, el('button', { type: 'submit' }, t('Conectar')));
  llenar(marco.emparejar,
    el('img', { src: '/panel/logo/emblema.png', alt: '', class: 'emblema' }),
    el('h1', {}, 'Kestrin'),
    motivo ? el('p', { class: 'motivo', role: 'alert' }, t(motivo)) : null,
    el('p', {}, t('Escanea el código del PC con la cámara, o escribe aquí la clave que muestra su página «Conectar la tablet».')),
    form);
  marco.emparejar.hidden = false;
}

conexion.al_estado((e, motivo) => {
  raiz.dataset.conexion = e;
  if (!marco) return;
  if (e === 'sin-clave') {
    pantalla_emparejar(motivo);
    if (motivo) ctx_base.avisos.toast(t(motivo), { duracion: 8000, grupo: 'emparejar' });
  } else marco.emparejar.hidden = true;
  // Paired now: what the failed tries said no longer holds.
  if (e === 'conectado') ctx_base.avisos?.quitar_grupo('emparejar');
  marco.banda.hidden = e !== 'desconectado';
  texto(marco.banda, estado.config ? t('El PC no responde. Vuelvo a intentarlo…') : t('Conectando con el PC…'));
  // The lock is asked for after the task that draws the first page.
  if (e === 'conectado') setTimeout(() => conexion.estado === 'conectado' && pedir_luz(), 0);
  else soltar_luz();
});

// ---- Messages ----

async function al_config(m) {
  const primera = !estado.config;
  estado.config = m;
  const idioma = elegir_idioma(m.ajustes, navigator.language);
  let reabrir = null;
  if (idioma !== t.idioma()) {
    await t.cambiar(idioma);
    raiz.lang = idioma;
    const anterior = estado.actual;
    // An overlay open now is drawn again in the new language.
    reabrir = estado.superpuesta?.nombre ?? null;
    cerrar();
    construir();
    vista_en_pantalla = null;
    estado.actual = anterior;
  }
  estado.tema = tema_elegido(m);
  aplicar(raiz, estado.tema);
  ctx_base.tablet.configurar(m);
  aplicar_noche();
  const funciones = m.ajustes?.funciones || {};
  const tiempo = vista('tiempo');
  tiempo.chip.hidden = funciones.tiempo === false || !tiempo.hay();
  for (const fn of tras_config) {
    try {
      fn(m);
    } catch (e) {
      console.error(e);
    }
  }
  if (editor?.activo()) {
    editor.al_config(m);
    if (primera) marco.banda.hidden = true;
    if (reabrir) abrir(reabrir);
    return;
  }
  estado.visibles = paginas_visibles(m);
  if (!estado.visibles.some((v) => v.indice === estado.actual)) estado.actual = estado.visibles[0]?.indice ?? null;
  dibujar_pestanas();
  mostrar_pagina(estado.actual);
  if (primera) marco.banda.hidden = true;
  if (reabrir) abrir(reabrir);
  // The first page is on screen: now the rest of the panel's code.
  if (!crear_editor) setTimeout(cargar_resto, 0);
}

function aplicar_noche() {
  const m = estado.config;
  const si = !!m && noche_ahora(m.modo_noche, m.ajustes?.funciones, new Date());
  if (si) {
    raiz.dataset.noche = 'si';
    marco.noche.style.opacity = String(1 - brillo_noche(m.modo_noche) / 100);
  } else {
    delete raiz.dataset.noche;
    marco.noche.style.opacity = '0';
  }
}

function ofrecer_cancelar_apagado() {
  ctx_base.avisos.toast(t('El PC se apagará en unos segundos'), {
    duracion: 30000,
    accion: { texto: t('Cancelar el apagado'), fn: () => conexion.enviar('cancelar_apagado') },
  });
}

function refrescar_tablet() {
  if (vista_en_pantalla?.tic) vista_en_pantalla.tic();
  if (estado.superpuesta?.vista?.tic) estado.superpuesta.vista.tic();
  if (marco) marco.reloj.hidden = ctx_base.tablet.activos().length === 0;
}

conexion.on('config', (m) => {
  al_config(m).catch((e) => console.error(e));
});
conexion.on('aviso', (m) => ctx_base.avisos.toast(t(String(m.texto ?? ''))));
conexion.on('en_vivo', (m) => {
  if (!m.valores || typeof m.valores !== 'object') return;
  estado.valores = m.valores;
  if (vista_en_pantalla?.en_vivo) vista_en_pantalla.en_vivo(m.valores);
});
conexion.on('app_activa', (m) => {
  if (editor?.activo()) return;
  const indice = pagina_de_app(estado.visibles, m.proceso);
  if (indice !== null && indice !== estado.actual) mostrar_pagina(indice);
});
conexion.on('version_nueva', (m) => {
  const v = typeof m.version === 'string' ? m.version : '';
  if (!v) {
    marco.version.hidden = true;
    return;
  }
  llenar(marco.version, t.f('Hay una versión nueva de Kestrin: {}', v), ' ',
    el('button', { type: 'button', on: { click: () => conexion.enviar('descargar_version') } }, t('Descargar en el PC')),
    el('button', { type: 'button', class: 'cerrar-banda', 'aria-label': t('Cerrar'), on: { click: () => { marco.version.hidden = true; } } }, '✕'));
  marco.version.hidden = false;
});

// ---- The tablet itself ----

// The screen stays on while the PC is there, and may sleep once it is gone.
// Browsers offer the lock only in a secure context (the encrypted twin, or
// the PC itself) and drop it whenever the page is hidden.
let luz = null;
let pidiendo = false;
async function pedir_luz() {
  if (!globalThis.isSecureContext || !navigator.wakeLock || luz || pidiendo || document.visibilityState !== 'visible') return;
  pidiendo = true;
  try {
    const l = await navigator.wakeLock.request('screen');
    l.addEventListener('release', () => {
      if (luz === l) luz = null;
    });
    // The PC may have gone while the browser was granting it.
    if (conexion.estado === 'conectado') luz = l;
    else l.release().catch(() => {});
  } catch {
    luz = null;
  } finally {
    pidiendo = false;
  }
}
function soltar_luz() {
  const l = luz;
  luz = null;
  if (l) l.release().catch(() => {});
}
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && conexion.estado === 'conectado') pedir_luz();
});
document.addEventListener('pointerdown', () => {
  try {
    if (!document.fullscreenElement && raiz.requestFullscreen) raiz.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
  } catch {}
}, { once: true });

let segundos = 0;
setInterval(() => {
  if (!ctx_base.tablet) return;
  ctx_base.tablet.tic();
  refrescar_tablet();
  if (++segundos % 30 === 0) aplicar_noche();
}, 1000);

// A page type or overlay of another part of the panel. `titulo` names it as
// an overlay; `siempre` makes it at every build, so that it hears its messages.
export function registrar_vista(tipo, crear, { titulo, siempre: fijo = false } = {}) {
  fabricas.set(tipo, crear);
  instancias.delete(tipo);
  instancias.delete('pronto:' + tipo);
  if (titulo) TITULOS_PROPIOS.set(tipo, titulo);
  if (fijo) siempre.add(tipo);
}

export const panel = {
  conexion,
  t,
  abrir,
  cerrar,
  registrar_vista,
  config: () => estado.config,
  tema: () => estado.tema,
  valores: () => estado.valores,
  mostrar_pagina,
  ofrecer_cancelar_apagado,
  refrescar_tablet,
  vista,
  editor: () => editor,
  superpuesta: () => estado.superpuesta?.nombre ?? null,
  // Runs after each configuration from the PC has been applied (at once
  // for the one on show, when it has come already).
  tras_config: (fn) => {
    tras_config.push(fn);
    if (!estado.config) return;
    try {
      fn(estado.config);
    } catch (e) {
      console.error(e);
    }
  },
};

// ---- Start ----

raiz.dataset.conexion = 'desconectado';
// The greeting goes now; the answer waits for the frame that shows it. The
// frame waits in turn for the PC's first word, so that it is drawn once and
// with its page; a PC silent for longer than this shows as not connected.
const ESPERA_PRIMERA_PALABRA_MS = 1000;
conexion.retener();
conexion.conectar();
await Promise.all([
  t.cambiar(elegir_idioma(null, navigator.language)),
  Promise.race([conexion.retenido(), new Promise((r) => setTimeout(r, ESPERA_PRIMERA_PALABRA_MS))]),
]);
raiz.lang = t.idioma();
construir();
conexion.soltar();

// The settings: the edition, the feature switches it allows, the theme, the
// weather city, the pomodoro, mirrored notifications, phrases, language,
// hidden usage cards, profiles, a link for another tablet and the guides.
// Each change goes to the PC at once, as a partial change of the settings.
import { el, llenar, texto } from '../dom.js';
import { campo, casilla, selector, seccion, boton, entero } from '../formularios.js';
import { tarjetas_edicion, galeria_temas } from './galeria.js';
import { crear_perfiles } from './perfiles.js';
import { esperar_mensaje } from '../modal.js';
import { bloque_conectar, codigo_tras } from './twitch.js';

export const FUNCIONES = [
  ['pomodoro', 'Pomodoro'],
  ['frases', 'Frases guardadas'],
  ['avisos', 'Notificaciones del PC en la tablet'],
  ['sistema', 'Apagar, reiniciar y bloquear'],
  ['macros', 'Macros'],
  ['en_vivo', 'Datos en vivo del PC'],
  ['modo_noche', 'Modo noche'],
  ['tiempo', 'El tiempo'],
  ['uso_claude', 'Uso de la IA'],
  ['cs2', 'Counter-Strike 2'],
  ['streamer', 'Directos (chat y Twitch)'],
  ['obs', 'OBS'],
];

export const POMODORO = [['trabajo', 'Trabajo (min)', 1, 180], ['descanso', 'Descanso (min)', 1, 60], ['largo', 'Descanso largo (min)', 1, 90], ['rondas', 'Rondas', 1, 12]];
export const IAS_USO = [['claude', 'Claude'], ['codex', 'ChatGPT / Codex'], ['copilot', 'GitHub Copilot'], ['gemini', 'Gemini'], ['ollama', 'Ollama']];
export const IDIOMAS = [['', 'Automático (el del PC)'], ['es', 'Español (España)'], ['es-419', 'Español (Latinoamérica)'], ['en', 'English']];

// Whether the edition in force lets a feature switch be on.
export function permitida(config, funcion) {
  const version = config?.ajustes?.version || 'completo';
  const fila = (Array.isArray(config?.versiones) ? config.versiones : []).find((v) => v && v.id === version);
  if (!fila || fila.funciones === null || fila.funciones === undefined) return true;
  return Array.isArray(fila.funciones) && fila.funciones.includes(funcion);
}

// The links with which another tablet pairs through a one-time pass.
export function enlaces_de_pase(config, pase, origen) {
  const l = [];
  for (const d of Array.isArray(config?.direcciones_seguras) ? config.direcciones_seguras : []) if (typeof d === 'string') l.push(`https://${d}/?pase=${encodeURIComponent(pase)}`);
  for (const d of Array.isArray(config?.direcciones) ? config.direcciones : []) if (typeof d === 'string') l.push(`http://${d}/?pase=${encodeURIComponent(pase)}`);
  if (l.length === 0 && origen) l.push(`${origen}/?pase=${encodeURIComponent(pase)}`);
  return l;
}

export function crear(ctx) {
  const elemento = el('div', { class: 'vista-ajustes', 'data-vista': 'ajustes' });
  const perfiles = crear_perfiles(ctx);
  let mostrada = false;
  let pendiente = false;
  let info_avisos = null;
  let enlaces = null;
  let codigo = null;

  const enviar_ajustes = (cambios) => {
    if (!ctx.conexion.enviar('ajustes', { cambios })) ctx.avisos.toast(ctx.t('El PC no está conectado'));
  };

  function s_edicion(config) {
    const version = config.ajustes?.version || 'completo';
    return seccion('edicion', ctx.t('Edición'),
      el('p', { class: 'nota' }, ctx.t('Cambia qué páginas y funciones se ven. Tus páginas no se borran.')),
      tarjetas_edicion(ctx, config, version, (id) => {
        if (id !== version) ctx.conexion.enviar('version', { id, a_mano: true });
      }));
  }

  function s_funciones(config) {
    const f = config.ajustes?.funciones || {};
    return seccion('funciones', ctx.t('Funciones'),
      el('div', { class: 'lista-casillas' }, FUNCIONES.filter(([k]) => permitida(config, k)).map(([k, nombre]) => {
        const c = casilla(ctx.t(nombre), { 'data-funcion': k });
        c.caja.checked = f[k] === true;
        c.caja.addEventListener('change', () => enviar_ajustes({ funciones: { [k]: c.caja.checked } }));
        return c;
      })));
  }

  function s_tema(config) {
    const tema = config.tema && typeof config.tema === 'object' ? config.tema : {};
    const id = typeof tema.id === 'string' ? tema.id : 'original';
    const mis = casilla(ctx.t('Usar los colores de mis botones'), { name: 'mis_colores' });
    mis.caja.checked = !!tema.mis_colores;
    const temas = Array.isArray(config.temas) ? config.temas : [];
    const iconos = selector([['normal', ctx.t('Normales')], ...temas.filter((x) => x && x.id).map((x) => [x.id, ctx.t(String(x.nombre ?? x.id))])],
      typeof tema.iconos === 'string' ? tema.iconos : 'normal', { name: 'iconos' });
    const poner = (nuevo) => ctx.conexion.enviar('tema', { id: nuevo, mis_colores: mis.caja.checked, iconos: iconos.value });
    mis.caja.addEventListener('change', () => poner(id));
    iconos.addEventListener('change', () => poner(id));
    return seccion('tema', ctx.t('Tema'), galeria_temas(ctx, config, poner), el('div', { class: 'form-linea' }, mis, campo(ctx.t('Estilo de los iconos'), iconos)));
  }

  function s_ciudad(config) {
    const nombre = el('input', { type: 'text', name: 'ciudad', maxlength: 80, autocomplete: 'off', placeholder: ctx.t('Tu ciudad') });
    nombre.value = typeof config.ciudad === 'string' ? config.ciudad : '';
    const form = el('form', { class: 'form-linea', on: { submit: (e) => {
      e.preventDefault();
      if (nombre.value.trim()) ctx.conexion.enviar('ciudad', { nombre: nombre.value });
    } } }, campo(ctx.t('Ciudad para el tiempo'), nombre), el('button', { type: 'submit', class: 'herramienta' }, '🔍 ' + ctx.t('Buscar')));
    return seccion('ciudad', ctx.t('El tiempo'), form);
  }

  function s_pomodoro(config) {
    const p = config.ajustes?.pomodoro || {};
    const numeros = POMODORO.map(([k, nombre, min, max]) => {
      const c = el('input', { type: 'number', inputmode: 'numeric', min, max, step: 1, 'data-pomodoro': k });
      c.value = p[k] ?? '';
      c.addEventListener('change', () => {
        const n = entero(c.value);
        if (n === null || n < min || n > max) {
          ctx.avisos.toast(ctx.t.f("'{}' tiene que estar entre {} y {}", k, min, max));
          c.value = p[k] ?? '';
          return;
        }
        enviar_ajustes({ pomodoro: { [k]: n } });
      });
      return campo(ctx.t(nombre), c);
    });
    const casillas = [['sonido', 'Sonar al acabar'], ['vibrar', 'Vibrar al acabar'], ['aviso_pc', 'Avisar también en el PC']].map(([k, nombre]) => {
      const c = casilla(ctx.t(nombre), { 'data-pomodoro': k });
      c.caja.checked = p[k] === true;
      c.caja.addEventListener('change', () => enviar_ajustes({ pomodoro: { [k]: c.caja.checked } }));
      return c;
    });
    return seccion('pomodoro', 'Pomodoro', el('div', { class: 'form-linea' }, numeros), el('div', { class: 'lista-casillas' }, casillas));
  }

  function s_avisos(config) {
    const a = config.ajustes?.avisos || {};
    const apps = Array.isArray(a.apps) ? a.apps.filter((x) => typeof x === 'string') : [];
    const poner_apps = (l) => enviar_ajustes({ avisos: { apps: l } });
    const conocidas = info_avisos ? info_avisos.apps : [];
    const todas = [...new Set([...apps, ...conocidas])];
    const lista = el('div', { class: 'lista-casillas' }, todas.map((n) => {
      const c = casilla(n, { 'data-app': n });
      c.caja.checked = apps.some((x) => x.toLowerCase() === n.toLowerCase());
      c.caja.addEventListener('change', () => poner_apps(c.caja.checked ? [...apps, n] : apps.filter((x) => x.toLowerCase() !== n.toLowerCase())));
      return c;
    }));
    const nueva = el('input', { type: 'text', maxlength: 80, placeholder: ctx.t('Nombre de la app'), 'aria-label': ctx.t('Nombre de la app') });
    const form = el('form', { class: 'form-linea', on: { submit: (e) => {
      e.preventDefault();
      const n = nueva.value.trim();
      if (n && !apps.includes(n)) poner_apps([...apps, n]);
    } } }, nueva, el('button', { type: 'submit', class: 'herramienta' }, '➕ ' + ctx.t('Añadir')));
    const permiso = info_avisos
      ? el('p', { class: 'nota' }, info_avisos.permiso === 'si' ? ctx.t('El PC deja leer sus notificaciones.') : info_avisos.permiso === 'no' ? ctx.t('El PC no deja leer sus notificaciones: dale permiso en su escritorio.') : ctx.t('Este PC no puede compartir sus notificaciones.'))
      : null;
    const solo = casilla(ctx.t('Enseñar solo el nombre de la app'), { 'data-avisos': 'solo_app' });
    solo.caja.checked = a.solo_app === true;
    solo.caja.addEventListener('change', () => enviar_ajustes({ avisos: { solo_app: solo.caja.checked } }));
    const vib = casilla(ctx.t('Vibrar con cada notificación'), { 'data-avisos': 'vibrar' });
    vib.caja.checked = a.vibrar !== false;
    vib.caja.addEventListener('change', () => enviar_ajustes({ avisos: { vibrar: vib.caja.checked } }));
    return seccion('avisos', ctx.t('Notificaciones del PC'),
      el('p', { class: 'nota' }, ctx.t('Elige de qué apps del PC ves las notificaciones en la tablet.')),
      boton('🔔 ' + ctx.t('Pedir permiso y ver las apps'), pedir_avisos, { 'data-avisos': 'permiso' }),
      permiso, lista, form, el('div', { class: 'lista-casillas' }, solo, vib));
  }

  async function pedir_avisos() {
    const espera = esperar_mensaje(ctx.conexion, 'avisos_info');
    if (!ctx.conexion.enviar('avisos_permiso')) return;
    const r = await espera;
    if (!r) return;
    info_avisos = { permiso: String(r.permiso ?? ''), apps: Array.isArray(r.apps) ? r.apps.filter((x) => typeof x === 'string') : [] };
    pintar();
  }

  function s_frases(config) {
    const frases = Array.isArray(config.ajustes?.frases) ? config.ajustes.frases.filter((f) => f && typeof f === 'object') : [];
    const poner = (l) => enviar_ajustes({ frases: l.map((f) => ({ id: f.id, titulo: f.titulo ?? '', texto: f.texto ?? '', enter: !!f.enter })) });
    const lista = el('div', { class: 'lista-frases' }, frases.length ? frases.map((f, i) =>
      el('div', { class: 'fila-proceso', 'data-frase': String(f.id ?? '') },
        el('span', { class: 'nombre' }, el('strong', {}, String(f.titulo || '')), f.titulo ? ' · ' : '', String(f.texto ?? '').slice(0, 120)),
        f.enter ? el('span', { class: 'nota' }, '⏎') : null,
        el('button', { type: 'button', 'aria-label': ctx.t('Quitar'), on: { click: () => poner(frases.filter((_, k) => k !== i)) } }, '🗑️')))
      : el('p', { class: 'nada' }, ctx.t('No hay frases guardadas')));
    const titulo = el('input', { type: 'text', maxlength: 40, name: 'frase_titulo', placeholder: ctx.t('Título'), 'aria-label': ctx.t('Título') });
    const cuerpo = el('textarea', { maxlength: 2000, rows: 3, name: 'frase_texto', placeholder: ctx.t('El texto que se escribirá en el PC'), 'aria-label': ctx.t('Texto') });
    const enter = casilla(ctx.t('Pulsar Intro al final'), { name: 'frase_enter' });
    const form = el('form', { class: 'form-frase', on: { submit: (e) => {
      e.preventDefault();
      if (!cuerpo.value.trim()) {
        ctx.avisos.toast(ctx.t('Cada frase necesita un texto (máximo 2000 letras)'));
        return;
      }
      if (frases.length >= 100) {
        ctx.avisos.toast(ctx.t.f('Como mucho {} frases', 100));
        return;
      }
      poner([...frases, { id: '', titulo: titulo.value, texto: cuerpo.value, enter: enter.caja.checked }]);
    } } }, titulo, cuerpo, enter, el('button', { type: 'submit', class: 'herramienta' }, '➕ ' + ctx.t('Guardar la frase')));
    return seccion('frases', ctx.t('Frases'), lista, form);
  }

  function s_idioma(config) {
    const s = selector(IDIOMAS.map(([k, v]) => [k, k ? v : ctx.t(v)]), config.ajustes?.idioma || '', { name: 'idioma' });
    s.addEventListener('change', () => enviar_ajustes({ idioma: s.value }));
    return seccion('idioma', ctx.t('Idioma'), campo(ctx.t('Idioma del panel'), s));
  }

  function s_uso(config) {
    const ocultas = Array.isArray(config.ajustes?.uso_ia?.ocultas) ? config.ajustes.uso_ia.ocultas : [];
    return seccion('uso_ia', ctx.t('Uso de la IA'),
      el('p', { class: 'nota' }, ctx.t('Tarjetas que se ven en el uso de la IA:')),
      el('div', { class: 'lista-casillas' }, IAS_USO.map(([k, nombre]) => {
        const c = casilla(nombre, { 'data-ia': k });
        c.caja.checked = !ocultas.includes(k);
        c.caja.addEventListener('change', () => {
          const nuevas = c.caja.checked ? ocultas.filter((x) => x !== k) : [...ocultas.filter((x) => x !== k), k];
          enviar_ajustes({ uso_ia: { ocultas: nuevas } });
        });
        return c;
      })));
  }

  function s_tablets(config) {
    const zona = el('div', { class: 'enlaces-pase' });
    if (enlaces) {
      llenar(zona,
        el('p', { class: 'nota' }, ctx.t('Abre uno de estos enlaces en la otra tablet (vale una vez, durante 10 minutos):')),
        el('ul', {}, enlaces.map((u) => el('li', {}, el('code', { class: 'enlace' }, u)))));
    }
    return seccion('tablets', ctx.t('Otra tablet'),
      boton('📱 ' + ctx.t('Enlace para otra tablet'), async () => {
        const espera = esperar_mensaje(ctx.conexion, 'pase');
        if (!ctx.conexion.enviar('pedir_pase')) return;
        const r = await espera;
        if (!r || typeof r.pase !== 'string') return;
        enlaces = enlaces_de_pase(ctx.panel.config(), r.pase, location.origin);
        pintar();
      }, { 'data-pase': '' }),
      zona);
  }

  // The Twitch account: signed in here as on the Twitch page.
  function s_twitch(config) {
    const t = config.twitch && typeof config.twitch === 'object' ? config.twitch : {};
    const cuerpo = t.conectada
      ? el('div', { class: 'herramientas' }, el('span', { class: 'nombre' }, '💜 ', String(t.nombre || t.login || '')),
        boton(ctx.t('Desconectar'), async () => {
          if (await ctx.avisos.confirmar(ctx.t('¿Desconectar la cuenta de Twitch de este PC?'), { si: ctx.t('Desconectar') })) ctx.conexion.enviar('twitch_desconectar');
        }, { 'data-twitch': 'desconectar' }))
      : bloque_conectar(ctx, t, codigo, () => {
        if (!ctx.conexion.enviar('twitch_conectar')) return;
        codigo = { esperando: true };
        pintar();
      });
    return seccion('twitch', 'Twitch', cuerpo);
  }

  function s_guia() {
    return seccion('guia', ctx.t('Ayuda'),
      el('div', { class: 'herramientas' },
        boton('📖 ' + ctx.t('Abrir la guía en el PC'), () => ctx.conexion.enviar('abrir_guia', { cual: 'general' }), { 'data-guia': 'general' }),
        boton('🎯 ' + ctx.t('Guía de CS2 en el PC'), () => ctx.conexion.enviar('abrir_guia', { cual: 'cs2' }), { 'data-guia': 'cs2' })));
  }

  function pintar() {
    const config = ctx.panel.config();
    if (!config) return;
    const arriba = elemento.parentNode ? elemento.parentNode.scrollTop : 0;
    const f = config.ajustes?.funciones || {};
    const secciones = [
      s_edicion(config),
      s_funciones(config),
      s_tema(config),
      f.tiempo !== false ? s_ciudad(config) : null,
      f.pomodoro !== false ? s_pomodoro(config) : null,
      permitida(config, 'avisos') ? s_avisos(config) : null,
      f.frases !== false ? s_frases(config) : null,
      s_idioma(config),
      permitida(config, 'uso_claude') ? s_uso(config) : null,
      seccion('perfiles', ctx.t('Perfiles'), perfiles.nodo),
      permitida(config, 'streamer') ? s_twitch(config) : null,
      s_tablets(config),
      s_guia(),
    ].filter(Boolean);
    // An index at the top, one entry per section, that brings it on screen.
    const indice = el('nav', { class: 'indice-ajustes', 'aria-label': ctx.t('Secciones') }, secciones.map((sec) =>
      el('button', { type: 'button', class: 'entrada-indice', 'data-indice-seccion': sec.dataset.seccion, on: { click: () => sec.scrollIntoView({ block: 'start' }) } },
        sec.querySelector('h3')?.textContent ?? '')));
    llenar(elemento, indice, ...secciones);
    perfiles.pintar_export();
    if (elemento.parentNode) elemento.parentNode.scrollTop = arriba;
  }

  // A fresh configuration redraws the view, but never under a finger typing.
  const escribiendo = () => {
    const a = document.activeElement;
    return a && elemento.contains(a) && (a.tagName === 'TEXTAREA' || (a.tagName === 'INPUT' && !['checkbox', 'radio', 'button'].includes(a.type)));
  };
  elemento.addEventListener('focusout', () => {
    setTimeout(() => {
      if (pendiente && mostrada && !escribiendo()) {
        pendiente = false;
        pintar();
      }
    }, 0);
  });
  for (const tipo of ['twitch_codigo', 'aviso']) {
    ctx.conexion.on(tipo, (m) => {
      const antes = codigo;
      codigo = codigo_tras(codigo, m);
      if (codigo !== antes && mostrada) pintar();
    });
  }
  ctx.conexion.on('config', () => {
    if (!mostrada) return;
    if (escribiendo()) pendiente = true;
    else setTimeout(pintar, 0);
  });

  return {
    elemento,
    vista: null,
    mostrar() {
      mostrada = true;
      pintar();
      perfiles.mostrar();
    },
    ocultar() {
      mostrada = false;
    },
  };
}

// The game settings (switches, the console key, effect strength, the Steam
// account, profile links and statistics keys), a console line and the test
// of the command link; and the statistics view.
import { el, llenar } from '../dom.js';
import { campo, casilla, selector, boton, seccion, objetos } from '../formularios.js';
import { esperar_mensaje } from '../modal.js';
import { TECLAS, FUERZAS } from '../cs2_catalogo.js';

export const INTERRUPTORES = [
  ['comandos', 'Botones de consola (comandos)'], ['efectos', 'Efectos en la tablet'], ['bomba', 'Cuenta atrás de la bomba'],
  ['vibrar', 'Vibración'], ['obs_ace', 'Guardar repetición de OBS con un ace'], ['ef_flash', 'Efecto: cegado'], ['ef_golpe', 'Efecto: golpe'],
  ['ef_vida', 'Efecto: poca vida'], ['ef_fuego', 'Efecto: fuego'], ['ef_ronda', 'Efecto: fin de ronda'], ['vib_bomba', 'Vibrar: bomba puesta'],
  ['vib_ronda', 'Vibrar: fin de ronda'], ['vib_golpe', 'Vibrar: golpe'],
];
export const PERFILES = [['steam', 'Steam'], ['leetify', 'Leetify'], ['faceit', 'FACEIT']];
export const SERVICIOS = [['steam', 'Steam Web API'], ['faceit', 'FACEIT']];

// The statistics keys of a change: a key typed goes as typed, a key asked to
// be removed goes empty, and a stored key nobody touched goes as "***",
// which the PC reads as "keep it" (an empty value would remove it).
export function claves_de_cambio(puestas, escritas, quitar) {
  const r = {};
  for (const [s] of SERVICIOS) {
    const v = String(escritas?.[s] ?? '').trim();
    if (quitar?.[s]) r[s] = '';
    else if (v) r[s] = v;
    else if (Array.isArray(puestas) && puestas.includes(s)) r[s] = '***';
  }
  return r;
}

export function crear_ajustes(ctx) {
  let mostrada = false;
  let cuentas = null;
  const elemento = el('div', { class: 'vista-ajustes vista-cs2-ajustes', 'data-vista': 'cs2_ajustes' });
  const cs2 = () => {
    const a = ctx.panel.config()?.cs2;
    return a && typeof a === 'object' ? a : {};
  };
  const guardar = (cambios) => ctx.conexion.enviar('cs2_ajustes', { cambios });

  function pintar() {
    const a = cs2();
    const interruptores = el('div', { class: 'lista-casillas' }, INTERRUPTORES.map(([k, nombre]) => {
      const c = casilla(ctx.t(nombre), { 'data-cs2-ajuste': k });
      c.caja.checked = a[k] === true;
      c.caja.addEventListener('change', () => guardar({ [k]: c.caja.checked }));
      return c;
    }));
    const tecla = selector(TECLAS.map((k) => [k, k]), a.tecla || 'F13', { name: 'tecla' });
    tecla.addEventListener('change', () => guardar({ tecla: tecla.value }));
    const fuerza = selector(FUERZAS.map(([k, v]) => [k, ctx.t(v)]), a.fuerza || 'normal', { name: 'fuerza' });
    fuerza.addEventListener('change', () => guardar({ fuerza: fuerza.value }));

    const consola = el('input', { type: 'text', maxlength: 1500, name: 'cs2_comando', placeholder: 'cl_showfps 1', 'aria-label': ctx.t('Comando de consola') });
    const form_consola = el('form', { class: 'form-linea', on: { submit: (e) => {
      e.preventDefault();
      if (consola.value.trim()) ctx.conexion.enviar('cs2_comando', { valor: consola.value });
    } } }, consola, el('button', { type: 'submit', class: 'herramienta' }, '⌨️ ' + ctx.t('Enviar')));

    // Account, profile links and keys, saved together.
    const steamid = el('input', { type: 'text', inputmode: 'numeric', maxlength: 17, name: 'steamid', placeholder: '7656119…', 'aria-label': 'SteamID64' });
    steamid.value = typeof a.steamid === 'string' ? a.steamid : '';
    const lista_cuentas = el('div', { class: 'lista-cuentas' });
    if (cuentas) {
      llenar(lista_cuentas, cuentas.length ? cuentas.map((c) =>
        el('button', { type: 'button', class: 'resultado opcion', 'data-cuenta': String(c.steamid ?? ''), on: { click: () => { steamid.value = String(c.steamid ?? ''); } } },
          c.reciente ? '⭐ ' : '👤 ', el('span', { class: 'nombre' }, String(c.nombre || c.steamid || '')), el('span', { class: 'nota' }, ' ' + String(c.steamid ?? '')),
          c.publico === false ? el('span', { class: 'nota' }, ' · ' + ctx.t('perfil privado')) : null))
        : el('p', { class: 'nota' }, ctx.t('No encuentro cuentas de Steam en este PC')));
    }
    const perfiles = a.perfiles && typeof a.perfiles === 'object' ? a.perfiles : {};
    const enlaces = PERFILES.map(([k, nombre]) => {
      const c = el('input', { type: 'url', maxlength: 300, 'data-perfil-cs2': k, placeholder: 'https://…', 'aria-label': nombre });
      c.value = typeof perfiles[k] === 'string' ? perfiles[k] : '';
      return [k, nombre, c];
    });
    const puestas = Array.isArray(a.claves_puestas) ? a.claves_puestas : [];
    const quitar = {};
    const claves = SERVICIOS.map(([k, nombre]) => {
      const c = el('input', { type: 'password', maxlength: 100, 'data-clave': k, autocomplete: 'off', placeholder: puestas.includes(k) ? ctx.t('guardada ✓ (déjala vacía para no cambiarla)') : ctx.t('sin clave'), 'aria-label': nombre });
      const q = puestas.includes(k) ? boton(ctx.t('Quitar'), () => { quitar[k] = true; c.value = ''; c.placeholder = ctx.t('se quitará al guardar'); }, { 'data-quitar-clave': k }) : null;
      return [k, nombre, c, q];
    });
    const guardar_cuenta = boton('💾 ' + ctx.t('Guardar cuenta y claves'), () => {
      const escritas = Object.fromEntries(claves.map(([k, , c]) => [k, c.value]));
      guardar({
        steamid: steamid.value.trim(),
        perfiles: Object.fromEntries(enlaces.map(([k, , c]) => [k, c.value.trim()]).filter(([, v]) => v)),
        claves: claves_de_cambio(puestas, escritas, quitar),
      });
    }, { 'data-cs2': 'guardar-cuenta' });

    llenar(elemento,
      seccion('interruptores', ctx.t('Interruptores'), interruptores,
        el('div', { class: 'form-linea' }, campo(ctx.t('Tecla de los comandos'), tecla), campo(ctx.t('Fuerza de los efectos'), fuerza)),
        el('div', { class: 'herramientas' }, boton('🧪 ' + ctx.t('Probar los botones'), () => ctx.conexion.enviar('cs2_probar'), { 'data-cs2': 'probar' }))),
      seccion('consola', ctx.t('Consola'), form_consola),
      seccion('cuenta', ctx.t('Tu cuenta'),
        el('div', { class: 'form-linea' }, campo('SteamID64', steamid),
          boton('🔗 ' + ctx.t('Conectar mi cuenta'), async () => {
            const espera = esperar_mensaje(ctx.conexion, 'cs2_cuentas', { ms: 30000 });
            if (!ctx.conexion.enviar('cs2_cuentas')) return;
            cuentas = [];
            llenar(lista_cuentas, el('p', { class: 'nota' }, ctx.t('Buscando cuentas…')));
            const r = await espera;
            cuentas = objetos(r?.cuentas);
            pintar();
          }, { 'data-cs2': 'cuentas' })),
        lista_cuentas,
        el('h4', {}, ctx.t('Enlaces de tus perfiles')),
        ...enlaces.map(([k, nombre, c]) => el('div', { class: 'form-linea' }, campo(nombre, c), boton('↗️', () => ctx.conexion.enviar('cs2_abrir', { que: k }), { 'aria-label': ctx.t('Abrir en el PC') }))),
        el('h4', {}, ctx.t('Claves para las estadísticas')),
        ...claves.map(([k, nombre, c, q]) => el('div', { class: 'form-linea' }, campo(nombre, c), q,
          boton(ctx.t('Conseguir la clave'), () => ctx.conexion.enviar('cs2_abrir', { que: 'clave_' + k })))),
        el('div', { class: 'herramientas' }, guardar_cuenta,
          boton('🔒 ' + ctx.t('Privacidad de Steam'), () => ctx.conexion.enviar('cs2_abrir', { que: 'privacidad' })))));
  }

  ctx.conexion.on('config', () => mostrada && setTimeout(() => {
    const a = document.activeElement;
    if (!(a && elemento.contains(a) && a.tagName === 'INPUT' && a.type !== 'checkbox')) pintar();
  }, 0));
  return { elemento, vista: null, mostrar() { mostrada = true; pintar(); }, ocultar() { mostrada = false; } };
}

// One labelled table of figures (an ordered map from label to value).
function tabla(ctx, datos) {
  if (!datos || typeof datos !== 'object') return null;
  if (typeof datos.error === 'string') return el('p', { class: 'nota' }, '⚠️ ', ctx.t(datos.error));
  return el('div', { class: 'datos-obs' }, Object.entries(datos).map(([k, v]) =>
    el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, ctx.t(k)), el('span', { class: 'cifra' }, v === null || v === undefined ? '—' : typeof v === 'object' ? JSON.stringify(v) : String(v)))));
}

export function crear_estadisticas(ctx) {
  const zona = el('div', { class: 'estadisticas-cs2' });
  const elemento = el('div', { class: 'vista-cs2-estadisticas' }, zona);

  function pintar(d) {
    if (!d || typeof d !== 'object') {
      llenar(zona, el('p', { class: 'nada' }, ctx.t('Cargando…')));
      return;
    }
    const cuenta = d.cuenta && typeof d.cuenta === 'object' ? d.cuenta : null;
    llenar(zona,
      el('h3', {}, ctx.t('En este PC')),
      d.kestrin ? tabla(ctx, d.kestrin) : el('p', { class: 'nota' }, ctx.t('Aún no hay partidas guardadas')),
      typeof d.error === 'string' ? el('div', { class: 'herramientas' }, el('p', { class: 'nota' }, ctx.t(d.error)),
        boton('🔗 ' + ctx.t('Conectar mi cuenta'), () => ctx.panel.abrir('cs2_ajustes'))) : null,
      cuenta ? el('div', {},
        el('h3', {}, '👤 ', String(cuenta.nombre || cuenta.steamid || '')),
        typeof cuenta.error === 'string' ? el('p', { class: 'nota' }, String(cuenta.error)) : el('div', { class: 'datos-obs' },
          el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, ctx.t('Perfil')), el('span', { class: 'cifra' }, cuenta.publico ? ctx.t('público') : ctx.t('privado'))),
          cuenta.vac ? el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, 'VAC'), el('span', { class: 'cifra' }, '⚠️')) : null,
          cuenta.desde ? el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, ctx.t('Desde')), el('span', { class: 'cifra' }, String(cuenta.desde))) : null,
          cuenta.horas ? el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, ctx.t('Horas en CS2')), el('span', { class: 'cifra' }, String(cuenta.horas))) : null,
          cuenta.horas_2sem ? el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, ctx.t('Horas (2 semanas)')), el('span', { class: 'cifra' }, String(cuenta.horas_2sem))) : null)) : null,
      d.steam ? el('div', {}, el('h3', {}, 'Steam'), tabla(ctx, d.steam)) : null,
      d.faceit ? el('div', {}, el('h3', {}, 'FACEIT'), tabla(ctx, d.faceit)) : null,
      el('div', { class: 'herramientas' },
        ...PERFILES.map(([k, nombre]) => boton('↗️ ' + nombre, () => ctx.conexion.enviar('cs2_abrir', { que: k }), { 'data-cs2-abrir': k }))));
  }

  ctx.conexion.on('cs2_estadisticas', (m) => pintar(m.datos));
  return {
    elemento,
    vista: null,
    mostrar() {
      pintar(null);
      ctx.conexion.enviar('cs2_estadisticas');
    },
    ocultar() {},
  };
}


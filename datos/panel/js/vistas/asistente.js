// The first-run assistant, shown while the PC says it was never finished:
// the edition first (which adds its pages and switches its features on),
// then the city, the theme and a sample profile, each of which can be
// skipped. Its end tells the PC that the assistant is done.
import { el, llenar, texto, quitar } from '../dom.js';
import { campo } from '../formularios.js';
import { tarjetas_edicion, galeria_temas } from './galeria.js';
import { crear_perfiles } from './perfiles.js';

const PASOS = ['edicion', 'ciudad', 'tema', 'ejemplo'];

export function crear(ctx) {
  let fondo = null;
  let paso = 0;
  let elegida = null;
  let hecho = false;
  const perfiles = crear_perfiles(ctx, { exportar: false, archivo: false });
  const cuerpo = el('div', { class: 'cuerpo-asistente' });
  const atras = el('button', { type: 'button', class: 'herramienta', 'data-asistente-atras': '', on: { click: () => ir(paso - 1) } }, '⬅️ ' + ctx.t('Atrás'));
  const siguiente = el('button', { type: 'button', class: 'herramienta', 'data-asistente-siguiente': '', on: { click: () => ir(paso + 1) } }, ctx.t('Saltar'));
  const fin = el('button', { type: 'button', class: 'principal', 'data-asistente-fin': '', on: { click: terminar } }, '✅ ' + ctx.t('Terminar'));
  const puntos = el('div', { class: 'puntos-asistente', 'aria-hidden': 'true' });
  const caja = el('div', { class: 'asistente', role: 'dialog', 'aria-modal': 'true', 'aria-label': ctx.t('Primeros pasos'), 'data-asistente': '' },
    el('h2', {}, '👋 ' + ctx.t('Bienvenido a Kestrin')),
    puntos,
    cuerpo,
    el('div', { class: 'pie-asistente' }, atras, siguiente, fin));

  function ir(n) {
    paso = Math.max(0, Math.min(PASOS.length - 1, n));
    pintar();
  }

  function pintar() {
    const config = ctx.panel.config() || {};
    llenar(puntos, PASOS.map((_, i) => el('span', { class: i === paso ? 'punto actual' : 'punto' })));
    atras.hidden = paso === 0;
    siguiente.hidden = paso === PASOS.length - 1;
    texto(siguiente, paso === 0 ? (elegida ? ctx.t('Siguiente') + ' ➡️' : ctx.t('Saltar')) : ctx.t('Saltar'));
    cuerpo.dataset.paso = PASOS[paso];
    switch (PASOS[paso]) {
      case 'edicion':
        llenar(cuerpo,
          el('p', {}, ctx.t('¿Para qué vas a usar la tablet? Luego puedes cambiarlo en ⚙️ Ajustes.')),
          tarjetas_edicion(ctx, config, elegida, (id) => {
            elegida = id;
            ctx.conexion.enviar('version', { id });
            ir(1);
          }));
        break;
      case 'ciudad': {
        const nombre = el('input', { type: 'text', name: 'ciudad', maxlength: 80, autocomplete: 'off', placeholder: ctx.t('Tu ciudad') });
        nombre.value = typeof config.ciudad === 'string' ? config.ciudad : '';
        llenar(cuerpo,
          el('p', {}, ctx.t('¿Dónde estás? Para enseñarte el tiempo.')),
          el('form', { class: 'form-linea', on: { submit: (e) => {
            e.preventDefault();
            if (nombre.value.trim()) ctx.conexion.enviar('ciudad', { nombre: nombre.value });
          } } }, campo(ctx.t('Ciudad'), nombre), el('button', { type: 'submit', class: 'herramienta' }, '🔍 ' + ctx.t('Buscar'))));
        break;
      }
      case 'tema':
        llenar(cuerpo,
          el('p', {}, ctx.t('Elige cómo se ve el panel.')),
          galeria_temas(ctx, config, (id) => ctx.conexion.enviar('tema', { id, mis_colores: false, iconos: 'normal' })));
        break;
      case 'ejemplo':
        llenar(cuerpo, el('p', {}, ctx.t('¿Quieres empezar con unas páginas de ejemplo?')), perfiles.nodo);
        perfiles.mostrar();
        break;
    }
  }

  function terminar() {
    hecho = true;
    ctx.conexion.enviar('asistente_hecho');
    cerrar();
  }

  function cerrar() {
    quitar(fondo);
    fondo = null;
  }

  // A fresh configuration redraws what the step shows (the theme chosen, the city).
  ctx.conexion.on('config', () => {
    if (fondo && PASOS[paso] !== 'ejemplo' && PASOS[paso] !== 'ciudad') setTimeout(pintar, 0);
  });

  return {
    elemento: caja,
    vista: null,
    mostrar() {
      if (fondo || hecho) return;
      fondo = el('div', { class: 'fondo-asistente' }, caja);
      document.body.appendChild(fondo);
      ir(0);
    },
    ocultar: cerrar,
    abierto: () => !!fondo,
  };
}

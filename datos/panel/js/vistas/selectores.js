// Pickers of the button form: the PC's launchable programs and open windows,
// its folders, and OBS's scenes and audio inputs. Each asks the PC and
// resolves with the user's choice, or null.
import { el, llenar } from '../dom.js';
import { abrir_modal, esperar_mensaje } from '../modal.js';
import { objetos } from '../formularios.js';

const ICONOS_TIPO = { juego: '🎮', app: '🧩', abierta: '🪟' };

// {accion, valor, si_no_esta?, nombre} of a catalogue entry.
export function elegir_del_catalogo(ctx, { solo } = {}) {
  return new Promise((resolver) => {
    let elegido = null;
    const lista = el('div', { class: 'lista-selector' }, el('p', { class: 'nada' }, ctx.t('Cargando…')));
    const filtro = el('input', { type: 'search', 'aria-label': ctx.t('Buscar'), placeholder: ctx.t('Buscar') });
    let entradas = [];
    const m = abrir_modal(ctx.t('Programas del PC'), [el('div', { class: 'form-linea' }, filtro), lista], {
      t: ctx.t,
      al_cerrar: () => resolver(elegido),
    });
    const pintar = () => {
      const q = filtro.value.trim().toLowerCase();
      const vistos = entradas.filter((e) => (!solo || solo.includes(e.accion)) && (!q || String(e.nombre ?? '').toLowerCase().includes(q)));
      if (vistos.length === 0) {
        llenar(lista, el('p', { class: 'nada' }, ctx.t('No hay nada que elegir')));
        return;
      }
      llenar(lista, vistos.slice(0, 300).map((e) =>
        el('button', { type: 'button', class: 'resultado opcion', 'data-catalogo': String(e.id ?? ''), on: { click: () => {
          elegido = { accion: String(e.accion ?? ''), valor: String(e.valor ?? ''), nombre: String(e.nombre ?? '') };
          if (typeof e.si_no_esta === 'string' && e.si_no_esta) elegido.si_no_esta = e.si_no_esta;
          m.cerrar();
        } } }, `${ICONOS_TIPO[e.tipo] || '📦'} `, el('span', { class: 'nombre' }, String(e.nombre ?? '')))));
    };
    filtro.addEventListener('input', pintar);
    esperar_mensaje(ctx.conexion, 'catalogo').then((r) => {
      if (!m.abierta()) return;
      entradas = objetos(r?.lista);
      pintar();
    });
    ctx.conexion.enviar('catalogo', { refrescar: false });
  });
}

// A path chosen by browsing the PC's folders (a file, or the folder shown).
export function elegir_de_carpetas(ctx) {
  return new Promise((resolver) => {
    let elegido = null;
    let actual = null;
    const ruta = el('div', { class: 'nota ruta-carpeta' });
    const lista = el('div', { class: 'lista-selector' });
    const arriba = el('button', { type: 'button', class: 'herramienta', on: { click: () => actual && actual.arriba !== null && actual.arriba !== undefined && ir(actual.arriba) } }, '⬆️ ' + ctx.t('Arriba'));
    const esta = el('button', { type: 'button', class: 'herramienta', on: { click: () => {
      if (actual && actual.ruta) {
        elegido = actual.ruta;
        m.cerrar();
      }
    } } }, '✅ ' + ctx.t('Elegir esta carpeta'));
    const m = abrir_modal(ctx.t('Carpetas del PC'), [el('div', { class: 'herramientas' }, arriba, esta), ruta, lista], {
      t: ctx.t,
      al_cerrar: () => resolver(elegido),
    });
    function ir(r) {
      llenar(lista, el('p', { class: 'nada' }, ctx.t('Cargando…')));
      esperar_mensaje(ctx.conexion, 'carpeta').then((d) => {
        if (!m.abierta()) return;
        if (!d) {
          llenar(lista, el('p', { class: 'nada' }, ctx.t('El PC no ha contestado')));
          return;
        }
        actual = d;
        llenar(ruta, String(d.ruta ?? ''));
        arriba.disabled = d.arriba === null || d.arriba === undefined;
        esta.disabled = !d.ruta;
        const elementos = Array.isArray(d.elementos) ? d.elementos.filter((x) => x && typeof x.ruta === 'string') : [];
        llenar(lista,
          elementos.length ? elementos.map((e) =>
            el('button', { type: 'button', class: 'resultado opcion', on: { click: () => {
              if (e.carpeta) ir(e.ruta);
              else {
                elegido = e.ruta;
                m.cerrar();
              }
            } } }, e.carpeta ? '📁 ' : '📄 ', el('span', { class: 'nombre' }, String(e.nombre ?? '')))) : el('p', { class: 'nada' }, ctx.t('Carpeta vacía')),
          d.mas ? el('p', { class: 'nota' }, ctx.t('Hay más archivos de los que caben aquí')) : null);
      });
      ctx.conexion.enviar('carpeta', { ruta: r });
    }
    ir('');
  });
}

// OBS's scene names (`que` "escenas") or audio inputs ("micros").
export async function listas_obs(ctx) {
  const espera = esperar_mensaje(ctx.conexion, 'obs_escenas');
  if (!ctx.conexion.enviar('obs_escenas')) return { escenas: [], micros: [], error: ctx.t('El PC no está conectado') };
  const r = await espera;
  if (!r) return { escenas: [], micros: [], error: ctx.t('El PC no ha contestado') };
  const textos = (l) => (Array.isArray(l) ? l.filter((x) => typeof x === 'string') : []);
  return { escenas: textos(r.escenas), micros: textos(r.micros), error: typeof r.error === 'string' ? r.error : null };
}

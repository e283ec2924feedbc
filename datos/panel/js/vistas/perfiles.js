// Profiles on the tablet: the samples that come with the program, a profile
// file opened from the tablet, its preview with the buttons worth checking,
// the install (add or replace, with or without its theme), and the export
// of the pages as a file that the tablet downloads.
import { el, llenar, texto } from '../dom.js';
import { campo, casilla, selector, boton } from '../formularios.js';
import { LIMITES, pasa_del_limite, leer_data_url, descargar, nombre_de_perfil } from '../archivos.js';
import { cuantas } from '../traduccion.js';

export function crear_perfiles(ctx, { exportar = true, archivo: con_archivo = true } = {}) {
  const conexion = ctx.conexion;
  const ejemplos = el('div', { class: 'tarjetas-perfil' }, el('p', { class: 'nada' }, ctx.t('Cargando…')));
  const previa = el('div', { class: 'previa-perfil', hidden: true });
  let pedida = false;

  // A profile file from the tablet, refused here when it is over the PC's limit.
  const archivo = el('input', { type: 'file', accept: '.zip,.json,application/zip,application/json', hidden: true });
  archivo.addEventListener('change', async () => {
    const f = archivo.files && archivo.files[0];
    archivo.value = '';
    if (!f) return;
    const demasiado = pasa_del_limite('perfil', f.size);
    if (demasiado) {
      ctx.avisos.toast(ctx.t(demasiado));
      return;
    }
    const datos = await leer_data_url(f);
    if (!conexion.enviar('perfil_abrir', { datos })) ctx.avisos.toast(ctx.t('El PC no está conectado'));
    else pintar_espera();
  });

  function pintar_espera() {
    previa.hidden = false;
    llenar(previa, el('p', { class: 'nada' }, ctx.t('Abriendo el perfil…')));
  }

  function pintar_ejemplos(lista) {
    const l = (Array.isArray(lista) ? lista : []).filter((x) => x && typeof x.id === 'string');
    if (l.length === 0) {
      llenar(ejemplos, el('p', { class: 'nada' }, ctx.t('No hay perfiles de ejemplo')));
      return;
    }
    llenar(ejemplos, l.map((e) =>
      el('div', { class: 'tarjeta-perfil' },
        el('button', { type: 'button', class: 'abrir-perfil', 'data-perfil-ejemplo': e.id, on: { click: () => {
          if (conexion.enviar('perfil_abrir', { ejemplo: e.id })) pintar_espera();
        } } },
          el('span', { class: 'icono-edicion', 'aria-hidden': 'true' }, String(e.icono ?? '📦')),
          el('span', { class: 'nombre' }, ctx.t(String(e.nombre ?? e.id))),
          el('span', { class: 'nota' }, ctx.t(String(e.descripcion ?? ''))),
          el('span', { class: 'nota' }, cuantas(ctx.t, Number(e.paginas) || 0, '1 página', '{} páginas'))),
        el('button', { type: 'button', class: 'herramienta', 'data-perfil-ejemplo-instalar': e.id, on: { click: () => {
          if (conexion.enviar('perfil_ejemplo_instalar', { id: e.id })) ctx.avisos.toast(ctx.t.f('Añadiendo «{}»…', ctx.t(String(e.nombre ?? e.id))));
        } } }, '➕ ' + ctx.t('Añadir sin mirar')))));
  }

  function pintar_previa(p) {
    if (!p || typeof p !== 'object') return;
    const paginas = Array.isArray(p.paginas) ? p.paginas : [];
    const delicados = Array.isArray(p.delicados) ? p.delicados : [];
    const modo = selector([['anadir', ctx.t('Añadir a mis páginas')], ['reemplazar', ctx.t('Reemplazar mis páginas')]], 'anadir', { name: 'modo' });
    const con_tema = casilla(ctx.t('Poner también su tema'), { name: 'tema' });
    con_tema.caja.disabled = !p.tema;
    const estado = el('p', { class: 'nota estado-perfil', 'aria-live': 'polite' });
    previa.hidden = false;
    llenar(previa,
      el('h4', {}, '📦 ', String(p.nombre || ctx.t('Perfil sin nombre'))),
      p.tema ? el('p', { class: 'nota' }, ctx.t.f('Tema: {}', String(p.tema))) : null,
      el('ul', { class: 'paginas-perfil' }, paginas.map((pg) =>
        el('li', {}, String(pg?.nombre ?? ''), ' · ',
          (pg?.tipo || 'botones') === 'botones' ? cuantas(ctx.t, Number(pg?.botones) || 0, '1 botón', '{} botones') : ctx.t(String(pg?.tipo))))),
      delicados.length
        ? el('div', { class: 'delicados', role: 'note' },
          el('p', {}, '⚠️ ' + ctx.t('Estos botones ejecutan cosas en tu PC. Mira que te fías de ellos:')),
          el('ul', {}, delicados.map((d) => el('li', {}, String(d)))))
        : null,
      el('div', { class: 'form-linea' }, campo(ctx.t('Cómo'), modo), con_tema),
      el('div', { class: 'herramientas' },
        el('button', { type: 'button', class: 'herramienta', on: { click: () => { previa.hidden = true; } } }, ctx.t('Cancelar')),
        el('button', { type: 'button', class: 'principal', 'data-perfil': 'instalar', on: { click: () => {
          if (conexion.enviar('perfil_instalar', { modo: modo.value, tema: con_tema.caja.checked })) texto(estado, ctx.t('Instalando…'));
        } } }, '✅ ' + ctx.t('Instalar'))),
      estado);
  }

  const offs = [
    conexion.on('perfil_ejemplos', (m) => pintar_ejemplos(m.lista)),
    conexion.on('perfil_previa', (m) => pintar_previa(m.previa)),
    conexion.on('perfil_archivo', (m) => {
      if (typeof m.datos === 'string') descargar(nombre_de_perfil(m.nombre), m.datos);
    }),
    conexion.on('aviso', (m) => {
      const t = String(m.texto ?? '');
      const estado = previa.querySelector('.estado-perfil');
      if (t.startsWith('Perfil «')) previa.hidden = true;
      else if (t.startsWith('No se instaló: ') && estado) texto(estado, ctx.t(t));
      else if ((t.startsWith('No se pudo abrir: ') || t === 'Ese archivo no es un perfil de Kestrin') && !estado) previa.hidden = true;
    }),
  ];

  // Export: the pages chosen, under a name.
  const nombre = el('input', { type: 'text', maxlength: 40, name: 'nombre_perfil', placeholder: ctx.t('Mi perfil'), 'aria-label': ctx.t('Nombre del perfil') });
  const paginas_ex = el('div', { class: 'lista-casillas' });
  const pintar_export = () => {
    const paginas = Array.isArray(ctx.panel.config()?.paginas) ? ctx.panel.config().paginas : [];
    llenar(paginas_ex, paginas.map((p, i) => {
      const c = casilla(String(p?.nombre ?? ''), { 'data-indice': i });
      c.caja.checked = true;
      return c;
    }));
  };
  const nodo_export = exportar ? el('div', { class: 'exportar-perfil' },
    el('h4', {}, ctx.t('Guardar mis páginas como perfil')),
    campo(ctx.t('Nombre'), nombre),
    paginas_ex,
    el('button', { type: 'button', class: 'herramienta', 'data-perfil': 'exportar', on: { click: () => {
      const indices = [...paginas_ex.querySelectorAll('input[data-indice]')].filter((c) => c.checked).map((c) => Number(c.dataset.indice));
      if (conexion.enviar('perfil_exportar', { nombre: nombre.value.trim(), indices })) ctx.avisos.toast(ctx.t('Preparando el archivo…'));
    } } }, '💾 ' + ctx.t('Descargar el perfil'))) : null;

  const nodo = el('div', { class: 'perfiles' },
    ejemplos,
    con_archivo ? el('div', { class: 'herramientas' }, boton('📂 ' + ctx.t('Abrir un perfil de la tablet'), () => archivo.click(), { 'data-perfil': 'archivo' }), archivo,
      el('span', { class: 'nota' }, ctx.t.f('Archivos .zip o .json de hasta {} MB', LIMITES.perfil / 1048576))) : null,
    previa,
    nodo_export);

  return {
    nodo,
    mostrar() {
      if (!pedida || ejemplos.querySelector('.nada')) conexion.enviar('perfil_ejemplos');
      pedida = true;
      if (exportar) pintar_export();
    },
    pintar_export,
    quitar: () => offs.forEach((f) => f()),
  };
}

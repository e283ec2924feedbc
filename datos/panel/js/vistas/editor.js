// Edit mode: the pages as a draft on the tablet. Pages are added, renamed,
// moved and deleted, buttons added, moved, copied, deleted and changed in
// their form; saving sends the whole list and the PC answers "Guardado" or
// "No se guardó: …". A refused save keeps the draft and edit mode; a save
// from another tablet during the edit is told, with the offer to reload.
import { el, llenar, texto } from '../dom.js';
import { Borrador, MAX_BOTONES, MAX_PAGINAS, id_nuevo, visibles_del_borrador } from '../borrador.js';
import { se_ve } from '../botones.js';
import { icono } from '../iconos.js';
import { colores_boton, COLOR_BOTON } from '../tema.js';
import { abrir_modal } from '../modal.js';
import { campo, selector } from '../formularios.js';
import { abrir_formulario } from './formulario_boton.js';

export const TIPOS = [
  ['botones', 'Botones'],
  ['musica', 'Música'],
  ['mezclador', 'Mezclador'],
  ['sonidos', 'Sonidos'],
  ['procesos', 'Programas abiertos'],
  ['obs', 'OBS'],
  ['twitch', 'Twitch'],
  ['chat', 'Chat de Twitch'],
  ['cs2', 'CS2: partida'],
  ['cs2_miras', 'CS2: miras'],
  ['cs2_lineups', 'CS2: lineups'],
  ['cs2_historial', 'CS2: historial'],
  ['cs2_servidores', 'CS2: servidores'],
];

// The page types a new page may have in the edition in force.
export function tipos_de_edicion(config) {
  const version = config?.ajustes?.version || 'completo';
  const fila = (Array.isArray(config?.versiones) ? config.versiones : []).find((v) => v && v.id === version);
  if (!fila || fila.tipos === null || fila.tipos === undefined) return TIPOS;
  const tipos = Array.isArray(fila.tipos) ? fila.tipos : [];
  if (version === 'cs2') return TIPOS.filter(([k]) => k === 'botones' || k.startsWith('cs2'));
  return TIPOS.filter(([k]) => tipos.includes(k));
}

const ESPERA_GUARDADO = 20000;
// A mouse drags once it moves this far; a finger first holds still this long
// (before that, moving the finger scrolls the page).
const MOVER_RATON = 6;
const MANTENER_DEDO = 300;
const TEMBLOR_DEDO = 10;

// Dragging the buttons of the editor's grid with a finger or the mouse: the
// place under the pointer shows where the button will land, and letting go
// there calls `llevar(desde, hasta)` with positions in the page.
export function arrastrar(rejilla, llevar) {
  let g = null;
  let acabado_en = 0;
  const casillas = () => [...rejilla.querySelectorAll('.casilla-editor')];
  // The place under the pointer, by the places' boxes (the dragged face is
  // moved over them, its place is not).
  const destino_en = (x, y) => {
    const i = casillas().findIndex((c) => {
      const r = c.getBoundingClientRect();
      return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    });
    return i >= 0 ? i : null;
  };
  const marcar = (k) => {
    casillas().forEach((c, i) => c.classList.toggle('destino', k !== null && i === k && i !== g.desde));
  };
  const terminar = (e, soltar) => {
    if (!g) return;
    const { desde, hasta, activo, reloj, nodo } = g;
    clearTimeout(reloj);
    for (const c of casillas()) c.classList.remove('destino', 'arrastrada');
    nodo.style.transform = '';
    g = null;
    if (!activo) return;
    acabado_en = Date.now();
    if (soltar && hasta !== null && hasta !== desde) llevar(desde, hasta);
  };
  const empezar = () => {
    g.activo = true;
    g.hasta = g.desde;
    g.nodo.closest('.casilla-editor')?.classList.add('arrastrada');
    try {
      g.nodo.setPointerCapture(g.id);
    } catch {}
  };
  function atender(nodo, desde) {
    nodo.addEventListener('pointerdown', (e) => {
      if (e.button !== undefined && e.button > 0) return;
      terminar(e, false);
      g = { nodo, desde, hasta: null, id: e.pointerId, x: e.clientX, y: e.clientY, raton: e.pointerType === 'mouse', activo: false, reloj: null };
      if (!g.raton) g.reloj = setTimeout(() => { if (g && g.nodo === nodo) empezar(); }, MANTENER_DEDO);
    });
    nodo.addEventListener('pointermove', (e) => {
      if (!g || g.nodo !== nodo || e.pointerId !== g.id) return;
      const lejos = Math.hypot(e.clientX - g.x, e.clientY - g.y);
      if (!g.activo) {
        if (g.raton && lejos > MOVER_RATON) empezar();
        else if (!g.raton && lejos > TEMBLOR_DEDO) return terminar(e, false);
        else return;
      }
      nodo.style.transform = `translate(${e.clientX - g.x}px, ${e.clientY - g.y}px)`;
      const k = destino_en(e.clientX, e.clientY);
      if (k !== null) g.hasta = k;
      marcar(g.hasta);
    });
    nodo.addEventListener('pointerup', (e) => terminar(e, true));
    nodo.addEventListener('pointercancel', (e) => terminar(e, false));
    // While a finger drags, the page does not scroll under it.
    nodo.addEventListener('touchmove', (e) => { if (g?.activo) e.preventDefault(); }, { passive: false });
    nodo.addEventListener('contextmenu', (e) => e.preventDefault());
  }
  // The click that follows letting go of a drag is not a tap.
  return { atender, acabado: () => Date.now() - acabado_en < 400 };
}

export function crear_editor(ctx, marco) {
  let borrador = null;
  let actual = null;
  let guardando = null;
  let ajena = null;
  let rechazo = '';
  const raiz = document.documentElement;

  const banda = el('div', { class: 'banda-editor', 'aria-live': 'polite', hidden: true });
  const guardar_b = el('button', { type: 'button', class: 'principal', 'data-editor': 'guardar', on: { click: () => guardar() } }, '💾 ' + ctx.t('Guardar'));
  const salir_b = el('button', { type: 'button', class: 'herramienta', 'data-editor': 'salir', 'aria-label': ctx.t('Salir sin guardar'), on: { click: () => salir_preguntando() } },
    '↩️', el('span', { class: 'texto-ancho' }, ' ' + ctx.t('Salir sin guardar')));
  // On a phone the page's own fields fold away behind one button, so that
  // the buttons being edited stay on screen.
  const plegar_b = el('button', { type: 'button', class: 'herramienta solo-estrecho', 'data-editor': 'herramientas', 'aria-expanded': 'false', on: { click: () => {
    const abiertas = elemento.classList.toggle('con-herramientas');
    plegar_b.setAttribute('aria-expanded', String(abiertas));
  } } }, '📄 ' + ctx.t('Página'));
  const barra = el('div', { class: 'barra-editor' }, el('span', { class: 'titulo-editor' }, '✏️ ', el('span', { class: 'texto-ancho' }, ctx.t('Editando'))), plegar_b, salir_b, guardar_b);
  const herramientas_pagina = el('div', { class: 'herramientas-pagina' });
  const cuerpo = el('div', { class: 'cuerpo-editor' });
  const elemento = el('div', { class: 'vista-editor' }, barra, banda, herramientas_pagina, cuerpo);

  const activo = () => borrador !== null;
  const config = () => ctx.panel.config() || {};
  const se_ve_aqui = (p) => se_ve(config().versiones, config().ajustes?.version || 'completo', p);
  const visibles = () => visibles_del_borrador(borrador.paginas, se_ve_aqui);

  function entrar(indice, previo = null) {
    if (activo()) return;
    borrador = previo || new Borrador(config().paginas);
    ajena = null;
    guardando = null;
    rechazo = '';
    const v = visibles();
    actual = v.includes(indice) ? indice : v[0] ?? null;
    raiz.dataset.modo = 'editar';
    marco.al_entrar();
    dibujar();
  }

  function salir() {
    borrador = null;
    ajena = null;
    if (guardando) clearTimeout(guardando.reloj);
    guardando = null;
    delete raiz.dataset.modo;
    marco.al_salir(actual);
  }

  async function salir_preguntando() {
    if (borrador && borrador.cambiado()) {
      const si = await ctx.avisos.confirmar(ctx.t('¿Salir sin guardar los cambios?'), { si: ctx.t('Salir sin guardar') });
      if (!si) return;
    }
    salir();
  }

  function alternar() {
    if (activo()) salir_preguntando();
    else entrar(marco.pagina_actual());
  }

  // ---- Drawing ----

  function dibujar() {
    if (!activo()) return;
    const v = visibles();
    if (!v.includes(actual)) actual = v[0] ?? null;
    llenar(marco.pestanas,
      v.map((i) => el('button', {
        type: 'button', role: 'tab', class: 'pestana', 'data-pagina': i,
        'aria-selected': i === actual ? 'true' : 'false',
        on: { click: () => { actual = i; dibujar(); } },
      }, String(borrador.paginas[i].nombre ?? ''))),
      borrador.paginas.length < MAX_PAGINAS
        ? el('button', { type: 'button', class: 'pestana nueva', 'data-editor': 'nueva-pagina', on: { click: nueva_pagina } }, '➕ ' + ctx.t('Página'))
        : null);
    pintar_banda();
    dibujar_pagina();
    if (marco.contenido.firstChild !== elemento) llenar(marco.contenido, elemento);
    marco.contenido.dataset.tipo = 'editor';
  }

  function pintar_banda() {
    const partes = [];
    if (ajena) {
      partes.push(el('p', {}, ctx.t('Otra tablet ha guardado cambios en las páginas mientras editabas.')),
        el('div', { class: 'herramientas' },
          el('button', { type: 'button', class: 'herramienta', 'data-editor': 'recargar', on: { click: recargar } }, '🔄 ' + ctx.t('Cargar sus cambios (pierdes los tuyos)')),
          el('button', { type: 'button', class: 'herramienta', 'data-editor': 'seguir', on: { click: seguir } }, ctx.t('Seguir con lo mío'))));
    }
    if (guardando) partes.push(el('p', {}, ctx.t('Guardando…')));
    else if (rechazo) partes.push(el('p', { class: 'error-form', 'data-editor': 'rechazo' }, ctx.t(rechazo)));
    llenar(banda, partes);
    banda.hidden = partes.length === 0;
    guardar_b.disabled = !!guardando;
  }

  function dibujar_pagina() {
    const p = actual === null ? null : borrador.paginas[actual];
    if (!p) {
      llenar(herramientas_pagina);
      llenar(cuerpo, el('p', { class: 'nada' }, ctx.t('No hay páginas que mostrar')));
      return;
    }
    const nombre = el('input', { type: 'text', maxlength: 40, 'data-editor': 'nombre-pagina', 'aria-label': ctx.t('Nombre de la página') });
    nombre.value = String(p.nombre ?? '');
    nombre.addEventListener('input', () => {
      borrador.renombrar_pagina(actual, nombre.value);
      const tab = marco.pestanas.querySelector(`[data-pagina="${actual}"]`);
      if (tab) texto(tab, nombre.value);
    });
    const v = visibles();
    const pos = v.indexOf(actual);
    const extras = [];
    if ((p.tipo || 'botones') === 'chat') {
      const canal = el('input', { type: 'text', maxlength: 30, 'data-editor': 'canal', placeholder: ctx.t('canal de Twitch'), 'aria-label': ctx.t('Canal') });
      canal.value = typeof p.canal === 'string' ? p.canal : '';
      canal.addEventListener('input', () => {
        if (canal.value.trim()) p.canal = canal.value.trim();
        else delete p.canal;
      });
      extras.push(campo(ctx.t('Canal'), canal));
    }
    const apps = el('input', { type: 'text', 'data-editor': 'apps', placeholder: 'firefox, code', 'aria-label': ctx.t('Programas') });
    apps.value = Array.isArray(p.apps) ? p.apps.filter((x) => typeof x === 'string').join(', ') : '';
    apps.addEventListener('change', () => {
      const l = apps.value.split(',').map((x) => x.trim()).filter(Boolean);
      if (l.length) p.apps = l;
      else delete p.apps;
    });
    llenar(herramientas_pagina,
      el('div', { class: 'form-linea' },
        campo(ctx.t('Nombre'), nombre),
        el('button', { type: 'button', class: 'herramienta', 'data-editor': 'pagina-izquierda', 'aria-label': ctx.t('Mover a la izquierda'), disabled: pos <= 0, on: { click: () => { actual = borrador.mover_pagina(actual, -1, v); dibujar(); } } }, '⬅️'),
        el('button', { type: 'button', class: 'herramienta', 'data-editor': 'pagina-derecha', 'aria-label': ctx.t('Mover a la derecha'), disabled: pos < 0 || pos >= v.length - 1, on: { click: () => { actual = borrador.mover_pagina(actual, 1, v); dibujar(); } } }, '➡️'),
        el('button', { type: 'button', class: 'herramienta', 'data-editor': 'borrar-pagina', 'aria-label': ctx.t('Borrar la página'), disabled: borrador.paginas.length <= 1, on: { click: borrar_pagina } }, '🗑️ ' + ctx.t('Borrar página'))),
      el('div', { class: 'form-linea' }, ...extras, campo(ctx.t('Ir a esta página cuando esté delante'), apps)));

    const tipo = p.tipo || 'botones';
    if (tipo !== 'botones') {
      const nombre_tipo = (TIPOS.find(([k]) => k === tipo) || [tipo, tipo])[1];
      llenar(cuerpo, el('p', { class: 'nada' }, ctx.t.f('Página de tipo «{}»: no tiene botones que editar.', ctx.t(nombre_tipo))));
      return;
    }
    const tema = ctx.panel.tema();
    const botones = borrador.botones(actual);
    const rejilla = el('div', { class: 'rejilla-botones rejilla-editor' });
    const arrastre = arrastrar(rejilla, (de, a) => {
      borrador.llevar_boton(actual, de, a);
      dibujar_pagina();
    });
    botones.forEach((b, j) => {
      if (!b || typeof b !== 'object') return;
      const { fondo, texto: color_texto } = colores_boton(tema, b, j);
      const cara = el('button', { type: 'button', class: 'boton', 'data-boton': String(b.id ?? ''), 'aria-label': ctx.t.f('Editar «{}»', String(b.texto ?? '')), on: { click: () => { if (!arrastre.acabado()) editar(j); } } },
        icono(b), el('span', { class: 'etiqueta' }, String(b.texto ?? '')));
      arrastre.atender(cara, j);
      cara.style.background = fondo;
      cara.style.color = color_texto;
      const mando = (que, txt, etiqueta, fn, off) =>
        el('button', { type: 'button', class: 'mando', 'data-editor': que, 'aria-label': etiqueta, disabled: !!off, on: { click: fn } }, txt);
      rejilla.appendChild(el('div', { class: 'casilla-editor', 'data-editor-boton': String(b.id ?? '') },
        cara,
        el('div', { class: 'mandos' },
          mando('izquierda', '◀', ctx.t('Mover antes'), () => { borrador.mover_boton(actual, j, -1); dibujar_pagina(); }, j === 0),
          mando('derecha', '▶', ctx.t('Mover después'), () => { borrador.mover_boton(actual, j, 1); dibujar_pagina(); }, j === botones.length - 1),
          mando('copiar', '📑', ctx.t('Copiar'), () => { borrador.copiar_boton(actual, j); dibujar_pagina(); }, botones.length >= MAX_BOTONES),
          mando('borrar', '🗑', ctx.t('Borrar'), () => borrar_boton(j)))));
    });
    if (botones.length < MAX_BOTONES) {
      rejilla.appendChild(el('button', { type: 'button', class: 'boton nuevo-boton', 'data-editor': 'nuevo-boton', on: { click: nuevo_boton } },
        el('span', { class: 'icono' }, '➕'), el('span', { class: 'etiqueta' }, ctx.t('Botón nuevo'))));
    } else rejilla.appendChild(el('p', { class: 'nota' }, ctx.t.f('Como mucho {} botones por página', MAX_BOTONES)));
    llenar(cuerpo, rejilla);
  }

  // ---- Buttons ----

  function nuevo_boton() {
    if (!activo() || actual === null) return;
    const pagina = actual;
    const b = { id: id_nuevo(), texto: '', icono: '', color: COLOR_BOTON, accion: 'web', valor: '' };
    abrir_formulario(ctx, b, { nuevo: true, guardar: (r) => {
      if (!activo()) return;
      borrador.anadir_boton(pagina, r);
      dibujar();
    } });
  }

  // The draft's other pages of buttons, where a button can be taken.
  function paginas_de_botones() {
    return visibles().filter((i) => (borrador.paginas[i].tipo || 'botones') === 'botones').map((i) => [i, String(borrador.paginas[i].nombre ?? '')]);
  }

  function editar(j) {
    const pagina = actual;
    const b = borrador.botones(pagina)[j];
    abrir_formulario(ctx, b, { paginas: paginas_de_botones(), pagina, guardar: (r, destino) => {
      if (!activo()) return;
      borrador.poner_boton(pagina, j, r);
      if (destino !== undefined && destino !== pagina) {
        if (borrador.mover_a_pagina(pagina, j, destino)) actual = destino;
        else ctx.avisos.toast(ctx.t.f('Como mucho {} botones por página', MAX_BOTONES));
      }
      dibujar();
    } });
  }

  async function borrar_boton(j) {
    const b = borrador.botones(actual)[j];
    const etiqueta = String(b?.texto || b?.icono || '');
    if (await ctx.avisos.confirmar(etiqueta ? ctx.t.f('¿Borrar el botón «{}»?', etiqueta) : ctx.t('¿Borrar este botón?'), { si: ctx.t('Borrar') })) {
      borrador.borrar_boton(actual, j);
      dibujar_pagina();
    }
  }

  // ---- Pages ----

  function nueva_pagina() {
    const nombre = el('input', { type: 'text', maxlength: 40, name: 'nombre', required: true, autocomplete: 'off' });
    const tipos = tipos_de_edicion(config());
    const tipo = selector(tipos.map(([k, v]) => [k, ctx.t(v)]), 'botones', { name: 'tipo' });
    const error = el('p', { class: 'error-form', role: 'alert', hidden: true });
    const m = abrir_modal(ctx.t('Página nueva'), [
      campo(ctx.t('Nombre'), nombre),
      campo(ctx.t('Tipo'), tipo),
      error,
      el('div', { class: 'dialogo-botones' },
        el('button', { type: 'button', class: 'herramienta', on: { click: () => m.cerrar() } }, ctx.t('Cancelar')),
        el('button', { type: 'submit', class: 'principal', 'data-editor': 'crear-pagina' }, ctx.t('Añadir'))),
    ], { t: ctx.t, forma: 'form', atributos: { 'data-editor': 'pagina' } });
    m.caja.addEventListener('submit', (e) => {
      e.preventDefault();
      if (!nombre.value.trim()) {
        texto(error, ctx.t('Cada página necesita un nombre'));
        error.hidden = false;
        return;
      }
      const i = borrador.anadir_pagina(nombre.value.trim(), tipo.value);
      if (i === null) return;
      // Outside the full edition a new page carries the edition, so that it shows.
      const version = config().ajustes?.version;
      if (version && version !== 'completo') borrador.paginas[i].version = version;
      actual = i;
      m.cerrar();
      dibujar();
    });
    setTimeout(() => nombre.focus(), 0);
  }

  async function borrar_pagina() {
    const p = borrador.paginas[actual];
    if (!p || borrador.paginas.length <= 1) return;
    if (!(await ctx.avisos.confirmar(ctx.t.f('¿Borrar la página «{}» con todo lo que tiene?', String(p.nombre ?? '')), { si: ctx.t('Borrar') }))) return;
    const v = visibles();
    const pos = v.indexOf(actual);
    borrador.borrar_pagina(actual);
    const nv = visibles();
    actual = nv[Math.min(Math.max(0, pos), nv.length - 1)] ?? null;
    dibujar();
  }

  // ---- Saving ----

  async function guardar() {
    if (!activo() || guardando) return;
    if (ajena && !(await ctx.avisos.confirmar(ctx.t('Otra tablet cambió las páginas. ¿Guardar lo tuyo encima de sus cambios?'), { si: ctx.t('Guardar lo mío') }))) return;
    if (!ctx.conexion.enviar('guardar_paginas', { paginas: borrador.paginas })) {
      ctx.avisos.toast(ctx.t('El PC no está conectado'));
      return;
    }
    rechazo = '';
    guardando = { reloj: setTimeout(() => {
      guardando = null;
      pintar_banda();
      ctx.avisos.toast(ctx.t('El PC no ha contestado: tus cambios siguen aquí'));
    }, ESPERA_GUARDADO) };
    pintar_banda();
  }

  // The PC's notice for the save in flight.
  function al_aviso(m) {
    if (!guardando || !activo()) return;
    const t = String(m.texto ?? '');
    if (t === 'Guardado') {
      clearTimeout(guardando.reloj);
      guardando = null;
      salir();
    } else if (t.startsWith('No se guardó: ')) {
      clearTimeout(guardando.reloj);
      guardando = null;
      rechazo = t;
      pintar_banda();
    }
  }

  // A fresh configuration while editing: the tablet's own save (its broadcast
  // comes before "Guardado"), or another tablet's change of the pages.
  function al_config(m) {
    if (!activo()) return;
    if (guardando) {
      borrador.aceptar_base(m.paginas);
      return;
    }
    if (borrador.ajeno(m.paginas)) {
      ajena = m;
      pintar_banda();
    }
    dibujar();
  }

  function recargar() {
    if (!ajena) return;
    borrador = new Borrador(config().paginas);
    ajena = null;
    dibujar();
  }

  function seguir() {
    if (!ajena) return;
    borrador.aceptar_base(config().paginas);
    ajena = null;
    pintar_banda();
  }

  ctx.conexion.on('aviso', al_aviso);

  return {
    activo, entrar, salir, alternar, al_config, dibujar,
    // What an edit in progress needs to go on in an editor built anew.
    en_curso: () => (activo() ? { borrador, actual } : null),
  };
}

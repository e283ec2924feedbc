// The game's other pages: saved crosshairs, grenade line-ups with their
// photos, the match history, saved servers, and the placeholder page that
// the PC completes once the game link is set up.
import { el, llenar } from '../dom.js';
import { campo, selector, boton, objetos } from '../formularios.js';
import { abrir_modal, esperar_mensaje } from '../modal.js';
import { MAPAS, TIPOS_GRANADA } from '../cs2_catalogo.js';
import { LIMITES, achicar, bytes_de_base64 } from '../archivos.js';

const cs2_de = (ctx) => {
  const a = ctx.panel.config()?.cs2;
  return a && typeof a === 'object' ? a : {};
};

function guardar_cs2(ctx, cambios) {
  if (!ctx.conexion.enviar('cs2_ajustes', { cambios })) ctx.avisos.toast(ctx.t('El PC no está conectado'));
}

function cabecera(ctx) {
  return el('div', { class: 'herramientas' },
    el('button', { type: 'button', class: 'herramienta', 'data-cs2': 'ajustes', on: { click: () => ctx.panel.abrir('cs2_ajustes') } }, '🎯⚙️ ' + ctx.t('Ajustes de CS2')));
}

// ---- Crosshairs ----

export function crear_miras(ctx) {
  let mostrada = false;
  const elemento = el('div', { class: 'vista-cs2-miras' });

  function pintar() {
    const miras = Array.isArray(cs2_de(ctx).miras) ? cs2_de(ctx).miras.filter((m) => m && typeof m === 'object') : [];
    const nombre = el('input', { type: 'text', maxlength: 40, name: 'mira_nombre', placeholder: ctx.t('Nombre'), 'aria-label': ctx.t('Nombre') });
    const codigo = el('input', { type: 'text', maxlength: 80, name: 'mira_codigo', placeholder: 'CSGO-xxxxx-…', 'aria-label': ctx.t('Código de la mira') });
    llenar(elemento,
      cabecera(ctx),
      miras.length ? el('div', { class: 'lista-miras' }, miras.map((m, i) => {
        const tiene_valores = m.valores && typeof m.valores === 'object' && Object.keys(m.valores).length > 0;
        return el('div', { class: 'fila-proceso', 'data-mira': String(m.nombre ?? '') },
          el('span', { class: 'nombre' }, '🎯 ', String(m.nombre ?? ''), m.codigo ? el('span', { class: 'nota' }, ' ' + String(m.codigo)) : null),
          tiene_valores ? el('button', { type: 'button', 'data-mira-accion': 'poner', on: { click: () => ctx.conexion.enviar('cs2_poner_mira', { nombre: m.nombre }) } }, ctx.t('Ponerla')) : null,
          m.codigo ? el('button', { type: 'button', 'data-mira-accion': 'copiar', on: { click: () => {
            ctx.conexion.enviar('cs2_copiar', { texto: String(m.codigo) });
            ctx.avisos.toast(ctx.t('Código copiado en el PC'));
          } } }, ctx.t('Copiar código')) : null,
          el('button', { type: 'button', 'aria-label': ctx.t('Quitar'), on: { click: async () => {
            if (await ctx.avisos.confirmar(ctx.t.f('¿Quitar la mira «{}»?', String(m.nombre ?? '')), { si: ctx.t('Quitar') })) guardar_cs2(ctx, { miras: miras.filter((_, k) => k !== i) });
          } } }, '🗑️'));
      })) : el('p', { class: 'nada' }, ctx.t('No hay miras guardadas')),
      el('h3', {}, ctx.t('Guardar una mira')),
      el('form', { class: 'form-linea', on: { submit: (e) => {
        e.preventDefault();
        if (!codigo.value.trim()) return;
        guardar_cs2(ctx, { miras: [...miras, { nombre: nombre.value.trim() || 'Mira', codigo: codigo.value.trim() }] });
      } } }, nombre, codigo, el('button', { type: 'submit', class: 'herramienta' }, '💾 ' + ctx.t('Guardar código'))),
      el('div', { class: 'herramientas' }, boton('🎮 ' + ctx.t('Guardar la mira que tengo en el juego'), async () => {
        const espera = esperar_mensaje(ctx.conexion, 'cs2_mira_actual');
        if (!ctx.conexion.enviar('cs2_mira_actual')) return;
        const r = await espera;
        if (!r || !r.valores || typeof r.valores !== 'object') return;
        guardar_cs2(ctx, { miras: [...miras, { nombre: nombre.value.trim() || ctx.t('Mi mira'), valores: r.valores }] });
      }, { 'data-mira-accion': 'leer' })));
  }

  ctx.conexion.on('config', () => mostrada && setTimeout(pintar, 0));
  return { elemento, vista: 'cs2_miras', mostrar() { mostrada = true; pintar(); }, ocultar() { mostrada = false; } };
}

// ---- Line-ups ----

export function crear_lineups(ctx) {
  let lista = null;
  let mostrada = false;
  const filtros = { mapa: '', lado: '', tipo: '' };
  const elemento = el('div', { class: 'vista-cs2-lineups' });
  const zona = el('div', { class: 'rejilla-lineups' });
  const nombre_mapa = (m) => (m === 'dust2' ? 'Dust II' : m.charAt(0).toUpperCase() + m.slice(1));

  function pintar() {
    const f_mapa = selector([['', ctx.t('Todos los mapas')], ...MAPAS.map((m) => [m, nombre_mapa(m)])], filtros.mapa, { 'aria-label': ctx.t('Mapa'), 'data-filtro': 'mapa' });
    const f_lado = selector([['', ctx.t('Los dos lados')], ['T', 'T'], ['CT', 'CT']], filtros.lado, { 'aria-label': ctx.t('Lado'), 'data-filtro': 'lado' });
    const f_tipo = selector([['', ctx.t('Todas las granadas')], ...TIPOS_GRANADA.map(([k, v]) => [k, ctx.t(v)])], filtros.tipo, { 'aria-label': ctx.t('Granada'), 'data-filtro': 'tipo' });
    for (const [k, s] of [['mapa', f_mapa], ['lado', f_lado], ['tipo', f_tipo]]) s.addEventListener('change', () => { filtros[k] = s.value; pintar_lista(); });
    llenar(elemento, cabecera(ctx),
      el('div', { class: 'form-linea' }, f_mapa, f_lado, f_tipo, boton('➕ ' + ctx.t('Lineup nuevo'), () => formulario(null), { 'data-lineup': 'nuevo' })),
      zona);
    pintar_lista();
  }

  function pintar_lista() {
    if (lista === null) {
      llenar(zona, el('p', { class: 'nada' }, ctx.t('Cargando…')));
      return;
    }
    const vistos = lista.filter((l) => (!filtros.mapa || l.mapa === filtros.mapa) && (!filtros.lado || l.lado === filtros.lado) && (!filtros.tipo || l.tipo === filtros.tipo));
    if (vistos.length === 0) {
      llenar(zona, el('p', { class: 'nada' }, ctx.t('No hay lineups guardados')));
      return;
    }
    llenar(zona, vistos.map((l) => el('button', { type: 'button', class: 'tarjeta-lineup', 'data-lineup': String(l.id ?? ''), on: { click: () => detalle(l) } },
      l.foto ? el('img', { src: `/cs2/lineup/${encodeURIComponent(String(l.id))}.jpg`, alt: '', loading: 'lazy', decoding: 'async' }) : el('span', { class: 'sin-foto', 'aria-hidden': 'true' }, '💨'),
      el('span', { class: 'nombre' }, String(l.nombre ?? '')),
      el('span', { class: 'nota' }, `${nombre_mapa(String(l.mapa ?? ''))} · ${String(l.lado ?? '')} · ${ctx.t((TIPOS_GRANADA.find(([k]) => k === l.tipo) || ['', String(l.tipo ?? '')])[1])}`))));
  }

  function detalle(l) {
    const m = abrir_modal(String(l.nombre ?? ''), [
      l.foto ? el('img', { class: 'foto-lineup', src: `/cs2/lineup/${encodeURIComponent(String(l.id))}.jpg?v=${Date.now()}`, alt: '' }) : null,
      el('p', { class: 'notas-lineup' }, String(l.notas ?? '')),
      el('div', { class: 'herramientas' },
        boton('✏️ ' + ctx.t('Cambiar'), () => { m.cerrar(); formulario(l); }),
        boton('▶️ ' + ctx.t('Buscar vídeos'), () => ctx.conexion.enviar('cs2_abrir', { que: `buscar:${nombre_mapa(String(l.mapa ?? ''))} ${l.nombre ?? ''}` })),
        boton('🗑️ ' + ctx.t('Borrar'), async () => {
          if (await ctx.avisos.confirmar(ctx.t.f('¿Borrar el lineup «{}»?', String(l.nombre ?? '')), { si: ctx.t('Borrar') })) {
            ctx.conexion.enviar('cs2_lineup_borrar', { id: String(l.id ?? '') });
            m.cerrar();
          }
        })),
    ], { t: ctx.t });
  }

  function formulario(l) {
    const mapa = selector([['', ctx.t('Elige un mapa')], ...MAPAS.map((x) => [x, nombre_mapa(x)])], l?.mapa || filtros.mapa, { name: 'mapa' });
    const lado = selector([['T', 'T'], ['CT', 'CT']], l?.lado || filtros.lado || 'T', { name: 'lado' });
    const tipo = selector(TIPOS_GRANADA.map(([k, v]) => [k, ctx.t(v)]), l?.tipo || filtros.tipo || 'humo', { name: 'tipo' });
    const nombre = el('input', { type: 'text', maxlength: 60, name: 'nombre', placeholder: ctx.t('Humo a ventana') });
    nombre.value = String(l?.nombre ?? '');
    const notas = el('textarea', { maxlength: 1000, rows: 4, name: 'notas' });
    notas.value = String(l?.notas ?? '');
    let foto = null;
    const previa = el('img', { class: 'foto-lineup', alt: '', hidden: true });
    const archivo = el('input', { type: 'file', accept: 'image/*', hidden: true });
    archivo.addEventListener('change', async () => {
      const f = archivo.files && archivo.files[0];
      archivo.value = '';
      if (!f) return;
      const datos = await achicar(f, { lado: 1280, maximo: LIMITES.foto });
      if (!datos) {
        ctx.avisos.toast(ctx.t('Solo valen fotos PNG, JPG o WEBP'));
        return;
      }
      foto = datos;
      previa.src = datos;
      previa.hidden = false;
    });
    const captura = boton('📸 ' + ctx.t('Captura del PC'), async () => {
      const espera = esperar_mensaje(ctx.conexion, 'cs2_captura', { ms: 20000 });
      if (!ctx.conexion.enviar('cs2_captura')) return;
      ctx.avisos.toast(ctx.t('Haciendo la captura…'));
      const r = await espera;
      if (!r || typeof r.datos !== 'string' || !r.datos.startsWith('data:image/')) return;
      if (bytes_de_base64(r.datos) > LIMITES.foto) {
        ctx.avisos.toast(ctx.t('La foto pesa demasiado'));
        return;
      }
      foto = r.datos;
      previa.src = r.datos;
      previa.hidden = false;
    }, { 'data-lineup': 'captura' });
    const m = abrir_modal(l ? ctx.t('Cambiar lineup') : ctx.t('Lineup nuevo'), [
      el('div', { class: 'form-linea' }, campo(ctx.t('Mapa'), mapa), campo(ctx.t('Lado'), lado), campo(ctx.t('Granada'), tipo)),
      campo(ctx.t('Nombre'), nombre),
      campo(ctx.t('Notas'), notas),
      el('div', { class: 'herramientas' }, boton('🖼️ ' + ctx.t('Foto de la tablet'), () => archivo.click()), captura, archivo),
      previa,
      el('div', { class: 'dialogo-botones' },
        el('button', { type: 'button', class: 'herramienta', on: { click: () => m.cerrar() } }, ctx.t('Cancelar')),
        el('button', { type: 'submit', class: 'principal', 'data-lineup': 'guardar' }, '💾 ' + ctx.t('Guardar'))),
    ], { t: ctx.t, forma: 'form', atributos: { 'data-lineup-form': '' } });
    m.caja.addEventListener('submit', async (e) => {
      e.preventDefault();
      const lineup = { mapa: mapa.value, lado: lado.value, tipo: tipo.value, nombre: nombre.value, notas: notas.value };
      if (l?.id) lineup.id = l.id;
      if (foto) lineup.foto = foto;
      const espera = esperar_mensaje(ctx.conexion, 'aviso', { filtro: (x) => typeof x.texto === 'string' });
      if (!ctx.conexion.enviar('cs2_lineup_guardar', { lineup })) return;
      const r = await espera;
      if (r && r.texto === 'Lineup guardado') m.cerrar();
    });
  }

  ctx.conexion.on('cs2_lineups', (m) => {
    lista = objetos(m.lista);
    if (mostrada) pintar_lista();
  });
  return {
    elemento,
    vista: 'cs2_lineups',
    mostrar() {
      mostrada = true;
      pintar();
      ctx.conexion.enviar('cs2_lineups');
    },
    ocultar() { mostrada = false; },
  };
}

// ---- Match history ----

export function crear_historial(ctx) {
  let lista = null;
  let mostrada = false;
  const zona = el('div', { class: 'lista-historial' });
  const elemento = el('div', { class: 'vista-cs2-historial' },
    el('div', { class: 'herramientas' },
      el('button', { type: 'button', class: 'herramienta', 'data-cs2': 'estadisticas', on: { click: () => ctx.panel.abrir('cs2_estadisticas') } }, '📊 ' + ctx.t('Estadísticas')),
      el('button', { type: 'button', class: 'herramienta', on: { click: () => ctx.conexion.enviar('cs2_abrir', { que: 'demos' }) } }, '🎞️ ' + ctx.t('Carpeta de demos'))),
    zona);
  const RESULTADO = { victoria: ['✅', 'Victoria'], derrota: ['❌', 'Derrota'], empate: ['➖', 'Empate'] };

  function pintar() {
    if (lista === null) {
      llenar(zona, el('p', { class: 'nada' }, ctx.t('Cargando…')));
      return;
    }
    if (lista.length === 0) {
      llenar(zona, el('p', { class: 'nada' }, ctx.t('Aún no hay partidas guardadas')));
      return;
    }
    llenar(zona, lista.map((p) => {
      const [icono, nombre] = RESULTADO[p.resultado] || ['•', String(p.resultado ?? '')];
      const st = p.stats && typeof p.stats === 'object' ? p.stats : {};
      const mejor = p.mejor_ronda && typeof p.mejor_ronda === 'object' ? p.mejor_ronda : null;
      return el('div', { class: 'fila-partida ' + String(p.resultado ?? ''), 'data-partida': String(p.fecha ?? '') },
        el('span', { class: 'resultado-partida' }, icono, ' ', ctx.t(nombre), ' ', el('strong', {}, `${p.mios ?? 0} – ${p.suyos ?? 0}`)),
        el('span', { class: 'nombre' }, String(p.mapa ?? ''), p.modo ? ` · ${p.modo}` : ''),
        el('span', { class: 'nota' }, String(p.fecha ?? '')),
        el('span', { class: 'cifra' }, `K/A/D ${st.kills ?? 0}/${st.assists ?? 0}/${st.deaths ?? 0}`),
        el('span', { class: 'cifra' }, `ADR ${p.adr ?? '—'}`),
        mejor && mejor.kills ? el('span', { class: 'nota' }, ctx.t.f('Mejor ronda: {} ({} kills)', mejor.ronda, mejor.kills)) : null,
        p.aces ? el('span', { class: 'cifra' }, `🔥 ${p.aces} ace`) : null);
    }));
  }

  ctx.conexion.on('cs2_historial', (m) => {
    lista = objetos(m.lista);
    if (mostrada) pintar();
  });
  return {
    elemento,
    vista: 'cs2_historial',
    mostrar() {
      mostrada = true;
      pintar();
      ctx.conexion.enviar('cs2_historial');
    },
    ocultar() { mostrada = false; },
  };
}

// ---- Saved servers ----

export function crear_servidores(ctx) {
  let mostrada = false;
  const elemento = el('div', { class: 'vista-cs2-servidores' });

  function pintar() {
    const servidores = Array.isArray(cs2_de(ctx).servidores) ? cs2_de(ctx).servidores.filter((s) => s && typeof s === 'object') : [];
    const nombre = el('input', { type: 'text', maxlength: 40, name: 'servidor_nombre', placeholder: ctx.t('Nombre'), 'aria-label': ctx.t('Nombre') });
    const direccion = el('input', { type: 'text', maxlength: 106, name: 'servidor_direccion', placeholder: 'ip:puerto', 'aria-label': ctx.t('Dirección') });
    const clave = el('input', { type: 'password', maxlength: 60, name: 'servidor_clave', placeholder: ctx.t('Contraseña (si tiene)'), 'aria-label': ctx.t('Contraseña'), autocomplete: 'off' });
    llenar(elemento,
      el('div', { class: 'herramientas' },
        boton('🎮 ' + ctx.t('Abrir CS2'), () => ctx.conexion.enviar('cs2_abrir', { que: 'juego' }), { 'data-cs2-abrir': 'juego' }),
        el('button', { type: 'button', class: 'herramienta', 'data-cs2': 'ajustes', on: { click: () => ctx.panel.abrir('cs2_ajustes') } }, '🎯⚙️ ' + ctx.t('Ajustes de CS2'))),
      servidores.length ? el('div', { class: 'lista-servidores' }, servidores.map((s, i) =>
        el('div', { class: 'fila-proceso', 'data-servidor': i },
          el('button', { type: 'button', class: 'entrar', 'data-cs2-abrir': 'servidor', on: { click: () => ctx.conexion.enviar('cs2_abrir', { que: 'servidor', indice: i }) } },
            '▶️ ', el('span', { class: 'nombre' }, String(s.nombre ?? '')), el('span', { class: 'nota' }, ' ' + String(s.direccion ?? '')), s.clave ? ' 🔒' : ''),
          el('button', { type: 'button', 'aria-label': ctx.t('Quitar'), on: { click: async () => {
            if (await ctx.avisos.confirmar(ctx.t.f('¿Quitar el servidor «{}»?', String(s.nombre ?? '')), { si: ctx.t('Quitar') })) guardar_cs2(ctx, { servidores: servidores.filter((_, k) => k !== i) });
          } } }, '🗑️')))) : el('p', { class: 'nada' }, ctx.t('No hay servidores guardados')),
      el('h3', {}, ctx.t('Añadir un servidor')),
      el('form', { class: 'form-linea', on: { submit: (e) => {
        e.preventDefault();
        if (!direccion.value.trim()) return;
        guardar_cs2(ctx, { servidores: [...servidores, { nombre: nombre.value, direccion: direccion.value.trim(), clave: clave.value }] });
      } } }, nombre, direccion, clave, el('button', { type: 'submit', class: 'herramienta' }, '➕ ' + ctx.t('Añadir'))));
  }

  ctx.conexion.on('config', () => mostrada && setTimeout(pintar, 0));
  return { elemento, vista: 'cs2_servidores', mostrar() { mostrada = true; pintar(); }, ocultar() { mostrada = false; } };
}

// ---- The page the PC is still to complete ----

export function crear_pronto(ctx) {
  const elemento = el('div', { class: 'vista-cs2-pronto' },
    el('p', { class: 'nada' }, '🎯 ' + ctx.t('Esta página de CS2 se completa sola cuando el PC tenga listo el juego.')),
    el('div', { class: 'herramientas' }, boton('📖 ' + ctx.t('Guía de CS2 en el PC'), () => ctx.conexion.enviar('abrir_guia', { cual: 'cs2' }))));
  return { elemento, vista: 'cs2_pronto', mostrar() {}, ocultar() {} };
}


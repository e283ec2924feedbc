// The button form of the page editor: label, emoji or image, colour, the
// action with its own fields and pickers, macro steps, the long press and
// the live tile. It changes only the draft; the editor saves the whole list.
import { el, llenar, texto } from '../dom.js';
import { POR_ID, TWITCH, MAX_PASOS, acciones_disponibles, variantes_disponibles, comprobar_numero } from '../acciones.js';
import { boton_de } from '../borrador.js';
import { COLOR_BOTON } from '../tema.js';
import { abrir_modal, esperar_mensaje } from '../modal.js';
import { campo, casilla, selector, numero } from '../formularios.js';
import { CS2_CATALOGO } from '../cs2_catalogo.js';
import { LIMITES, achicar, leer_data_url, bytes_de_base64 } from '../archivos.js';
import { elegir_del_catalogo, elegir_de_carpetas, listas_obs } from './selectores.js';
import { cargar_teclas, limpiar, desconocidas, nombre_de, atajo_de } from '../teclas.js';

const EMOJIS = ['🌐', '📁', '🎵', '⏯️', '🔊', '🎙️', '💻', '🎮', '🎬', '📋', '🔒', '⚡', '⭐', '🚀', '💬', '📊'];
const HEX = /^#[0-9a-f]{6}$/i;

// An editor of one action record ({accion, valor, extras}). `principal` gives
// its controls the form's own names (`accion`, `valor`); nested ones (long
// press, macro steps) carry data attributes instead.
export function editor_accion(ctx, registro, { principal = false, paso = false } = {}) {
  const config = ctx.panel.config() || {};
  const funciones = config.ajustes?.funciones || {};
  const actual = typeof registro?.accion === 'string' ? registro.accion : '';
  const opciones = acciones_disponibles(funciones, actual, { paso });
  if (actual && !opciones.some((a) => a.id === actual)) opciones.push({ id: actual, nombre: actual, valor: 'texto' });
  const nombre = (n) => (principal ? { name: n } : { 'data-campo': n });
  const eleccion = selector(opciones.map((a) => [a.id, ctx.t(a.nombre)]), actual || opciones[0]?.id, { ...nombre('accion'), 'aria-label': ctx.t('Acción') });
  const zona = el('div', { class: 'zona-valor' });
  const nodo = el('div', { class: 'editor-accion' }, campo(ctx.t('Qué hace'), eleccion), zona);
  let leer_valor = () => ({ valor: '' });
  let comprobar = () => null;
  let pasos = [];

  function control_texto(valor, { largo = false, pista = '' } = {}) {
    const c = largo
      ? el('textarea', { ...nombre('valor'), rows: 3, maxlength: 2000, placeholder: pista }, '')
      : el('input', { type: 'text', ...nombre('valor'), maxlength: 2000, placeholder: pista, autocomplete: 'off' });
    c.value = valor;
    return c;
  }

  function pintar(accion, datos) {
    const def = POR_ID.get(accion) || { valor: 'texto' };
    const valor = typeof datos?.valor === 'string' ? datos.valor : datos?.valor === undefined || datos?.valor === null ? '' : String(datos.valor);
    comprobar = () => null;
    pasos = [];
    const partes = [];
    let control;
    switch (def.valor) {
      case 'ninguno':
        control = el('input', { type: 'hidden', ...nombre('valor') });
        control.value = '';
        break;
      case 'sistema': {
        const nombres = config.sistema && typeof config.sistema === 'object' ? Object.entries(config.sistema) : [];
        control = selector([['', ctx.t('Elige…')], ...nombres.map(([k, v]) => [k, ctx.t(String(v))])], valor, nombre('valor'));
        break;
      }
      case 'twitch':
        control = selector([['', ctx.t('Elige…')], ...TWITCH.map(([k, v]) => [k, ctx.t(v)])], valor, nombre('valor'));
        break;
      case 'frase': {
        const frases = Array.isArray(config.ajustes?.frases) ? config.ajustes.frases : [];
        const l = frases.filter((f) => f && typeof f.id === 'string').map((f) => [f.id, String(f.titulo || f.texto || f.id).slice(0, 60)]);
        if (valor && !l.some(([k]) => k === valor)) l.push([valor, valor]);
        control = selector([['', l.length ? ctx.t('Elige…') : ctx.t('No hay frases: añádelas en Ajustes')], ...l], valor, nombre('valor'));
        break;
      }
      case 'minutos':
        control = control_texto(valor, { pista: ctx.t('minutos (5) o reloj (1:30)') });
        break;
      case 'numero':
        control = el('input', { type: 'number', inputmode: 'numeric', min: def.minimo, max: def.maximo, step: 1, ...nombre('valor') });
        control.value = valor || '0';
        comprobar = () => {
          const e = comprobar_numero(accion, control.value);
          if (!e) return null;
          return e.error === 'numero' ? ctx.t.f("'{}' necesita un número", accion) : ctx.t.f("'{}' tiene que estar entre 0 y {}", accion, e.maximo);
        };
        break;
      case 'largo':
        control = control_texto(valor, { largo: true });
        break;
      default:
        control = control_texto(valor, { pista: def.pista ? ctx.t(def.pista) : '' });
    }
    partes.push(def.valor === 'ninguno' ? control : campo(ctx.t(etiqueta_valor(accion)), control));
    const extras = {};

    if (accion === 'abrir' || accion === 'enfocar') {
      const si_no = el('input', { type: 'text', maxlength: 2000, 'data-campo': 'si_no_esta', placeholder: ctx.t('Programa que abrir si no está') });
      si_no.value = typeof datos?.si_no_esta === 'string' ? datos.si_no_esta : '';
      partes.push(el('div', { class: 'herramientas' },
        el('button', { type: 'button', class: 'herramienta', 'data-elegir': 'catalogo', on: { click: async () => {
          const e = await elegir_del_catalogo(ctx, { solo: accion === 'enfocar' ? ['enfocar'] : null });
          if (!e) return;
          if (e.accion && e.accion !== accion && POR_ID.has(e.accion)) {
            eleccion.value = e.accion;
            pintar(e.accion, e);
            nodo.dispatchEvent(new CustomEvent('elegido', { detail: e, bubbles: true }));
            return;
          }
          control.value = e.valor;
          if (e.si_no_esta) si_no.value = e.si_no_esta;
          nodo.dispatchEvent(new CustomEvent('elegido', { detail: e, bubbles: true }));
        } } }, '🧩 ' + ctx.t('Programas del PC')),
        accion === 'abrir' ? el('button', { type: 'button', class: 'herramienta', 'data-elegir': 'carpeta', on: { click: async () => {
          const r = await elegir_de_carpetas(ctx);
          if (r) control.value = r;
        } } }, '📁 ' + ctx.t('Carpetas del PC')) : null));
      if (accion === 'enfocar') {
        partes.push(campo(ctx.t('Si no está abierto, abrir'), si_no));
        extras.si_no_esta = () => (si_no.value.trim() ? si_no.value : undefined);
      }
    }
    if (accion === 'claude' || accion === 'ia') {
      const enviar = casilla(ctx.t('Enviar la pregunta al momento'), { 'data-campo': 'enviar' });
      enviar.caja.checked = !!datos?.enviar;
      extras.enviar = () => enviar.caja.checked;
      if (accion === 'ia') {
        const ias = Array.isArray(config.ias) ? config.ias.filter((x) => x && typeof x.id === 'string') : [];
        const destino = typeof datos?.destino === 'string' && datos.destino ? datos.destino : ias[0]?.id || 'claude';
        const l = ias.map((x) => [x.id, String(x.nombre ?? x.id)]);
        if (!l.some(([k]) => k === destino)) l.push([destino, destino]);
        const s = selector(l, destino, { 'data-campo': 'destino' });
        partes.push(campo(ctx.t('IA'), s));
        extras.destino = () => s.value;
      }
      partes.push(enviar);
    }
    if (accion === 'cs2') {
      const filas = CS2_CATALOGO.flatMap(([grupo, l]) => l.map(([icono, nombre_b, comando]) => ({ grupo, icono, nombre: nombre_b, comando })));
      const s = el('select', { 'data-elegir': 'cs2', 'aria-label': ctx.t('Comandos listos') },
        el('option', { value: '' }, ctx.t('Comandos listos…')),
        ...CS2_CATALOGO.map(([grupo, l]) => el('optgroup', { label: ctx.t(grupo) },
          ...l.map(([icono, nombre_b, comando]) => el('option', { value: comando }, `${icono.startsWith('svg:') ? '' : icono + ' '}${ctx.t(nombre_b)}`)))));
      s.addEventListener('change', () => {
        if (!s.value) return;
        const f = filas.find((x) => x.comando === s.value);
        control.value = s.value;
        nodo.dispatchEvent(new CustomEvent('elegido', { detail: { nombre: f ? ctx.t(f.nombre) : '', icono: f?.icono }, bubbles: true }));
      });
      partes.push(campo(ctx.t('Del catálogo'), s, ctx.t('O escribe tu comando de consola.')));
    }
    if (accion === 'tecla' || accion === 'atajo') partes.push(...campo_teclas(ctx, control, accion === 'atajo', extras));
    if (def.valor === 'escena' || def.valor === 'micro') {
      const lista = el('datalist', { id: 'obs-' + def.valor + '-' + Math.random().toString(36).slice(2) });
      control.setAttribute('list', lista.id);
      const nota = el('span', { class: 'nota' });
      partes.push(lista, el('div', { class: 'herramientas' },
        el('button', { type: 'button', class: 'herramienta', 'data-elegir': 'obs', on: { click: async () => {
          texto(nota, ctx.t('Preguntando a OBS…'));
          const r = await listas_obs(ctx);
          const nombres = def.valor === 'escena' ? r.escenas : r.micros;
          llenar(lista, nombres.map((n) => el('option', { value: n })));
          texto(nota, r.error ? ctx.t(r.error) : nombres.length ? nombres.join(' · ') : ctx.t('OBS no tiene ninguna'));
          if (!control.value && nombres.length) control.value = nombres[0];
        } } }, '🎬 ' + ctx.t('Pedir a OBS')), nota));
    }
    if (accion === 'macro') {
      const lista = el('ol', { class: 'pasos' });
      const anadir = el('button', { type: 'button', class: 'herramienta', 'data-paso': 'nuevo', on: { click: () => {
        if (pasos.length >= MAX_PASOS) return;
        pasos.push(editor_accion(ctx, { accion: 'tecla', valor: '' }, { paso: true }));
        pintar_pasos();
      } } }, '➕ ' + ctx.t('Añadir paso'));
      const pintar_pasos = () => {
        llenar(lista, pasos.map((p, i) => el('li', { class: 'paso', 'data-paso': i },
          p.nodo,
          el('div', { class: 'herramientas' },
            el('button', { type: 'button', class: 'herramienta', 'aria-label': ctx.t('Subir'), disabled: i === 0, on: { click: () => { [pasos[i - 1], pasos[i]] = [pasos[i], pasos[i - 1]]; pintar_pasos(); } } }, '⬆️'),
            el('button', { type: 'button', class: 'herramienta', 'aria-label': ctx.t('Bajar'), disabled: i === pasos.length - 1, on: { click: () => { [pasos[i + 1], pasos[i]] = [pasos[i], pasos[i + 1]]; pintar_pasos(); } } }, '⬇️'),
            el('button', { type: 'button', class: 'herramienta', 'aria-label': ctx.t('Quitar paso'), on: { click: () => { pasos.splice(i, 1); pintar_pasos(); } } }, '🗑️')))));
        anadir.disabled = pasos.length >= MAX_PASOS;
      };
      const previos = Array.isArray(datos?.pasos) ? datos.pasos : [];
      pasos = previos.slice(0, MAX_PASOS).map((p) => editor_accion(ctx, p && typeof p === 'object' ? p : {}, { paso: true }));
      pintar_pasos();
      partes.push(el('div', { class: 'macro' }, el('h4', {}, ctx.t('Pasos')), lista, anadir, el('p', { class: 'nota' }, ctx.t.f('Hasta {} pasos', MAX_PASOS))));
      extras.pasos = () => pasos.map((p) => p.leer());
      comprobar = () => {
        if (pasos.length < 1 || pasos.length > MAX_PASOS) return ctx.t.f('Una macro necesita entre 1 y {} pasos', MAX_PASOS);
        for (let i = 0; i < pasos.length; i++) {
          const e = pasos[i].error();
          if (e) return ctx.t.f('Paso {}: {}', i + 1, e);
        }
        return null;
      };
    }
    llenar(zona, partes);
    leer_valor = () => {
      const r = { valor: accion === 'macro' ? '' : extras.limpio ? extras.limpio() : control.value };
      for (const [k, f] of Object.entries(extras)) {
        if (k === 'limpio') continue;
        const v = f();
        if (v !== undefined) r[k] = v;
      }
      return r;
    };
  }

  // A text typed before the action was changed stays when the new action
  // takes a text too.
  const DE_TEXTO = new Set(['texto', 'largo', 'programa', 'minutos', 'escena', 'micro']);
  let tipo_actual = (POR_ID.get(eleccion.value) || { valor: 'texto' }).valor;
  eleccion.addEventListener('change', () => {
    const nuevo = (POR_ID.get(eleccion.value) || { valor: 'texto' }).valor;
    const previo = DE_TEXTO.has(tipo_actual) && DE_TEXTO.has(nuevo) ? leer_valor().valor : '';
    tipo_actual = nuevo;
    pintar(eleccion.value, { valor: previo });
  });
  pintar(eleccion.value, registro || {});

  return {
    nodo,
    leer: () => ({ accion: eleccion.value, ...leer_valor() }),
    error: () => comprobar(),
    eleccion,
  };
}

// A key or shortcut field: the PC's key names as suggestions (after the
// part of a shortcut already typed), a recorder for a hardware keyboard, and
// a mark on a name the PC does not know. The value goes out without blanks.
function campo_teclas(ctx, control, atajo, extras) {
  const lista = el('datalist', { id: 'teclas-' + Math.random().toString(36).slice(2) });
  control.setAttribute('list', lista.id);
  control.setAttribute('autocapitalize', 'off');
  control.setAttribute('spellcheck', 'false');
  const aviso = el('span', { class: 'nota aviso-tecla', role: 'status' });
  let nombres = [];
  const revisar = () => {
    const malas = desconocidas(limpiar(control.value, nombres, atajo), nombres, atajo);
    if (malas.length && nombres.length) control.dataset.teclaDesconocida = malas.join(' ');
    else delete control.dataset.teclaDesconocida;
    texto(aviso, control.dataset.teclaDesconocida ? ctx.t.f('El PC no conoce la tecla «{}»', malas[0]) : '');
  };
  const sugerir = () => {
    const hecho = atajo && control.value.includes('+') ? control.value.slice(0, control.value.lastIndexOf('+') + 1).replace(/\s+/g, '') : '';
    llenar(lista, nombres.map((n) => el('option', { value: hecho + n })));
  };
  cargar_teclas().then((l) => {
    nombres = l;
    sugerir();
    revisar();
  });
  control.addEventListener('input', () => {
    sugerir();
    revisar();
  });
  control.addEventListener('change', () => {
    control.value = limpiar(control.value, nombres, atajo);
    revisar();
  });
  extras.limpio = () => limpiar(control.value, nombres, atajo);

  // Recording: the next press on a keyboard plugged into the tablet.
  const grabar = el('button', { type: 'button', class: 'herramienta', 'data-elegir': 'grabar-tecla', 'aria-pressed': 'false' }, '⌨️ ' + ctx.t('Grabar del teclado'));
  let oyente = null;
  const parar = () => {
    if (oyente) document.removeEventListener('keydown', oyente, true);
    oyente = null;
    grabar.setAttribute('aria-pressed', 'false');
    texto(grabar, '⌨️ ' + ctx.t('Grabar del teclado'));
  };
  grabar.addEventListener('click', () => {
    if (oyente) return parar();
    oyente = (e) => {
      const v = atajo ? atajo_de(e) : nombre_de(e);
      if (!v) return;
      e.preventDefault();
      e.stopPropagation();
      control.value = v;
      parar();
      sugerir();
      revisar();
    };
    document.addEventListener('keydown', oyente, true);
    grabar.setAttribute('aria-pressed', 'true');
    texto(grabar, '⌨️ ' + ctx.t('Pulsa la tecla…'));
  });
  return [lista, el('div', { class: 'herramientas' }, grabar, aviso)];
}

function etiqueta_valor(accion) {
  switch (accion) {
    case 'web': return 'Dirección';
    case 'abrir': return 'Programa, archivo o carpeta';
    case 'enfocar': return 'Programa';
    case 'tecla': return 'Tecla';
    case 'atajo': return 'Atajo';
    case 'comando': return 'Línea de comando';
    case 'frase': return 'Frase';
    case 'sistema': return 'Acción del sistema';
    case 'temporizador': return 'Duración';
    case 'claude':
    case 'ia': return 'Pregunta';
    case 'cs2': return 'Comando de consola';
    case 'obs_escena': return 'Escena';
    case 'obs_micro': return 'Audio de OBS';
    case 'twitch': return 'Qué hace en Twitch';
    case 'esperar': return 'Milisegundos';
    case 'volumen': return 'Volumen (0-100)';
    default: return 'Valor';
  }
}

// Opens the form for one button of the draft. `guardar(boton)` receives the
// record as the form leaves it; the form stays open while something is wrong.
// Under a theme the buttons wear its colours unless the user's switch says
// otherwise: the colour field tells so, with that switch beside it.
function nota_color(ctx) {
  const tema = ctx.panel.tema();
  const t = tema?.datos;
  if (!t || !Array.isArray(t.botones) || !t.botones.length) return null;
  const nota = el('span', { class: 'nota', 'data-nota-color': '' });
  const mis = casilla(ctx.t('Usar los colores de mis botones'), { 'data-campo': 'mis_colores' });
  mis.caja.checked = !!tema.mis_colores;
  const pintar = () => texto(nota, mis.caja.checked
    ? ctx.t('Se usa el color de cada botón.')
    : ctx.t.f('El tema «{}» pone los colores: este color se ve al usar los colores de tus botones.', ctx.t(String(t.nombre ?? tema.id))));
  mis.caja.addEventListener('change', () => {
    pintar();
    ctx.conexion.enviar('tema', { id: tema.id, mis_colores: mis.caja.checked, iconos: tema.iconos || 'normal' });
  });
  pintar();
  return el('div', { class: 'nota-color' }, nota, mis);
}

export function abrir_formulario(ctx, original, { nuevo = false, guardar, paginas = null, pagina = null }) {
  const config = ctx.panel.config() || {};
  const funciones = config.ajustes?.funciones || {};
  const b = original || {};
  const texto_c = el('input', { type: 'text', name: 'texto', maxlength: 40, autocomplete: 'off' });
  texto_c.value = typeof b.texto === 'string' ? b.texto : '';
  const icono_c = el('input', { type: 'text', name: 'icono', maxlength: 20, autocomplete: 'off', class: 'campo-icono' });
  icono_c.value = typeof b.icono === 'string' ? b.icono : '';
  const paleta = el('div', { class: 'paleta-emoji' }, EMOJIS.map((e) =>
    el('button', { type: 'button', class: 'emoji-rapido', on: { click: () => { icono_c.value = e; } } }, e)));
  const color_mostrado = typeof b.color === 'string' && HEX.test(b.color) ? b.color.toLowerCase() : COLOR_BOTON;
  const color_c = el('input', { type: 'color', name: 'color' });
  color_c.value = color_mostrado;

  // The image: none (the emoji), the automatic icon, or an uploaded picture.
  let imagen = b.imagen === 'auto' || b.imagen === 'subida' ? b.imagen : '';
  const imagen_c = selector([['', 'Emoji'], ['auto', ctx.t('Icono automático')], ['subida', ctx.t('Imagen subida')]], imagen, { name: 'imagen' });
  const previa = el('img', { class: 'previa-icono', alt: '', hidden: true });
  const nota_imagen = el('span', { class: 'nota' });
  const archivo = el('input', { type: 'file', accept: 'image/png,image/jpeg,image/webp', hidden: true });
  const subir = el('button', { type: 'button', class: 'herramienta', on: { click: () => archivo.click() } }, '🖼️ ' + ctx.t('Subir una imagen'));

  const accion_ed = editor_accion(ctx, b, { principal: true });

  const pedir_previa = async () => {
    const a = accion_ed.leer();
    texto(nota_imagen, ctx.t('Buscando el icono…'));
    const espera = esperar_mensaje(ctx.conexion, 'icono_previa');
    ctx.conexion.enviar('icono_previa', { accion: a.accion, valor: a.valor, si_no_esta: a.si_no_esta || '' });
    const r = await espera;
    const datos = typeof r?.datos === 'string' && r.datos.startsWith('data:image/') ? r.datos : null;
    previa.hidden = !datos;
    if (datos) previa.src = datos;
    texto(nota_imagen, datos ? '' : ctx.t('No hay icono automático para esta acción'));
  };
  const mostrar_imagen = () => {
    imagen = imagen_c.value;
    subir.hidden = imagen !== 'subida';
    previa.hidden = true;
    texto(nota_imagen, '');
    if (imagen === 'auto') pedir_previa();
    if (imagen === 'subida' && b.id && b.imagen === 'subida') {
      previa.src = `/icono?boton=${encodeURIComponent(b.id)}&v=${Date.now()}`;
      previa.hidden = false;
    }
  };
  imagen_c.addEventListener('change', mostrar_imagen);
  archivo.addEventListener('change', async () => {
    const f = archivo.files && archivo.files[0];
    archivo.value = '';
    if (!f) return;
    let datos;
    if (f.size <= LIMITES.imagen && /^image\/(png|jpeg|webp)$/.test(f.type)) datos = await leer_data_url(f);
    else datos = await achicar(f, { lado: 512, maximo: LIMITES.imagen });
    if (!datos) {
      ctx.avisos.toast(ctx.t('Solo valen imágenes PNG, JPG o WEBP'));
      return;
    }
    if (bytes_de_base64(datos) > LIMITES.imagen) {
      ctx.avisos.toast(ctx.t('La imagen pesa más de 1 MB'));
      return;
    }
    previa.src = datos;
    previa.hidden = false;
    ctx.conexion.enviar('subir_icono', { id: b.id, datos });
  });

  // The long press: an action of its own, on or off.
  const tiene_larga = !!(b.larga && typeof b.larga === 'object' && b.larga.accion);
  const larga_si = casilla(ctx.t('Otra acción al mantener pulsado'), { 'data-campo': 'larga' });
  larga_si.caja.checked = tiene_larga;
  const larga_ed = editor_accion(ctx, tiene_larga ? b.larga : { accion: 'tecla', valor: '' });
  const larga_zona = el('div', { class: 'sub-editor' }, larga_ed.nodo);
  larga_zona.hidden = !tiene_larga;
  larga_si.caja.addEventListener('change', () => { larga_zona.hidden = !larga_si.caja.checked; });

  // The live tile: a variant, its parameter with the variant's hint, thresholds.
  const vivo = b.en_vivo && typeof b.en_vivo === 'object' ? b.en_vivo : {};
  const variantes = variantes_disponibles(config.variantes_en_vivo, funciones, vivo.tipo);
  const tipo_c = selector([['', ctx.t('Ninguno')], ...variantes.map((v) => [v.id, ctx.t(String(v.nombre ?? v.id))])], vivo.tipo || '', { name: 'en_vivo', 'aria-label': ctx.t('Dato en vivo') });
  const param_c = el('input', { type: 'text', maxlength: 100, 'data-campo': 'param', autocomplete: 'off' });
  param_c.value = typeof vivo.param === 'string' ? vivo.param : '';
  const param_campo = campo(ctx.t('Parámetro'), param_c);
  const amarillo_c = el('input', { type: 'text', inputmode: 'decimal', 'data-campo': 'amarillo', size: 6 });
  const rojo_c = el('input', { type: 'text', inputmode: 'decimal', 'data-campo': 'rojo', size: 6 });
  amarillo_c.value = typeof vivo.amarillo === 'number' ? String(vivo.amarillo) : '';
  rojo_c.value = typeof vivo.rojo === 'number' ? String(vivo.rojo) : '';
  const umbrales = el('div', { class: 'form-linea' }, campo('🟡 ' + ctx.t('Aviso desde'), amarillo_c), campo('🔴 ' + ctx.t('Alarma desde'), rojo_c));
  const pintar_vivo = () => {
    const v = variantes.find((x) => x.id === tipo_c.value);
    param_campo.hidden = !v || !v.parametro;
    param_c.placeholder = v && v.parametro ? ctx.t(String(v.parametro)) : '';
    umbrales.hidden = !v || v.origen === 'tablet';
  };
  tipo_c.addEventListener('change', pintar_vivo);
  pintar_vivo();

  const error = el('p', { class: 'error-form', role: 'alert', hidden: true });
  const aceptar = el('button', { type: 'submit', class: 'principal', 'data-editor': 'aceptar' }, nuevo ? ctx.t('Añadir') : ctx.t('Aceptar'));
  const cancelar = el('button', { type: 'button', class: 'herramienta', on: { click: () => m.cerrar() } }, ctx.t('Cancelar'));

  // A label or icon picked from a catalogue fills the empty fields.
  const al_elegir = (e) => {
    const d = e.detail || {};
    if (!texto_c.value && d.nombre) texto_c.value = String(d.nombre).slice(0, 40);
    if (!icono_c.value && d.icono) icono_c.value = d.icono;
  };

  // Another page of buttons to take this one to.
  const mover_c = !nuevo && Array.isArray(paginas) && paginas.length > 1
    ? selector(paginas, pagina, { 'data-editor': 'mover-pagina', 'aria-label': ctx.t('Página') })
    : null;

  const cuerpo = [
    campo(ctx.t('Texto'), texto_c),
    el('div', { class: 'fila-icono' }, campo(ctx.t('Icono'), icono_c), campo(ctx.t('Color'), color_c), mover_c ? campo(ctx.t('Página'), mover_c) : null),
    nota_color(ctx),
    paleta,
    el('div', { class: 'form-linea' }, campo(ctx.t('Imagen'), imagen_c), subir, archivo, previa, nota_imagen),
    el('h4', {}, ctx.t('Al pulsar')),
    accion_ed.nodo,
    larga_si,
    larga_zona,
    el('h4', {}, ctx.t('Dato en vivo')),
    el('div', { class: 'form-linea' }, campo(ctx.t('Muestra'), tipo_c), param_campo),
    umbrales,
    error,
    el('div', { class: 'dialogo-botones' }, cancelar, aceptar),
  ];
  const m = abrir_modal(nuevo ? ctx.t('Botón nuevo') : ctx.t('Editar botón'), cuerpo, {
    t: ctx.t,
    forma: 'form',
    clase: 'formulario-boton',
    atributos: { 'data-editor': 'boton', novalidate: true },
  });
  m.caja.addEventListener('elegido', al_elegir);
  subir.hidden = imagen !== 'subida';
  if (imagen) mostrar_imagen();

  function fallo(t) {
    texto(error, t);
    error.hidden = !t;
    if (t) error.scrollIntoView({ block: 'nearest' });
    return !t;
  }

  m.caja.addEventListener('submit', (e) => {
    e.preventDefault();
    const accion = accion_ed.leer();
    const problema = accion_ed.error() || (larga_si.caja.checked ? larga_ed.error() : null);
    if (problema) return fallo(problema);
    const campos = {
      texto: texto_c.value,
      icono: icono_c.value,
      color: color_c.value.toLowerCase() !== color_mostrado ? color_c.value : typeof b.color === 'string' ? b.color : COLOR_BOTON,
      ...accion,
      imagen: imagen_c.value,
      larga: larga_si.caja.checked ? larga_ed.leer() : null,
    };
    if (tipo_c.value) {
      const am = amarillo_c.value.trim() ? numero(amarillo_c.value) : null;
      const ro = rojo_c.value.trim() ? numero(rojo_c.value) : null;
      if ((amarillo_c.value.trim() && am === null) || (rojo_c.value.trim() && ro === null)) return fallo(ctx.t('El aviso de color tiene que ser un número'));
      const v = variantes.find((x) => x.id === tipo_c.value);
      campos.en_vivo = { tipo: tipo_c.value, param: v && v.parametro ? param_c.value : '', amarillo: am, rojo: ro };
    } else campos.en_vivo = null;
    fallo('');
    guardar(boton_de(original, campos), mover_c ? Number(mover_c.value) : undefined);
    m.cerrar();
    return true;
  });
  setTimeout(() => texto_c.focus(), 0);
  return m;
}


// The sound board: the PC's sounds played at the page's volumes, stop,
// upload, a web link, the sound library's search, delete and the folder.
import { el, llenar, texto } from '../dom.js';

export const MAX_SUBIDA = 5242880;

// The volume a page gives a sound (by file name, else by name); 100 otherwise.
export function volumen_de(pagina, sonido) {
  const v = pagina && typeof pagina.volumenes === 'object' && pagina.volumenes ? pagina.volumenes : {};
  for (const k of [sonido.archivo, sonido.nombre]) {
    if (typeof k === 'string' && Object.prototype.hasOwnProperty.call(v, k)) {
      const n = Number(v[k]);
      if (Number.isFinite(n)) return Math.max(0, Math.min(100, Math.round(n)));
    }
  }
  return 100;
}

export function crear(ctx) {
  let pagina = null;
  let lista = [];
  const rejilla = el('div', { class: 'rejilla-sonidos' });
  const cable = el('p', { class: 'nota' });
  const resultados = el('div', { class: 'resultados' });
  const archivo = el('input', { type: 'file', accept: '.mp3,.wav,audio/mpeg,audio/wav', hidden: true });
  const enlace = el('input', { type: 'url', name: 'enlace', placeholder: 'https://…', 'aria-label': ctx.t('Enlace de un sonido') });
  const busqueda = el('input', { type: 'search', name: 'buscar', 'aria-label': ctx.t('Buscar sonidos') });
  const atribucion = el('input', { type: 'checkbox', name: 'atribucion' });
  const form_buscar = el('form', { class: 'form-linea', on: { submit: (e) => {
    e.preventDefault();
    if (!busqueda.value.trim()) return;
    llenar(resultados, el('p', { class: 'nada' }, ctx.t('Buscando…')));
    ctx.conexion.enviar('sonidos_buscar', { texto: busqueda.value, atribucion: atribucion.checked });
  } } }, busqueda, el('label', { class: 'casilla' }, atribucion, ctx.t('También con atribución')), el('button', { type: 'submit' }, '🔍 ' + ctx.t('Buscar')));
  const form_enlace = el('form', { class: 'form-linea', on: { submit: (e) => {
    e.preventDefault();
    if (!enlace.value.trim()) return;
    ctx.conexion.enviar('sonido_enlace', { url: enlace.value.trim() });
    enlace.value = '';
  } } }, enlace, el('button', { type: 'submit' }, '🔗 ' + ctx.t('Añadir')));

  archivo.addEventListener('change', () => {
    const f = archivo.files && archivo.files[0];
    archivo.value = '';
    if (!f) return;
    if (f.size > MAX_SUBIDA) {
      ctx.avisos.toast(ctx.t('El sonido pesa más de 5 MB'));
      return;
    }
    const lector = new FileReader();
    lector.onload = () => ctx.conexion.enviar('sonido_subir', { nombre: f.name, datos: String(lector.result) });
    lector.readAsDataURL(f);
  });

  const boton = (icono, nombre, fn) => el('button', { type: 'button', class: 'herramienta', on: { click: fn } }, `${icono} ${nombre}`);
  const herramientas = el('div', { class: 'herramientas' },
    boton('⏹️', ctx.t('Parar'), () => ctx.conexion.enviar('sonido_parar')),
    boton('➕', ctx.t('Subir sonido'), () => archivo.click()),
    boton('📂', ctx.t('Abrir la carpeta en el PC'), () => ctx.conexion.enviar('sonidos_carpeta')),
    archivo);
  const elemento = el('div', { class: 'vista-sonidos' }, herramientas, rejilla, cable, form_enlace, form_buscar, resultados);

  async function borrar(s) {
    if (await ctx.avisos.confirmar(ctx.t.f('¿Quitar el sonido «{}»?', s.nombre), { si: ctx.t('Quitar') }))
      ctx.conexion.enviar('sonido_borrar', { archivo: s.archivo });
  }

  function pintar() {
    if (lista.length === 0) {
      llenar(rejilla, el('p', { class: 'nada' }, ctx.t('No hay sonidos todavía: sube uno o añade un enlace.')));
      return;
    }
    llenar(rejilla, lista.map((s) =>
      el('div', { class: 'sonido', 'data-sonido': s.archivo },
        el('button', { type: 'button', class: 'tocar', on: { click: () => ctx.conexion.enviar('sonido_tocar', { archivo: s.archivo, volumen: volumen_de(pagina, s) }) } }, '🔊 ', s.nombre),
        el('button', { type: 'button', class: 'borrar', 'aria-label': ctx.t('Quitar'), on: { click: () => borrar(s) } }, '🗑️'))));
  }

  ctx.conexion.on('sonidos', (m) => {
    lista = (Array.isArray(m.lista) ? m.lista : []).filter((s) => s && typeof s.archivo === 'string')
      .map((s) => ({ archivo: s.archivo, nombre: typeof s.nombre === 'string' && s.nombre ? s.nombre : s.archivo }));
    texto(cable, typeof m.cable === 'string' && m.cable ? ctx.t.f('Cable virtual: {}', m.cable) : '');
    form_buscar.hidden = !m.buscador;
    pintar();
  });

  ctx.conexion.on('sonidos_resultados', (m) => {
    if (m.lista === null || !Array.isArray(m.lista)) {
      llenar(resultados, el('p', { class: 'nada' }, ctx.t('La búsqueda no funcionó; prueba más tarde')));
      return;
    }
    if (m.lista.length === 0) {
      llenar(resultados, el('p', { class: 'nada' }, ctx.t('No encontré sonidos')));
      return;
    }
    // The results are only listed: nothing is played from outside the PC.
    llenar(resultados, m.lista.filter((r) => r && typeof r === 'object').map((r) =>
      el('div', { class: 'resultado' },
        el('span', { class: 'nombre' }, String(r.nombre ?? '')),
        el('span', { class: 'nota' }, `${String(r.autor ?? '')} · ${String(r.licencia ?? '')} · ${Number(r.duracion) || 0} s`),
        el('button', { type: 'button', on: { click: () => ctx.conexion.enviar('sonido_instalar', { sonido: r }) } }, '⬇️ ' + ctx.t('Instalar')))));
  });

  form_buscar.hidden = true;
  pintar();

  return {
    elemento,
    vista: 'sonidos',
    mostrar(p) {
      pagina = p;
      pintar();
      ctx.conexion.enviar('sonidos');
    },
    ocultar() {},
  };
}

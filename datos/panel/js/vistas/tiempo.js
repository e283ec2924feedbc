// The weather: the city and temperature in the header, the week on demand.
import { el, llenar, texto } from '../dom.js';

export function resumen(datos) {
  if (!datos || typeof datos !== 'object' || !datos.ahora) return null;
  const temp = Number(datos.ahora.temp);
  return {
    ciudad: String(datos.ciudad ?? ''),
    icono: String(datos.ahora.icono ?? ''),
    temp: Number.isFinite(temp) ? Math.round(temp) : null,
    texto: String(datos.ahora.texto ?? ''),
    semana: Array.isArray(datos.semana) ? datos.semana.filter((d) => d && typeof d === 'object') : [],
  };
}

// The last weather from the PC outlives the views: a change of language
// builds them anew, and the chip stays until the next push.
let ultimo = null;

export function crear(ctx) {
  let actual = ultimo;
  const chip = el('button', { type: 'button', class: 'chip-tiempo', 'data-tiempo': '', hidden: true, on: { click: () => ctx.panel.abrir('tiempo') } });
  const semana = el('div', { class: 'semana' });
  const cabeza = el('div', { class: 'tiempo-ahora' });
  const elemento = el('div', { class: 'vista-tiempo' }, cabeza, semana);

  function pintar() {
    if (!actual) return;
    chip.hidden = ctx.panel.config()?.ajustes?.funciones?.tiempo === false;
    const grados = actual.temp === null ? '—' : `${actual.temp}°`;
    llenar(chip, el('span', { class: 'icono-tiempo' }, actual.icono), ' ', el('span', { class: 'temp' }, grados), ' ', el('span', { class: 'ciudad' }, actual.ciudad));
    llenar(cabeza, el('span', { class: 'grande' }, `${actual.icono} ${grados}`), el('div', {}, actual.ciudad), el('div', { class: 'nota' }, ctx.t(actual.texto)));
    llenar(semana, actual.semana.map((d) =>
      el('div', { class: 'dia' },
        el('span', { class: 'nombre' }, ctx.t(String(d.dia ?? ''))),
        el('span', {}, String(d.icono ?? '')),
        el('span', { class: 'cifra' }, `${Math.round(Number(d.max))}° / ${Math.round(Number(d.min))}°`),
        el('span', { class: 'nota' }, d.lluvia === null || d.lluvia === undefined ? '' : `💧 ${d.lluvia}%`))));
  }

  ctx.conexion.on('tiempo', (m) => {
    const r = resumen(m.datos);
    if (!r) return;
    actual = r;
    ultimo = r;
    pintar();
  });
  pintar();

  return { elemento, chip, vista: null, mostrar() {}, ocultar() {}, pintar, hay: () => !!actual, quitar: () => { actual = null; ultimo = null; chip.hidden = true; } };
}

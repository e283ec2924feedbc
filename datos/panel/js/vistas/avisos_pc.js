// The PC's notifications mirrored on the tablet: a toast each, a vibration
// when the settings ask for it, and the list of the latest ones.
import { el, llenar, texto } from '../dom.js';
import { vibrar } from '../avisos.js';

const MAXIMO = 50;

// The one-line form of a mirrored notification.
export function linea(a) {
  const partes = [a.titulo, a.texto].map((x) => String(x ?? '')).filter(Boolean);
  const app = String(a.app ?? '');
  return partes.length ? `${app}: ${partes.join(' — ')}` : app;
}

export function crear(ctx) {
  const recibidos = [];
  const lista = el('div', { class: 'lista-avisos' });
  const elemento = el('div', { class: 'vista-avisos' }, lista);
  const contador = el('span', { class: 'contador', hidden: true });
  let sin_leer = 0;

  function pintar() {
    if (recibidos.length === 0) {
      llenar(lista, el('p', { class: 'nada' }, ctx.t('No hay notificaciones del PC')));
      return;
    }
    llenar(lista, recibidos.map((a) =>
      el('div', { class: 'aviso-pc', 'data-aviso-pc': '' },
        el('span', { class: 'app' }, String(a.app ?? '')),
        el('span', { class: 'hora' }, a.hora),
        a.titulo ? el('div', { class: 'titulo' }, String(a.titulo)) : null,
        a.texto ? el('div', { class: 'texto' }, String(a.texto)) : null)));
  }

  ctx.conexion.on('aviso_pc', (m) => {
    const a = { app: m.app, titulo: m.titulo, texto: m.texto, hora: new Date().toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' }) };
    recibidos.unshift(a);
    recibidos.length = Math.min(recibidos.length, MAXIMO);
    sin_leer += 1;
    contador.hidden = false;
    texto(contador, String(sin_leer));
    ctx.avisos.toast('🔔 ' + linea(a), { duracion: 6000 });
    if (m.vibrar) vibrar([120, 80, 120]);
    pintar();
  });
  pintar();

  return {
    elemento,
    contador,
    vista: null,
    mostrar() {
      sin_leer = 0;
      contador.hidden = true;
    },
    ocultar() {},
  };
}

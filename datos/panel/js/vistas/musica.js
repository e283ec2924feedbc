// The media remote: the song now playing with its cover, the controls, and
// the programs' volumes.
import { el, texto } from '../dom.js';
import { crear_filas } from './mezclador.js';

// The PC sends the cover only when the song changes: keep it while the
// title and artist stay the same.
export function fundir_musica(previa, datos) {
  if (!datos || typeof datos !== 'object' || Array.isArray(datos)) return null;
  const r = {
    titulo: String(datos.titulo ?? ''),
    artista: String(datos.artista ?? ''),
    app: String(datos.app ?? ''),
    sonando: !!datos.sonando,
    portada: null,
  };
  const portada = typeof datos.portada === 'string' && datos.portada.startsWith('data:image/') ? datos.portada : null;
  if ('portada' in datos) r.portada = portada;
  else if (previa && previa.titulo === r.titulo && previa.artista === r.artista) r.portada = previa.portada;
  return r;
}

export function crear(ctx) {
  let actual = null;
  const portada = el('img', { class: 'portada', alt: '' });
  const sin_portada = el('div', { class: 'portada vacia', 'aria-hidden': 'true' }, '🎵');
  const titulo = el('div', { class: 'titulo-cancion' });
  const artista = el('div', { class: 'artista' });
  const app = el('div', { class: 'app-musica' });
  const control = (accion, icono, nombre) =>
    el('button', { type: 'button', class: 'control', 'data-musica': accion, 'aria-label': nombre, on: { click: () => ctx.conexion.enviar('musica', { accion }) } }, icono);
  const playpause = control('playpause', '⏯️', ctx.t('Reproducir o pausar'));
  const apps = crear_filas(ctx, ctx.limitador);
  const elemento = el('div', { class: 'vista-musica' },
    el('div', { class: 'ahora-suena' }, sin_portada, portada,
      el('div', { class: 'datos-cancion' }, titulo, artista, app,
        el('div', { class: 'controles' }, control('anterior', '⏮️', ctx.t('Anterior')), playpause, control('siguiente', '⏭️', ctx.t('Siguiente'))))),
    el('h3', {}, ctx.t('Volumen de cada programa')), apps.elemento);
  portada.hidden = true;

  function pintar() {
    if (!actual) {
      texto(titulo, ctx.t('No suena nada'));
      texto(artista, '');
      texto(app, '');
    } else {
      texto(titulo, actual.titulo || '—');
      texto(artista, actual.artista);
      texto(app, actual.app);
    }
    const src = actual?.portada || '';
    if (src) {
      if (portada.getAttribute('src') !== src) portada.setAttribute('src', src);
      portada.hidden = false;
      sin_portada.hidden = true;
    } else {
      portada.hidden = true;
      portada.removeAttribute('src');
      sin_portada.hidden = false;
    }
    texto(playpause, actual?.sonando ? '⏸️' : '▶️');
  }

  ctx.conexion.on('musica', (m) => {
    actual = fundir_musica(actual, m.datos);
    pintar();
  });
  ctx.conexion.on('mezclador', (m) => apps.poner(m.apps));
  pintar();

  return { elemento, vista: 'musica', mostrar() {}, ocultar() {} };
}

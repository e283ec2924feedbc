// The chat page that the PC opens in its own browser: Twitch's chat of the
// channel in the address, beside the last alerts, read from the PC's alert
// feed (only pages on the PC itself may read it).
import { el, llenar } from './dom.js';
import { crear_traductor, idioma_de_navegador } from './traduccion.js';
import { url_chat, alertas_nuevas } from './vistas/twitch.js';

const CADA = 3000;

const t = crear_traductor();
await t.cambiar(idioma_de_navegador(navigator.language));
document.documentElement.lang = t.idioma();

const canal = new URLSearchParams(location.search).get('canal') || '';
const chat = document.querySelector('[data-chat-pc=chat]');
const columna = document.querySelector('[data-chat-pc=alertas]');
const lista = el('div', { class: 'lista-alertas' });
llenar(columna, el('h2', {}, '💜 ' + t('Alertas')), lista);

const url = url_chat(canal, location.hostname);
if (url) {
  document.title = `Kestrin · ${canal}`;
  llenar(chat, el('iframe', { class: 'chat-twitch', src: url, title: t('Chat de Twitch') }));
} else {
  llenar(chat, el('p', { class: 'nada' }, t('Falta el canal de Twitch en la dirección')));
}

let desde = 0;
const vistas = [];
function pintar() {
  if (vistas.length === 0) {
    llenar(lista, el('p', { class: 'nada' }, t('Aún no ha llegado ninguna alerta')));
    return;
  }
  llenar(lista, vistas.map((e) => el('div', { class: 'aviso-pc', 'data-alerta': '' },
    el('span', { class: 'hora' }, new Date(e.n * 1000).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' })), ' ', e.texto)));
}

async function leer() {
  try {
    const r = await fetch(`/twitch/eventos?desde=${encodeURIComponent(desde)}`, { cache: 'no-store' });
    if (r.ok) {
      const l = alertas_nuevas(await r.json(), desde);
      for (const e of l) {
        vistas.unshift(e);
        desde = Math.max(desde, e.n);
      }
      vistas.length = Math.min(vistas.length, 30);
      if (l.length) pintar();
    }
  } catch {}
  setTimeout(leer, CADA);
}
pintar();
leer();

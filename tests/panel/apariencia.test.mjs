// How the panel looks whatever the theme and the screen: warning colours,
// a grid that stays put, the tab bar on a phone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as a from './apoyo.mjs';

let p;
let b;
let clave;

const muchos = (n, desde = 0) => Array.from({ length: n }, (_, i) => ({ id: `b_${desde + i}`, texto: `Botón ${desde + i}`, icono: '⭐', color: '#2d6cdf', accion: 'tecla', valor: 'f5' }));

const PAGINAS = [
  {
    nombre: 'Inicio',
    botones: [
      { id: 'b_amarillo', texto: 'CPU aviso', icono: '🧠', color: '#8e44ad', accion: 'solo_dato', valor: '', en_vivo: { tipo: 'cpu', param: '', amarillo: 50.0, rojo: 200.0 } },
      { id: 'b_rojo', texto: 'CPU alarma', icono: '🧠', color: '#8e44ad', accion: 'solo_dato', valor: '', en_vivo: { tipo: 'cpu', param: '', amarillo: 50.0, rojo: 80.0 } },
      { id: 'b_cancion', texto: 'Canción', icono: '🎵', color: '#16a085', accion: 'solo_dato', valor: '', en_vivo: { tipo: 'ram', param: '' } },
      { id: 'b_nm', texto: 'No molestar', icono: '🔕', color: '#34495e', accion: 'solo_dato', valor: '', en_vivo: { tipo: 'no_molestar', param: '' } },
      ...muchos(20),
      { id: 'b_apagar', texto: 'Apagar', icono: '⏻', color: '#c0392b', accion: 'sistema', valor: 'apagar' },
    ],
  },
  { nombre: 'Vacía', botones: [] },
  { nombre: 'Chat', tipo: 'chat', canal: 'micanal' },
  ...['Juegos', 'Directo', 'Trabajo', 'Música', 'Estudio', 'Casa', 'Diseño', 'Programación', 'Vídeo'].map((nombre, i) => ({ nombre, botones: muchos(3, 100 + i * 3) })),
];

before(async () => {
  ({ p, clave } = await a.programa_con(PAGINAS, { ajustes: { version: 'completo' }, falso: { estadisticas: { cpu: 95 } } }));
  b = await a.navegador();
});

after(async () => {
  await b?.close();
  await p?.borrar();
});

// WCAG's relative luminance and contrast, and a colour's hue, of "rgb(…)" texts.
const canales = (css) => css.match(/[\d.]+/g).slice(0, 3).map(Number);
function luminancia(c) {
  const l = c.map((x) => {
    x /= 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}
const contraste = (x, y) => {
  const [m, n] = [luminancia(x), luminancia(y)].sort((u, v) => v - u);
  return (m + 0.05) / (n + 0.05);
};
function tono([r, g, b]) {
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  if (d === 0) return null;
  const h = max === r ? ((g - b) / d + 6) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return h * 60;
}
const hueco = (x, y) => {
  const d = Math.abs(tono(x) - tono(y)) % 360;
  return Math.min(d, 360 - d);
};

test('en cada tema los dos niveles de aviso se ven y se distinguen, y el botón de confirmar se lee', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  await a.esperar_conexion(pg, 'conectado');
  await pg.waitForSelector('[data-boton="b_rojo"][data-nivel="rojo"]');
  await pg.waitForSelector('[data-boton="b_amarillo"][data-nivel="amarillo"]');
  const temas = await pg.evaluate(async () => {
    const { panel } = await import('/panel/js/app.js');
    return ['original', ...panel.config().temas.map((t) => t.id)];
  });
  assert.ok(temas.length >= 11 && temas.includes('minimal_oled_mono'), temas.join());
  const malos = [];
  for (const id of temas) {
    await a.inyectar_config(pg, { tema: { id, mis_colores: false, iconos: 'normal' } });
    await pg.waitForFunction((i) => document.documentElement.dataset.tema === i, {}, id);
    const anillo = (sel) => pg.$eval(sel, (e) => getComputedStyle(e).boxShadow);
    const amarillo = await anillo('[data-boton="b_amarillo"]');
    const rojo = await anillo('[data-boton="b_rojo"]');
    if (!/3px/.test(amarillo) || !/3px/.test(rojo)) {
      malos.push(`${id}: no ring (${amarillo} / ${rojo})`);
      continue;
    }
    const [ca, cr] = [canales(amarillo), canales(rojo)];
    if (hueco(ca, cr) < 30) malos.push(`${id}: hue gap ${hueco(ca, cr).toFixed(1)}`);
    if (contraste(ca, cr) < 1.5) malos.push(`${id}: contrast between levels ${contraste(ca, cr).toFixed(2)}`);

    await pg.tap('[data-boton="b_apagar"]');
    await pg.waitForSelector('[role=alertdialog] [data-confirmar=si]');
    const si = await pg.$eval('[data-confirmar=si]', (e) => [getComputedStyle(e).color, getComputedStyle(e).backgroundColor]);
    const c = contraste(canales(si[0]), canales(si[1]));
    if (c < 4.5) malos.push(`${id}: confirm text ${c.toFixed(2)}`);
    await pg.$eval('[data-confirmar=no]', (e) => e.click());
    await pg.waitForFunction(() => !document.querySelector('[role=alertdialog]'));
  }
  assert.deepEqual(malos, []);
  assert.equal(p.acciones().filter((x) => x.que === 'energia').length, 0, 'nothing was confirmed');
  // The theme's own variables reach the page exactly as the PC sent them.
  const iguales = await pg.evaluate(async () => {
    const { panel } = await import('/panel/js/app.js');
    const t = panel.config().temas.at(-1);
    const css = getComputedStyle(document.documentElement);
    return Object.entries(t.variables).every(([k, v]) => css.getPropertyValue(k).trim() === String(v).trim());
  });
  assert.equal(iguales, true);
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

// Where every button of the page is now, by its id.
const posiciones = (pg) => pg.$$eval('[data-boton]', (l) => Object.fromEntries(l.map((e) => {
  const r = e.getBoundingClientRect();
  return [e.dataset.boton, [r.x, r.y, r.width, r.height].map(Math.round).join(',')];
})));

test('la rejilla no se mueve: un valor larguísimo se corta y lo que llega después no empuja nada', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  await a.esperar_conexion(pg, 'conectado');
  await a.solo_inyectados(pg, ['en_vivo', 'tiempo']);
  await a.inyectar(pg, { tipo: 'en_vivo', valores: { 'cpu|': { texto: '95 %', valor: 95 }, 'ram|': { texto: '40 %', valor: 40 } } });
  await pg.waitForFunction(() => document.querySelector('[data-boton="b_cancion"] .en-vivo').textContent === '40 %');
  const antes = await posiciones(pg);
  const filas = new Set(Object.values(antes).map((x) => x.split(',')[3]));
  assert.equal(filas.size, 1, `one row height: ${[...filas]}`);

  const largo = 'Una canción con un título larguísimo '.repeat(6).slice(0, 200);
  await a.inyectar(pg, { tipo: 'en_vivo', valores: { 'cpu|': { texto: '95 %', valor: 95 }, 'ram|': { texto: largo, valor: 40 } } });
  await a.inyectar(pg, { tipo: 'tiempo', datos: { ciudad: 'San Sebastián de los Reyes', ahora: { temp: 21, icono: '☀️', texto: 'Despejado' }, semana: [] } });
  await a.inyectar(pg, { tipo: 'version_nueva', version: '9.9.9' });
  await a.inyectar(pg, { tipo: 'aviso', texto: 'Guardado' });
  await pg.waitForSelector('[data-tiempo]:not([hidden])');
  await pg.waitForSelector('.banda-version:not([hidden])');
  await pg.waitForFunction((t) => document.querySelector('[data-boton="b_cancion"] .en-vivo').textContent === t, {}, largo);
  assert.deepEqual(await posiciones(pg), antes);
  const corte = await pg.$eval('[data-boton="b_cancion"] .en-vivo', (e) => ({ cortado: e.scrollWidth > e.clientWidth, puntos: getComputedStyle(e).textOverflow }));
  assert.deepEqual(corte, { cortado: true, puntos: 'ellipsis' });
  const apagar = await pg.$eval('[data-boton="b_apagar"]', (e) => e.getBoundingClientRect().bottom);
  assert.ok(apagar <= 800, `«Apagar» on screen (${apagar})`);
  await a.captura(pg, 'rejilla-valor-largo-1280x800.png');
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('en un teléfono las pestañas van en una fila que se desliza', async () => {
  const pg = await a.abrir_panel(b, p, { clave, ancho: 390, alto: 844 });
  await a.esperar_conexion(pg, 'conectado');
  await pg.waitForSelector('[data-boton="b_apagar"]');
  const barra = await pg.$eval('.cabecera', (e) => e.getBoundingClientRect().height);
  assert.ok(barra <= 0.15 * 844, `tab bar ${barra} px`);
  const pestanas = await pg.$eval('.pestanas', (e) => ({ desliza: e.scrollWidth > e.clientWidth, filas: new Set([...e.children].map((c) => c.offsetTop)).size }));
  assert.deepEqual(pestanas, { desliza: true, filas: 1 });
  assert.equal(await pg.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, 'no sideways scrolling of the page');
  await a.captura(pg, 'botones-390x844.png');

  await a.tocar(pg, '[data-editar]');
  await pg.waitForSelector('[data-editor=guardar]');
  const cabeza = await pg.evaluate(() => {
    const fin = document.querySelector('.cuerpo-editor').getBoundingClientRect().top;
    return fin;
  });
  assert.ok(cabeza <= 844 / 5, `editor header ${cabeza} px`);
  await a.captura(pg, 'editor-390x844.png');
  await a.tocar(pg, '[data-editor=salir]');
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('en inglés: temas, perfiles de ejemplo y estados en su idioma; índice de ajustes; página vacía, chat, avisos y casillas', async () => {
  const en = JSON.parse(fs.readFileSync(path.join(a.DATOS, 'idiomas', 'en.json'), 'utf8'));
  const pg = await a.abrir_panel(b, p, { clave, idioma: 'en-US' });
  await a.esperar_conexion(pg, 'conectado');
  await a.solo_inyectados(pg, ['en_vivo']);
  await pg.waitForSelector('[data-boton="b_nm"]');
  // A tile new to the panel, whose reading has not come yet.
  const paginas = structuredClone(PAGINAS);
  paginas[0].botones.push({ id: 'b_gpu', texto: 'GPU', icono: '🎮', color: '#34495e', accion: 'solo_dato', valor: '', en_vivo: { tipo: 'temp_gpu', param: '' } });
  await a.inyectar_config(pg, { paginas });
  await pg.waitForSelector('[data-boton="b_gpu"]');
  assert.deepEqual(await pg.$eval('[data-boton="b_gpu"] [data-en-vivo]', (e) => [e.dataset.estado, e.textContent]), ['cargando', '…']);
  await a.inyectar(pg, { tipo: 'en_vivo', valores: { 'no_molestar|': { texto: '🔔 Desactivado', valor: false }, 'ram|': { texto: '', valor: null } } });
  await pg.waitForFunction(() => document.querySelector('[data-boton="b_nm"] [data-en-vivo]').textContent === '🔔 Off');
  assert.deepEqual(await pg.$eval('[data-boton="b_cancion"] [data-en-vivo]', (e) => [e.dataset.estado, e.textContent]), ['vacio', '—']);

  // One notice for two that say the same.
  await a.inyectar(pg, { tipo: 'aviso', texto: 'Guardado' });
  await a.inyectar(pg, { tipo: 'aviso', texto: 'Guardado' });
  assert.equal(await pg.$$eval('.toast', (l, t) => l.filter((e) => e.textContent === t).length, en['Guardado']), 1);

  const pagina = (nombre) => PAGINAS.findIndex((x) => x.nombre === nombre);
  await a.tocar(pg, `[data-pagina="${pagina('Vacía')}"]`);
  assert.match(await pg.$eval('[data-pagina-vacia]', (e) => e.textContent), /Tap ✏️ above to add/);
  await a.tocar(pg, `[data-pagina="${pagina('Chat')}"]`);
  await pg.waitForSelector('[data-chat-falla]:not([hidden])');
  assert.equal(await pg.$eval('iframe[data-chat=tablet]', (e) => e.hidden), true, 'no broken page where the chat would be');

  await a.tocar(pg, '[data-abrir=ajustes]');
  await pg.waitForSelector('[data-tema]');
  const temas = await pg.evaluate(async () => (await import('/panel/js/app.js')).panel.config().temas.map((t) => [t.id, t.nombre]));
  const tarjetas = await pg.$$eval('[data-tema] .nombre', (l) => Object.fromEntries(l.map((e) => [e.closest('[data-tema]').dataset.tema, e.textContent])));
  for (const [id, nombre] of temas) {
    assert.ok(en[nombre], `«${nombre}» has an English name`);
    assert.equal(tarjetas[id], en[nombre]);
  }
  await pg.waitForSelector('[data-perfil-ejemplo] .nombre');
  const perfiles = await pg.$$eval('[data-perfil-ejemplo]', (l) => l.map((e) => [...e.querySelectorAll('.nombre, .nota')].map((x) => x.textContent)));
  assert.ok(perfiles.length >= 4);
  const ingles = new Set(Object.values(en));
  for (const [nombre, descripcion, cuantas] of perfiles) {
    assert.ok(ingles.has(nombre) && ingles.has(descripcion), `${nombre}: ${descripcion}`);
    assert.match(cuantas, /^(1 page|\d+ pages)$/);
  }

  // The index brings each section on screen.
  const entradas = await pg.$$eval('[data-indice-seccion]', (l) => l.map((e) => e.dataset.indiceSeccion));
  assert.deepEqual(entradas, await pg.$$eval('.superpuesta [data-seccion]', (l) => l.map((e) => e.dataset.seccion)));
  for (const id of ['idioma', 'guia']) {
    await pg.$eval(`[data-indice-seccion="${id}"]`, (e) => e.click());
    const visible = await pg.$eval(`.superpuesta [data-seccion="${id}"]`, (e) => {
      const caja = e.closest('.superpuesta-cuerpo').getBoundingClientRect();
      const r = e.getBoundingClientRect();
      return r.top >= caja.top - 1 && r.top < caja.bottom;
    });
    assert.equal(visible, true, id);
  }
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('el arranque: la pantalla de espera solo sale si el código tarda, y un PC que no contesta deja ver el marco', async () => {
  // The panel's code held back 1.5 s: no start-up screen at first, then it shows.
  const lento = await a.abrir_panel(b, p, {
    clave,
    antes: async (pg) => {
      await pg.setRequestInterception(true);
      pg.on('request', (r) => (r.url().endsWith('/panel/js/app.js') ? setTimeout(() => r.continue(), 1500) : r.continue()));
      await pg.evaluateOnNewDocument(() => {
        window.__arranque = [];
        for (const ms of [150, 900]) setTimeout(() => window.__arranque.push(getComputedStyle(document.getElementById('arranque')).display), ms);
      });
    },
  });
  await lento.waitForSelector('[data-boton="b_apagar"]');
  assert.deepEqual(await lento.evaluate(() => window.__arranque), ['none', 'flex']);
  assert.equal(await lento.$('#arranque'), null, 'gone with the first page');
  await lento.close();

  // A socket that opens but never hears the PC: the frame comes anyway, not connected.
  const mudo = await a.abrir_panel(b, p, {
    clave,
    antes: (pg) => pg.evaluateOnNewDocument(() => {
      window.WebSocket = class {
        constructor(url) { this.url = url; this.readyState = 0; }
        send() {}
        close() {}
      };
    }),
  });
  await mudo.waitForSelector('.marco .cabecera', { timeout: 5000 });
  assert.equal(await a.conexion(mudo), 'desconectado');
  assert.equal(await mudo.$('#arranque'), null);
  assert.deepEqual(mudo.errores, []);
  await mudo.close();
});

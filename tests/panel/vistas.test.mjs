// The views: mixer, media, weather, tasks and the sound board. The test
// hands the panel the messages whose timing or content it needs to fix.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as a from './apoyo.mjs';

let p;
let b;
let clave;

before(async () => {
  p = await a.Programa.crear();
  // The fake desktop's mixer says what MESA below says, so that the PC's own
  // pushes and answers keep the same rows as the messages the test hands in.
  p.estado_falso({
    procesos: [
      { pid: 4242, nombre: 'editor.exe', memoria: 300 * 1048576, cpu: 1, inicio: 1 },
      { pid: 4343, nombre: 'spotify.exe', memoria: 100 * 1048576, cpu: 1, inicio: 1 },
      { pid: 4444, nombre: 'discord.exe', memoria: 100 * 1048576, cpu: 1, inicio: 1 },
    ],
    audio: {
      salida: { nivel: 0.4, silencio: false },
      micro: { silencio: false },
      sesiones: [{ id: 's1', pid: 4343, nivel: 0.7, silencio: false }, { id: 's2', pid: 4444, nivel: 0.2, silencio: true }],
    },
  });
  await p.arrancar();
  const doc = p.config();
  clave = doc.clave;
  doc.paginas = [
    { nombre: 'Inicio', botones: [{ id: 'b_tareas', texto: 'Tareas', icono: '📋', color: '#2d6cdf', accion: 'panel_procesos', valor: '' }] },
    { nombre: 'Mezclador', tipo: 'mezclador' },
    { nombre: 'Música', tipo: 'musica' },
    { nombre: 'Sonidos', tipo: 'sonidos', volumenes: { 'bocina.mp3': 30 } },
  ];
  doc.asistente_hecho = true;
  p.escribir_config(doc);
  b = await a.navegador();
});

after(async () => {
  await b?.close();
  await p?.borrar();
});

const MESA = {
  tipo: 'mesa',
  general: 40,
  micro: false,
  apps: [
    { nombre: 'Discord', proceso: 'discord.exe', volumen: 20, silencio: true },
    { nombre: 'Spotify', proceso: 'spotify.exe', volumen: 70, silencio: false },
  ],
};

test('mezclador: filas por programa, el deslizador no pelea con el dedo y envía con mesura', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  await pg.waitForSelector('[data-pagina="1"]');
  await pg.tap('[data-pagina="1"]');
  await a.esperar(() => pg.red.de_tipo('vista').some((m) => m.valor === 'mezclador'), { que: 'the mixer view' });
  await a.inyectar(pg, MESA);
  await pg.waitForSelector('[data-proceso="spotify.exe"] input[type=range]');
  assert.equal(await pg.$eval('[data-proceso="spotify.exe"] input[type=range]', (e) => e.value), '70');
  assert.equal(await pg.$eval('[data-control=general] input[type=range]', (e) => e.value), '40');
  assert.equal(await pg.$eval('[data-control=micro]', (e) => e.dataset.estado), 'activo');

  // A finger on Spotify's slider: pushed readings leave it alone.
  await pg.$eval('[data-proceso="spotify.exe"] input[type=range]', (r) => r.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
  for (let v = 71; v <= 90; v++) {
    await pg.$eval('[data-proceso="spotify.exe"] input[type=range]', (r, v) => {
      r.value = String(v);
      r.dispatchEvent(new Event('input', { bubbles: true }));
    }, v);
    if (v === 80) await a.inyectar(pg, MESA);
    await new Promise((r) => setTimeout(r, 15));
  }
  assert.equal(await pg.$eval('[data-proceso="spotify.exe"] input[type=range]', (e) => e.value), '90');
  await pg.$eval('[data-proceso="spotify.exe"] input[type=range]', (r) => r.dispatchEvent(new Event('change', { bubbles: true })));
  await a.esperar(() => pg.red.de_tipo('volumen_app').at(-1)?.valor === 90, { que: 'the last value' });
  const envios = pg.red.de_tipo('volumen_app');
  const tiempos = pg.red.marcas.filter((x) => x.m.tipo === 'volumen_app').map((x) => x.t);
  for (let i = 1; i < tiempos.length; i++) assert.ok(tiempos[i] - tiempos[i - 1] >= 90, `sends ${tiempos[i] - tiempos[i - 1]} ms apart`);
  assert.ok(envios.length < 20, `throttled: ${envios.length} sends for 20 moves`);
  assert.ok(envios.every((m) => m.proceso === 'spotify.exe'));

  await pg.tap('[data-control=micro]');
  await pg.tap('[data-proceso="discord.exe"] .mudo');
  await a.esperar(() => pg.red.de_tipo('micro_alternar').length === 1 && pg.red.de_tipo('silenciar_app').length === 1, { que: 'mute requests' });
  assert.deepEqual(pg.red.de_tipo('silenciar_app')[0], { tipo: 'silenciar_app', proceso: 'discord.exe' });
  // The PC's own pushes still list the fake desktop's streams: from here on
  // only the test's mixer messages reach the panel.
  await a.solo_inyectados(pg, ['mesa']);
  await a.inyectar(pg, { tipo: 'mesa', general: null, micro: null, apps: [] });
  await pg.waitForFunction(() => !document.querySelector('[data-proceso]'));
  assert.equal(await pg.$eval('[data-control=general] input[type=range]', (e) => e.disabled), true);
  await a.inyectar(pg, MESA);
  for (const [ancho, alto] of [[1280, 800], [800, 1280], [1024, 768]]) {
    await pg.setViewport({ width: ancho, height: alto, hasTouch: true });
    await a.captura(pg, `mezclador-${ancho}x${alto}.png`);
  }
  await pg.close();
});

test('música: la portada se queda mientras siga la canción; el tiempo en la cabecera', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  await pg.waitForSelector('[data-pagina="2"]');
  await pg.tap('[data-pagina="2"]');
  const portada = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  await a.inyectar(pg, { tipo: 'musica', datos: { titulo: 'Canción', artista: 'Grupo', app: 'Spotify', sonando: true, portada } });
  await pg.waitForFunction(() => document.querySelector('.titulo-cancion').textContent === 'Canción');
  await a.inyectar(pg, { tipo: 'musica', datos: { titulo: 'Canción', artista: 'Grupo', app: 'Spotify', sonando: false } });
  assert.equal(await pg.$eval('img.portada', (e) => !e.hidden && e.getAttribute('src').startsWith('data:image/png')), true);
  await a.inyectar(pg, { tipo: 'musica', datos: { titulo: 'Otra', artista: 'Grupo', app: 'Spotify', sonando: true } });
  assert.equal(await pg.$eval('img.portada', (e) => e.hidden), true);
  await pg.tap('[data-musica=siguiente]');
  await a.esperar(() => pg.red.de_tipo('musica').some((m) => m.accion === 'siguiente'), { que: 'the media control' });

  await a.inyectar(pg, { tipo: 'tiempo', datos: { ciudad: 'Valencia', ahora: { temp: 21, icono: '☀️', texto: 'Despejado' }, semana: [{ dia: 'Hoy', icono: '☀️', max: 24, min: 15, lluvia: 0 }] } });
  await pg.waitForFunction(() => /Valencia/.test(document.querySelector('[data-tiempo]')?.textContent) && /21/.test(document.querySelector('[data-tiempo]').textContent));
  await pg.close();
});

test('tareas desde un botón de la tablet, cerrar confirmado; sonidos al volumen de su página', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  await pg.waitForSelector('[data-boton="b_tareas"]');
  await pg.tap('[data-boton="b_tareas"]');
  await pg.waitForSelector('.fila-proceso[data-nombre="editor.exe"] button.cerrar');
  assert.ok(pg.red.de_tipo('vista').some((m) => m.valor === 'procesos'));
  assert.equal(pg.red.de_tipo('boton').length, 0);
  await pg.tap('.fila-proceso[data-nombre="editor.exe"] button.cerrar');
  await pg.tap('[role=alertdialog] [data-confirmar=si]');
  await a.esperar(() => pg.red.de_tipo('cerrar_proceso').length === 1, { que: 'the close request' });
  assert.deepEqual(pg.red.de_tipo('cerrar_proceso')[0], { tipo: 'cerrar_proceso', nombre: 'editor.exe' });
  await pg.click('.cerrar-superpuesta');
  await a.esperar(() => pg.red.de_tipo('vista').at(-1)?.valor === 'botones', { que: 'the view back' });

  // The PC's own answer lists the empty sound folder: only the test's list
  // reaches the panel, whichever comes first.
  await a.solo_inyectados(pg, ['sonidos']);
  await pg.tap('[data-pagina="3"]');
  await a.esperar(() => pg.red.de_tipo('sonidos').length === 1, { que: 'the sound list request' });
  await a.inyectar(pg, { tipo: 'sonidos', lista: [{ archivo: 'bocina.mp3', nombre: 'bocina' }, { archivo: 'risa.wav', nombre: 'risa' }], cable: '', buscador: true });
  await pg.tap('[data-sonido="bocina.mp3"] .tocar');
  await pg.tap('[data-sonido="risa.wav"] .tocar');
  await a.esperar(() => pg.red.de_tipo('sonido_tocar').length === 2, { que: 'the plays' });
  assert.deepEqual(pg.red.de_tipo('sonido_tocar').map((m) => m.volumen), [30, 100]);
  await a.inyectar(pg, { tipo: 'sonidos_resultados', lista: [{ id: 7, nombre: '<b>x</b>', autor: 'ana', licencia: 'CC0', duracion: 2.5, previa: 'https://example.org/x.mp3' }] });
  await pg.waitForSelector('.resultado button');
  assert.equal(await pg.$$eval('audio', (l) => l.length), 0, 'nothing is played from outside');
  await pg.tap('.resultado button');
  await a.esperar(() => pg.red.de_tipo('sonido_instalar').length === 1, { que: 'the install request' });
  assert.equal(pg.red.de_tipo('sonido_instalar')[0].sonido.id, 7);
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

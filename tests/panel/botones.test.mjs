// Pages, presses, notices, live tiles and the theme, against the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as a from './apoyo.mjs';

let p;
let b;
let clave;

const PAGINAS = [
  {
    nombre: 'Inicio',
    botones: [
      { id: 'b_web', texto: 'Web', icono: '🌐', color: '#2d6cdf', accion: 'web', valor: 'https://example.org/', larga: { accion: 'comando', valor: 'echo hola' } },
      { id: 'b_apagar', texto: 'Apagar', icono: '⏻', color: '#c0392b', accion: 'sistema', valor: 'apagar' },
      { id: 'b_foco', texto: 'Foco', icono: '🍅', color: '#16a085', accion: 'pomodoro', valor: '' },
      { id: 'b_cpu', texto: 'CPU', icono: '🧠', color: '#8e44ad', accion: 'solo_dato', valor: '', en_vivo: { tipo: 'cpu', param: '', amarillo: 50.0, rojo: 80.0 } },
      { id: 'b_hora', texto: 'Hora', icono: '🕒', color: '#34495e', accion: 'solo_dato', valor: '', en_vivo: { tipo: 'hora', param: '' } },
      { id: 'b_calavera', texto: 'Calavera', icono: 'svg:cs2_skull', color: '#444444', accion: 'tecla', valor: 'f1' },
    ],
  },
  { nombre: 'Mezclador', tipo: 'mezclador' },
  { nombre: 'Solo CS2', seccion: 'cs2', tipo: 'cs2' },
];

before(async () => {
  ({ p, clave } = await a.programa_con(PAGINAS, { falso: { estadisticas: { cpu: 95 } } }));
  b = await a.navegador();
});

after(async () => {
  await b?.close();
  await p?.borrar();
});

const acciones = (que) => p.acciones().filter((x) => x.que === que);
// The program may open its own pairing page at start; the button's page is this one.
const webs = () => acciones('web').filter((x) => x.url === 'https://example.org/');
const energia = (accion) => acciones('energia').filter((x) => x.accion === accion);

test('pestañas de la edición, pulsación corta y larga con su aviso y su efecto', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  await a.esperar_conexion(pg, 'conectado');
  await pg.waitForSelector('[data-boton="b_web"]');
  assert.deepEqual(await pg.$$eval('[data-pagina]', (l) => l.map((e) => [e.dataset.pagina, e.textContent])), [['0', 'Inicio'], ['1', 'Mezclador']]);
  assert.equal(await pg.$eval('[data-boton="b_web"]', (e) => e.textContent.includes('Web')), true);
  assert.ok(await pg.$('[data-boton="b_calavera"] svg.dibujo'), 'an svg: icon is drawn by the panel');

  await pg.tap('[data-boton="b_web"]');
  await a.esperar_toast(pg, 'Web abierta');
  await a.esperar(() => webs().length === 1, { que: 'the web record' });

  const caja = await (await pg.$('[data-boton="b_web"]')).boundingBox();
  await pg.mouse.move(caja.x + caja.width / 2, caja.y + caja.height / 2);
  await pg.mouse.down();
  await a.esperar_toast(pg, 'Comando lanzado');
  await pg.mouse.up();
  await a.esperar(() => acciones('comando').length === 1, { que: 'the command record' });
  assert.equal(webs().length, 1, 'the long press did not run the short action too');
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('lo peligroso se confirma en el diálogo; el apagado se puede cancelar; lo de la tablet no va al PC', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  const red = pg.red;
  await pg.waitForSelector('[data-boton="b_apagar"]');
  await pg.tap('[data-boton="b_apagar"]');
  await pg.waitForSelector('[role=alertdialog] [data-confirmar=no]');
  await pg.tap('[data-confirmar=no]');
  assert.equal(await pg.$('[role=alertdialog]'), null);
  assert.equal(red.de_tipo('boton').length, 0);
  await pg.tap('[data-boton="b_apagar"]');
  await pg.tap('[role=alertdialog] [data-confirmar=si]');
  await a.esperar(() => energia('apagar').length === 1, { que: 'the shutdown record' });
  await a.esperar(() => red.de_tipo('boton').length === 1, { que: 'the confirmed press' });
  assert.deepEqual(red.de_tipo('boton'), [{ tipo: 'boton', id: 'b_apagar', confirmado: true }]);
  await a.esperar_toast(pg, 'El PC se apagará en 30 segundos');
  await pg.click('.toast-accion');
  await a.esperar(() => energia('cancelar_apagado').length === 1, { que: 'the cancel record' });
  await a.esperar_toast(pg, 'Cancelado');

  await pg.tap('[data-boton="b_foco"]');
  await pg.waitForFunction(() => /🍅 2[45]:\d\d · 1\/4/.test(document.querySelector('[data-boton="b_foco"] [data-en-vivo]').textContent));
  assert.equal(red.de_tipo('boton').length, 1, 'the pomodoro runs on the tablet');
  assert.equal(await pg.evaluate(() => [...document.querySelectorAll('[role=status]')].some((e) => e.textContent.includes('No conozco'))), false);
  await pg.close();
});

test('las casillas siguen al PC, con su color de aviso, y la hora la pone la tablet', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  await pg.waitForFunction(() => document.querySelector('[data-boton="b_cpu"] [data-en-vivo]')?.textContent === '95%');
  assert.equal(await pg.$eval('[data-boton="b_cpu"]', (e) => e.dataset.nivel), 'rojo');
  p.estado_falso({ estadisticas: { cpu: 60 } });
  await pg.waitForFunction(() => document.querySelector('[data-boton="b_cpu"] [data-en-vivo]')?.textContent === '60%', { timeout: 8000 });
  assert.equal(await pg.$eval('[data-boton="b_cpu"]', (e) => e.dataset.nivel), 'amarillo');
  assert.match(await pg.$eval('[data-boton="b_hora"] [data-en-vivo]', (e) => e.textContent), /^\d\d:\d\d$/);
  await pg.close();
});

test('los textos del PC entran como texto; lo desconocido se ignora', async () => {
  const pg = await a.abrir_panel(b, p, { clave });
  await a.esperar_conexion(pg, 'conectado');
  await pg.waitForSelector('[data-boton="b_web"]');
  const cebo = '<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>';
  await a.inyectar(pg, { tipo: 'aviso_pc', app: cebo, titulo: cebo, texto: 'hola', vibrar: true });
  await a.inyectar(pg, { tipo: 'aviso', texto: cebo });
  await a.inyectar(pg, { tipo: 'nadie_me_espera', datos: [1, 2] });
  await a.inyectar(pg, { tipo: 'en_vivo', valores: 'no es un mapa' });
  await a.inyectar(pg, { tipo: 'musica', datos: [1] });
  await a.esperar_toast(pg, '<img src=x');
  assert.equal(await pg.evaluate(() => window.pwned), undefined);
  assert.equal(await pg.$('.toast img, .toast script'), null);
  await pg.tap('[data-boton="b_web"]');
  await a.esperar_toast(pg, 'Web abierta');
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('el tema pone sus variables y colores; capturas en tres tamaños', async () => {
  const doc = p.config();
  doc.tema = { id: 'cyberpunk_neon', mis_colores: false, iconos: 'normal' };
  p.escribir_config(doc);
  const pg = await a.abrir_panel(b, p, { clave });
  await pg.waitForFunction(() => document.documentElement.dataset.tema === 'cyberpunk_neon');
  const r = await pg.evaluate(async () => {
    const { panel } = await import('/panel/js/app.js');
    const t = panel.config().temas.find((x) => x.id === 'cyberpunk_neon');
    const css = getComputedStyle(document.documentElement);
    const boton = getComputedStyle(document.querySelector('[data-boton="b_web"]'));
    const sonda = document.createElement('div');
    sonda.style.background = t.botones[0];
    sonda.style.color = t.textos_botones[0];
    document.body.appendChild(sonda);
    const esperado = getComputedStyle(sonda);
    return {
      variables: Object.entries(t.variables).every(([k, v]) => css.getPropertyValue(k).trim() === String(v).trim()),
      fondo: boton.backgroundImage + boton.backgroundColor === esperado.backgroundImage + esperado.backgroundColor,
      texto: boton.color === esperado.color,
    };
  });
  assert.deepEqual(r, { variables: true, fondo: true, texto: true });
  for (const [ancho, alto] of [[1280, 800], [800, 1280], [1024, 768]]) {
    await pg.setViewport({ width: ancho, height: alto, hasTouch: true });
    await pg.waitForSelector('[data-boton="b_web"]');
    assert.equal(await pg.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, `no sideways scrolling at ${ancho}`);
    await a.captura(pg, `botones-${ancho}x${alto}.png`);
  }
  await pg.close();
});

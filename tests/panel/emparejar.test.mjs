// Pairing and the connection's life, against the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as a from './apoyo.mjs';

let p;
let b;
let clave;

before(async () => {
  p = await a.Programa.crear();
  await p.arrancar();
  clave = p.config().clave;
  b = await a.navegador();
});

after(async () => {
  await b?.close();
  await p?.borrar();
});

test('sin clave pide una; la equivocada se muestra y no se reintenta; la buena empareja', async () => {
  const ctx = await b.createBrowserContext();
  const pg = await a.abrir_panel(ctx, p);
  const red = pg.red;
  await a.esperar_conexion(pg, 'sin-clave');
  assert.ok(await pg.$('form input[name=clave]'));
  await pg.type('input[name=clave]', 'zzzzzz');
  await pg.keyboard.press('Enter');
  await pg.waitForFunction(() => document.querySelector('.emparejar .motivo')?.textContent === 'Clave incorrecta');
  await a.esperar_conexion(pg, 'sin-clave');
  assert.equal(await pg.evaluate(() => localStorage.getItem('kestrin_clave')), null, 'a refused key is not kept');
  // Past the first wait of the back-off: still no second try from this tablet.
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(red.sockets, 1);
  await pg.type('input[name=clave]', clave.toLowerCase());
  await pg.click('.form-clave button[type=submit]');
  await a.esperar_conexion(pg, 'conectado');
  assert.equal(await pg.evaluate(() => localStorage.getItem('kestrin_clave')), clave);
  await pg.waitForSelector('[data-boton="b_navegador"]');
  assert.equal(await pg.evaluate(() => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes('Clave incorrecta'))), false,
    'pairing clears the notice of the failed try');
  assert.deepEqual(pg.errores, []);
  await ctx.close();
});

test('el pase del código QR se cambia por la clave, sale de la dirección y no vale dos veces', async () => {
  const ctx1 = await b.createBrowserContext();
  const pg1 = await a.abrir_panel(ctx1, p, { clave });
  await a.esperar_conexion(pg1, 'conectado');
  const pase = await a.pedir_pase(pg1);
  assert.match(pase, /^[A-Za-z0-9_-]{12}$/);

  const ctx2 = await b.createBrowserContext();
  const pg2 = await a.abrir_panel(ctx2, p, { ruta: '/?pase=' + pase });
  await a.esperar_conexion(pg2, 'conectado');
  assert.equal(await pg2.evaluate(() => location.search), '');
  assert.equal(await pg2.evaluate(() => localStorage.getItem('kestrin_clave')), clave);
  await pg2.reload();
  await a.esperar_conexion(pg2, 'conectado');

  const ctx3 = await b.createBrowserContext();
  const pg3 = await a.abrir_panel(ctx3, p, { ruta: '/?pase=' + pase });
  await a.esperar_conexion(pg3, 'sin-clave');
  await pg3.waitForFunction(() => document.querySelector('.emparejar .motivo')?.textContent.includes('código QR'));
  for (const c of [ctx1, ctx2, ctx3]) await c.close();
});

test('cuando el PC se reinicia el panel lo dice y vuelve solo', async () => {
  const ctx = await b.createBrowserContext();
  const pg = await a.abrir_panel(ctx, p, { clave });
  await a.esperar_conexion(pg, 'conectado');
  await p.parar();
  await a.esperar_conexion(pg, 'desconectado');
  assert.equal(await pg.$eval('.banda-conexion', (e) => !e.hidden && e.textContent.length > 0), true);
  await p.arrancar();
  await a.esperar_conexion(pg, 'conectado', 15000);
  assert.equal(await pg.$eval('.banda-conexion', (e) => e.hidden), true);
  await pg.waitForSelector('[data-boton="b_navegador"]');
  await ctx.close();
});

// The browser's screen lock, recorded: each request and release in order.
function luz_falsa() {
  const registro = [];
  window.registro_luz = registro;
  const cerrojo = {
    request: async (tipo) => {
      registro.push('pedida:' + tipo);
      const l = new EventTarget();
      l.released = false;
      l.release = async () => {
        if (l.released) return;
        l.released = true;
        registro.push('soltada');
        l.dispatchEvent(new Event('release'));
      };
      window.ultima_luz = l;
      return l;
    },
  };
  Object.defineProperty(Navigator.prototype, 'wakeLock', { get: () => cerrojo, configurable: true });
}

test('la pantalla sigue encendida mientras está el PC: se suelta al perderlo y se pide al volver', async () => {
  const ctx = await b.createBrowserContext();
  const pg = await a.abrir_panel(ctx, p, { clave, antes: (x) => x.evaluateOnNewDocument(luz_falsa) });
  const registro = () => pg.evaluate(() => window.registro_luz.join(' '));
  await a.esperar_conexion(pg, 'conectado');
  await a.esperar(async () => (await registro()) === 'pedida:screen', { que: 'the lock taken' });
  await p.parar();
  await a.esperar_conexion(pg, 'desconectado');
  await pg.waitForFunction(() => window.registro_luz.at(-1) === 'soltada', { timeout: 2000 });
  await p.arrancar();
  await a.esperar_conexion(pg, 'conectado', 15000);
  await a.esperar(async () => (await registro()) === 'pedida:screen soltada pedida:screen', { que: 'the lock taken again' });
  // Hidden, the browser lets the lock go by itself; on show the panel asks again.
  await pg.evaluate(() => {
    window.ultima_luz.release();
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await a.esperar(async () => (await registro()) === 'pedida:screen soltada pedida:screen soltada pedida:screen', { que: 'the lock after visibilitychange' });
  assert.deepEqual(pg.errores, []);
  await ctx.close();
});

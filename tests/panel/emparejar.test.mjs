// Pairing and the connection's life, against the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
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

test('el emblema: la pantalla de la clave y la página del PC lo muestran, y cada PNG sale del mismo dibujo', async () => {
  const ctx = await b.createBrowserContext();
  const pg = await a.abrir_panel(ctx, p, { ancho: 390, alto: 844 });
  await a.esperar_conexion(pg, 'sin-clave');
  await pg.waitForFunction(() => document.querySelector('.emparejar .emblema')?.complete);
  assert.equal(await pg.$eval('.emparejar .emblema', (e) => e.naturalWidth), 128);
  await a.captura(pg, 'emparejar-390x844.png');
  const svg = fs.readFileSync(path.join(a.DATOS, 'panel', 'logo', 'emblema.svg'), 'utf8');
  const png = (ruta) => 'data:image/png;base64,' + fs.readFileSync(path.join(a.DATOS, ...ruta.split('/'))).toString('base64');
  const archivos = [
    ['panel/logo/emblema.png', 128], ['panel/logo/favicon-64.png', 64], ['panel/iconos/icono-192.png', 192],
    ['panel/iconos/icono-512.png', 512], ['logo/emblema-256.png', 256],
  ];
  // Each PNG against the drawing as the browser renders it at the same size.
  const diferencias = await pg.evaluate(async (svg, lista) => {
    const cargar = (src) => new Promise((r, f) => { const i = new Image(); i.onload = () => r(i); i.onerror = f; i.src = src; });
    const pixeles = (img, n) => {
      const c = document.createElement('canvas');
      c.width = n;
      c.height = n;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0, n, n);
      return g.getImageData(0, 0, n, n).data;
    };
    const r = {};
    for (const [nombre, datos, n] of lista) {
      // The drawing rendered at the PNG's own size, not scaled down from a bigger one.
      const a_medida = svg.replace(/width="\d+" height="\d+"/, `width="${n}" height="${n}"`);
      const dibujo = await cargar('data:image/svg+xml;charset=utf-8,' + encodeURIComponent(a_medida));
      const img = await cargar(datos);
      const a = pixeles(img, n);
      const b = pixeles(dibujo, n);
      let suma = 0;
      const colores = new Set();
      for (let i = 0; i < a.length; i++) suma += Math.abs(a[i] - b[i]);
      for (let i = 0; i < a.length; i += 4 * 97) colores.add(a.slice(i, i + 3).join());
      r[nombre] = { ancho: img.naturalWidth, diferencia: suma / a.length, colores: colores.size };
    }
    return r;
  }, svg, archivos.map(([r, n]) => [r, png(r), n]));
  for (const [r, n] of archivos) {
    const d = diferencias[r];
    assert.equal(d.ancho, n, r);
    assert.ok(d.diferencia < 8, `${r} is the drawing (mean difference ${d.diferencia.toFixed(2)})`);
    assert.ok(d.colores > 4, `${r} is not a flat square`);
  }
  // The PC's own pairing page shows the same emblem.
  const conectar = await ctx.newPage();
  await conectar.goto(p.url + '/conectar');
  await conectar.waitForFunction(() => document.querySelector('.marca img')?.complete);
  assert.equal(await conectar.$eval('.marca img', (e) => [e.naturalWidth, new URL(e.src).pathname].join(' ')), '128 /panel/logo/emblema.png');
  await ctx.close();
});

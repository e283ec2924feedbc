// The panel beside a one-button page on the same server, in headless
// Chromium with touch and the CPU throttled 4× (a cheap tablet): cold load
// until the grid is usable, requests and bytes of the first and of a second
// open, tap → frame sent and touchstart → pressed state on screen (two runs
// of 40 taps), and the main-thread cost of the pressed frame.
// Run: node bench/panel_carga_bench.mjs   (KESTRIN_BINARIO picks the program)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const RAIZ = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const a = await import(path.join(RAIZ, 'tests', 'panel', 'apoyo.mjs'));
const falta = a.puede_navegar();
if (falta) {
  console.log(`No se puede medir: ${falta}`);
  process.exit(0);
}
const LENTO = Number(process.env.KESTRIN_LENTO || 4);
const TOQUES = 40;
// Cold loads of each page, alternated; the median is reported (this machine is noisy).
const CARGAS = Number(process.env.KESTRIN_CARGAS || 21);

// The anchor: one button that sends one frame on a tap, with a pressed state.
// Like the panel it greets the PC with the tablet's key and is usable once the
// PC has answered (a frame sent before would be refused); the time its first
// frame is drawn is kept as well.
const UNO = `<!DOCTYPE html><html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<style>body{margin:0;background:#07080d;color:#fff;font-family:sans-serif}
.boton{margin:12px;width:160px;min-height:118px;border-radius:16px;border:0;background:#2d6cdf;color:#fff;font-size:40px;transition:transform .08s ease;touch-action:manipulation}
.boton.pulsado{transform:scale(.96)}</style></head><body>
<button class="boton" data-boton="uno" type="button">🔊</button>
<script>
const ws = new WebSocket('ws://' + location.host + '/ws');
const b = document.querySelector('.boton');
b.addEventListener('pointerdown', () => b.classList.add('pulsado'));
b.addEventListener('pointerup', () => { b.classList.remove('pulsado'); ws.send(JSON.stringify({ tipo: 'boton', id: 'uno' })); });
let listos = 0;
const listo = () => { if (++listos === 2) performance.mark('kestrin:pagina'); };
ws.onopen = () => ws.send(JSON.stringify({ tipo: 'saludo', clave: localStorage.getItem('kestrin_clave') }));
ws.onmessage = (ev) => { if (JSON.parse(ev.data).tipo === 'config' && !ws.oido) { ws.oido = true; listo(); } };
requestAnimationFrame(() => { performance.mark('kestrin:dibujada'); listo(); });
</script></body></html>`;

// Instrumentation shared by both pages: the time of each touchstart, of the
// next socket send, and of the frame after the pressed class appears.
const SONDA = () => {
  window.__medidas = { toques: [], envios: [], pulsados: [], marcos: [] };
  addEventListener('touchstart', (e) => window.__medidas.toques.push(e.timeStamp), { capture: true });
  const enviar = WebSocket.prototype.send;
  WebSocket.prototype.send = function (d) {
    if (typeof d === 'string' && d.includes('"boton"')) window.__medidas.envios.push(performance.now());
    return enviar.call(this, d);
  };
  const canal = new MessageChannel();
  let inicio_marco = 0;
  canal.port1.onmessage = () => {
    window.__medidas.pulsados.push(performance.now());
    window.__medidas.marcos.push(performance.now() - inicio_marco);
  };
  new MutationObserver((ms) => {
    for (const m of ms)
      if (m.target.classList && m.target.classList.contains('pulsado') && !(m.oldValue || '').includes('pulsado')) {
        // The frame that draws it: its rAF, then a task after its paint.
        requestAnimationFrame(() => {
          inicio_marco = performance.now();
          canal.port2.postMessage(0);
        });
      }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
};

const botones = Array.from({ length: 24 }, (_, i) => ({ id: `b${i}`, texto: `Botón ${i}`, icono: ['🔊', '🎮', '📷', '🎵', '💡', '⏯️'][i % 6], color: '#2d6cdf', accion: 'tecla', valor: 'f1' }));
const p = await a.Programa.crear();
await p.arrancar();
const doc = p.config();
doc.paginas = [{ nombre: 'Inicio', botones }];
doc.asistente_hecho = true;
p.escribir_config(doc);
fs.writeFileSync(p.ruta('panel', 'uno.html'), UNO);
await new Promise((r) => setTimeout(r, 500));
const b = await a.navegador();

const mediana = (l) => [...l].sort((x, y) => x - y)[Math.floor(l.length / 2)];

async function pagina(contexto) {
  const pg = await contexto.newPage();
  await pg.setViewport({ width: 1280, height: 800, hasTouch: true });
  const cdp = await pg.createCDPSession();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: LENTO });
  await cdp.send('Network.enable');
  const red = { respuestas: [], bytes: 0 };
  cdp.on('Network.responseReceived', (e) => red.respuestas.push({ url: e.response.url, estado: e.response.status }));
  cdp.on('Network.loadingFinished', (e) => { red.bytes += e.encodedDataLength; });
  return { pg, cdp, red };
}

async function cargar(ruta, listo) {
  const contexto = await b.createBrowserContext();
  const { pg, cdp, red } = await pagina(contexto);
  await pg.goto(p.url + '/panel/manifest.webmanifest');
  await pg.evaluate((c) => localStorage.setItem('kestrin_clave', c), doc.clave);
  red.respuestas.length = 0;
  red.bytes = 0;
  await pg.evaluateOnNewDocument(SONDA);
  await pg.goto(p.url + ruta);
  await pg.waitForFunction(listo, { timeout: 30000 });
  const ms = await pg.evaluate(() => performance.getEntriesByName('kestrin:pagina')[0].startTime);
  const dibujada = await pg.evaluate(() => performance.getEntriesByName('kestrin:dibujada')[0]?.startTime ?? null);
  await new Promise((r) => setTimeout(r, 500));
  const primera = { peticiones: red.respuestas.length, bytes: red.bytes };
  red.respuestas.length = 0;
  red.bytes = 0;
  await pg.goto(p.url + ruta);
  await pg.waitForFunction(listo, { timeout: 30000 });
  await new Promise((r) => setTimeout(r, 500));
  const segunda = { no_304: red.respuestas.filter((x) => x.estado !== 304).length, todas: red.respuestas.length, bytes: red.bytes };
  return { contexto, pg, cdp, ms, dibujada, primera, segunda };
}

async function tocar(pg, cdp, selector, n) {
  await pg.evaluate(() => { for (const k in window.__medidas) window.__medidas[k].length = 0; });
  const caja = await pg.$eval(selector, (e) => { const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
  for (let i = 0; i < n; i++) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: caja.x, y: caja.y }] });
    await new Promise((r) => setTimeout(r, 60));
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    // A pause of no fixed length: taps at a steady pace can fall at the same
    // point of every frame, and the median then says more about the pace
    // than about the page.
    await new Promise((r) => setTimeout(r, 250 + Math.random() * 17));
  }
  const m = await pg.evaluate(() => window.__medidas);
  const k = Math.min(m.toques.length, m.envios.length, m.pulsados.length);
  const envio = [], pulsado = [];
  for (let i = 0; i < k; i++) {
    envio.push(m.envios[i] - m.toques[i]);
    pulsado.push(m.pulsados[i] - m.toques[i]);
  }
  return { envio: mediana(envio), pulsado: mediana(pulsado), marco: mediana(m.marcos), n: k };
}

const listo_panel = () => performance.getEntriesByName('kestrin:pagina').length > 0 && document.querySelector('[data-boton="b0"]') && document.documentElement.dataset.conexion === 'conectado';
const listo_uno = () => performance.getEntriesByName('kestrin:pagina').length > 0;

const filas = { panel: { cargas: [] }, uno: { cargas: [], dibujadas: [] } };
for (let vuelta = 0; vuelta < CARGAS; vuelta++) {
  for (const [nombre, ruta, listo] of [['panel', '/', listo_panel], ['uno', '/panel/uno.html', listo_uno]]) {
    const r = await cargar(ruta, listo);
    filas[nombre].cargas.push(r.ms);
    if (r.dibujada !== null) filas[nombre].dibujadas?.push(r.dibujada);
    filas[nombre].primera = r.primera;
    filas[nombre].segunda = r.segunda;
    if (vuelta === 0) {
      filas[nombre].toques = [];
      for (let corrida = 0; corrida < 2; corrida++)
        filas[nombre].toques.push(await tocar(r.pg, r.cdp, nombre === 'panel' ? '[data-boton="b0"]' : '[data-boton="uno"]', TOQUES));
    }
    await r.contexto.close();
  }
}
await b.close();
await p.borrar();

const x = (k, u) => (u ? (k / u).toFixed(2) : '—');
const P = filas.panel, U = filas.uno;
console.log(`Panel frente a una página de un botón, CPU ${LENTO}× más lenta (mediana de ${CARGAS} cargas en frío):`);
console.log(`  carga en frío → rejilla usable: ${mediana(P.cargas).toFixed(0)} ms frente a ${mediana(U.cargas).toFixed(0)} ms (${x(mediana(P.cargas), mediana(U.cargas))}×)`);
console.log(`  (la página de un botón dibujada, aún sin respuesta del PC: ${mediana(U.dibujadas).toFixed(0)} ms; el panel frente a ella ${x(mediana(P.cargas), mediana(U.dibujadas))}×)`);
console.log(`  primera apertura: ${P.primera.peticiones} peticiones, ${P.primera.bytes} bytes (${(P.primera.bytes / 346704 * 100).toFixed(1)} % de 346.704) frente a ${U.primera.peticiones}, ${U.primera.bytes} bytes`);
console.log(`  segunda apertura: ${P.segunda.no_304} respuestas que no son 304 (de ${P.segunda.todas}), ${P.segunda.bytes} bytes`);
for (let i = 0; i < 2; i++) {
  const t = P.toques[i], u = U.toques[i];
  console.log(`  corrida ${i + 1} (${t.n}/${u.n} toques): toque → trama ${t.envio.toFixed(1)} frente a ${u.envio.toFixed(1)} ms (${x(t.envio, u.envio)}×); touchstart → pulsado visible ${t.pulsado.toFixed(1)} frente a ${u.pulsado.toFixed(1)} ms (${x(t.pulsado, u.pulsado)}×); marco del pulsado ${t.marco.toFixed(1)} frente a ${u.marco.toFixed(1)} ms`);
}

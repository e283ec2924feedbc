// The panel's costs on a slow tablet (the CPU throttled 4×): the load until
// the first page is drawn, the script time of one second with 60 live
// tiles, and the bytes of the panel's folder. Run: node bench/panel_bench.mjs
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

const VARIANTES = [['cpu', ''], ['ram', ''], ['volumen', ''], ['procesos', ''], ['encendido', ''], ['disco', 'C'], ['hora', ''], ['fecha', ''], ['cuenta_atras', '2030-01-01'], ['pomodoro', '']];
const botones = Array.from({ length: 60 }, (_, i) => {
  const [tipo, param] = VARIANTES[i % VARIANTES.length];
  return { id: `t${i}`, texto: `Casilla ${i}`, icono: '📊', color: '#2d6cdf', accion: 'solo_dato', valor: '', en_vivo: { tipo, param, amarillo: 50.0, rojo: 90.0 } };
});

const p = await a.Programa.crear();
p.estado_falso({ estadisticas: { cpu: 42, ram: 63, encendido: 90061, procesos: 311 } });
await p.arrancar();
const doc = p.config();
doc.paginas = [{ nombre: 'Casillas', botones }];
doc.asistente_hecho = true;
p.escribir_config(doc);
const b = await a.navegador();

const mediana = (l) => [...l].sort((x, y) => x - y)[Math.floor(l.length / 2)];

async function pagina_lenta() {
  const pg = await b.newPage();
  await pg.setViewport({ width: 1280, height: 800, hasTouch: true });
  const cdp = await pg.createCDPSession();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  return { pg, cdp };
}

const cargas = [];
{
  const { pg } = await pagina_lenta();
  await pg.goto(p.url + '/panel/manifest.webmanifest');
  await pg.evaluate((c) => localStorage.setItem('kestrin_clave', c), doc.clave);
  for (let i = 0; i < 7; i++) {
    await pg.goto(p.url + '/');
    await pg.waitForFunction(() => performance.getEntriesByName('kestrin:pagina').length > 0, { timeout: 20000 });
    cargas.push(await pg.evaluate(() => performance.getEntriesByName('kestrin:pagina')[0].startTime));
  }
  await pg.close();
}

const guion = [];
{
  const { pg, cdp } = await pagina_lenta();
  await pg.goto(p.url + '/panel/manifest.webmanifest');
  await pg.evaluate((c) => localStorage.setItem('kestrin_clave', c), doc.clave);
  await pg.goto(p.url + '/');
  await pg.waitForFunction(() => document.querySelector('[data-boton="t0"] [data-en-vivo]')?.textContent === '42%', { timeout: 20000 });
  await cdp.send('Performance.enable');
  const metrica = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value;
  for (let i = 0; i < 6; i++) {
    const antes = await metrica();
    await new Promise((r) => setTimeout(r, 1000));
    guion.push((await metrica()) - antes);
  }
  await pg.close();
}

await b.close();
await p.borrar();

let bytes = 0;
let sin_imagenes = 0;
const recorrer = (dir) => {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const f = path.join(dir, e.name);
    if (e.isDirectory()) recorrer(f);
    else {
      const n = fs.statSync(f).size;
      bytes += n;
      if (!/\.png$/i.test(e.name)) sin_imagenes += n;
    }
  }
};
recorrer(path.join(RAIZ, 'datos', 'panel'));

console.log('Panel, CPU 4× más lenta:');
console.log(`  carga hasta la primera página dibujada: mediana ${mediana(cargas).toFixed(0)} ms (de ${cargas.map((x) => x.toFixed(0)).join(', ')})`);
console.log(`  guion en un segundo con 60 casillas en vivo: mediana ${(mediana(guion) * 1000).toFixed(1)} ms (máx ${(Math.max(...guion) * 1000).toFixed(1)} ms)`);
console.log(`  bytes de datos/panel: ${bytes} (sin imágenes PNG: ${sin_imagenes})`);

// The page editor on a slow tablet (the CPU throttled 4×) with the largest
// panel the PC accepts, 50 pages of 60 buttons: the time from the tap on ✏️
// until edit mode is drawn, and from the tap on Guardar until the PC's
// "Guardado" is shown. Run: node bench/panel_editor_bench.mjs
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const RAIZ = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const a = await import(path.join(RAIZ, 'tests', 'panel', 'apoyo.mjs'));
const falta = a.puede_navegar();
if (falta) {
  console.log(`No se puede medir: ${falta}`);
  process.exit(0);
}

const ACCIONES = [['web', 'https://example.org/'], ['tecla', 'f5'], ['atajo', 'ctrl+c'], ['comando', 'echo hola'], ['abrir', 'C:/Windows']];
const paginas = Array.from({ length: 50 }, (_, i) => ({
  nombre: `Página ${i + 1}`,
  botones: Array.from({ length: 60 }, (_, j) => {
    const [accion, valor] = ACCIONES[j % ACCIONES.length];
    const b = { id: `p${i}b${j}`, texto: `Botón ${j + 1}`, icono: '⭐', color: '#2d6cdf', accion, valor };
    if (j % 10 === 0) b.larga = { accion: 'tecla', valor: 'f6' };
    return b;
  }),
}));

const p = await a.Programa.crear();
await p.arrancar();
const doc = p.config();
doc.paginas = paginas;
doc.asistente_hecho = true;
p.escribir_config(doc);
const b = await a.navegador();
const pg = await b.newPage();
await pg.setViewport({ width: 1280, height: 800, hasTouch: true });
const cdp = await pg.createCDPSession();
await pg.goto(p.url + '/panel/manifest.webmanifest');
await pg.evaluate((c) => localStorage.setItem('kestrin_clave', c), doc.clave);
await pg.goto(p.url + '/');
await pg.waitForSelector('[data-boton="p0b0"]', { timeout: 30000 });
await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });

const mediana = (l) => [...l].sort((x, y) => x - y)[Math.floor(l.length / 2)];
const entrar = [];
const guardar = [];
for (let i = 0; i < 7; i++) {
  entrar.push(await pg.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('[data-editar]').click();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (!document.querySelector('.vista-editor [data-editor-boton]')) throw new Error('sin modo de edición');
    return performance.now() - t0;
  }));
  guardar.push(await pg.evaluate(async (n) => {
    const nombre = document.querySelector('[data-editor=nombre-pagina]');
    nombre.value = `Página 1 (${n})`;
    nombre.dispatchEvent(new Event('input', { bubbles: true }));
    // The editor leaves edit mode when the PC's "Guardado" arrives.
    const hecho = new Promise((r) => {
      const o = new MutationObserver(() => {
        if (!document.documentElement.dataset.modo) {
          o.disconnect();
          r();
        }
      });
      o.observe(document.documentElement, { attributes: true });
    });
    const t0 = performance.now();
    document.querySelector('[data-editor=guardar]').click();
    await hecho;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  }, i));
  await pg.waitForFunction(() => !document.documentElement.dataset.modo);
}
const bytes = JSON.stringify(p.config().paginas).length;
await b.close();
await p.borrar();

console.log(`Editor, 50 páginas de 60 botones (${bytes} bytes de páginas), CPU 4× más lenta:`);
console.log(`  entrar en el modo de edición: mediana ${mediana(entrar).toFixed(0)} ms (de ${entrar.map((x) => x.toFixed(0)).join(', ')})`);
console.log(`  guardar hasta «Guardado»: mediana ${mediana(guardar).toFixed(0)} ms (de ${guardar.map((x) => x.toFixed(0)).join(', ')})`);

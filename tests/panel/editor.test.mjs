// Setting the panel up from the tablet, against the real program: the
// first-run assistant, the page editor (buttons and pages made, changed and
// saved with nothing else lost), a refused save, and another tablet's save
// during an edit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as a from './apoyo.mjs';

let p;
let b;
let clave;
let por_defecto;

const PAGINAS = [
  {
    nombre: 'Inicio',
    apps: ['code.exe'],
    botones: [
      { id: 'b_web', texto: 'Web', icono: '🌐', color: '#2d6cdf', accion: 'web', valor: 'https://example.org/', imagen: 'auto', larga: { accion: 'comando', valor: 'echo hola' } },
      { id: 'b_cpu', texto: 'CPU', icono: '🧠', color: '#8e44ad', accion: 'solo_dato', valor: '', en_vivo: { tipo: 'cpu', param: '', amarillo: 50.5, rojo: 80.5 } },
      { id: 'b_macro', texto: 'Macro', icono: '⚙️', color: '#16a085', accion: 'macro', valor: '', pasos: [{ accion: 'tecla', valor: 'f5' }, { accion: 'esperar', valor: '500' }] },
    ],
  },
  { nombre: 'Sonidos', tipo: 'sonidos', volumenes: { 'bocina.mp3': 30 } },
  { nombre: 'OBS', tipo: 'obs' },
  { nombre: 'Solo directos', version: 'streamer', botones: [{ id: 'b_dir', texto: 'Dir', icono: '📺', color: '#2d6cdf', accion: 'tecla', valor: 'f8' }] },
  { nombre: 'Chat', tipo: 'chat', canal: 'micanal' },
];

function preparar({ paginas = PAGINAS, ajustes = { version: 'pc' }, hecho = true } = {}) {
  const doc = p.config();
  doc.paginas = structuredClone(paginas);
  doc.ajustes = structuredClone(ajustes);
  doc.asistente_hecho = hecho;
  p.escribir_config(doc);
}

before(async () => {
  p = await a.Programa.crear();
  await p.arrancar();
  por_defecto = p.config().paginas;
  clave = p.config().clave;
  b = await a.navegador();
});

after(async () => {
  await b?.close();
  await p?.borrar();
});

const modo = (pg) => pg.evaluate(() => document.documentElement.dataset.modo ?? null);

async function abrir(opciones = {}) {
  const pg = await a.abrir_panel(opciones.contexto || b, p, { clave, ...opciones });
  await a.esperar_conexion(pg, 'conectado');
  return pg;
}

async function editar(pg) {
  await pg.click('[data-editar]');
  await pg.waitForSelector('.vista-editor');
  assert.equal(await modo(pg), 'editar');
}

// Fills the button form and accepts it.
async function rellenar(pg, { texto, accion, valor, valor_primero = false }) {
  await pg.waitForSelector('form[data-editor=boton]');
  const f = 'form[data-editor=boton]';
  if (texto !== undefined) {
    await pg.$eval(`${f} [name=texto]`, (e) => { e.value = ''; });
    await pg.type(`${f} [name=texto]`, texto);
  }
  const poner_valor = async () => {
    await pg.$eval(`${f} [name=valor]`, (e) => { e.value = ''; });
    await pg.type(`${f} [name=valor]`, valor);
  };
  if (valor !== undefined && valor_primero) await poner_valor();
  if (accion !== undefined) await pg.select(`${f} [name=accion]`, accion);
  if (valor !== undefined && !valor_primero) await poner_valor();
  await pg.click('[data-editor=aceptar]');
  await pg.waitForFunction(() => !document.querySelector('form[data-editor=boton]'));
}

async function guardar_y_esperar(pg) {
  await pg.click('[data-editor=guardar]');
  await a.esperar_toast(pg, 'Guardado');
  await pg.waitForFunction(() => !document.documentElement.dataset.modo);
}

test('un botón nuevo y otro cambiado se guardan; nada más de ninguna página cambia', async () => {
  preparar();
  const pg = await abrir();
  await pg.waitForSelector('[data-boton="b_web"]');
  await editar(pg);
  assert.deepEqual(await pg.$$eval('[data-pagina]', (l) => l.map((e) => e.dataset.pagina)), ['0', '1'], 'only the pages of the edition are tabs');
  await pg.click('[data-editor=nuevo-boton]');
  await rellenar(pg, { texto: 'Nuevo', accion: 'tecla', valor: 'f9' });
  await guardar_y_esperar(pg);

  const guardadas = p.config().paginas;
  assert.deepEqual(guardadas.slice(1), PAGINAS.slice(1), 'the other pages, hidden ones included, come back as they were');
  assert.deepEqual(guardadas[0].apps, ['code.exe']);
  assert.deepEqual(guardadas[0].botones.slice(0, 3), PAGINAS[0].botones);
  const nuevo = guardadas[0].botones[3];
  assert.match(nuevo.id, /^b[0-9a-f]{8}$/);
  assert.deepEqual({ ...nuevo, id: 'x' }, { id: 'x', texto: 'Nuevo', icono: '', color: '#2d6cdf', accion: 'tecla', valor: 'f9' });
  await pg.waitForSelector(`[data-boton="${nuevo.id}"]`);

  // A change of the label keeps what the form shows and what it does not.
  await editar(pg);
  await pg.click('.vista-editor [data-boton="b_web"]');
  await rellenar(pg, { texto: 'Web 2' });
  await pg.click('.vista-editor [data-boton="b_macro"]');
  await rellenar(pg, {});
  await guardar_y_esperar(pg);
  const otra = p.config().paginas;
  assert.deepEqual(otra[0].botones[0], { ...PAGINAS[0].botones[0], texto: 'Web 2' });
  assert.deepEqual(otra[0].botones.slice(1, 3), PAGINAS[0].botones.slice(1, 3), 'the macro and the live tile survive the form');
  assert.deepEqual(otra.slice(1), PAGINAS.slice(1));
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('páginas y botones: añadir, renombrar, mover, copiar y borrar; salir sin guardar no guarda', async () => {
  preparar();
  const pg = await abrir();
  await editar(pg);
  await pg.click('[data-editor=nueva-pagina]');
  await pg.waitForSelector('form[data-editor=pagina]');
  await pg.type('form[data-editor=pagina] [name=nombre]', 'Extra');
  await pg.select('form[data-editor=pagina] [name=tipo]', 'mezclador');
  await pg.click('[data-editor=crear-pagina]');
  await pg.waitForSelector('[data-pagina="5"][aria-selected="true"]');
  await pg.click('[data-editor=pagina-izquierda]');
  await pg.waitForSelector('[data-pagina="1"][aria-selected="true"]');
  await pg.click('[data-pagina="0"]');
  await pg.$eval('[data-editor=nombre-pagina]', (e) => { e.value = ''; });
  await pg.type('[data-editor=nombre-pagina]', 'Casa');
  await pg.click('[data-editor-boton="b_cpu"] [data-editor=izquierda]');
  await pg.click('[data-editor-boton="b_web"] [data-editor=copiar]');
  await pg.click('[data-editor-boton="b_macro"] [data-editor=borrar]');
  await pg.click('[role=alertdialog] [data-confirmar=si]');
  await pg.waitForFunction(() => !document.querySelector('[data-editor-boton="b_macro"]'));
  await pg.click('[data-pagina="5"]');
  await pg.waitForSelector('[data-pagina="5"][aria-selected="true"]');
  await pg.click('[data-editor=borrar-pagina]');
  await pg.click('[role=alertdialog] [data-confirmar=si]');
  await pg.waitForFunction(() => !document.querySelector('[data-pagina="5"]'));
  await guardar_y_esperar(pg);

  const g = p.config().paginas;
  assert.deepEqual(g.map((x) => x.nombre), ['Casa', 'Extra', 'OBS', 'Solo directos', 'Chat'], 'hidden pages keep their places');
  assert.equal(g[1].tipo, 'mezclador');
  assert.equal(g[1].version, 'pc', 'a new page belongs to the edition in force');
  const ids = g[0].botones.map((x) => x.id);
  assert.equal(ids[0], 'b_cpu');
  assert.equal(ids[1], 'b_web');
  assert.match(ids[2], /^b[0-9a-f]{8}$/);
  assert.equal(ids.length, 3);
  assert.deepEqual({ ...g[0].botones[2], id: 'b_web' }, PAGINAS[0].botones[0], 'a copy is the same button with an id of its own');

  // Leaving without saving asks first and leaves the document alone.
  const antes = fs.readFileSync(p.ruta('config.json'));
  await editar(pg);
  await pg.click('[data-pagina="0"]');
  await pg.click('[data-editor-boton="b_cpu"] [data-editor=borrar]');
  await pg.click('[role=alertdialog] [data-confirmar=si]');
  await pg.waitForFunction(() => !document.querySelector('[data-editor-boton="b_cpu"]'));
  await pg.click('[data-editar]');
  await pg.click('[role=alertdialog] [data-confirmar=si]');
  await pg.waitForFunction(() => !document.documentElement.dataset.modo);
  await pg.waitForSelector('[data-boton="b_cpu"]');
  assert.deepEqual(fs.readFileSync(p.ruta('config.json')), antes);
  await pg.close();
});

test('un comando de CS2 rechazado: se ve el texto del PC, config.json no cambia y el borrador sigue', async () => {
  preparar({ ajustes: { version: 'completo', funciones: { cs2: true } } });
  const pg = await abrir();
  await pg.waitForSelector('[data-boton="b_web"]');
  const antes = fs.readFileSync(p.ruta('config.json'));
  await editar(pg);
  await pg.click('[data-editor=nuevo-boton]');
  await rellenar(pg, { texto: 'Trampa', accion: 'cs2', valor: 'bind x "+jump"' });
  await pg.click('[data-editor=guardar]');
  await a.esperar_toast(pg, "No se guardó: Botón 'Trampa': Ese comando de CS2 no está permitido");
  assert.deepEqual(fs.readFileSync(p.ruta('config.json')), antes, 'config.json byte for byte');
  assert.equal(await modo(pg), 'editar');
  await pg.waitForFunction(() => !document.querySelector('[data-editor=guardar]').disabled);
  assert.match(await pg.$eval('[data-editor=rechazo]', (e) => e.textContent), /^No se guardó: Botón 'Trampa': /, 'the refusal stays in view');
  const tile = await pg.$$eval('.vista-editor .boton .etiqueta', (l) => l.map((e) => e.textContent));
  assert.ok(tile.includes('Trampa'), 'the draft keeps the refused button');

  await pg.$$eval('.vista-editor .boton', (l) => l.find((e) => e.textContent.includes('Trampa')).click());
  await rellenar(pg, { valor: 'buy awp' });
  await guardar_y_esperar(pg);
  const nuevo = p.config().paginas[0].botones.at(-1);
  assert.equal(nuevo.accion, 'cs2');
  assert.equal(nuevo.valor, 'buy awp');
  await pg.close();
});

test('si otra tablet guarda durante la edición se avisa y se ofrece cargar sus cambios', async () => {
  preparar();
  const ca = await b.createBrowserContext();
  const cb = await b.createBrowserContext();
  const pa = await abrir({ contexto: ca });
  const pb = await abrir({ contexto: cb });
  await editar(pa);
  await pa.click('[data-editor=nuevo-boton]');
  await rellenar(pa, { texto: 'Mío', accion: 'tecla', valor: 'f2' });

  await editar(pb);
  await pb.$eval('[data-editor=nombre-pagina]', (e) => { e.value = ''; });
  await pb.type('[data-editor=nombre-pagina]', 'De B');
  await guardar_y_esperar(pb);

  await pa.waitForSelector('[data-editor=recargar]');
  assert.equal(await modo(pa), 'editar', 'the edit goes on');
  // Saving over the other tablet's change asks first.
  await pa.click('[data-editor=guardar]');
  await pa.waitForSelector('[role=alertdialog] [data-confirmar=no]');
  await pa.click('[role=alertdialog] [data-confirmar=no]');
  assert.equal(p.config().paginas[0].nombre, 'De B');
  await pa.click('[data-editor=recargar]');
  await pa.waitForFunction(() => document.querySelector('[data-pagina="0"]').textContent === 'De B');
  assert.equal(await pa.$$eval('.vista-editor .boton .etiqueta', (l) => l.some((e) => e.textContent === 'Mío')), false);
  await pa.click('[data-editor=nuevo-boton]');
  // A value typed before the action is chosen stays.
  await rellenar(pa, { texto: 'Mío', accion: 'tecla', valor: 'f2', valor_primero: true });
  await guardar_y_esperar(pa);
  const g = p.config().paginas;
  assert.equal(g[0].nombre, 'De B');
  assert.deepEqual([g[0].botones.at(-1).texto, g[0].botones.at(-1).accion, g[0].botones.at(-1).valor], ['Mío', 'tecla', 'f2']);
  await ca.close();
  await cb.close();
});

test('el asistente del primer arranque: edición, tema y ejemplos, y no vuelve', async () => {
  preparar({ paginas: por_defecto, ajustes: {}, hecho: false });
  const pg = await abrir();
  await pg.waitForSelector('[data-asistente] [data-version=streamer]');
  assert.equal(await pg.$('[data-asistente] [data-version=cs2]'), null, 'no game editions without the game');
  for (const [ancho, alto] of [[1280, 800], [800, 1280], [1024, 768]]) {
    await pg.setViewport({ width: ancho, height: alto, hasTouch: true });
    assert.equal(await pg.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
    await a.captura(pg, `asistente-${ancho}x${alto}.png`);
  }
  await pg.click('[data-asistente] [data-version=streamer]');
  await a.esperar(() => p.config().ajustes?.version === 'streamer', { que: 'the edition in config.json' });
  const doc = p.config();
  assert.deepEqual(doc.paginas.map((x) => x.tipo || 'botones'), [...por_defecto.map((x) => x.tipo || 'botones'), 'obs', 'chat', 'sonidos'],
    'the edition added its pages (the mixer was there already)');
  assert.equal(doc.ajustes.funciones.obs, true);
  assert.equal(doc.ajustes.funciones.streamer, true);
  await pg.waitForSelector('[data-asistente] input[name=ciudad]');
  await pg.click('[data-asistente-siguiente]');
  await pg.waitForSelector('[data-asistente] [data-tema=nord_arctic]');
  await pg.click('[data-asistente] [data-tema=nord_arctic]');
  await a.esperar(() => p.config().tema?.id === 'nord_arctic', { que: 'the theme in config.json' });
  await pg.waitForFunction(() => document.documentElement.dataset.tema === 'nord_arctic');
  await pg.click('[data-asistente-siguiente]');
  await pg.waitForSelector('[data-asistente] [data-perfil-ejemplo=oficina]');
  await pg.click('[data-asistente-fin]');
  await pg.waitForFunction(() => !document.querySelector('[data-asistente]'));
  await a.esperar(() => p.config().asistente_hecho === true, { que: 'asistente_hecho' });
  await pg.reload();
  await a.esperar_conexion(pg, 'conectado');
  await pg.waitForSelector('[data-pagina]');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await pg.$('[data-asistente]'), null, 'the assistant runs once');
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('capturas del editor y del formulario en tres tamaños', async () => {
  preparar();
  const pg = await abrir();
  await editar(pg);
  for (const [ancho, alto] of [[1280, 800], [800, 1280], [1024, 768]]) {
    await pg.setViewport({ width: ancho, height: alto, hasTouch: true });
    assert.equal(await pg.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, `no sideways scrolling at ${ancho}`);
    await a.captura(pg, `editor-${ancho}x${alto}.png`);
  }
  await pg.click('.vista-editor [data-boton="b_macro"]');
  await pg.waitForSelector('form[data-editor=boton] .pasos');
  for (const [ancho, alto] of [[1280, 800], [800, 1280], [1024, 768]]) {
    await pg.setViewport({ width: ancho, height: alto, hasTouch: true });
    await a.captura(pg, `formulario-${ancho}x${alto}.png`);
  }
  await pg.close();
});

test('arrastrar un botón con el ratón o el dedo lo cambia de sitio; el formulario lo lleva a otra página y avisa del tema', async () => {
  const uno = (id) => ({ id, texto: id, icono: '⭐', color: '#2d6cdf', accion: 'tecla', valor: 'f5' });
  preparar({
    paginas: [
      { nombre: 'Inicio', botones: ['b_1', 'b_2', 'b_3', 'b_4', 'b_5'].map(uno) },
      { nombre: 'Otra', botones: [uno('b_9')] },
      { nombre: 'Mezcla', tipo: 'mezclador' },
    ],
    ajustes: { version: 'completo' },
  });
  const doc = p.config();
  doc.tema = { id: 'cyberpunk_neon', mis_colores: false, iconos: 'normal' };
  p.escribir_config(doc);
  const pg = await abrir();
  await editar(pg);
  const centro = async (sel) => {
    const r = await (await pg.$(sel)).boundingBox();
    return [r.x + r.width / 2, r.y + r.height / 2];
  };
  const orden = () => pg.$$eval('.rejilla-editor .casilla-editor', (l) => l.map((e) => e.dataset.editorBoton));

  // The mouse: press on the first, move over the third, the place shows, let go.
  const [x1, y1] = await centro('.vista-editor [data-boton="b_1"]');
  const [x3, y3] = await centro('.vista-editor [data-boton="b_3"]');
  await pg.mouse.move(x1, y1);
  await pg.mouse.down();
  for (let i = 1; i <= 8; i++) await pg.mouse.move(x1 + ((x3 - x1) * i) / 8, y1 + ((y3 - y1) * i) / 8);
  assert.equal(await pg.$eval('[data-editor-boton="b_3"]', (e) => e.classList.contains('destino')), true, 'the landing place is shown');
  await pg.mouse.up();
  await pg.waitForFunction(() => document.querySelector('.rejilla-editor .casilla-editor').dataset.editorBoton === 'b_2');
  assert.deepEqual(await orden(), ['b_2', 'b_3', 'b_1', 'b_4', 'b_5']);
  assert.equal(await pg.$('form[data-editor=boton]'), null, 'a drag opens no form');

  // A finger: hold still, then slide the last one to the front.
  const [x5, y5] = await centro('.vista-editor [data-boton="b_5"]');
  const [x2, y2] = await centro('.vista-editor [data-boton="b_2"]');
  await pg.touchscreen.touchStart(x5, y5);
  await new Promise((r) => setTimeout(r, 450));
  for (let i = 1; i <= 8; i++) await pg.touchscreen.touchMove(x5 + ((x2 - x5) * i) / 8, y5 + ((y2 - y5) * i) / 8);
  await pg.touchscreen.touchEnd();
  await pg.waitForFunction(() => document.querySelector('.rejilla-editor .casilla-editor').dataset.editorBoton === 'b_5');
  assert.deepEqual(await orden(), ['b_5', 'b_2', 'b_3', 'b_1', 'b_4']);

  // The form: the theme's colours are told, and the button goes to the other page.
  await pg.click('.vista-editor [data-boton="b_4"]');
  await pg.waitForSelector('form[data-editor=boton] [data-nota-color]');
  assert.match(await pg.$eval('[data-nota-color]', (e) => e.textContent), /tema/);
  assert.ok(await pg.$('form[data-editor=boton] [data-campo=mis_colores]'), 'the switch is beside the note');
  assert.deepEqual(await pg.$$eval('[data-editor=mover-pagina] option', (l) => l.map((o) => [o.value, o.textContent])), [['0', 'Inicio'], ['1', 'Otra']]);
  await pg.select('[data-editor=mover-pagina]', '1');
  await pg.click('[data-editor=aceptar]');
  await pg.waitForSelector('[data-pagina="1"][aria-selected="true"]');
  await guardar_y_esperar(pg);
  const g = p.config().paginas;
  assert.deepEqual(g[0].botones.map((x) => x.id), ['b_5', 'b_2', 'b_3', 'b_1']);
  assert.deepEqual(g[1].botones, [uno('b_9'), uno('b_4')]);
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('teclas y atajos: los nombres del PC como sugerencias, grabados del teclado, sin espacios y lo desconocido marcado', async () => {
  preparar();
  const pg = await abrir();
  await editar(pg);
  const f = 'form[data-editor=boton]';
  const escribir = async (v) => {
    await pg.$eval(`${f} [name=valor]`, (e) => { e.value = ''; });
    await pg.type(`${f} [name=valor]`, v);
  };
  await pg.click('[data-editor=nuevo-boton]');
  await pg.waitForSelector(f);
  await pg.type(`${f} [name=texto]`, 'Copiar');
  await pg.select(`${f} [name=accion]`, 'atajo');
  await pg.waitForFunction(() => document.querySelector('form[data-editor=boton] [name=valor]').list?.options.length > 40);
  const nombres = await pg.$eval(`${f} [name=valor]`, (e) => [...e.list.options].map((o) => o.value));
  for (const n of ['ctrl', 'enter', 'playpause', 'pagedown']) assert.ok(nombres.includes(n), n);
  await escribir('ctrl+');
  assert.ok((await pg.$eval(`${f} [name=valor]`, (e) => [...e.list.options].map((o) => o.value))).includes('ctrl+shift'), 'suggestions follow the typed part');

  await escribir('ctrl+pepino');
  await pg.waitForSelector(`${f} [name=valor][data-tecla-desconocida="pepino"]`);
  await escribir('Ctrl + C');
  await pg.waitForFunction(() => !document.querySelector('[data-tecla-desconocida]'));

  // Recorded from a keyboard plugged into the tablet.
  await pg.click('[data-elegir=grabar-tecla]');
  await pg.keyboard.down('Control');
  await pg.keyboard.down('Shift');
  await pg.keyboard.press('KeyS');
  await pg.keyboard.up('Shift');
  await pg.keyboard.up('Control');
  assert.equal(await pg.$eval(`${f} [name=valor]`, (e) => e.value), 'ctrl+shift+s');
  await escribir(' Ctrl + C ');
  await pg.click('[data-editor=aceptar]');
  await pg.waitForFunction(() => !document.querySelector('form[data-editor=boton]'));

  await pg.click('[data-editor=nuevo-boton]');
  await pg.waitForSelector(f);
  await pg.type(`${f} [name=texto]`, 'Intro');
  await pg.select(`${f} [name=accion]`, 'tecla');
  await escribir('  Enter ');
  await pg.click('[data-editor=aceptar]');
  await pg.waitForFunction(() => !document.querySelector('form[data-editor=boton]'));
  await guardar_y_esperar(pg);
  const nuevos = p.config().paginas[0].botones.slice(3).map((x) => [x.texto, x.accion, x.valor]);
  assert.deepEqual(nuevos, [['Copiar', 'atajo', 'ctrl+c'], ['Intro', 'tecla', 'enter']]);
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

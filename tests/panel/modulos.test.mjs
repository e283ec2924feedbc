// The panel's pure modules, run in Node exactly as the PC serves them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { DATOS } from './apoyo.mjs';

const JS = path.join(DATOS, 'panel', 'js');
const cargar = (nombre) => import(new URL('file://' + path.join(JS, nombre)).href);

const tr = await cargar('traduccion.js');
const pr = await cargar('protocolo.js');
const bo = await cargar('botones.js');
const li = await cargar('limitador.js');
const te = await cargar('temporizadores.js');
const tm = await cargar('tema.js');
const ev = await cargar('en_vivo.js');
const mu = await cargar('vistas/musica.js');
const me = await cargar('vistas/mezclador.js');
const so = await cargar('vistas/sonidos.js');
const ap = await cargar('vistas/avisos_pc.js');

test('traducción: exactas, patrones y palabras en su orden', () => {
  const d = tr.compilar({
    Hola: 'Hello',
    Vacio: '',
    '_nota': 'no se usa',
    'Abierto: {}': 'Opened: {}',
    'A{}B{}': '[{}|{}]',
    '{} y {}': '{} and {} and {}',
    '{} o {}': '{}',
    '_{} raro': 'odd {}',
    _palabras: { móvil: 'celular', 'Hola': 'NO', 'x': 'y' },
  });
  const t = (s) => tr.traducir(d, s);
  assert.equal(t('Hola'), 'Hello');
  assert.equal(t('Vacio'), '');
  assert.equal(t('_nota'), '_nota');
  assert.equal(t('Abierto: Hola'), 'Opened: Hola', 'the runs go in untranslated');
  assert.equal(t('AxxBBy'), '[xx|By]', 'the first run is the shortest');
  assert.equal(t('uno y dos'), 'uno and dos and ', 'surplus {} are empty');
  assert.equal(t('uno o dos'), 'uno', 'surplus runs are dropped');
  assert.equal(t('_a raro'), 'odd a', 'a key that begins with _ and holds {} is a pattern');
  assert.equal(t('Abierto: X\n'), 'Opened: X', 'a final line break belongs to no run');
  assert.equal(t('Abierto: X\n\n'), 'Opened: X\n');
  assert.equal(t('el móvil, Móvil, MÓVIL; automóvil'), 'el celular, Celular, Celular; automóvil');
  assert.equal(t('x_y xy x'), 'x_y xy y');
  assert.equal(t('Nada que ver'), 'Nada que ver');
  assert.equal(tr.traducir(null, 'Hola'), 'Hola');
});

test('traducción: archivos rotos no traducen y el idioma sale del navegador', () => {
  const bom = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('{"Hola":"Hello"}')]);
  assert.equal(tr.traducir(tr.leer_archivo(bom), 'Hola'), 'Hola');
  assert.equal(tr.traducir(tr.leer_archivo(new Uint8Array([0x7b, 0xff])), 'Hola'), 'Hola');
  assert.equal(tr.traducir(tr.leer_archivo(new TextEncoder().encode('{"Hola":"Hello"}')), 'Hola'), 'Hello');
  const casos = { 'en-US': 'en', en: 'en', 'en-XX': 'es', 'es-ES': 'es', es_MX: 'es-419', es: 'es-419', 'es-AR': 'es-419', 'fr-FR': 'es', '': 'es' };
  for (const [k, v] of Object.entries(casos)) assert.equal(tr.idioma_de_navegador(k), v, k);
  assert.equal(tr.elegir_idioma({ idioma: 'en' }, 'es-ES'), 'en');
  assert.equal(tr.elegir_idioma({ idioma: '' }, 'en-GB'), 'en');
  assert.equal(tr.elegir_idioma(null, 'es-CL'), 'es-419');
});

test('traducción: cada texto del panel está en en.json', () => {
  const en = JSON.parse(fs.readFileSync(path.join(DATOS, 'idiomas', 'en.json'), 'utf8'));
  const d = tr.compilar(en);
  const faltan = [];
  const leer = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? leer(path.join(dir, e.name)) : [path.join(dir, e.name)]));
  for (const f of leer(JS).filter((x) => x.endsWith('.js'))) {
    const s = fs.readFileSync(f, 'utf8');
    for (const m of s.matchAll(/\bt(?:\.f)?\('((?:[^'\\]|\\.)*)'/g)) {
      if (tr.traducir(d, m[1]) === m[1]) faltan.push(m[1]);
    }
    // Counted texts: the singular and the template of cuantas(t, n, '…', '…').
    for (const m of s.matchAll(/\bcuantas\([^,]+,[^,]+, '((?:[^'\\]|\\.)*)', '((?:[^'\\]|\\.)*)'\)/g)) {
      for (const x of [m[1], m[2]]) if (tr.traducir(d, x) === x) faltan.push(x);
    }
  }
  assert.deepEqual(faltan, []);
  const t = (s) => tr.traducir(d, s);
  assert.equal(t('Macro: 3 pasos hechos'), 'Macro: 3 steps done');
  assert.equal(t('Atajo ctrl+c'), 'Shortcut ctrl+c');
});

class SocketFalso {
  constructor(url) {
    this.url = url;
    this.enviados = [];
    this.readyState = 0;
    SocketFalso.todos.push(this);
  }
  send(t) {
    this.enviados.push(JSON.parse(t));
  }
  abrir() {
    this.readyState = 1;
    this.onopen();
  }
  llega(m) {
    this.onmessage({ data: typeof m === 'string' ? m : JSON.stringify(m) });
  }
  cerrar() {
    this.readyState = 3;
    this.onclose();
  }
  close() {
    this.cerrar();
  }
}
SocketFalso.todos = [];

function montar({ clave = null, pase = null } = {}) {
  SocketFalso.todos = [];
  const guardado = { clave, pase };
  const relojes = [];
  const cred = {
    clave: () => guardado.clave,
    pase: () => guardado.pase,
    guardar_clave: (c) => { guardado.clave = c; },
    olvidar_clave: () => { guardado.clave = null; },
    olvidar_pase: () => { guardado.pase = null; },
  };
  const c = new pr.Conexion({
    url: 'ws://pc/ws',
    credenciales: cred,
    crear_socket: (u) => new SocketFalso(u),
    relojes: { poner: (f, ms) => { relojes.push({ f, ms }); return relojes.length; }, quitar: () => {} },
  });
  const estados = [];
  c.al_estado((e, m) => estados.push([e, m]));
  return { c, guardado, relojes, estados, ws: () => SocketFalso.todos.at(-1) };
}

test('protocolo: el pase se cambia por la clave y la conexión vuelve con espera creciente', () => {
  const { c, guardado, relojes, estados, ws } = montar({ pase: 'PASE' });
  const configs = [];
  c.on('config', (m) => configs.push(m));
  c.conectar();
  ws().abrir();
  assert.deepEqual(ws().enviados[0], { tipo: 'saludo', pase: 'PASE' });
  assert.equal(c.enviar('vista', { valor: 'x' }), false, 'nothing goes before the configuration');
  ws().llega({ tipo: 'clave', clave: 'ABC123' });
  ws().llega({ tipo: 'config', paginas: [] });
  assert.equal(guardado.clave, 'ABC123');
  assert.equal(guardado.pase, null);
  assert.equal(configs.length, 1);
  assert.deepEqual(estados.at(-1), ['conectado', '']);
  assert.equal(c.enviar('vista', { valor: 'mezclador' }), true);
  assert.deepEqual(ws().enviados.at(-1), { tipo: 'vista', valor: 'mezclador' });
  // The PC goes away: 1 s, 2 s, 4 s … never more than 15 s.
  const esperas = [];
  for (let i = 0; i < 6; i++) {
    ws().cerrar();
    esperas.push(relojes.at(-1).ms);
    relojes.at(-1).f();
  }
  assert.deepEqual(esperas, [1000, 2000, 4000, 8000, 15000, 15000]);
  assert.equal(estados.at(-1)[0], 'desconectado');
  ws().abrir();
  assert.deepEqual(ws().enviados[0], { tipo: 'saludo', clave: 'ABC123' });
  ws().llega({ tipo: 'config', paginas: [] });
  ws().cerrar();
  assert.equal(relojes.at(-1).ms, 1000, 'a connection that worked starts the waits again');
});

test('protocolo: un saludo rechazado se muestra y no se repite', () => {
  for (const [m, clave_queda] of [
    [{ tipo: 'error', texto: 'Clave incorrecta' }, null],
    [{ tipo: 'aviso', texto: 'Demasiados intentos. Espera 5 minutos.' }, 'MALA'],
  ]) {
    const { c, guardado, relojes, estados, ws } = montar({ clave: 'MALA' });
    c.conectar();
    ws().abrir();
    ws().llega(m);
    ws().cerrar();
    assert.equal(relojes.length, 0, 'no new attempt is planned');
    assert.deepEqual(estados.at(-1), ['sin-clave', m.texto]);
    assert.equal(guardado.clave, clave_queda);
    assert.equal(SocketFalso.todos.length, 1);
  }
  const { c, estados } = montar();
  c.conectar();
  assert.deepEqual(estados.at(-1), ['sin-clave', '']);
  assert.equal(SocketFalso.todos.length, 0, 'no key and no pass: nothing to greet with');
});

test('protocolo: retenida, la conexión saluda ya y entrega lo oído al soltarla, en orden', async () => {
  const { c, estados, ws } = montar({ clave: 'K' });
  const llegados = [];
  c.on('*', (m) => llegados.push(m.tipo));
  c.al_estado((e) => llegados.push('estado:' + e));
  c.retener();
  let oido = false;
  const primera = c.retenido().then(() => { oido = true; });
  c.conectar();
  ws().abrir();
  assert.deepEqual(ws().enviados, [{ tipo: 'saludo', clave: 'K' }]);
  await Promise.resolve();
  assert.equal(oido, false, 'the greeting itself is no word from the PC');
  ws().llega({ tipo: 'config' });
  await primera;
  await c.retenido();  // something is held already: at once
  ws().llega({ tipo: 'estado' });
  assert.deepEqual(llegados, []);
  assert.deepEqual(estados, []);
  assert.equal(c.enviar('vista', { valor: 'x' }), true, 'the panel may already ask');
  c.soltar();
  assert.deepEqual(llegados, ['estado:conectado', 'config', 'estado']);
  ws().llega({ tipo: 'aviso' });
  assert.equal(llegados.at(-1), 'aviso');
  // Nothing to greet with: the state waits too.
  const sin = montar();
  sin.c.retener();
  sin.c.conectar();
  await sin.c.retenido();
  assert.deepEqual(sin.estados, []);
  sin.c.soltar();
  assert.deepEqual(sin.estados, [['sin-clave', '']]);
});

// The entry page's own script (index.html), run with the browser parts it
// touches; what it leaves is put where the panel's code looks for it.
const ENTRADA = fs.readFileSync(path.join(DATOS, 'panel', 'index.html'), 'utf8').match(/<script>([\s\S]*?)<\/script>/)[1];
function pagina_de_entrada({ clave = null, pase = null, buscar = '', host = 'pc', idioma = 'es-ES' } = {}) {
  const pedidas = [];
  const almacen = (o) => ({ getItem: (k) => o[k] ?? null });
  const g = {
    localStorage: almacen({ kestrin_clave: clave }),
    sessionStorage: almacen({ kestrin_pase: pase }),
    location: { protocol: 'http:', host, search: buscar },
    navigator: { language: idioma },
    WebSocket: SocketFalso,
    fetch: (u) => {
      pedidas.push(u);
      return Promise.resolve({ ok: true, arrayBuffer: async () => new ArrayBuffer(0) });
    },
  };
  g.window = g;
  vm.runInNewContext(ENTRADA, g);
  globalThis.kestrin_socket = g.kestrin_socket;
  globalThis.kestrin_traduccion = g.kestrin_traduccion;
  return { ws: g.kestrin_socket?.ws, pedidas };
}

test('protocolo: el socket que abrió la página saluda y se toma con lo que oyó, en orden', () => {
  // Opened and answered before the panel's code ran: greeted once, by the page.
  {
    const { c, guardado, estados } = montar({ pase: 'PASE' });
    const { ws } = pagina_de_entrada({ pase: 'PASE' });
    const configs = [];
    c.on('config', (m) => configs.push(m));
    ws.abrir();
    assert.deepEqual(ws.enviados, [pr.saludo(null, 'PASE')], 'the page greets as the panel would');
    ws.llega({ tipo: 'clave', clave: 'K1' });
    ws.llega({ tipo: 'config', paginas: [] });
    c.conectar();
    assert.equal(SocketFalso.todos.length, 1, 'no second socket');
    assert.equal(ws.enviados.length, 1, 'no second greeting');
    assert.equal(guardado.clave, 'K1');
    assert.equal(configs.length, 1);
    assert.deepEqual(estados.at(-1), ['conectado', '']);
    ws.llega({ tipo: 'config', paginas: [1] });
    assert.equal(configs.length, 2, 'later messages come straight in');
    assert.equal(globalThis.kestrin_socket, undefined);
  }
  // Still opening when taken: the panel greets once it opens.
  {
    const { c } = montar({ clave: 'K' });
    const { ws } = pagina_de_entrada({ clave: 'K' });
    c.conectar();
    assert.deepEqual(ws.enviados, []);
    ws.abrir();
    assert.deepEqual(ws.enviados, [pr.saludo('K', null)]);
  }
  // A pass in the address: the page only opens; the panel keeps the pass and greets with it.
  {
    const { c } = montar({ pase: 'NUEVO' });
    const { ws } = pagina_de_entrada({ clave: 'VIEJA', buscar: '?pase=NUEVO' });
    ws.abrir();
    assert.deepEqual(ws.enviados, []);
    c.conectar();
    assert.deepEqual(ws.enviados, [pr.saludo(null, 'NUEVO')]);
  }
  // Nothing to greet with: no socket at all.
  assert.equal(pagina_de_entrada().ws, undefined);
  // Closed before it was taken: the usual wait and a new try.
  {
    const { c, relojes, estados } = montar({ clave: 'K' });
    const { ws } = pagina_de_entrada({ clave: 'K' });
    ws.cerrar();
    c.conectar();
    assert.equal(relojes.at(-1).ms, 1000);
    assert.equal(estados.at(-1)[0], 'desconectado');
  }
  // Another address, or nothing to greet with now: closed, never used.
  for (const [host, clave, sockets] of [['otro', 'K', 2], ['pc', null, 1]]) {
    const { c } = montar({ clave });
    const { ws } = pagina_de_entrada({ clave: 'K', host });
    let cerrado = false;
    ws.close = () => { cerrado = true; };
    c.conectar();
    assert.equal(cerrado, true, host);
    assert.equal(SocketFalso.todos.length, sockets, host);
  }
});

test('traducción: la que pidió la página se usa una vez, y la que falló se pide otra vez', async () => {
  // The page's guess agrees with the panel's choice wherever it makes one.
  for (const idioma of ['en-US', 'en', 'en-GB', 'es-MX', 'es', 'es-ES', 'fr-FR']) {
    const { pedidas } = pagina_de_entrada({ idioma });
    const elegido = tr.idioma_de_navegador(idioma);
    assert.deepEqual(pedidas, elegido === 'es' ? [] : [`/idiomas/${elegido}.json`], idioma);
  }
  const respuesta = (datos) => ({ ok: true, arrayBuffer: async () => new TextEncoder().encode(JSON.stringify(datos)).buffer });
  const pedidas = [];
  const traer = async (u) => {
    pedidas.push(u);
    return respuesta({ Hola: 'Hi ' + u });
  };
  globalThis.kestrin_traduccion = { codigo: 'zz', bytes: respuesta({ Hola: 'Hello' }).arrayBuffer() };
  assert.equal(tr.traducir(await tr.diccionario('yy', traer), 'Hola'), 'Hi /idiomas/yy.json', 'another language is asked for');
  assert.equal(tr.traducir(await tr.diccionario('zz', traer), 'Hola'), 'Hello');
  assert.deepEqual(pedidas, ['/idiomas/yy.json']);
  assert.equal(globalThis.kestrin_traduccion, undefined, 'taken once');
  globalThis.kestrin_traduccion = { codigo: 'ww', bytes: Promise.reject(new Error('sin red')) };
  assert.equal(tr.traducir(await tr.diccionario('ww', traer), 'Hola'), 'Hi /idiomas/ww.json');
  // An error answer translates nothing, as a file the PC does not have.
  const falta = async () => ({ ok: false });
  assert.equal(tr.traducir(await tr.diccionario('vv', falta), 'Hola'), 'Hola');
});

test('protocolo: lo desconocido y lo mal formado no rompen nada', () => {
  assert.equal(pr.leer_mensaje('{"tipo":"x","a":1}').a, 1);
  for (const t of ['no json', '[1,2]', '"texto"', 'null', '{"tipo":3}', '{}']) assert.equal(pr.leer_mensaje(t), null, t);
  const { c, ws } = montar({ clave: 'K' });
  const vistos = [];
  c.on('aviso', () => { throw new Error('falla un manejador'); });
  c.on('aviso', (m) => vistos.push(m.texto));
  c.conectar();
  ws().abrir();
  ws().llega({ tipo: 'config' });
  ws().llega('{roto');
  ws().llega({ tipo: 'desconocido', lo_que_sea: [1] });
  ws().llega({ tipo: 'aviso', texto: 'sigue', extra: true });
  assert.deepEqual(vistos, ['sigue']);
});

test('botones: páginas de la edición, registro de la pulsación y peligro', () => {
  const versiones = [
    { id: 'pc', tipos: ['botones', 'musica', 'procesos', 'mezclador', 'sonidos'] },
    { id: 'cs2', tipos: [] },
    { id: 'streamer', tipos: ['obs', 'chat', 'twitch', 'sonidos', 'mezclador'] },
    { id: 'completo', tipos: null },
  ];
  const casos = [
    ['completo', { seccion: 'cs2' }, true],
    ['pc', {}, true],
    ['pc', { version: 'pc' }, true],
    ['pc', { version: 'streamer' }, false],
    ['cs2', {}, false],
    ['cs2', { version: 'cs2' }, true],
    ['cs2', { version: 'cs2', seccion: 'cs2' }, false],
    ['streamer', { tipo: 'obs', version: 'pc' }, true],
    ['streamer', {}, false],
  ];
  for (const [v, p, esperado] of casos) assert.equal(bo.se_ve(versiones, v, p), esperado, JSON.stringify([v, p]));
  const config = { ajustes: { version: 'pc' }, versiones, paginas: [{ nombre: 'A' }, { nombre: 'B', tipo: 'obs' }, 'mal', { nombre: 'C', tipo: 'musica' }] };
  assert.deepEqual(bo.paginas_visibles(config).map((x) => x.indice), [0, 3]);

  const apagar = { id: 'a', texto: 'Apagar', accion: 'sistema', valor: 'apagar' };
  const macro = { id: 'm', texto: 'Noche', accion: 'macro', pasos: [{ accion: 'web', valor: 'x' }, { accion: 'sistema', valor: 'reiniciar' }] };
  const seguro = { id: 's', texto: 'Web', accion: 'web', valor: 'x', larga: { accion: 'sistema', valor: 'cerrar_sesion' } };
  assert.deepEqual(bo.pulsar(apagar, false), { confirmar: apagar, mensaje: { tipo: 'boton', id: 'a', confirmado: true } });
  assert.ok(bo.pulsar(macro, false).confirmar);
  assert.ok(bo.apaga(macro));
  assert.deepEqual(bo.pulsar(seguro, false), { mensaje: { tipo: 'boton', id: 's' } });
  assert.deepEqual(bo.pulsar(seguro, true).mensaje, { tipo: 'boton', id: 's', larga: true, confirmado: true });
  assert.equal(bo.pulsar({ ...apagar, larga: { accion: 'web', valor: 'y' } }, true).confirmar, undefined);
  assert.equal(bo.pulsar({ id: 'b', accion: 'sistema', valor: 'bloquear' }, false).confirmar, undefined);
  assert.equal(bo.registro_de({ texto: 'Foco', accion: 'web', larga: { accion: 'pomodoro' } }, true).texto, 'Foco');
  for (const a of ['pomodoro', 'temporizador', 'cronometro', 'panel_procesos', 'uso_claude']) {
    assert.deepEqual(bo.pulsar({ id: 'x', accion: a }, false), { local: { id: 'x', accion: a } }, a);
    assert.equal(bo.pulsar({ id: 'x', accion: 'web', larga: { accion: a } }, true).local.accion, a);
  }
});

test('botones: nivel de aviso y clave del dato en vivo', () => {
  const dato = { tipo: 'cpu', param: '', amarillo: 70, rojo: 90 };
  assert.equal(bo.clave_en_vivo(dato), 'cpu|');
  assert.equal(bo.clave_en_vivo({ tipo: 'disco', param: 'D' }), 'disco|D');
  assert.deepEqual([50, 70, 89.9, 90, 100].map((v) => bo.nivel(v, dato)), ['', 'amarillo', 'amarillo', 'rojo', 'rojo']);
  assert.equal(bo.nivel(null, dato), '');
  assert.equal(bo.nivel(95, { tipo: 'cpu' }), '');
  assert.equal(bo.nivel(5, { tipo: 'x', rojo: 0 }), 'rojo');
  assert.equal(bo.pagina_de_app([{ indice: 2, pagina: { apps: ['CS2.exe'] } }], 'cs2.exe'), 2);
});

function reloj_falso() {
  const r = { t: 0, esperas: [] };
  r.ahora = () => r.t;
  r.poner = (f, ms) => { r.esperas.push({ f, en: r.t + ms }); return r.esperas.length; };
  r.quitar = () => {};
  r.avanzar = (ms) => {
    const fin = r.t + ms;
    for (;;) {
      r.esperas.sort((a, b) => a.en - b.en);
      const e = r.esperas[0];
      if (!e || e.en > fin) break;
      r.esperas.shift();
      r.t = e.en;
      e.f();
    }
    r.t = fin;
  };
  return r;
}

test('limitador: a lo sumo cada 100 ms, siempre el último, y el dedo manda', () => {
  const r = reloj_falso();
  const enviados = [];
  const l = new li.Limitador((clave, v) => enviados.push([r.t, clave, v]), r);
  l.coger('general');
  for (let i = 0; i <= 30; i++) {
    l.mover('general', i);
    r.avanzar(10);
  }
  l.soltar('general');
  r.avanzar(200);
  const tiempos = enviados.map((e) => e[0]);
  for (let i = 1; i < tiempos.length; i++) assert.ok(tiempos[i] - tiempos[i - 1] >= 100, String(tiempos));
  assert.equal(enviados.at(-1)[2], 30, 'the last value always goes');
  assert.ok(enviados.length <= 5);
  assert.equal(l.libre('general'), false, 'right after the release a push does not move it back');
  r.avanzar(li.GRACIA);
  assert.equal(l.libre('general'), true);
  l.coger('app:x');
  assert.equal(l.libre('app:x'), false);
  assert.equal(l.libre('otra'), true);
});

test('música: la portada sigue mientras siga la canción', () => {
  const c1 = mu.fundir_musica(null, { titulo: 'A', artista: 'B', app: 'x', sonando: true, portada: 'data:image/png;base64,AAA' });
  assert.equal(c1.portada, 'data:image/png;base64,AAA');
  const c2 = mu.fundir_musica(c1, { titulo: 'A', artista: 'B', app: 'x', sonando: false });
  assert.equal(c2.portada, c1.portada);
  assert.equal(c2.sonando, false);
  assert.equal(mu.fundir_musica(c2, { titulo: 'C', artista: 'B' }).portada, null);
  assert.equal(mu.fundir_musica(c2, { titulo: 'A', artista: 'B', portada: null }).portada, null);
  assert.equal(mu.fundir_musica(c2, { titulo: 'A', artista: 'B', portada: 'javascript:alert(1)' }).portada, null);
  assert.equal(mu.fundir_musica(c2, null), null);
});

test('mezclador, sonidos y avisos: los datos del PC, limpios', () => {
  assert.deepEqual(me.filas([{ nombre: 'Spotify', proceso: 'spotify', volumen: 140.2, silencio: 0 }, { proceso: '' }, null, { proceso: 'vlc', volumen: 'x' }]), [
    { proceso: 'spotify', nombre: 'Spotify', volumen: 100, silencio: false },
    { proceso: 'vlc', nombre: 'vlc', volumen: 0, silencio: false },
  ]);
  assert.deepEqual([50, null, '7', NaN].map(me.nivel_general), [50, null, null, null]);
  const pagina = { volumenes: { 'bocina.mp3': 30, risa: 150 } };
  assert.equal(so.volumen_de(pagina, { archivo: 'bocina.mp3', nombre: 'bocina' }), 30);
  assert.equal(so.volumen_de(pagina, { archivo: 'risa.wav', nombre: 'risa' }), 100);
  assert.equal(so.volumen_de(null, { archivo: 'x.mp3', nombre: 'x' }), 100);
  assert.equal(ap.linea({ app: 'Slack', titulo: 'Ana', texto: 'hola' }), 'Slack: Ana — hola');
  assert.equal(ap.linea({ app: 'Slack', titulo: '', texto: '' }), 'Slack');
});

test('temporizadores: pomodoro por rondas, pausa y temporizador', () => {
  const p = new te.Pomodoro({ trabajo: 25, descanso: 5, largo: 15, rondas: 2, sonido: true });
  const M = 60000;
  p.pulsar(0);
  assert.equal(p.fase, 'trabajo');
  assert.deepEqual(p.avanzar(25 * M), [{ termina: 'trabajo', ronda: 1 }]);
  assert.equal(p.fase, 'descanso');
  p.pulsar(26 * M);
  assert.equal(p.restante_ms(40 * M), 4 * M, 'paused time does not count');
  p.pulsar(40 * M);
  const fines = p.avanzar(40 * M + 4 * M + 25 * M + 15 * M);
  assert.deepEqual(fines.map((f) => f.termina), ['descanso', 'trabajo', 'largo']);
  assert.equal(p.activo(), false);
  const raro = new te.Pomodoro({ trabajo: 'mucho', rondas: 0 });
  assert.equal(raro.largos.trabajo, 25 * M);
  assert.equal(raro.rondas, 4);
  assert.deepEqual(['', '3', '2.5', '1:30', '1:00:00', 'x'].map(te.duracion), [5 * M, 3 * M, 2.5 * M, 90000, 3600000, 5 * M]);
  const t = new te.Temporizador('0:02');
  t.pulsar(0);
  assert.deepEqual(t.avanzar(1999), []);
  assert.equal(t.avanzar(2000).length, 1);
  assert.equal(te.reloj_texto(61000), '01:01');
  const c = new te.Cronometro();
  c.pulsar(0);
  c.pulsar(5000);
  c.pulsar(10000);
  assert.equal(c.transcurrido_ms(12000), 7000);
});

// The panel's own look takes its warning colours from the style sheet
// without working them out: they must be the ones worked out from its colours.
test('tema: la hoja trae los colores de aviso de su propio aspecto', () => {
  const raiz = /:root \{([^}]*)\}/.exec(fs.readFileSync(path.join(DATOS, 'panel', 'estilo.css'), 'utf8'))[1];
  const v = (n) => new RegExp(`${n}:\\s*([^;]+);`).exec(raiz)[1].trim().toLowerCase();
  const c = tm.colores_aviso({ '--fondo': v('--fondo'), '--panel': v('--panel'), '--alerta': v('--alerta'), '--aviso': v('--aviso') });
  assert.deepEqual([v('--nivel-rojo'), v('--nivel-amarillo'), v('--peligro'), v('--sobre-peligro')], [c.rojo, c.amarillo, c.peligro, c.sobre_peligro].map((x) => x.toLowerCase()));
});

test('tema: colores por hueco, mis colores y modo noche', () => {
  const config = {
    tema: { id: 'neon', mis_colores: false, iconos: 'normal' },
    temas: [{ id: 'neon', variables: { '--fondo': '#000' }, botones: ['linear-gradient(red, blue)', '#ffffff'], textos_botones: ['#fff', '#111'], claro: false }],
  };
  const t = tm.tema_elegido(config);
  assert.equal(t.id, 'neon');
  assert.deepEqual(tm.colores_boton(t, { color: '#123456' }, 0), { fondo: 'linear-gradient(red, blue)', texto: '#fff' });
  assert.deepEqual(tm.colores_boton(t, {}, 3), { fondo: '#ffffff', texto: '#111' });
  const propios = tm.tema_elegido({ ...config, tema: { id: 'neon', mis_colores: true } });
  assert.deepEqual(tm.colores_boton(propios, { color: '#ffff00' }, 0), { fondo: '#ffff00', texto: '#111111' });
  assert.equal(tm.tema_elegido({ ...config, tema: { id: 'borrado' } }).id, 'original');
  assert.deepEqual(tm.colores_boton(tm.tema_elegido({}), {}, 0), { fondo: '#2d6cdf', texto: '#ffffff' });
  const noche = { activo: true, desde: '22:00', hasta: '07:00', brillo: 40 };
  const a = (h, m) => new Date(2025, 0, 1, h, m);
  assert.deepEqual([a(21, 59), a(22, 0), a(3, 0), a(7, 0)].map((d) => tm.noche_ahora(noche, {}, d)), [false, true, true, false]);
  assert.equal(tm.noche_ahora({ ...noche, activo: false }, {}, a(23, 0)), false);
  assert.equal(tm.noche_ahora(noche, { modo_noche: false }, a(23, 0)), false);
  assert.equal(tm.noche_ahora({ activo: true, desde: '08:00', hasta: '20:00' }, {}, a(12, 0)), true);
});

test('en vivo hecho en la tablet: cuenta atrás', () => {
  const hoy = new Date(2025, 11, 30, 18, 0);
  assert.equal(ev.cuenta_atras('2025-12-31', hoy), 'Mañana');
  assert.equal(ev.cuenta_atras('2026-01-09', hoy), '10 días');
  assert.equal(ev.cuenta_atras('2025-12-30', hoy), '¡Hoy!');
  assert.equal(ev.cuenta_atras('2025-12-01', hoy), 'Ya pasó');
  assert.equal(ev.cuenta_atras('2025-02-30', hoy), '—');
  assert.equal(ev.cuenta_atras('mañana', hoy), '—');
});

// ---- Setting the panel up ----

const bd = await cargar('borrador.js');
const ac = await cargar('acciones.js');
const ar = await cargar('archivos.js');
const aj = await cargar('vistas/ajustes.js');
const ed = await cargar('vistas/editor.js');
const c2 = await cargar('vistas/cs2.js');
const ca = await cargar('vistas/cs2_ajustes.js');
const ob = await cargar('vistas/obs.js');
const tw = await cargar('vistas/twitch.js');
const us = await cargar('vistas/uso_ia.js');

// A source of "random" bytes that repeats, to show ids are never reused.
function azar_repetido(...series) {
  let i = 0;
  return { getRandomValues: (b) => { b.set(series[Math.min(i++, series.length - 1)]); return b; } };
}

test('borrador: ids nuevos sin repetir, copias sin imagen ajena, páginas ocultas en su sitio', () => {
  const paginas = [
    { nombre: 'A', botones: [{ id: 'b00000001', texto: 'x', imagen: 'subida', en_vivo: { tipo: 'cpu' }, raro: 1 }] },
    { nombre: 'Oculta', tipo: 'obs' },
    { nombre: 'B', botones: [] },
  ];
  const d = new bd.Borrador(paginas, azar_repetido([0, 0, 0, 1], [0, 0, 0, 1], [0xab, 0xcd, 0xef, 0x01]));
  assert.equal(d.cambiado(), false);
  const j = d.copiar_boton(0, 0);
  assert.equal(j, 1);
  assert.equal(d.botones(0)[1].id, 'babcdef01', 'an id already used is drawn again');
  assert.equal(d.botones(0)[1].imagen, undefined, 'the uploaded image belongs to the original');
  assert.deepEqual(d.botones(0)[1].en_vivo, { tipo: 'cpu' });
  assert.equal(d.botones(0)[1].raro, 1, 'keys the editor does not know go along');
  assert.equal(paginas[0].botones.length, 1, 'the PC list itself is untouched');
  assert.equal(d.cambiado(), true);
  // Moving among the shown pages (0 and 2) leaves the hidden one at 1.
  assert.equal(d.mover_pagina(2, -1, [0, 2]), 0);
  assert.deepEqual(d.paginas.map((x) => x.nombre), ['B', 'Oculta', 'A']);
  assert.equal(d.mover_pagina(0, -1, [0, 2]), 0, 'nothing before the first');
  assert.equal(d.borrar_pagina(1), true);
  assert.equal(d.borrar_pagina(0) && d.borrar_pagina(0), false, 'the last page stays');
  assert.equal(d.paginas.length, 1);
  assert.equal(d.ajeno(paginas), false, 'the PC list is the one the draft started from');
  assert.equal(d.ajeno(d.paginas), true);
  d.aceptar_base(d.paginas);
  assert.equal(d.ajeno(d.paginas), false);
  const llena = new bd.Borrador([{ nombre: 'L', botones: Array.from({ length: 60 }, (_, i) => ({ id: 'c' + i })) }]);
  assert.equal(llena.anadir_boton(0, {}), null);
  assert.equal(llena.copiar_boton(0, 0), null);
});

test('borrador: el formulario cambia lo suyo y deja lo demás, también al cambiar de acción', () => {
  const original = {
    id: 'b1', texto: 'Viejo', icono: '🎯', color: '', accion: 'enfocar', valor: 'code.exe', si_no_esta: 'C:/code.exe',
    imagen: 'auto', larga: { accion: 'macro', valor: '', pasos: [{ accion: 'tecla', valor: 'f1' }] }, en_vivo: { tipo: 'cpu', param: '', amarillo: 5, rojo: 9 }, extra: 'x',
  };
  const r = bd.boton_de(original, { texto: 'Nuevo', accion: 'ia', valor: 'hola', enviar: true, destino: 'claude_web' });
  const { si_no_esta: _, ...resto } = original;
  assert.deepEqual(r, { ...resto, texto: 'Nuevo', accion: 'ia', valor: 'hola', enviar: true, destino: 'claude_web' });
  const s = bd.boton_de(original, { accion: 'enfocar', valor: 'code.exe', larga: null, en_vivo: { tipo: 'ram', param: '', amarillo: null, rojo: 7 }, imagen: '' });
  assert.equal(s.larga, undefined);
  assert.equal(s.imagen, undefined);
  assert.deepEqual(s.en_vivo, { tipo: 'ram', param: '', rojo: 7 });
  assert.equal(s.si_no_esta, undefined, 'an extra the form did not give again is dropped with the old action');
  assert.equal(s.color, '', 'a colour the form did not touch stays as it was');
  const l = bd.boton_de(original, { accion: 'enfocar', valor: 'x', larga: { accion: 'tecla', valor: 'f2' } });
  assert.deepEqual(l.larga, { accion: 'tecla', valor: 'f2' });
});

test('acciones: solo las de funciones encendidas (y la que ya tiene el botón); pasos de macro', () => {
  const ids = (l) => l.map((a) => a.id);
  const apagadas = { cs2: false, obs: false, streamer: false, macros: false, frases: false };
  const l = ids(ac.acciones_disponibles(apagadas, 'web'));
  for (const k of ['cs2', 'obs_escena', 'twitch', 'macro', 'frase']) assert.ok(!l.includes(k), k);
  assert.ok(l.includes('web') && l.includes('temporizador'));
  assert.ok(ids(ac.acciones_disponibles(apagadas, 'cs2')).includes('cs2'), 'the button keeps its own action');
  const pasos = ids(ac.acciones_disponibles({}, '', { paso: true }));
  for (const k of ['macro', 'pomodoro', 'solo_dato', 'temporizador', 'cronometro', 'panel_procesos', 'uso_claude']) assert.ok(!pasos.includes(k), k);
  assert.ok(pasos.includes('esperar') && pasos.includes('volumen') && pasos.includes('cs2'));
  const casos = [['esperar', '0', null], ['esperar', '60000', null], ['esperar', '60001', 'rango'], ['esperar', '-1', 'rango'], ['esperar', '', 'numero'], ['esperar', '1.5', 'numero'],
    ['volumen', '100', null], ['volumen', '101', 'rango'], ['volumen', ' 7 ', null], ['tecla', 'x', null]];
  for (const [a, v, e] of casos) assert.equal(ac.comprobar_numero(a, v)?.error ?? null, e, `${a} ${v}`);
  const variantes = [{ id: 'cpu', origen: 'pc' }, { id: 'hora', origen: 'tablet' }];
  assert.deepEqual(ac.variantes_disponibles(variantes, { en_vivo: false }, '').map((v) => v.id), ['hora']);
  assert.deepEqual(ac.variantes_disponibles(variantes, { en_vivo: false }, 'cpu').map((v) => v.id), ['cpu', 'hora']);
});

test('ajustes: ediciones, funciones permitidas, enlaces de pase y tipos de página nuevos', () => {
  const versiones = [{ id: 'pc', funciones: ['macros', 'sistema'], tipos: ['botones', 'musica'] }, { id: 'cs2', funciones: ['cs2'], tipos: [] }, { id: 'completo', funciones: null, tipos: null }];
  const c = (version) => ({ versiones, ajustes: { version } });
  assert.equal(aj.permitida(c('pc'), 'sistema'), true);
  assert.equal(aj.permitida(c('pc'), 'cs2'), false);
  assert.equal(aj.permitida(c('completo'), 'cs2'), true);
  assert.deepEqual(ed.tipos_de_edicion(c('pc')).map(([k]) => k), ['botones', 'musica']);
  assert.ok(ed.tipos_de_edicion(c('cs2')).every(([k]) => k === 'botones' || k.startsWith('cs2')));
  assert.equal(ed.tipos_de_edicion(c('completo')).length, ed.TIPOS.length);
  assert.deepEqual(aj.enlaces_de_pase({ direcciones: ['192.168.1.2:8765'], direcciones_seguras: ['192.168.1.2:8766'] }, 'a b', 'http://x'),
    ['https://192.168.1.2:8766/?pase=a%20b', 'http://192.168.1.2:8765/?pase=a%20b']);
  assert.deepEqual(aj.enlaces_de_pase({ direcciones: [] }, 'p', 'http://127.0.0.1:9'), ['http://127.0.0.1:9/?pase=p']);
});

test('archivos: límites del PC, tamaño de Base64, medidas y nombre de la descarga', () => {
  assert.equal(ar.pasa_del_limite('perfil', 20971520), null);
  assert.equal(ar.pasa_del_limite('perfil', 20971521), 'No se pudo abrir: El perfil pesa demasiado');
  assert.equal(ar.pasa_del_limite('imagen', 1048577), 'La imagen pesa más de 1 MB');
  assert.equal(ar.pasa_del_limite('sonido', 5242881), 'El sonido pesa más de 5 MB');
  for (const n of [0, 1, 2, 3, 4, 5, 100]) assert.equal(ar.bytes_de_base64('data:x;base64,' + Buffer.alloc(n).toString('base64')), n);
  assert.deepEqual(ar.medidas(4000, 3000, 1280), [1280, 960]);
  assert.deepEqual(ar.medidas(800, 600, 1280), [800, 600]);
  assert.equal(ar.nombre_de_perfil('Mi/perfil'), 'Mi_perfil.zip');
  assert.equal(ar.nombre_de_perfil(''), 'perfil.zip');
  assert.equal(ar.nombre_de_perfil('ya.ZIP'), 'ya.ZIP');
});

test('CS2: efectos y vibración según los interruptores y la fuerza; claves nunca vacías sin querer', () => {
  const base = { hay: true, fase: 'live', bomba: null, jugador: { yo: true, equipo: 'CT', vida: 100, cegado: 0, quemando: 0 } };
  const con = (j, e = {}) => ({ ...base, ...e, jugador: { ...base.jugador, ...j } });
  let r = c2.efectos_de(base, con({ vida: 20, cegado: 255 }), {});
  assert.equal(r.golpe, true);
  assert.equal(r.vida_baja, true);
  assert.equal(r.flash, 1);
  assert.equal(r.vibrar, null, 'a hit vibrates only with its own switch');
  r = c2.efectos_de(base, con({ vida: 20 }), { vib_golpe: true, fuerza: 'fuerte' });
  assert.deepEqual(r.vibrar, [128]);
  r = c2.efectos_de(base, con({ vida: 20, cegado: 255 }), { efectos: false, vib_golpe: true });
  assert.equal(r.golpe || r.vida_baja || r.flash > 0, false, 'effects off: nothing on screen');
  assert.deepEqual(r.vibrar, [80]);
  r = c2.efectos_de(base, con({}, { bomba: 'planted' }), { vibrar: true });
  assert.deepEqual(r.vibrar, [300, 120, 300]);
  r = c2.efectos_de(base, con({}, { bomba: 'planted' }), { vibrar: false });
  assert.equal(r.vibrar, null);
  assert.equal(c2.efectos_de(base, con({}, { fase: 'over', ganador: 'CT' })).ronda, 'ganada');
  assert.equal(c2.efectos_de(base, con({}, { fase: 'over', ganador: 'T' })).ronda, 'perdida');
  assert.equal(c2.efectos_de(con({}, { fase: 'over' }), con({}, { fase: 'over', ganador: 'T' })).ronda, null, 'once per round end');
  assert.equal(c2.efectos_de(base, con({ vida: 50, cegado: 128 }), { fuerza: 'suave' }).flash.toFixed(3), (128 / 255 / 2).toFixed(3));
  assert.equal(c2.queda(30, 1000, 11000), 20);
  assert.equal(c2.queda(5, 0, 60000), 0);
  assert.equal(c2.queda(null, 0, 0), null);

  assert.deepEqual(ca.claves_de_cambio(['steam'], {}, {}), { steam: '***' });
  assert.deepEqual(ca.claves_de_cambio(['steam'], { steam: '  ' }, {}), { steam: '***' });
  assert.deepEqual(ca.claves_de_cambio(['steam'], { faceit: 'k' }, { steam: true }), { steam: '', faceit: 'k' });
  assert.deepEqual(ca.claves_de_cambio([], {}, {}), {});
});

test('OBS, Twitch y uso de la IA: formas que ven los pasos intermedios', () => {
  const f = { conectado: true, actual: 'A', escenas: ['A'], directo: { activo: true, ms: 1000, bytes: 5 }, grabar: { activo: false, ms: 0 }, estado: { fps: 60 } };
  assert.equal(ob.clave_foto(f), ob.clave_foto({ ...f, directo: { ...f.directo, ms: 9000, bytes: 99 }, estado: { fps: 30 } }), 'clocks and figures do not rebuild the page');
  assert.notEqual(ob.clave_foto(f), ob.clave_foto({ ...f, actual: 'B' }));
  assert.equal(ob.duracion(3723000), '1:02:03');
  assert.equal(tw.url_chat('@MiCanal', '192.168.1.2'), 'https://www.twitch.tv/embed/micanal/chat?parent=192.168.1.2&darkpopout');
  for (const mal of ['ab', 'a'.repeat(26), 'mi canal', 'cañón', '']) assert.equal(tw.url_chat(mal, 'x'), null, mal);
  assert.deepEqual(tw.alertas_nuevas([{ n: 1, texto: 'a' }, { n: 2, texto: 'b' }, { n: 3 }, null], 1), [{ n: 2, texto: 'b' }]);
  const casos = { 0: '0', 999: '999', 1000: '1 k', 1500: '2 k', 2500: '2 k', 999499: '999 k', 999500: '1000 k', 1000000: '1.0 M', 1050000: '1.1 M', 1250000: '1.2 M', 12345678: '12.3 M' };
  for (const [n, texto] of Object.entries(casos)) assert.equal(us.bonito(Number(n)), texto, n);
  assert.equal(us.minutos_texto(210), '3 h 30 min');
  assert.equal(us.minutos_texto(-1), '0 min');
});

test('teclas: los nombres del archivo del PC, limpios y los desconocidos señalados', async () => {
  const tk = await cargar('teclas.js');
  const archivo = JSON.parse(fs.readFileSync(path.join(DATOS, 'panel', 'teclas.json'), 'utf8'));
  const nombres = await tk.cargar_teclas(async () => ({ ok: true, json: async () => archivo }));
  assert.ok(nombres.includes('playpause') && nombres.includes('ctrl'));
  const casos = [
    // valor, atajo, limpio, desconocidas
    ['Ctrl + C', true, 'ctrl+c', []],
    [' ctrl+shift+ M ', true, 'ctrl+shift+m', []],
    ['ctrl+pepino', true, 'ctrl+pepino', ['pepino']],
    ['  Enter ', false, 'enter', []],
    ['F13', false, 'f13', []],
    ['f25', false, 'f25', ['f25']],
    ['XF86AudioPlay', false, 'XF86AudioPlay', ['XF86AudioPlay']],
    ['ctrl++', true, 'ctrl', []],
  ];
  for (const [v, atajo, limpio, malas] of casos) {
    const l = tk.limpiar(v, nombres, atajo);
    assert.equal(l, limpio, v);
    assert.deepEqual(tk.desconocidas(l, nombres, atajo), malas, v);
  }
  const ev = (key, code, mods = {}) => ({ key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  assert.equal(tk.atajo_de(ev('C', 'KeyC', { ctrlKey: true, shiftKey: true })), 'ctrl+shift+c');
  assert.equal(tk.atajo_de(ev('Control', 'ControlLeft', { ctrlKey: true })), null, 'a modifier alone waits');
  assert.equal(tk.nombre_de(ev('MediaPlayPause', '')), 'playpause');
  assert.equal(tk.nombre_de(ev('q', 'KeyA')), 'a', 'the place on the keyboard, not the layout');
  assert.equal(tk.nombre_de(ev('F5', 'F5')), 'f5');
});

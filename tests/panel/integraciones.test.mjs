// The OBS, Twitch, chat, CS2 and AI usage pages. What the PC sends for them
// is handed to the panel by the test (whatever the running program sends of
// those types is held back, so the same tests hold once it serves them), and
// what the pages send is read off the socket.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as a from './apoyo.mjs';

let p;
let b;
let clave;

const PAGINAS = [
  { nombre: 'Inicio', botones: [{ id: 'b_uso', texto: 'Uso IA', icono: '📈', color: '#2d6cdf', accion: 'uso_claude', valor: '' }] },
  { nombre: 'OBS', tipo: 'obs' },
  { nombre: 'Twitch', tipo: 'twitch' },
  { nombre: 'Chat', tipo: 'chat', canal: 'micanal' },
  { nombre: 'Partida', tipo: 'cs2' },
  { nombre: 'Lineups', tipo: 'cs2_lineups' },
  { nombre: 'Historial', tipo: 'cs2_historial' },
  { nombre: 'Miras', tipo: 'cs2_miras' },
  { nombre: 'Servidores', tipo: 'cs2_servidores' },
];
const pagina = (nombre) => PAGINAS.findIndex((x) => x.nombre === nombre);

before(async () => {
  p = await a.Programa.crear();
  p.entorno.KESTRIN_TWITCH_CLIENT_ID = 'cliente-de-prueba';
  await p.arrancar();
  const doc = p.config();
  clave = doc.clave;
  doc.paginas = PAGINAS;
  doc.asistente_hecho = true;
  doc.ajustes = { version: 'completo', funciones: { obs: true, streamer: true, cs2: true, uso_claude: true } };
  p.escribir_config(doc);
  b = await a.navegador();
});

after(async () => {
  await b?.close();
  await p?.borrar();
});

async function abrir(tipos, nombre) {
  const pg = await a.abrir_panel(b, p, { clave });
  await a.esperar_conexion(pg, 'conectado');
  await pg.waitForSelector('[data-pagina]');
  await a.solo_inyectados(pg, tipos);
  if (nombre) await a.tocar(pg, `[data-pagina="${pagina(nombre)}"]`);
  return pg;
}

const ultimo = (pg, tipo) => pg.red.de_tipo(tipo).at(-1);
const esperar_envio = (pg, tipo, n = 1) => a.esperar(() => pg.red.de_tipo(tipo).length >= n, { que: `a ${tipo} request` });

async function capturas(pg, nombre) {
  for (const [ancho, alto] of [[1280, 800], [800, 1280], [1024, 768]]) {
    await pg.setViewport({ width: ancho, height: alto, hasTouch: true });
    assert.equal(await pg.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, `${nombre}: no sideways scrolling at ${ancho}`);
    await a.captura(pg, `${nombre}-${ancho}x${alto}.png`);
  }
  await pg.setViewport({ width: 1280, height: 800, hasTouch: true });
}

const FOTO = {
  conectado: true, actual: 'Juego', previa: null, estudio: false,
  escenas: ['Pausa', 'Juego', 'Inicio'],
  transiciones: ['Corte', 'Fundido'], transicion: 'Fundido', duracion: 300,
  fuentes: [
    { escena: 'Juego', id: 3, nombre: 'Cámara', visible: true, grupo: '' },
    { escena: 'Juego', id: 4, nombre: 'Texto', visible: false, grupo: '' },
  ],
  audio: [{ nombre: 'Mic', volumen: 80, db: -3.2, silencio: false }],
  directo: { activo: false, ms: 0, bytes: 0, reconectando: false },
  grabar: { activo: true, pausa: false, ms: 65000 },
  replay: { hay: true, activo: true },
  camara: { hay: true, activo: false },
  perfiles: ['Uno', 'Dos'], perfil: 'Uno', colecciones: ['A'], coleccion: 'A',
  estado: { fps: 60, cpu: 3.2, disco_gb: 100.5, perdidos: 0, total: 100, lentos: 1, lentos_total: 200 },
};

test('OBS: la foto del PC dibujada, sus acciones y la confirmación antes de emitir', async () => {
  const pg = await abrir(['obs_pagina', 'obs_filtros'], 'OBS');
  await a.esperar(() => ultimo(pg, 'vista')?.valor === 'obs', { que: 'the OBS view' });
  await a.inyectar(pg, { tipo: 'obs_pagina', datos: FOTO });
  await pg.waitForSelector('[data-escena]');
  assert.deepEqual(await pg.$$eval('[data-escena]', (l) => l.map((e) => e.dataset.escena)), ['Pausa', 'Juego', 'Inicio']);
  assert.equal(await pg.$eval('[data-escena="Juego"]', (e) => e.getAttribute('aria-pressed')), 'true');
  assert.match(await pg.$eval('[data-tiempo=grabar]', (e) => e.textContent), /0:01:05/);
  await a.tocar(pg, '[data-escena="Pausa"]');
  await a.esperar(() => ultimo(pg, 'obs')?.accion === 'escena', { que: 'the scene switch' });
  assert.deepEqual(ultimo(pg, 'obs'), { tipo: 'obs', accion: 'escena', nombre: 'Pausa' });

  // The next push with the same layout moves the clock and rebuilds nothing.
  await pg.$eval('[data-escena="Pausa"]', (e) => { e.marca = 1; });
  await a.inyectar(pg, { tipo: 'obs_pagina', datos: { ...FOTO, grabar: { ...FOTO.grabar, ms: 66000 } } });
  assert.match(await pg.$eval('[data-tiempo=grabar]', (e) => e.textContent), /0:01:06/);
  assert.equal(await pg.$eval('[data-escena="Pausa"]', (e) => e.marca), 1);

  await a.tocar(pg, '[data-obs-accion=directo]');
  await pg.waitForSelector('[role=alertdialog] [data-confirmar=si]');
  const antes = pg.red.de_tipo('obs').length;
  await a.tocar(pg, '[role=alertdialog] [data-confirmar=si]');
  await esperar_envio(pg, 'obs', antes + 1);
  assert.deepEqual(ultimo(pg, 'obs'), { tipo: 'obs', accion: 'directo', encender: true });

  await a.tocar(pg, '[data-fuente="Texto"]');
  await a.esperar(() => ultimo(pg, 'obs')?.accion === 'fuente', { que: 'the source' });
  assert.deepEqual(ultimo(pg, 'obs'), { tipo: 'obs', accion: 'fuente', escena: 'Juego', id: 4, encender: true });
  await a.tocar(pg, '[data-filtros="Cámara"]');
  await a.esperar(() => ultimo(pg, 'obs')?.accion === 'filtros', { que: 'the filter list request' });
  assert.deepEqual(ultimo(pg, 'obs'), { tipo: 'obs', accion: 'filtros', nombre: 'Cámara' });
  await a.inyectar(pg, { tipo: 'obs_filtros', fuente: 'Cámara', lista: [{ nombre: 'Color', activo: false }] });
  await a.tocar(pg, 'input[data-filtro="Color"]');
  await a.esperar(() => ultimo(pg, 'obs')?.accion === 'filtro', { que: 'the filter switch' });
  assert.deepEqual(ultimo(pg, 'obs'), { tipo: 'obs', accion: 'filtro', nombre: 'Cámara', filtro: 'Color', encender: true });
  await a.tocar(pg, '[data-silencio="Mic"]');
  await a.esperar(() => ultimo(pg, 'obs')?.accion === 'silencio', { que: 'the mute' });
  assert.deepEqual(ultimo(pg, 'obs'), { tipo: 'obs', accion: 'silencio', nombre: 'Mic', encender: true });
  await capturas(pg, 'obs');

  // Without the confirmation switch, going live needs no dialog.
  await a.tocar(pg, '[data-obs-opciones]');
  await a.tocar(pg, 'input[data-obs-opcion=confirmar_directo]');
  await esperar_envio(pg, 'obs_opciones');
  assert.deepEqual(ultimo(pg, 'obs_opciones'), { tipo: 'obs_opciones', opciones: { confirmar_directo: false } });
  const config = await pg.evaluate(async () => (await import('/panel/js/app.js')).panel.config().obs);
  await a.inyectar_config(pg, { obs: { opciones: { ...config.opciones, confirmar_directo: false } } });
  const n = pg.red.de_tipo('obs').length;
  await a.tocar(pg, '[data-obs-accion=directo]');
  await esperar_envio(pg, 'obs', n + 1);
  assert.equal(await pg.$('[role=alertdialog]'), null);

  await a.inyectar(pg, { tipo: 'obs_pagina', datos: { conectado: false, motivo: 'Abre OBS primero' } });
  await pg.waitForFunction(() => /Abre OBS primero/.test(document.querySelector('[data-obs=motivo]')?.textContent));
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('Twitch: código de conexión, el canal, acciones, modos, alertas y opciones', async () => {
  // The program serves these requests: its answers (a notice that Twitch is
  // out of reach, a configuration without the account) are held back too.
  const pg = await abrir(['twitch_codigo', 'twitch_datos', 'twitch_evento', 'config', 'aviso'], 'Twitch');
  await a.tocar(pg, '[data-twitch=conectar]');
  await esperar_envio(pg, 'twitch_conectar');
  await a.inyectar(pg, { tipo: 'twitch_codigo', codigo: 'ABCD-1234', url: 'https://www.twitch.tv/activate' });
  await pg.waitForFunction(() => /ABCD-1234/.test(document.querySelector('[data-twitch=codigo]')?.textContent));
  await a.inyectar(pg, { tipo: 'twitch_codigo', listo: 'Ana' });
  await a.esperar_toast(pg, 'Twitch conectado: Ana');

  const twitch = await pg.evaluate(async () => (await import('/panel/js/app.js')).panel.config().twitch);
  await a.inyectar_config(pg, { twitch: { ...twitch, conectada: true, login: 'ana', nombre: 'Ana', opciones: { ...twitch.opciones, raid: false } } });
  await a.esperar(() => pg.red.de_tipo('twitch').some((m) => m.accion === 'estado'), { que: 'the channel state request' });
  await a.inyectar(pg, { tipo: 'twitch_datos', que: 'estado', datos: { en_vivo: true, espectadores: 42, desde: '2025-01-01T10:00:00Z', titulo: 'Mi directo', categoria: 'Just Chatting', seguidores: 1000 } });
  await pg.waitForFunction(() => /42/.test(document.querySelector('[data-twitch-bloque=estado]')?.textContent));
  assert.equal(await pg.$('[data-twitch-accion=raid]'), null, 'a switched-off action is not offered');
  await a.tocar(pg, '[data-twitch-accion=clip]');
  await a.esperar(() => ultimo(pg, 'twitch')?.accion === 'clip', { que: 'the clip' });
  await a.inyectar(pg, { tipo: 'twitch_datos', que: 'modos_chat', datos: { solo_emotes: false, solo_subs: true, seguidores: false, lento: false } });
  await pg.waitForSelector('input[data-modo-chat=solo_subs]:checked');
  await a.tocar(pg, 'input[data-modo-chat=solo_emotes]');
  await a.esperar(() => ultimo(pg, 'twitch')?.accion === 'modo_chat', { que: 'the chat mode' });
  assert.deepEqual(ultimo(pg, 'twitch'), { tipo: 'twitch', accion: 'modo_chat', modo: 'solo_emotes', encender: true });

  const cebo = '<img src=x onerror="window.pwned=1">';
  await a.inyectar(pg, { tipo: 'twitch_evento', clase: 'follow', texto: `${cebo} te sigue`, vibrar: true });
  await a.esperar_toast(pg, 'te sigue');
  await pg.waitForSelector('[data-alerta=follow]');
  assert.equal(await pg.evaluate(() => window.pwned), undefined);

  await a.tocar(pg, '[data-twitch=opciones]');
  await a.tocar(pg, 'input[data-twitch-opcion=clip]');
  await esperar_envio(pg, 'twitch_opciones');
  assert.deepEqual(ultimo(pg, 'twitch_opciones'), { tipo: 'twitch_opciones', opciones: { clip: false } });
  await pg.select('[name=donde_chat]', 'pc');
  await esperar_envio(pg, 'twitch_opciones', 2);
  assert.deepEqual(ultimo(pg, 'twitch_opciones'), { tipo: 'twitch_opciones', donde_chat: 'pc' });
  await capturas(pg, 'twitch');
  const configs = pg.red.llegados('config').length;
  await a.tocar(pg, '[data-twitch=desconectar]');
  await a.tocar(pg, '[role=alertdialog] [data-confirmar=si]');
  await esperar_envio(pg, 'twitch_desconectar');
  assert.deepEqual(pg.errores, []);
  // The program stored the switches and the chat place: once it has answered
  // the sign-out, the next tests start again from the defaults.
  await a.esperar(() => pg.red.llegados('config').length > configs, { que: 'the configuration after the sign-out' });
  await pg.close();
  const doc = p.config();
  delete doc.twitch;
  p.escribir_config(doc);
});

test('chat: el de Twitch solo mientras se ve la página, o en el PC; la página del PC con sus alertas', async () => {
  const pg = await abrir([], 'Chat');
  await pg.waitForSelector('iframe[data-chat=tablet]');
  const src = await pg.$eval('iframe[data-chat=tablet]', (e) => e.src);
  assert.ok(src.startsWith('https://www.twitch.tv/embed/micanal/chat?parent=127.0.0.1'), src);
  await a.tocar(pg, '[data-pagina="0"]');
  await pg.waitForFunction(() => !document.querySelector('iframe'));
  const twitch = await pg.evaluate(async () => (await import('/panel/js/app.js')).panel.config().twitch);
  await a.inyectar_config(pg, { twitch: { ...twitch, donde_chat: 'pc' } });
  await a.tocar(pg, `[data-pagina="${pagina('Chat')}"]`);
  await a.tocar(pg, '[data-chat=pc]');
  await esperar_envio(pg, 'twitch_chat_pc');
  assert.deepEqual(ultimo(pg, 'twitch_chat_pc'), { tipo: 'twitch_chat_pc', canal: 'micanal' });
  assert.equal(await pg.$('iframe'), null);
  await pg.close();

  const pc = await b.newPage();
  const pedidas = [];
  pc.on('request', (r) => pedidas.push(r.url()));
  await pc.goto(p.url + '/panel/chat_pc.html?canal=micanal');
  await pc.waitForFunction(() => document.querySelector('[data-chat-pc=alertas] .nada'));
  assert.ok(pedidas.some((u) => u.startsWith(p.url + '/twitch/eventos?desde=0')), 'the alert feed is read from the PC');
  assert.ok((await pc.$eval('[data-chat-pc=chat] iframe', (e) => e.src)).includes('/embed/micanal/chat'));
  await pc.close();
});

const ESTADO = {
  hay: true, mapa: 'de_mirage', modo: 'competitive', fase_mapa: 'live', ronda: 13, fase: 'live', ganador: null, bomba: 'planted',
  bomba_queda: 30.0, ronda_queda: null,
  ct: { puntos: 7, nombre: '' }, t: { puntos: 5, nombre: '' },
  jugador: { nombre: 'Yo', yo: true, equipo: 'CT', vida: 80, chaleco: 100, casco: true, kit: true, dinero: 2400, cegado: 0, quemando: 0, kills_ronda: 2, hs_ronda: 1, valor_equipo: 4700 },
  stats: { kills: 15, assists: 3, deaths: 9, mvps: 2, score: 40 },
  arma: { nombre: 'ak47', tipo: 'Rifle', cargador: 30, cargador_max: 30, reserva: 90 },
  granadas: ['flashbang', 'smokegrenade'],
  hora: 1700000000,
};

test('CS2: la partida con sus efectos, historial, lineups, miras, servidores, ajustes y estadísticas', async () => {
  // The PC's own configuration after a settings save would undo the injected keys.
  const pg = await abrir(['cs2', 'cs2_historial', 'cs2_lineups', 'cs2_estadisticas', 'cs2_cuentas', 'config'], 'Partida');
  await a.inyectar(pg, { tipo: 'cs2', datos: ESTADO });
  await pg.waitForFunction(() => document.querySelector('[data-cs2=ct]')?.textContent === '7');
  assert.equal(await pg.$eval('[data-cs2=t]', (e) => e.textContent), '5');
  assert.equal(await pg.$eval('[data-cs2=vida]', (e) => e.textContent), '❤️ 80');
  assert.match(await pg.$eval('[data-cs2=bomba]', (e) => e.textContent), /0:(30|29)/);
  await a.inyectar(pg, { tipo: 'cs2', datos: { ...ESTADO, jugador: { ...ESTADO.jugador, vida: 40, cegado: 255 } } });
  assert.equal(await pg.$eval('.efectos-cs2', (e) => e.classList.contains('golpe') && Number(e.style.getPropertyValue('--flash')) > 0), true);
  await capturas(pg, 'cs2');

  await a.tocar(pg, `[data-pagina="${pagina('Historial')}"]`);
  await esperar_envio(pg, 'cs2_historial');
  await a.inyectar(pg, { tipo: 'cs2_historial', lista: [
    { fecha: '2025-01-02 21:00', mapa: 'mirage', modo: 'competitive', mios: 13, suyos: 9, resultado: 'victoria', stats: { kills: 20, assists: 4, deaths: 10, mvps: 3, score: 50 }, adr: 95, mejor_ronda: { ronda: 4, kills: 3 }, aces: 0 },
    { fecha: '2025-01-01 20:00', mapa: 'nuke', modo: 'competitive', mios: 8, suyos: 13, resultado: 'derrota', stats: { kills: 10, assists: 2, deaths: 15, mvps: 1, score: 25 }, adr: null, mejor_ronda: { ronda: 1, kills: 1 }, aces: 0 },
  ] });
  await pg.waitForSelector('.fila-partida.victoria');
  assert.equal(await pg.$$eval('.fila-partida', (l) => l.length), 2);

  await a.tocar(pg, `[data-pagina="${pagina('Lineups')}"]`);
  await esperar_envio(pg, 'cs2_lineups');
  await a.inyectar(pg, { tipo: 'cs2_lineups', lista: [{ id: 'a1b2c3d4e5f6', foto: true, mapa: 'mirage', lado: 'T', tipo: 'humo', nombre: 'Humo a ventana', notas: 'Desde la rampa' }] });
  await pg.waitForSelector('[data-lineup="a1b2c3d4e5f6"] img');
  assert.equal(await pg.$eval('[data-lineup="a1b2c3d4e5f6"] img', (e) => e.getAttribute('src')), '/cs2/lineup/a1b2c3d4e5f6.jpg');
  await a.tocar(pg, '[data-lineup=nuevo]');
  await pg.waitForSelector('[data-lineup-form] [name=nombre]');
  await pg.select('[data-lineup-form] [name=mapa]', 'inferno');
  await pg.$eval('[data-lineup-form] [name=nombre]', (e) => { e.value = 'Molotov a banana'; });
  await pg.select('[data-lineup-form] [name=tipo]', 'molotov');
  await a.tocar(pg, '[data-lineup=guardar]');
  await esperar_envio(pg, 'cs2_lineup_guardar');
  assert.deepEqual(ultimo(pg, 'cs2_lineup_guardar'), { tipo: 'cs2_lineup_guardar', lineup: { mapa: 'inferno', lado: 'T', tipo: 'molotov', nombre: 'Molotov a banana', notas: '' } });
  // The PC stores it and answers "Lineup guardado": the form closes by itself.
  await pg.waitForSelector('[data-lineup-form]', { hidden: true });

  const cs2 = await pg.evaluate(async () => (await import('/panel/js/app.js')).panel.config().cs2);
  await a.inyectar_config(pg, { cs2: { ...cs2, claves_puestas: ['steam'],
    miras: [{ nombre: 'Verde', codigo: 'CSGO-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE', valores: { cl_crosshaircolor: '1' } }],
    servidores: [{ nombre: 'Casa', direccion: '192.168.1.5:27015', clave: '' }] } });
  await a.tocar(pg, `[data-pagina="${pagina('Miras')}"]`);
  await a.tocar(pg, '[data-mira="Verde"] [data-mira-accion=poner]');
  await esperar_envio(pg, 'cs2_poner_mira');
  assert.deepEqual(ultimo(pg, 'cs2_poner_mira'), { tipo: 'cs2_poner_mira', nombre: 'Verde' });
  await a.tocar(pg, '[data-mira="Verde"] [data-mira-accion=copiar]');
  await esperar_envio(pg, 'cs2_copiar');
  assert.deepEqual(ultimo(pg, 'cs2_copiar'), { tipo: 'cs2_copiar', texto: 'CSGO-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE' });
  await a.tocar(pg, `[data-pagina="${pagina('Servidores')}"]`);
  await a.tocar(pg, '[data-servidor="0"] [data-cs2-abrir=servidor]');
  await esperar_envio(pg, 'cs2_abrir');
  assert.deepEqual(ultimo(pg, 'cs2_abrir'), { tipo: 'cs2_abrir', que: 'servidor', indice: 0 });

  // The game settings: a stored key nobody touched is sent as "***", never
  // empty (which would remove it); removing it takes a choice of its own.
  await a.tocar(pg, '.vista-cs2-servidores [data-cs2=ajustes]');
  await pg.waitForSelector('[data-vista=cs2_ajustes] [data-cs2=guardar-cuenta]');
  await a.tocar(pg, 'input[data-cs2-ajuste=bomba]');
  await esperar_envio(pg, 'cs2_ajustes');
  assert.deepEqual(ultimo(pg, 'cs2_ajustes'), { tipo: 'cs2_ajustes', cambios: { bomba: true } });
  await a.tocar(pg, '[data-cs2=guardar-cuenta]');
  await esperar_envio(pg, 'cs2_ajustes', 2);
  assert.deepEqual(ultimo(pg, 'cs2_ajustes').cambios.claves, { steam: '***' });
  await pg.$eval('[data-clave=faceit]', (e) => { e.value = 'abcdef0123456789-XYZ'; });
  await a.tocar(pg, '[data-quitar-clave=steam]');
  await a.tocar(pg, '[data-cs2=guardar-cuenta]');
  await esperar_envio(pg, 'cs2_ajustes', 3);
  assert.deepEqual(ultimo(pg, 'cs2_ajustes').cambios.claves, { steam: '', faceit: 'abcdef0123456789-XYZ' });
  await a.tocar(pg, '[data-cs2=cuentas]');
  await esperar_envio(pg, 'cs2_cuentas');
  await a.inyectar(pg, { tipo: 'cs2_cuentas', cuentas: [{ steamid: '76561198000000001', nombre: 'Yo', reciente: true, hora: 1 }] });
  await a.tocar(pg, '[data-cuenta="76561198000000001"]');
  assert.equal(await pg.$eval('[name=steamid]', (e) => e.value), '76561198000000001');
  await a.tocar(pg, '[data-superpuesta=cs2_ajustes] .cerrar-superpuesta');

  await a.tocar(pg, `[data-pagina="${pagina('Historial')}"]`);
  await a.tocar(pg, '.vista-cs2-historial [data-cs2=estadisticas]');
  await esperar_envio(pg, 'cs2_estadisticas');
  await a.inyectar(pg, { tipo: 'cs2_estadisticas', datos: { kestrin: { Partidas: 2, Victorias: '50 %', 'K/D': 1.2, Kills: 30, MVP: 4, ADR: 95, Aces: 0 }, error: 'Toca «🔗 Conectar mi cuenta» para ver tus datos de Steam' } });
  await pg.waitForFunction(() => /50 %/.test(document.querySelector('.estadisticas-cs2')?.textContent) && /Conectar mi cuenta/.test(document.querySelector('.estadisticas-cs2').textContent));
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('uso de la IA: las tarjetas del PC y la página de uso de cada una', async () => {
  const pg = await abrir(['uso_claude']);
  await a.tocar(pg, '[data-boton="b_uso"]');
  await esperar_envio(pg, 'uso_claude');
  const dias = Array.from({ length: 7 }, (_, i) => ({ dia: `2025-01-0${i + 1}`, tokens: i * 300 }));
  await a.inyectar(pg, { tipo: 'uso_claude', datos: { tarjetas: [
    { id: 'claude', nombre: 'Claude Code', web: 'https://claude.ai/settings/usage', dias, hoy: 1500, semana: 2500000, ahora: { activo: true, nombre: 'Bloque de 5 h', tokens: 1200, minutos_quedan: 130 } },
    { id: 'codex', nombre: 'Codex', web: 'https://chatgpt.com/codex/settings/usage', dias, hoy: 0, semana: 0, limites: [{ nombre: 'Límite de 5 h', porcentaje: 42.5, minutos_quedan: 80 }, { nombre: 'Plan', texto: 'plus' }] },
    { id: 'gemini', nombre: 'Gemini', web: 'https://aistudio.google.com', solo_web: true },
    { id: 'ollama', nombre: 'Ollama', web: null, ollama: { cargados: ['llama3', ''], instalados: 5, abierto: true } },
  ] } });
  await pg.waitForSelector('[data-ia=ollama]');
  assert.match(await pg.$eval('[data-ia=claude] [data-uso=hoy]', (e) => e.textContent), /2 k/);
  assert.match(await pg.$eval('[data-ia=claude] [data-uso=semana]', (e) => e.textContent), /2\.5 M/);
  assert.match(await pg.$eval('[data-ia=claude] [data-uso=bloque]', (e) => e.textContent), /2 h 10 min/);
  assert.match(await pg.$eval('[data-ia=codex] [data-uso=limite]', (e) => e.textContent), /Límite de 5 h: 43 %/);
  assert.match(await pg.$eval('[data-ia=ollama] [data-uso=ollama]', (e) => e.textContent), /llama3, \?.*5 modelos/);
  assert.equal(await pg.$('[data-ia=ollama] [data-abrir-uso]'), null, 'no usage page, no button');
  await capturas(pg, 'uso-ia');
  await a.tocar(pg, '[data-abrir-uso=codex]');
  await esperar_envio(pg, 'abrir_uso_claude');
  assert.deepEqual(ultimo(pg, 'abrir_uso_claude'), { tipo: 'abrir_uso_claude', ia: 'codex' });
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

// The settings against the real program: theme, weather city (the weather
// services faked on loopback), partial settings changes, the edition by
// hand, profiles (samples, files, export), another tablet's link, and files
// over the PC's limits refused on the tablet before they are sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import * as a from './apoyo.mjs';

let p;
let b;
let clave;
let geo;
let pronostico;

const SEMANA = {
  current: { temperature_2m: 21.5, weather_code: 3 },
  daily: {
    time: ['2025-01-01', '2025-01-02', '2025-01-03', '2025-01-04', '2025-01-05', '2025-01-06', '2025-01-07'],
    weather_code: [0, 1, 2, 3, 61, 95, 3],
    temperature_2m_max: [20, 21, 22, 23, 24, 25, 26],
    temperature_2m_min: [1, 2, 3, 4, 5, 6, 7],
    precipitation_probability_max: [10, 20, 30, 40, 50, 60, 70],
  },
};

// A JSON service on loopback that answers with `fn(url)`.
function servicio(fn) {
  return new Promise((resolver) => {
    const s = http.createServer((req, res) => {
      const cuerpo = JSON.stringify(fn(new URL(req.url, 'http://x')));
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(cuerpo);
    });
    s.listen(0, '127.0.0.1', () => resolver(s));
  });
}
const url_de = (s) => `http://127.0.0.1:${s.address().port}`;

before(async () => {
  // The geocoder spells "madrid" as "Madrid" and knows no "Atlantida".
  geo = await servicio((u) => {
    const n = u.searchParams.get('name') || '';
    if (n === 'Atlantida') return { generationtime_ms: 0.1 };
    return { results: [{ name: n === 'madrid' ? 'Madrid' : n, latitude: 40.4, longitude: -3.7 }] };
  });
  pronostico = await servicio(() => SEMANA);
  p = await a.Programa.crear();
  p.entorno.KESTRIN_URL_GEOCODIFICACION = url_de(geo);
  p.entorno.KESTRIN_URL_PRONOSTICO = url_de(pronostico);
  await p.arrancar();
  const doc = p.config();
  clave = doc.clave;
  doc.asistente_hecho = true;
  doc.paginas.push({ nombre: 'Sonidos', tipo: 'sonidos' });
  p.escribir_config(doc);
  b = await a.navegador();
});

after(async () => {
  await b?.close();
  await p?.borrar();
  geo?.close();
  pronostico?.close();
});

// Every test starts from the same settings, whatever the one before left.
function reiniciar() {
  const doc = p.config();
  doc.ajustes = {};
  doc.tema = { id: 'original', mis_colores: false };
  p.escribir_config(doc);
}

async function ajustes(opciones = {}) {
  reiniciar();
  const pg = await a.abrir_panel(opciones.contexto || b, p, { clave, ...opciones });
  await a.esperar_conexion(pg, 'conectado');
  await pg.waitForSelector('[data-pagina]');
  await pg.click('[data-abrir=ajustes]');
  await pg.waitForSelector('[data-vista=ajustes] [data-seccion=tema]');
  return pg;
}

test('tema y ciudad: la galería, mis colores y el tiempo de la ciudad buscada', async () => {
  const pg = await ajustes();
  for (const [ancho, alto] of [[1280, 800], [800, 1280], [1024, 768]]) {
    await pg.setViewport({ width: ancho, height: alto, hasTouch: true });
    assert.equal(await pg.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
    await a.captura(pg, `ajustes-${ancho}x${alto}.png`);
  }
  await a.tocar(pg, '[data-seccion=tema] [data-tema=dracula_dev]');
  await a.esperar(() => p.config().tema?.id === 'dracula_dev', { que: 'the theme' });
  assert.deepEqual(p.config().tema, { id: 'dracula_dev', mis_colores: false, iconos: 'normal' });
  await pg.waitForFunction(() => document.documentElement.dataset.tema === 'dracula_dev');
  await pg.waitForSelector('[data-seccion=tema] [data-tema=dracula_dev][aria-pressed=true]');
  await a.tocar(pg, '[data-seccion=tema] [name=mis_colores]');
  await a.esperar(() => p.config().tema?.mis_colores === true, { que: 'own colours' });

  await a.rellenar_y_enviar(pg, '[data-seccion=ciudad] form input[name=ciudad]', 'madrid');
  await a.esperar_toast(pg, 'Ciudad: Madrid');
  assert.equal(p.config().ciudad, 'madrid');
  await pg.waitForFunction(() => /Madrid/.test(document.querySelector('[data-tiempo]')?.textContent) && /22/.test(document.querySelector('[data-tiempo]').textContent));
  await a.rellenar_y_enviar(pg, '[data-seccion=ciudad] form input[name=ciudad]', 'Atlantida');
  await a.esperar_toast(pg, 'No encuentro esa ciudad');
  assert.equal(p.config().ciudad, 'madrid');
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('cada ajuste va como cambio parcial; la edición a mano no añade páginas; el idioma se aplica', async () => {
  const pg = await ajustes();
  const antes = p.config().ajustes ?? {};
  await a.tocar(pg, '[data-seccion=funciones] [data-funcion=frases]');
  await a.esperar(() => p.config().ajustes?.funciones?.frases === false, { que: 'the switch' });
  const tras = p.config().ajustes;
  for (const k of ['pomodoro', 'avisos', 'frases', 'uso_ia']) if (antes[k] !== undefined) assert.deepEqual(tras[k], antes[k]);
  assert.equal(tras.funciones.pomodoro, true);
  await a.tocar(pg, '[data-seccion=funciones] [data-funcion=frases]');
  await a.esperar(() => p.config().ajustes?.funciones?.frases === true, { que: 'the switch back' });

  await pg.waitForSelector('[data-seccion=pomodoro] [data-pomodoro=trabajo]');
  await pg.$eval('[data-pomodoro=trabajo]', (e) => { e.value = '30'; e.dispatchEvent(new Event('change', { bubbles: true })); });
  await a.esperar(() => p.config().ajustes?.pomodoro?.trabajo === 30, { que: 'the pomodoro' });
  await pg.$eval('[data-pomodoro=rondas]', (e) => { e.value = '13'; e.dispatchEvent(new Event('change', { bubbles: true })); });
  await a.esperar_toast(pg, "'rondas' tiene que estar entre 1 y 12");

  await pg.waitForSelector('[data-seccion=frases] [name=frase_texto]');
  await pg.$eval('[data-seccion=frases] form', (f) => {
    f.querySelector('[name=frase_titulo]').value = 'Saludo';
    f.querySelector('[name=frase_texto]').value = 'Hola, ¿qué tal?';
    f.requestSubmit();
  });
  await a.esperar(() => p.config().ajustes?.frases?.length === 1, { que: 'the phrase' });
  assert.deepEqual({ ...p.config().ajustes.frases[0], id: 'x' }, { id: 'x', titulo: 'Saludo', texto: 'Hola, ¿qué tal?', enter: false });

  await pg.waitForSelector('[data-seccion=uso_ia] [data-ia=codex]');
  await a.tocar(pg, '[data-seccion=uso_ia] [data-ia=codex]');
  await a.esperar(() => JSON.stringify(p.config().ajustes?.uso_ia?.ocultas) === '["codex"]', { que: 'the hidden card' });

  await pg.waitForSelector('[data-seccion=avisos] [data-avisos=permiso]');
  await a.tocar(pg, '[data-seccion=avisos] [data-avisos=permiso]');
  await a.esperar(() => pg.red.llegados('avisos_info').length === 1, { que: 'the notification access answer' });

  const paginas = p.config().paginas.length;
  await a.tocar(pg, '[data-seccion=edicion] [data-version=obs]');
  await a.esperar(() => p.config().ajustes?.version === 'obs', { que: 'the edition' });
  assert.equal(p.config().paginas.length, paginas, 'an edition chosen by hand adds no page');
  await a.esperar(() => pg.red.de_tipo('version').length === 1, { que: 'the edition request' });
  assert.deepEqual(pg.red.de_tipo('version')[0], { tipo: 'version', id: 'obs', a_mano: true });
  // Switches the edition does not allow are not offered.
  await pg.waitForFunction(() => document.querySelector('[data-seccion=funciones]') && !document.querySelector('[data-seccion=funciones] [data-funcion=sistema]'));
  await a.tocar(pg, '[data-seccion=edicion] [data-version=completo]');
  await a.esperar(() => p.config().ajustes?.version === 'completo', { que: 'the edition back' });

  await pg.waitForSelector('[data-seccion=idioma] [name=idioma]');
  await pg.select('[data-seccion=idioma] [name=idioma]', 'en');
  await pg.waitForFunction(() => document.documentElement.lang === 'en');
  assert.equal(await pg.$eval('[data-abrir=ajustes]', (e) => e.getAttribute('aria-label')), 'Settings');
  await pg.waitForFunction(() => document.querySelector('[data-superpuesta=ajustes] h2')?.textContent === 'Settings', {}, 'the settings stay open, in English');
  await pg.select('[data-seccion=idioma] [name=idioma]', '');
  await pg.waitForFunction(() => document.documentElement.lang === 'es');
  assert.deepEqual(pg.errores, []);
  await pg.close();
});

test('perfiles: un ejemplo visto e instalado, la exportación descargada y abierta de nuevo', async () => {
  const pg = await ajustes();
  await pg.waitForSelector('[data-seccion=perfiles] [data-perfil-ejemplo=oficina]');
  await a.tocar(pg, '[data-seccion=perfiles] [data-perfil-ejemplo=oficina]');
  await pg.waitForSelector('[data-seccion=perfiles] [data-perfil=instalar]');
  assert.match(await pg.$eval('.previa-perfil', (e) => e.textContent), /Oficina/);
  await pg.click('[data-perfil=instalar]');
  await a.esperar_toast(pg, 'Perfil «Oficina» instalado: 2 páginas');
  assert.ok(p.config().paginas.some((x) => x.nombre === 'Oficina'));
  await pg.waitForFunction(() => [...document.querySelectorAll('[data-pagina]')].some((e) => e.textContent === 'Oficina'));

  const carpeta = a.carpeta_temporal('kestrin-descargas-');
  await a.descargas_en(pg, carpeta);
  await pg.type('[data-seccion=perfiles] [name=nombre_perfil]', 'Copia');
  await pg.click('[data-perfil=exportar]');
  const archivo = path.join(carpeta, 'Copia.zip');
  await a.esperar(() => fs.existsSync(archivo) && fs.statSync(archivo).size > 0, { que: 'the download' });
  assert.equal(fs.readFileSync(archivo).subarray(0, 2).toString(), 'PK');

  const entrada = await pg.$('[data-seccion=perfiles] input[type=file]');
  await entrada.uploadFile(archivo);
  await pg.waitForFunction(() => /Copia/.test(document.querySelector('.previa-perfil h4')?.textContent));
  assert.equal(pg.red.de_tipo('perfil_abrir').at(-1).datos.startsWith('data:'), true);
  fs.rmSync(carpeta, { recursive: true, force: true });
  await pg.close();
});

test('archivos por encima de los límites del PC se quedan en la tablet con el texto del PC', async () => {
  const pg = await ajustes();
  const enviado = await a.elegir_archivo(pg, '[data-seccion=perfiles] input[type=file]', { nombre: 'grande.zip', tipo: 'application/zip', bytes: 20971521 });
  assert.equal(enviado, 20971521);
  await a.esperar_toast(pg, 'No se pudo abrir: El perfil pesa demasiado');
  assert.equal(pg.red.de_tipo('perfil_abrir').length, 0);
  await pg.click('.cerrar-superpuesta');

  // A picture for a button: a big photo is made smaller, a file that is no picture is refused.
  await pg.click('[data-editar]');
  await pg.click('[data-editor=nuevo-boton]');
  await pg.waitForSelector('form[data-editor=boton]');
  await pg.select('form[data-editor=boton] [name=imagen]', 'subida');
  const grande = await a.elegir_archivo(pg, 'form[data-editor=boton] input[type=file]', { nombre: 'foto.png', tipo: 'image/png', png: 1400 });
  assert.ok(grande > 1048576, `the picture is big (${grande} bytes)`);
  await a.esperar(() => pg.red.de_tipo('subir_icono').length === 1, { que: 'the upload' });
  const subida = pg.red.de_tipo('subir_icono')[0];
  assert.match(subida.id, /^b[0-9a-f]{8}$/);
  assert.ok(subida.datos.startsWith('data:image/jpeg;base64,'));
  assert.ok((subida.datos.length - 23) * 0.75 <= 1048576, 'under the PC limit');
  await a.elegir_archivo(pg, 'form[data-editor=boton] input[type=file]', { nombre: 'falsa.png', tipo: 'image/png', bytes: 2 * 1048576 });
  await a.esperar_toast(pg, 'Solo valen imágenes PNG, JPG o WEBP');
  assert.equal(pg.red.de_tipo('subir_icono').length, 1);
  await pg.click('form[data-editor=boton] .cerrar-superpuesta');
  await pg.click('[data-editor=salir]');
  await pg.waitForFunction(() => !document.documentElement.dataset.modo);

  // A sound over 5 MB.
  const indice = p.config().paginas.findIndex((x) => x.tipo === 'sonidos');
  await pg.click(`[data-pagina="${indice}"]`);
  await pg.waitForSelector('.vista-sonidos input[type=file]');
  await a.elegir_archivo(pg, '.vista-sonidos input[type=file]', { nombre: 'largo.mp3', tipo: 'audio/mpeg', bytes: 5242881 });
  await a.esperar_toast(pg, 'El sonido pesa más de 5 MB');
  assert.equal(pg.red.de_tipo('sonido_subir').length, 0);
  await pg.close();
});

test('otra tablet se empareja con el enlace de un solo uso; Twitch se conecta desde aquí también', async () => {
  const pg = await ajustes();
  await a.tocar(pg, '[data-seccion=twitch] [data-twitch=conectar]');
  await a.esperar(() => pg.red.de_tipo('twitch_conectar').length === 1, { que: 'the Twitch sign-in request' });
  await a.tocar(pg, '[data-seccion=tablets] [data-pase]');
  await pg.waitForSelector('[data-seccion=tablets] .enlace');
  const enlaces = await pg.$$eval('[data-seccion=tablets] .enlace', (l) => l.map((e) => e.textContent));
  assert.ok(enlaces.length >= 1);
  const enlace = new URL(enlaces.at(-1));
  assert.match(enlace.searchParams.get('pase'), /^[A-Za-z0-9_-]{12}$/);
  const otra = await b.createBrowserContext();
  const pg2 = await a.abrir_panel(otra, p, { ruta: '/?pase=' + enlace.searchParams.get('pase') });
  await a.esperar_conexion(pg2, 'conectado');
  assert.equal(await pg2.evaluate(() => localStorage.getItem('kestrin_clave')), clave);
  await otra.close();
  await pg.close();
});

// Test helpers for the panel: the real program started as a test instance in
// a fresh program folder (as the C++ tests do it), and a headless Chromium.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const AQUI = path.dirname(fileURLToPath(import.meta.url));
export const RAIZ = path.resolve(AQUI, '..', '..');
export const BINARIO = process.env.KESTRIN_BINARIO || path.join(RAIZ, 'build', 'kestrin');
export const DATOS = process.env.KESTRIN_DATOS || path.join(RAIZ, 'datos');
export const ARTEFACTOS = process.env.KESTRIN_ARTEFACTOS || path.join(path.dirname(BINARIO), 'artefactos', 'panel');

export function carpeta_temporal(prefijo = 'kestrin-panel-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefijo));
}

function libre(puerto) {
  return new Promise((resolver) => {
    const s = net.createServer();
    s.once('error', () => resolver(false));
    s.listen({ port: puerto, host: '0.0.0.0', exclusive: true }, () => s.close(() => resolver(true)));
  });
}

// A port N such that N, N+1 and N+2 are free right now.
export async function puertos_libres() {
  for (let i = 0; i < 500; i++) {
    // Below the kernel's ephemeral range (32768–60999), where outgoing connections take theirs.
    const n = 10000 + Math.floor(Math.random() * 22000);
    if ((await libre(n)) && (await libre(n + 1)) && (await libre(n + 2))) return n;
  }
  throw new Error('No hay puertos libres');
}

export function chromium() {
  for (const nombre of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const p = path.join(dir, nombre);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  return null;
}

const espera = (ms) => new Promise((r) => setTimeout(r, ms));

export async function esperar(condicion, { limite = 10000, cada = 25, que = 'la condición' } = {}) {
  const fin = Date.now() + limite;
  for (;;) {
    const r = await condicion();
    if (r) return r;
    if (Date.now() > fin) throw new Error(`Tiempo agotado esperando ${que}`);
    await espera(cada);
  }
}

// The real kestrin, copied with the data files into a fresh program folder.
export class Programa {
  static async crear() {
    const p = new Programa();
    p.puerto = await puertos_libres();
    return p;
  }

  constructor() {
    this.carpeta = carpeta_temporal();
    fs.copyFileSync(BINARIO, path.join(this.carpeta, 'kestrin'));
    fs.chmodSync(path.join(this.carpeta, 'kestrin'), 0o755);
    fs.cpSync(DATOS, this.carpeta, { recursive: true });
    fs.mkdirSync(path.join(this.carpeta, 'casa'), { recursive: true });
    fs.mkdirSync(path.join(this.carpeta, 'falsa'), { recursive: true });
    this.hijo = null;
    this.inicio_log = 0;
    this.entorno = {};
  }

  ruta(...partes) {
    return path.join(this.carpeta, ...partes);
  }

  get url() {
    return `http://127.0.0.1:${this.puerto}`;
  }

  log() {
    try {
      return fs.readFileSync(this.ruta('logs', 'servidor.log'), 'utf8');
    } catch {
      return '';
    }
  }

  estado_falso(estado) {
    fs.writeFileSync(this.ruta('falsa', 'estado.json'), JSON.stringify(estado));
  }

  acciones() {
    let t = '';
    try {
      t = fs.readFileSync(this.ruta('falsa', 'acciones.jsonl'), 'utf8');
    } catch {}
    return t.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  config() {
    return JSON.parse(fs.readFileSync(this.ruta('config.json'), 'utf8'));
  }

  escribir_config(doc) {
    fs.writeFileSync(this.ruta('config.json'), JSON.stringify(doc, null, 2) + '\n');
  }

  async arrancar() {
    const casa = this.ruta('casa');
    const env = {
      ...process.env,
      KESTRIN_PRUEBA: String(this.puerto),
      KESTRIN_PLATAFORMA: 'falsa',
      KESTRIN_PLATAFORMA_FALSA: this.ruta('falsa'),
      HOME: casa,
      LOCALAPPDATA: path.join(casa, 'local'),
      APPDATA: path.join(casa, 'roaming'),
      ...this.entorno,
    };
    this.inicio_log = this.log().length;
    this.hijo = spawn(this.ruta('kestrin'), [], { cwd: this.carpeta, env, stdio: 'ignore' });
    this.fin = new Promise((r) => this.hijo.once('exit', (codigo, senal) => r(codigo ?? 128)));
    await this.esperar_en_log('arrancado');
    await this.esperar_en_log('Arrancado. Redes:');
  }

  async esperar_en_log(texto, limite = 15000) {
    await esperar(() => this.log().indexOf(texto, this.inicio_log) >= 0, { limite, que: `«${texto}» en el registro` });
  }

  async parar() {
    if (!this.hijo) return;
    const h = this.hijo;
    this.hijo = null;
    h.kill('SIGTERM');
    let reloj;
    const r = await Promise.race([this.fin, new Promise((res) => { reloj = setTimeout(() => res(null), 10000); })]);
    clearTimeout(reloj);
    if (r === null) {
      h.kill('SIGKILL');
      await this.fin;
    }
  }

  async borrar() {
    await this.parar();
    fs.rmSync(this.carpeta, { recursive: true, force: true });
  }
}

// A headless Chromium with a fresh profile.
export async function navegador() {
  const { default: puppeteer } = await import('puppeteer-core');
  const perfil = carpeta_temporal('kestrin-chromium-');
  // No name but the PC's own resolves: an embed of an outside service (the
  // Twitch chat) fails here instead of reaching the internet.
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${perfil}`,
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const b = await puppeteer.launch({ executablePath: chromium(), headless: true, args, userDataDir: perfil });
  const cerrar = b.close.bind(b);
  b.close = async () => {
    await cerrar();
    fs.rmSync(perfil, { recursive: true, force: true });
  };
  return b;
}

// A page of the panel on a tablet-sized screen, with its key in storage when given.
// `antes(pagina)` runs before the panel's page is opened (fakes of the browser's own).
export async function abrir_panel(b, programa, { clave = null, ruta = '/', ancho = 1280, alto = 800, tactil = true, idioma = 'es-ES', antes = null } = {}) {
  const pagina = await b.newPage();
  // Attached before the page opens its socket, so that every frame is seen.
  pagina.red = await escuchar_socket(pagina);
  await pagina.setViewport({ width: ancho, height: alto, hasTouch: tactil, isMobile: false });
  await pagina.setExtraHTTPHeaders({ 'Accept-Language': idioma });
  await pagina.evaluateOnNewDocument((i) => {
    Object.defineProperty(navigator, 'language', { get: () => i });
  }, idioma);
  const errores = [];
  pagina.on('pageerror', (e) => errores.push(e));
  pagina.errores = errores;
  if (clave) {
    await pagina.goto(programa.url + '/panel/manifest.webmanifest');
    await pagina.evaluate((c) => localStorage.setItem('kestrin_clave', c), clave);
  }
  if (antes) await antes(pagina);
  await pagina.goto(programa.url + ruta);
  return pagina;
}

export async function conexion(pagina) {
  return pagina.evaluate(() => document.documentElement.dataset.conexion);
}

export async function esperar_conexion(pagina, valor, limite = 10000) {
  await pagina.waitForFunction((v) => document.documentElement.dataset.conexion === v, { timeout: limite }, valor);
}

export async function esperar_toast(pagina, texto, limite = 8000) {
  await pagina.waitForFunction(
    (t) => [...document.querySelectorAll('[role=status]')].some((e) => e.textContent.includes(t)),
    { timeout: limite },
    texto,
  );
}

export function captura(pagina, nombre) {
  fs.mkdirSync(ARTEFACTOS, { recursive: true });
  return pagina.screenshot({ path: path.join(ARTEFACTOS, nombre) });
}

// Runs `fn` with the browser, or says why the suite cannot run here.
export function puede_navegar() {
  if (!chromium()) return 'falta chromium';
  try {
    execFileSync(process.execPath, ['-e', "import('puppeteer-core')"], { cwd: AQUI, stdio: 'ignore' });
  } catch {
    return 'falta puppeteer-core (npm ci en tests/panel)';
  }
  if (!fs.existsSync(BINARIO)) return `falta el programa ${BINARIO}`;
  return null;
}

// Every message the page sends on its WebSocket, parsed, and the sockets it opened.
export async function escuchar_socket(pagina) {
  const cdp = await pagina.createCDPSession();
  await cdp.send('Network.enable');
  const r = { enviados: [], recibidos: [], marcas: [], sockets: 0 };
  cdp.on('Network.webSocketCreated', () => { r.sockets += 1; });
  cdp.on('Network.webSocketFrameReceived', (e) => {
    try {
      r.recibidos.push(JSON.parse(e.response.payloadData));
    } catch {}
  });
  cdp.on('Network.webSocketFrameSent', (e) => {
    try {
      const m = JSON.parse(e.response.payloadData);
      r.enviados.push(m);
      r.marcas.push({ m, t: e.timestamp * 1000 });
    } catch {}
  });
  r.de_tipo = (tipo) => r.enviados.filter((m) => m.tipo === tipo);
  r.llegados = (tipo) => r.recibidos.filter((m) => m.tipo === tipo);
  return r;
}

// Hands a message to the panel as if the PC had sent it.
export function inyectar(pagina, mensaje) {
  return pagina.evaluate(async (m) => {
    const { panel } = await import('/panel/js/app.js');
    (panel.conexion.entregar_propio || panel.conexion.entregar).call(panel.conexion, m);
  }, mensaje);
}

// From now on the panel hears messages of these types only from the test:
// what the PC sends of them (today or once it serves them) is dropped, so a
// drawing test sees exactly the message it handed over.
export function solo_inyectados(pagina, tipos) {
  return pagina.evaluate(async (l) => {
    const { panel } = await import('/panel/js/app.js');
    const c = panel.conexion;
    if (!c.entregar_propio) {
      c.entregar_propio = c.entregar;
      c.tapados = new Set();
      c.entregar = function (m) {
        if (m && this.tapados.has(m.tipo)) return;
        this.entregar_propio(m);
      };
    }
    for (const t of l) c.tapados.add(t);
  }, tipos);
}

// The configuration the panel holds now, changed by `cambio`, handed back to
// it as a fresh configuration message.
export function inyectar_config(pagina, cambio) {
  return pagina.evaluate(async (k) => {
    const { panel } = await import('/panel/js/app.js');
    const m = { ...panel.config(), ...k, tipo: 'config' };
    (panel.conexion.entregar_propio || panel.conexion.entregar).call(panel.conexion, m);
  }, cambio);
}

// Puts a made-up file into a file input and tells the page, as a pick would.
export function elegir_archivo(pagina, selector, { nombre, tipo, bytes, png = null }) {
  return pagina.evaluate(async (sel, nombre, tipo, bytes, png) => {
    let contenido;
    if (png) {
      // A picture of noise, which does not compress: big as a PNG.
      const lienzo = document.createElement('canvas');
      lienzo.width = png;
      lienzo.height = png;
      const g = lienzo.getContext('2d');
      const img = g.createImageData(png, png);
      for (let i = 0; i < img.data.length; i++) img.data[i] = (i * 2654435761) >>> 24;
      g.putImageData(img, 0, 0);
      contenido = await new Promise((r) => lienzo.toBlob(r, 'image/png'));
    } else contenido = new Uint8Array(bytes);
    const f = new File([contenido], nombre, { type: tipo });
    const dt = new DataTransfer();
    dt.items.add(f);
    const campo = document.querySelector(sel);
    campo.files = dt.files;
    campo.dispatchEvent(new Event('change', { bubbles: true }));
    return f.size;
  }, selector, nombre, tipo, bytes, png);
}

// Downloads of this page go to `carpeta`.
export async function descargas_en(pagina, carpeta) {
  const cdp = await pagina.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: carpeta });
}

// Clicks the element that matches now, in one step inside the page: views
// that redraw on every configuration cannot detach it between the lookup
// and the click.
export async function tocar(pagina, selector) {
  await pagina.waitForSelector(selector);
  await pagina.$eval(selector, (e) => e.click());
}

// Types `valor` into a form's field and submits the form, in one step inside
// the page (see `tocar`).
export async function rellenar_y_enviar(pagina, selector, valor) {
  await pagina.waitForSelector(selector);
  await pagina.$eval(selector, (e, v) => {
    e.focus();
    e.value = v;
    e.dispatchEvent(new Event('input', { bubbles: true }));
    e.form.requestSubmit();
  }, valor);
}

// Asks the connected panel for a one-time pass.
export function pedir_pase(pagina) {
  return pagina.evaluate(async () => {
    const { panel } = await import('/panel/js/app.js');
    return new Promise((resolver) => {
      const off = panel.conexion.on('pase', (m) => {
        off();
        resolver(m.pase);
      });
      panel.conexion.enviar('pedir_pase');
    });
  });
}

// A started program already paired, with these pages and settings and its
// first-run assistant done: the program's own pairing page, opened two
// seconds after start-up when no tablet has paired yet, does not mix with
// what a test does. `falso` is the fake desktop's state.
export async function programa_con(paginas, { ajustes = { version: 'pc' }, falso = null } = {}) {
  const p = await Programa.crear();
  if (falso) p.estado_falso(falso);
  await p.arrancar();
  const doc = p.config();
  doc.paginas = paginas;
  doc.ajustes = ajustes;
  doc.emparejada = true;
  doc.asistente_hecho = true;
  p.escribir_config(doc);
  return { p, clave: doc.clave };
}

// Translation of the Spanish texts of the panel and of the PC's notices into
// the tablet's language, with the same files and rules the PC uses.

function escapar(trozo) {
  return trozo.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&');
}

const PALABRA = '[\\p{L}\\p{N}_]';

// One translation file (already parsed) as its rules: the exact texts are
// looked up in the file's own object; the patterns and the words are set
// out the first time a text is not one of them (a panel's first page asks
// for exact texts only).
export function compilar(datos) {
  const bueno = datos && typeof datos === 'object' && !Array.isArray(datos);
  return { datos: bueno ? datos : {}, patrones: null, palabras: null };
}

function exacto(dic, texto) {
  if (texto.startsWith('_') || texto.includes('{}') || !Object.hasOwn(dic.datos, texto)) return undefined;
  const v = dic.datos[texto];
  return typeof v === 'string' ? v : undefined;
}

function reglas(dic) {
  if (dic.patrones) return;
  dic.patrones = [];
  dic.palabras = [];
  for (const [clave, valor] of Object.entries(dic.datos)) {
    if (typeof valor !== 'string' || !clave.includes('{}')) continue;
    // Each {} takes the fewest characters that still let the whole text match;
    // a single line break at the very end belongs to no run. The expression
    // is made the first time a text could match it: its fixed start and end.
    const trozos = clave.split('{}');
    dic.patrones.push({ trozos, re: null, plantilla: valor, inicio: trozos[0], fin: trozos[trozos.length - 1] });
  }
  const palabras = dic.datos._palabras;
  if (palabras && typeof palabras === 'object' && !Array.isArray(palabras)) {
    for (const [palabra, nueva] of Object.entries(palabras)) {
      if (!palabra || typeof nueva !== 'string') continue;
      const re = new RegExp(`(?<!${PALABRA})(${escapar(palabra)})(?!${PALABRA})`, 'giu');
      dic.palabras.push({ re, nueva });
    }
  }
}

export function rellenar(plantilla, trozos) {
  const partes = plantilla.split('{}');
  let r = partes[0];
  for (let i = 1; i < partes.length; i++) r += (trozos[i - 1] ?? '') + partes[i];
  return r;
}

function con_mayuscula(texto) {
  const letras = Array.from(texto);
  if (letras.length === 0) return texto;
  return letras[0].toUpperCase() + letras.slice(1).join('').toLowerCase();
}

export function traducir(dic, texto) {
  if (!dic || !texto) return texto;
  const v = exacto(dic, texto);
  if (v !== undefined) return v;
  reglas(dic);
  for (const p of dic.patrones) {
    if (!texto.startsWith(p.inicio) || !(texto.endsWith(p.fin) || texto.endsWith(p.fin + '\n'))) continue;
    p.re ??= new RegExp('^' + p.trozos.map(escapar).join('(.+?)') + '\\n?$', 'su');
    const m = p.re.exec(texto);
    if (m) return rellenar(p.plantilla, m.slice(1));
  }
  let r = texto;
  for (const { re, nueva } of dic.palabras) {
    r = r.replace(re, (hallado) => (/^[\p{Lu}\p{Lt}]/u.test(hallado) ? con_mayuscula(nueva) : nueva));
  }
  return r;
}

// The languages the PC knows by region, as it maps the desktop's language.
const INGLES = new Set(['', 'us', 'gb', 'au', 'ca', 'nz', 'ie', 'za', 'jm', 'bz', 'tt', 'zw', 'ph', 'hk', 'in', 'my', 'sg', 'ae']);
const ESPANOL = new Set(['', 'es', 'mx', 'gt', 'cr', 'pa', 'do', 've', 'co', 'pe', 'ar', 'ec', 'cl', 'uy', 'py', 'bo', 'sv', 'hn', 'ni', 'pr', 'us', 'cu']);

export function idioma_de_navegador(etiqueta) {
  const tag = String(etiqueta || '').toLowerCase().replace(/_/g, '-');
  const guion = tag.indexOf('-');
  const lengua = guion < 0 ? tag : tag.slice(0, guion);
  const region = guion < 0 ? '' : tag.slice(guion + 1);
  if (lengua === 'en' && INGLES.has(region)) return 'en';
  if (lengua === 'es' && ESPANOL.has(region)) return region === 'es' ? 'es' : 'es-419';
  return 'es';
}

// The settings' language when one is chosen, else the browser's.
export function elegir_idioma(ajustes, etiqueta_navegador) {
  const v = ajustes && typeof ajustes === 'object' ? ajustes.idioma : undefined;
  if (typeof v === 'string' && v !== '') return v;
  return idioma_de_navegador(etiqueta_navegador);
}

// The bytes of a translation file to its rules; a broken file translates nothing.
export function leer_archivo(bytes) {
  const b = new Uint8Array(bytes);
  if (b.length >= 3 && b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) return compilar(null);
  try {
    return compilar(JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(b)));
  } catch {
    return compilar(null);
  }
}

const cache = new Map();

// The bytes of a language's file as the PC answers (null for an error);
// those the entry page asked for before the panel's code came are taken
// once, and a request of its that failed is made again.
async function bytes_de(codigo, traer) {
  const pedir = async () => {
    const r = await traer(`/idiomas/${encodeURIComponent(codigo)}.json`);
    return r.ok ? r.arrayBuffer() : null;
  };
  const previa = globalThis.kestrin_traduccion;
  if (!previa || previa.codigo !== codigo) return pedir();
  delete globalThis.kestrin_traduccion;
  return Promise.resolve(previa.bytes).catch(pedir);
}

// The compiled file of a language code, fetched once from the PC.
export async function diccionario(codigo, traer = globalThis.fetch) {
  if (codigo === 'es') return null;
  if (!cache.has(codigo)) {
    cache.set(codigo, (async () => {
      try {
        const bytes = await bytes_de(codigo, traer);
        return bytes ? leer_archivo(bytes) : compilar(null);
      } catch {
        return compilar(null);
      }
    })());
  }
  return cache.get(codigo);
}

// "1 página" or "3 páginas": the singular text for one, the template for the rest.
export function cuantas(t, n, uno, varios) {
  return n === 1 ? t(uno) : t.f(varios, n);
}

// A translator bound to one language; `cambiar` switches it.
export function crear_traductor() {
  let dic = null;
  let codigo = 'es';
  const t = (texto) => traducir(dic, texto);
  t.idioma = () => codigo;
  // A translated template with the given values put in its {} as they are.
  t.f = (plantilla, ...valores) => rellenar(traducir(dic, plantilla), valores.map(String));
  t.cambiar = async (nuevo, traer) => {
    const d = await diccionario(nuevo, traer);
    codigo = nuevo;
    dic = d;
    return nuevo;
  };
  return t;
}

// The chosen theme as the panel applies it: CSS custom properties on the
// root, a background and text colour per button slot, and night mode.

export const COLOR_BOTON = '#2d6cdf';

// The chosen theme of a configuration message, or null for the panel's own look.
export function tema_elegido(config) {
  const elegido = config?.tema && typeof config.tema === 'object' ? config.tema : {};
  const id = typeof elegido.id === 'string' ? elegido.id : 'original';
  const temas = Array.isArray(config?.temas) ? config.temas : [];
  const t = id === 'original' ? null : temas.find((x) => x && x.id === id) || null;
  return {
    id: t ? id : 'original',
    datos: t,
    mis_colores: !!elegido.mis_colores,
    iconos: typeof elegido.iconos === 'string' && elegido.iconos ? elegido.iconos : 'normal',
  };
}

function rgb(hex) {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(String(hex || '').trim());
  if (!m) return null;
  let h = m[1];
  if (h.length === 3) h = h.split('').map((c) => c + c).join('');
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
}

function luminancia([r, g, b]) {
  const c = (x) => {
    x /= 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b);
}

export function contraste(a, b) {
  const la = luminancia(a);
  const lb = luminancia(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// The colour a CSS background shows on average over `fondo`: the mean of its
// hex colours, else its first rgb()/rgba() over `fondo`, else `fondo`.
export function color_medio(css, fondo) {
  const s = String(css ?? '');
  const hex = s.match(/#[0-9a-fA-F]{6}|#[0-9a-fA-F]{3}\b/g) || [];
  if (hex.length) {
    const l = hex.map(rgb);
    return [0, 1, 2].map((i) => l.reduce((t, c) => t + c[i], 0) / l.length);
  }
  const f = /rgba?\(([^)]+)\)/.exec(s);
  if (f) {
    const p = f[1].replace(/\//g, ',').split(',').map((x) => Number(x.trim()));
    if (p.length >= 3 && p.slice(0, 4).every(Number.isFinite)) {
      const alfa = p.length > 3 ? p[3] : 1;
      return [0, 1, 2].map((i) => p[i] * alfa + fondo[i] * (1 - alfa));
    }
  }
  return fondo;
}

const a_hex = (c) => '#' + c.map((x) => Math.round(Math.min(255, Math.max(0, x))).toString(16).padStart(2, '0')).join('').toUpperCase();

// `color` darkened step by step until it reaches `minimo` against every
// colour of `fondos`; null when darkening cannot get there.
function oscurecer(color, fondos, minimo) {
  let c = color;
  for (let i = 0; i < 120; i++) {
    if (Math.min(...fondos.map((f) => contraste(c, f))) >= minimo) return c;
    c = c.map((x) => x * 0.96);
  }
  return null;
}

function tono([r, g, b]) {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  if (max === min) return null;
  const d = max - min;
  let h;
  if (max === r) h = ((g - b) / d) % 6;
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}

// The gap between two colours' hues in degrees (0 when one has no hue).
export function distancia_tono(a, b) {
  const ta = tono(a);
  const tb = tono(b);
  if (ta === null || tb === null) return 0;
  const d = Math.abs(ta - tb) % 360;
  return Math.min(d, 360 - d);
}

const es_rojo = (c) => {
  const h = tono(c);
  return h !== null && (h >= 335 || h <= 15);
};
const es_amarillo = (c) => {
  const h = tono(c);
  return h !== null && h >= 35 && h <= 62;
};

// The pairs every theme falls back to, for dark and for light pages.
const FIJOS = {
  oscuro: { rojo: '#FF3B30', amarillo: '#FFD60A' },
  claro: { rojo: '#B3261E', amarillo: '#8F6A00' },
};
// Rings stand out from the page, the two levels from each other, and text on
// the danger colour reads.
export const MINIMOS = { anillo: 3, entre_niveles: 1.5, texto: 4.5, tono: 30 };

// The warning colours of a theme's variables (or of the panel's own look):
// yellow and red levels that show on its background and are told apart by
// hue and by lightness, and the danger button's background and text. The
// theme's own red and yellow are kept where they pass.
export function colores_aviso(vars = {}) {
  const fondo = color_medio(vars['--fondo'] || '#07080d', [20, 20, 25]);
  const claro = luminancia(fondo) > 0.5;
  const fondos = [fondo, color_medio(vars['--panel'] || '', fondo)];
  const fijo = claro ? FIJOS.claro : FIJOS.oscuro;
  const de = (nombre) => rgb(vars[nombre]);
  const rojos = [de('--alerta'), de('--aviso')].filter((c) => c && es_rojo(c)).concat([rgb(fijo.rojo)]);
  const amarillos = [de('--aviso'), de('--alerta')].filter((c) => c && es_amarillo(c)).concat([rgb(fijo.amarillo)]);
  const se_ve = (c) => Math.min(...fondos.map((f) => contraste(c, f))) >= MINIMOS.anillo;
  let par = null;
  for (const r0 of rojos) {
    for (const a0 of amarillos) {
      const amarillo = claro ? oscurecer(a0, fondos, MINIMOS.anillo) : a0;
      let rojo = claro ? oscurecer(r0, fondos, MINIMOS.anillo) : r0;
      // On a light page red, the darker of the two, goes darker still until
      // the two differ enough.
      if (claro && rojo && amarillo) rojo = oscurecer(rojo, [amarillo], MINIMOS.entre_niveles);
      if (!amarillo || !rojo) continue;
      if (se_ve(rojo) && se_ve(amarillo) && contraste(rojo, amarillo) >= MINIMOS.entre_niveles && distancia_tono(rojo, amarillo) >= MINIMOS.tono) {
        par = { rojo, amarillo };
        break;
      }
    }
    if (par) break;
  }
  if (!par) par = { rojo: rgb(fijo.rojo), amarillo: rgb(fijo.amarillo) };
  // The danger button: the red level under white or near-black text, darkened
  // under white when neither reads.
  let peligro = par.rojo;
  let sobre = [[255, 255, 255], [17, 17, 17]].find((t) => contraste(t, peligro) >= MINIMOS.texto);
  if (!sobre) {
    sobre = [255, 255, 255];
    peligro = oscurecer(peligro, [sobre], MINIMOS.texto) || [0, 0, 0];
  }
  return { rojo: a_hex(par.rojo), amarillo: a_hex(par.amarillo), peligro: a_hex(peligro), sobre_peligro: a_hex(sobre) };
}

// A legible text colour over a plain colour (dark text on light buttons);
// a page's buttons share a few colours, each worked out once.
const sobre = new Map();
export function texto_sobre(color) {
  const clave = String(color);
  let r = sobre.get(clave);
  if (r === undefined) {
    const c = rgb(color);
    const l = c ? luminancia(c) : 0;
    r = c && (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? '#111111' : '#ffffff';
    if (sobre.size > 256) sobre.clear();
    sobre.set(clave, r);
  }
  return r;
}

// Background and text of the button at `indice` of its page.
export function colores_boton(tema, boton, indice) {
  const propio = typeof boton.color === 'string' && boton.color ? boton.color : COLOR_BOTON;
  const t = tema?.datos;
  if (t && !tema.mis_colores && Array.isArray(t.botones) && t.botones.length) {
    const i = indice % t.botones.length;
    const textos = Array.isArray(t.textos_botones) ? t.textos_botones : [];
    return { fondo: String(t.botones[i]), texto: String(textos[i] || texto_sobre(t.botones[i])) };
  }
  return { fondo: propio, texto: texto_sobre(propio) };
}

// Whether night mode is on now: switched on, and the clock within its hours.
export function noche_ahora(modo, funciones, ahora) {
  if (!modo || typeof modo !== 'object' || !modo.activo) return false;
  if (funciones && funciones.modo_noche === false) return false;
  const minutos = (t) => {
    const m = /^(\d{1,2}):(\d{2})$/.exec(String(t || '').trim());
    return m ? Number(m[1]) * 60 + Number(m[2]) : null;
  };
  const desde = minutos(modo.desde);
  const hasta = minutos(modo.hasta);
  if (desde === null || hasta === null) return true;
  const n = ahora.getHours() * 60 + ahora.getMinutes();
  if (desde === hasta) return true;
  return desde < hasta ? n >= desde && n < hasta : n >= desde || n < hasta;
}

export function brillo_noche(modo) {
  const b = Number(modo?.brillo);
  return Number.isFinite(b) ? Math.min(100, Math.max(10, b)) : 40;
}

let puestas = [];

// The panel's variables its warning colours are worked out from.
const BASE = ['--fondo', '--panel', '--alerta', '--aviso'];

// The panel's own values of some variables, as its style sheet sets them on
// :root: read from the sheet's rule, which costs no style pass (asking the
// page's computed style would work out the style of the whole page there and
// then, before the grid is even drawn). None when the sheet is not readable.
let propias = null;
function variables_propias() {
  if (propias) return propias;
  for (const hoja of document.styleSheets) {
    let reglas;
    try {
      reglas = hoja.cssRules;
    } catch {
      continue;
    }
    for (const r of reglas) {
      if (r.selectorText !== ':root' || !r.style) continue;
      propias = {};
      for (const p of BASE) propias[p] = r.style.getPropertyValue(p).trim();
      return propias;
    }
  }
  return null;
}

// Puts a theme's properties on the root element (and takes the last ones off).
export function aplicar(raiz, tema) {
  for (const p of puestas) raiz.style.removeProperty(p);
  puestas = [];
  const vars = tema?.datos?.variables;
  if (vars && typeof vars === 'object') {
    for (const [k, v] of Object.entries(vars)) {
      if (!k.startsWith('--')) continue;
      raiz.style.setProperty(k, String(v));
      puestas.push(k);
    }
  }
  // Derived for the panel itself from what is in force now (the theme's or
  // the panel's own); the theme's variables stay exactly as sent.
  const del_tema = (p) => (vars && typeof vars === 'object' && p in vars ? String(vars[p]).trim() : null);
  // With none of them from the theme the panel's own colours are in force,
  // and the sheet holds their warning colours: nothing to read or work out.
  const propios = BASE.every((p) => del_tema(p) === null);
  const base = {};
  if (!propios) {
    const hoja = variables_propias();
    const css = hoja ? null : getComputedStyle(raiz);
    for (const p of BASE) base[p] = del_tema(p) ?? (hoja ? hoja[p] : css.getPropertyValue(p).trim());
  }
  const sombra = String(vars?.['--boton-sombra'] ?? '').trim();
  const derivadas = {
    // A level's ring is added to the theme's shadow, which "none" cannot join.
    '--sombra-base': sombra === 'none' ? '0 0 0 0 transparent' : 'var(--boton-sombra)',
  };
  // On the panel's own colours the style sheet holds their warning colours
  // already (a test keeps the two the same).
  if (!propios) {
    const c = colores_aviso(base);
    Object.assign(derivadas, {
      '--nivel-rojo': c.rojo,
      '--nivel-amarillo': c.amarillo,
      '--peligro': c.peligro,
      '--sobre-peligro': c.sobre_peligro,
    });
  }
  for (const [k, v] of Object.entries(derivadas)) {
    raiz.style.setProperty(k, v);
    puestas.push(k);
  }
  raiz.dataset.tema = tema?.id || 'original';
  raiz.dataset.claro = tema?.datos?.claro ? 'si' : 'no';
  raiz.dataset.iconos = tema?.iconos || 'normal';
}

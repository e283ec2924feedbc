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

// A legible text colour over a plain colour (dark text on light buttons).
export function texto_sobre(color) {
  const c = rgb(color);
  if (!c) return '#ffffff';
  const l = luminancia(c);
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? '#111111' : '#ffffff';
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
  raiz.dataset.tema = tema?.id || 'original';
  raiz.dataset.claro = tema?.datos?.claro ? 'si' : 'no';
  raiz.dataset.iconos = tema?.iconos || 'normal';
}

// A page of buttons: label, colour, icon, live value; short and long presses.
import { el, llenar, texto } from '../dom.js';
import { icono } from '../iconos.js';
import { pulsar, registro_de, clave_en_vivo, nivel, apaga, vacio, ACCIONES_TABLET } from '../botones.js';
import { colores_boton } from '../tema.js';
import { VARIANTES_TABLET, hora, fecha, cuenta_atras } from '../en_vivo.js';

export const LARGA_MS = 600;
// Live values whose text is one of a few states the PC words in Spanish:
// shown in the panel's language. Other values (a song, a program) stay as they are.
const ESTADOS = new Set(['micro', 'obs', 'no_molestar']);
const MOVER_MAX = 12;

export function crear(ctx) {
  const elemento = el('div', { class: 'rejilla-botones' });
  let caras = [];

  function presionar(boton, larga) {
    const r = pulsar(boton, larga);
    if (r.local) {
      ctx.tablet.ejecutar(r.local, boton);
      return;
    }
    if (r.confirmar) {
      const etiqueta = r.confirmar.texto || boton.texto || '';
      const pregunta = etiqueta ? ctx.t.f('¿Seguro? «{}»', etiqueta) : ctx.t('¿Seguro?');
      ctx.avisos.confirmar(pregunta, { si: ctx.t('Sí, hazlo') }).then((si) => {
        if (!si) return;
        if (ctx.conexion.enviar('boton', campos(r.mensaje)) && apaga(r.confirmar)) ctx.panel.ofrecer_cancelar_apagado();
      });
      return;
    }
    if (!ctx.conexion.enviar('boton', campos(r.mensaje))) ctx.avisos.toast(ctx.t('El PC no está conectado'));
  }

  function campos(m) {
    const { tipo, ...resto } = m;
    return resto;
  }

  // Press and hold: a long press fires once the finger stayed 600 ms.
  function atender(nodo, boton) {
    let reloj = null;
    let inicio = null;
    let disparada = false;
    const cancelar = () => {
      if (reloj !== null) clearTimeout(reloj);
      reloj = null;
      inicio = null;
      nodo.classList.remove('pulsado');
    };
    nodo.addEventListener('pointerdown', (e) => {
      if (e.button !== undefined && e.button > 0) return;
      disparada = false;
      inicio = { x: e.clientX, y: e.clientY };
      nodo.classList.add('pulsado');
      reloj = setTimeout(() => {
        reloj = null;
        disparada = true;
        nodo.classList.remove('pulsado');
        presionar(boton, true);
      }, LARGA_MS);
    });
    nodo.addEventListener('pointermove', (e) => {
      if (inicio && Math.hypot(e.clientX - inicio.x, e.clientY - inicio.y) > MOVER_MAX) cancelar();
    });
    nodo.addEventListener('pointerup', () => {
      const corta = reloj !== null;
      cancelar();
      if (corta) presionar(boton, false);
    });
    nodo.addEventListener('pointercancel', cancelar);
    nodo.addEventListener('pointerleave', cancelar);
    nodo.addEventListener('contextmenu', (e) => e.preventDefault());
    // Keyboard presses (no pointer) come as clicks of detail 0.
    nodo.addEventListener('click', (e) => {
      if (e.detail === 0 && !disparada) presionar(boton, false);
    });
  }

  function dibujar(pagina) {
    const tema = ctx.panel.tema();
    const botones = Array.isArray(pagina.botones) ? pagina.botones : [];
    caras = [];
    const nodos = botones.map((b, i) => {
      if (!b || typeof b !== 'object') return null;
      const { fondo, texto: color_texto } = colores_boton(tema, b, i);
      const etiqueta = el('span', { class: 'etiqueta' }, b.texto ?? '');
      const nodo = el('button', { type: 'button', class: 'boton', 'data-boton': b.id ?? '' }, icono(b), etiqueta);
      nodo.style.background = fondo;
      nodo.style.color = color_texto;
      const dato = b.en_vivo && typeof b.en_vivo === 'object' && !vacio(b.en_vivo.tipo) ? b.en_vivo : null;
      const temporizador = !dato && ACCIONES_TABLET.has(b.accion) && ['pomodoro', 'temporizador', 'cronometro'].includes(b.accion);
      if (dato || temporizador) {
        // Until the first reading a tile says it is loading, not that there is nothing.
        const valor = el('span', { class: 'en-vivo', 'data-en-vivo': dato ? clave_en_vivo(dato) : b.accion, 'data-estado': 'cargando', 'aria-label': ctx.t('Cargando…') }, '…');
        nodo.insertBefore(valor, etiqueta);
        nodo.classList.add('con-dato');
        caras.push({ nodo, valor, dato, boton: b });
      }
      atender(nodo, b);
      return nodo;
    });
    llenar(elemento, nodos.some(Boolean) ? nodos : el('p', { class: 'nada', 'data-pagina-vacia': '' }, ctx.t('Esta página no tiene botones. Toca ✏️ arriba para añadir el primero.')));
    actualizar_pc(ctx.panel.valores());
    actualizar_tablet();
  }

  // One attribute on the tile, and only when the level changes: a reading
  // that stays in its band restyles nothing.
  function poner_nivel(c, n) {
    if ((c.nodo.dataset.nivel ?? '') === n) return;
    if (n) c.nodo.dataset.nivel = n;
    else delete c.nodo.dataset.nivel;
  }

  // A reading on its tile: "—" with data-estado="vacio" when there is no value.
  function pintar_valor(c, t, estado = false) {
    const hay = t !== undefined && t !== null && String(t) !== '' && String(t) !== '—';
    c.valor.dataset.estado = hay ? 'valor' : 'vacio';
    c.valor.removeAttribute('aria-label');
    texto(c.valor, hay ? (estado ? ctx.t(String(t)) : String(t)) : '—');
  }

  // The PC's readings (`en_vivo` `valores`, keyed "tipo|param").
  function actualizar_pc(valores) {
    if (!valores) return;
    for (const c of caras) {
      if (!c.dato || VARIANTES_TABLET.has(c.dato.tipo)) continue;
      const v = valores[clave_en_vivo(c.dato)];
      if (!v || typeof v !== 'object') continue;
      pintar_valor(c, v.texto, ESTADOS.has(c.dato.tipo));
      poner_nivel(c, nivel(v.valor, c.dato));
    }
  }

  // The values the tablet makes itself, every second.
  function actualizar_tablet() {
    const ahora = new Date();
    const idioma = ctx.t.idioma() === 'en' ? 'en' : 'es';
    for (const c of caras) {
      if (!c.dato) {
        pintar_valor(c, ctx.tablet.cara(registro_de(c.boton, false), c.boton));
        continue;
      }
      switch (c.dato.tipo) {
        case 'hora': pintar_valor(c, hora(ahora, idioma)); break;
        case 'fecha': pintar_valor(c, fecha(ahora, idioma)); break;
        case 'cuenta_atras': pintar_valor(c, cuenta_atras(c.dato.param, ahora, ctx.t)); break;
        case 'pomodoro': pintar_valor(c, ctx.tablet.pomodoro_texto()); break;
      }
    }
  }

  return {
    elemento,
    vista: 'botones',
    mostrar: dibujar,
    ocultar() {},
    en_vivo: actualizar_pc,
    tic: actualizar_tablet,
  };
}

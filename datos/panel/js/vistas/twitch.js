// Twitch on the tablet: the device-code sign-in, the channel's state, the
// page's actions and queries (each while its switch is on), the options,
// the alerts that reach every tablet, and the chat pages.
import { el, llenar, texto } from '../dom.js';
import { vibrar } from '../avisos.js';
import { casilla, selector, campo, boton } from '../formularios.js';

export const OPCIONES = [
  ['estado', 'Estado del canal'], ['chat_escribir', 'Escribir en el chat'], ['clip', 'Clips'], ['marcador', 'Marcadores'],
  ['anuncio', 'Anuncios'], ['titulo', 'Título y categoría'], ['encuestas', 'Encuestas'], ['predicciones', 'Predicciones'],
  ['raid', 'Raids'], ['escudo', 'Modo escudo'], ['modos_chat', 'Modos del chat'], ['moderar', 'Moderar'],
  ['alertas', 'Alertas en la tablet'], ['alertas_vibrar', 'Vibrar con las alertas'],
];

export const MODOS = [['solo_emotes', 'Solo emotes'], ['solo_subs', 'Solo subs'], ['seguidores', 'Solo seguidores'], ['lento', 'Modo lento']];

const CANAL = /^[a-z0-9_]{3,25}$/;

// The address of Twitch's own chat for a channel, embedded by `anfitrion`.
export function url_chat(canal, anfitrion) {
  const c = String(canal ?? '').trim().toLowerCase().replace(/^@+/, '');
  if (!CANAL.test(c)) return null;
  return `https://www.twitch.tv/embed/${c}/chat?parent=${encodeURIComponent(anfitrion)}&darkpopout`;
}

// The alert feed's entries newer than the last one seen, oldest first.
export function alertas_nuevas(entradas, desde) {
  return (Array.isArray(entradas) ? entradas : []).filter((e) => e && typeof e.n === 'number' && e.n > desde && typeof e.texto === 'string');
}

// The sign-in block: the button, then the code to type at Twitch. `codigo`
// is null, {esperando: true}, or the PC's {codigo, url}.
export function bloque_conectar(ctx, t, codigo, al_pulsar) {
  return el('section', { class: 'bloque-obs', 'data-twitch-bloque': 'conectar' }, el('h3', {}, ctx.t('Conecta tu cuenta de Twitch')),
    t.app ? el('p', { class: 'nota' }, ctx.t('Te daré un código para escribir en la web de Twitch.'))
      : el('p', { class: 'nota' }, ctx.t('Falta el Client ID de Kestrin en Twitch (lo pone el desarrollador)')),
    boton('💜 ' + ctx.t('Conectar con Twitch'), al_pulsar, { 'data-twitch': 'conectar' }),
    !codigo ? null : codigo.esperando ? el('p', { class: 'nota' }, ctx.t('Pidiendo el código…'))
      : el('div', { class: 'codigo-twitch', 'data-twitch': 'codigo' },
        el('p', {}, ctx.t('Abre esta dirección y escribe el código:')),
        el('p', {}, /^https:\/\//.test(codigo.url)
          ? el('a', { href: codigo.url, target: '_blank', rel: 'noopener noreferrer', class: 'enlace' }, codigo.url)
          : el('span', { class: 'enlace' }, codigo.url)),
        el('p', { class: 'codigo' }, codigo.codigo),
        el('p', { class: 'nota' }, ctx.t('Esperando a que lo confirmes en Twitch…'))));
}

// The state of a sign-in asked for from one view, as the PC's messages move it.
export function codigo_tras(codigo, m) {
  if (m.tipo === 'aviso') return codigo && codigo.esperando ? null : codigo;
  if (typeof m.codigo === 'string' && m.codigo) return { codigo: m.codigo, url: typeof m.url === 'string' ? m.url : '' };
  if (typeof m.listo === 'string' || typeof m.fallo === 'string') return null;
  return codigo;
}

// The alerts the tablet was told of (newest first), for every view, and the
// outcome of a sign-in, which reaches every tablet.
export function crear_alertas(ctx) {
  const lista = [];
  const oyentes = new Set();
  ctx.conexion.on('twitch_codigo', (m) => {
    if (typeof m.listo === 'string') ctx.avisos.toast('💜 ' + (m.listo ? ctx.t.f('Twitch conectado: {}', m.listo) : ctx.t('Twitch conectado')));
    else if (typeof m.fallo === 'string') ctx.avisos.toast(ctx.t(m.fallo), { duracion: 8000 });
  });
  ctx.conexion.on('twitch_evento', (m) => {
    const texto_a = String(m.texto ?? '');
    if (!texto_a) return;
    lista.unshift({ clase: String(m.clase ?? ''), texto: texto_a, hora: new Date() });
    lista.length = Math.min(lista.length, 30);
    ctx.avisos.toast('💜 ' + texto_a, { duracion: 7000 });
    if (m.vibrar) vibrar([150, 80, 150]);
    for (const fn of oyentes) fn();
  });
  return {
    elemento: el('div'),
    vista: null,
    mostrar() {},
    ocultar() {},
    lista: () => lista,
    al_cambiar: (fn) => {
      oyentes.add(fn);
      return () => oyentes.delete(fn);
    },
  };
}

export function crear(ctx) {
  let mostrada = false;
  let codigo = null;
  let estado = null;
  let modos = null;
  let categorias = [];
  let prediccion;
  let ver_opciones = false;
  let sonidos = null;
  const elemento = el('div', { class: 'vista-twitch' });
  const alertas = ctx.panel.vista('twitch_alertas');
  alertas.al_cambiar(() => mostrada && pintar_alertas());
  const zona_alertas = el('div', { class: 'lista-alertas' });

  const tw = () => {
    const t = ctx.panel.config()?.twitch;
    return t && typeof t === 'object' ? t : {};
  };
  const op = () => (tw().opciones && typeof tw().opciones === 'object' ? tw().opciones : {});
  const pedir = (accion, campos = {}) => ctx.conexion.enviar('twitch', { accion, ...campos });

  function bloque(clase, titulo, ...hijos) {
    return el('section', { class: 'bloque-obs', 'data-twitch-bloque': clase }, el('h3', {}, titulo), ...hijos);
  }

  function pintar_alertas() {
    const l = alertas.lista();
    llenar(zona_alertas, l.length ? l.map((a) => el('div', { class: 'aviso-pc', 'data-alerta': a.clase },
      el('span', { class: 'hora' }, a.hora.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' })), ' ', String(a.texto)))
      : el('p', { class: 'nada' }, ctx.t('Aún no ha llegado ninguna alerta')));
  }

  function pintar() {
    if (!mostrada) return;
    const t = tw();
    const partes = [];
    if (!t.conectada) {
      partes.push(bloque_conectar(ctx, t, codigo, () => {
        if (!ctx.conexion.enviar('twitch_conectar')) return;
        codigo = { esperando: true };
        pintar();
      }));
    } else {
      partes.push(el('div', { class: 'cabeza-twitch' },
        el('span', { class: 'nombre' }, '💜 ', String(t.nombre || t.login || '')),
        boton('⚙️ ' + ctx.t('Opciones'), () => { ver_opciones = !ver_opciones; if (ver_opciones) ctx.conexion.enviar('sonidos'); pintar(); }, { 'data-twitch': 'opciones' }),
        boton(ctx.t('Desconectar'), async () => {
          if (await ctx.avisos.confirmar(ctx.t('¿Desconectar la cuenta de Twitch de este PC?'), { si: ctx.t('Desconectar') })) ctx.conexion.enviar('twitch_desconectar');
        }, { 'data-twitch': 'desconectar' })));
      if (ver_opciones) partes.push(pintar_opciones());
      const o = op();
      if (o.estado !== false) partes.push(pintar_estado());
      partes.push(pintar_acciones(o));
      if (o.titulo !== false) partes.push(pintar_titulo());
      if (o.encuestas !== false) partes.push(pintar_encuesta());
      if (o.predicciones !== false) partes.push(pintar_prediccion());
      if (o.modos_chat !== false) partes.push(pintar_modos());
      if (o.moderar !== false || o.raid !== false) partes.push(pintar_moderar(o));
      if (o.chat_escribir !== false) partes.push(pintar_escribir());
    }
    partes.push(bloque('alertas', ctx.t('Alertas'), zona_alertas));
    pintar_alertas();
    llenar(elemento, partes);
  }

  function pintar_opciones() {
    const t = tw();
    const o = op();
    const l = el('div', { class: 'lista-casillas' }, OPCIONES.map(([k, nombre]) => {
      const c = casilla(ctx.t(nombre), { 'data-twitch-opcion': k });
      c.caja.checked = o[k] !== false;
      c.caja.addEventListener('change', () => ctx.conexion.enviar('twitch_opciones', { opciones: { [k]: c.caja.checked } }));
      return c;
    }));
    const nombres = (sonidos || []).map((s) => [s, s]);
    const actual = typeof t.sonido_alerta === 'string' ? t.sonido_alerta : '';
    if (actual && !nombres.some(([k]) => k === actual)) nombres.push([actual, actual]);
    const sonido = selector([['', ctx.t('Sin sonido')], ...nombres], actual, { name: 'sonido_alerta' });
    sonido.addEventListener('change', () => ctx.conexion.enviar('twitch_opciones', { sonido_alerta: sonido.value }));
    const donde = selector([['tablet', ctx.t('En la tablet')], ['pc', ctx.t('En el PC')]], t.donde_chat === 'pc' ? 'pc' : 'tablet', { name: 'donde_chat' });
    donde.addEventListener('change', () => ctx.conexion.enviar('twitch_opciones', { donde_chat: donde.value }));
    return bloque('opciones', ctx.t('Opciones de Twitch'), l, el('div', { class: 'form-linea' }, campo(ctx.t('Sonido de las alertas en el PC'), sonido), campo(ctx.t('Dónde se ve el chat'), donde)));
  }

  function pintar_estado() {
    const e = estado;
    const cuerpo = !e ? el('p', { class: 'nota' }, ctx.t('Cargando…')) : el('div', { class: 'datos-obs' },
      el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, ctx.t('Estado')), el('span', { class: 'cifra' }, e.en_vivo ? '🔴 ' + ctx.t('En directo') : ctx.t('Sin emitir'))),
      e.en_vivo ? el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, ctx.t('Espectadores')), el('span', { class: 'cifra' }, String(e.espectadores ?? 0))) : null,
      el('div', { class: 'dato-obs' }, el('span', { class: 'nota' }, ctx.t('Seguidores')), el('span', { class: 'cifra' }, e.seguidores === null || e.seguidores === undefined ? '—' : String(e.seguidores))),
      el('div', { class: 'dato-obs ancho' }, el('span', { class: 'nota' }, ctx.t('Título')), el('span', {}, String(e.titulo ?? ''))),
      el('div', { class: 'dato-obs ancho' }, el('span', { class: 'nota' }, ctx.t('Categoría')), el('span', {}, String(e.categoria ?? ''))));
    return bloque('estado', ctx.t('Canal'), cuerpo, boton('🔄 ' + ctx.t('Actualizar'), () => pedir('estado'), { 'data-twitch-accion': 'estado' }));
  }

  function pintar_acciones(o) {
    const b = [];
    if (o.clip !== false) b.push(boton('🎬 Clip', () => pedir('clip'), { 'data-twitch-accion': 'clip' }));
    if (o.marcador !== false) b.push(boton('📍 ' + ctx.t('Marcador'), () => pedir('marcador', { texto: '' }), { 'data-twitch-accion': 'marcador' }));
    if (o.anuncio !== false) {
      const s = selector([30, 60, 90, 120, 150, 180].map((n) => [n, `${n} s`]), 30, { 'aria-label': ctx.t('Duración del anuncio') });
      b.push(el('span', { class: 'form-linea' }, s, boton('📺 ' + ctx.t('Anuncio'), () => pedir('anuncio', { segundos: Number(s.value) }), { 'data-twitch-accion': 'anuncio' })));
    }
    if (o.escudo !== false) b.push(boton('🛡️ ' + ctx.t('Modo escudo'), () => pedir('escudo'), { 'data-twitch-accion': 'escudo' }));
    return bloque('acciones', ctx.t('Acciones'), el('div', { class: 'herramientas' }, b));
  }

  function pintar_titulo() {
    const titulo = el('input', { type: 'text', maxlength: 140, name: 'titulo', 'aria-label': ctx.t('Título') });
    if (estado && typeof estado.titulo === 'string') titulo.value = estado.titulo;
    const buscar = el('input', { type: 'search', name: 'categoria', placeholder: ctx.t('Buscar categoría'), 'aria-label': ctx.t('Buscar categoría') });
    const elegir = selector([['', ctx.t('Sin cambiar la categoría')], ...categorias.map((c) => [String(c.id ?? ''), String(c.nombre ?? '')])], '', { name: 'categoria_id' });
    return bloque('titulo', ctx.t('Título y categoría'),
      campo(ctx.t('Título'), titulo),
      el('form', { class: 'form-linea', on: { submit: (e) => {
        e.preventDefault();
        if (buscar.value.trim()) pedir('categorias', { texto: buscar.value.trim() });
      } } }, buscar, el('button', { type: 'submit', class: 'herramienta' }, '🔍')),
      campo(ctx.t('Categoría'), elegir),
      boton('✅ ' + ctx.t('Cambiar'), () => {
        const campos = { titulo: titulo.value };
        if (elegir.value) campos.categoria_id = elegir.value;
        pedir('titulo', campos);
      }, { 'data-twitch-accion': 'titulo' }));
  }

  function opciones_editables(n, nombre) {
    return Array.from({ length: n }, (_, i) => el('input', { type: 'text', maxlength: 25, 'data-opcion': i, placeholder: ctx.t.f('Opción {}', i + 1), 'aria-label': nombre }));
  }

  function pintar_encuesta() {
    const titulo = el('input', { type: 'text', maxlength: 60, placeholder: ctx.t('Pregunta'), 'aria-label': ctx.t('Pregunta') });
    const ops = opciones_editables(5, ctx.t('Opción'));
    const segundos = selector([[60, '1 min'], [120, '2 min'], [300, '5 min'], [600, '10 min']], 60, { 'aria-label': ctx.t('Duración') });
    return bloque('encuesta', ctx.t('Encuesta'), titulo, el('div', { class: 'opciones-encuesta' }, ops), segundos,
      el('div', { class: 'herramientas' },
        boton('📊 ' + ctx.t('Empezar encuesta'), () => pedir('encuesta', { titulo: titulo.value, opciones: ops.map((o) => o.value.trim()).filter(Boolean), segundos: Number(segundos.value) }), { 'data-twitch-accion': 'encuesta' }),
        boton('⏹️ ' + ctx.t('Terminar encuesta'), () => pedir('terminar_encuesta'), { 'data-twitch-accion': 'terminar_encuesta' })));
  }

  function pintar_prediccion() {
    const titulo = el('input', { type: 'text', maxlength: 45, placeholder: ctx.t('Pregunta'), 'aria-label': ctx.t('Pregunta') });
    const ops = opciones_editables(2, ctx.t('Opción'));
    const segundos = selector([[60, '1 min'], [120, '2 min'], [300, '5 min'], [600, '10 min']], 120, { 'aria-label': ctx.t('Duración') });
    const partes = [titulo, el('div', { class: 'opciones-encuesta' }, ops), segundos,
      el('div', { class: 'herramientas' },
        boton('🔮 ' + ctx.t('Empezar predicción'), () => pedir('prediccion', { titulo: titulo.value, opciones: ops.map((o) => o.value.trim()).filter(Boolean), segundos: Number(segundos.value) }), { 'data-twitch-accion': 'prediccion' }),
        boton('🔄 ' + ctx.t('Ver la predicción abierta'), () => pedir('prediccion_actual'), { 'data-twitch-accion': 'prediccion_actual' }))];
    if (prediccion === null) partes.push(el('p', { class: 'nota' }, ctx.t('No hay ninguna predicción abierta')));
    else if (prediccion && typeof prediccion === 'object') {
      const id = String(prediccion.id ?? '');
      const opciones = Array.isArray(prediccion.opciones) ? prediccion.opciones : [];
      partes.push(el('div', { class: 'prediccion', 'data-prediccion': id },
        el('p', {}, el('strong', {}, String(prediccion.titulo ?? '')), ' · ', prediccion.estado === 'LOCKED' ? ctx.t('bloqueada') : ctx.t('abierta')),
        el('div', { class: 'herramientas' },
          prediccion.estado !== 'LOCKED' ? boton('🔒 ' + ctx.t('Bloquear'), () => pedir('cerrar_prediccion', { id, como: 'bloquear' })) : null,
          boton('↩️ ' + ctx.t('Cancelar'), () => pedir('cerrar_prediccion', { id, como: 'cancelar' })),
          ...opciones.map((o) => boton('🏆 ' + String(o?.titulo ?? ''), () => pedir('cerrar_prediccion', { id, como: 'resolver', ganadora: String(o?.id ?? '') }))))));
    }
    return bloque('prediccion', ctx.t('Predicción'), ...partes);
  }

  function pintar_modos() {
    return bloque('modos', ctx.t('Modos del chat'),
      modos ? el('div', { class: 'lista-casillas' }, MODOS.map(([k, nombre]) => {
        const c = casilla(ctx.t(nombre), { 'data-modo-chat': k });
        c.caja.checked = !!modos[k];
        c.caja.addEventListener('change', () => pedir('modo_chat', { modo: k, encender: c.caja.checked }));
        return c;
      })) : el('p', { class: 'nota' }, ctx.t('Cargando…')),
      boton('🔄 ' + ctx.t('Actualizar'), () => pedir('modos_chat'), { 'data-twitch-accion': 'modos_chat' }));
  }

  function pintar_moderar(o) {
    const partes = [];
    if (o.raid !== false) {
      const canal = el('input', { type: 'text', maxlength: 25, placeholder: ctx.t('canal'), 'aria-label': ctx.t('Canal') });
      partes.push(el('form', { class: 'form-linea', on: { submit: async (e) => {
        e.preventDefault();
        const c = canal.value.trim();
        if (c && (await ctx.avisos.confirmar(ctx.t.f('¿Hacer raid a {}?', c), { si: ctx.t('Sí, raid') }))) pedir('raid', { canal: c });
      } } }, canal, el('button', { type: 'submit', class: 'herramienta', 'data-twitch-accion': 'raid' }, '🚀 Raid')));
    }
    if (o.moderar !== false) {
      const usuario = el('input', { type: 'text', maxlength: 30, placeholder: ctx.t('id del usuario'), 'aria-label': ctx.t('Usuario') });
      const tiempo = selector([[0, ctx.t('Expulsar para siempre')], [60, '1 min'], [600, '10 min'], [3600, '1 h'], [86400, '1 día']], 600, { 'aria-label': ctx.t('Duración') });
      partes.push(el('form', { class: 'form-linea', on: { submit: async (e) => {
        e.preventDefault();
        const u = usuario.value.trim();
        if (u && (await ctx.avisos.confirmar(ctx.t.f('¿Moderar a {}?', u), { si: ctx.t('Sí') }))) pedir('moderar', { usuario_id: u, segundos: Number(tiempo.value) });
      } } }, usuario, tiempo, el('button', { type: 'submit', class: 'herramienta', 'data-twitch-accion': 'moderar' }, '🔨 ' + ctx.t('Moderar'))));
    }
    return bloque('moderar', ctx.t('Raid y moderación'), ...partes);
  }

  function pintar_escribir() {
    const msg = el('input', { type: 'text', maxlength: 500, name: 'mensaje_chat', placeholder: ctx.t('Escribe en tu chat'), 'aria-label': ctx.t('Mensaje') });
    return bloque('escribir', 'Chat', el('form', { class: 'form-linea', on: { submit: (e) => {
      e.preventDefault();
      if (msg.value.trim() && pedir('escribir', { texto: msg.value })) msg.value = '';
    } } }, msg, el('button', { type: 'submit', class: 'herramienta', 'data-twitch-accion': 'escribir' }, '💬 ' + ctx.t('Enviar'))));
  }

  ctx.conexion.on('twitch_codigo', (m) => {
    codigo = codigo_tras(codigo, m);
    pintar();
  });
  ctx.conexion.on('twitch_datos', (m) => {
    switch (m.que) {
      case 'estado': estado = m.datos && typeof m.datos === 'object' ? m.datos : null; break;
      case 'modos_chat': modos = m.datos && typeof m.datos === 'object' ? m.datos : null; break;
      case 'categorias': categorias = Array.isArray(m.datos) ? m.datos.filter((c) => c && typeof c === 'object') : []; break;
      case 'prediccion_actual': prediccion = m.datos && typeof m.datos === 'object' ? m.datos : null; break;
      default: return;
    }
    pintar();
  });
  // A sign-in that could not start is answered by a notice alone.
  ctx.conexion.on('aviso', (m) => {
    const antes = codigo;
    codigo = codigo_tras(codigo, m);
    if (codigo !== antes) pintar();
  });
  ctx.conexion.on('sonidos', (m) => {
    sonidos = (Array.isArray(m.lista) ? m.lista : []).map((s) => s && s.archivo).filter((x) => typeof x === 'string');
    if (ver_opciones) pintar();
  });
  let conectada = false;
  const pedir_datos = () => {
    if (op().estado !== false) pedir('estado');
    if (op().modos_chat !== false) pedir('modos_chat');
  };
  ctx.conexion.on('config', () => {
    if (!mostrada) return;
    // Just signed in: the channel's state comes along.
    if (tw().conectada && !conectada) pedir_datos();
    conectada = !!tw().conectada;
    setTimeout(pintar, 0);
  });

  return {
    elemento,
    vista: 'twitch',
    mostrar() {
      mostrada = true;
      conectada = !!tw().conectada;
      pintar();
      if (conectada) pedir_datos();
    },
    ocultar() {
      mostrada = false;
    },
  };
}

// A chat page: Twitch's own chat for the page's channel, loaded only while
// the page is on screen; or, when the chat belongs on the PC, the button
// that opens it there.
export function crear_chat(ctx) {
  let pagina = null;
  const elemento = el('div', { class: 'vista-chat' });

  function pintar() {
    const canal = typeof pagina?.canal === 'string' ? pagina.canal : '';
    const en_pc = ctx.panel.config()?.twitch?.donde_chat === 'pc';
    const abrir_pc = boton('🖥️ ' + ctx.t('Abrir el chat en el PC'), () => ctx.conexion.enviar('twitch_chat_pc', { canal }), { 'data-chat': 'pc' });
    const url = url_chat(canal, location.hostname);
    if (!url) {
      llenar(elemento, el('p', { class: 'nada' }, ctx.t('Pon el canal de esta página en ✏️ (editar).')));
      return;
    }
    if (en_pc) {
      llenar(elemento, el('p', { class: 'nada' }, ctx.t('El chat se ve en el PC.')), abrir_pc);
      return;
    }
    const marco = el('iframe', { class: 'chat-twitch', src: url, title: ctx.t('Chat de Twitch'), 'data-chat': 'tablet', referrerpolicy: 'origin' });
    const falla = el('p', { class: 'nada', 'data-chat-falla': '', hidden: true }, ctx.t('No se puede mostrar el chat: la tablet no llega a Twitch. Puedes abrirlo en el PC.'));
    llenar(elemento, el('div', { class: 'herramientas' }, abrir_pc), falla, marco);
    // A frame that cannot load shows the browser's broken page and tells the
    // page nothing: a look at Twitch itself says whether it is reachable.
    const esta = pagina;
    fetch(new URL(url).origin + '/favicon.ico', { mode: 'no-cors', cache: 'no-store', credentials: 'omit' }).catch(() => {
      if (pagina !== esta || !marco.isConnected) return;
      marco.hidden = true;
      falla.hidden = false;
    });
  }

  return {
    elemento,
    vista: 'chat',
    mostrar(p) {
      pagina = p;
      pintar();
    },
    // The embed goes with the page: nothing of Twitch stays loaded.
    ocultar() {
      llenar(elemento);
    },
  };
}

// The button actions that run on the tablet, not on the PC: the pomodoro,
// countdowns, stopwatches and the task and AI-usage views.
import { Pomodoro, Temporizador, Cronometro, reloj_texto } from './temporizadores.js';
import { vibrar, pitar } from './avisos.js';

const FIN = {
  trabajo: 'Fin del trabajo: toca descansar',
  descanso: 'Fin del descanso: a trabajar',
  largo: 'Fin del descanso largo: pomodoro terminado',
};

export function crear_tablet(ctx) {
  const pomodoro = new Pomodoro();
  const temporizadores = new Map();
  const cronometros = new Map();
  let ajustes_pomodoro = {};

  function configurar(config) {
    ajustes_pomodoro = config?.ajustes?.pomodoro || {};
    if (!pomodoro.activo()) pomodoro.configurar(ajustes_pomodoro);
  }

  function al_terminar_pomodoro(fin) {
    const a = ajustes_pomodoro;
    const texto = ctx.t(FIN[fin.termina]);
    ctx.avisos.toast('🍅 ' + texto, { duracion: 8000 });
    if (a.sonido !== false) pitar();
    if (a.vibrar !== false) vibrar();
    if (a.aviso_pc) ctx.conexion.enviar('aviso_windows', { titulo: 'Pomodoro', texto });
  }

  function ejecutar(registro, boton) {
    const ahora = Date.now();
    switch (registro.accion) {
      case 'pomodoro':
        if (!pomodoro.activo()) pomodoro.configurar(ajustes_pomodoro);
        pomodoro.pulsar(ahora);
        break;
      case 'temporizador': {
        const clave = boton.id;
        let t = temporizadores.get(clave);
        if (!t || (!t.activo() && t.valor !== registro.valor)) {
          t = new Temporizador(registro.valor);
          t.valor = registro.valor;
          t.nombre = registro.texto || boton.texto || '';
          temporizadores.set(clave, t);
        }
        t.pulsar(ahora);
        break;
      }
      case 'cronometro': {
        const clave = boton.id;
        if (!cronometros.has(clave)) {
          const c = new Cronometro();
          c.nombre = registro.texto || boton.texto || '';
          cronometros.set(clave, c);
        }
        cronometros.get(clave).pulsar(ahora);
        break;
      }
      case 'panel_procesos':
        ctx.panel.abrir('procesos');
        break;
      case 'uso_claude':
        ctx.panel.abrir('uso_ia');
        break;
    }
    ctx.panel.refrescar_tablet();
  }

  // One second of the tablet's clocks; the ends of periods are announced.
  function tic() {
    const ahora = Date.now();
    for (const fin of pomodoro.avanzar(ahora)) al_terminar_pomodoro(fin);
    for (const t of temporizadores.values()) {
      for (const _ of t.avanzar(ahora)) {
        ctx.avisos.toast('⏲️ ' + ctx.t('Temporizador terminado') + (t.nombre ? ': ' + t.nombre : ''), { duracion: 8000 });
        pitar();
        vibrar();
      }
    }
  }

  // What a timer button shows on its face, or null.
  function cara(registro, boton) {
    const ahora = Date.now();
    switch (registro.accion) {
      case 'pomodoro':
        return pomodoro_texto(ahora);
      case 'temporizador': {
        const t = temporizadores.get(boton.id);
        return t ? reloj_texto(t.restante_ms(ahora)) : reloj_texto(new Temporizador(registro.valor).largo);
      }
      case 'cronometro': {
        const c = cronometros.get(boton.id);
        return reloj_texto(c ? c.transcurrido_ms(ahora) : 0);
      }
    }
    return null;
  }

  function pomodoro_texto(ahora = Date.now()) {
    const icono = { parado: '🍅', trabajo: '🍅', descanso: '☕', largo: '🌴' }[pomodoro.fase];
    const pausa = pomodoro.pausado ? ' ⏸' : '';
    const ronda = pomodoro.activo() ? ` · ${pomodoro.ronda}/${pomodoro.rondas}` : '';
    return `${icono} ${reloj_texto(pomodoro.restante_ms(ahora))}${ronda}${pausa}`;
  }

  function activos() {
    const r = [];
    if (pomodoro.activo()) r.push({ tipo: 'pomodoro', nombre: 'Pomodoro', texto: pomodoro_texto(), reiniciar: () => pomodoro.reiniciar() });
    for (const [id, t] of temporizadores) if (t.activo()) r.push({ tipo: 'temporizador', nombre: t.nombre, texto: reloj_texto(t.restante_ms(Date.now())), reiniciar: () => t.reiniciar(), id });
    for (const [id, c] of cronometros) if (c.activo()) r.push({ tipo: 'cronometro', nombre: c.nombre, texto: reloj_texto(c.transcurrido_ms(Date.now())), reiniciar: () => c.reiniciar(), id });
    return r;
  }

  return { configurar, ejecutar, tic, cara, pomodoro_texto, activos, pomodoro };
}

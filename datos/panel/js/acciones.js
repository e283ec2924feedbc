// What a button can do, as the page editor offers it: the actions with their
// labels, the feature switch each one needs, and the kind of value it takes.
// The PC validates every saved action again; these tables only shape the form.

// kind of `valor`: 'texto' free text, 'largo' a long text (prompts, commands),
// 'ninguno' no value, 'sistema' | 'twitch' | 'frase' a choice, 'minutos' a
// countdown length, 'programa' a program or file, 'escena' | 'micro' an OBS name.
export const ACCIONES = [
  { id: 'web', nombre: 'Abrir una web', valor: 'texto', pista: 'https://…' },
  { id: 'abrir', nombre: 'Abrir un programa, archivo o carpeta', valor: 'programa' },
  { id: 'enfocar', nombre: 'Traer un programa al frente', valor: 'programa', pista: 'firefox' },
  { id: 'tecla', nombre: 'Pulsar una tecla', valor: 'texto', pista: 'f5, playpause, enter…' },
  { id: 'atajo', nombre: 'Pulsar un atajo', valor: 'texto', pista: 'ctrl+shift+m' },
  { id: 'comando', nombre: 'Ejecutar un comando', valor: 'largo' },
  { id: 'frase', nombre: 'Escribir una frase guardada', valor: 'frase', funcion: 'frases' },
  { id: 'micro', nombre: 'Silenciar el micrófono', valor: 'ninguno' },
  { id: 'sistema', nombre: 'Apagar, bloquear, no molestar…', valor: 'sistema', funcion: 'sistema' },
  { id: 'macro', nombre: 'Macro (varios pasos)', valor: 'ninguno', funcion: 'macros' },
  { id: 'solo_dato', nombre: 'Solo mostrar un dato', valor: 'ninguno' },
  { id: 'pomodoro', nombre: 'Pomodoro', valor: 'ninguno', funcion: 'pomodoro' },
  { id: 'temporizador', nombre: 'Temporizador', valor: 'minutos' },
  { id: 'cronometro', nombre: 'Cronómetro', valor: 'ninguno' },
  { id: 'panel_procesos', nombre: 'Ver los programas abiertos', valor: 'ninguno' },
  { id: 'uso_claude', nombre: 'Ver el uso de la IA', valor: 'ninguno', funcion: 'uso_claude' },
  { id: 'claude', nombre: 'Preguntar a Claude (app)', valor: 'largo' },
  { id: 'ia', nombre: 'Preguntar a una IA', valor: 'largo' },
  { id: 'cs2', nombre: 'Comando de CS2', valor: 'largo', funcion: 'cs2' },
  { id: 'obs_escena', nombre: 'OBS: cambiar de escena', valor: 'escena', funcion: 'obs' },
  { id: 'obs_grabar', nombre: 'OBS: grabar', valor: 'ninguno', funcion: 'obs' },
  { id: 'obs_directo', nombre: 'OBS: emitir', valor: 'ninguno', funcion: 'obs' },
  { id: 'obs_micro', nombre: 'OBS: silenciar un audio', valor: 'micro', funcion: 'obs' },
  { id: 'obs_replay', nombre: 'OBS: guardar la repetición', valor: 'ninguno', funcion: 'obs' },
  { id: 'twitch', nombre: 'Twitch', valor: 'twitch', funcion: 'streamer' },
];

export const POR_ID = new Map(ACCIONES.map((a) => [a.id, a]));

// Actions that only a macro step can be, and the ones a step cannot be.
export const SOLO_PASO = [
  { id: 'esperar', nombre: 'Esperar (milisegundos)', valor: 'numero', minimo: 0, maximo: 60000 },
  { id: 'volumen', nombre: 'Poner el volumen (0-100)', valor: 'numero', minimo: 0, maximo: 100 },
];
const NO_PASO = new Set(['cronometro', 'macro', 'panel_procesos', 'pomodoro', 'solo_dato', 'temporizador', 'uso_claude']);
for (const a of SOLO_PASO) POR_ID.set(a.id, a);

export const MAX_PASOS = 30;

export const TWITCH = [
  ['clip', 'Crear un clip'],
  ['marcador', 'Poner un marcador'],
  ['anuncio', 'Lanzar un anuncio'],
  ['escudo', 'Modo escudo'],
  ['solo_emotes', 'Solo emotes'],
  ['solo_subs', 'Solo subs'],
  ['lento', 'Modo lento'],
  ['seguidores', 'Solo seguidores'],
];

// The actions a button may get now: those whose feature is switched on, and
// always the one it already has (so that editing never loses it).
export function acciones_disponibles(funciones, actual, { paso = false } = {}) {
  const f = funciones && typeof funciones === 'object' ? funciones : {};
  const base = paso ? [...ACCIONES.filter((a) => !NO_PASO.has(a.id)), ...SOLO_PASO] : ACCIONES;
  return base.filter((a) => !a.funcion || f[a.funcion] !== false || a.id === actual);
}

// The live-tile variants to offer: the tablet's own always, the PC's while
// live tiles are on (and always the one the button already shows).
export function variantes_disponibles(variantes, funciones, actual) {
  const l = Array.isArray(variantes) ? variantes.filter((v) => v && typeof v.id === 'string') : [];
  const pc = !funciones || funciones.en_vivo !== false;
  return l.filter((v) => pc || v.origen === 'tablet' || v.id === actual);
}

// A macro step's pause or volume as the PC will read it, or an error text.
export function comprobar_numero(accion, valor) {
  const a = POR_ID.get(accion);
  if (!a || a.valor !== 'numero') return null;
  const t = String(valor ?? '').trim();
  if (!/^[+-]?\d+$/.test(t)) return { error: 'numero' };
  const n = Number(t);
  if (n < a.minimo || n > a.maximo) return { error: 'rango', minimo: a.minimo, maximo: a.maximo };
  return null;
}

// Key names as the PC presses them: the same data file the PC reads (name
// to its own key symbol), for suggestions, a check before saving, and a
// recorder that turns a press on a hardware keyboard into those names.

let tabla = null;

// The PC's names, fetched once; an empty list when the file cannot be had.
export function cargar_teclas(traer = globalThis.fetch) {
  if (!tabla) {
    tabla = (async () => {
      try {
        const r = await traer('/panel/teclas.json');
        const d = r.ok ? await r.json() : {};
        return d && typeof d === 'object' && !Array.isArray(d) ? Object.keys(d) : [];
      } catch {
        return [];
      }
    })();
  }
  return tabla;
}

// Besides the named keys the PC takes letters, digits and f1 to f24.
export function conocida(nombre, nombres) {
  return nombres.includes(nombre) || /^[a-z0-9]$/i.test(nombre) || /^f([1-9]|1\d|2[0-4])$/.test(nombre);
}

// A typed key or shortcut as the PC wants it: no blanks around names or
// "+", and a known name written in capitals taken in lower case ("Ctrl + C"
// is ctrl+c: shift is a key of its own).
export function limpiar(valor, nombres, atajo) {
  const uno = (n) => {
    const t = n.trim();
    const bajo = t.toLowerCase();
    return conocida(bajo, nombres) ? bajo : t;
  };
  const v = String(valor ?? '');
  if (!atajo) return uno(v);
  return v.split('+').map(uno).filter(Boolean).join('+');
}

// The names in a value that the PC does not know.
export function desconocidas(valor, nombres, atajo) {
  const v = String(valor ?? '');
  const partes = atajo ? v.split('+') : [v];
  return partes.filter((n) => n !== '' && !conocida(n, nombres));
}

const POR_TECLA = {
  Control: 'ctrl', Alt: 'alt', AltGraph: 'altright', Shift: 'shift', Meta: 'win', OS: 'win',
  Enter: 'enter', Escape: 'esc', Tab: 'tab', ' ': 'space', Backspace: 'backspace', Delete: 'delete', Insert: 'insert',
  Home: 'home', End: 'end', PageUp: 'pageup', PageDown: 'pagedown',
  ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
  PrintScreen: 'printscreen', CapsLock: 'capslock', NumLock: 'numlock', ScrollLock: 'scrolllock', Pause: 'pause',
  MediaPlayPause: 'playpause', MediaTrackNext: 'nexttrack', MediaTrackPrevious: 'prevtrack', MediaStop: 'stop',
  AudioVolumeMute: 'volumemute', AudioVolumeUp: 'volumeup', AudioVolumeDown: 'volumedown', ContextMenu: 'apps',
};
const POR_CODIGO = {
  Comma: ',', Period: '.', Slash: '/', Backslash: '\\', Semicolon: ';', Quote: "'",
  BracketLeft: '[', BracketRight: ']', Minus: '-', Equal: '=', Backquote: '`',
};
const MODIFICADORES = ['ctrl', 'alt', 'shift', 'win'];

// The PC's name of the key of a keyboard event (by its place on the
// keyboard for letters, digits and signs, whatever the layout), or null.
export function nombre_de(e) {
  if (POR_TECLA[e.key]) return POR_TECLA[e.key];
  const c = String(e.code || '');
  let m = /^Key([A-Z])$/.exec(c);
  if (m) return m[1].toLowerCase();
  m = /^(?:Digit|Numpad)(\d)$/.exec(c);
  if (m) return m[1];
  m = /^F(\d{1,2})$/.exec(c);
  if (m) return 'f' + m[1];
  return POR_CODIGO[c] ?? null;
}

// A press as a shortcut: the modifiers held, then the key ("ctrl+shift+s");
// null while only modifiers are down.
export function atajo_de(e) {
  const tecla = nombre_de(e);
  if (!tecla || MODIFICADORES.includes(tecla)) return null;
  const mods = [e.ctrlKey && 'ctrl', e.altKey && 'alt', e.shiftKey && 'shift', e.metaKey && 'win'].filter(Boolean);
  return [...mods, tecla].join('+');
}

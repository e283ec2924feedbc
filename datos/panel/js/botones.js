// What the panel decides about pages and buttons before anything is drawn or
// sent: which pages the edition shows, what a press runs, and whether it
// must be confirmed first.

const vacio = (v) =>
  v === undefined || v === null || v === false || v === 0 || v === '' ||
  (Array.isArray(v) && v.length === 0) ||
  (typeof v === 'object' && !Array.isArray(v) && Object.keys(v).length === 0);

export { vacio };

// Whether a page belongs to the panel of the edition `version`.
export function se_ve(versiones, version, pagina) {
  const fila = (Array.isArray(versiones) ? versiones : []).find((v) => v && v.id === version);
  if (!fila) return true;
  const tipos = fila.tipos;
  if (tipos === null || tipos === undefined) return true;
  if (pagina.seccion === 'cs2') return false;
  if (pagina.version === version) return true;
  const tipo = pagina.tipo || 'botones';
  if (!Array.isArray(tipos) || !tipos.includes(tipo)) return false;
  if (tipo !== 'botones') return true;
  return vacio(pagina.version);
}

// The pages to show as tabs, each with its index in the configuration's list.
export function paginas_visibles(config) {
  const paginas = Array.isArray(config?.paginas) ? config.paginas : [];
  const version = config?.ajustes?.version || 'completo';
  const r = [];
  paginas.forEach((p, indice) => {
    if (p && typeof p === 'object' && !Array.isArray(p) && se_ve(config?.versiones, version, p)) r.push({ indice, pagina: p });
  });
  return r;
}

export const PELIGROSAS = new Set(['apagar', 'reiniciar', 'cerrar_sesion']);

function peligroso_simple(r) {
  return r && r.accion === 'sistema' && PELIGROSAS.has(r.valor);
}

// A shut-down, restart or sign-out, or a macro with one of them as a step.
export function es_peligroso(registro) {
  if (peligroso_simple(registro)) return true;
  return !!registro && registro.accion === 'macro' && Array.isArray(registro.pasos) && registro.pasos.some(peligroso_simple);
}

// Whether a confirmed press will leave a shut-down pending that can be cancelled.
export function apaga(registro) {
  const es = (r) => r && r.accion === 'sistema' && (r.valor === 'apagar' || r.valor === 'reiniciar');
  return es(registro) || (registro?.accion === 'macro' && Array.isArray(registro.pasos) && registro.pasos.some(es));
}

// The record a press runs: the long-press action over the button's own
// label when the press was long and the button has one, else the button.
export function registro_de(boton, larga) {
  if (larga && boton.larga && typeof boton.larga === 'object' && !vacio(boton.larga.accion)) {
    return { texto: boton.texto ?? '', ...boton.larga };
  }
  return boton;
}

// Actions the PC does not run: the tablet itself does.
export const ACCIONES_TABLET = new Set(['pomodoro', 'temporizador', 'cronometro', 'panel_procesos', 'uso_claude']);

// What a press leads to: {local: record} for the tablet's own actions,
// {confirmar: record, mensaje} for a dangerous one, else {mensaje}.
export function pulsar(boton, larga) {
  const registro = registro_de(boton, larga);
  if (ACCIONES_TABLET.has(registro.accion)) return { local: registro };
  const mensaje = { tipo: 'boton', id: boton.id };
  if (larga) mensaje.larga = true;
  if (es_peligroso(registro)) return { confirmar: registro, mensaje: { ...mensaje, confirmado: true } };
  return { mensaje };
}

// The key of a live value in the PC's `en_vivo` message.
export function clave_en_vivo(dato) {
  const param = dato.param === undefined || dato.param === null ? '' : String(dato.param);
  return `${dato.tipo}|${param}`;
}

// The warning colour of a number: red from `rojo` on, else yellow from `amarillo` on.
export function nivel(valor, dato) {
  if (typeof valor !== 'number' || !Number.isFinite(valor) || !dato) return '';
  const umbral = (x) => (typeof x === 'number' && Number.isFinite(x) ? x : null);
  const rojo = umbral(dato.rojo);
  const amarillo = umbral(dato.amarillo);
  if (rojo !== null && valor >= rojo) return 'rojo';
  if (amarillo !== null && valor >= amarillo) return 'amarillo';
  return '';
}

// The page whose program list names the program now in front, if any.
export function pagina_de_app(visibles, proceso) {
  const p = String(proceso || '').toLowerCase();
  if (!p) return null;
  for (const v of visibles) {
    const apps = Array.isArray(v.pagina.apps) ? v.pagina.apps : [];
    if (apps.some((a) => String(a).toLowerCase() === p)) return v.indice;
  }
  return null;
}

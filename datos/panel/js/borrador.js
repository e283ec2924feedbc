// The page editor's draft: a copy of the PC's page list that the user changes
// on the tablet and sends back whole. Every key the editor does not show
// (long presses, live values, images, page volumes, channels, program lists,
// sections, editions, and any key it does not know) goes back as it came.

export const MAX_PAGINAS = 50;
export const MAX_BOTONES = 60;

export function copia(v) {
  return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
}

// A fresh button id in the PC's own form ("b" and 8 hexadecimal digits).
export function id_nuevo(azar = globalThis.crypto) {
  const b = new Uint8Array(4);
  azar.getRandomValues(b);
  return 'b' + [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
}

export function ids_de(paginas) {
  const r = new Set();
  for (const p of paginas) for (const b of Array.isArray(p?.botones) ? p.botones : []) if (b && typeof b.id === 'string') r.add(b.id);
  return r;
}

function id_libre(paginas, azar) {
  const usados = ids_de(paginas);
  for (;;) {
    const id = id_nuevo(azar);
    if (!usados.has(id)) return id;
  }
}

// The text the draft is compared by: the PC's page list in a stable form.
export function huella(paginas) {
  return JSON.stringify(Array.isArray(paginas) ? paginas : []);
}

export class Borrador {
  constructor(paginas, azar) {
    this.paginas = copia(Array.isArray(paginas) ? paginas : []);
    this.base = huella(paginas);
    this.azar = azar;
    this.cambios = 0;
  }

  cambiado() {
    return huella(this.paginas) !== this.base;
  }

  // Whether a page list that arrived from the PC differs from the one this
  // draft started from (another tablet saved in between).
  ajeno(paginas) {
    return huella(paginas) !== this.base;
  }

  // Take the PC's list as the new starting point, keeping the draft.
  aceptar_base(paginas) {
    this.base = huella(paginas);
  }

  pagina(i) {
    return this.paginas[i];
  }

  botones(i) {
    const p = this.paginas[i];
    if (!p) return [];
    if (!Array.isArray(p.botones)) p.botones = [];
    return p.botones;
  }

  anadir_pagina(nombre, tipo = 'botones') {
    if (this.paginas.length >= MAX_PAGINAS) return null;
    const p = { nombre: String(nombre) };
    if (tipo && tipo !== 'botones') p.tipo = tipo;
    else p.botones = [];
    this.paginas.push(p);
    return this.paginas.length - 1;
  }

  renombrar_pagina(i, nombre) {
    if (this.paginas[i]) this.paginas[i].nombre = String(nombre);
  }

  // Moves page i by `paso` places among the pages listed in `visibles`
  // (indices into the draft), so hidden pages keep their places.
  mover_pagina(i, paso, visibles) {
    const orden = Array.isArray(visibles) ? visibles : this.paginas.map((_, k) => k);
    const donde = orden.indexOf(i);
    const destino = donde + paso;
    if (donde < 0 || destino < 0 || destino >= orden.length) return i;
    const j = orden[destino];
    const t = this.paginas[i];
    this.paginas[i] = this.paginas[j];
    this.paginas[j] = t;
    return j;
  }

  borrar_pagina(i) {
    if (this.paginas.length <= 1 || !this.paginas[i]) return false;
    this.paginas.splice(i, 1);
    return true;
  }

  // A new button with a fresh id; returns its position or null at the limit.
  anadir_boton(i, boton) {
    const l = this.botones(i);
    if (l.length >= MAX_BOTONES) return null;
    const b = { ...copia(boton) };
    if (!b.id) b.id = id_libre(this.paginas, this.azar);
    l.push(b);
    return l.length - 1;
  }

  poner_boton(i, j, boton) {
    const l = this.botones(i);
    if (j >= 0 && j < l.length) l[j] = copia(boton);
  }

  mover_boton(i, j, paso) {
    const l = this.botones(i);
    const k = j + paso;
    if (j < 0 || j >= l.length || k < 0 || k >= l.length) return j;
    const [b] = l.splice(j, 1);
    l.splice(k, 0, b);
    return k;
  }

  // Takes button j of page i out and puts it at place k of the same page.
  llevar_boton(i, j, k) {
    const l = this.botones(i);
    if (j < 0 || j >= l.length || k < 0 || k >= l.length || j === k) return j;
    const [b] = l.splice(j, 1);
    l.splice(k, 0, b);
    return k;
  }

  // Moves button j of page i to the end of page `destino`, as it is (its id
  // and uploaded image go with it); false when that page is full or has no buttons.
  mover_a_pagina(i, j, destino) {
    const l = this.botones(i);
    const p = this.paginas[destino];
    if (!l[j] || i === destino || !p || (p.tipo && p.tipo !== 'botones')) return false;
    const otra = this.botones(destino);
    if (otra.length >= MAX_BOTONES) return false;
    const [b] = l.splice(j, 1);
    otra.push(b);
    return true;
  }

  // A copy right after the original, with an id of its own. An uploaded image
  // belongs to the original's id, so the copy keeps its emoji instead.
  copiar_boton(i, j) {
    const l = this.botones(i);
    if (!l[j] || l.length >= MAX_BOTONES) return null;
    const b = copia(l[j]);
    b.id = id_libre(this.paginas, this.azar);
    if (b.imagen === 'subida') delete b.imagen;
    l.splice(j + 1, 0, b);
    return j + 1;
  }

  borrar_boton(i, j) {
    const l = this.botones(i);
    if (j >= 0 && j < l.length) l.splice(j, 1);
  }
}

const EXTRAS = ['pasos', 'si_no_esta', 'enviar', 'destino'];

// The action fields as the form gives them, put over a stored action: the
// extras of the old action go, every other key stays.
export function con_accion(original, accion) {
  const r = { ...copia(original || {}) };
  for (const k of EXTRAS) delete r[k];
  r.accion = accion.accion;
  r.valor = accion.valor ?? '';
  for (const k of EXTRAS) if (accion[k] !== undefined) r[k] = copia(accion[k]);
  return r;
}

// A button as the form leaves it: the form's fields over the original record.
// `larga` and `en_vivo` are null to remove them, undefined to keep them.
export function boton_de(original, campos) {
  const r = con_accion(original, campos);
  for (const k of ['texto', 'icono', 'color']) if (campos[k] !== undefined) r[k] = campos[k];
  if (campos.imagen !== undefined) {
    if (campos.imagen) r.imagen = campos.imagen;
    else delete r.imagen;
  }
  if (campos.en_vivo === null) delete r.en_vivo;
  else if (campos.en_vivo !== undefined) r.en_vivo = { ...(original?.en_vivo || {}), ...campos.en_vivo };
  if (campos.larga === null) delete r.larga;
  else if (campos.larga !== undefined) r.larga = con_accion(original?.larga, campos.larga);
  if (r.en_vivo) {
    for (const k of ['amarillo', 'rojo']) if (r.en_vivo[k] === null) delete r.en_vivo[k];
  }
  return r;
}

// Which of the draft's pages the editor shows as tabs: those the edition
// shows, the same rule the panel uses (pages of other editions stay as they are).
export function visibles_del_borrador(paginas, se_ve) {
  const r = [];
  paginas.forEach((p, i) => {
    if (p && typeof p === 'object' && se_ve(p)) r.push(i);
  });
  return r;
}

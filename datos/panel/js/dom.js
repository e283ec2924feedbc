// The one way the panel builds its page. Texts always go in as text nodes:
// nothing that comes from the PC, a file or the user is ever parsed as HTML.

const SVG = 'http://www.w3.org/2000/svg';

function poner_atributos(nodo, atributos) {
  if (!atributos) return;
  for (const [nombre, valor] of Object.entries(atributos)) {
    if (valor === undefined || valor === null || valor === false) continue;
    if (nombre === 'on') {
      for (const [evento, fn] of Object.entries(valor)) nodo.addEventListener(evento, fn);
    } else if (nombre === 'texto') {
      nodo.textContent = String(valor);
    } else if (nombre === 'innerHTML' || nombre === 'outerHTML') {
      throw new Error('El panel no escribe HTML');
    } else if (nombre === 'valor') {
      nodo.value = String(valor);
    } else {
      nodo.setAttribute(nombre, valor === true ? '' : String(valor));
    }
  }
}

function poner_hijos(nodo, hijos) {
  for (const h of hijos) {
    if (h === undefined || h === null || h === false) continue;
    if (Array.isArray(h)) poner_hijos(nodo, h);
    else if (typeof h === 'object' && 'nodeType' in h) nodo.appendChild(h);
    else nodo.appendChild(document.createTextNode(String(h)));
  }
}

// el('button', {class: 'x', 'data-boton': id, on: {click}}, 'texto', otroNodo)
export function el(etiqueta, atributos, ...hijos) {
  const nodo = document.createElement(etiqueta);
  poner_atributos(nodo, atributos);
  poner_hijos(nodo, hijos);
  return nodo;
}

// The same for SVG drawings.
export function svg(etiqueta, atributos, ...hijos) {
  const nodo = document.createElementNS(SVG, etiqueta);
  poner_atributos(nodo, atributos);
  poner_hijos(nodo, hijos);
  return nodo;
}

// Replaces the children of a node.
export function llenar(nodo, ...hijos) {
  while (nodo.firstChild) nodo.removeChild(nodo.firstChild);
  poner_hijos(nodo, hijos);
  return nodo;
}

// Sets a node's text only when it changed (cheap for values pushed every second).
export function texto(nodo, valor) {
  const t = valor === undefined || valor === null ? '' : String(valor);
  if (nodo.textContent !== t) nodo.textContent = t;
}

export function quitar(nodo) {
  if (nodo && nodo.parentNode) nodo.parentNode.removeChild(nodo);
}

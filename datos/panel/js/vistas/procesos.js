// The task list: programs by memory, each one closable after a confirmation.
import { el, llenar } from '../dom.js';

export function filas(lista) {
  if (!Array.isArray(lista)) return [];
  return lista
    .filter((p) => p && typeof p === 'object' && typeof p.nombre === 'string')
    .map((p) => ({ nombre: p.nombre, ram: Number(p.ram) || 0, cpu: Number(p.cpu) || 0, cuantos: Number(p.cuantos) || 1 }));
}

export function crear(ctx) {
  const cuerpo = el('div', { class: 'lista-procesos' }, el('p', { class: 'nada' }, ctx.t('Cargando…')));
  const elemento = el('div', { class: 'vista-procesos' }, cuerpo);

  async function cerrar(nombre) {
    const si = await ctx.avisos.confirmar(ctx.t.f('¿Cerrar {}?', nombre), { si: ctx.t('Cerrar') });
    if (si) ctx.conexion.enviar('cerrar_proceso', { nombre });
  }

  ctx.conexion.on('procesos', (m) => {
    const l = filas(m.lista);
    if (l.length === 0) {
      llenar(cuerpo, el('p', { class: 'nada' }, ctx.t('No hay programas que mostrar')));
      return;
    }
    llenar(cuerpo, l.map((p) =>
      el('div', { class: 'fila-proceso', 'data-nombre': p.nombre },
        el('span', { class: 'nombre' }, p.nombre + (p.cuantos > 1 ? ` ×${p.cuantos}` : '')),
        el('span', { class: 'cifra' }, `${Math.round(p.ram)} MB`),
        el('span', { class: 'cifra' }, `${p.cpu.toFixed(1)} %`),
        el('button', { type: 'button', class: 'cerrar', on: { click: () => cerrar(p.nombre) } }, ctx.t('Cerrar')))));
  });

  return { elemento, vista: 'procesos', mostrar() {}, ocultar() {} };
}

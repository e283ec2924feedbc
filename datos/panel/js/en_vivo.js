// Live values that the tablet makes itself, with no reading from the PC.

export const VARIANTES_TABLET = new Set(['hora', 'fecha', 'cuenta_atras', 'pomodoro']);

export function hora(ahora, idioma) {
  return ahora.toLocaleTimeString(idioma, { hour: '2-digit', minute: '2-digit' });
}

export function fecha(ahora, idioma) {
  return ahora.toLocaleDateString(idioma, { weekday: 'short', day: 'numeric', month: 'short' });
}

// Whole days from today to a date written "YYYY-MM-DD" (local dates), or null.
export function dias_hasta(param, ahora) {
  const m = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*$/.exec(String(param ?? ''));
  if (!m) return null;
  const destino = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  if (destino.getMonth() !== Number(m[2]) - 1) return null;
  const hoy = new Date(ahora.getFullYear(), ahora.getMonth(), ahora.getDate());
  return Math.round((destino - hoy) / 86400000);
}

export function cuenta_atras(param, ahora, t = (x) => x) {
  const d = dias_hasta(param, ahora);
  if (d === null) return '—';
  if (d === 0) return t('¡Hoy!');
  if (d === 1) return t('Mañana');
  if (d < 0) return t('Ya pasó');
  return t(`${d} días`);
}

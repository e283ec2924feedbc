// The live match of Counter-Strike 2: the score, the round and bomb clocks,
// the player's health, money, weapon and grenades, with the effects and
// vibrations that the game settings switch on for the tablet.
import { el, llenar, texto } from '../dom.js';
import { vibrar } from '../avisos.js';

const FUERZA = { suave: 0.5, normal: 1, fuerte: 1.6 };

export const NOMBRES_GRANADA = {
  flashbang: '⚡', smokegrenade: '💨', hegrenade: '💥', molotov: '🔥', incgrenade: '🔥', decoy: '🪤',
};

// What one new game state sets off on the tablet, given the one before and
// the game settings (`cs2` of the configuration).
export function efectos_de(previo, nuevo, ajustes = {}) {
  const r = { flash: 0, golpe: false, vida_baja: false, fuego: 0, ronda: null, vibrar: null };
  const j = nuevo?.jugador && typeof nuevo.jugador === 'object' ? nuevo.jugador : null;
  if (!nuevo || !nuevo.hay || !j) return r;
  const jp = previo?.jugador && typeof previo.jugador === 'object' ? previo.jugador : {};
  const f = FUERZA[ajustes.fuerza] ?? 1;
  const on = (k) => ajustes[k] !== false;
  const visual = on('efectos');
  const vib = on('vibrar');
  const num = (x) => (typeof x === 'number' && Number.isFinite(x) ? x : null);
  const vida = num(j.vida);
  const vida_antes = num(jp.vida);
  const golpe = vida !== null && vida_antes !== null && vida < vida_antes && j.yo !== false;
  if (visual && on('ef_flash')) r.flash = Math.min(1, ((num(j.cegado) ?? 0) / 255) * f);
  if (visual && on('ef_golpe')) r.golpe = golpe;
  if (visual && on('ef_vida')) r.vida_baja = vida !== null && vida > 0 && vida <= 25;
  if (visual && on('ef_fuego')) r.fuego = Math.min(1, ((num(j.quemando) ?? 0) / 255) * f);
  const acabada = nuevo.fase === 'over' && previo?.fase !== 'over' && typeof nuevo.ganador === 'string' && nuevo.ganador;
  const equipo = String(j.equipo ?? '');
  if (acabada && equipo && visual && on('ef_ronda')) r.ronda = nuevo.ganador === equipo ? 'ganada' : 'perdida';
  const ms = (x) => Math.round(x * f);
  if (vib) {
    if (nuevo.bomba === 'planted' && previo?.bomba !== 'planted' && on('vib_bomba')) r.vibrar = [ms(300), 120, ms(300)];
    else if (acabada && on('vib_ronda')) r.vibrar = [ms(200)];
    else if (golpe && ajustes.vib_golpe === true) r.vibrar = [ms(80)];
  }
  return r;
}

// A clock that the PC gave `segundos` of at `llegada`, as it reads now.
export function queda(segundos, llegada, ahora = Date.now()) {
  if (typeof segundos !== 'number' || !Number.isFinite(segundos)) return null;
  return Math.max(0, segundos - (ahora - llegada) / 1000);
}

export function reloj(s) {
  if (s === null) return '';
  const t = Math.ceil(s);
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')}`;
}

export function crear(ctx) {
  let estado = null;
  let llegada = 0;
  let mostrada = false;
  const marcador = el('div', { class: 'marcador-cs2' });
  const relojes = el('div', { class: 'relojes-cs2' });
  const jugador = el('div', { class: 'jugador-cs2' });
  const velo = el('div', { class: 'efectos-cs2', 'aria-hidden': 'true' });
  const herramientas = el('div', { class: 'herramientas' },
    el('button', { type: 'button', class: 'herramienta', 'data-cs2': 'estadisticas', on: { click: () => ctx.panel.abrir('cs2_estadisticas') } }, '📊 ' + ctx.t('Estadísticas')),
    el('button', { type: 'button', class: 'herramienta', 'data-cs2': 'ajustes', on: { click: () => ctx.panel.abrir('cs2_ajustes') } }, '🎯⚙️ ' + ctx.t('Ajustes de CS2')));
  const elemento = el('div', { class: 'vista-cs2', 'data-cs2': 'partida' }, herramientas, marcador, relojes, jugador, velo);

  const ajustes = () => {
    const a = ctx.panel.config()?.cs2;
    return a && typeof a === 'object' ? a : {};
  };

  function pintar() {
    const e = estado;
    if (!e || !e.hay) {
      llenar(marcador, el('p', { class: 'nada' }, '🎯 ' + ctx.t('No hay partida: abre CS2 en el PC y entra en una.')));
      llenar(relojes);
      llenar(jugador);
      return;
    }
    const ct = e.ct && typeof e.ct === 'object' ? e.ct : {};
    const tt = e.t && typeof e.t === 'object' ? e.t : {};
    llenar(marcador,
      el('div', { class: 'equipo ct' }, el('span', { class: 'nombre' }, String(ct.nombre || 'CT')), el('span', { class: 'puntos', 'data-cs2': 'ct' }, String(ct.puntos ?? 0))),
      el('div', { class: 'centro' },
        el('span', { class: 'mapa' }, String(e.mapa ?? '')),
        el('span', { class: 'nota' }, ctx.t.f('Ronda {}', e.ronda ?? '')),
        e.modo ? el('span', { class: 'nota' }, String(e.modo)) : null),
      el('div', { class: 'equipo t' }, el('span', { class: 'nombre' }, String(tt.nombre || 'T')), el('span', { class: 'puntos', 'data-cs2': 't' }, String(tt.puntos ?? 0))));
    const j = e.jugador && typeof e.jugador === 'object' ? e.jugador : {};
    const vida = typeof j.vida === 'number' ? j.vida : null;
    const barra = el('div', { class: 'barra-vida' }, el('span', { class: 'relleno' }));
    barra.firstChild.style.width = `${Math.max(0, Math.min(100, vida ?? 0))}%`;
    const arma = e.arma && typeof e.arma === 'object' ? e.arma : null;
    const granadas = Array.isArray(e.granadas) ? e.granadas : [];
    const st = e.stats && typeof e.stats === 'object' ? e.stats : {};
    llenar(jugador,
      el('div', { class: 'cabeza-jugador' },
        el('span', { class: 'nombre' }, String(j.nombre ?? '')),
        j.equipo ? el('span', { class: 'nota' }, String(j.equipo)) : null,
        j.yo === false ? el('span', { class: 'nota' }, ctx.t('(estás viendo a otro jugador)')) : null),
      el('div', { class: 'vida' }, el('span', { class: 'cifra', 'data-cs2': 'vida' }, vida === null ? '—' : `❤️ ${vida}`), barra,
        el('span', { class: 'cifra' }, j.chaleco === null || j.chaleco === undefined ? '' : `🛡️ ${j.chaleco}${j.casco ? ' ⛑️' : ''}`),
        j.kit ? el('span', { class: 'cifra' }, '✂️') : null),
      el('div', { class: 'datos-obs' },
        dato('💰', j.dinero === null || j.dinero === undefined ? '—' : `$${j.dinero}`, 'dinero'),
        dato(ctx.t('Kills en la ronda'), `${j.kills_ronda ?? 0}${j.hs_ronda ? ` (${j.hs_ronda} HS)` : ''}`, 'kills'),
        dato('K / A / D', `${st.kills ?? 0} / ${st.assists ?? 0} / ${st.deaths ?? 0}`, 'kad'),
        dato('MVP', String(st.mvps ?? 0), 'mvp'),
        arma ? dato(String(arma.nombre ?? ''), arma.cargador === null || arma.cargador === undefined ? '' : `${arma.cargador} / ${arma.reserva ?? 0}`, 'arma') : null),
      granadas.length ? el('div', { class: 'granadas', 'data-cs2': 'granadas' }, granadas.map((g) => el('span', { class: 'granada', title: String(g) }, NOMBRES_GRANADA[g] || '🧨'))) : null);
    pintar_relojes();
  }

  function dato(etiqueta, valor, clave) {
    return el('div', { class: 'dato-obs', 'data-cs2': clave }, el('span', { class: 'nota' }, etiqueta), el('span', { class: 'cifra' }, valor));
  }

  function pintar_relojes() {
    const e = estado;
    if (!e || !e.hay) return;
    const bomba = queda(e.bomba_queda, llegada);
    const ronda = queda(e.ronda_queda, llegada);
    llenar(relojes,
      ronda !== null ? el('span', { class: 'reloj', 'data-cs2': 'ronda' }, '⏱️ ', reloj(ronda)) : null,
      bomba !== null ? el('span', { class: 'reloj bomba', 'data-cs2': 'bomba' }, '💣 ', reloj(bomba)) : e.bomba === 'planted' ? el('span', { class: 'reloj bomba' }, '💣') : null);
  }

  function aplicar(ef) {
    velo.style.setProperty('--flash', String(ef.flash));
    velo.style.setProperty('--fuego', String(ef.fuego));
    velo.classList.toggle('vida-baja', ef.vida_baja);
    if (ef.golpe) destello('golpe');
    if (ef.ronda) destello(ef.ronda);
    if (ef.vibrar) vibrar(ef.vibrar);
  }

  function destello(clase) {
    velo.classList.remove(clase);
    void velo.offsetWidth;
    velo.classList.add(clase);
    setTimeout(() => velo.classList.remove(clase), 700);
  }

  ctx.conexion.on('cs2', (m) => {
    if (!m.datos || typeof m.datos !== 'object' || Array.isArray(m.datos)) return;
    const previo = estado;
    estado = m.datos;
    llegada = Date.now();
    if (!mostrada) return;
    aplicar(efectos_de(previo, estado, ajustes()));
    pintar();
  });

  return {
    elemento,
    vista: 'cs2',
    mostrar() {
      mostrada = true;
      pintar();
    },
    ocultar() {
      mostrada = false;
    },
    tic: pintar_relojes,
  };
}

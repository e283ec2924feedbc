// The timers that run on the tablet itself: the pomodoro, countdowns and
// stopwatches. Plain state machines over a clock given by the caller.

const MIN = 60000;

function minutos(v, defecto) {
  const n = typeof v === 'number' ? v : Number(String(v ?? '').trim());
  return Number.isFinite(n) && n > 0 ? Math.min(n, 24 * 60) : defecto;
}

export function reloj_texto(ms) {
  const s = Math.max(0, Math.ceil(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${String(m).padStart(2, '0')}:${ss}`;
}

// The pomodoro: `rondas` work periods with short breaks between them, then a
// long break, after which it stops. A press starts, pauses and resumes it.
export class Pomodoro {
  constructor(ajustes = {}) {
    this.configurar(ajustes);
    this.reiniciar();
  }

  configurar(a = {}) {
    this.largos = {
      trabajo: minutos(a.trabajo, 25) * MIN,
      descanso: minutos(a.descanso, 5) * MIN,
      largo: minutos(a.largo, 15) * MIN,
    };
    const r = Math.floor(minutos(a.rondas, 4));
    this.rondas = Math.max(1, Math.min(r, 12));
  }

  reiniciar() {
    this.fase = 'parado';
    this.ronda = 1;
    this.fin_en = 0;
    this.restante = 0;
    this.pausado = false;
  }

  pulsar(ahora) {
    if (this.fase === 'parado') {
      this.fase = 'trabajo';
      this.ronda = 1;
      this.fin_en = ahora + this.largos.trabajo;
      this.pausado = false;
    } else if (this.pausado) {
      this.fin_en = ahora + this.restante;
      this.pausado = false;
    } else {
      this.restante = Math.max(0, this.fin_en - ahora);
      this.pausado = true;
    }
  }

  // Moves past every period that ended by `ahora`; the ends, in order.
  avanzar(ahora) {
    const fines = [];
    while (this.fase !== 'parado' && !this.pausado && ahora >= this.fin_en) {
      const termina = this.fase;
      fines.push({ termina, ronda: this.ronda });
      if (termina === 'trabajo') {
        this.fase = this.ronda >= this.rondas ? 'largo' : 'descanso';
      } else if (termina === 'descanso') {
        this.fase = 'trabajo';
        this.ronda += 1;
      } else {
        this.reiniciar();
        break;
      }
      this.fin_en += this.largos[this.fase];
    }
    return fines;
  }

  restante_ms(ahora) {
    if (this.fase === 'parado') return this.largos.trabajo;
    return this.pausado ? this.restante : Math.max(0, this.fin_en - ahora);
  }

  activo() {
    return this.fase !== 'parado';
  }
}

// A countdown's length from a button's value: minutes ("5", "2.5") or a
// clock ("1:30", "1:00:00"); five minutes when it says nothing usable.
export function duracion(valor) {
  const t = String(valor ?? '').trim();
  if (/^\d+(:\d{1,2}){1,2}$/.test(t)) {
    const partes = t.split(':').map(Number);
    let s = 0;
    for (const p of partes) s = s * 60 + p;
    if (s > 0) return s * 1000;
  }
  return minutos(t === '' ? NaN : t, 5) * MIN;
}

export class Temporizador {
  constructor(valor) {
    this.largo = duracion(valor);
    this.fin_en = 0;
    this.activo_ = false;
  }

  pulsar(ahora) {
    if (this.activo_) this.activo_ = false;
    else {
      this.activo_ = true;
      this.fin_en = ahora + this.largo;
    }
  }

  avanzar(ahora) {
    if (this.activo_ && ahora >= this.fin_en) {
      this.activo_ = false;
      return [{ termina: 'temporizador' }];
    }
    return [];
  }

  restante_ms(ahora) {
    return this.activo_ ? Math.max(0, this.fin_en - ahora) : this.largo;
  }

  activo() {
    return this.activo_;
  }

  reiniciar() {
    this.activo_ = false;
  }
}

export class Cronometro {
  constructor() {
    this.reiniciar();
  }

  reiniciar() {
    this.acumulado = 0;
    this.desde = null;
  }

  pulsar(ahora) {
    if (this.desde === null) this.desde = ahora;
    else {
      this.acumulado += ahora - this.desde;
      this.desde = null;
    }
  }

  avanzar() {
    return [];
  }

  transcurrido_ms(ahora) {
    return this.acumulado + (this.desde === null ? 0 : ahora - this.desde);
  }

  activo() {
    return this.desde !== null || this.acumulado > 0;
  }
}

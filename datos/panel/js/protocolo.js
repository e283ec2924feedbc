// The tablet's one WebSocket to the PC: the greeting, reconnection, sending
// and the routing of every message the PC sends by its `tipo`.

// A PC message is a JSON object with a text `tipo`; anything else is dropped.
export function leer_mensaje(texto) {
  let m;
  try {
    m = JSON.parse(texto);
  } catch {
    return null;
  }
  if (!m || typeof m !== 'object' || Array.isArray(m) || typeof m.tipo !== 'string') return null;
  return m;
}

// Waits between attempts: 1 s, doubling, never more than 15 s.
export function espera_reintento(intento) {
  return Math.min(1000 * 2 ** Math.max(0, intento), 15000);
}

export function saludo(clave, pase) {
  const s = { tipo: 'saludo' };
  if (clave) s.clave = clave;
  if (pase) s.pase = pase;
  return s;
}

// The PC's socket for a page served by it.
export function url_del_pc(sitio = globalThis.location) {
  return (sitio.protocol === 'https:' ? 'wss://' : 'ws://') + sitio.host + '/ws';
}

// The pairing link brings a one-time pass: kept until used, gone from the address.
export function pase_de_la_direccion(cred, sitio = globalThis.location, historia = globalThis.history) {
  const q = new URLSearchParams(sitio.search);
  const pase = q.get('pase');
  if (pase === null) return;
  if (pase) cred.guardar_pase(pase);
  q.delete('pase');
  const resto = q.toString();
  historia.replaceState(null, '', sitio.pathname + (resto ? '?' + resto : '') + sitio.hash);
}

// The socket the entry page opened while the panel's code was loading
// (its events kept, in order), when it was opened to this address.
function tomar_previo(url) {
  const previo = globalThis.kestrin_socket;
  if (!previo) return null;
  delete globalThis.kestrin_socket;
  if (previo.url === url) return previo;
  try {
    previo.ws.close();
  } catch {}
  return null;
}

// States: 'desconectado' (trying or waiting to try), 'conectado' (the PC sent
// the configuration), 'sin-clave' (nothing to greet with, or the PC refused:
// the panel waits for a key and does not try again by itself).
export class Conexion {
  constructor({ url, credenciales, crear_socket, relojes } = {}) {
    this.url = url;
    this.cred = credenciales;
    this.crear_socket = crear_socket || ((u) => new WebSocket(u));
    this.relojes = relojes || { poner: (f, ms) => setTimeout(f, ms), quitar: (id) => clearTimeout(id) };
    this.manejadores = new Map();
    this.oyentes_estado = [];
    this.estado = 'desconectado';
    this.motivo = '';
    this.socket = null;
    this.intento = 0;
    this.espera = null;
    this.configurada = false;
    this.retenidos = null;
    this.esperan_retenido = [];
  }

  on(tipo, fn) {
    if (!this.manejadores.has(tipo)) this.manejadores.set(tipo, []);
    this.manejadores.get(tipo).push(fn);
    return () => {
      const l = this.manejadores.get(tipo) || [];
      const i = l.indexOf(fn);
      if (i >= 0) l.splice(i, 1);
    };
  }

  al_estado(fn) {
    this.oyentes_estado.push(fn);
  }

  poner_estado(estado, motivo = '') {
    this.en_orden(() => {
      this.estado = estado;
      this.motivo = motivo;
      for (const fn of this.oyentes_estado) {
        try {
          fn(estado, motivo);
        } catch (e) {
          console.error(e);
        }
      }
    });
  }

  // Between these two, the socket already greets and hears the PC, but
  // what it hears and the changes of state wait, in order (the panel that
  // shows them is still being built).
  retener() {
    this.retenidos ??= [];
  }

  soltar() {
    const l = this.retenidos || [];
    this.retenidos = null;
    this.al_retener();
    for (const f of l) f();
  }

  // While held: settles once the connection has something to tell (a change
  // of state or a message), at once when it has already.
  retenido() {
    if (!this.retenidos || this.retenidos.length) return Promise.resolve();
    return new Promise((r) => this.esperan_retenido.push(r));
  }

  al_retener() {
    for (const r of this.esperan_retenido.splice(0)) r();
  }

  en_orden(f) {
    if (!this.retenidos) return f();
    this.retenidos.push(f);
    this.al_retener();
  }

  // Hands one message to its handlers; unknown types go nowhere, and a
  // handler's failure breaks neither the others nor the connection.
  entregar(m) {
    if (!m || typeof m.tipo !== 'string') return;
    if (this.retenidos) return this.en_orden(() => this.entregar(m));
    for (const fn of [...(this.manejadores.get(m.tipo) || []), ...(this.manejadores.get('*') || [])]) {
      try {
        fn(m);
      } catch (e) {
        console.error(e);
      }
    }
  }

  conectar() {
    if (this.espera !== null) {
      this.relojes.quitar(this.espera);
      this.espera = null;
    }
    if (this.socket) return;
    const clave = this.cred.clave();
    const pase = this.cred.pase();
    const previo = tomar_previo(this.url);
    if (!clave && !pase) {
      try {
        previo?.ws.close();
      } catch {}
      this.poner_estado('sin-clave');
      return;
    }
    this.configurada = false;
    let rechazo = null;
    let ws = previo?.ws;
    if (!ws) {
      try {
        ws = this.crear_socket(this.url);
      } catch {
        this.reintentar();
        return;
      }
    }
    this.socket = ws;
    ws.onopen = () => ws.send(JSON.stringify(saludo(clave, pase)));
    ws.onmessage = (ev) => {
      const m = leer_mensaje(typeof ev.data === 'string' ? ev.data : '');
      if (!m) return;
      if (!this.configurada) {
        // Until the configuration arrives, the PC answers the greeting only.
        if (m.tipo === 'clave' && typeof m.clave === 'string' && m.clave) {
          this.cred.guardar_clave(m.clave);
          this.cred.olvidar_pase();
          return;
        }
        if (m.tipo === 'error' || m.tipo === 'aviso') {
          rechazo = { tipo: m.tipo, texto: String(m.texto ?? '') };
          return;
        }
        if (m.tipo === 'config') {
          this.configurada = true;
          this.intento = 0;
          this.cred.olvidar_pase();
          this.poner_estado('conectado');
        }
      }
      this.entregar(m);
    };
    ws.onerror = () => {};
    ws.onclose = () => {
      if (this.socket !== ws) return;
      this.socket = null;
      if (rechazo) {
        // A refused greeting is not tried again: each try would count as a
        // failure for this address, and ten lock every tablet behind it out.
        this.cred.olvidar_pase();
        if (rechazo.tipo === 'error') this.cred.olvidar_clave();
        this.poner_estado('sin-clave', rechazo.texto);
        return;
      }
      this.reintentar();
    };
    // What the early socket heard before this connection took it over.
    for (const [manejador, ev] of previo?.eventos ?? []) ws[manejador]?.(ev);
  }

  reintentar() {
    const ms = espera_reintento(this.intento);
    this.intento += 1;
    this.poner_estado('desconectado');
    this.espera = this.relojes.poner(() => {
      this.espera = null;
      this.conectar();
    }, ms);
  }

  // Sends one request; false when the PC is not connected now.
  enviar(tipo, campos = {}) {
    const ws = this.socket;
    if (!ws || !this.configurada || ws.readyState !== 1) return false;
    ws.send(JSON.stringify({ tipo, ...campos }));
    return true;
  }

  // Greets again with what the credentials hold now (a key typed by hand).
  de_nuevo() {
    this.intento = 0;
    if (this.socket) {
      const ws = this.socket;
      this.socket = null;
      try {
        ws.close();
      } catch {}
    }
    this.conectar();
  }
}

// Pairing data kept by the browser: the key for good, a pass until it is used.
export function credenciales_del_navegador(almacen = globalThis.localStorage, sesion = globalThis.sessionStorage) {
  const leer = (a, k) => {
    try {
      return a.getItem(k);
    } catch {
      return null;
    }
  };
  const poner = (a, k, v) => {
    try {
      if (v === null) a.removeItem(k);
      else a.setItem(k, v);
    } catch {}
  };
  return {
    clave: () => leer(almacen, 'kestrin_clave'),
    pase: () => leer(sesion, 'kestrin_pase'),
    guardar_clave: (c) => poner(almacen, 'kestrin_clave', c),
    olvidar_clave: () => poner(almacen, 'kestrin_clave', null),
    guardar_pase: (p) => poner(sesion, 'kestrin_pase', p),
    olvidar_pase: () => poner(sesion, 'kestrin_pase', null),
  };
}

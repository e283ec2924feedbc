#!/usr/bin/env python3
"""The static routes' CPU per request, Kestrin beside nginx on the same files.

Both servers run on loopback ports in a temporary folder; one client sends
the same keep-alive requests to each, and the CPU the server process spent
(user + system, from /proc) is divided by the number of answers. Routes:
/ (index.html), /panel/js/app.js, /panel/estilo.css, a translation file and
/icono over 100 uploaded icons (nginx: the same files by name), each plain
and with Accept-Encoding: gzip (nginx: gzip_static on precompressed files).

Run: python3 bench/estaticos_bench.py [build/kestrin] [requests per route]
"""
import gzip
import http.client
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARIO = sys.argv[1] if len(sys.argv) > 1 else os.path.join(RAIZ, 'build', 'kestrin')
N = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
ICONOS = 100


def puerto_libre():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    p = s.getsockname()[1]
    s.close()
    return p


def cpu(pid):
    # Time on a CPU of every thread, in nanoseconds (finer than the clock ticks of /proc/pid/stat).
    total = 0
    for t in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{t}/schedstat') as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def cpu_de(pids):
    return sum(cpu(p) for p in pids)


def png(semilla):
    ancho = alto = 48
    filas = b''
    for y in range(alto):
        filas += b'\0' + b''.join(bytes(((x * semilla) % 256, (y * 3) % 256, (x ^ y) % 256, 255)) for x in range(ancho))
    def trozo(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + trozo(b'IHDR', struct.pack('>IIBBBBB', ancho, alto, 8, 6, 0, 0, 0)) +
            trozo(b'IDAT', zlib.compress(filas, 9)) + trozo(b'IEND', b''))


def esperar(cond, limite=20):
    fin = time.time() + limite
    while time.time() < fin:
        if cond():
            return True
        time.sleep(0.05)
    return False


def responde(puerto):
    try:
        c = http.client.HTTPConnection('127.0.0.1', puerto, timeout=2)
        c.request('GET', '/acerca')
        c.getresponse().read()
        return True
    except OSError:
        return False


class Cliente:
    """One keep-alive connection and the server processes whose CPU it costs."""

    def __init__(self, puerto, pids, rutas, cabeceras):
        self.c = http.client.HTTPConnection('127.0.0.1', puerto)
        self.h = {'Host': '127.0.0.1', **cabeceras}
        self.pids, self.rutas, self.estados, self.i = pids, rutas, {}, 0
        self.tanda(50)

    def tanda(self, n):
        """CPU of the server per answer over `n` requests, in µs."""
        antes = cpu_de(self.pids)
        for _ in range(n):
            self.c.request('GET', self.rutas[self.i % len(self.rutas)], headers=self.h)
            self.i += 1
            r = self.c.getresponse()
            r.read()
            self.estados[r.status] = self.estados.get(r.status, 0) + 1
        return (cpu_de(self.pids) - antes) / n * 1e6


def mediana(l):
    return sorted(l)[len(l) // 2]


# The machine may be shared: both servers are measured in alternating
# batches, and the median batch of each is kept, so that a burst of other
# work weighs on both alike.
TANDAS = 20


def main():
    if not os.path.exists(BINARIO):
        print(f'No está el programa: {BINARIO}')
        return
    nginx = shutil.which('nginx') or ('/usr/sbin/nginx' if os.path.exists('/usr/sbin/nginx') else None)
    tmp = tempfile.mkdtemp(prefix='kestrin-estaticos-')
    os.chmod(tmp, 0o755)  # nginx's worker runs as another user
    hijos = []
    try:
        # Kestrin in test mode, on its own folder.
        k = os.path.join(tmp, 'kestrin')
        os.makedirs(k)
        shutil.copy(BINARIO, os.path.join(k, 'kestrin'))
        for d in ('panel', 'idiomas'):
            shutil.copytree(os.path.join(RAIZ, 'datos', d), os.path.join(k, d))
        for d in os.listdir(os.path.join(RAIZ, 'datos')):
            if d not in ('panel', 'idiomas'):
                o = os.path.join(RAIZ, 'datos', d)
                (shutil.copytree if os.path.isdir(o) else shutil.copy)(o, os.path.join(k, d))
        for d in ('casa', 'falsa'):
            os.makedirs(os.path.join(k, d), exist_ok=True)
        pk = puerto_libre()
        env = dict(os.environ, KESTRIN_PRUEBA=str(pk), KESTRIN_PLATAFORMA='falsa',
                   KESTRIN_PLATAFORMA_FALSA=os.path.join(k, 'falsa'), HOME=os.path.join(k, 'casa'))
        def arrancar():
            h = subprocess.Popen([os.path.join(k, 'kestrin')], cwd=k, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            hijos.append(h)
            if not esperar(lambda: responde(pk)):
                raise SystemExit('Kestrin no arrancó')
            return h
        h = arrancar()
        # 100 buttons with uploaded icons, then a restart so that they are read at start.
        esperar(lambda: os.path.exists(os.path.join(k, 'config.json')))
        time.sleep(0.5)
        with open(os.path.join(k, 'config.json')) as f:
            doc = json.load(f)
        doc['paginas'] = [{'nombre': 'Iconos', 'botones': [
            {'id': f'b{i}', 'texto': f'B{i}', 'icono': '', 'imagen': 'subida', 'color': '#2d6cdf', 'accion': '', 'valor': ''}
            for i in range(ICONOS)]}]
        doc['asistente_hecho'] = True
        os.makedirs(os.path.join(k, 'iconos'), exist_ok=True)
        for i in range(ICONOS):
            with open(os.path.join(k, 'iconos', f'subido_b{i}.png'), 'wb') as f:
                f.write(png(i + 3))
        h.send_signal(signal.SIGTERM)
        h.wait(10)
        with open(os.path.join(k, 'config.json'), 'w') as f:
            json.dump(doc, f)
        h = arrancar()

        rutas = {
            'index.html': ['/'],
            'app.js': ['/panel/js/app.js'],
            'estilo.css': ['/panel/estilo.css'],
            'idiomas/en.json': ['/idiomas/en.json'],
            '/icono (100)': [f'/icono?boton=b{i}' for i in range(ICONOS)],
        }
        anclas = {
            'index.html': ['/panel/index.html'],
            'app.js': ['/panel/js/app.js'],
            'estilo.css': ['/panel/estilo.css'],
            'idiomas/en.json': ['/idiomas/en.json'],
            '/icono (100)': [f'/iconos/subido_b{i}.png' for i in range(ICONOS)],
        }
        pn = None
        if nginx:
            n = os.path.join(tmp, 'nginx')
            os.makedirs(os.path.join(n, 'raiz'))
            shutil.copytree(os.path.join(k, 'panel'), os.path.join(n, 'raiz', 'panel'))
            shutil.copytree(os.path.join(k, 'idiomas'), os.path.join(n, 'raiz', 'idiomas'))
            shutil.copytree(os.path.join(k, 'iconos'), os.path.join(n, 'raiz', 'iconos'))
            # The page and its script as Kestrin serves them (the script joined
            # with the modules it imports): the same bytes go out from both.
            for ruta in ('/panel/index.html', '/panel/js/app.js'):
                c = http.client.HTTPConnection('127.0.0.1', pk, timeout=10)
                c.request('GET', ruta, headers={'Host': 'localhost'})
                with open(os.path.join(n, 'raiz', ruta.lstrip('/')), 'wb') as f:
                    f.write(c.getresponse().read())
                c.close()
            for base, _, archivos in os.walk(os.path.join(n, 'raiz')):
                for a in archivos:
                    if a.endswith(('.html', '.js', '.css', '.json')):
                        with open(os.path.join(base, a), 'rb') as f, gzip.open(os.path.join(base, a) + '.gz', 'wb', 6) as g:
                            g.write(f.read())
            pn = puerto_libre()
            with open(os.path.join(n, 'nginx.conf'), 'w') as f:
                f.write(f'''worker_processes 1; daemon off; pid {n}/nginx.pid; error_log {n}/error.log;
events {{ worker_connections 64; }}
http {{ access_log off; sendfile on; tcp_nopush on; keepalive_requests 1000000;
  types {{ text/html html; text/css css; text/javascript js; application/json json; image/png png; }}
  client_body_temp_path {n}/t; proxy_temp_path {n}/t; fastcgi_temp_path {n}/t; uwsgi_temp_path {n}/t; scgi_temp_path {n}/t;
  server {{ listen 127.0.0.1:{pn}; root {n}/raiz; gzip_static on; etag on;
    add_header Cache-Control no-cache; add_header X-Content-Type-Options nosniff; }} }}
''')
            hn = subprocess.Popen([nginx, '-p', n, '-c', os.path.join(n, 'nginx.conf')], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            hijos.append(hn)
            esperar(lambda: os.path.exists(os.path.join(n, 'nginx.pid')))
            time.sleep(0.3)
            pids_n = [hn.pid] + [int(x) for x in subprocess.run(['pgrep', '-P', str(hn.pid)], capture_output=True,
                                                                   text=True).stdout.split()]
        print(f'Rutas estáticas, CPU del servidor por petición (mediana de {TANDAS} tandas alternas, {N} peticiones por fila y servidor, keep-alive):')
        print(f'{"ruta":<18}{"forma":<7}{"Kestrin µs":>11}{"nginx µs":>10}{"×":>6}   respuestas')
        for nombre in rutas:
            for forma, cab in (('plana', {}), ('gzip', {'Accept-Encoding': 'gzip'})):
                ck = Cliente(pk, [h.pid], rutas[nombre], cab)
                cn = Cliente(pn, pids_n, anclas[nombre], cab) if pn else None
                tk, tn = [], []
                for _ in range(TANDAS):
                    tk.append(ck.tanda(N // TANDAS))
                    if cn:
                        tn.append(cn.tanda(N // TANDAS))
                mk = mediana(tk)
                if cn:
                    mn = mediana(tn)
                    print(f'{nombre:<18}{forma:<7}{mk:>11.1f}{mn:>10.1f}{mk / mn:>6.2f}   {ck.estados} / {cn.estados}')
                else:
                    print(f'{nombre:<18}{forma:<7}{mk:>11.1f}{"—":>10}{"":>6}   {ck.estados}')
        if not pn:
            print('(sin nginx en esta máquina: apt-get install nginx-light para el ancla)')
    finally:
        for h in hijos:
            try:
                h.send_signal(signal.SIGTERM)
                h.wait(10)
            except Exception:
                h.kill()
        shutil.rmtree(tmp, ignore_errors=True)


main()

#!/usr/bin/env python3
"""The anchor of the usage benchmark: what a user would write instead, a
plain script that reads the Claude Code logs below a home folder and adds up
the tokens of the last seven local days, each message counted once.

Run: python3 bench/uso_ia_guion.py HOME [now, seconds since the epoch]
Prints {"dias": [seven totals, oldest first]}.
"""
import datetime
import json
import os
import sys
import time

casa = sys.argv[1]
ahora = float(sys.argv[2]) if len(sys.argv) > 2 else time.time()
hoy = datetime.datetime.fromtimestamp(ahora).astimezone().replace(hour=0, minute=0, second=0, microsecond=0)
primero = (hoy - datetime.timedelta(days=6)).timestamp()
dias = [0] * 7
vistos = set()
raiz = os.path.join(casa, '.claude', 'projects')
for base, _, archivos in os.walk(raiz):
    for nombre in sorted(archivos):
        if not nombre.endswith('.jsonl'):
            continue
        ruta = os.path.join(base, nombre)
        if os.stat(ruta).st_mtime < ahora - 8 * 86400:
            continue
        with open(ruta, encoding='utf-8', errors='ignore') as f:
            for linea in f:
                if '"usage"' not in linea:
                    continue
                try:
                    o = json.loads(linea)
                except ValueError:
                    continue
                m = o.get('message') or {}
                u = m.get('usage') or {}
                if not u or not o.get('timestamp'):
                    continue
                clave = m.get('id') or o.get('uuid')
                if clave in vistos:
                    continue
                vistos.add(clave)
                t = datetime.datetime.fromisoformat(o['timestamp'].replace('Z', '+00:00')).timestamp()
                i = int((t - primero) // 86400)
                if 0 <= i < 7:
                    dias[i] += sum(int(u.get(k) or 0) for k in ('input_tokens', 'output_tokens',
                                                                'cache_creation_input_tokens', 'cache_read_input_tokens'))
print(json.dumps({"dias": dias}))

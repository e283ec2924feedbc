// Runs one test file of the panel with Node's test runner. A file that needs
// the browser exits 77 (skipped, with the reason) where it cannot run.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { puede_navegar } from './apoyo.mjs';

const archivo = process.argv[2];
if (path.basename(archivo) !== 'modulos.test.mjs') {
  const falta = puede_navegar();
  if (falta) {
    console.log(`SKIP: ${path.basename(archivo)}: ${falta}`);
    process.exit(77);
  }
}
const r = spawnSync(process.execPath, ['--test', archivo], { stdio: 'inherit' });
process.exit(r.status ?? 1);

// The real program for the WordPress runs: started on a data folder with a free port and no
// window, and ready once it prints its address line (origin and token).

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

/** Starts `binary` on `dataDir` with `env`; `ready` resolves with { origin, token }. */
export function startQuorvane(binary, dataDir, env) {
  const child = spawn(binary, ['--data-dir', dataDir, '--port', '0', '--no-browser', '--no-window'], { stdio: ['ignore', 'pipe', 'pipe'], env });
  let stderr = '';
  child.stderr.on('data', (c) => { stderr = (stderr + c).slice(-3000); });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address line within 20 s: ${stderr}`)), 20000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = /Quorvane is running at (http:\/\/127\.0\.0\.1:\d+)\/#token=([0-9a-f]{64})/.exec(line);
      if (m) { clearTimeout(timer); resolve({ origin: m[1], token: m[2] }); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`quorvane ended (${code}): ${stderr}`)); });
  });
  ready.catch(() => {});
  return { child, ready, stderr: () => stderr };
}

/**
 * The checks of a run: `check(ok, what, seen)` prints "FAIL: what — saw …" for each one that does
 * not hold and counts it in `failures()`.
 */
export function checks() {
  let failures = 0;
  const check = (ok, what, seen) => {
    if (ok) return;
    failures += 1;
    console.log(`FAIL: ${what}${seen === undefined ? '' : ` — saw ${typeof seen === 'string' ? seen : JSON.stringify(seen)}`}`);
  };
  return { check, failures: () => failures, fail: (what) => check(false, what) };
}

/** Calls one command of the program at `origin` and waits for its answer; a refusal throws. */
export function commandCaller(origin, token) {
  return async (name, args) => {
    const r = await fetch(`${origin}/api/invoke/${name}?wait=1`, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
    const body = await r.json();
    if (!r.ok) throw Object.assign(new Error(`${name}: ${JSON.stringify(body)}`), { said: body });
    return body;
  };
}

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

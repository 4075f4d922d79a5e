// The real program for the framework runs, and the package's signed requests: the program
// started on a data folder of its own (removed on exit), its commands, a framework site's record,
// and an ingest request signed as the app signs it.
import { createHmac, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startQuorvane } from '../wordpress/program.mjs';

/** The program on a new data folder; `invoke(name, args)` calls one of its commands. */
export async function startProgram(binary, prefix) {
  const dataDir = mkdtempSync(path.join(tmpdir(), prefix));
  const program = startQuorvane(binary, dataDir, process.env);
  const stop = () => { if (program.child.exitCode === null) program.child.kill('SIGTERM'); };
  process.on('exit', () => { stop(); rmSync(dataDir, { recursive: true, force: true }); });
  const address = await program.ready;
  const invoke = async (name, args) => {
    const response = await fetch(`${address.origin}/api/invoke/${name}?wait=1`, {
      method: 'POST',
      // One connection per call: a kept one that the program closes while idle fails the next call.
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${address.token}`, Origin: address.origin, Connection: 'close' },
      body: JSON.stringify(args),
    });
    const body = await response.json();
    if (!response.ok) throw new Error(`${name}: ${JSON.stringify(body)}`);
    return body;
  };
  return { dataDir, invoke, stop };
}

/** A site of platform "laravel" as the site editor saves it. */
export const frameworkSite = (name, domain, ingestUrl, secret) => ({
  name, domain, webhook_url: ingestUrl, api_key: secret,
  wordpress_url: '', serper_api_key: '', language: 'en', country: 'us', min_posts_per_day: 1,
  max_posts_per_day: 2, is_active: 1, total_posts_target: 10, excluded_days: '[]',
  settings: JSON.stringify({ platform: 'laravel' }),
});

/** An ingest POST signed with its time stamp, as the app sends it. */
export async function signedIngest(ingestUrl, secret, payload) {
  const body = JSON.stringify(payload);
  const at = String(Math.floor(Date.now() / 1000));
  const nonce = randomBytes(16).toString('hex');
  const signature = createHmac('sha256', secret).update(`${at}.${nonce}.${body}`).digest('hex');
  const r = await fetch(ingestUrl, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json', 'X-Quorvane-Timestamp': at, 'X-Quorvane-Nonce': nonce, 'X-Quorvane-Signature': signature },
    body,
  });
  return { status: r.status, json: await r.json() };
}

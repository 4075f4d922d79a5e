// An own endpoint written from the Custom API guide alone (endpoint.php, plain PHP under php -S)
// and the real program: its connection test and "Send a test draft" are accepted, one record is
// kept for them, and a copy of an accepted request, a changed body, a time stamp out of the window
// and a key taken in other bytes are refused; a key the endpoint does not have fails the test with
// the endpoint's own answer. Every request goes through a recording relay on its way to PHP.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHmac, randomBytes } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../laravel/program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.argv[2];
// A key with letters outside ASCII: the guide names its bytes (UTF-8, as entered).
const key = 'sleutel-é-ß-ключ-2026-0123456789';
const work = mkdtempSync(path.join(tmpdir(), 'qv-custom-'));
const state = path.join(work, 'state');

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => { const { port } = probe.address(); probe.close(() => resolve(port)); });
  });

const phpPort = await freePort();
const php = spawn('php', ['-S', `127.0.0.1:${phpPort}`, path.join(here, 'endpoint.php')], {
  env: { ...process.env, QV_ENDPOINT_KEY: key, QV_ENDPOINT_STATE: state },
  stdio: ['ignore', 'ignore', 'pipe'],
});
let phpLog = '';
php.stderr.on('data', (c) => { phpLog = (phpLog + c).slice(-4000); });
const phpBase = `http://127.0.0.1:${phpPort}`;

// The relay: what the app sent, byte for byte, and what the endpoint answered.
const seen = [];
const relay = createServer((request, response) => {
  const chunks = [];
  request.on('data', (c) => chunks.push(c));
  request.on('end', async () => {
    const body = Buffer.concat(chunks);
    const headers = { ...request.headers };
    delete headers.host;
    delete headers.connection;
    try {
      const answered = await fetch(phpBase + request.url, { method: request.method, headers, body });
      const text = await answered.text();
      seen.push({ headers: request.headers, body, status: answered.status, text });
      response.writeHead(answered.status, { 'Content-Type': 'application/json' }).end(text);
    } catch (error) {
      response.writeHead(502).end(String(error));
    }
  });
});
const relayPort = await freePort();
await new Promise((resolve) => relay.listen(relayPort, '127.0.0.1', resolve));
const address = `http://127.0.0.1:${relayPort}/v1/articles`;

let program;
const stopAll = () => {
  program?.stop();
  relay.close();
  if (php.exitCode === null) php.kill('SIGTERM');
};
process.on('exit', () => { stopAll(); rmSync(work, { recursive: true, force: true }); });

/** A POST straight to the endpoint with these headers and body. */
async function post(headers, body) {
  const r = await fetch(`${phpBase}/v1/articles`, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body });
  return { status: r.status, json: await r.json() };
}
/** The signature headers made as the guide says, with the key's bytes given. */
function signed(body, keyBytes, at = Math.floor(Date.now() / 1000)) {
  const nonce = randomBytes(16).toString('hex');
  const stamp = String(at);
  const signature = createHmac('sha256', keyBytes).update(`${stamp}.${nonce}.${body}`).digest('hex');
  return { 'X-Quorvane-Timestamp': stamp, 'X-Quorvane-Nonce': nonce, 'X-Quorvane-Signature': signature };
}

let passed = 0;
const failures = [];
async function test(name, fn) {
  try { await fn(); passed++; } catch (error) { failures.push(`${name}: ${error.stack ?? error.message}`); }
}

try {
  for (let i = 0; i < 100; i++) {
    const up = await fetch(phpBase).then(() => true, () => false);
    if (up) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  program = await startProgram(binary, 'qv-custom-program-');
  const custom = { auth_type: 'hmac', method: 'POST', format: 'standard' };

  await test('"Send a test draft" is accepted: a signed draft with id 0, one record kept', async () => {
    const answer = await program.invoke('test_connection_values', { platform: 'custom', webhookUrl: address, apiKey: key, siteId: null, custom });
    assert.equal(answer, 'HTTP 201 — {"id":"rec-0"}');
    const sent = seen.at(-1);
    assert.equal(sent.status, 201);
    const body = JSON.parse(sent.body.toString('utf8'));
    assert.equal(body.id, 0);
    assert.equal(body.status, 'draft');
    assert.equal(body.published, false);
    assert.equal(body.title, 'Quorvane connection test (you can delete this)');
    // The four headers, as the hint and the guide name them; no key in the clear.
    const keyBytes = Buffer.from(key, 'utf8');
    assert.equal(sent.headers['x-webhook-signature'], createHmac('sha256', keyBytes).update(sent.body).digest('hex'));
    assert.match(sent.headers['x-quorvane-timestamp'], /^\d+$/);
    assert.match(sent.headers['x-quorvane-nonce'], /^[0-9a-f]{32}$/);
    assert.equal(sent.headers.authorization, undefined);
    assert.ok(!JSON.stringify(sent.headers).includes('sleutel'));
  });

  await test("the saved site's connection test is accepted and updates the same record", async () => {
    const id = await program.invoke('save_site', {
      site: {
        name: 'Own API', domain: 'own.example', webhook_url: address, api_key: key, wordpress_url: '', serper_api_key: '',
        language: 'en', country: 'us', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1, total_posts_target: 10,
        excluded_days: '[]', settings: JSON.stringify({ platform: 'custom', custom }),
      },
    });
    assert.equal(await program.invoke('test_site', { id }), null);
    assert.equal(seen.at(-1).status, 200);
    const records = readdirSync(state).filter((f) => f.startsWith('record-'));
    assert.deepEqual(records, ['record-0.json']);
    const record = JSON.parse(readFileSync(path.join(state, 'record-0.json'), 'utf8'));
    assert.equal(record.status, 'draft');
    assert.equal(record.published, false);
  });

  await test('a copy of an accepted request, a changed body and a time stamp out of the window are refused', async () => {
    const accepted = seen.find((r) => r.status === 201);
    const headers = Object.fromEntries(['x-quorvane-timestamp', 'x-quorvane-nonce', 'x-quorvane-signature', 'x-webhook-signature'].map((h) => [h, accepted.headers[h]]));
    assert.deepEqual(await post(headers, accepted.body), { status: 401, json: { error: 'replayed' } });
    const changed = accepted.body.toString('utf8').replace('"status":"draft"', '"status":"publish"');
    assert.notEqual(changed, accepted.body.toString('utf8'));
    assert.deepEqual(await post(headers, changed), { status: 401, json: { error: 'bad_signature' } });
    const body = JSON.stringify({ id: 5, title: 'Five', status: 'draft' });
    const keyBytes = Buffer.from(key, 'utf8');
    const now = Math.floor(Date.now() / 1000);
    for (const at of [now - 301 - 5, now + 301 + 5]) {
      assert.deepEqual(await post(signed(body, keyBytes, at), body), { status: 401, json: { error: 'stale' } }, `at ${at - now} s`);
    }
    // The same request made with the key's UTF-8 bytes is taken, with other bytes of it not.
    assert.deepEqual(await post(signed(body, Buffer.from(key, 'latin1')), body), { status: 401, json: { error: 'bad_signature' } });
    assert.deepEqual(await post(signed(body, keyBytes), body), { status: 201, json: { id: 'rec-5' } });
  });

  await test("a key the endpoint does not have: the test fails with the endpoint's answer", async () => {
    await assert.rejects(
      program.invoke('test_connection_values', { platform: 'custom', webhookUrl: address, apiKey: `${key}-old`, siteId: null, custom }),
      (error) => error.message.includes('Your API answered 401: {\\"error\\":\\"bad_signature\\"}'),
    );
  });
} catch (error) {
  failures.push(`setup: ${error.stack ?? error.message}\n${phpLog}`);
} finally {
  stopAll();
}

console.log(`own endpoint from the guide: ${passed}/${passed + failures.length} passed`);
for (const failure of failures) console.log(`FAIL ${failure}`);
process.exit(failures.length ? 1 : 0);

#!/usr/bin/env node
// The Updates view against the real program and a local update server, in Debian's Chromium.
//
//   node updates.mjs path/to/quorvane path/to/quorvane_next screenshots/updates
//
// A copy of the program in a temporary folder asks a fake update server that offers the next
// version (quorvane_next: the same program one patch version ahead), signed with a minisign key
// made here (Ed25519 over BLAKE2b-512, node:crypto). The shell offers it about 4 s after it is
// shown; "Update and restart" downloads it with progress, the program swaps it in and restarts,
// and the restarted program answers the new version on the same port and token, also to the open
// page that asked for it. A broken signature, an older version and
// an oversized package are refused with their texts while the running version stays. Screenshots
// of the Updates view in English, Dutch and Spanish at 1280 × 820 and 960 × 640.

import { spawn } from 'node:child_process';
import { eventually } from './harness.mjs';
import { newKey, sign } from './minisign.mjs';
import { copyFile, mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const [binary, nextBinary, shots] = process.argv.slice(2);
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const ADDRESS = /Quorvane is running at (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]{64})/;
const SIZES = [
  [1280, 820],
  [960, 640],
];

class CheckFailed extends Error {}
function assert(condition, message) {
  if (!condition) throw new CheckFailed(message);
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The fake update server: `plan` says what it offers; `requests` lists what it was asked. */
async function startUpdateServer(keys, next) {
  const server = { plan: 'newer', requests: [], manifestAt: [] };
  const good = sign(keys, next);
  const http = createServer((request, response) => {
    server.requests.push(request.url);
    if (request.url.startsWith('/api/updates/')) {
      server.manifestAt.push(Date.now());
      const url = `http://127.0.0.1:${http.address().port}/packages/quorvane`;
      const manifest = { version: '0.1.31', notes: 'Faster publishing.\nClearer errors.', url, signature: good };
      if (server.plan === 'older') manifest.version = '0.1.0';
      if (server.plan === 'broken') manifest.signature = sign(keys, Buffer.concat([next, Buffer.from('x')]));
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(manifest));
      return;
    }
    if (request.url === '/packages/quorvane') {
      const length = server.plan === 'oversized' ? 600 * 1024 * 1024 : next.length;
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': length });
      // Slow enough for the progress to be seen: about 4 s for the whole file.
      let offset = 0;
      const piece = Math.ceil(next.length / 80);
      const send = () => {
        if (offset >= length || response.destroyed) return response.end();
        const chunk = server.plan === 'oversized' ? Buffer.alloc(piece) : next.subarray(offset, offset + piece);
        offset += chunk.length;
        if (response.write(chunk)) setTimeout(send, 50);
        else response.once('drain', () => setTimeout(send, 50));
      };
      send();
      return;
    }
    response.writeHead(404).end();
  });
  await new Promise((resolve) => http.listen(0, '127.0.0.1', resolve));
  server.base = `http://127.0.0.1:${http.address().port}`;
  server.close = () => new Promise((resolve) => http.close(resolve));
  http.on('connection', (socket) => socket.unref());
  return server;
}

/** Starts the program copy; `address(n)` waits for the n-th address it prints. */
function startProgram(exe, dataDir, env) {
  const child = spawn(exe, ['--data-dir', dataDir, '--port', '0', '--no-browser', '--no-window'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...env },
  });
  const found = [];
  const waiting = [];
  let stderr = '';
  child.stderr.on('data', (c) => (stderr = (stderr + c).slice(-4000)));
  createInterface({ input: child.stdout }).on('line', (line) => {
    const m = ADDRESS.exec(line);
    if (!m) return;
    found.push({ origin: m[1], url: `${m[1]}/?token=${m[2]}`, token: m[2] });
    for (const w of waiting.splice(0)) w();
  });
  return {
    child,
    stderr: () => stderr,
    async address(n) {
      const deadline = Date.now() + 30_000;
      while (found.length < n) {
        assert(Date.now() < deadline, `no address number ${n} printed; stderr: ${stderr}`);
        await new Promise((resolve) => {
          waiting.push(resolve);
          setTimeout(resolve, 500);
        });
      }
      return found[n - 1];
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await ended;
      clearTimeout(timer);
    },
  };
}

async function version(at) {
  const response = await fetch(`${at.origin}/api/invoke/app_version`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${at.token}`, 'Content-Type': 'application/json' },
    body: '{}',
  });
  return response.json();
}

// A first start opens the set-up wizard in place of the shell; these checks use the shell.
async function skipWizard(at) {
  const response = await fetch(`${at.origin}/api/invoke/save_settings`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${at.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ values: { onboarding_done: '1' } }),
  });
  assert(response.ok, `save_settings answered ${response.status}`);
}

async function setLanguage(page, code) {
  await page.getByRole('button', { name: code, exact: true }).click();
}

async function shootUpdates(page, name) {
  for (const [lang, code] of [['en', 'EN'], ['nl', 'NL'], ['es', 'ES']]) {
    await setLanguage(page, code);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await sleep(150);
      await page.screenshot({ path: path.join(shots, `updates-${name}-${lang}-${width}.png`) });
    }
  }
  await setLanguage(page, 'EN');
  await page.setViewportSize({ width: 1280, height: 820 });
}

async function main() {
  assert(binary && nextBinary && shots, 'usage: node updates.mjs quorvane quorvane_next screenshots');
  await mkdir(shots, { recursive: true });
  const home = await mkdtemp(path.join(tmpdir(), 'qv-updates-'));
  const keys = newKey();
  const running = await readFile(binary);
  const next = await readFile(nextBinary);
  const server = await startUpdateServer(keys, next);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
  const programs = [];
  const env = {
    QUORVANE_UPDATE_ENDPOINT: `${server.base}/api/updates/{{target}}/{{arch}}/{{current_version}}`,
    QUORVANE_UPDATE_PUBKEY: keys.publicKey,
  };
  try {
    // ---- a newer version, installed ----
    const exe = path.join(home, 'newer', 'quorvane');
    await mkdir(path.dirname(exe), { recursive: true });
    await copyFile(binary, exe);
    const program = startProgram(exe, path.join(home, 'newer', 'data'), env);
    programs.push(program);
    const first = await program.address(1);
    await skipWizard(first);
    assert((await version(first)) === '0.1.30', 'the copy does not start as 0.1.30');
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    const shown = Date.now();
    await page.goto(first.url);
    const offer = page.getByRole('button', { name: 'Update available: v0.1.31' });
    await offer.waitFor({ timeout: 15_000 });
    const askedAfter = server.manifestAt[0] - shown;
    assert(askedAfter >= 3000, `the first check came ${askedAfter} ms after the page opened, before 4 s`);
    console.log(`first check ${askedAfter} ms after the page opened`);
    await offer.click();
    await page.getByText('Version 0.1.31 is available.').waitFor();
    await page.getByText('Clearer errors.').waitFor();
    await shootUpdates(page, 'available');

    await page.getByRole('button', { name: 'Update and restart' }).click();
    const downloading = page.getByRole('button', { name: /^Downloading \d+%$/ });
    await downloading.waitFor({ timeout: 10_000 });
    await page.waitForFunction(() => /Downloading ([1-9]\d?)%/.test(document.body.innerText), null, { timeout: 10_000 });
    await page.screenshot({ path: path.join(shots, 'updates-downloading-en-1280.png') });
    assert(await downloading.isDisabled(), 'the download button can be pressed again');

    const second = await program.address(2);
    assert(second.token === first.token, 'the restart made a new token');
    assert(second.origin === first.origin, `the restart moved from ${first.origin} to ${second.origin}`);
    assert((await version(second)) === '0.1.31', 'the restarted program is not the new version');
    // The page that asked for the update reaches the new program with the cookie it has.
    const pageVersion = await eventually(async () => {
      const answer = await page
        .evaluate(async () => (await fetch('/api/invoke/app_version?wait=1', { method: 'POST', body: '{}' })).json())
        .catch(() => null);
      return answer === '0.1.31';
    }, 15_000);
    assert(pageVersion, 'the open page does not reach the restarted program');
    assert((await readFile(exe)).equals(next), 'the executable is not the new version');
    const after = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    await after.goto(second.url);
    await after.getByRole('button', { name: 'Updates', exact: true }).click();
    await after.getByText('Quorvane is up to date.').waitFor({ timeout: 15_000 });
    await after.screenshot({ path: path.join(shots, 'updates-up-to-date-en-1280.png') });
    await shootUpdates(after, 'up-to-date');
    console.log('newer version offered, downloaded, swapped in and restarted as 0.1.31');

    // ---- refused updates ----
    const refusals = [
      ['broken', "✗ The update's signature does not match its contents; it was not installed.", true],
      ['older', '✗ The update server offers version 0.1.0, which is older than this version (0.1.30); it is not installed.', false],
      ['oversized', '✗ The update package is larger than 512 MiB; it was refused.', true],
    ];
    for (const [plan, text, offered] of refusals) {
      server.plan = plan;
      const copy = path.join(home, plan, 'quorvane');
      await mkdir(path.dirname(copy), { recursive: true });
      await copyFile(binary, copy);
      const refused = startProgram(copy, path.join(home, plan, 'data'), env);
      programs.push(refused);
      const at = await refused.address(1);
      await skipWizard(at);
      const p = await browser.newPage({ viewport: { width: 1280, height: 820 } });
      await p.goto(at.url);
      await p.getByRole('button', { name: 'Updates', exact: true }).click();
      if (offered) {
        await p.getByRole('button', { name: 'Update and restart' }).click({ timeout: 15_000 });
      }
      await p.getByText(text).waitFor({ timeout: 20_000 });
      if (!offered) await p.getByText('Could not check for updates right now.').waitFor();
      await shootUpdates(p, `refused-${plan}`);
      assert((await version(at)) === '0.1.30', `${plan}: the running version changed`);
      assert((await readFile(copy)).equals(running), `${plan}: the executable changed`);
      console.log(`${plan}: refused with "${text}"`);
      await p.close();
    }
    console.log('updates: all checks passed');
  } finally {
    for (const p of programs) await p.stop();
    await browser.close();
    await server.close();
    await rm(home, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error instanceof CheckFailed ? `check failed: ${error.message}` : error);
  process.exit(1);
});

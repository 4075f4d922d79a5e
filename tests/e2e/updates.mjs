#!/usr/bin/env node
// The Updates view against the real program and a local update server, in Debian's Chromium.
//
//   node updates.mjs quorvane quorvane_next screenshots/updates \
//        quorvane_window.so quorvane_pdf.so quorvane_window_next.so quorvane_pdf_next.so
//
// A copy of the program, installed in a temporary folder as an install lays it out
// (lib/quorvane with the executable and its two modules), asks a fake update server that offers
// the next version (quorvane_next and the next modules: the same program one patch version
// ahead) as one zip archive, signed with a minisign key made here (Ed25519 over BLAKE2b-512,
// node:crypto). The shell offers it about 4 s after it is shown; "Update and restart" downloads it
// with progress, the program swaps the whole set in and restarts, and the restarted program
// answers the new version on the same port with a token of its own, which its address hands to
// the open page that asked for it.
// A broken signature, an older release signed as such but offered under the newer number, an
// older version and an oversized package are refused with their texts while the running version
// stays. A program that the package manager installed saves the verified Debian package in
// Downloads and says how to install it, with a command whose Copy button puts it on the
// clipboard and whose text follows the owner's text size. Screenshots of the Updates view in
// English, Dutch and Spanish at 1280 × 820 and 960 × 640.

import { execFileSync, spawn } from 'node:child_process';
import { ADDRESS_LINE, assert, CheckFailed, eventually, launchChromium, pageFetch, SIZES, sleep, stopProgram } from './harness.mjs';
import { archiveComment, debComment, newKey, sign } from './minisign.mjs';
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { crc32 } from 'node:zlib';

const [binary, nextBinary, shots, windowModule, pdfModule, nextWindowModule, nextPdfModule] = process.argv.slice(2);

/** The version a program prints with --version. */
const versionOf = (file) => execFileSync(file, ['--version'], { encoding: 'utf8' }).trim().replace(/^Quorvane /, '');
const current = versionOf(binary);
const newer = versionOf(nextBinary); // one patch version ahead
// A release before it: the patch before, or 0.0.1 for a first patch.
const earlier = /\.0$/.test(current) ? '0.0.1' : current.replace(/\d+$/, (patch) => String(Number(patch) - 1));

/** A zip archive that stores `files` ([name, bytes] pairs) as they are: an update's program set. */
function storedZip(files) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, bytes] of files) {
    const nameBytes = Buffer.from(name);
    const crc = crc32(bytes);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(bytes.length, 18);
    local.writeUInt32LE(bytes.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(bytes.length, 20);
    central.writeUInt32LE(bytes.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, bytes);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + bytes.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

/** The program's set installed under `root` as an install lays it out; its executable's path. */
async function installProgram(root, set, packaged = false) {
  const folder = path.join(root, 'lib', 'quorvane');
  await mkdir(folder, { recursive: true });
  for (const [name, bytes] of set) {
    await writeFile(path.join(folder, name), bytes);
    await chmod(path.join(folder, name), name === 'quorvane' ? 0o755 : 0o644);
  }
  if (packaged) await writeFile(path.join(folder, 'installed-by'), 'dpkg\n');
  return path.join(folder, 'quorvane');
}

/** The fake update server: `plan` says what it offers; `requests` lists what it was asked. */
async function startUpdateServer(keys, next, deb) {
  const server = { plan: 'newer', requests: [], manifestAt: [] };
  const good = sign(keys, next, archiveComment(newer));
  const http = createServer((request, response) => {
    server.requests.push(request.url);
    if (request.url.startsWith('/api/updates/')) {
      server.manifestAt.push(Date.now());
      const url = `http://127.0.0.1:${http.address().port}/packages/quorvane`;
      const manifest = { version: newer, notes: 'Faster publishing.\nClearer errors.', url, signature: good };
      if (server.plan === 'older') manifest.version = '0.1.0';
      // A genuinely signed older release, offered under the newer number.
      if (server.plan === 'rollback') manifest.signature = sign(keys, next, archiveComment(earlier));
      if (server.plan === 'broken') manifest.signature = sign(keys, Buffer.concat([next, Buffer.from('x')]), archiveComment(newer));
      manifest.deb = { url: `http://127.0.0.1:${http.address().port}/packages/quorvane.deb`, signature: sign(keys, deb, debComment(newer)) };
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(manifest));
      return;
    }
    if (request.url === '/packages/quorvane.deb') {
      response.writeHead(200, { 'Content-Type': 'application/vnd.debian.binary-package', 'Content-Length': deb.length });
      response.end(deb);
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
    const m = ADDRESS_LINE.exec(line);
    if (!m) return;
    found.push({ origin: m[1], url: `${m[1]}/#token=${m[3]}`, token: m[3] });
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
    stop: () => stopProgram({ child }),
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
  assert(nextPdfModule, 'usage: node updates.mjs quorvane quorvane_next screenshots window.so pdf.so next-window.so next-pdf.so');
  await mkdir(shots, { recursive: true });
  const home = await mkdtemp(path.join(tmpdir(), 'qv-updates-'));
  const keys = newKey();
  const runningSet = [
    ['quorvane', await readFile(binary)],
    ['quorvane_window.so', await readFile(windowModule)],
    ['quorvane_pdf.so', await readFile(pdfModule)],
  ];
  const nextSet = [
    ['quorvane', await readFile(nextBinary)],
    ['quorvane_window.so', await readFile(nextWindowModule)],
    ['quorvane_pdf.so', await readFile(nextPdfModule)],
  ];
  const next = storedZip(nextSet);
  const deb = Buffer.concat([Buffer.from('!<arch>\ndebian-binary   '), Buffer.alloc(4096, 7)]);
  const server = await startUpdateServer(keys, next, deb);
  const sameSet = async (exe, set) => {
    for (const [name, bytes] of set) {
      if (!(await readFile(path.join(path.dirname(exe), name))).equals(bytes)) return false;
    }
    return true;
  };
  const browser = await launchChromium();
  const programs = [];
  const env = {
    QUORVANE_UPDATE_ENDPOINT: `${server.base}/api/updates/{{target}}/{{arch}}/{{current_version}}`,
    QUORVANE_UPDATE_PUBKEY: keys.publicKey,
  };
  try {
    // ---- a newer version, installed ----
    const exe = await installProgram(path.join(home, 'newer'), runningSet);
    const program = startProgram(exe, path.join(home, 'newer', 'data'), env);
    programs.push(program);
    const first = await program.address(1);
    await skipWizard(first);
    assert((await version(first)) === current, `the copy does not start as ${current}`);
    // A context of its own, so that a second tab shares the page's storage.
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 820 } })).newPage();
    const shown = Date.now();
    await page.goto(first.url);
    const offer = page.getByRole('button', { name: `Update available: v${newer}` });
    await offer.waitFor({ timeout: 15_000 });
    const askedAfter = server.manifestAt[0] - shown;
    assert(askedAfter >= 3000, `the first check came ${askedAfter} ms after the page opened, before 4 s`);
    console.log(`first check ${askedAfter} ms after the page opened`);
    await offer.click();
    await page.getByText(`Version ${newer} is available.`).waitFor();
    await page.getByText('Clearer errors.').waitFor();
    await shootUpdates(page, 'available');

    await page.getByRole('button', { name: 'Update and restart' }).click();
    const downloading = page.getByRole('button', { name: /^Downloading \d+%$/ });
    await downloading.waitFor({ timeout: 10_000 });
    await page.waitForFunction(() => /Downloading ([1-9]\d?)%/.test(document.body.innerText), null, { timeout: 10_000 });
    await page.screenshot({ path: path.join(shots, 'updates-downloading-en-1280.png') });
    assert(await downloading.isDisabled(), 'the download button can be pressed again');

    const second = await program.address(2);
    assert(second.token !== first.token, 'the restart kept the token of the run before');
    assert(second.origin === first.origin, `the restart moved from ${first.origin} to ${second.origin}`);
    assert((await version(second)) === newer, 'the restarted program is not the new version');
    assert((await fetch(`${first.origin}/api/invoke/app_version`, { method: 'POST', headers: { Authorization: `Bearer ${first.token}` }, body: '{}' })).status === 401,
      "the run before's token opens the restarted program");
    // The restarted program's address (which it opens in the browser, here in another tab of the
    // same browser) hands its token to the page that asked for the update, which then reaches it.
    const after = await page.context().newPage();
    await after.goto(second.url);
    const pageVersion = await eventually(async () => {
      const answer = await pageFetch(page, '/api/invoke/app_version?wait=1', { method: 'POST', body: '{}' }).catch(() => null);
      return answer?.status === 200 && JSON.parse(answer.body) === newer;
    }, 15_000);
    assert(pageVersion, 'the open page does not reach the restarted program');
    assert(await sameSet(exe, nextSet), 'the program folder does not hold the new set');
    await after.getByRole('button', { name: 'Updates', exact: true }).click();
    await after.getByText('Quorvane is up to date.').waitFor({ timeout: 15_000 });
    await after.screenshot({ path: path.join(shots, 'updates-up-to-date-en-1280.png') });
    await shootUpdates(after, 'up-to-date');
    console.log(`newer version offered, downloaded, swapped in and restarted as ${newer}`);

    // ---- refused updates ----
    const refusals = [
      ['broken', "✗ The update's signature does not match its contents; it was not installed.", true],
      ['rollback', `✗ The update's signature is for version ${earlier}, not for the offered version ${newer}; it was not installed.`, true],
      ['older', `✗ The update server offers version 0.1.0, which is older than this version (${current}); it is not installed.`, false],
      ['oversized', '✗ The update package is larger than 512 MiB; it was refused.', true],
    ];
    for (const [plan, text, offered] of refusals) {
      server.plan = plan;
      const copy = await installProgram(path.join(home, plan), runningSet);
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
      assert((await version(at)) === current, `${plan}: the running version changed`);
      assert(await sameSet(copy, runningSet), `${plan}: the program's files changed`);
      console.log(`${plan}: refused with "${text}"`);
      await p.close();
    }

    // ---- a program of the package manager: the package is saved, the program stays ----
    server.plan = 'newer';
    const packagedRoot = path.join(home, 'packaged');
    const packaged = await installProgram(packagedRoot, runningSet, true);
    const downloads = path.join(packagedRoot, 'Downloads');
    await mkdir(path.join(packagedRoot, 'config'), { recursive: true });
    await writeFile(path.join(packagedRoot, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const managed = startProgram(packaged, path.join(packagedRoot, 'data'), {
      ...env,
      XDG_CONFIG_HOME: path.join(packagedRoot, 'config'),
    });
    programs.push(managed);
    const at = await managed.address(1);
    await skipWizard(at);
    // The command's Copy button writes to the clipboard, which the page may then read back.
    const copying = await browser.newContext({ viewport: { width: 1280, height: 820 }, permissions: ['clipboard-read', 'clipboard-write'] });
    const p = await copying.newPage();
    await p.goto(at.url);
    await p.getByRole('button', { name: 'Updates', exact: true }).click();
    await p.getByRole('button', { name: 'Update and restart' }).click({ timeout: 15_000 });
    const saved = path.join(downloads, `quorvane_${newer}_amd64.deb`);
    // The command fits this computer's way to root (`apt install` for root, pkexec, sudo or su:
    // the core's tests hold the table); here it is seen to install the saved file.
    const install = new RegExp(`^(?:pkexec |sudo |su -c ')?apt install ${saved.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}'?$`);
    await p.getByText(install).waitFor({ timeout: 20_000 });
    const command = (await p.locator('.update-command .copyable-text').innerText()).trim();
    assert(install.test(command), `the command shown is "${command}"`);
    await p.getByText(`The new version is saved as ${saved}.`, { exact: false }).waitFor();
    const copy = p.locator('.update-command').getByRole('button', { name: 'Copy', exact: true });
    await copy.click();
    await p.locator('.update-command').getByRole('button', { name: 'Copied', exact: true }).waitFor({ timeout: 3000 });
    const copied = await p.evaluate(() => navigator.clipboard.readText());
    assert(copied === command, `the clipboard holds "${copied}"`);
    // The command follows the owner's text size, as the text around it does.
    const commandSize = () => p.locator('.update-command .copyable-text').evaluate((code) => parseFloat(getComputedStyle(code).fontSize));
    const usualSize = await commandSize();
    const cdp = await copying.newCDPSession(p);
    await cdp.send('Page.setFontSizes', { fontSizes: { standard: 24, fixed: 20 } });
    const largerSize = await commandSize();
    await cdp.send('Page.setFontSizes', { fontSizes: { standard: 16, fixed: 13 } });
    assert(largerSize >= usualSize * 1.4, `the command is ${largerSize} px at a 24 px text size (${usualSize} px at 16 px)`);
    await shootUpdates(p, 'saved-package');
    assert((await readFile(saved)).equals(deb), 'the saved package is not the one served');
    assert((await readdir(downloads)).length === 1, 'more than the package was left in Downloads');
    assert(await sameSet(packaged, runningSet), "the package manager's files changed");
    assert((await version(at)) === current, 'the packaged program restarted');
    console.log('package manager: the verified package was saved in Downloads, the program stayed');
    await copying.close();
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

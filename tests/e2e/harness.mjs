// What the browser tests share: checks that fail a step, waiting, the real program started on a
// data folder of its own (its address read from its first line) and stopped again, Chromium and
// its pages, what sticks out sideways, screenshots at both sizes, local fakes, rows written
// straight into the database, and the frame of a run (its command line, steps, watchdog, clean-up, summary line and exit code).

import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ADDRESS_LINE =
  /Quorvane is running at (http:\/\/127\.0\.0\.1:(\d+))\/#token=([0-9a-f]{64})\s*$/;
// Where the page keeps the token it was opened with (ui/src/lib/accessToken.ts).
export const PAGE_TOKEN_KEY = 'qv_token';
// Debian's Chromium, never a browser download; without the background-networking flags it keeps
// trying hosts that this network refuses.
export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
// The two window sizes of the screenshots.
export const SIZES = [
  [1280, 820],
  [960, 640],
];
const START_TIMEOUT_MS = 20_000;
const WAIT_TIMEOUT_MS = 15_000;
const here = path.dirname(fileURLToPath(import.meta.url));

export class CheckFailed extends Error {}

export function assert(condition, message) {
  if (!condition) throw new CheckFailed(message);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A loopback port that was free a moment ago: for a program to listen on, or, left unused, for an
// address where nothing answers.
export const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });

/** Debian's Chromium, headless, with CHROMIUM_ARGS. */
export function launchChromium() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

/** A page of 1280 × 820 in a browser context of its own. */
export async function newPage(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  trackCalls(page);
  return page;
}

/** The sidebar's navigation, named in any of the interface's languages. */
export const shellNavigation = (page) =>
  page.getByRole('navigation', { name: /^(Navigation|Navigatie|Navegación)$/ });

/**
 * The program's page in a browser context of its own at 1280 × 820 (`bypassCSP` lets axe-core in):
 * its problems watched from the start, opened at the program's address and, with `skipWizard`, past
 * the set-up wizard that a first start shows (onboarding.mjs checks it) into the shell. The page,
 * its problems, its command caller and the navigation.
 */
export async function openProgramPage(browser, program, { bypassCSP = false, skipWizard = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, bypassCSP });
  const page = await context.newPage();
  trackCalls(page);
  const problems = watchProblems(page);
  await page.goto(program.address, { waitUntil: 'load' });
  if (skipWizard) await page.locator('.wizard-head .link-button').click({ timeout: WAIT_TIMEOUT_MS });
  return { page, problems, invoke: invoker(page), nav: shellNavigation(page) };
}

/**
 * Loads the program's address in `page` afresh (from a blank page: the address's token leaves it
 * at once, so going to it again from the program's page would be a move within that page) and
 * waits until the page has kept the token, so that a reload finds it.
 */
export async function openProgramAddress(page, program) {
  await page.goto('about:blank');
  await page.goto(program.address, { waitUntil: 'load' });
  await page.waitForFunction(([key, token]) => localStorage.getItem(key) === token, [PAGE_TOKEN_KEY, program.token], { timeout: WAIT_TIMEOUT_MS });
}

/**
 * Opens the program's address in another tab of `page`'s browser, as a start of the program opens
 * its page there, and closes the tab once the program has taken its token: the token is then the
 * one that every tab of the address uses.
 */
export async function openAddressBeside(page, program) {
  const tab = await page.context().newPage();
  await tab.goto(program.address, { waitUntil: 'load' });
  await tab.waitForFunction(([key, token]) => localStorage.getItem(key) === token, [PAGE_TOKEN_KEY, program.token], { timeout: WAIT_TIMEOUT_MS });
  await tab.close();
}

/**
 * The end of a run, also of one cut short: Chromium closed, the program stopped, each of `also`
 * awaited in turn (the fakes' closes) and the `folders` removed. Either of the first two may be
 * null, for a run that ended before it started them.
 */
export async function endRun({ browser = null, program = null, also = [], folders = [] }) {
  await browser?.close().catch(() => {});
  if (program) await stopProgram(program);
  for (const close of also) await close();
  for (const folder of folders) await rm(folder, { recursive: true, force: true });
}

// The requests of each tracked page in flight, its event stream left out: the stream is read with
// fetch and stays open for as long as the page does (Playwright's "networkidle" leaves out only
// an EventSource's, so it would never come).
const callTrackers = new WeakMap();

/** Starts following the requests of `page`, for `callsSettled`; done once per page. */
export function trackCalls(page) {
  let tracker = callTrackers.get(page);
  if (tracker) return tracker;
  const inFlight = new Set();
  let changedAt = Date.now();
  const isStream = (request) => new URL(request.url()).pathname === '/api/events';
  page.on('request', (request) => {
    if (isStream(request)) return;
    inFlight.add(request);
    changedAt = Date.now();
  });
  const done = (request) => {
    if (inFlight.delete(request)) changedAt = Date.now();
  };
  page.on('requestfinished', done);
  page.on('requestfailed', done);
  tracker = { idle: () => inFlight.size === 0 && Date.now() - changedAt >= 500 };
  callTrackers.set(page, tracker);
  return tracker;
}

/**
 * Waits until `page` has had no request in flight but its event stream for 500 ms, as
 * "networkidle" does; false after `timeoutMs`. The page should be tracked (`trackCalls`) from its
 * start; the pages of `openProgramPage` and `newPage` are.
 */
export function callsSettled(page, timeoutMs = 30_000) {
  const tracker = trackCalls(page);
  return eventually(async () => tracker.idle(), timeoutMs);
}

/** Polls `probe` until it returns true; false after `timeoutMs`. */
export async function eventually(probe, timeoutMs = WAIT_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await probe()) return true;
    if (Date.now() > deadline) return false;
    await sleep(100);
  }
}

/**
 * A request from inside the page with the token the page holds, as the front end sends it: its
 * status and body text. A page just opened keeps its token once the program has taken it, which
 * is waited for.
 */
export async function pageFetch(page, url, init = {}) {
  await page.waitForFunction((key) => localStorage.getItem(key) !== null, PAGE_TOKEN_KEY, { timeout: WAIT_TIMEOUT_MS });
  return page.evaluate(
    async ([u, i, key]) => {
      const token = localStorage.getItem(key);
      const headers = { ...(i.headers ?? {}), ...(token ? { Authorization: `Bearer ${token}` } : {}) };
      const response = await fetch(u, { ...i, headers });
      return { status: response.status, body: await response.text() };
    },
    [url, init, PAGE_TOKEN_KEY],
  );
}

/** Tells the open pages that data changed, through the program's test hook. */
export async function announceChange(page) {
  const { status } = await pageFetch(page, '/api/test/data-changed', { method: 'POST' });
  assert(status === 204, `POST /api/test/data-changed answered ${status}`);
}

/** Calls one command of the program from inside the page, as the front end does; its answer. */
export function invoker(page) {
  return async (name, args) => {
    const { status, body } = await pageFetch(page, `/api/invoke/${name}?wait=1`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const value = JSON.parse(body);
    if (status !== 200) throw new Error(`${name}: ${value}`);
    return value;
  };
}

/** Collects the page's console errors, uncaught errors and failed requests as texts. */
export function watchProblems(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`request: ${response.status()} ${response.url()}`);
  });
  return problems;
}

/** Starts the program on `dataDir`; `port` 0 lets it choose a free one. */
export function startProgram(binary, dataDir, env = {}, port = 0) {
  const args = ['--data-dir', dataDir, '--port', String(port), '--no-browser', '--no-window', '--test-hooks'];
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  const program = { child, exited: null, stderr: '', address: null, origin: null, token: null };
  const stderrTail = () => (program.stderr ? `\nits stderr ended with:\n${program.stderr}` : '');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    program.stderr = (program.stderr + chunk).slice(-4000);
  });
  program.ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      reject(new CheckFailed(`quorvane printed no address line within 20 s${stderrTail()}`));
    }, START_TIMEOUT_MS);
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = ADDRESS_LINE.exec(line);
      if (!match || program.address) return;
      clearTimeout(timer);
      program.origin = match[1];
      program.token = match[3];
      program.address = `${match[1]}/#token=${match[3]}`;
      resolve();
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(new CheckFailed(`could not start ${binary}: ${error.message}`));
    });
    child.on('exit', (code, signal) => {
      program.exited = signal ?? `exit code ${code}`;
      clearTimeout(timer);
      reject(new CheckFailed(`quorvane ended (${program.exited}) before printing its address${stderrTail()}`));
    });
  });
  program.ready.catch(() => {});
  return program;
}

export async function stopProgram(program) {
  const { child } = program;
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await ended;
  clearTimeout(timer);
}

/**
 * Photographs the page at each of SIZES into `shots` as <name>-<language>-<width>.png, the
 * language being the interface's: each after `pauseMs` at its size and then `prepare()`. The
 * window is 1280 × 820 again afterwards.
 */
export async function screenshotSizes(page, shots, name, { pauseMs = 200, prepare = async () => {}, fullPage = false } = {}) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await sleep(pauseMs);
    await prepare();
    const language = await page.evaluate(() => localStorage.getItem('qv_ui_lang') ?? 'en');
    await page.screenshot({ path: path.join(shots, `${name}-${language}-${width}.png`), fullPage });
  }
  await page.setViewportSize({ width: 1280, height: 820 });
}

/** The closing step of a run: no console errors, page errors or failed requests were seen. */
export function checkNoProblems(step, problems) {
  return step('no console errors, page errors or failed requests', async () => {
    assert(problems.length === 0, problems.join('\n'));
  });
}

/**
 * Elements that reach past the window's left or right edge and are not clipped by a scroller, and
 * the page's own scrolling boxes when they scroll sideways.
 */
export const sidewaysOverflow = (page) =>
  page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const found = [];
    for (const element of document.querySelectorAll('body *')) {
      const rect = element.getBoundingClientRect();
      if (rect.width === 0 || rect.height === 0) continue;
      if (rect.right <= width + 1 && rect.left >= -1) continue;
      const style = getComputedStyle(element);
      if (style.visibility === 'hidden' || style.position === 'fixed' && rect.right < 0) continue;
      // Inside a box that scrolls or clips sideways and itself fits, the element is reachable.
      let clipped = false;
      for (let up = element.parentElement; up && up !== document.body; up = up.parentElement) {
        const overflowX = getComputedStyle(up).overflowX;
        if (overflowX !== 'visible') {
          const box = up.getBoundingClientRect();
          if (box.right <= width + 1 && box.left >= -1) clipped = true;
          break;
        }
      }
      if (clipped) continue;
      const name = `${element.tagName.toLowerCase()}${element.className && typeof element.className === 'string' ? `.${element.className.trim().split(/\s+/).join('.')}` : ''}`;
      found.push(`${name} "${(element.textContent ?? '').trim().slice(0, 40)}" spans ${Math.round(rect.left)}..${Math.round(rect.right)} of ${width}`);
    }
    // The page's own scrolling boxes must not scroll sideways either: what sticks out of them is
    // off-screen until the owner scrolls (a wide table inside its own scroller is fine).
    for (const box of document.querySelectorAll('html, body, .shell, main, .page-frame, .modal-layer, .modal-card, .modal-body, .editor-body, .dialog-layer, .dialog-card, .wizard-frame')) {
      if (box.scrollWidth > box.clientWidth + 1) {
        found.push(`${box.tagName.toLowerCase()}.${String(box.className).trim().split(/\s+/).join('.')} scrolls sideways: ${box.scrollWidth} > ${box.clientWidth}`);
      }
    }
    return found.slice(0, 5);
  });

/** Runs a test's `main`; an error that it lets out is printed and makes the exit code 1. */
export function runMain(main) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}

/**
 * Reads `node <script> path/to/<path>… [screenshot folder]`: the given paths, then the screenshot
 * folder made absolute (screenshots/<shotsName> next to the tests when none is given). A missing
 * path prints the usage line and ends the process with 2.
 */
export function testArguments(script, paths, shotsName) {
  const args = process.argv.slice(2);
  const given = paths.map((_, index) => args[index]);
  if (given.some((arg) => !arg)) {
    console.error(`usage: node ${script} ${paths.map((name) => `path/to/${name}`).join(' ')} [screenshot folder]`);
    process.exit(2);
  }
  const shotsArg = args[paths.length];
  return [...given, path.resolve(shotsArg ?? path.join(here, 'screenshots', shotsName))];
}

/**
 * Starts the affiliate networks' fake; `ready` resolves with the base address it prints, `stop()`
 * ends it.
 */
export function startFakeNetworks(binary) {
  const child = spawn(binary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new CheckFailed('the networks fake printed no address')), START_TIMEOUT_MS);
    createInterface({ input: child.stdout }).on('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
    child.on('error', (error) => reject(new CheckFailed(`could not start the fake: ${error.message}`)));
  });
  const stop = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  };
  return { child, ready, stop };
}

/**
 * Counts a run's steps: `step(name, body)` prints "ok - name" or "not ok - name" and passes a
 * failure on, so the first failing step ends the run.
 */
export function stepCounter() {
  const counts = { passed: 0, failed: 0 };
  counts.step = async (name, body) => {
    try {
      await body();
      counts.passed++;
      console.log(`ok - ${name}`);
    } catch (error) {
      counts.failed++;
      console.log(`not ok - ${name}`);
      throw error;
    }
  };
  return counts;
}

/**
 * Runs `cleanUp` and ends the process with 1 on SIGINT or SIGTERM, or once `timeoutMs` has passed;
 * the timer of the latter, for clearTimeout when the run ends in time.
 */
export function guardRun(label, timeoutMs, cleanUp) {
  const interrupted = async (signal) => {
    console.log(`${label}: interrupted by ${signal}`);
    await cleanUp();
    process.exit(1);
  };
  process.once('SIGINT', interrupted);
  process.once('SIGTERM', interrupted);
  return setTimeout(async () => {
    console.log(`${label}: gave up after ${timeoutMs / 1000} s`);
    await cleanUp();
    process.exit(1);
  }, timeoutMs);
}

/**
 * The usual run of a browser test: `body(step)` under guardRun, its first error printed indented
 * (an error outside a step counts as a failure), `cleanUp` always, then "<label>: N passed, M
 * failed" and exit code 1 when anything failed.
 */
export async function runSteps(label, { timeoutMs, cleanUp }, body) {
  const counts = stepCounter();
  const watchdog = guardRun(label, timeoutMs, cleanUp);
  try {
    await body(counts.step);
  } catch (error) {
    if (!(error instanceof CheckFailed) && counts.failed === 0) counts.failed++;
    console.log(`  ${String(error instanceof CheckFailed ? error.message : error.stack ?? error).replace(/\n/g, '\n  ')}`);
  } finally {
    clearTimeout(watchdog);
    await cleanUp();
  }
  console.log(`${label}: ${counts.passed} passed, ${counts.failed} failed`);
  process.exitCode = counts.failed ? 1 : 0;
}

/**
 * A local HTTP server that answers every request with the [status, content type, text] of
 * `await answer(request, body)` and records each request.
 */
export async function fakeServer(answer) {
  const requests = [];
  const server = createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => {
      body += chunk;
    });
    request.on('end', async () => {
      requests.push({ method: request.method, url: request.url, headers: request.headers, body });
      const [status, type, text] = await answer(request, body);
      response.writeHead(status, { 'Content-Type': type });
      response.end(text);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { requests, base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** The same, answering with the [status, value] of `answer(request, body)`, the value as JSON. */
export function fakeJsonServer(answer) {
  return fakeServer((request, body) => {
    const [status, json] = answer(request, body);
    return [status, 'application/json', JSON.stringify(json)];
  });
}

/**
 * Runs SQL on the program's database, also while it runs, through PHP's SQLite driver (a
 * dependency of the receiver tests): for the rows no command writes. `statements` are
 * [sql, params] pairs with numbered parameters; the ids of the rows each one inserted.
 */
export function writeDatabase(dbFile, statements) {
  const script = `
    $db = new PDO('sqlite:' . $argv[1]);
    $db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
    $db->exec('PRAGMA busy_timeout = 5000');
    $ids = [];
    foreach (json_decode($argv[2], true) as [$sql, $params]) {
      $statement = $db->prepare($sql);
      foreach ($params as $i => $value) $statement->bindValue($i + 1, $value);
      $statement->execute();
      $ids[] = (int) $db->lastInsertId();
    }
    echo json_encode($ids);`;
  const run = spawnSync('php', ['-r', script, dbFile, JSON.stringify(statements)], { encoding: 'utf8' });
  assert(run.status === 0, `php could not write the database: ${run.error?.message ?? run.stderr}`);
  return JSON.parse(run.stdout);
}

const axeSource = readFileSync(path.join(here, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

/**
 * The serious and critical findings of axe-core on what the page shows now, one line each. The
 * page's content policy refuses the script unless its context was made with `bypassCSP: true`.
 */
export async function axeFindings(page) {
  // Run as a page script, not a script tag, so that the page's content policy does not stop it.
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
  });
}

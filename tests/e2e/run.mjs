#!/usr/bin/env node
// End-to-end check of the real program in Debian's Chromium.
//
//   node run.mjs path/to/quorvane
//
// Starts the program on a fresh data folder and any free port, opens the address it prints,
// and checks the first page: its name and version, the 26 article languages, a reload after a
// "data-changed" event, and a clean console without Content-Security-Policy violations. The
// program and the data folder are removed at the end, also when a check fails.

import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
// Without the background-networking flags Chromium keeps trying hosts this network refuses.
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const ADDRESS_LINE =
  /Quorvane is running at (http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9a-f]{64})\s*$/;
const START_TIMEOUT_MS = 20_000;
const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 180_000;

class CheckFailed extends Error {}

function assert(condition, message) {
  if (!condition) throw new CheckFailed(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `probe` until it returns true; false after `timeoutMs`. */
async function eventually(probe, timeoutMs = WAIT_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await probe()) return true;
    if (Date.now() > deadline) return false;
    await sleep(100);
  }
}

/**
 * Starts the program. `ready` resolves once it has printed its address (then `address` and
 * `origin` are set) and rejects when it ends first or stays silent for 20 s.
 */
function startProgram(binary, dataDir) {
  const args = ['--data-dir', dataDir, '--port', '0', '--no-browser', '--no-window', '--test-hooks'];
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const program = { child, exited: null, stderr: '', address: null, origin: null };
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
      program.address = `${match[1]}/?token=${match[3]}`;
      resolve();
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(new CheckFailed(`could not start ${binary}: ${error.message}`));
    });
    child.on('exit', (code, signal) => {
      program.exited = signal ?? `exit code ${code}`;
      clearTimeout(timer);
      reject(
        new CheckFailed(`quorvane ended (${program.exited}) before printing its address${stderrTail()}`),
      );
    });
  });
  program.ready.catch(() => {});
  return program;
}

async function stopProgram(program) {
  const { child } = program;
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await ended;
  clearTimeout(timer);
}

/** What the page did, collected from the browser's events. */
function watchPage(page, context) {
  const seen = { consoleErrors: [], pageErrors: [], cspViolations: [], badResponses: [], requests: [] };
  page.on('console', (message) => {
    if (message.type() === 'error') seen.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => seen.pageErrors.push(error.message));
  page.on('request', (request) => seen.requests.push(new URL(request.url()).pathname));
  page.on('response', (response) => {
    if (response.status() >= 400) seen.badResponses.push(`${response.status()} ${response.url()}`);
  });
  page.on('requestfailed', (request) => {
    // The event stream is cut when the page closes; that is not a failure of the page.
    const url = new URL(request.url());
    if (url.pathname !== '/api/events') {
      seen.badResponses.push(`${request.failure()?.errorText ?? 'failed'} ${request.url()}`);
    }
  });
  seen.count = (pathname) => seen.requests.filter((p) => p === pathname).length;
  return context
    .exposeBinding('__qvReportCspViolation', (_source, text) => seen.cspViolations.push(text))
    .then(() =>
      context.addInitScript(() => {
        document.addEventListener('securitypolicyviolation', (event) => {
          window.__qvReportCspViolation(
            `${event.violatedDirective} blocked ${event.blockedURI || '(inline)'}`,
          );
        });
      }),
    )
    .then(() => seen);
}

async function main() {
  const binary = process.argv[2];
  if (!binary) {
    console.error('usage: node run.mjs path/to/quorvane');
    process.exit(2);
  }
  const { version } = JSON.parse(await readFile(path.join(here, '../../ui/package.json'), 'utf8'));

  let passed = 0;
  let failed = 0;
  const step = async (name, body) => {
    try {
      await body();
      passed++;
      console.log(`ok - ${name}`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name}`);
      throw error;
    }
  };

  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-'));
  let program = null;
  let browser = null;
  const cleanUp = async () => {
    await browser?.close().catch(() => {});
    if (program) await stopProgram(program);
    await rm(dataDir, { recursive: true, force: true });
  };
  const interrupted = async (signal) => {
    console.log(`e2e: interrupted by ${signal}`);
    await cleanUp();
    process.exit(1);
  };
  process.once('SIGINT', interrupted);
  process.once('SIGTERM', interrupted);
  const watchdog = setTimeout(async () => {
    console.log(`e2e: gave up after ${WHOLE_RUN_TIMEOUT_MS / 1000} s`);
    await cleanUp();
    process.exit(1);
  }, WHOLE_RUN_TIMEOUT_MS);

  try {
    await step('the program starts on a fresh data folder and prints its address', async () => {
      program = startProgram(path.resolve(binary), dataDir);
      await program.ready;
    });
    const stillRunning = () =>
      assert(!program.exited, `quorvane ended during the test (${program.exited})\n${program.stderr}`);

    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
    const context = await browser.newContext();
    const page = await context.newPage();
    const seen = await watchPage(page, context);

    await step('the address logs the page in and shows the name and version', async () => {
      const response = await page.goto(program.address, { waitUntil: 'load' });
      assert(response?.ok(), `the page answered ${response?.status()}`);
      assert(page.url() === `${program.origin}/`, `the token was not dropped from the address: ${page.url()}`);
      const cookie = (await context.cookies()).find((c) => c.name === 'qv_token');
      assert(cookie, 'no qv_token cookie was set');
      assert(cookie.httpOnly && cookie.sameSite === 'Strict', `qv_token is not HttpOnly and SameSite=Strict`);
      assert((await page.title()) === 'Quorvane', `the page title is "${await page.title()}"`);
      const heading = page.getByRole('heading', { level: 1 });
      await heading.waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await heading.textContent()) === 'Quorvane', `the heading is "${await heading.textContent()}"`);
      assert(await page.getByText(`v${version}`, { exact: true }).isVisible(), `version v${version} is not shown`);
    });

    const languages = page.getByRole('list', { name: 'Article languages' }).getByRole('listitem');
    const checkLanguages = async () => {
      const listed = await eventually(async () => (await languages.count()) === 26);
      assert(listed, `expected 26 languages, the page lists ${await languages.count()}`);
      const texts = (await languages.allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
      assert(texts[0] === 'Dutch nl', `the first language is "${texts[0]}", not "Dutch nl"`);
      assert(texts[25] === 'Icelandic is', `the last language is "${texts[25]}", not "Icelandic is"`);
      assert(new Set(texts).size === 26, 'a language is listed twice');
    };

    await step('all 26 article languages are listed, Dutch first and Icelandic last', async () => {
      await checkLanguages();
      const loads = seen.count('/api/invoke/content_languages');
      assert(loads === 1, `content_languages was requested ${loads} times on load, expected once`);
      const streams = seen.count('/api/events');
      assert(streams === 1, `the page opened ${streams} event streams, expected one`);
    });

    await step('a data-changed event makes the page load the languages again, once', async () => {
      const before = seen.count('/api/invoke/content_languages');
      const status = await page.evaluate(async () => {
        const response = await fetch('/api/test/data-changed', { method: 'POST' });
        return response.status;
      });
      assert(status >= 200 && status < 300, `POST /api/test/data-changed answered ${status}`);
      const reloads = () => seen.count('/api/invoke/content_languages') - before;
      await eventually(() => reloads() > 0);
      await sleep(500);
      assert(reloads() === 1, `content_languages was requested ${reloads()} times after the event, expected once`);
      assert(seen.count('/api/events') === 1, 'the page opened another event stream');
      await checkLanguages();
      stillRunning();
    });

    await step('no console errors, page errors, failed requests or CSP violations', async () => {
      const problems = [
        ...seen.cspViolations.map((t) => `CSP violation: ${t}`),
        ...seen.pageErrors.map((t) => `page error: ${t}`),
        ...seen.consoleErrors.map((t) => `console error: ${t}`),
        ...seen.badResponses.map((t) => `request: ${t}`),
      ];
      assert(problems.length === 0, problems.join('\n'));
    });
  } catch (error) {
    if (!(error instanceof CheckFailed) && failed === 0) failed++;
    console.log(`  ${String(error instanceof CheckFailed ? error.message : error.stack ?? error).replace(/\n/g, '\n  ')}`);
  } finally {
    clearTimeout(watchdog);
    await cleanUp();
  }
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

// What the browser tests share: checks that fail a step, waiting, and the real program started
// on a data folder of its own (its address read from its first line) and stopped again.

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export const ADDRESS_LINE =
  /Quorvane is running at (http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9a-f]{64})\s*$/;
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
const START_TIMEOUT_MS = 20_000;
const WAIT_TIMEOUT_MS = 15_000;

export class CheckFailed extends Error {}

export function assert(condition, message) {
  if (!condition) throw new CheckFailed(message);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `probe` until it returns true; false after `timeoutMs`. */
export async function eventually(probe, timeoutMs = WAIT_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await probe()) return true;
    if (Date.now() > deadline) return false;
    await sleep(100);
  }
}

/** Calls one command of the program from inside the page, as the front end does; its answer. */
export function invoker(page) {
  return (name, args) =>
    page.evaluate(
      async ([n, a]) => {
        const response = await fetch(`/api/invoke/${n}?wait=1`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(a),
        });
        const body = await response.json();
        if (!response.ok) throw new Error(`${n}: ${body}`);
        return body;
      },
      [name, args],
    );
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

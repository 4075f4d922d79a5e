#!/usr/bin/env node
// The long lists of the front end at an owner's scale, in Debian's Chromium against the real
// program: the Articles view's first open at 20,000 articles and its opening again from the kept
// list, and the dialogs of a cluster with 2,008 briefs (Clusters → the cluster → "Open") and of
// its topic (Topics → the topic → "Open", 2,008 suggested articles).
//
//   node bench/ui_lists.mjs build/src/quorvane [runs]      (also run by `make bench`)
//
// Each open is measured in the page, from the click's event time to the end of the first frame
// that shows a row (a row in the document, then the frame that draws it), and the longest task
// (PerformanceObserver 'longtask', over 50 ms) from the click until the page has been idle for a
// while after it, on the clock and in the main thread's CPU time (from a trace of the open: the
// figure that a loaded machine does not inflate). Every figure is taken `runs` times (9 unless
// given): a first open of the Articles view is a first open of a freshly loaded page. The median
// and the worst are printed beside the goals, with the machine's load; the time until Playwright
// heard of the drawn row is printed beside the in-page figure. The
// program and its data folder are removed at the end.

import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, newPage, sleep, stopProgram, watchProblems } from '../tests/e2e/harness.mjs';
import { BIG_CLUSTER, BIG_TOPIC, startOnScaleData } from '../tests/e2e/scaleData.mjs';

const ARTICLES = 20000;
const CLUSTER_BRIEFS = 2008;
const WAIT_TIMEOUT_MS = 60_000;
// How long after an open the page is watched for long tasks: the Articles view takes the rest of
// its list in after its first rows.
const SETTLE_MS = 1500;

// The measuring part of the page, installed before its scripts on every load.
function pageProbe() {
  const probe = { tasks: [], clickAt: 0, shownAt: 0 };
  window.qvBench = probe;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) probe.tasks.push({ start: entry.startTime, end: entry.startTime + entry.duration });
  }).observe({ type: 'longtask', buffered: true });
  document.addEventListener('click', (event) => (probe.clickAt = event.timeStamp), true);
  // Notes when the first element that `selector` finds has been drawn: the end of the frame in
  // which it is first in the document.
  // (`probe.drawn` resolves then; the bench waits on it rather than polling the page for the row.)
  probe.arm = (selector) => {
    probe.shownAt = 0;
    let resolve = () => {};
    probe.drawn = new Promise((settle) => (resolve = settle));
    const drawn = () => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        probe.shownAt = performance.now();
        resolve();
      };
      requestAnimationFrame(() => channel.port2.postMessage(0));
    };
    if (document.querySelector(selector)) return drawn();
    const observer = new MutationObserver(() => {
      if (!document.querySelector(selector)) return;
      observer.disconnect();
      drawn();
    });
    observer.observe(document.body, { childList: true, subtree: true });
  };
  probe.read = () => ({
    firstRows: probe.shownAt - probe.clickAt,
    longest: Math.max(0, ...probe.tasks.filter((task) => task.end > probe.clickAt).map((task) => task.end - Math.max(task.start, probe.clickAt))),
  });
}

/**
 * The most thread time (CPU, in ms) that one task of the page's main thread took from the click
 * on, read from a trace: unlike its length on the clock, it does not grow while other programs
 * hold the core, and stands for the task's length on a quiet core.
 */
function longestTaskCpu(trace) {
  const events = JSON.parse(trace.toString('utf8')).traceEvents;
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const onMain = events.filter((e) => e.ph === 'X' && mains.has(`${e.pid}:${e.tid}`));
  const click = onMain.find((e) => e.name === 'EventDispatch' && e.args?.data?.type === 'click');
  if (!click) return NaN;
  const tasks = onMain.filter((e) => e.name === 'RunTask' && e.ts + e.dur >= click.ts);
  return Math.max(0, ...tasks.map((e) => (e.tdur ?? 0) / 1000));
}

/** Clicks `target`, waits for `rows` and the settling time; the figures of the open. */
async function measureOpen(page, target, rows) {
  await page.evaluate((selector) => window.qvBench.arm(selector), rows);
  await page.context().browser().startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  const started = Date.now();
  await target.click();
  const drawn = await Promise.race([page.evaluate(() => window.qvBench.drawn.then(() => true)), sleep(WAIT_TIMEOUT_MS).then(() => false)]);
  if (!drawn) throw new Error(`no ${rows} within ${WAIT_TIMEOUT_MS / 1000} s`);
  const seen = Date.now() - started;
  await sleep(SETTLE_MS);
  const cpu = longestTaskCpu(await page.context().browser().stopTracing());
  return { ...(await page.evaluate(() => window.qvBench.read())), seen, cpu };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

function report(name, runs, goal) {
  const line = (label, values, limit) => {
    const worst = Math.max(...values);
    const verdict = limit === undefined ? '' : worst <= limit ? `  (goal ≤ ${limit} ms: met)` : `  (goal ≤ ${limit} ms: missed)`;
    return `  ${label.padEnd(14)} median ${median(values).toFixed(0).padStart(4)} ms, worst ${worst.toFixed(0).padStart(4)} ms${verdict}  [${values.map((v) => v.toFixed(0)).join(' ')}]`;
  };
  console.log(`${name}`);
  console.log(line('first rows', runs.map((r) => r.firstRows), goal.firstRows));
  console.log(line('longest task', runs.map((r) => r.longest), goal.longest));
  console.log(line('  its CPU time', runs.map((r) => r.cpu), goal.longest));
  console.log(line('seen by bench', runs.map((r) => r.seen)));
}

async function main() {
  const binary = process.argv[2];
  const count = Number(process.argv[3] ?? 9);
  if (!binary || !(count > 0)) {
    console.error('usage: node bench/ui_lists.mjs path/to/quorvane [runs]');
    process.exit(2);
  }
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-bench-lists-'));
  let program = null;
  let browser = null;
  let problems = [];
  try {
    program = await startOnScaleData(path.resolve(binary), dataDir, { articles: ARTICLES, clusterBriefs: CLUSTER_BRIEFS });
    browser = await launchChromium();
    const page = await newPage(browser);
    await page.addInitScript(pageProbe);
    problems = watchProblems(page);
    const nav = page.getByRole('navigation', { name: 'Navigation' });
    const heading = page.getByRole('heading', { level: 1 });
    console.log(`load average before: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);

    const first = [];
    const again = [];
    for (let run = 0; run < count; run++) {
      await page.goto(program.address, { waitUntil: 'load' });
      await heading.waitFor({ timeout: WAIT_TIMEOUT_MS });
      await sleep(1500); // the page's own start, and its idle preparations
      first.push(await measureOpen(page, nav.getByRole('button', { name: 'Articles' }), '[data-article]'));
      await nav.getByRole('button', { name: 'Dashboard' }).click();
      await sleep(500);
      again.push(await measureOpen(page, nav.getByRole('button', { name: 'Articles' }), '[data-article]'));
    }
    report(`Articles, first open at ${ARTICLES} articles (${count} runs)`, first, { firstRows: 200, longest: 50 });
    report('Articles, opened again from the kept list', again, {});

    // Opens the dialog of `row` `count` times, closing it after each, and reports the figures.
    const measureDialog = async (name, row, lines) => {
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const runs = [];
      for (let run = 0; run < count; run++) {
        await sleep(500);
        runs.push(await measureOpen(page, row.getByRole('button', { name: 'Open' }), `[role="dialog"] ${lines}`));
        await page.getByRole('dialog').getByRole('button', { name: 'Close' }).click();
      }
      report(name, runs, { firstRows: 200, longest: 100 });
    };
    await nav.getByRole('button', { name: 'Clusters' }).click();
    await measureDialog(`Cluster dialog at ${CLUSTER_BRIEFS} briefs`, page.locator('[data-cluster]').filter({ hasText: BIG_CLUSTER }), '[data-brief]');
    await nav.getByRole('button', { name: 'Topics' }).click();
    await page.locator('.page-actions select').selectOption({ label: 'Site 01' });
    await measureDialog(`Topic dialog at ${CLUSTER_BRIEFS} suggested articles`, page.locator('[data-topic]').filter({ hasText: BIG_TOPIC }), '[data-suggestion]');

    console.log(`load average after: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  } finally {
    if (problems.length > 0) console.log(`page problems:\n${problems.slice(0, 10).join('\n')}`);
    await browser?.close().catch(() => {});
    if (program) await stopProgram(program);
    await rm(dataDir, { recursive: true, force: true });
  }
}

await main();

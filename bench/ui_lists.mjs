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
// while after it. Every figure is taken `runs` times (9 unless given): a first open of the
// Articles view is a first open of a freshly loaded page. The median and the worst are printed
// beside the goals, with the machine's load; the time until Playwright saw the row (as
// tests/e2e/scale.mjs measures it) is printed beside the in-page figure. The program and its data
// folder are removed at the end.

import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, newPage, sleep, startProgram, stopProgram, watchProblems } from '../tests/e2e/harness.mjs';
import { BIG_CLUSTER, BIG_TOPIC, fillScaleDatabase } from '../tests/e2e/scaleData.mjs';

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
  probe.arm = (selector) => {
    probe.shownAt = 0;
    const drawn = () => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => (probe.shownAt = performance.now());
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

/** Clicks `target`, waits for `rows` and the settling time; the figures of the open. */
async function measureOpen(page, target, rows) {
  await page.evaluate((selector) => window.qvBench.arm(selector), rows);
  const started = Date.now();
  await target.click();
  await page.locator(rows).first().waitFor({ timeout: WAIT_TIMEOUT_MS });
  const seen = Date.now() - started;
  await sleep(SETTLE_MS);
  return { ...(await page.evaluate(() => window.qvBench.read())), seen };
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
  console.log(line('seen by test', runs.map((r) => r.seen)));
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
    program = startProgram(path.resolve(binary), dataDir);
    await program.ready;
    await stopProgram(program);
    fillScaleDatabase(path.join(dataDir, 'quorvane.db'), { articles: ARTICLES, clusterBriefs: CLUSTER_BRIEFS });
    program = startProgram(path.resolve(binary), dataDir);
    await program.ready;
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

    const cluster = [];
    await nav.getByRole('button', { name: 'Clusters' }).click();
    const clusterRow = page.locator('[data-cluster]').filter({ hasText: BIG_CLUSTER });
    await clusterRow.waitFor({ timeout: WAIT_TIMEOUT_MS });
    for (let run = 0; run < count; run++) {
      await sleep(500);
      cluster.push(await measureOpen(page, clusterRow.getByRole('button', { name: 'Open' }), '[role="dialog"] [data-brief]'));
      await page.getByRole('dialog').getByRole('button', { name: 'Close' }).click();
    }

    const topic = [];
    await nav.getByRole('button', { name: 'Topics' }).click();
    await page.locator('.page-actions select').selectOption({ label: 'Site 01' });
    const topicRow = page.locator('[data-topic]').filter({ hasText: BIG_TOPIC });
    await topicRow.waitFor({ timeout: WAIT_TIMEOUT_MS });
    for (let run = 0; run < count; run++) {
      await sleep(500);
      topic.push(await measureOpen(page, topicRow.getByRole('button', { name: 'Open' }), '[role="dialog"] [data-suggestion]'));
      await page.getByRole('dialog').getByRole('button', { name: 'Close' }).click();
    }

    console.log(`load average after: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    report(`Articles, first open at ${ARTICLES} articles (${count} runs)`, first, { firstRows: 200, longest: 50 });
    report('Articles, opened again from the kept list', again, {});
    report(`Cluster dialog at ${CLUSTER_BRIEFS} briefs`, cluster, { firstRows: 200, longest: 100 });
    report(`Topic dialog at ${CLUSTER_BRIEFS} suggested articles`, topic, { firstRows: 200, longest: 100 });
  } finally {
    if (problems.length > 0) console.log(`page problems:\n${problems.slice(0, 10).join('\n')}`);
    await browser?.close().catch(() => {});
    if (program) await stopProgram(program);
    await rm(dataDir, { recursive: true, force: true });
  }
}

await main();

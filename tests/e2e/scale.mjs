#!/usr/bin/env node
// The articles view and the content queue of an owner with 20,000 articles, and the dialogs of a
// cluster with 2,008 briefs and of its topic, in Debian's Chromium against the real program.
//
//   node scale.mjs path/to/quorvane [screenshot folder]
//
// The program makes its database on a fresh data folder and stops; 20,000 articles with their
// briefs over 20 sites, 1,000 planned briefs and a topic whose cluster has 2,008 briefs (and whose
// editor lists 2,008 suggested articles) are then written straight into the file (scaleData.mjs),
// and the program starts on it. Each view prints how long its first rows took after the click (the
// goal is 500 ms; it is measured here, not checked, as a loaded machine would miss it), renders
// only the rows near the visible part of the page, and shows the rows of the middle and the end
// of the list when the page is scrolled there, at 1280 x 820 and 960 x 640; screenshots go to
// the screenshot folder (default screenshots/scale). Opened again after another view, the
// articles view shows its kept list without loading it; the time, the long tasks and the size of
// one load are printed; each open's long tasks are counted from its own click. The two dialogs
// draw only the lines near their visible part: Tab and Shift+Tab go through the lines beyond the
// first window and back, and a template, a link count and a suggestion's status set on the last
// lines are stored. The Articles view and both dialogs are photographed in English, Dutch and
// Spanish at both sizes. The program and its data folder are removed at the end, also when a
// check fails.

import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, CheckFailed, eventually, guardRun, invoker, pageFetch, launchChromium, newPage, screenshotSizes, SIZES, stepCounter, testArguments, watchProblems, endRun, shellNavigation } from './harness.mjs';
import { BIG_CLUSTER, BIG_TOPIC, startOnScaleData } from './scaleData.mjs';

const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 250_000;

const ARTICLES = 20000;
const CLUSTER_BRIEFS = 2008;
const LANGUAGES = ['en', 'nl', 'es'];
const OPEN_WITHIN_MS = 500;

async function main() {
  const [binary, shots] = testArguments('scale.mjs', ['quorvane'], 'scale');
  const counts = stepCounter();
  const { step } = counts;

  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-scale-'));
  let program = null;
  let browser = null;
  const cleanUp = () => endRun({ browser, program, folders: [dataDir] });
  const watchdog = guardRun('e2e scale', WHOLE_RUN_TIMEOUT_MS, cleanUp);

  try {
    await step(`the program starts on a folder of ${ARTICLES} articles`, async () => {
      program = await startOnScaleData(path.resolve(binary), dataDir, { articles: ARTICLES, clusterBriefs: CLUSTER_BRIEFS });
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const page = await newPage(browser);
    const problems = watchProblems(page);
    const nav = shellNavigation(page);
    const heading = page.getByRole('heading', { level: 1 });
    await page.goto(program.address, { waitUntil: 'load' });
    await heading.waitFor({ timeout: WAIT_TIMEOUT_MS });
    // The page's long tasks (over 50 ms), summed from the last reset: each figure below counts
    // only the open it is printed for.
    await page.evaluate(() => {
      window.qvLongTasks = { total: 0, longest: 0 };
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          window.qvLongTasks.total += entry.duration;
          window.qvLongTasks.longest = Math.max(window.qvLongTasks.longest, entry.duration);
        }
      }).observe({ type: 'longtask' });
    });
    const resetLongTasks = () => page.evaluate(() => (window.qvLongTasks = { total: 0, longest: 0 }));
    const longTasks = async () => {
      const { total, longest } = await page.evaluate(() => window.qvLongTasks);
      return `long tasks ${Math.round(total)} ms, the longest ${Math.round(longest)} ms`;
    };

    const views = [
      { name: 'Articles', title: 'Articles', rows: '[data-article]', total: ARTICLES, last: '1', shot: 'articles' },
      // The queue answers its first 500 briefs: the planned ones first, by date.
      { name: 'Content queue', title: 'Content queue', rows: '[data-brief]', total: 500, last: null, shot: 'queue' },
    ];
    for (const view of views) {
      await step(`the ${view.name} view opens and renders only a window of its rows`, async () => {
        await nav.getByRole('button', { name: 'Dashboard' }).click();
        await page.waitForTimeout(300);
        await resetLongTasks();
        const started = Date.now();
        await nav.getByRole('button', { name: view.name }).click();
        await page.locator(view.rows).first().waitFor({ timeout: WAIT_TIMEOUT_MS });
        const took = Date.now() - started;
        await page.waitForTimeout(300);
        console.log(`# ${view.name}: first rows after ${took} ms, ${await longTasks()}`);
        if (took >= OPEN_WITHIN_MS) console.log(`# ${view.name}: slower than the ${OPEN_WITHIN_MS} ms goal`);
        assert((await heading.textContent()) === view.title, `the heading is not ${view.title}`);
        const rendered = await page.locator(view.rows).count();
        assert(rendered > 5 && rendered < 120, `${rendered} rows are rendered`);
      });
      for (const [width, height] of SIZES) {
        await step(`the ${view.name} view scrolls through its ${view.total} rows at ${width} x ${height}`, async () => {
          await page.setViewportSize({ width, height });
          await page.locator('.main-area').evaluate((area) => area.scrollTo(0, 0));
          await page.waitForTimeout(100);
          await page.screenshot({ path: path.join(shots, `${view.shot}-top-${width}.png`) });
          // Scroll the way a wheel does, in steps, and see the rows follow.
          const frames = await page.evaluate(async () => {
            const area = document.querySelector('.main-area');
            const longest = [];
            for (let i = 0; i < 40; i++) {
              const before = performance.now();
              area.scrollBy(0, 600);
              await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
              longest.push(performance.now() - before);
            }
            return longest.sort((a, b) => b - a)[0];
          });
          console.log(`# ${view.name} at ${width}: slowest scroll step ${frames.toFixed(1)} ms`);
          const middle = await page.locator('.main-area').evaluate((area) => {
            area.scrollTo(0, area.scrollHeight / 2);
            return area.scrollHeight;
          });
          assert(middle > view.total * 40, `the list is only ${middle} px high`);
          await page.waitForTimeout(150);
          const shown = await page.locator(view.rows).count();
          assert(shown > 3 && shown < 120, `${shown} rows are rendered in the middle`);
          await page.screenshot({ path: path.join(shots, `${view.shot}-middle-${width}.png`) });
          await page.locator('.main-area').evaluate((area) => area.scrollTo(0, area.scrollHeight));
          await page.waitForTimeout(300);
          await page.locator('.main-area').evaluate((area) => area.scrollTo(0, area.scrollHeight));
          await page.waitForTimeout(300);
          if (view.last) {
            await page.locator(`[data-article="${view.last}"]`).waitFor({ timeout: WAIT_TIMEOUT_MS });
          } else {
            const ids = await page.locator(view.rows).evaluateAll((rows) => rows.length);
            assert(ids > 0, 'no rows at the end of the list');
          }
          await page.screenshot({ path: path.join(shots, `${view.shot}-end-${width}.png`) });
        });
      }
      await page.setViewportSize({ width: 1280, height: 820 });
    }
    await step('the Articles view opens again from its kept list, without loading it', async () => {
      const answerBytes = (await pageFetch(page, '/api/invoke/list_articles?wait=1', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).body.length;
      // Shown once more first: a change since the views above were shown loads it, as it should.
      await nav.getByRole('button', { name: 'Dashboard' }).click();
      await nav.getByRole('button', { name: 'Articles' }).click();
      await page.locator('[data-article]').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.waitForTimeout(500);
      const loads = [];
      const seen = (request) => {
        if (request.url().includes('/api/invoke/list_articles')) loads.push(request.url());
      };
      page.on('request', seen);
      await nav.getByRole('button', { name: 'Dashboard' }).click();
      await page.waitForTimeout(300);
      await resetLongTasks();
      const started = Date.now();
      await nav.getByRole('button', { name: 'Articles' }).click();
      await page.locator('[data-article]').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      const took = Date.now() - started;
      await page.waitForTimeout(300);
      page.off('request', seen);
      console.log(`# Articles again: first rows after ${took} ms, ${loads.length} list loads, ${await longTasks()} (one load is ${(answerBytes / 1e6).toFixed(1)} MB)`);
      assert(loads.length === 0, `the list was loaded ${loads.length} time(s) again`);
    });
    const invoke = invoker(page);
    const dialog = page.getByRole('dialog');
    const dialogBody = dialog.locator('.editor-body');
    const closeDialog = () => dialog.locator('.modal-header .icon-button').click();
    // The dialog's lines scrolled to the end of its list; the rows it has drawn.
    const scrollDialogToEnd = async () => {
      await dialogBody.evaluate((body) => body.scrollTo(0, body.scrollHeight));
      await page.waitForTimeout(300);
      await dialogBody.evaluate((body) => body.scrollTo(0, body.scrollHeight));
      await page.waitForTimeout(300);
    };
    const openCluster = async () => {
      await nav.getByRole('button').nth(4).click();
      const row = page.locator('[data-cluster]').filter({ hasText: BIG_CLUSTER });
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      await row.getByRole('button').last().click();
      await dialog.locator('[data-brief]').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
    };
    const openTopic = async () => {
      await nav.getByRole('button').nth(3).click();
      await page.locator('.page-actions select').selectOption({ label: 'Site 01' });
      const row = page.locator('[data-topic]').filter({ hasText: BIG_TOPIC });
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      await row.getByRole('button').last().click();
      await dialog.locator('[data-suggestion]').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
    };

    let clusterId = 0;
    await step(`the dialog of a cluster with ${CLUSTER_BRIEFS} briefs draws a window of them and stores a change on the last`, async () => {
      clusterId = (await invoke('list_clusters', { siteId: null })).find((cluster) => cluster.name === BIG_CLUSTER).id;
      const { briefs } = await invoke('get_cluster', { id: clusterId });
      await resetLongTasks();
      const started = Date.now();
      await openCluster();
      console.log(`# Cluster dialog: first lines after ${Date.now() - started} ms (from the view's click), ${await longTasks()}`);
      const drawn = await dialog.locator('[data-brief]').count();
      assert(drawn > 5 && drawn < 120, `${drawn} of the cluster's lines are drawn`);
      const order = await dialog.locator('[data-brief]').evaluateAll((lines) => lines.slice(0, 3).map((line) => Number(line.dataset.brief)));
      assert(JSON.stringify(order) === JSON.stringify(briefs.slice(0, 3).map((brief) => brief.id)), `the first lines are ${order}`);
      await scrollDialogToEnd();
      const last = briefs[briefs.length - 1];
      const line = dialog.locator(`[data-brief="${last.id}"]`);
      await line.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const template = line.getByRole('combobox', { name: 'Template' });
      const offered = await template.locator('option').evaluateAll((options) => options.map((option) => option.value));
      assert(offered.length > 1, `the last line offers the templates ${offered}`);
      await template.selectOption(offered[1]);
      await line.getByPlaceholder('standard').fill('3');
      const stored = await eventually(async () => {
        const { brief } = await invoke('get_brief', { id: last.id });
        return brief.template_id === Number(offered[1]) && JSON.parse(brief.brief_content).max_external_references === 3;
      });
      assert(stored, 'the template and the link count of the last brief were not stored');
      await closeDialog();
    });

    await step("Tab goes through the cluster's lines past the first window and Shift+Tab back", async () => {
      await openCluster();
      const { briefs } = await invoke('get_cluster', { id: clusterId });
      await dialog.locator(`[data-brief="${briefs[0].id}"]`).getByRole('combobox').focus();
      const focusedLine = () => page.evaluate(() => Number(document.activeElement?.closest('[data-brief]')?.dataset.brief ?? 0));
      // Two controls a line: the template and the link count.
      const presses = 140;
      for (let i = 0; i < presses; i++) await page.keyboard.press('Tab');
      const reached = await focusedLine();
      assert(reached === briefs[presses / 2].id, `after ${presses} Tabs the focus is in line ${reached}, not ${briefs[presses / 2].id}`);
      for (let i = 0; i < presses; i++) await page.keyboard.press('Shift+Tab');
      const back = await focusedLine();
      assert(back === briefs[0].id, `after as many Shift+Tabs the focus is in line ${back}, not ${briefs[0].id}`);
      await closeDialog();
    });

    await step(`the topic dialog with ${CLUSTER_BRIEFS} suggested articles draws a window of them and stores the last one's status`, async () => {
      await resetLongTasks();
      const started = Date.now();
      await openTopic();
      console.log(`# Topic dialog: first lines after ${Date.now() - started} ms (from the view's click), ${await longTasks()}`);
      const drawn = await dialog.locator('[data-suggestion]').count();
      assert(drawn > 0 && drawn < 120, `${drawn} of the suggestions are drawn`);
      await scrollDialogToEnd();
      const last = dialog.locator(`[data-suggestion="s${CLUSTER_BRIEFS - 1}"]`);
      await last.waitFor({ timeout: WAIT_TIMEOUT_MS });
      await last.getByRole('button', { name: 'pending' }).click();
      const topicId = (await invoke('list_topics', { siteId: 1 })).find((topic) => topic.name === BIG_TOPIC).id;
      const stored = await eventually(async () => {
        const suggestions = JSON.parse((await invoke('get_topic', { id: topicId })).content_suggestions);
        return suggestions.length === CLUSTER_BRIEFS && suggestions[CLUSTER_BRIEFS - 1].status === 'pending';
      });
      assert(stored, "the last suggestion's status was not stored");
      await closeDialog();
    });

    await step('the Articles view and both dialogs have their screenshots in three languages and two sizes', async () => {
      const side = page.getByRole('complementary');
      for (const language of LANGUAGES) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        await nav.getByRole('button').nth(13).click();
        await page.locator('[data-article]').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
        await screenshotSizes(page, shots, 'articles');
        await openCluster();
        await screenshotSizes(page, shots, 'cluster');
        await screenshotSizes(page, shots, 'cluster-end', { prepare: scrollDialogToEnd });
        await closeDialog();
        await openTopic();
        await screenshotSizes(page, shots, 'topic-end', { prepare: scrollDialogToEnd });
        await closeDialog();
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
    });
    await step('no page errors and no refused requests', async () => {
      assert(problems.length === 0, problems.join('\n'));
    });
  } catch (error) {
    if (!(error instanceof CheckFailed)) console.log(error.stack ?? String(error));
    else console.log(`# ${error.message}`);
  } finally {
    clearTimeout(watchdog);
    await cleanUp();
  }
  console.log(`e2e scale: ${counts.passed} passed, ${counts.failed} failed`);
  process.exit(counts.failed === 0 && counts.passed > 0 ? 0 : 1);
}

await main();

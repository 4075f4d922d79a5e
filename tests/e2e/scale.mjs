#!/usr/bin/env node
// The articles view and the content queue of an owner with 20,000 articles, in Debian's Chromium
// against the real program.
//
//   node scale.mjs path/to/quorvane [screenshot folder]
//
// The program makes its database on a fresh data folder and stops; 20,000 articles with their
// briefs over 20 sites (and 1,000 planned briefs) are then written straight into the file, and
// the program starts on it. Each view prints how long its first rows took after the click (the
// goal is 500 ms; it is measured here, not checked, as a loaded machine would miss it), renders
// only the rows near the visible part of the page, and shows the rows of the middle and the end
// of the list when the page is scrolled there, at 1280 x 820 and 960 x 640; screenshots go to
// the screenshot folder (default screenshots/scale). Opened again after another view, the
// articles view shows its kept list without loading it; the time, the long tasks and the size of
// one load are printed; each open's long tasks are counted from its own click. The program
// and its data folder are removed at the end, also when a check fails.

import { spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, CheckFailed, guardRun, launchChromium, newPage, SIZES, startProgram, stepCounter, stopProgram, testArguments, watchProblems } from './harness.mjs';

const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 170_000;

const ARTICLES = 20000;
const OPEN_WITHIN_MS = 500;

/** The data of an owner with many articles, written in one transaction. */
function fillDatabase(dbFile) {
  const script = `
    $db = new PDO('sqlite:' . $argv[1]);
    $db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
    $db->exec('PRAGMA busy_timeout = 5000');
    $db->beginTransaction();
    $db->exec("INSERT INTO settings (key, value) VALUES ('onboarding_done', '1')");
    $site = $db->prepare('INSERT INTO sites (name, domain) VALUES (?, ?)');
    for ($s = 1; $s <= 20; $s++) $site->execute([sprintf('Site %02d', $s), "site$s.example"]);
    $brief = $db->prepare('INSERT INTO briefs (site_id, title, focus_keyword, status, scheduled_at, article_id) VALUES (?, ?, ?, ?, ?, ?)');
    $article = $db->prepare('INSERT INTO articles (site_id, brief_id, title, focus_keyword, status, content, quality_score, publish_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)');
    $body = str_repeat('<p>Versgebrande koffiebonen, bewaard in een luchtdichte pot.</p>', 150);
    $n = (int) $argv[2];
    for ($i = 1; $i <= $n; $i++) {
      $s = 1 + $i % 20;
      $day = sprintf('2026-%02d-%02d', 1 + $i % 12, 1 + $i % 28);
      $brief->execute([$s, "Koffie artikel $i", "koffie $i", 'published', "{$day}T09:00:00+00:00", $i]);
      $article->execute([$s, $i, "Koffie artikel $i", "koffie $i", $i % 10 ? 'published' : 'draft', $body, 60 + $i % 40, "{$day}T09:00:00+00:00", "$day 08:00:00"]);
    }
    for ($i = 1; $i <= 1000; $i++)
      $brief->execute([1 + $i % 20, "Gepland artikel $i", "gepland $i", 'pending', sprintf('2027-%02d-%02dT09:00:00+00:00', 1 + $i % 12, 1 + $i % 28), null]);
    $db->commit();
    echo 'ok';`;
  const run = spawnSync('php', ['-r', script, dbFile, String(ARTICLES)], { encoding: 'utf8', maxBuffer: 1 << 20 });
  assert(run.status === 0 && run.stdout === 'ok', `php could not fill the database: ${run.error?.message ?? run.stderr}`);
}

async function main() {
  const [binary, shots] = testArguments('scale.mjs', ['quorvane'], 'scale');
  const counts = stepCounter();
  const { step } = counts;

  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-scale-'));
  let program = null;
  let browser = null;
  const cleanUp = async () => {
    await browser?.close().catch(() => {});
    if (program) await stopProgram(program);
    await rm(dataDir, { recursive: true, force: true });
  };
  const watchdog = guardRun('e2e scale', WHOLE_RUN_TIMEOUT_MS, cleanUp);

  try {
    await step(`the program starts on a folder of ${ARTICLES} articles`, async () => {
      program = startProgram(path.resolve(binary), dataDir);
      await program.ready;
      await stopProgram(program);
      fillDatabase(path.join(dataDir, 'quorvane.db'));
      program = startProgram(path.resolve(binary), dataDir);
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const page = await newPage(browser);
    const problems = watchProblems(page);
    const nav = page.getByRole('navigation', { name: /^(Navigation|Navigatie|Navegación)$/ });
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
      const answerBytes = await page.evaluate(async () => {
        const response = await fetch('/api/invoke/list_articles?wait=1', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
        return (await response.text()).length;
      });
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

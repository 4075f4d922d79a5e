#!/usr/bin/env node
// End-to-end check of the learned-rules view in Debian's Chromium against the real program.
//
//   node learning.mjs path/to/quorvane [screenshot folder]
//
// Starts the program on a fresh data folder and any free port, with a fake model provider
// (Anthropic's messages format) on 127.0.0.1. Scored articles over several weeks and one waiting
// rule are written straight into the database (articles only come from writing runs); two rules
// are added, one through the view's input. The view must show its cards and one bar per week;
// "Suggest an improvement" asks the fake model, "Apply" writes the proposed text into the global
// article pipeline's write step and "Roll back" takes it out again.
//
// Screenshots of the whole view in English, Dutch and Spanish at 1280 × 820 and 960 × 640 go to
// the screenshot folder (default screenshots/learning). The program, the fake and the folders are
// removed at the end, also when a check fails.

import { spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { assert, CheckFailed, CHROMIUM, CHROMIUM_ARGS, eventually, invoker, sleep, startProgram, stopProgram, watchProblems } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WAIT_TIMEOUT_MS = 15_000;
const WHOLE_RUN_TIMEOUT_MS = 150_000;
const SIZES = [
  [1280, 820],
  [960, 640],
];
const LANGUAGES = ['en', 'nl', 'es'];
const PROPOSED = '- Open every article with the answer.\n- Name the source of every figure.';

/** A local HTTP server that answers every request with `answer()` and records it. */
async function fakeServer(answer) {
  const requests = [];
  const server = createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => {
      body += chunk;
    });
    request.on('end', () => {
      requests.push({ method: request.method, url: request.url, body });
      const [status, json] = answer();
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(json));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { requests, base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** Runs SQL on the program's database through PHP's SQLite driver, for rows no command writes. */
function writeDatabase(dbFile, statements) {
  const script = `
    $db = new PDO('sqlite:' . $argv[1]);
    $db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
    $db->exec('PRAGMA busy_timeout = 5000');
    foreach (json_decode($argv[2], true) as [$sql, $params]) {
      $statement = $db->prepare($sql);
      foreach ($params as $i => $value) $statement->bindValue($i + 1, $value);
      $statement->execute();
    }`;
  const run = spawnSync('php', ['-r', script, dbFile, JSON.stringify(statements)], { encoding: 'utf8' });
  assert(run.status === 0, `php could not write the database: ${run.error?.message ?? run.stderr}`);
}

async function main() {
  const [binary, shotsArg] = process.argv.slice(2);
  if (!binary) {
    console.error('usage: node learning.mjs path/to/quorvane [screenshot folder]');
    process.exit(2);
  }
  const shots = path.resolve(shotsArg ?? path.join(here, 'screenshots', 'learning'));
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

  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-learning-'));
  let program = null;
  let browser = null;
  const model = await fakeServer(() => [
    200,
    { content: [{ type: 'text', text: JSON.stringify({ instructions: PROPOSED, reason: 'Merged the two active rules into the writer’s instructions.' }) }] },
  ]);
  const cleanUp = async () => {
    await browser?.close().catch(() => {});
    if (program) await stopProgram(program);
    model.close();
    await rm(dataDir, { recursive: true, force: true });
  };
  const interrupted = async (signal) => {
    console.log(`e2e learning: interrupted by ${signal}`);
    await cleanUp();
    process.exit(1);
  };
  process.once('SIGINT', interrupted);
  process.once('SIGTERM', interrupted);
  const watchdog = setTimeout(async () => {
    console.log(`e2e learning: gave up after ${WHOLE_RUN_TIMEOUT_MS / 1000} s`);
    await cleanUp();
    process.exit(1);
  }, WHOLE_RUN_TIMEOUT_MS);

  try {
    await step('the program starts', async () => {
      program = startProgram(path.resolve(binary), dataDir, {
        QUORVANE_ANTHROPIC_BASE: model.base,
        QUORVANE_OPENAI_BASE: model.base,
      });
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    const page = await context.newPage();
    const problems = watchProblems(page);
    const invoke = invoker(page);
    const nav = page.getByRole('navigation', { name: 'Navigation' });
    const side = page.getByRole('complementary');
    const main = page.locator('.page-frame');
    const note = page.getByRole('status');
    const writeInstructions = async () => {
      const pipeline = await invoke('get_pipeline', { kind: 'article', siteId: null });
      const write = pipeline.steps.find((s) => s.type === 'write');
      return write?.config?.extra_instructions;
    };

    await page.goto(program.address, { waitUntil: 'load' });
    await page.locator('.wizard-head .link-button').click({ timeout: WAIT_TIMEOUT_MS });
    await page.getByRole('heading', { level: 1 }).waitFor({ timeout: WAIT_TIMEOUT_MS });
    await invoke('save_settings', { values: { anthropic_api_key: 'sk-ant-e2e', anthropic_base_url: model.base } });
    const siteId = await invoke('save_site', {
      site: {
        name: 'Best Shoes', domain: 'shoes.example', webhook_url: '', api_key: '', wordpress_url: '',
        serper_api_key: '', language: 'en', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 1,
        is_active: 1, total_posts_target: null, excluded_days: '[]', settings: '{}',
      },
    });
    // Two scored articles a week over five weeks, improving week by week.
    const statements = [];
    for (let week = 0; week < 5; week++)
      for (let k = 0; k < 2; k++)
        statements.push([
          "INSERT INTO articles (site_id, title, slug, status, quality_score, created_at) VALUES (?, 'A', ?, 'draft', ?, datetime('2026-11-02', ?))",
          [siteId, `a-${week}-${k}`, 64 + week * 5 + k * 2, `+${week * 7} days`],
        ]);
    statements.push([
      "INSERT INTO lessons (site_id, language, rule, rationale, check_type, source, status) VALUES (?, 'en', 'Explain every technical term in one short sentence.', 'Readers did not know the words.', 'readability', 'quality', 'candidate')",
      [siteId],
    ]);
    writeDatabase(path.join(dataDir, 'quorvane.db'), statements);
    await invoke('learning_add', { siteId: null, rule: 'Name the source and year of every figure.' });

    await step('the overview shows its cards, one bar per week and the rules', async () => {
      await nav.getByRole('button', { name: 'Learned rules' }).click();
      await main.getByText('Quality per week').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const input = main.getByPlaceholder(/^Add your own rule, e\.g\. /);
      await input.fill('Open every article with a one-sentence answer.');
      await main.getByRole('button', { name: 'Add', exact: true }).click();
      await note.getByText('✓ Rule added').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const activeCard = main.locator('.lr-card', { hasText: 'Active rules' });
      assert(await eventually(async () => (await activeCard.textContent()).startsWith('2')), `card: ${await activeCard.textContent()}`);
      const waiting = await main.locator('.lr-card', { hasText: 'Waiting for confirmation' }).textContent();
      assert(waiting.startsWith('1'), `waiting card: ${waiting}`);
      const quality = await main.locator('.lr-card', { hasText: 'Quality, last 30 articles' }).textContent();
      assert(quality.startsWith('75'), `quality card: ${quality}`);
      assert((await main.locator('rect.lr-bar').count()) === 5, 'five weekly bars');
      const heights = await main.locator('rect.lr-bar').evaluateAll((rects) => rects.map((r) => Number(r.getAttribute('height'))));
      assert(heights.every((h, i) => i === 0 || h > heights[i - 1]), `bars oldest first: ${heights}`);
      assert((await main.locator('.lr-rule').count()) === 3, 'three rules listed');
      assert(await main.getByRole('button', { name: 'Activate' }).isVisible(), 'the candidate can be activated');
    });

    await step('a suggestion is applied to the write step and rolled back', async () => {
      await main.getByRole('button', { name: 'Suggest an improvement' }).click();
      await note.getByText('✓ Suggestion ready').waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert(model.requests.length === 1, `the model got ${model.requests.length} calls`);
      const sent = JSON.parse(model.requests[0].body).messages[0].content;
      const prompt = typeof sent === 'string' ? sent : sent.map((b) => b.text).join('');
      assert(prompt.includes('- Name the source and year of every figure.') && prompt.includes('(empty)'), prompt);
      await main.locator('.lr-text', { hasText: 'Name the source of every figure.' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await main.locator('.lr-text').first().textContent()) === '(empty)', 'now is empty');
      await main.getByRole('button', { name: 'Apply' }).click();
      await note.getByText('✓ Applied to the pipeline').waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await writeInstructions()) === PROPOSED, `write step: ${await writeInstructions()}`);
      await main.getByRole('button', { name: 'Roll back' }).click();
      await note.getByText('✓ Rolled back').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await main.getByText('— rolled back').waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await writeInstructions()) === '', `write step after rollback: ${await writeInstructions()}`);
      // A second pending suggestion, for the screenshots.
      await main.getByRole('button', { name: 'Suggest an improvement' }).click();
      await main.getByRole('button', { name: 'Apply' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
    });

    await step('screenshots of the view in three languages and two sizes', async () => {
      for (const language of LANGUAGES) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        await sleep(200);
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          await sleep(200);
          await page.screenshot({ path: path.join(shots, `learning-${language}-${width}.png`) });
          // The rule list lies below the fold: scroll the view's own scrolling box to its end.
          await main.evaluate((frame) => {
            let box = frame;
            while (box && box.scrollHeight <= box.clientHeight) box = box.parentElement;
            box?.scrollTo(0, box.scrollHeight);
          });
          await sleep(100);
          await page.screenshot({ path: path.join(shots, `learning-${language}-${width}-end.png`) });
          await main.evaluate((frame) => {
            for (let box = frame; box; box = box.parentElement) box.scrollTop = 0;
          });
        }
        await page.setViewportSize({ width: 1280, height: 820 });
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      console.log(`  screenshots in ${shots}`);
    });

    await step('no console errors, page errors or failed requests', async () => {
      assert(problems.length === 0, problems.join('\n'));
    });
  } catch (error) {
    if (!(error instanceof CheckFailed) && failed === 0) failed++;
    console.log(`  ${String(error instanceof CheckFailed ? error.message : error.stack ?? error).replace(/\n/g, '\n  ')}`);
  } finally {
    clearTimeout(watchdog);
    await cleanUp();
  }
  console.log(`e2e learning: ${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

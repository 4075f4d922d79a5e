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

import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, checkNoProblems, eventually, fakeJsonServer, launchChromium, runMain, runSteps, SIZES, sleep, startProgram, testArguments, writeDatabase, endRun, openProgramPage } from './harness.mjs';

const WAIT_TIMEOUT_MS = 15_000;
const WHOLE_RUN_TIMEOUT_MS = 150_000;
const LANGUAGES = ['en', 'nl', 'es'];
const PROPOSED = '- Open every article with the answer.\n- Name the source of every figure.';

async function main() {
  const [binary, shots] = testArguments('learning.mjs', ['quorvane'], 'learning');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-learning-'));
  let program = null;
  let browser = null;
  const model = await fakeJsonServer(() => [
    200,
    { content: [{ type: 'text', text: JSON.stringify({ instructions: PROPOSED, reason: 'Merged the two active rules into the writer’s instructions.' }) }] },
  ]);
  const cleanUp = () => endRun({ browser, program, also: [() => model.close()], folders: [dataDir] });

  await runSteps('e2e learning', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    await step('the program starts', async () => {
      program = startProgram(path.resolve(binary), dataDir, {
        QUORVANE_ANTHROPIC_BASE: model.base,
        QUORVANE_OPENAI_BASE: model.base,
      });
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const { page, problems, invoke, nav } = await openProgramPage(browser, program, { skipWizard: true });
    const side = page.getByRole('complementary');
    const main = page.locator('.page-frame');
    const note = page.getByRole('status');
    const writeInstructions = async () => {
      const pipeline = await invoke('get_pipeline', { kind: 'article', siteId: null });
      const write = pipeline.steps.find((s) => s.type === 'write');
      return write?.config?.extra_instructions;
    };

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

    await checkNoProblems(step, problems);
  });
}

runMain(main);

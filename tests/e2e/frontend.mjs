// frontend.mjs <quorvane binary> <screenshot folder>: every view of the sidebar, the brief, add-
// keywords, delete, topic, template, pipeline-step and site-editor dialogs, the article editor and
// the set-up wizard at 960 × 640 in Dutch and Spanish, and what protects the owner's work.
//
// For each view and dialog it fails when an element sticks out of the window sideways, when a
// visible text holds an emoji glyph, when a visible text is still its English source text (the keys of the Dutch and Spanish tables, apart
// from a short list of names and codes), and when axe-core reports a serious or critical finding.
// The views are the sidebar's buttons as rendered, so views added later are visited too.
//
// Then, in English at 1280 × 820: a half-filled site editor asks before a click beside it throws
// the input away and keeps every field on Cancel; Tab stays inside a dialog, Escape asks, and the
// focus returns to the opener; an edited article asks before a view switch. With the core stopped
// a banner shows, the list keeps its rows and the event stream retries ever more slowly; once the
// core is back the banner goes and the list shows what changed meanwhile.
//
// The data: a site, three briefs and an article waiting for approval, written into the data
// folder's database between two starts (articles come from the writing pipeline otherwise).

import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert, callsSettled, endRun, openAddressBeside, trackCalls, eventually, launchChromium, sidewaysOverflow, sleep, startProgram, stopProgram, freePort, axeFindings } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [binaryArg, shotsArg] = process.argv.slice(2);
const binary = path.resolve(binaryArg);
const shots = path.resolve(shotsArg ?? path.join(here, 'screenshots', 'frontend'));
mkdirSync(shots, { recursive: true });

// The English source texts and their translations, read from the tables themselves.
function readTable(language) {
  const text = readFileSync(path.join(here, '..', '..', 'ui', 'src', 'i18n', `${language}.ts`), 'utf8');
  const table = new Map();
  for (const match of text.matchAll(/^\s*("(?:[^"\\]|\\.)*")\s*:\s*("(?:[^"\\]|\\.)*"),?\s*$/gm)) {
    table.set(JSON.parse(match[1]), JSON.parse(match[2]));
  }
  return table;
}
const tables = { nl: readTable('nl'), es: readTable('es') };
// English that stays English in the translations too is no finding; only a key whose translation
// differs counts. These few may still show as they are: names, codes and brand words.
const ALLOWED_ENGLISH = new Set(['Quorvane', 'WordPress', 'Google', 'OpenAI', 'Claude', 'Anthropic', 'Serper', 'Pixabay', 'Shopify', 'Laravel', 'EN', 'NL', 'ES', 'URL', 'HTML', 'SEO', 'FAQ', 'JSON', 'API']);

const sql = (db, statement) => {
  const run = spawnSync('sqlite3', [db, statement], { encoding: 'utf8' });
  assert(run.status === 0, `sqlite3 failed: ${run.stderr}`);
  return run.stdout.trim();
};

const tokenOf = (program) => /token=([0-9a-f]{64})/.exec(program.address)[1];

const home = mkdtempSync(path.join(tmpdir(), 'qv-frontend-'));
const dataDir = path.join(home, 'data');
const findings = [];
let program = null;
let browser = null;

function check(condition, message) {
  if (!condition) findings.push(message);
}

async function invoke(origin, token, name, args) {
  const response = await fetch(`${origin}/api/invoke/${name}?wait=1`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  assert(response.ok, `${name}: ${JSON.stringify(body)}`);
  return body;
}

/** Visible text nodes, trimmed, outside inputs and closed selects. */
const visibleTexts = (page) =>
  page.evaluate(() => {
    const texts = new Set();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = (node.nodeValue ?? '').trim();
      const parent = node.parentElement;
      if (!text || !parent || parent.closest('option, script, style, textarea, pre, .rich-text-area, [contenteditable="true"]')) continue;
      const rect = parent.getBoundingClientRect();
      if (rect.width === 0 || rect.height === 0) continue;
      if (getComputedStyle(parent).visibility === 'hidden') continue;
      texts.add(text);
    }
    return [...texts];
  });

/** Runs the three checks on what the page shows now; `where` names it in the findings. */
async function checkScreen(page, language, where) {
  for (const line of await sidewaysOverflow(page)) findings.push(`${language} ${where}: overflow: ${line}`);
  const table = tables[language];
  for (const text of await visibleTexts(page)) {
    // Emoji show as empty boxes without an emoji font; the interface draws icons instead.
    if (/\p{Extended_Pictographic}/u.test(text)) findings.push(`${language} ${where}: emoji in "${text}"`);
    if (ALLOWED_ENGLISH.has(text) || !table.has(text) || table.get(text) === text) continue;
    findings.push(`${language} ${where}: English text "${text}"`);
  }
  for (const line of await axeFindings(page)) findings.push(`${language} ${where}: axe ${line}`);
}

const settle = async (page) => {
  await callsSettled(page);
  await sleep(250);
};

try {
  // First start: the settings, a site and three briefs through the commands.
  program = startProgram(binary, dataDir);
  await program.ready;
  {
    const token = tokenOf(program);
    await invoke(program.origin, token, 'save_settings', { values: { onboarding_done: '1' } });
    const siteId = await invoke(program.origin, token, 'save_site', {
      site: {
        name: 'Hondenblog Max', domain: 'hondenblog-max.nl', webhook_url: '', api_key: '', wordpress_url: '',
        serper_api_key: '', language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2,
        is_active: 1, total_posts_target: 100, excluded_days: '[]', settings: '{}',
      },
    });
    await invoke(program.origin, token, 'add_briefs', {
      siteId,
      lines: 'puppy borstelen | Zo borstel je een puppy zonder gedoe en zonder tranen\nhondenvoer kiezen | Hondenvoer kiezen voor een oudere labrador met gevoelige maag\nwandelen met twee honden | Wandelen met twee honden tegelijk',
      articleType: 'general',
      contentIntent: 'informational',
      schedule: true,
    });
  }
  await stopProgram(program);
  // Between the starts: brief 2 is written and waits for approval.
  const db = path.join(dataDir, 'quorvane.db');
  sql(db, "INSERT INTO articles (site_id, brief_id, title, slug, content, focus_keyword, meta_title, meta_description) VALUES (1, 2, 'Hondenvoer kiezen voor een oudere labrador', 'hondenvoer-oudere-labrador', '<h2>Waar let je op?</h2><p>Een oudere labrador heeft ander voer nodig dan een pup.</p>', 'hondenvoer kiezen', 'Hondenvoer kiezen', 'Zo kies je voer voor een oudere hond.')");
  sql(db, "UPDATE briefs SET status = 'pending_approval', article_id = 1 WHERE id = 2");
  sql(db, 'UPDATE articles SET quality_score = 64 WHERE id = 1');
  sql(db, "INSERT INTO quality_checks (article_id, check_type, score, passed, details, checked_at) VALUES (1, 'readability', 72, 1, '{}', datetime('now')), (1, 'seo_score', 48, 0, '{}', datetime('now'))");

  const port = await freePort();
  program = startProgram(binary, dataDir, {}, port);
  await program.ready;

  browser = await launchChromium();
  // axe-core is put into the page as a script, which the page's content policy would refuse.
  const context = await browser.newContext({ viewport: { width: 960, height: 640 }, bypassCSP: true });
  const page = await context.newPage();
  trackCalls(page);
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push({ at: Date.now(), text: message.text() });
  });
  page.on('pageerror', (error) => findings.push(`page error: ${error.message}`));
  const streamOpens = [];
  page.on('request', (request) => {
    if (request.url().includes('/api/events')) streamOpens.push(Date.now());
  });
  await page.goto(program.address, { waitUntil: 'load' });
  await page.getByRole('heading', { level: 1 }).waitFor();

  const nav = page.locator('nav.sidebar-nav button');
  const navCount = await nav.count();
  assert(navCount >= 20, `the sidebar shows ${navCount} views`);

  for (const language of ['nl', 'es']) {
    await page.setViewportSize({ width: 960, height: 640 });
    await page.locator('.lang-switch button', { hasText: language.toUpperCase() }).click();
    check((await page.evaluate(() => document.documentElement.lang)) === language, `${language}: the page's lang is not ${language}`);
    for (let index = 0; index < navCount; index += 1) {
      const button = nav.nth(index);
      const label = (await button.innerText()).trim();
      await button.click();
      await settle(page);
      await checkScreen(page, language, `view ${index + 1} "${label}"`);
    }

    // The queue, its brief dialog and a delete question.
    await nav.nth(6).click();
    await settle(page);
    await page.screenshot({ path: path.join(shots, `queue-960-${language}.png`) });
    await page.locator('[data-brief="2"] .queue-row-main').click();
    await page.getByRole('dialog').waitFor();
    await settle(page);
    await checkScreen(page, language, 'brief dialog');
    await page.screenshot({ path: path.join(shots, `brief-dialog-960-${language}.png`) });
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.locator('[data-brief="1"] .btn-danger').click();
    await page.getByRole('alertdialog').waitFor();
    await checkScreen(page, language, 'delete question');
    await page.keyboard.press('Escape');
    await page.getByRole('alertdialog').waitFor({ state: 'detached' });

    // The add-keywords dialog.
    await page.locator('.page-actions .btn-primary').click();
    await page.getByRole('dialog').waitFor();
    await checkScreen(page, language, 'add keywords dialog');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // The article editor.
    await nav.nth(13).click();
    await settle(page);
    await page.locator('[data-article="1"] .btn-secondary').last().click();
    await page.locator('[data-testid="quality-box"]').waitFor();
    await settle(page);
    await checkScreen(page, language, 'article editor');
    await page.screenshot({ path: path.join(shots, `article-editor-960-${language}.png`) });

    // The site editor, each of its five steps.
    await nav.nth(1).click();
    await settle(page);
    await page.locator('.page-actions .btn-primary').last().click();
    await page.getByRole('dialog').waitFor();
    for (let step = 0; step < 5; step += 1) {
      await page.getByRole('dialog').getByRole('tab').nth(step).click();
      await settle(page);
      await checkScreen(page, language, `site editor step ${step + 1}`);
    }
    await page.screenshot({ path: path.join(shots, `site-editor-960-${language}.png`) });
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // The topic, template and pipeline-step dialogs, opened by their translated buttons.
    const tr = (text) => tables[language].get(text) ?? text;
    for (const [view, button] of [[3, '+ New topic'], [5, '+ New template'], [14, 'Add step']]) {
      await nav.nth(view).click();
      await settle(page);
      await page.getByRole('button', { name: tr(button), exact: true }).click();
      await page.getByRole('dialog').waitFor();
      await settle(page);
      await checkScreen(page, language, `dialog of "${button}"`);
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    }

    // The set-up wizard for a new website; a reload leaves it (the language is kept).
    await page.getByRole('button', { name: tr('Set up a new website') }).click();
    await page.locator('.wizard-frame').waitFor();
    await settle(page);
    await checkScreen(page, language, 'set-up wizard');
    await page.reload({ waitUntil: 'load' });
    await page.getByRole('heading', { level: 1 }).waitFor();

    // The same three screens at 1280 × 820.
    await page.setViewportSize({ width: 1280, height: 820 });
    await nav.nth(6).click();
    await settle(page);
    await page.screenshot({ path: path.join(shots, `queue-1280-${language}.png`) });
    await page.locator('[data-brief="2"] .queue-row-main').click();
    await page.getByRole('dialog').waitFor();
    await settle(page);
    await page.screenshot({ path: path.join(shots, `brief-dialog-1280-${language}.png`) });
    await page.keyboard.press('Escape');
    await nav.nth(13).click();
    await settle(page);
    await page.locator('[data-article="1"] .btn-secondary').last().click();
    await page.locator('[data-testid="quality-box"]').waitFor();
    await page.screenshot({ path: path.join(shots, `article-editor-1280-${language}.png`) });
  }

  // In English at 1280 × 820: the owner's input is not thrown away.
  await page.locator('.lang-switch button', { hasText: 'EN' }).click();
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.screenshot({ path: path.join(shots, 'article-editor-1280-en.png') });
  await nav.nth(6).click();
  await settle(page);
  await page.screenshot({ path: path.join(shots, 'queue-1280-en.png') });
  await page.locator('[data-brief="2"] .queue-row-main').click();
  await page.getByRole('dialog').waitFor();
  await settle(page);
  await page.screenshot({ path: path.join(shots, 'brief-dialog-1280-en.png') });
  await page.keyboard.press('Escape');

  await nav.nth(1).click();
  await settle(page);
  const opener = page.getByRole('button', { name: '+ Connect site' });
  await opener.click();
  const editor = page.getByRole('dialog');
  await editor.waitFor();
  check((await editor.getAttribute('aria-modal')) === 'true', 'the site editor has no aria-modal');
  check(await editor.evaluate((card) => card.contains(document.activeElement)), 'the site editor did not take the focus');
  await editor.getByLabel(/^Name/).fill('Kattenblog Mies');
  await editor.getByLabel(/^Domain/).fill('kattenblog-mies.nl');
  for (let press = 0; press < 40; press += 1) await page.keyboard.press('Tab');
  check(await editor.evaluate((card) => card.contains(document.activeElement)), 'Tab left the site editor');
  // A click beside the card, on the dimmed layer.
  await page.mouse.click(8, 600);
  const question = page.getByRole('alertdialog');
  check(await eventually(async () => (await question.count()) === 1, 3000), 'a click beside the half-filled site editor asked nothing');
  if ((await question.count()) === 1) {
    check((await question.innerText()).includes('Discard your changes?'), 'the question does not ask about the changes');
    check(await question.evaluate((card) => document.activeElement?.textContent === 'Cancel' && card.contains(document.activeElement)), 'the question does not focus Cancel');
    await page.screenshot({ path: path.join(shots, 'site-editor-discard-question-1280-en.png') });
    await question.getByRole('button', { name: 'Cancel' }).click();
  }
  check((await editor.count()) === 1, 'Cancel closed the site editor');
  check((await editor.getByLabel(/^Name/).inputValue()) === 'Kattenblog Mies', 'Cancel lost the name');
  check((await editor.getByLabel(/^Domain/).inputValue()) === 'kattenblog-mies.nl', 'Cancel lost the domain');
  // Escape asks too; Discard closes and the focus is back on the opener.
  await page.keyboard.press('Escape');
  await question.waitFor();
  await question.getByRole('button', { name: 'Discard' }).click();
  await editor.waitFor({ state: 'detached' });
  check(await opener.evaluate((button) => button === document.activeElement), 'the focus did not return to "+ Connect site"');

  // An edited article asks before the view changes.
  await nav.nth(13).click();
  await settle(page);
  await page.locator('[data-article="1"] .btn-secondary').last().click();
  const title = page.getByLabel('Title', { exact: true });
  await title.fill('Hondenvoer voor een oudere labrador');
  await nav.nth(6).click();
  check(await eventually(async () => (await question.count()) === 1, 3000), 'an edited article was left without a question');
  if ((await question.count()) === 1) {
    await question.getByRole('button', { name: 'Cancel' }).click();
    check((await title.inputValue()) === 'Hondenvoer voor een oudere labrador', 'Cancel lost the edited title');
    await nav.nth(6).click();
    await question.waitFor();
    await question.getByRole('button', { name: 'Discard' }).click();
  }
  await page.locator('[data-brief="1"]').waitFor();

  // The core stops: a banner, the rows stay, and the stream retries ever more slowly.
  const skip = await page.evaluate(() => {
    const link = document.querySelector('.skip-link');
    return link ? link.getAttribute('href') : null;
  });
  check(skip === '#main', 'no skip link to the main area');
  await stopProgram(program);
  const stoppedAt = Date.now();
  const banner = page.locator('.connection-banner');
  check(await eventually(async () => (await banner.count()) === 1, 5000), 'no banner while the core is stopped');
  await page.screenshot({ path: path.join(shots, 'queue-core-stopped-1280-en.png') });
  sql(db, "UPDATE briefs SET title = 'Wandelen met twee honden aan de lijn' WHERE id = 3");
  await sleep(9000);
  check((await page.locator('[data-brief]').count()) === 3, 'the queue lost its rows while the core was stopped');
  const errorsWhileStopped = consoleErrors.filter((e) => e.at >= stoppedAt).length;
  const opensWhileStopped = streamOpens.filter((at) => at >= stoppedAt);
  const gaps = opensWhileStopped.slice(1).map((at, i) => at - opensWhileStopped[i]);
  console.log(`while stopped for 9 s: ${errorsWhileStopped} console errors, stream opened at gaps of ${gaps.join(', ')} ms`);
  check(errorsWhileStopped <= 6, `${errorsWhileStopped} console errors in 9 s while the core was stopped`);
  check(gaps.length > 0 && gaps[gaps.length - 1] >= 3500, `the stream retried at gaps of ${gaps.join(', ')} ms`);

  // The core is back on the same port, with a token of its own. The address it opens (here in
  // another tab of the same browser) hands the token to the open page, which reconnects.
  const tokenBefore = tokenOf(program);
  program = startProgram(binary, dataDir, {}, port);
  await program.ready;
  check(tokenOf(program) !== tokenBefore, 'the restarted core has the token of the run before');
  await openAddressBeside(page, program);
  check(await eventually(async () => (await banner.count()) === 0, 25_000), 'the banner stayed after the core came back');
  check(
    await eventually(async () => (await page.locator('[data-brief="3"]').innerText()).includes('aan de lijn'), 5000),
    'the queue did not reload after the core came back',
  );
  await page.screenshot({ path: path.join(shots, 'queue-core-back-1280-en.png') });

  assert(findings.length === 0, `${findings.length} finding(s)`);
  console.log('frontend: all checks passed');
} catch (error) {
  for (const finding of findings) console.log(`FINDING ${finding}`);
  console.error(`frontend: ${error.message}`);
  process.exitCode = 1;
} finally {
  await endRun({ browser, program, folders: [home] });
}

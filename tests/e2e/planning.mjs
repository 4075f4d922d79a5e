#!/usr/bin/env node
// End-to-end check of the planning views in Debian's Chromium against the real program.
//
//   node planning.mjs path/to/quorvane [screenshot folder]
//
// Starts the program on a fresh data folder and any free port and opens the address it prints,
// as run.mjs does. Categories are imported from a tab-separated file with commas in its cells;
// a topic is created in the topic editor, edited and saved again, and its cluster plan is asked
// for (without a model key it fails in the background, which the topic row must show). Briefs
// are added through the core and tied to a cluster written straight into the database, since
// clusters only come from planning runs: the cluster dialog lists them pillar first and stores a
// link count. After replan_schedule the agenda shows each planned date under its own heading.
//
// Screenshots of every planning view in English, Dutch and Spanish at 1280 × 820 and 960 × 640
// go to the screenshot folder (default screenshots/planning) as view-lang-width.png. The
// program and its data folder are removed at the end, also when a check fails.

import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { announceChange as announcePageChange, assert, checkNoProblems, eventually, invoker, launchChromium, newPage, runMain, runSteps, screenshotSizes, sleep, startProgram, testArguments, writeDatabase, endRun, shellNavigation } from './harness.mjs';

const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 150_000;
const LANGUAGES = ['en', 'nl', 'es'];

/** The day heading the agenda writes in English, for a date given as "2025-03-05". */
const englishDay = (date) =>
  new Intl.DateTimeFormat('en-GB', { weekday: 'long', day: 'numeric', month: 'long', timeZone: 'UTC' }).format(
    new Date(`${date}T00:00:00Z`),
  );

const utcDate = (offsetDays) => new Date(Date.now() + offsetDays * 86_400_000).toISOString().slice(0, 10);

const NO_MODEL_KEY = 'Anthropic API key missing (Settings)';
// Commands the views call whose work is not in this build: their 400 answers are expected.
const REFUSED_ON_PURPOSE = new Set([]);

async function main() {
  const [binary, shots] = testArguments('planning.mjs', ['quorvane'], 'planning');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-planning-'));
  let program = null;
  let browser = null;
  const cleanUp = () => endRun({ browser, program, folders: [dataDir] });

  await runSteps('e2e planning', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    await step('the program starts on a fresh data folder', async () => {
      program = startProgram(path.resolve(binary), dataDir);
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const page = await newPage(browser);
    const problems = [];
    const expectedRefusal = (url) => {
      const match = /\/api\/invoke\/([a-z_]+)/.exec(new URL(url, 'http://x').pathname);
      return Boolean(match && REFUSED_ON_PURPOSE.has(match[1]));
    };
    page.on('console', (message) => {
      if (message.type() === 'error' && !expectedRefusal(message.location()?.url ?? '')) {
        problems.push(`console error: ${message.text()}`);
      }
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('response', (response) => {
      if (response.status() >= 400 && !expectedRefusal(response.url())) {
        problems.push(`request: ${response.status()} ${response.url()}`);
      }
    });

    const invoke = invoker(page);
    const announceChange = () => announcePageChange(page);
    const siteRecord = (extra) => ({
      name: '', domain: '', webhook_url: '', api_key: '', wordpress_url: '', serper_api_key: '',
      language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1,
      total_posts_target: 100, excluded_days: '[]', settings: '{}', ...extra,
    });
    const nav = shellNavigation(page);
    const heading = page.getByRole('heading', { level: 1 });
    const note = page.getByRole('status');

    await page.goto(program.address, { waitUntil: 'load' });
    // A first start opens the set-up wizard (onboarding.mjs checks it); these checks use the shell.
    await page.locator('.wizard-head .link-button').click({ timeout: WAIT_TIMEOUT_MS });
    await heading.waitFor({ timeout: WAIT_TIMEOUT_MS });
    const dogsId = await invoke('save_site', { site: siteRecord({ name: 'Dogs', domain: 'dogs.nl' }) });
    const catsId = await invoke('save_site', { site: siteRecord({ name: 'Cats', domain: 'cats.nl' }) });

    await step('categories are imported from a tab-separated file whose cells hold commas', async () => {
      await nav.getByRole('button', { name: 'Categories' }).click();
      await page.getByText('No categories yet. Topic ideas need at least one.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const file = [
        'site\tname\tdescription',
        'Dogs\tFood, dry and wet\tKibble, pellets, tins',
        'CATS.NL\tToys\t',
        '',
        'dogs\tWalks\t"Leash tips"',
        'Dogs\tFood, dry and wet\tthe same name again',
        '',
      ].join('\r\n');
      await page.locator('input[type="file"]').setInputFiles({
        name: 'categories.tsv',
        mimeType: 'text/tab-separated-values',
        buffer: Buffer.from(file, 'utf8'),
      });
      await note.filter({ hasText: '✓ 3 imported, 1 skipped' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const stored = await invoke('list_categories', { siteId: null });
      const rows = stored.map((c) => [c.site_name, c.name, c.description]);
      const expected = [
        ['Cats', 'Toys', ''],
        ['Dogs', 'Food, dry and wet', 'Kibble, pellets, tins'],
        ['Dogs', 'Walks', 'Leash tips'],
      ];
      assert(JSON.stringify(rows) === JSON.stringify(expected), `stored categories ${JSON.stringify(rows)}`);
      await page.locator('[data-category]').nth(2).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const lines = await page.locator('[data-category]').allTextContents();
      assert(lines[1]?.includes('Dogs · 0 topics · Kibble, pellets, tins'), `the list reads ${JSON.stringify(lines)}`);
    });

    let topicId = null;
    await step('a topic is created and edited in the topic editor', async () => {
      await nav.getByRole('button', { name: 'Topics' }).click();
      await page.getByText('No topics yet.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.getByRole('combobox', { name: 'Site' }).selectOption({ label: 'Dogs' });
      await page.getByRole('button', { name: '+ New topic' }).click();
      await page.getByRole('dialog', { name: 'New topic' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      // After the first save the dialog is titled with the stored name.
      const editor = page.getByRole('dialog');
      await editor.getByLabel(/^Name/).fill('Puppy care');
      await editor.getByLabel('Keywords (one per line, max 20)').fill('puppy food\n\n  puppy training \n');
      await editor.getByLabel('Cluster ideas (one per line, max 50)').fill('first week at home');
      await editor.getByLabel(/^Category/).selectOption({ label: 'Food, dry and wet' });
      await editor.getByRole('button', { name: 'Save' }).click();
      await eventually(async () => (await invoke('list_topics', { siteId: dogsId })).length === 1);
      const [listed] = await invoke('list_topics', { siteId: dogsId });
      assert(listed, 'list_topics has no topic after saving');
      topicId = listed.id;
      // The editor shows the stored topic: it now has its name as title and a delete button.
      await page.getByRole('dialog', { name: 'Puppy care' }).getByRole('button', { name: 'Delete' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await editor.getByLabel('Description').fill('Everything for the first months');
      await editor.getByLabel('Cluster size min (optional)').fill('6');
      await editor.getByLabel(/^Strategic intent/).selectOption('money');
      await editor.getByRole('button', { name: 'Save' }).click();
      await eventually(async () => (await invoke('get_topic', { id: topicId })).cluster_min === 6);
      const topic = await invoke('get_topic', { id: topicId });
      const categories = await invoke('list_categories', { siteId: dogsId });
      const food = categories.find((c) => c.name === 'Food, dry and wet');
      assert(topic.name === 'Puppy care' && topic.description === 'Everything for the first months', `topic ${JSON.stringify(topic)}`);
      assert(topic.keywords === '["puppy food","puppy training"]', `keywords ${topic.keywords}`);
      assert(topic.cluster_ideas === '["first week at home"]', `cluster ideas ${topic.cluster_ideas}`);
      assert(topic.cluster_min === 6 && topic.cluster_max === null, `cluster size ${topic.cluster_min}-${topic.cluster_max}`);
      assert(topic.strategic_intent === 'money' && topic.category_id === food?.id, `intent ${topic.strategic_intent}, category ${topic.category_id}`);

      // The editor saves, starts the cluster plan in the background and closes. No model key is
      // set here, so the plan fails there and the topic row shows why.
      await editor.getByRole('button', { name: 'Generate cluster plan' }).click();
      await editor.waitFor({ state: 'detached', timeout: WAIT_TIMEOUT_MS });
      await note.filter({ hasText: '✓ Generating cluster plan' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const topicRow = page.locator('[data-topic]').first();
      await topicRow.getByText(NO_MODEL_KEY).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const row = await topicRow.textContent();
      assert(row.includes('Puppy care') && row.includes('Food, dry and wet · money · 0 briefs · 0 published'), `the topic row reads "${row}"`);
      assert((await topicRow.locator('.pill').textContent()) === 'pending', `the topic row reads "${row}"`);
    });

    let briefIds = [];
    await step("a cluster's briefs are listed pillar first and take a link count", async () => {
      const added = await invoke('add_briefs', {
        siteId: dogsId,
        lines: 'puppy food guide\npuppy training basics\nhow to choose a puppy',
        articleType: 'general',
        contentIntent: 'informational',
        schedule: false,
      });
      assert(added === 3, `add_briefs added ${added}`);
      briefIds = (await invoke('list_briefs', { status: null, siteId: dogsId, search: null })).map((b) => b.id).sort((a, b) => a - b);
      const pillarId = briefIds[2];
      const [clusterId] = writeDatabase(path.join(dataDir, 'quorvane.db'), [
        [
          'INSERT INTO clusters (site_id, topic_id, name, slug, description) VALUES (?1, ?2, ?3, ?4, ?5)',
          [dogsId, topicId, 'Puppy care', 'puppy-care', 'Everything for the first months'],
        ],
      ]);
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ['UPDATE briefs SET cluster_id = ?1, topic_id = ?2 WHERE site_id = ?3', [clusterId, topicId, dogsId]],
        ["UPDATE briefs SET article_type = 'pillar' WHERE id = ?1", [pillarId]],
      ]);
      await invoke('add_briefs', {
        siteId: catsId,
        lines: 'cat toys that last',
        articleType: 'general',
        contentIntent: 'commercial',
        schedule: false,
      });
      await nav.getByRole('button', { name: 'Clusters' }).click();
      const row = page.locator(`[data-cluster="${clusterId}"]`);
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await row.textContent()).includes('Dogs · 3 articles · 0 published'), `the cluster row reads "${await row.textContent()}"`);
      await page.getByPlaceholder('Search…').fill('  PUPPY ');
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.getByPlaceholder('Search…').fill('');
      await row.getByRole('button', { name: 'Open' }).click();
      const dialog = page.getByRole('dialog', { name: 'Puppy care' });
      await dialog.locator('[data-brief]').nth(2).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const order = await dialog.locator('[data-brief]').evaluateAll((lines) => lines.map((l) => Number(l.dataset.brief)));
      assert(JSON.stringify(order) === JSON.stringify([pillarId, briefIds[0], briefIds[1]]), `the briefs are listed as ${order}`);
      assert((await dialog.locator('.pill-filled').allTextContents()).join() === 'pillar', 'the pillar brief has no filled pill');
      const links = dialog.locator(`[data-brief="${briefIds[0]}"]`).getByPlaceholder('standard');
      await links.fill('3');
      await eventually(async () => JSON.parse((await invoke('get_brief', { id: briefIds[0] })).brief.brief_content).max_external_references === 3);
      await links.fill('');
      const cleared = await eventually(async () => {
        const content = JSON.parse((await invoke('get_brief', { id: briefIds[0] })).brief.brief_content);
        return !('max_external_references' in content);
      });
      assert(cleared, 'clearing the link count did not remove it from the brief');
      await links.fill('2');
      await eventually(async () => JSON.parse((await invoke('get_brief', { id: briefIds[0] })).brief.brief_content).max_external_references === 2);
      await dialog.locator('.modal-header .icon-button').click();
    });

    await step('the agenda shows the planned dates after replanning', async () => {
      await invoke('replan_schedule', { siteId: dogsId });
      const planned = (await invoke('list_briefs', { status: null, siteId: dogsId, search: null }))
        .map((b) => b.scheduled_at)
        .sort();
      const days = [utcDate(0), utcDate(1), utcDate(2)];
      assert(
        JSON.stringify(planned) === JSON.stringify(days.map((d) => `${d}T09:00:00+00:00`)),
        `replan_schedule planned ${JSON.stringify(planned)}`,
      );
      await nav.getByRole('button', { name: 'Content agenda' }).click();
      await page.locator(`[data-day="${days[2]}"]`).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const headings = await page.locator('.agenda-day h2').allTextContents();
      // The unplanned brief of the other site is listed under the day it was created.
      const expected = [...new Set([...days, utcDate(0)])].sort().map(englishDay);
      assert(JSON.stringify(headings) === JSON.stringify(expected), `the agenda headings are ${JSON.stringify(headings)}`);
      const today = await page.locator(`[data-day="${days[0]}"] [data-brief]`).allTextContents();
      assert(today.length === 2, `today lists ${today.length} briefs`);
      const pillar = await page.locator(`[data-day="${days[0]}"] [data-brief="${briefIds[2]}"]`).textContent();
      assert(pillar.includes('Dogs · Puppy care · pillar') && pillar.includes('estimate'), `the pillar reads "${pillar}"`);
      await page.getByRole('combobox', { name: 'Site' }).selectOption({ label: 'Cats' });
      await eventually(async () => (await page.locator('[data-brief]').count()) === 1);
      assert((await page.locator('[data-brief]').count()) === 1, 'the site choice did not filter the agenda');
      await page.getByRole('combobox', { name: 'Site' }).selectOption({ label: 'All sites' });
      await eventually(async () => (await page.locator('[data-brief]').count()) === 4);
    });

    const chooseDogs = async () => {
      // By its place: the label of the site choice follows the interface language.
      await page.locator('.page-actions select').selectOption({ value: String(dogsId) });
      await page.locator('[data-topic]').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
    };

    await step('a change announced by the core reloads the topic list', async () => {
      await nav.getByRole('button', { name: 'Topics' }).click();
      await chooseDogs();
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ["UPDATE topics SET status = 'generated' WHERE id = ?1", [topicId]],
      ]);
      await announceChange();
      const reloaded = await eventually(async () => (await page.locator('[data-topic] .pill').textContent()) === 'generated');
      assert(reloaded, 'the topic row did not follow the stored status');
    });

    await step('topic ideas and suggested articles show in the topics view and the editor', async () => {
      const ideas = [
        { id: '1736000000000000000', name: 'Puppy training at home', strategic_intent: 'traffic', estimated_articles: 9,
          description: 'Sit, stay and walking on a loose leash, one short lesson a day.', status: 'approved' },
        { id: '1736000000000000001', name: 'Dog food for every age', strategic_intent: 'money', estimated_articles: 6,
          description: 'What puppies, adults and senior dogs need, with the best brands compared.', status: 'rejected' },
      ];
      const suggestions = [
        { id: 's1', title: 'The complete puppy care guide for the first year', article_type: 'pillar', content_intent: 'informational', focus_keyword: 'puppy care', status: 'approved' },
        { id: 's2', title: 'Puppy food: dry or wet?', article_type: 'cluster', content_intent: 'commercial_hard', focus_keyword: 'best puppy food', status: 'pending' },
        { id: 's3', title: 'How long can a puppy be alone?', article_type: 'cluster', content_intent: 'informational', focus_keyword: 'puppy alone', status: 'rejected' },
      ];
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ['UPDATE topics SET content_suggestions = ?1 WHERE id = ?2', [JSON.stringify(suggestions), topicId]],
        // The ideas belong to the site-ideas task: saving the site keeps the stored ones.
        ['UPDATE sites SET settings = ?1 WHERE id = ?2', [JSON.stringify({ topic_suggestions: { status: 'ready', suggestions: ideas } }), dogsId]],
      ]);
      await announceChange();
      const card = page.locator('[data-ideas]');
      await card.waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await card.locator('[data-idea]').count()) === 2, 'the topic ideas card does not list both ideas');
      await page.locator('[data-topic]').first().getByRole('button', { name: 'Open' }).click();
      const editor = page.getByRole('dialog', { name: 'Puppy care' });
      await editor.locator('[data-suggestion="s2"]').getByRole('button', { name: 'approved' }).click();
      const stored = await eventually(async () =>
        JSON.parse((await invoke('get_topic', { id: topicId })).content_suggestions)[1]?.status === 'approved');
      assert(stored, 'the suggestion status was not stored');
      await editor.locator('.modal-header .icon-button').click();
    });

    // Views and dialogs for the screenshots, each opened from the view's own page.
    async function show(view) {
      const labels = { categories: 2, topics: 3, clusters: 4, agenda: 7 };
      const base = { 'topic-editor': 'topics', cluster: 'clusters' }[view] ?? view;
      await nav.getByRole('button').nth(labels[base]).click();
      await heading.waitFor({ timeout: WAIT_TIMEOUT_MS });
      if (base === 'topics') await chooseDogs();
      if (view === 'topic-editor') {
        await page.locator('[data-topic]').first().getByRole('button').last().click();
        await page.getByRole('dialog').waitFor({ timeout: WAIT_TIMEOUT_MS });
      } else if (view === 'cluster') {
        await page.locator('[data-cluster]').first().getByRole('button').last().click();
        await page.getByRole('dialog').locator('[data-brief]').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      }
      await sleep(300);
    }

    const screenshotAll = (view, { end = false } = {}) =>
      screenshotSizes(page, shots, view, {
        pauseMs: 150,
        prepare: async () => {
          if (end) await page.evaluate(() => document.querySelector('[role="dialog"] .editor-body')?.scrollTo(0, 1e6));
        },
      });

    await step('every planning view has its screenshots in three languages and two sizes', async () => {
      const side = page.getByRole('complementary');
      for (const language of LANGUAGES) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        for (const view of ['categories', 'topics', 'topic-editor', 'clusters', 'cluster', 'agenda']) {
          await show(view);
          await screenshotAll(view);
          if (view === 'topic-editor' || view === 'cluster') {
            // The lower part of a dialog that scrolls inside itself.
            await screenshotAll(`${view}-end`, { end: true });
          }
          const dialog = page.getByRole('dialog');
          if (await dialog.count()) await dialog.locator('.modal-header .icon-button').click();
        }
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      // No text of a planning view spills out of its place at the narrow size.
      await page.setViewportSize({ width: 960, height: 640 });
      for (const view of ['categories', 'topics', 'topic-editor', 'clusters', 'cluster', 'agenda']) {
        await show(view);
        const spilled = await page.evaluate(() =>
          [...document.querySelectorAll('.main-area *, [role="dialog"] *')]
            .filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'visible' && e.clientWidth > 0)
            .map((e) => `${e.tagName.toLowerCase()}.${e.className}`),
        );
        assert(spilled.length === 0, `${view} at 960 px: content wider than its box in ${spilled.join(', ')}`);
        const dialog = page.getByRole('dialog');
        if (await dialog.count()) await dialog.locator('.modal-header .icon-button').click();
      }
      await page.setViewportSize({ width: 1280, height: 820 });
      console.log(`  screenshots in ${shots}`);
    });

    await checkNoProblems(step, problems);
  });
}

runMain(main);

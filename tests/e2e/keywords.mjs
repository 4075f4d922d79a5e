#!/usr/bin/env node
// End-to-end check of the keyword research view in Debian's Chromium against the real program.
//
//   node keywords.mjs path/to/quorvane [screenshot folder]
//
// Starts the program on a fresh data folder with the suggestion service, the search-results
// service and the text model pointed at fakes on 127.0.0.1 (started and stopped here). A research
// is started from the view's form; its page must follow the run through "data-changed" to
// "completed" without being reloaded. Then the keyword table is filtered, sorted and paged, a
// cluster is promoted to a topic, and the session list shows the research.
//
// Screenshots of the list, the form and the session page in English, Dutch and Spanish at
// 1280 x 820 and 960 x 640 go to the screenshot folder (default screenshots/keywords) as
// view-lang-width.png. The program, the fakes and the data folder are removed at the end, also
// when a check fails.

import { createServer } from 'node:http';
import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, checkNoProblems, eventually, launchChromium, runMain, runSteps, SIZES, sleep, startProgram, testArguments, endRun, openProgramPage } from './harness.mjs';

const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 200_000;
const LANGUAGES = ['en', 'nl', 'es'];


/** A local server answering `handler(request, body)` with [status, object]; records the requests. */
async function fakeService(handler) {
  const service = { requests: [] };
  service.server = createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => (body += chunk));
    request.on('end', async () => {
      service.requests.push({ method: request.method, url: request.url, body, at: Date.now() });
      const [status, answer, delay = 0] = handler(request, body);
      if (delay) await sleep(delay);
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(answer));
    });
  });
  await new Promise((resolve) => service.server.listen(0, '127.0.0.1', resolve));
  service.url = `http://127.0.0.1:${service.server.address().port}`;
  return service;
}

const closeService = (service) => new Promise((resolve) => (service ? service.server.close(resolve) : resolve()));

// Eight suggestions for every query, each answer a little slow so the run is seen working.
const SUGGEST_LETTERS = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
function suggestAnswer(request) {
  const q = new URL(request.url, 'http://x').searchParams.get('q') ?? '';
  return [200, [q, SUGGEST_LETTERS.map((l) => `${q} ${l}`)], 250];
}

function searchAnswer(_request, body) {
  const { q } = JSON.parse(body);
  const n = q.length;
  return [
    200,
    {
      organic: [1, 2, 3].map((i) => ({ title: `${q} result ${i}`, link: `https://r${i}.test/`, snippet: 'text' })),
      peopleAlsoAsk: Array.from({ length: n % 4 }, (_, i) => ({ question: `why ${q} ${i}?` })),
      ads: Array.from({ length: n % 3 }, () => ({ title: 'ad' })),
      relatedSearches: [{ query: `${q} price` }],
    },
  ];
}

const says = (object) => [200, { content: [{ type: 'text', text: JSON.stringify(object) }] }];

function modelAnswer(_request, body) {
  const { system, messages } = JSON.parse(body);
  const user = messages[0].content;
  if (system.startsWith('You are an SEO analyst.')) {
    const metrics = JSON.parse(user);
    return says({
      keywords: metrics.map((m, i) => ({
        id: m.id,
        keyword: m.keyword,
        serp_weakness_score: 40 + 10 * (i % 6),
        intent_type: i % 2 ? 'commercial' : 'informational',
        intent_score: 30 + 15 * (i % 5),
      })),
    });
  }
  if (system.startsWith('You are an SEO content strategist. Given a list of keywords')) {
    const rows = JSON.parse(user);
    const half = Math.ceil(rows.length / 2);
    return says({
      clusters: [
        { name: 'Buying coffee beans', type: 'money', description: 'Where and what to buy, with prices compared.', pillar_keyword: rows[0].keyword, keyword_ids: rows.slice(0, half).map((r) => r.id) },
        { name: 'Coffee basics', type: 'pillar', description: 'What coffee is and how to brew it at home.', pillar_keyword: rows[half].keyword, keyword_ids: rows.slice(half, half + 20).map((r) => r.id) },
        { name: 'Comparisons', type: 'comparison', description: 'Beans and machines side by side.', pillar_keyword: rows[rows.length - 1].keyword, keyword_ids: rows.slice(half + 20).map((r) => r.id) },
      ],
    });
  }
  // The cluster plan of a promoted topic is not part of this check.
  return [500, { error: { type: 'api_error', message: 'not scripted' } }];
}

async function main() {
  const [binary, shots] = testArguments('keywords.mjs', ['quorvane'], 'keywords');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-keywords-'));
  let program = null;
  let browser = null;
  let suggest = null;
  let search = null;
  let model = null;
  const cleanUp = () =>
    endRun({
      browser,
      program,
      also: [() => Promise.all([closeService(suggest), closeService(search), closeService(model)])],
      folders: [dataDir],
    });

  await runSteps('e2e keywords', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    suggest = await fakeService(suggestAnswer);
    search = await fakeService(searchAnswer);
    model = await fakeService(modelAnswer);
    await step('the program starts on a fresh data folder with the services pointed at fakes', async () => {
      program = startProgram(path.resolve(binary), dataDir, {
        QUORVANE_SUGGEST_BASE: suggest.url,
        QUORVANE_SERPER_BASE: search.url,
        QUORVANE_ANTHROPIC_BASE: model.url,
        QUORVANE_OPENAI_BASE: model.url,
      });
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const { page, problems, invoke, nav } = await openProgramPage(browser, program, { skipWizard: true });
    const siteRecord = (extra) => ({
      name: '', domain: '', webhook_url: '', api_key: '', wordpress_url: '', serper_api_key: '',
      language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1,
      total_posts_target: 100, excluded_days: '[]', settings: '{}', ...extra,
    });
    const heading = page.getByRole('heading', { level: 1 });
    await heading.waitFor({ timeout: WAIT_TIMEOUT_MS });
    const siteId = await invoke('save_site', { site: siteRecord({ name: 'Koffiehuis', domain: 'koffiehuis.nl', country: 'be' }) });
    await invoke('save_category', { category: { site_id: siteId, name: 'Bonen', slug: 'bonen', description: '' } });
    await invoke('save_settings', {
      values: { text_provider: 'anthropic', anthropic_api_key: 'sk-ant-e2e', anthropic_base_url: model.url, serper_api_key: 'serper-e2e' },
    });

    let sessionId = null;
    await step('a research started from the form runs to completed and its page follows without a reload', async () => {
      await nav.getByRole('button', { name: 'Keyword research' }).click();
      await page.getByText('No keyword research yet. Start one with a few seed keywords.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.getByRole('button', { name: '+ New research' }).click();
      await heading.filter({ hasText: 'New keyword research' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.locator('[data-caps="true-true"]').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const start = page.getByRole('button', { name: 'Start research' });
      const seeds = page.getByLabel(/^Seed keywords/);
      await seeds.fill('a\nb\nc\n\nd\ne\nf');
      assert(await start.isDisabled(), 'six seeds leave "Start research" enabled');
      await seeds.fill('koffie');
      assert(await page.getByText('Seed keywords (1/5)').count() === 1, 'the seed count is not shown');
      assert((await page.getByLabel('Country (Google gl)').inputValue()) === 'be', 'the country is not the site\'s');
      await page.getByLabel('Max SERP analyses (10-150)').fill('10');
      await start.click();
      await page.locator('.research-running').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.screenshot({ path: path.join(shots, 'session-running-en-1280.png') });
      await page.evaluate(() => {
        window.__sameDocument = true;
      });
      const sessions = await invoke('kr_list_sessions', { siteId: null, search: null });
      sessionId = sessions[0]?.id;
      assert(sessionId, 'no session was stored');
      await page.locator('.pill[data-status="completed"]').waitFor({ timeout: 60_000 });
      assert(await page.evaluate(() => window.__sameDocument === true), 'the page was reloaded');
      const answer = await invoke('kr_get_session', { id: sessionId });
      assert(answer.session.status === 'completed', `the session is ${answer.session.status}`);
      assert(answer.stats.total_keywords === 76, `the session holds ${answer.stats.total_keywords} keywords`);
      assert(answer.session.keywords_analyzed === 10, `analysed ${answer.session.keywords_analyzed}`);
      assert(answer.session.serper_credits_used === search.requests.length, `credits ${answer.session.serper_credits_used} for ${search.requests.length} requests`);
      assert(answer.clusters.length === 3, `${answer.clusters.length} clusters`);
      const shown = await page.locator('[data-stat="total"]').textContent();
      assert(shown === '76', `the page shows ${shown} keywords`);
      assert((await page.locator('.dist-segment').count()) > 0, 'no score distribution');
      assert((await page.locator('.cluster-card').count()) === 3, 'the clusters are not shown');
      // The suggestion requests came at least 150 ms apart.
      const gaps = suggest.requests.slice(1).map((r, i) => r.at - suggest.requests[i].at);
      assert(gaps.every((g) => g >= 150), `suggestion gaps ${gaps}`);
    });

    const tableKeywords = () => page.locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.keyword));
    await step('the keyword table pages, sorts and filters', async () => {
      assert((await page.locator('tbody tr').count()) === 50, 'the first page does not hold 50 keywords');
      await page.locator('[data-pager]').filter({ hasText: 'Page 1 / 2' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.getByRole('button', { name: 'Next →' }).click();
      await page.locator('[data-pager]').filter({ hasText: 'Page 2 / 2' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await eventually(async () => (await page.locator('tbody tr').count()) === 26);
      assert((await page.locator('tbody tr').count()) === 26, 'the second page does not hold the other 26');
      await page.locator('[data-sort="keyword"]').click();
      await page.locator('[data-pager]').filter({ hasText: 'Page 1 / 2' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await eventually(async () => (await tableKeywords())[0] === 'why koffie 1?');
      let names = await tableKeywords();
      assert(names[0] === 'why koffie 1?' && (await page.locator('[data-sort="keyword"]').textContent()).endsWith(' ↓'), `sorted by keyword: ${names.slice(0, 3)}`);
      await page.locator('[data-sort="keyword"]').click();
      await eventually(async () => (await tableKeywords())[0] === 'koffie');
      names = await tableKeywords();
      assert(names[0] === 'koffie' && names[1] === 'koffie a', `sorted ascending: ${names.slice(0, 3)}`);
      await page.getByPlaceholder('Search keywords…').fill('koffie b');
      await page.getByText('9 keywords', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      names = await tableKeywords();
      assert(names.length === 9 && names.every((n) => n.startsWith('koffie b')), `searched: ${names}`);
      await page.getByPlaceholder('Search keywords…').fill('');
      await page.getByRole('combobox', { name: 'Intent' }).selectOption('commercial');
      await eventually(async () => (await page.locator('tbody tr').count()) === 5);
      const intents = await page.locator('tbody tr td:nth-child(2)').allTextContents();
      assert(intents.length === 5 && intents.every((i) => i === 'commercial'), `intent filter: ${intents}`);
      await page.getByRole('combobox', { name: 'Intent' }).selectOption('');
      await page.getByRole('combobox', { name: 'Score' }).selectOption('50');
      const expected = (await invoke('kr_get_session', { id: sessionId, minScore: 50 })).total;
      await page.getByText(`${expected} keywords`, { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const scores = await page.locator('tbody tr td:nth-child(6)').allTextContents();
      assert(scores.every((s) => Number(s) >= 50), `score filter: ${scores}`);
      await page.getByRole('combobox', { name: 'Score' }).selectOption('');
      const card = page.locator('.cluster-card').filter({ hasText: 'Coffee basics' });
      await card.getByRole('button', { name: 'View' }).click();
      await card.getByRole('button', { name: 'Show all' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await eventually(async () => (await page.locator('tbody tr').count()) === 20);
      const clusters = await page.locator('tbody tr td:nth-child(7)').allTextContents();
      assert(clusters.length === 20 && clusters.every((c) => c === 'Coffee basics'), `cluster filter: ${clusters.length}`);
      await card.getByRole('button', { name: 'Show all' }).click();
      await eventually(async () => (await page.locator('tbody tr').count()) === 50);
    });

    await step('a cluster becomes a topic with its keywords best first, once', async () => {
      const card = page.locator('.cluster-card').filter({ hasText: 'Buying coffee beans' });
      await card.getByRole('button', { name: 'Promote to topic' }).click();
      await card.getByRole('combobox', { name: 'Category' }).selectOption({ label: 'Bonen' });
      await card.getByPlaceholder('min').fill('4');
      await card.getByRole('button', { name: 'Confirm' }).click();
      await page.getByRole('status').filter({ hasText: '✓ Topic created, cluster generation started (see Topics)' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await card.getByText('✓ Topic: Buying coffee beans').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const topics = await invoke('list_topics', { siteId });
      assert(topics.length === 1 && topics[0].name === 'Buying coffee beans', `topics ${JSON.stringify(topics.map((t) => t.name))}`);
      const topic = await invoke('get_topic', { id: topics[0].id });
      const answer = await invoke('kr_get_session', { id: sessionId, clusterId: answerCluster(await invoke('kr_get_session', { id: sessionId }), 'Buying coffee beans') });
      const best = answer.keywords.map((k) => k.keyword);
      assert(JSON.stringify(JSON.parse(topic.keywords)) === JSON.stringify(best.slice(0, JSON.parse(topic.keywords).length)), 'the topic keywords are not in opportunity order');
      assert(topic.cluster_min === 4 && topic.category_id !== null, `topic ${topic.cluster_min} ${topic.category_id}`);
    });

    await step('the session list shows the research', async () => {
      await page.getByRole('button', { name: '← Back' }).click();
      const row = page.locator(`[data-session="${sessionId}"]`);
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const text = await row.textContent();
      assert(text.includes('koffie') && text.includes('Koffiehuis · nl/be · 76 keywords · 3 clusters'), `the row reads "${text}"`);
    });

    async function show(view) {
      await nav.getByRole('button').nth(8).click();
      await page.locator('.page-frame').waitFor({ timeout: WAIT_TIMEOUT_MS });
      // The view keeps its sub-page; the form and the session page go back to the list.
      const back = page.locator('.page-actions > .btn-secondary').first();
      if (await back.count()) await back.click();
      await page.locator('.page-actions .btn-primary').waitFor({ timeout: WAIT_TIMEOUT_MS });
      if (view === 'form') {
        await page.locator('.page-actions .btn-primary').click();
        await page.locator('.research-form').waitFor({ timeout: WAIT_TIMEOUT_MS });
      } else if (view.startsWith('session')) {
        await page.locator(`[data-session="${sessionId}"]`).click();
        await page.locator('.research-table').waitFor({ timeout: WAIT_TIMEOUT_MS });
        if (view === 'session-table') await page.locator('.research-table').scrollIntoViewIfNeeded();
      } else {
        await page.locator(`[data-session="${sessionId}"]`).waitFor({ timeout: WAIT_TIMEOUT_MS });
      }
      await sleep(300);
    }
    const views = ['list', 'form', 'session', 'session-table'];

    await step('the research views have their screenshots in three languages and two sizes', async () => {
      const side = page.getByRole('complementary');
      for (const language of LANGUAGES) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        for (const view of views) {
          for (const [width, height] of SIZES) {
            await page.setViewportSize({ width, height });
            await show(view);
            await page.screenshot({ path: path.join(shots, `${view}-${language}-${width}.png`) });
          }
        }
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      await page.setViewportSize({ width: 960, height: 640 });
      for (const view of views) {
        await show(view);
        const spilled = await page.evaluate(() =>
          [...document.querySelectorAll('.main-area *')]
            .filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'visible' && e.clientWidth > 0)
            .map((e) => `${e.tagName.toLowerCase()}.${e.className}`),
        );
        assert(spilled.length === 0, `${view} at 960 px: content wider than its box in ${spilled.join(', ')}`);
      }
      await page.setViewportSize({ width: 1280, height: 820 });
      console.log(`  screenshots in ${shots}`);
    });

    await checkNoProblems(step, problems);
  });
}

const answerCluster = (answer, name) => answer.clusters.find((c) => c.name === name)?.id ?? null;

runMain(main);

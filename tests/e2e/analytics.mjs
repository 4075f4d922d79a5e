#!/usr/bin/env node
// End-to-end check of the analytics view in Debian's Chromium against the real program.
//
//   node analytics.mjs path/to/quorvane [screenshot folder]
//
// A fake Google on 127.0.0.1 answers the token exchange (checking the RS256 signature with the
// public half of a key made here with OpenSSL), the GA4 report and the Search Console queries;
// the program reaches it through QUORVANE_GA4_DATA_BASE, QUORVANE_SEARCH_CONSOLE_BASE and the
// key's token_uri. The owner connects a site by pasting the key, syncs the last seven days, and
// sees the overview's cards, daily bars and trend lines, the cluster ROI table with its dialog
// and the article dialog. Screenshots of each in English, Dutch and Spanish at 1280 × 820 and
// 960 × 640 go to the screenshot folder (default screenshots/analytics). At 200 % zoom in Spanish
// axe-core finds nothing serious, and every table that scrolls inside its card takes the focus. The program, the fake
// and the data folder are removed at the end, also when a check fails.

import { generateKeyPairSync, verify } from 'node:crypto';
import { mkdir, mkdtemp } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, axeFindings, checkNoProblems, invoker, launchChromium, runSteps, SIZES, sleep, startProgram, testArguments, writeDatabase, endRun, shellNavigation } from './harness.mjs';

const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 200_000;
const LANGUAGES = ['en', 'nl', 'es'];
const EMAIL = 'reporter@quorvane-e2e.iam.gserviceaccount.com';

/** Google's token endpoint and both reporting APIs, recording what they were sent. */
async function startFakeGoogle(publicKey) {
  const seen = { tokens: 0, badTokens: 0, reports: 0, queries: [] };
  const days = (start, end) => {
    const out = [];
    for (let d = new Date(`${start}T00:00:00Z`); d <= new Date(`${end}T00:00:00Z`); d = new Date(d.getTime() + 86_400_000))
      out.push(d.toISOString().slice(0, 10));
    return out;
  };
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const answer = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (req.url === '/token') {
        const prefix = 'grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=';
        const jwt = body.startsWith(prefix) ? body.slice(prefix.length) : '';
        const [header, claims, signature] = jwt.split('.');
        const signed = signature !== undefined &&
          verify('sha256', Buffer.from(`${header}.${claims}`), publicKey, Buffer.from(signature, 'base64url'));
        const parsed = signed ? JSON.parse(Buffer.from(claims, 'base64url').toString()) : {};
        if (!signed || parsed.exp - parsed.iat !== 3600 || parsed.iss !== EMAIL) {
          seen.badTokens++;
          return answer(400, { error: 'invalid_grant', error_description: 'Invalid JWT Signature.' });
        }
        seen.tokens++;
        return answer(200, { access_token: `tok-${seen.tokens}`, expires_in: 3599 });
      }
      const request = body ? JSON.parse(body) : {};
      if (req.url === '/v1beta/properties/424242:runReport') {
        seen.reports++;
        if (!request.dateRanges) return answer(200, {});
        const { startDate, endDate } = request.dateRanges[0];
        const rows = [];
        days(startDate, endDate).forEach((day, i) => {
          const d = day.replace(/-/g, '');
          const value = (v) => ({ value: String(v) });
          rows.push({ dimensionValues: [value(d), value('/guides/dog-food/')],
            metricValues: [value(120 + i * 30), value(90 + i * 20), value(80 + i * 10), value('63.4'), value('0.4123'), value(i % 3)] });
          rows.push({ dimensionValues: [value(d), value('/walks/leash-training')],
            metricValues: [value(40 + i * 5), value(30), value(25), value('40'), value('0.55'), value(i % 2)] });
          rows.push({ dimensionValues: [value(d), value('/')],
            metricValues: [value(300 - i * 10), value(200), value(180), value('20'), value('0.3'), value(0)] });
        });
        return answer(200, { rows });
      }
      const sc = /^\/webmasters\/v3\/sites\/([^/]+)\/searchAnalytics\/query$/.exec(req.url ?? '');
      if (sc) {
        seen.queries.push(decodeURIComponent(sc[1]));
        if (sc[1] === 'sc-domain%3Adogs.test') return answer(403, { error: { code: 403, message: 'User does not have sufficient permission for site' } });
        if (request.dimensions?.[1] === 'query') {
          return answer(200, { rows: [
            { keys: ['https://dogs.test/guides/dog-food/', 'best dog food'], clicks: 40, impressions: 900, position: 4.2, ctr: 0.044 },
            { keys: ['https://dogs.test/guides/dog-food/', 'dry dog food'], clicks: 12, impressions: 400, position: 7.9, ctr: 0.03 },
          ] });
        }
        const rows = days(request.startDate, request.endDate).flatMap((day, i) => [
          { keys: ['https://dogs.test/guides/dog-food/', day], clicks: 8 + i, impressions: 180 + i * 20, position: 6.5 - i * 0.3, ctr: 0.05 },
          { keys: ['https://dogs.test/walks/leash-training', day], clicks: 2, impressions: 60, position: 11.2, ctr: 0.03 },
        ]);
        return answer(200, { rows });
      }
      if (req.url === '/webmasters/v3/sites') return answer(200, { siteEntry: [{ siteUrl: 'https://dogs.test/', permissionLevel: 'siteFullUser' }] });
      answer(404, { error: { code: 404, message: `nothing at ${req.url}` } });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, seen, base: `http://127.0.0.1:${server.address().port}` };
}

async function main() {
  const [binary, shots] = testArguments('analytics.mjs', ['quorvane'], 'analytics');
  const { privateKey, publicKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
  const google = await startFakeGoogle(publicKey);
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-analytics-'));
  let program = null;
  let browser = null;
  const cleanUp = () => endRun({ browser, program, also: [() => google.server.close()], folders: [dataDir] });

  await runSteps('e2e analytics', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    await step('the program starts with the Google services pointed at the fake', async () => {
      program = startProgram(path.resolve(binary), dataDir, {
        QUORVANE_GA4_DATA_BASE: google.base,
        QUORVANE_SEARCH_CONSOLE_BASE: google.base,
      });
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    // axe-core is put into the page as a script, which the page's content policy would refuse.
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 820 }, bypassCSP: true })).newPage();
    const problems = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(`console error: ${m.text()}`));
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('response', (r) => r.status() >= 400 && problems.push(`request: ${r.status()} ${r.url()}`));
    const invoke = invoker(page);
    const siteRecord = (extra) => ({
      name: '', domain: '', webhook_url: '', api_key: '', wordpress_url: '', serper_api_key: '',
      language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1,
      total_posts_target: 100, excluded_days: '[]', settings: '{}', ...extra,
    });
    const nav = shellNavigation(page);
    const note = page.getByRole('status');

    await page.goto(program.address, { waitUntil: 'load' });

    // A first start opens the set-up wizard (onboarding.mjs checks it); these checks use the shell.

    await page.locator('.wizard-head .link-button').click({ timeout: WAIT_TIMEOUT_MS });
    await page.getByRole('heading', { level: 1 }).waitFor({ timeout: WAIT_TIMEOUT_MS });
    const dogsId = await invoke('save_site', { site: siteRecord({ name: 'Dogs', domain: 'dogs.test' }) });
    await invoke('save_site', { site: siteRecord({ name: 'Zebras', domain: 'zebras.test' }) });
    const db = path.join(dataDir, 'quorvane.db');
    const [foodCluster, walkCluster] = writeDatabase(db, [
      ['INSERT INTO clusters (site_id, name, slug) VALUES (?1, ?2, ?3)', [dogsId, 'Dog food', 'dog-food']],
      ['INSERT INTO clusters (site_id, name, slug) VALUES (?1, ?2, ?3)', [dogsId, 'Walks', 'walks']],
    ]);
    writeDatabase(db, [
      ["INSERT INTO articles (site_id, title, slug, status, cluster_id, article_type, quality_score, content_intent) VALUES (?1, 'The complete dog food guide', 'dog-food', 'published', ?2, 'pillar', 86, 'commercial')", [dogsId, foodCluster]],
      ["INSERT INTO articles (site_id, title, slug, status, cluster_id, article_type, quality_score) VALUES (?1, 'Leash training in five steps', 'leash-training', 'published', ?2, 'cluster', 72)", [dogsId, walkCluster]],
      ["INSERT INTO articles (site_id, title, slug, status, cluster_id) VALUES (?1, 'Wet or dry food?', 'wet-or-dry', 'draft', ?2)", [dogsId, foodCluster]],
    ]);

    await step('a pasted service-account key connects the site after GA4 answered', async () => {
      await nav.getByRole('button', { name: 'Analytics' }).click();
      await page.getByText('Connect Google Analytics 4').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.getByText('No analytics data for this period yet. Connect Google Analytics and run a sync.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const connect = page.getByRole('button', { name: 'Connect', exact: true });
      assert(await connect.isDisabled(), 'Connect is enabled without a key');
      const key = JSON.stringify({
        type: 'service_account',
        client_email: EMAIL,
        private_key: privateKey.export({ type: 'pkcs8', format: 'pem' }),
        token_uri: `${google.base}/token`,
      }, null, 2);
      await page.locator('textarea').fill(key);
      await page.getByLabel('GA4 property id').fill(' properties/424242 ');
      await connect.click();
      await note.filter({ hasText: '✓ Connected' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.getByText('Google Analytics 4 connected').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const line = await page.locator('.an-connection-line').textContent();
      assert(line.includes(EMAIL) && line.includes('424242') && line.includes('auto from domain'), `the connection reads "${line}"`);
      assert(google.seen.tokens === 1 && google.seen.badTokens === 0, `token exchanges ${JSON.stringify(google.seen)}`);
      const status = await invoke('analytics_status', { siteId: dogsId });
      assert(status.connected && status.property_id === '424242', `status ${JSON.stringify(status)}`);
      assert(!JSON.stringify(status).includes('PRIVATE KEY'), 'the status carries the key');
    });

    await step('the connection test reports the Search Console site that answered', async () => {
      await page.getByRole('button', { name: 'Test connection' }).click();
      const report = page.getByTestId('analytics-test-report');
      await report.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const text = await report.textContent();
      assert(text.includes('GA4: OK') && text.includes('Search Console: OK (sc-domain:dogs.test)') && text.includes('https://dogs.test/'), `the report reads "${text}"`);
    });

    await step('Sync now stores seven days and the status shows the counts', async () => {
      await page.getByRole('button', { name: 'Sync now' }).click();
      await note.filter({ hasText: '✓ Sync started (last 7 days)' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.getByText(/21 GA4 rows, 14 SC rows \(ok\), 14 matched to articles/).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const status = await invoke('analytics_status', { siteId: dogsId });
      assert(status.sync_status === 'ok' && status.metric_rows === 21, `status ${JSON.stringify(status)}`);
    });

    await step('the overview shows cards, daily bars and trend lines', async () => {
      await page.getByRole('button', { name: '7d', exact: true }).click();
      const overview = page.getByTestId('analytics-overview');
      await overview.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const cards = await overview.locator('.an-metric').count();
      assert(cards === 8, `${cards} metric cards`);
      const data = await invoke('analytics_overview', { siteId: dogsId, days: 7 });
      const first = await overview.locator('.an-metric .an-value').first().textContent();
      const expected = new Intl.NumberFormat('nl-NL').format(data.summary.total_pageviews);
      assert(first === expected || first.endsWith('K'), `pageviews card "${first}" for ${data.summary.total_pageviews}`);
      const bars = await overview.locator('.an-bar').count();
      assert(bars === data.daily_trend.length && bars === 7, `${bars} bars for ${data.daily_trend.length} days`);
      const lines = await overview.locator('svg.an-trend polyline').count();
      assert(lines === 2, `${lines} trend lines`);
      const points = await overview.locator('svg.an-trend polyline').first().getAttribute('points');
      assert(points.split(' ').length === 7 && points.startsWith('0,'), `trend points ${points}`);
      const topArticle = await overview.locator('.an-table').first().locator('tbody tr').first().textContent();
      assert(topArticle.includes('The complete dog food guide'), `the first top article is "${topArticle}"`);
      const names = await overview.locator('[role="img"]').evaluateAll((charts) => charts.map((chart) => chart.getAttribute('aria-label')));
      assert(names.length === 2 && names.every(Boolean), `the charts are named ${JSON.stringify(names)}`);
      const findings = await axeFindings(page);
      assert(findings.length === 0, `axe-core on the overview with data: ${findings.join('; ')}`);
    });

    await step('the cluster table opens its dialog and the article dialog', async () => {
      await page.getByRole('tab', { name: 'Cluster ROI' }).click();
      const table = page.getByTestId('analytics-clusters');
      await table.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const rows = await table.locator('tbody tr').allTextContents();
      assert(rows.length === 2 && rows[0].startsWith('Dog food') && rows[0].includes('EUR 0,25'), `cluster rows ${JSON.stringify(rows)}`);
      await table.locator('tbody tr').first().click();
      const dialog = page.getByRole('dialog', { name: 'Dog food' });
      await dialog.getByText('Intent breakdown').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await dialog.getByRole('button', { name: 'The complete dog food guide' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const findings = await axeFindings(page);
      assert(findings.length === 0, `axe-core on the cluster dialog: ${findings.join('; ')}`);
      await dialog.getByRole('button', { name: 'The complete dog food guide' }).click();
      const article = page.getByRole('dialog', { name: 'The complete dog food guide' });
      await article.getByText('best dog food').waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await article.locator('.an-bar').count()) === 7, 'the article dialog has no seven bars');
      await article.locator('.modal-header .icon-button').click();
      await article.waitFor({ state: 'detached' });
      // By keyboard: the row's first cell is a button that opens the same dialog.
      await table.locator('tbody tr').first().getByRole('button').first().focus();
      await page.keyboard.press('Enter');
      await dialog.getByText('Intent breakdown').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    });

    async function show(view) {
      await nav.getByRole('button').filter({ hasText: /Analytics|Analyse|Analítica|Statistieken/ }).first().click();
      await page.getByTestId('analytics-connection').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const select = page.locator('.page-actions select');
      await select.selectOption({ value: String(view === 'connect' ? dogsId + 1 : dogsId) });
      await page.locator('.tabs [role="tab"]').nth(view === 'clusters' || view === 'cluster' ? 1 : 0).click();
      if (view === 'overview') await page.getByTestId('analytics-overview').waitFor({ timeout: WAIT_TIMEOUT_MS });
      if (view === 'clusters' || view === 'cluster') await page.getByTestId('analytics-clusters').waitFor({ timeout: WAIT_TIMEOUT_MS });
      if (view === 'cluster') {
        await page.getByTestId('analytics-clusters').locator('tbody tr').first().click();
        await page.getByRole('dialog').locator('.an-table').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      }
      if (view === 'article') {
        await page.getByTestId('analytics-overview').locator('.an-link').first().click();
        await page.getByRole('dialog').locator('.an-bar').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      }
      await sleep(300);
    }

    await step('every analytics view has its screenshots in three languages and two sizes', async () => {
      const side = page.getByRole('complementary');
      for (const language of LANGUAGES) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        for (const view of ['connect', 'overview', 'clusters', 'cluster', 'article']) {
          await show(view);
          for (const [width, height] of SIZES) {
            await page.setViewportSize({ width, height });
            await sleep(150);
            await page.screenshot({ path: path.join(shots, `${view}-${language}-${width}.png`) });
            if (view === 'overview') {
              await page.locator('.main-area').evaluate((e) => e.scrollTo(0, 1e6));
              await sleep(100);
              await page.screenshot({ path: path.join(shots, `${view}-end-${language}-${width}.png`) });
              await page.locator('.main-area').evaluate((e) => e.scrollTo(0, 0));
            }
          }
          await page.setViewportSize({ width: 1280, height: 820 });
          const dialog = page.getByRole('dialog');
          if (await dialog.count()) await dialog.locator('.modal-header .icon-button').click();
        }
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      await page.setViewportSize({ width: 960, height: 640 });
      for (const view of ['connect', 'overview', 'clusters', 'cluster', 'article']) {
        await show(view);
        const spilled = await page.evaluate(() =>
          [...document.querySelectorAll('.main-area *, [role="dialog"] *')]
            .filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'visible' && e.clientWidth > 0 && !e.closest('.an-table-card'))
            .map((e) => `${e.tagName.toLowerCase()}.${e.className}`),
        );
        assert(spilled.length === 0, `${view} at 960 px: content wider than its box in ${spilled.join(', ')}`);
        const dialog = page.getByRole('dialog');
        if (await dialog.count()) await dialog.locator('.modal-header .icon-button').click();
      }
      console.log(`  screenshots in ${shots}`);
    });

    await step('at 200 % zoom in Spanish axe-core finds nothing serious, and the tables that scroll take the focus', async () => {
      const side = page.getByRole('complementary');
      await side.getByRole('button', { name: 'ES', exact: true }).click();
      // 1280 × 820 at 200 %.
      await page.setViewportSize({ width: 640, height: 410 });
      const findings = [];
      for (const view of ['overview', 'clusters', 'cluster', 'article']) {
        await show(view);
        for (const line of await axeFindings(page)) findings.push(`${view}: ${line}`);
        // A table wider than its card is reached by keyboard through the card, named for a screen reader.
        const unnamed = await page.evaluate(() =>
          [...document.querySelectorAll('.an-table-card')]
            .filter((card) => card.scrollWidth > card.clientWidth + 1 || card.scrollHeight > card.clientHeight + 1)
            .filter((card) => card.tabIndex !== 0 || card.getAttribute('role') !== 'region' || !(card.getAttribute('aria-label') || document.getElementById(card.getAttribute('aria-labelledby') ?? '')?.textContent))
            .map((card) => card.textContent.slice(0, 40)),
        );
        for (const card of unnamed) findings.push(`${view}: the scrolling table "${card}" takes no focus or has no name`);
        await page.screenshot({ path: path.join(shots, `${view}-zoom-200-es.png`) });
        const dialog = page.getByRole('dialog');
        if (await dialog.count()) await dialog.locator('.modal-header .icon-button').click();
      }
      await page.setViewportSize({ width: 1280, height: 820 });
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      assert(findings.length === 0, findings.join('\n'));
    });

    await checkNoProblems(step, problems);
  });
  process.exit(process.exitCode);
}

main();

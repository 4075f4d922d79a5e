#!/usr/bin/env node
// End-to-end check of the real program in Debian's Chromium.
//
//   node run.mjs path/to/quorvane
//
// Starts the program on a fresh data folder and any free port, opens the address it prints, and
// checks the shell and its first views: the 20 navigation entries, the interface languages, the
// dashboard with seeded data, sites made through the site editor, the settings form, a reload
// after a "data-changed" event from another page, briefs added in the content queue, a pipeline
// saved and reset in the pipeline editor, a template with an extra field, and a clean console
// without Content-Security-Policy violations. Screenshots of the dashboard, the site editor, the
// settings, the queue and the pipeline editor go to screenshots/ at 1280 × 820 and 960 × 640. The program and the data folder are
// removed at the end, also when a check fails.

import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const screenshots = path.join(here, 'screenshots');
const CHROMIUM = '/usr/bin/chromium';
// Without the background-networking flags Chromium keeps trying hosts this network refuses.
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const ADDRESS_LINE =
  /Quorvane is running at (http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9a-f]{64})\s*$/;
const START_TIMEOUT_MS = 20_000;
const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 180_000;

class CheckFailed extends Error {}

function assert(condition, message) {
  if (!condition) throw new CheckFailed(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `probe` until it returns true; false after `timeoutMs`. */
async function eventually(probe, timeoutMs = WAIT_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await probe()) return true;
    if (Date.now() > deadline) return false;
    await sleep(100);
  }
}

/**
 * Starts the program. `ready` resolves once it has printed its address (then `address` and
 * `origin` are set) and rejects when it ends first or stays silent for 20 s.
 */
function startProgram(binary, dataDir) {
  const args = ['--data-dir', dataDir, '--port', '0', '--no-browser', '--no-window', '--test-hooks'];
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const program = { child, exited: null, stderr: '', address: null, origin: null };
  const stderrTail = () => (program.stderr ? `\nits stderr ended with:\n${program.stderr}` : '');

  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    program.stderr = (program.stderr + chunk).slice(-4000);
  });

  program.ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      reject(new CheckFailed(`quorvane printed no address line within 20 s${stderrTail()}`));
    }, START_TIMEOUT_MS);
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = ADDRESS_LINE.exec(line);
      if (!match || program.address) return;
      clearTimeout(timer);
      program.origin = match[1];
      program.address = `${match[1]}/?token=${match[3]}`;
      resolve();
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(new CheckFailed(`could not start ${binary}: ${error.message}`));
    });
    child.on('exit', (code, signal) => {
      program.exited = signal ?? `exit code ${code}`;
      clearTimeout(timer);
      reject(
        new CheckFailed(`quorvane ended (${program.exited}) before printing its address${stderrTail()}`),
      );
    });
  });
  program.ready.catch(() => {});
  return program;
}

async function stopProgram(program) {
  const { child } = program;
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await ended;
  clearTimeout(timer);
}

// Commands of subsystems that are not built yet: the views call them and show the core's
// "Command … not found", so their 400 answers are expected.
const NOT_BUILT_YET = new Set(['check_domain']);
function notBuiltYet(url) {
  if (!url) return false;
  const match = /\/api\/invoke\/([a-z_]+)/.exec(new URL(url, 'http://x').pathname);
  return Boolean(match && NOT_BUILT_YET.has(match[1]));
}

/** What the page did, collected from the browser's events. */
function watchPage(page, context) {
  const seen = { consoleErrors: [], pageErrors: [], cspViolations: [], badResponses: [], requests: [] };
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    // The browser logs every 400 answer; those of commands not built yet are expected.
    if (notBuiltYet(message.location()?.url ?? '')) return;
    seen.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => seen.pageErrors.push(error.message));
  page.on('request', (request) => seen.requests.push(new URL(request.url()).pathname));
  page.on('response', (response) => {
    if (response.status() >= 400 && !notBuiltYet(response.url())) {
      seen.badResponses.push(`${response.status()} ${response.url()}`);
    }
  });
  page.on('requestfailed', (request) => {
    // The event stream is cut when the page closes; that is not a failure of the page.
    const url = new URL(request.url());
    if (url.pathname !== '/api/events') {
      seen.badResponses.push(`${request.failure()?.errorText ?? 'failed'} ${request.url()}`);
    }
  });
  seen.count = (pathname) => seen.requests.filter((p) => p === pathname).length;
  return context
    .exposeBinding('__qvReportCspViolation', (_source, text) => seen.cspViolations.push(text))
    .then(() =>
      context.addInitScript(() => {
        document.addEventListener('securitypolicyviolation', (event) => {
          window.__qvReportCspViolation(
            `${event.violatedDirective} blocked ${event.blockedURI || '(inline)'}`,
          );
        });
      }),
    )
    .then(() => seen);
}

async function main() {
  const binary = process.argv[2];
  if (!binary) {
    console.error('usage: node run.mjs path/to/quorvane');
    process.exit(2);
  }
  const { version } = JSON.parse(await readFile(path.join(here, '../../ui/package.json'), 'utf8'));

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

  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-'));
  let program = null;
  let browser = null;
  const cleanUp = async () => {
    await browser?.close().catch(() => {});
    if (program) await stopProgram(program);
    await rm(dataDir, { recursive: true, force: true });
  };
  const interrupted = async (signal) => {
    console.log(`e2e: interrupted by ${signal}`);
    await cleanUp();
    process.exit(1);
  };
  process.once('SIGINT', interrupted);
  process.once('SIGTERM', interrupted);
  const watchdog = setTimeout(async () => {
    console.log(`e2e: gave up after ${WHOLE_RUN_TIMEOUT_MS / 1000} s`);
    await cleanUp();
    process.exit(1);
  }, WHOLE_RUN_TIMEOUT_MS);

  try {
    await step('the program starts on a fresh data folder and prints its address', async () => {
      program = startProgram(path.resolve(binary), dataDir);
      await program.ready;
    });
    const stillRunning = () =>
      assert(!program.exited, `quorvane ended during the test (${program.exited})\n${program.stderr}`);

    await mkdir(screenshots, { recursive: true });
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    const page = await context.newPage();
    const seen = await watchPage(page, context);

    await step('the address logs the page in and shows the shell with its name and version', async () => {
      const response = await page.goto(program.address, { waitUntil: 'load' });
      assert(response?.ok(), `the page answered ${response?.status()}`);
      assert(page.url() === `${program.origin}/`, `the token was not dropped from the address: ${page.url()}`);
      const cookie = (await context.cookies()).find((c) => c.name === 'qv_token');
      assert(cookie, 'no qv_token cookie was set');
      assert(cookie.httpOnly && cookie.sameSite === 'Strict', `qv_token is not HttpOnly and SameSite=Strict`);
      assert((await page.title()) === 'Quorvane', `the page title is "${await page.title()}"`);
      await page.getByRole('img', { name: 'Quorvane' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const label = page.getByText('Quorvane Desktop v0.1', { exact: true });
      assert(await label.isVisible(), 'the label "Quorvane Desktop v0.1" is not shown');
      assert((await label.getAttribute('title')) === `v${version}`, `the label does not carry v${version}`);
      const heading = page.getByRole('heading', { level: 1 });
      assert((await heading.textContent()) === 'Dashboard', `the heading is "${await heading.textContent()}"`);
      await sleep(300);
      const streams = seen.count('/api/events');
      assert(streams === 1, `the page opened ${streams} event streams, expected one`);
    });

    const nav = page.getByRole('navigation', { name: 'Navigation' });
    const navLabels = async () => (await nav.getByRole('button').allTextContents()).map((t) => t.trim());
    const screenshot = async (name) => {
      for (const [width, height] of [[1280, 820], [960, 640]]) {
        await page.setViewportSize({ width, height });
        await page.evaluate(() => document.querySelector('.main-area')?.scrollTo(0, 0));
        await sleep(200);
        await page.screenshot({ path: path.join(screenshots, `${name}-${width}x${height}.png`) });
      }
      await page.setViewportSize({ width: 1280, height: 820 });
    };

    await step('the sidebar holds the 20 navigation entries in order', async () => {
      const labels = await navLabels();
      const expected = [
        'Dashboard', 'Sites', 'Categories', 'Topics', 'Clusters', 'Article templates', 'Content queue',
        'Content agenda', 'Keyword research', 'Product pages', 'Affiliate import', 'Analytics',
        'Roast my website', 'Articles', 'Pipeline', 'Learned rules', 'Library', 'Integrations', 'Updates',
        'Settings',
      ];
      assert(JSON.stringify(labels) === JSON.stringify(expected), `the entries are ${JSON.stringify(labels)}`);
      await nav.getByRole('button', { name: 'Updates' }).click();
      await page.getByText('Updates are checked automatically.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await nav.getByRole('button', { name: 'Dashboard' }).click();
    });

    await step('switching to Dutch changes the labels at once and survives a reload', async () => {
      await page.getByRole('button', { name: 'NL', exact: true }).click();
      const labels = await navLabels();
      assert(labels[6] === 'Contentwachtrij', `the queue entry reads "${labels[6]}"`);
      assert(labels[19] === 'Instellingen', `the settings entry reads "${labels[19]}"`);
      assert(await page.getByText('Gekoppelde sites').isVisible(), 'the dashboard tiles are not in Dutch');
      await page.reload({ waitUntil: 'load' });
      await nav.getByRole('button', { name: 'Contentwachtrij' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const stored = await page.evaluate(() => localStorage.getItem('qv_ui_lang'));
      assert(stored === 'nl', `qv_ui_lang holds ${stored}`);
      await screenshot('dashboard-nl');
      await page.getByRole('button', { name: 'ES', exact: true }).click();
      assert((await navLabels())[19] === 'Ajustes', 'switching to Spanish did not change the labels');
      await screenshot('dashboard-es');
      await page.getByRole('button', { name: 'EN', exact: true }).click();
      assert((await navLabels())[19] === 'Settings', 'switching back to English did not change the labels');
    });

    const invoke = (name, args) =>
      page.evaluate(
        async ([n, a]) => {
          const response = await fetch(`/api/invoke/${n}?wait=1`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify(a),
          });
          const body = await response.json();
          if (!response.ok) throw new Error(`${n}: ${body}`);
          return body;
        },
        [name, args],
      );
    const siteRecord = (extra) => ({
      name: '', domain: '', webhook_url: '', api_key: '', wordpress_url: '', serper_api_key: '',
      language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1,
      total_posts_target: 100, excluded_days: '[]', settings: '{}', ...extra,
    });
    const tile = (label) => page.locator('.tile', { hasText: label }).locator('.tile-number');

    await step('the dashboard tiles count the seeded site and briefs', async () => {
      const siteId = await invoke('save_site', { site: siteRecord({ name: 'Seed blog', domain: 'seed-blog.nl' }) });
      const added = await invoke('add_briefs', {
        siteId,
        lines: 'How to brush a puppy\nSenior dog food guide\nTraining a rescue cat',
        articleType: 'general',
        contentIntent: 'informational',
        schedule: false,
      });
      assert(added === 3, `add_briefs added ${added}`);
      // add_briefs announces the change, so the dashboard loads again by itself.
      const counted = await eventually(
        async () => (await tile('Connected sites').textContent()) === '1' && (await tile('Queued').textContent()) === '3',
      );
      assert(counted, `tiles show ${await tile('Connected sites').textContent()} sites, ${await tile('Queued').textContent()} queued`);
      assert((await tile('Average quality').textContent()) === '–', 'average quality is not "–" without articles');
      assert(await page.getByText('Seed blog', { exact: true }).isVisible(), 'the per-site line is missing');
      assert(await page.getByText('0/3 published · 0 to approve').isVisible(), 'the per-site numbers are wrong');
      await screenshot('dashboard');
    });

    const findSite = async (name) => (await invoke('list_sites', {})).find((s) => s.name === name);

    await step('the site editor stores a WordPress site without a platform and the days as ticked', async () => {
      await nav.getByRole('button', { name: 'Sites' }).click();
      await page.getByRole('button', { name: '+ Connect site' }).click();
      const editor = page.getByRole('dialog', { name: 'Connect a website' });
      await editor.getByLabel(/^Name/).fill('WP blog');
      await editor.getByLabel(/^Domain/).fill('wpblog.nl');
      const options = await editor.getByLabel(/^Article language/).locator('option').allTextContents();
      assert(options.length === 26, `the language choice has ${options.length} options`);
      assert(options[0] === 'Dutch (nl)' && options[25] === 'Icelandic (is)', `languages run ${options[0]} … ${options[25]}`);
      await editor.getByRole('tab', { name: '2. Connect' }).click();
      await editor.getByRole('button', { name: 'Use the suggested address' }).click();
      await editor.getByRole('button', { name: 'Create a secret' }).click();
      await screenshot('site-editor');
      await editor.getByRole('tab', { name: '4. Schedule & strategy' }).click();
      await editor.getByLabel('Sat', { exact: true }).check();
      await editor.getByLabel('Mon', { exact: true }).check();
      await editor.getByRole('button', { name: 'Save' }).click();
      await editor.waitFor({ state: 'detached', timeout: WAIT_TIMEOUT_MS });
      await page.getByText('wpblog.nl', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const site = await findSite('WP blog');
      assert(site, 'list_sites has no "WP blog"');
      assert(site.domain === 'wpblog.nl', `domain ${site.domain}`);
      assert(site.webhook_url === 'https://wpblog.nl/wp-json/quorvane/v1/article', `webhook_url ${site.webhook_url}`);
      assert(/^[0-9a-f]{48}$/.test(site.api_key), `api_key ${site.api_key}`);
      assert(site.excluded_days === '[6,1]', `excluded_days ${site.excluded_days}`);
      const settings = JSON.parse(site.settings || '{}');
      assert(!('platform' in settings), `settings hold a platform: ${site.settings}`);
      assert(Object.keys(settings).length === 0, `settings hold more than the editor was told: ${site.settings}`);
      assert(site.language === 'nl' && site.country === 'nl' && site.is_active === 1, 'the basics were not kept');
    });

    await step('the site editor stores a framework-package site with platform "laravel"', async () => {
      await page.getByRole('button', { name: '+ Connect site' }).click();
      const editor = page.getByRole('dialog', { name: 'Connect a website' });
      await editor.getByLabel(/^Name/).fill('Shop app');
      await editor.getByLabel(/^Domain/).fill('shopapp.nl');
      await editor.getByRole('tab', { name: '2. Connect' }).click();
      await editor.getByRole('button', { name: /^Laravel/ }).click();
      await editor.getByRole('button', { name: 'Use the suggested address' }).click();
      await editor.getByLabel(/^Secret/).fill('a-long-secret-of-24-chars');
      await editor.getByRole('button', { name: 'Save' }).click();
      await editor.waitFor({ state: 'detached', timeout: WAIT_TIMEOUT_MS });
      const site = await findSite('Shop app');
      assert(site, 'list_sites has no "Shop app"');
      assert(site.webhook_url === 'https://shopapp.nl/quorvane/ingest', `webhook_url ${site.webhook_url}`);
      assert(site.api_key === 'a-long-secret-of-24-chars', `api_key ${site.api_key}`);
      assert(site.settings === '{"platform":"laravel"}', `settings ${site.settings}`);
      assert(site.excluded_days === '[]', `excluded_days ${site.excluded_days}`);
    });

    await step('the Settings form stores the changed value and nothing else', async () => {
      await invoke('save_settings', { values: { daily_jobs_date: '2020-01-01', lead_days: '5' } });
      const sent = [];
      const onRequest = (request) => {
        // Only the form's own calls carry the page's stream id; the test's seeding calls do not.
        const fromForm = 'x-quorvane-stream' in request.headers();
        if (fromForm && new URL(request.url()).pathname === '/api/invoke/save_settings') {
          sent.push(request.postDataJSON());
        }
      };
      page.on('request', onRequest);
      await nav.getByRole('button', { name: 'Settings' }).click();
      const threshold = page.getByLabel('Quality threshold (0-100)');
      await threshold.waitFor({ timeout: WAIT_TIMEOUT_MS });
      await eventually(async () => (await page.getByLabel(/^Write articles this many days/).inputValue()) === '5');
      // The core moves on while the form is open; the form must not put the old value back.
      await invoke('save_settings', { values: { daily_jobs_date: '2024-06-01' } });
      const before = await invoke('get_settings', {});
      await threshold.fill('85');
      await screenshot('settings');
      await page.getByRole('button', { name: 'Save' }).click();
      await page.getByRole('button', { name: '✓ Saved' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      page.off('request', onRequest);
      const after = await invoke('get_settings', {});
      assert(JSON.stringify(sent) === JSON.stringify([{ values: { quality_threshold: '85' } }]), `the form sent ${JSON.stringify(sent)}`);
      assert(after.daily_jobs_date === '2024-06-01', `daily_jobs_date was put back to ${after.daily_jobs_date}`);
      const expected = { ...before, quality_threshold: '85' };
      const keys = [...new Set([...Object.keys(expected), ...Object.keys(after)])];
      const differing = keys.filter((k) => expected[k] !== after[k]);
      assert(differing.length === 0, `these settings differ: ${differing.join(', ')}`);
    });

    await step('a data-changed from another page reloads the sites list, once', async () => {
      await nav.getByRole('button', { name: 'Sites' }).click();
      await page.getByText('shopapp.nl', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const other = await context.newPage();
      await other.goto(`${program.origin}/`, { waitUntil: 'load' });
      const before = seen.count('/api/invoke/list_sites');
      const streamsBefore = seen.count('/api/events');
      const languagesBefore = seen.count('/api/invoke/content_languages');
      // save_site announces nothing, so the first page only learns of it through the event.
      await other.evaluate(async (site) => {
        await fetch('/api/invoke/save_site?wait=1', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ site }),
        });
      }, siteRecord({ name: 'Other page site', domain: 'other-page.nl' }));
      await sleep(300);
      assert(!(await page.getByText('other-page.nl').isVisible()), 'the list changed before any event');
      const status = await other.evaluate(async () => (await fetch('/api/test/data-changed', { method: 'POST' })).status);
      assert(status >= 200 && status < 300, `POST /api/test/data-changed answered ${status}`);
      await page.getByText('other-page.nl', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await sleep(500);
      const reloads = seen.count('/api/invoke/list_sites') - before;
      const languageReloads = seen.count('/api/invoke/content_languages') - languagesBefore;
      assert(reloads === 1, `list_sites was requested ${reloads} times after the event, expected once`);
      assert(languageReloads === 1, `content_languages was requested ${languageReloads} times, expected once`);
      const streams = seen.count('/api/events') - streamsBefore;
      assert(streams === 0, `the first page opened ${streams} more event streams`);
      await other.close();
      stillRunning();
    });

    await step('the content queue adds briefs through its dialog and lists them', async () => {
      await nav.getByRole('button', { name: 'Content queue' }).click();
      await page.getByText('How to brush a puppy', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.getByRole('button', { name: '+ Add keywords' }).click();
      const dialog = page.getByRole('dialog', { name: 'Add keywords' });
      await dialog.locator('textarea').fill('cat litter guide | The best cat litter\nbird cage size');
      await dialog.getByRole('button', { name: 'Add to queue' }).click();
      await page.getByText('The best cat litter', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert(!(await dialog.isVisible()), 'the add dialog stayed open');
      const briefs = await invoke('list_briefs', { status: null, siteId: null, search: 'cat litter' });
      assert(briefs.length === 1 && briefs[0].title === 'The best cat litter', `list_briefs: ${JSON.stringify(briefs)}`);
      await page.getByPlaceholder('Search…').fill('bird');
      await page.getByText('bird cage size', { exact: true }).first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      const ok = await eventually(async () => !(await page.getByText('The best cat litter', { exact: true }).isVisible()));
      assert(ok, 'the search filter did not narrow the list');
      await page.getByPlaceholder('Search…').fill('');
      await page.getByText('The best cat litter', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await screenshot('queue');
      stillRunning();
    });

    await step('the pipeline editor saves a reordered list with a step switched off, and resets', async () => {
      await nav.getByRole('button', { name: 'Pipeline' }).click();
      const cards = page.locator('.step-card');
      await cards.first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      const estimate = page.getByTestId('estimate');
      const callsOf = async () => Number(/≈ (\d+)/.exec((await estimate.textContent()) ?? '')?.[1]);
      const catalog = await invoke('pipeline_catalog', {});
      const before = await invoke('get_pipeline', { kind: 'article', siteId: null });
      const costOf = (type) => catalog.find((c) => c.type === type)?.llm_calls ?? 0;
      const expected = before.steps.filter((s) => s.enabled).reduce((n, s) => n + costOf(s.type), 0);
      assert((await callsOf()) === expected, `the estimate shows ${await callsOf()}, expected ${expected}`);
      // Switch off the first optional step that costs a model call: the estimate drops at once.
      const index = before.steps.findIndex((s) => s.enabled && s.type !== 'write' && costOf(s.type) > 0);
      assert(index >= 0, 'the default pipeline has no optional step with a model call');
      await cards.nth(index).getByLabel('On').uncheck();
      assert((await callsOf()) === expected - costOf(before.steps[index].type), 'the estimate did not follow');
      await cards.nth(1).getByRole('button', { name: 'Up' }).click();
      await page.getByRole('button', { name: 'Save changes' }).click();
      await page.getByText(/^✓ Saved\. New articles use this pipeline\./).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const saved = await invoke('get_pipeline', { kind: 'article', siteId: null });
      const order = saved.steps.map((s) => s.id);
      const want = before.steps.map((s) => s.id);
      [want[0], want[1]] = [want[1], want[0]];
      assert(JSON.stringify(order) === JSON.stringify(want), `saved order ${order.join(',')}`);
      assert(saved.steps.find((s) => s.id === before.steps[index].id)?.enabled === false, 'the step is still on');
      await screenshot('pipeline');
      await page.getByRole('button', { name: 'Reset' }).click();
      await page.getByRole('alertdialog').getByRole('button', { name: 'OK' }).click();
      await page.getByText('✓ Back to default').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const reset = await invoke('get_pipeline', { kind: 'article', siteId: null });
      assert(JSON.stringify(reset.steps.map((s) => s.id)) === JSON.stringify(before.steps.map((s) => s.id)), 'reset did not restore the default');
      stillRunning();
    });

    await step('a template made in the templates view is stored with its keyed field', async () => {
      await nav.getByRole('button', { name: 'Article templates' }).click();
      await page.getByRole('button', { name: '+ New template' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByPlaceholder('e.g. Recipe, Review, How-to').fill('Recipe e2e');
      await dialog.getByRole('button', { name: '+ Add field' }).click();
      await dialog.getByPlaceholder('Field name, e.g. Servings').fill('Cooking time (min)');
      await dialog.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText('Recipe e2e', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const stored = (await invoke('list_templates', { siteId: null })).find((t) => t.name === 'Recipe e2e');
      assert(stored, 'the template was not stored');
      const fields = JSON.parse(stored.fields);
      assert(fields.length === 1 && fields[0].key === 'cooking_time_min', `fields ${stored.fields}`);
      assert(stored.word_count === 1500, `word_count ${stored.word_count}`);
      stillRunning();
    });

    await step('no console errors, page errors, failed requests or CSP violations', async () => {
      const problems = [
        ...seen.cspViolations.map((t) => `CSP violation: ${t}`),
        ...seen.pageErrors.map((t) => `page error: ${t}`),
        ...seen.consoleErrors.map((t) => `console error: ${t}`),
        ...seen.badResponses.map((t) => `request: ${t}`),
      ];
      assert(problems.length === 0, problems.join('\n'));
    });
  } catch (error) {
    if (!(error instanceof CheckFailed) && failed === 0) failed++;
    console.log(`  ${String(error instanceof CheckFailed ? error.message : error.stack ?? error).replace(/\n/g, '\n  ')}`);
  } finally {
    clearTimeout(watchdog);
    await cleanUp();
  }
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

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
// without Content-Security-Policy violations.
//
// The same fake plans a topic's cluster: "Generate cluster plan" in the topics view moves the
// topic from pending through generating to generated, and the planned briefs appear in the
// content queue open on a second page, without that page loading again.
//
// A fake model provider on 127.0.0.1 (Anthropic's messages format) then writes a brief through
// "Write now": the compact progress shows the steps moving, the list reloads about every 3 s while
// the brief is live and stops once it is done. The written article opens in the articles view; a
// text typed into the visual editor is stored and still there after a reload, pasted HTML keeps
// only its structure, and "Add link" marks an external link (not a relative one) nofollow and
// new-window.
//
// Screenshots of the dashboard, the site editor, the settings, the queue (also while a brief is
// written), the pipeline editor and the article editor go to screenshots/ at 1280 × 820 and
// 960 × 640. The program, the fake provider and the data folder are removed at the end, also when
// a check fails.

import { createHmac } from 'node:crypto';
import { mkdir, mkdtemp, readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { announceChange, assert, eventually as eventuallyWithin, fakeServer, invoker, launchChromium, runMain, runSteps, sleep, startProgram, endRun, shellNavigation } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const screenshots = path.join(here, 'screenshots');
const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 220_000;

/** Polls `probe` until it returns true; false after `timeoutMs` (here 10 s unless given). */
const eventually = (probe, timeoutMs = WAIT_TIMEOUT_MS) => eventuallyWithin(probe, timeoutMs);

// The model provider's stand-in: answers POST /v1/messages in the Anthropic format. It tells the
// pipeline's calls apart by their prompts; the slower answers let the progress be watched.
const MODEL_KEY = 'sk-ant-e2e-0123456789';
// What the core answers in place of a saved secret.
const SAVED_SECRET = '\u2022'.repeat(8);
const ARTICLE_TITLE = 'Zo borstel je een puppy zonder gedoe';
const MODEL_CALLS = [
  { kind: 'research', delayMs: 1200, matches: (system, user) => user.includes('Generate 6-8 specific Google search queries') },
  { kind: 'competitors', delayMs: 0, matches: (system) => system.startsWith('You are an SEO content analyst.') },
  { kind: 'seo_review', delayMs: 1200, matches: (system) => system.startsWith('You are a senior SEO analyst.') },
  { kind: 'eeat_review', delayMs: 1200, matches: (system) => system.startsWith('You are a senior content quality analyst specializing in E-E-A-T') },
  { kind: 'tailored_rewrite', delayMs: 1200, matches: (system) => /^You are a senior .* content editor and SEO specialist\./.test(system) },
  { kind: 'final_polish', delayMs: 0, matches: (system) => system.startsWith('You are a senior content editor improving blog articles.') },
  { kind: 'proofread', delayMs: 0, matches: (system) => system.startsWith('You are a language editor.') },
  // The article's failed checks teach the learned rules once the run has scored it.
  { kind: 'learn_rules', delayMs: 0, matches: (system) => system.startsWith('You are a senior editor who coaches an AI article writer.') },
  // Slow enough for the topic's "generating" to be seen.
  {
    kind: 'cluster_plan',
    delayMs: 2500,
    matches: (system) => system.startsWith('You are an SEO content strategist specializing in creating topic cluster plans'),
  },
  {
    kind: 'write',
    delayMs: 1800,
    // The writer's prompt ends with this line, before the research block is added.
    matches: (system, user) => user.includes('Answer with the JSON object described in the system instructions, and nothing else.'),
  },
];

/** A written article as the write step asks for it: over 400 words under h2 headings, with FAQ. */
function fakeArticle() {
  const sentences = [
    'Een puppy went het snelst aan de borstel als je elke dag een paar minuten oefent en hem daarna beloont.',
    'Begin op een rustig moment, bijvoorbeeld na het wandelen, wanneer je hond moe en ontspannen is.',
    'Borstel altijd met de haarrichting mee en let op klitten achter de oren en onder de oksels.',
    'Houd de eerste sessies kort, want een positieve ervaring telt meer dan een perfect resultaat.',
  ];
  const headings = ['Waarom borstelen vanaf dag één telt', 'Het juiste materiaal kiezen', 'Stap voor stap borstelen', 'Fouten die je beter vermijdt', 'Conclusie'];
  const content = headings
    .map((heading) => `<h2>${heading}</h2>\n<p>${sentences.join(' ')}</p>\n<p>${[...sentences].reverse().join(' ')}</p>`)
    .join('\n');
  return {
    title: ARTICLE_TITLE,
    content,
    excerpt: '',
    meta_title: 'Puppy borstelen: zo went je hond eraan in een paar weken',
    meta_description:
      'Puppy borstelen zonder stress: welke borstel je kiest, hoe lang je oefent en welke fouten je vermijdt, zodat je hond de verzorging leuk gaat vinden.',
    faq_items: [
      { question: 'Hoe vaak borstel je een puppy?', answer: 'Elke dag een paar minuten, zodat het een gewoonte wordt.' },
      { question: 'Welke borstel past bij een puppy?', answer: 'Een zachte borstel met ronde pinnen voor de eerste weken.' },
      { question: 'Wat als mijn puppy bijt?', answer: 'Stop kort, wacht tot hij rustig is en maak de sessie korter.' },
    ],
  };
}

// The titles of the cluster plan the fake model answers, the pillar's first.
const PLAN_TITLES = [
  'De beste koffiebonen voor thuis',
  'Espresso zetten met een pistonmachine',
  'Filterkoffie zetten: de juiste maalgraad',
  'Koffiebonen bewaren zonder aroma te verliezen',
  'Melk opschuimen voor cappuccino',
  'Cold brew maken in de koelkast',
];

/** A cluster plan as the plan prompt asks for it; six secondary keywords each, a length the
 * keyword top-up leaves alone without asking the keyword services. */
function fakeClusterPlan() {
  const article = (title, intent) => {
    const keyword = title.toLowerCase().split(/[:]/)[0];
    return {
      title,
      focus_keyword: keyword,
      secondary_keywords: [1, 2, 3, 4, 5, 6].map((n) => `${keyword} tip ${n}`),
      content_intent: intent,
      target_audience: 'thuisbaristas',
      angle_type: 'gids',
      outline: ['Inleiding', 'Stappen', 'Conclusie'],
      instructions: 'Praktisch en concreet.',
      description: title,
      image_search_terms: { provider: 'hybrid', pixabay_query: 'coffee', pixabay_category: 'food', featured_prompt: title },
    };
  };
  const [pillar, ...cluster] = PLAN_TITLES;
  return { pillar: article(pillar, 'informational'), cluster_articles: cluster.map((t) => article(t, 'informational')) };
}

function fakeAnswer(kind) {
  const scores = (names, score) => Object.fromEntries(names.map((name) => [name, { score, notes: 'ok' }]));
  switch (kind) {
    case 'research':
      return { queries: [] };
    case 'seo_review':
      return {
        seo_scores: scores(['title_optimization', 'keyword_placement', 'heading_quality', 'meta_tags'], 84),
        overall_seo_score: 84,
        issues: [],
        weak_headings: [],
      };
    case 'eeat_review':
      return { eeat_scores: scores(['language_accuracy', 'ai_detection', 'readability'], 81), overall_eeat_score: 81, issues: [] };
    case 'write':
    case 'tailored_rewrite':
      return fakeArticle();
    case 'cluster_plan':
      return fakeClusterPlan();
    default:
      return { summary: '' };
  }
}

// A picture for pasted HTML to point at, so the page loads it from 127.0.0.1 and not the internet.
const PHOTO_PATH = '/photo.png';
const PHOTO_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

/**
 * Starts the fake provider on a free port; `calls` lists the model calls, in order, and
 * `modelLists` the key of each model-list request.
 */
async function startFakeModel() {
  const calls = [];
  const modelLists = [];
  const server = await fakeServer(async (request, body) => {
    if (request.method === 'GET' && request.url === PHOTO_PATH) return [200, 'image/png', PHOTO_PNG];
    if (request.method === 'GET' && request.url.startsWith('/v1/models')) {
      modelLists.push(request.headers['x-api-key']);
      return [200, 'application/json', JSON.stringify({ data: [{ id: 'claude-sonnet-5-5', type: 'model' }], has_more: false })];
    }
    if (request.method !== 'POST' || request.url !== '/v1/messages') {
      return [404, 'application/json', JSON.stringify({ type: 'error', error: { type: 'not_found_error', message: 'Not found' } })];
    }
    const sent = JSON.parse(body);
    // The system prompt comes as a text or, from the polish pass, as a list of text blocks.
    const system = typeof sent.system === 'string'
      ? sent.system
      : Array.isArray(sent.system) ? sent.system.map((block) => block?.text ?? '').join('') : '';
    const user = String(sent.messages?.[0]?.content ?? '');
    const known = MODEL_CALLS.find((call) => call.matches(system, user));
    const kind = known?.kind ?? 'other';
    calls.push({ kind, apiKey: request.headers['x-api-key'], model: sent.model });
    await sleep(known?.delayMs ?? 0);
    const answer = {
      id: `msg_e2e_${calls.length}`,
      type: 'message',
      role: 'assistant',
      model: sent.model,
      content: [{ type: 'text', text: JSON.stringify(fakeAnswer(kind)) }],
      stop_reason: 'end_turn',
      usage: { input_tokens: 1000, output_tokens: 500 },
    };
    return [200, 'application/json', JSON.stringify(answer)];
  });
  return { url: server.base, calls, modelLists, close: server.close };
}

/**
 * A fake stock-photo service on a free port, reached as "localhost" so that its host differs from
 * the 127.0.0.1 of the other fakes: one search hit, whose picture it serves too.
 */
async function startFakeStock() {
  const searches = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    if (url.pathname === '/api/') {
      searches.push(url.search);
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ total: 1, hits: [{ largeImageURL: `${stock.url}/stock.png` }] }));
      return;
    }
    if (url.pathname === '/stock.png') {
      response.writeHead(200, { 'Content-Type': 'image/png' });
      response.end(PHOTO_PNG);
      return;
    }
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const stock = {
    url: `http://localhost:${server.address().port}`,
    searches,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
  return stock;
}

/**
 * A fake blog plugin on a free port: it records each article POST and answers like the plugin,
 * or with a 500 while `failing` is set.
 */
async function startFakeReceiver() {
  const posts = [];
  const state = { failing: false };
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      if (request.method !== 'POST' || request.url !== '/wp-json/quorvane/v1/article') {
        response.writeHead(404, { 'Content-Type': 'application/json' });
        response.end('{"code":"rest_no_route"}');
        return;
      }
      posts.push({ headers: request.headers, body: Buffer.concat(chunks).toString('utf8') });
      if (state.failing) {
        response.writeHead(500, { 'Content-Type': 'text/plain' });
        response.end('down');
        return;
      }
      response.writeHead(201, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ success: true, post_id: 501, url: 'https://blog.example/p/501', image_warnings: [] }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    posts,
    state,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/**
 * A fake framework package on a free port: its ingest route answers the empty test body as the
 * package does, 422 with the fields it misses, when the secret is `secret`, and its 401 refusal
 * otherwise; `secrets` lists the secrets it was sent. Any other path answers a plain page, as a
 * host application's own pages do.
 */
async function startFakeIngest(secret) {
  const secrets = [];
  const server = createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      if (!request.url.endsWith('/quorvane/ingest')) {
        response.writeHead(200, { 'Content-Type': 'text/html' });
        response.end('<!doctype html><html><head><title>Our shop</title></head><body><h1>Welcome</h1></body></html>');
        return;
      }
      secrets.push(request.headers['x-quorvane-secret'] ?? null);
      const accepted = request.headers['x-quorvane-secret'] === secret;
      response.writeHead(accepted ? 422 : 401, { 'Content-Type': 'application/json' });
      response.end(accepted
        ? '{"message":"The given data was invalid.","errors":{"title":["The title field is required."],"body":["The body field is required."]}}'
        : '{"ok":false,"error":"Invalid or missing secret."}');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    secrets,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** What the page did, collected from the browser's events. */
function watchPage(page, context) {
  const seen = { consoleErrors: [], pageErrors: [], cspViolations: [], badResponses: [], requests: [] };
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    seen.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => seen.pageErrors.push(error.message));
  page.on('request', (request) => seen.requests.push(new URL(request.url()).pathname));
  page.on('response', (response) => {
    if (response.status() >= 400) {
      seen.badResponses.push(`${response.status()} ${response.url()}`);
    }
  });
  page.on('requestfailed', (request) => {
    // The event stream is cut when the page closes; that is not a failure of the page.
    const url = new URL(request.url());
    // A reload that the test asks for cancels the calls still under way.
    if (seen.reloading && request.failure()?.errorText === 'net::ERR_ABORTED') return;
    if (url.pathname !== '/api/events') {
      seen.badResponses.push(`${request.failure()?.errorText ?? 'failed'} ${request.url()}`);
    }
  });
  seen.count = (pathname) => seen.requests.filter((p) => p === pathname).length;
  seen.reloading = false;
  seen.reload = async () => {
    seen.reloading = true;
    try {
      await page.reload({ waitUntil: 'load' });
    } finally {
      seen.reloading = false;
    }
  };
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

/** The view's own command calls (they carry the page's stream id; the test's calls do not). */
function watchViewCalls(page) {
  const calls = [];
  const onRequest = (request) => {
    const match = /^\/api\/invoke\/([a-z_]+)$/.exec(new URL(request.url()).pathname);
    if (match && 'x-quorvane-stream' in request.headers()) calls.push({ name: match[1], at: Date.now() });
  };
  page.on('request', onRequest);
  return {
    times: (name) => calls.filter((c) => c.name === name).map((c) => c.at),
    stop: () => page.off('request', onRequest),
  };
}

async function main() {
  const binary = process.argv[2];
  if (!binary) {
    console.error('usage: node run.mjs path/to/quorvane');
    process.exit(2);
  }
  const { version } = JSON.parse(await readFile(path.join(here, '../../ui/package.json'), 'utf8'));

  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-'));
  let program = null;
  let browser = null;
  let fakeModel = null;
  let fakeStock = null;
  const cleanUp = () =>
    endRun({ browser, program, also: [() => fakeModel?.close(), () => fakeStock?.close()], folders: [dataDir] });

  await runSteps('e2e', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    await step('the program starts on a fresh data folder and prints its address', async () => {
      // The fake provider also stands in for the public model addresses, which the polish pass
      // calls directly: no model call of the run leaves this machine.
      fakeModel = await startFakeModel();
      fakeStock = await startFakeStock();
      program = startProgram(path.resolve(binary), dataDir, {
        QUORVANE_ANTHROPIC_BASE: fakeModel.url,
        QUORVANE_OPENAI_BASE: fakeModel.url,
        QUORVANE_PIXABAY_BASE: fakeStock.url,
        // The keyword top-up of planned briefs asks nothing of these here; should it, the fake
        // answers 404 and no request leaves this machine.
        QUORVANE_SUGGEST_BASE: fakeModel.url,
        QUORVANE_SERPER_BASE: fakeModel.url,
        // The chosen stock photo is fetched from the fake on this machine.
        QUORVANE_ALLOW_LOOPBACK_FETCH: '1',
      });
      await program.ready;
    });
    const stillRunning = () =>
      assert(!program.exited, `quorvane ended during the test (${program.exited})\n${program.stderr}`);

    await mkdir(screenshots, { recursive: true });
    browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    const page = await context.newPage();
    const seen = await watchPage(page, context);

    await step('the address logs the page in and shows the shell with its name and version', async () => {
      const response = await page.goto(program.address, { waitUntil: 'load' });
      // A first start opens the set-up wizard (onboarding.mjs checks it); these checks use the shell.
      await page.locator('.wizard-head .link-button').click({ timeout: WAIT_TIMEOUT_MS });
      assert(response?.ok(), `the page answered ${response?.status()}`);
      assert(page.url() === `${program.origin}/`, `the token was not dropped from the address: ${page.url()}`);
      // The page keeps the token itself; the browser holds no cookie, which it would send to
      // every server on 127.0.0.1 (token.mjs follows it there).
      const cookies = await context.cookies();
      assert(cookies.length === 0, `the browser holds cookies: ${cookies.map((c) => c.name).join(', ')}`);
      assert((await page.title()) === 'Quorvane', `the page title is "${await page.title()}"`);
      await page.getByRole('img', { name: 'Quorvane' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      // The wizard shows the logo too, so the shell is waited for by its own label.
      const label = page.getByText('Quorvane Desktop v0.1', { exact: true });
      await label.waitFor({ timeout: WAIT_TIMEOUT_MS }).catch(() => {});
      assert(await label.isVisible(), 'the label "Quorvane Desktop v0.1" is not shown');
      assert((await label.getAttribute('title')) === `v${version}`, `the label does not carry v${version}`);
      const heading = page.getByRole('heading', { level: 1 });
      assert((await heading.textContent()) === 'Dashboard', `the heading is "${await heading.textContent()}"`);
      await sleep(300);
      const streams = seen.count('/api/events');
      assert(streams === 1, `the page opened ${streams} event streams, expected one`);
    });

    const nav = shellNavigation(page);
    const navLabels = async () => (await nav.getByRole('button').allTextContents()).map((t) => t.trim());
    /** Both sizes of the page, scrolled to the top or to the `shown` element. */
    const screenshot = async (name, shown = null) => {
      for (const [width, height] of [[1280, 820], [960, 640]]) {
        await page.setViewportSize({ width, height });
        await page.evaluate(() => document.querySelector('.main-area')?.scrollTo(0, 0));
        if (shown) await shown.evaluate((element) => element.scrollIntoView({ block: 'start' }));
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
      assert(labels[6] === 'Content\u00adwachtrij', `the queue entry reads "${labels[6]}"`);
      assert(labels[19] === 'Instellingen', `the settings entry reads "${labels[19]}"`);
      assert(await page.getByText('Gekoppelde sites').isVisible(), 'the dashboard tiles are not in Dutch');
      await seen.reload();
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

    const invoke = invoker(page);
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
      // The languages arrive with the editor's own load: wait for them, not for a fixed time.
      const languageOptions = editor.getByLabel(/^Article language/).locator('option');
      await eventually(async () => (await languageOptions.count()) === 26);
      const options = await languageOptions.allTextContents();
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
      // The list shows that a secret is saved, not the secret; the editor asks for it on its own.
      assert(site.api_key === SAVED_SECRET, `list_sites answers the api_key ${site.api_key}`);
      const secret = await invoke('site_secret', { siteId: site.id });
      assert(/^[0-9a-f]{48}$/.test(secret), `api_key ${secret}`);
      assert(site.excluded_days === '[6,1]', `excluded_days ${site.excluded_days}`);
      const settings = JSON.parse(site.settings || '{}');
      assert(!('platform' in settings), `settings hold a platform: ${site.settings}`);
      assert(Object.keys(settings).length === 0, `settings hold more than the editor was told: ${site.settings}`);
      assert(site.language === 'nl' && site.country === 'nl' && site.is_active === 1, 'the basics were not kept');
    });

    await step('the site editor stores a framework-package site with platform "laravel", in the folder it lives in', async () => {
      await page.getByRole('button', { name: '+ Connect site' }).click();
      const editor = page.getByRole('dialog', { name: 'Connect a website' });
      await editor.getByLabel(/^Name/).fill('Shop app');
      // An app under a path is typed with its folder: taken as the domain and the folder.
      await editor.getByLabel(/^Domain/).fill('shopapp.nl/shop');
      await editor.getByLabel(/^Article language/).focus();
      await eventually(async () => (await editor.getByLabel(/^Domain/).inputValue()) === 'shopapp.nl');
      await editor.getByTestId('site-folder').waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert(await editor.getByLabel('needs attention').count() === 0, 'the domain with its folder is refused');
      await screenshot('site-editor-folder', editor.getByTestId('site-folder'));
      await editor.getByRole('tab', { name: '2. Connect' }).click();
      await editor.getByRole('button', { name: /^Laravel/ }).click();
      await editor.getByRole('button', { name: 'Use the suggested address' }).click();
      const suggested = await editor.getByLabel(/^Address articles are sent to/).inputValue();
      assert(suggested === 'https://shopapp.nl/shop/quorvane/ingest', `the suggested address ${suggested}`);
      await screenshot('site-editor-folder-address', editor.getByLabel(/^Address articles are sent to/));
      await editor.getByLabel(/^Secret/).fill('a-long-secret-of-24-chars');
      await editor.getByRole('button', { name: 'Save' }).click();
      await editor.waitFor({ state: 'detached', timeout: WAIT_TIMEOUT_MS });
      const site = await findSite('Shop app');
      assert(site, 'list_sites has no "Shop app"');
      assert(site.webhook_url === 'https://shopapp.nl/shop/quorvane/ingest', `webhook_url ${site.webhook_url}`);
      assert(site.domain === 'shopapp.nl' && site.wordpress_url === 'https://shopapp.nl/shop', `domain ${site.domain}, address ${site.wordpress_url}`);
      assert(site.api_key === SAVED_SECRET, `list_sites answers the api_key ${site.api_key}`);
      assert(await invoke('site_secret', { siteId: site.id }) === 'a-long-secret-of-24-chars', 'the secret was not stored');
      assert(site.settings === '{"platform":"laravel"}', `settings ${site.settings}`);
      assert(site.excluded_days === '[]', `excluded_days ${site.excluded_days}`);
    });

    await step('the site editor shows a saved secret as saved, tests and saves with it, and shows it on request', async () => {
      const receiver = await startFakeIngest('a-long-secret-of-24-chars');
      try {
        const openEditor = async () => {
          await page.getByTestId('site-card').filter({ hasText: 'Shop app' }).getByRole('button').first().click();
          const editor = page.getByRole('dialog');
          await editor.getByRole('tab').nth(1).click();
          return editor;
        };
        const saved = (editor) => editor.getByText('Saved. Type a new value to replace it.');
        let editor = await openEditor();
        const secretField = editor.getByLabel(/^Secret/);
        assert(await secretField.inputValue() === SAVED_SECRET, `the secret field holds ${await secretField.inputValue()}`);
        await saved(editor).waitFor({ timeout: WAIT_TIMEOUT_MS });
        const languages = [
          ['NL', 'Koppelen', 'Annuleren', 'Opgeslagen. Typ een nieuwe waarde om die te vervangen.', 'Adres waar artikelen naartoe gaan'],
          ['ES', 'Conectar', 'Cancelar', 'Guardado. Escribe un valor nuevo para sustituirlo.', 'Dirección a la que se envían los artículos'],
          ['EN', 'Connect', 'Cancel', 'Saved. Type a new value to replace it.', 'Address articles are sent to'],
        ];
        for (const [lang, tab, cancel, savedText, address] of languages) {
          await editor.getByRole('button', { name: /^(Cancel|Annuleren|Cancelar)$/ }).click();
          await editor.waitFor({ state: 'detached', timeout: WAIT_TIMEOUT_MS });
          await page.getByRole('complementary').getByRole('button', { name: lang, exact: true }).click();
          editor = await openEditor();
          await editor.getByRole('tab', { name: new RegExp(tab) }).waitFor({ timeout: WAIT_TIMEOUT_MS });
          await editor.getByRole('button', { name: cancel, exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
          await editor.getByText(savedText, { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
          if (lang !== 'EN') {
            await screenshot(`site-editor-saved-secret-${lang.toLowerCase()}`, editor.getByText(address, { exact: true }));
          }
        }

        // Tested without retyping: the test uses the saved secret.
        await editor.getByLabel(/^Address articles are sent to/).fill(`${receiver.url}/quorvane/ingest`);
        await editor.getByRole('button', { name: 'Test the connection' }).click();
        await editor.getByText('✓ Connection OK — the site answered and accepted the secret.').waitFor({ timeout: WAIT_TIMEOUT_MS });
        assert(receiver.secrets.at(-1) === 'a-long-secret-of-24-chars', `the receiver got the secret ${receiver.secrets.at(-1)}`);
        await screenshot('site-editor-saved-secret', editor.getByText('Address articles are sent to', { exact: true }));

        // An address that answers the host's own page is no connection, whatever its status.
        await editor.getByLabel(/^Address articles are sent to/).fill(`${receiver.url}/shop/`);
        await editor.getByRole('button', { name: 'Test the connection' }).click();
        await editor.getByText('The address answered with a page of its own instead of the Quorvane package. Check that it ends in /quorvane/ingest and that the package is installed in your application, then test again.').waitFor({ timeout: WAIT_TIMEOUT_MS });
        await screenshot('site-editor-not-the-package', editor.getByText('Address articles are sent to', { exact: true }));
        await editor.getByLabel(/^Address articles are sent to/).fill(`${receiver.url}/quorvane/ingest`);

        // Saved without retyping: the stored secret stays and the new address is kept.
        await editor.getByRole('button', { name: 'Save' }).click();
        await editor.waitFor({ state: 'detached', timeout: WAIT_TIMEOUT_MS });
        const site = await findSite('Shop app');
        assert(site.webhook_url === `${receiver.url}/quorvane/ingest`, `webhook_url ${site.webhook_url}`);
        assert(site.api_key === SAVED_SECRET, `list_sites answers the api_key ${site.api_key}`);
        assert(await invoke('site_secret', { siteId: site.id }) === 'a-long-secret-of-24-chars', 'saving without retyping lost the secret');
        assert(!JSON.stringify(await invoke('list_sites', {})).includes('a-long-secret-of-24-chars'), 'list_sites holds the secret');

        // The show control reads the secret itself, for pasting it into the site; the draft keeps
        // the marker, so the editor closes without asking.
        editor = await openEditor();
        await editor.getByRole('button', { name: 'Show', exact: true }).click();
        await eventually(async () => (await editor.getByLabel(/^Secret/).inputValue()) === 'a-long-secret-of-24-chars');
        await editor.getByRole('button', { name: 'Cancel' }).click();
        await editor.waitFor({ state: 'detached', timeout: WAIT_TIMEOUT_MS });
      } finally {
        await receiver.close();
      }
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
      // Today's date, as the background loop writes it when the daily jobs run: any other date
      // makes them due, and their run (30 s after the start) would change the value under this
      // step and announce a data-changed in the middle of the next one.
      const today = new Date().toLocaleDateString('sv-SE');
      await invoke('save_settings', { values: { daily_jobs_date: today } });
      const before = await invoke('get_settings', {});
      await threshold.fill('85');
      await screenshot('settings');
      await page.getByRole('button', { name: 'Save' }).click();
      await page.getByRole('button', { name: '✓ Saved' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      page.off('request', onRequest);
      const after = await invoke('get_settings', {});
      assert(JSON.stringify(sent) === JSON.stringify([{ values: { quality_threshold: '85' } }]), `the form sent ${JSON.stringify(sent)}`);
      assert(after.daily_jobs_date === today, `daily_jobs_date was put back to ${after.daily_jobs_date}`);
      const expected = { ...before, quality_threshold: '85' };
      const keys = [...new Set([...Object.keys(expected), ...Object.keys(after)])];
      const differing = keys.filter((k) => expected[k] !== after[k]);
      assert(differing.length === 0, `these settings differ: ${differing.join(', ')}`);
    });

    await step('Settings shows a saved key as saved, lists models with it and keeps it on saving', async () => {
      await invoke('save_settings', { values: { anthropic_api_key: MODEL_KEY, anthropic_base_url: fakeModel.url } });
      const answered = await invoke('get_settings', {});
      assert(answered.anthropic_api_key === SAVED_SECRET, `get_settings answers the key as ${answered.anthropic_api_key}`);
      assert(!JSON.stringify(answered).includes(MODEL_KEY), 'get_settings holds the key');
      const openSettings = async () => {
        const listed = fakeModel.modelLists.length;
        await nav.getByRole('button', { name: 'Dashboard' }).click();
        await nav.getByRole('button', { name: 'Settings' }).click();
        const key = page.getByLabel('Anthropic API key');
        await eventually(async () => (await key.inputValue()) === SAVED_SECRET);
        // The Claude model picker loads the models with the saved key, not with the marker.
        const loaded = await eventually(async () => fakeModel.modelLists.length > listed);
        assert(loaded, 'the model picker did not load with the saved key');
        assert(fakeModel.modelLists.every((sent) => sent === MODEL_KEY), `the provider got the keys ${fakeModel.modelLists.join(', ')}`);
        return key;
      };
      const key = await openSettings();
      await page.getByText('Saved. Type a new value to replace it.').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert(await page.getByLabel(/^Serper API key/).inputValue() === '', 'an unset key is shown as saved');
      await screenshot('settings-saved-key');
      // Saving another change sends no key; the saved key still lists the models afterwards.
      await page.getByLabel('Quality threshold (0-100)').fill('80');
      await page.getByRole('button', { name: 'Save' }).click();
      await page.getByRole('button', { name: '✓ Saved' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await openSettings();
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
      await invoker(other)('save_site', { site: siteRecord({ name: 'Other page site', domain: 'other-page.nl' }) });
      await sleep(300);
      assert(!(await page.getByText('other-page.nl').isVisible()), 'the list changed before any event');
      await announceChange(other);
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
      await page.getByRole('alertdialog').getByRole('button', { name: 'Reset' }).click();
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

    const writtenTitle = 'How to brush a puppy';
    let articleId = null;
    await step('"Write now" shows the steps moving, reloads the list every 3 s and stops when done', async () => {
      await invoke('save_settings', {
        values: { text_provider: 'anthropic', anthropic_api_key: MODEL_KEY, anthropic_base_url: fakeModel.url },
      });
      await nav.getByRole('button', { name: 'Content queue' }).click();
      const row = page.locator('.queue-row', { hasText: writtenTitle });
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const briefId = Number(await row.getAttribute('data-brief'));
      const viewCalls = watchViewCalls(page);
      const clickedAt = Date.now();
      await row.getByRole('button', { name: 'Write now' }).click();

      // Samples the row's progress until the core has finished the brief.
      const progressTexts = new Set();
      let tookScreenshot = false;
      let endStatus = null;
      let endAt = 0;
      let endError = null;
      const progress = row.locator('.progress-compact');
      while (!endStatus) {
        assert(Date.now() - clickedAt < 60_000, `the brief was still being written after 60 s: ${[...progressTexts].join(' | ')}`);
        // Read without waiting: the progress goes away when the run ends. The running step is
        // marked with the icon set's mark, written here as "▶".
        const text = (
          await progress.evaluateAll((found) => {
            const line = found[0];
            if (!line) return '';
            const copy = line.cloneNode(true);
            for (const mark of copy.querySelectorAll('.mark-running')) mark.replaceWith('▶');
            return copy.textContent ?? '';
          })
        ).trim();
        if (text) progressTexts.add(text);
        if (!tookScreenshot && text.includes('▶')) {
          tookScreenshot = true;
          await screenshot('queue-writing');
        }
        const { brief } = await invoke('get_brief', { id: briefId });
        if (!['pending', 'writing', 'rewriting', 'quality_check'].includes(brief.status)) {
          endStatus = brief.status;
          endAt = Date.now();
          endError = brief.error;
          articleId = brief.article_id;
        }
        await sleep(150);
      }
      assert(['approved', 'pending_approval'].includes(endStatus), `the brief ended ${endStatus}: ${endError} (model calls: ${fakeModel.calls.map((c) => c.kind).join(", ")})`);
      const running = [...new Set([...progressTexts].filter((t) => t.includes('▶')).map((t) => t.split('▶')[1].trim()))];
      assert(running.length >= 2, `the progress showed these running steps only: ${JSON.stringify([...progressTexts])}`);
      assert(tookScreenshot, 'no running step was ever shown');

      // While the brief was live the list came again about every 3 s. A data-changed
      // event reloads it in between, so the timer's calls are the ones that follow
      // another call by about 3 s, not necessarily the one just before.
      const during = viewCalls.times('list_briefs').filter((t) => t >= clickedAt && t <= endAt);
      const gaps = during.slice(1).map((t, i) => t - during[i]);
      const timed = during.filter((t) => during.some((u) => t - u >= 2700 && t - u <= 3400)).length;
      assert(timed >= 2, `list_briefs came at gaps of ${gaps.join(', ')} ms while writing`);
      const longest = Math.max(endAt - during.at(-1), ...gaps);
      assert(longest <= 3800, `list_briefs paused ${longest} ms while the brief was being written`);

      // The end state shows, then nothing polls any more. A reload that a late "data-changed"
      // brings (the run announces its end after the status changed) is no polling: polling every
      // 3 s would call at least twice in the 7 s watched.
      const settled = await eventually(async () => (await progress.count()) === 0);
      assert(settled, 'the row still shows the progress after the brief was done');
      await sleep(1000);
      const listsBefore = viewCalls.times('list_briefs').length;
      const progressBefore = viewCalls.times('brief_progress').length;
      await sleep(7000);
      const moreLists = viewCalls.times('list_briefs').length - listsBefore;
      const moreProgress = viewCalls.times('brief_progress').length - progressBefore;
      viewCalls.stop();
      assert(
        moreLists <= 1,
        `list_briefs came ${moreLists} more times after the brief was done (calls at ${viewCalls.times('list_briefs').map((t) => t - endAt).join(', ')} ms from the end)`,
      );
      assert(moreProgress === 0, `brief_progress came ${moreProgress} more times after the brief was done`);

      const kinds = fakeModel.calls.map((c) => c.kind);
      const expected = ['research', 'write', 'seo_review', 'eeat_review', 'tailored_rewrite', 'final_polish', 'proofread', 'learn_rules'];
      assert(JSON.stringify(kinds) === JSON.stringify(expected), `the model was asked for ${kinds.join(', ')}`);
      assert(fakeModel.calls.every((c) => c.apiKey === MODEL_KEY), 'a model call did not carry the key from the settings');
      const { logs } = await invoke('get_brief', { id: briefId });
      const lines = logs.map((l) => l.message);
      assert(lines.some((l) => /^✓ Write the article \(.*\) — \d+ words$/.test(l)), `no write line in the log:\n${lines.join('\n')}`);
      assert(articleId !== null, 'the brief has no article');
      stillRunning();
    });

    const editorArea = page.locator('.rte-area');
    const storedContent = async () => (await invoke('get_article', { id: articleId })).content;
    const saveArticle = async () => {
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText('✓ Saved', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
    };
    const typedText = ' Een extra zin uit de browsertest.';

    await step('the written article opens from the queue; a visual edit is saved and survives a reload', async () => {
      await page.locator('.queue-row', { hasText: writtenTitle }).getByRole('button', { name: 'Article' }).click();
      await page.getByRole('heading', { name: 'Edit article', level: 1 }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await page.getByLabel('Title', { exact: true }).inputValue()) === ARTICLE_TITLE, 'the title is not the written one');
      const headings = await editorArea.locator('h2').allTextContents();
      assert(headings.length === 5 && headings[0] === 'Waarom borstelen vanaf dag één telt', `the editor shows headings ${JSON.stringify(headings)}`);
      const faqLabel = await page.getByTestId('faq').locator('.label').first().textContent();
      assert(faqLabel?.trim() === 'FAQ (3)', `the FAQ label reads "${faqLabel}"`);
      await screenshot('article-editor');
      await editorArea.locator('p').first().click();
      // "End" only reaches the end of the visual line; the text goes at the paragraph's end.
      await editorArea.locator('p').first().evaluate((paragraph) => {
        const range = document.createRange();
        range.selectNodeContents(paragraph);
        range.collapse(false);
        window.getSelection().removeAllRanges();
        window.getSelection().addRange(range);
      });
      await page.keyboard.type(typedText);
      await saveArticle();
      assert((await storedContent()).includes(typedText.trim()), 'the typed text was not stored');

      await seen.reload();
      await nav.getByRole('button', { name: 'Articles' }).click();
      await page.locator('.card', { hasText: ARTICLE_TITLE }).getByRole('button', { name: 'Open' }).click();
      await editorArea.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const shown = await eventually(async () => ((await editorArea.textContent()) ?? '').includes(typedText.trim()));
      assert(shown, 'the editor does not show the typed text after a reload');
    });

    await step('a stock photo found from the editor becomes the featured picture', async () => {
      await invoke('save_settings', { values: { pixabay_api_key: 'e2e-stock-key' } });
      await page.getByRole('button', { name: 'Search stock photos' }).click();
      await page.locator('.stock-thumb').first().click();
      await page.getByText('✓ Featured image set').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const expected = `data:image/png;base64,${PHOTO_PNG.toString('base64')}`;
      const stored = await invoke('get_article', { id: articleId });
      assert(stored.featured_image === expected, `the featured image is ${String(stored.featured_image).slice(0, 60)}`);
      const shownSrc = await eventually(async () => (await page.locator('img.featured-image').getAttribute('src')) === expected);
      assert(shownSrc, 'the editor does not show the chosen featured picture');
      assert(fakeStock.searches.length === 1 && fakeStock.searches[0].includes('per_page=12'), `searches ${fakeStock.searches.join(' ')}`);
      await screenshot('article-featured-image');
    });

    await step('pasted HTML keeps only its structure and href, src and alt', async () => {
      const pasted =
        '<h2 style="color:red" class="big">Geplakte kop</h2><p class="x" style="font-size:30px" onclick="window.__qvPasted = true">Geplakte ' +
        '<a href="javascript:alert(1)">slechte link</a> en <a href="https://example.org/bron" class="y">goede link</a></p>' +
        '<script>window.__qvPasted = true</script><ul><li style="margin:9px">Eerste punt</li></ul>' +
        `<img src="${fakeModel.url}${PHOTO_PATH}" alt="Foto" width="900" style="border:1px">`;
      const violationsBefore = seen.cspViolations.length;
      const consoleErrorsBefore = seen.consoleErrors.length;
      await editorArea.evaluate((area, html) => {
        area.focus();
        const range = document.createRange();
        range.selectNodeContents(area);
        range.collapse(false);
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        const data = new DataTransfer();
        data.setData('text/html', html);
        data.setData('text/plain', 'Geplakte kop');
        area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      }, pasted);
      const result = await editorArea.evaluate((area) => {
        const heading = [...area.querySelectorAll('h2')].find((h) => h.textContent === 'Geplakte kop');
        const start = heading ? [...area.children].indexOf(heading) : -1;
        const added = start < 0 ? [] : [...area.children].slice(start);
        const all = added.flatMap((el) => [el, ...el.querySelectorAll('*')]);
        return {
          found: start >= 0,
          attributes: [...new Set(all.flatMap((el) => el.getAttributeNames()))].sort(),
          scripts: area.querySelectorAll('script').length,
          hrefs: [...area.querySelectorAll('a')].map((a) => a.getAttribute('href')),
          image: area.querySelector('img[alt="Foto"]')?.getAttribute('src') ?? null,
          item: area.querySelector('li')?.textContent ?? null,
          ran: window.__qvPasted === true,
        };
      });
      // Chromium checks the handler attribute against the page's policy even in the parser's
      // detached copy and reports it there; that report is expected, and the handler never runs.
      await sleep(200);
      const reported = seen.cspViolations.splice(violationsBefore);
      const logged = seen.consoleErrors.splice(consoleErrorsBefore);
      seen.consoleErrors.push(...logged.filter((t) => !t.startsWith('Executing inline event handler violates')));
      assert(reported.every((t) => t === 'script-src-attr blocked inline'), `pasting reported ${reported.join('; ')}`);
      assert(result.found, 'the pasted heading is not in the editor');
      assert(result.scripts === 0 && !result.ran, 'the pasted script arrived');
      assert(!result.hrefs.some((h) => /javascript:/i.test(h ?? '')), `a javascript: link arrived: ${JSON.stringify(result.hrefs)}`);
      assert(result.hrefs.includes('https://example.org/bron'), `the good link lost its address: ${JSON.stringify(result.hrefs)}`);
      assert(result.image === `${fakeModel.url}${PHOTO_PATH}` && result.item === 'Eerste punt', 'the image or the list item was lost');
      const allowed = ['alt', 'href', 'src'];
      assert(result.attributes.every((a) => allowed.includes(a)), `the pasted HTML kept the attributes ${result.attributes.join(', ')}`);
      await saveArticle();
      const stored = await storedContent();
      assert(stored.includes('Geplakte kop') && !/<script|javascript:|font-size/i.test(stored), 'the stored article holds the pasted script, link or style');
    });

    await step('"Add link" marks an external link nofollow and new-window, not a relative one', async () => {
      const addLink = async (word, address) => {
        await editorArea.evaluate((area, w) => {
          const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const at = node.textContent.indexOf(w);
            if (at < 0 || node.parentElement.closest('a')) continue;
            area.focus();
            const range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + w.length);
            window.getSelection().removeAllRanges();
            window.getSelection().addRange(range);
            return;
          }
          throw new Error(`no "${w}" outside a link`);
        }, word);
        await page.getByRole('button', { name: 'Add link' }).click();
        const prompt = page.getByRole('alertdialog');
        await prompt.getByText('Link address (https://…)').waitFor({ timeout: WAIT_TIMEOUT_MS });
        await prompt.locator('input').fill(address);
        await prompt.getByRole('button', { name: 'OK' }).click();
        const link = editorArea.locator(`a[href="${address}"]`);
        await link.waitFor({ timeout: WAIT_TIMEOUT_MS });
        assert((await link.textContent()) === word, `the link holds "${await link.textContent()}"`);
        return { rel: await link.getAttribute('rel'), target: await link.getAttribute('target') };
      };
      const external = await addLink('klitten', 'https://www.dierenarts.example/klitten');
      assert(external.rel === 'nofollow noopener' && external.target === '_blank', `the external link has rel ${external.rel}, target ${external.target}`);
      const relative = await addLink('haarrichting', '/puppy-verzorging');
      assert(relative.rel === null && relative.target === null, `the relative link has rel ${relative.rel}, target ${relative.target}`);
      await saveArticle();
      await screenshot('article-text', page.locator('.rte'));
      const stored = await storedContent();
      const externalStored = /<a [^>]*href="https:\/\/www\.dierenarts\.example\/klitten"[^>]*>/.exec(stored)?.[0] ?? '';
      assert(/rel="nofollow noopener"/.test(externalStored) && /target="_blank"/.test(externalStored), `stored as ${externalStored}`);
      const relativeStored = /<a [^>]*href="\/puppy-verzorging"[^>]*>/.exec(stored)?.[0] ?? '';
      assert(relativeStored && !/rel=|target=/.test(relativeStored), `the relative link is stored as "${relativeStored}"`);
      stillRunning();
    });

    await step('"Approve & publish" sends the article to the site; a failed publish shows the error', async () => {
      const receiver = await startFakeReceiver();
      try {
        const secret = 'e2e-site-secret';
        const siteId = await invoke('save_site', {
          site: siteRecord({
            name: 'Publish blog',
            domain: 'publish-blog.nl',
            webhook_url: `${receiver.url}/wp-json/quorvane/v1/article`,
            api_key: secret,
            settings: JSON.stringify({ review_mode: 'draft' }),
          }),
        });
        await invoke('add_briefs', {
          siteId, lines: 'Puppy brushing for beginners', articleType: 'general', contentIntent: 'informational', schedule: false,
        });
        const [brief] = await invoke('list_briefs', { siteId });
        await invoke('generate_brief', { id: brief.id });
        // Draft mode holds every written article for the owner's approval.
        let written = null;
        const held = await eventually(async () => {
          written = (await invoke('get_brief', { id: brief.id })).brief;
          return written.status === 'pending_approval';
        }, 60_000);
        assert(held, `the brief ended ${written?.status}: ${written?.error}`);
        const publishedId = written.article_id;

        // Away and back: the articles view opens on its list, not on the editor of before.
        await nav.getByRole('button', { name: 'Dashboard' }).click();
        await nav.getByRole('button', { name: 'Articles' }).click();
        const card = page.locator(`[data-article="${publishedId}"]`);
        await card.getByRole('button', { name: 'Open' }).click();
        await page.getByRole('button', { name: 'Approve & publish' }).click();
        await page.getByText('✓ Approved and published', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
        assert(receiver.posts.length === 1, `the site received ${receiver.posts.length} articles`);
        const post = receiver.posts[0];
        const signature = createHmac('sha256', secret).update(post.body, 'utf8').digest('hex');
        assert(post.headers['x-webhook-signature'] === signature, 'the article was not signed over its bytes');
        const sent = JSON.parse(post.body);
        assert(sent.status === 'publish' && sent.post_id === String(publishedId), `the site got status ${sent.status} for post ${sent.post_id}`);
        const stored = await invoke('get_article', { id: publishedId });
        assert(stored.status === 'published' && stored.wordpress_post_id === '501', `the article is ${stored.status} with id ${stored.wordpress_post_id}`);
        await screenshot('article-published');

        await page.getByRole('button', { name: '← Back' }).click();
        const badge = await eventually(async () => (await card.locator('.pill').allTextContents()).includes('published'));
        assert(badge, `the list shows ${JSON.stringify(await card.locator('.pill').allTextContents())}`);
        await screenshot('articles-published');

        receiver.state.failing = true;
        const badBefore = seen.badResponses.length;
        const consoleBefore = seen.consoleErrors.length;
        await card.getByRole('button', { name: 'Open' }).click();
        await page.getByRole('button', { name: 'Publish', exact: true }).click();
        // The site keeps what it had, and the article's note box says so at once.
        await page
          .getByTestId('publish-note')
          .getByText('The website still shows the earlier version: the new one could not be sent (Site answered 500 Internal Server Error: down).', { exact: true })
          .waitFor({ timeout: WAIT_TIMEOUT_MS });
        await screenshot('article-publish-failed');
        // The failed publish is the core's 400 answer, which the browser reports too.
        const bad = seen.badResponses.splice(badBefore);
        assert(bad.every((b) => b.startsWith('400 ') && b.includes('/api/invoke/publish_article')), `unexpected responses ${bad.join('; ')}`);
        seen.consoleErrors.splice(consoleBefore);
        await page.getByRole('button', { name: '← Back' }).click();
        // The site kept the published version, and so does the list.
        const listed = await eventually(async () => (await card.locator('.pill').allTextContents()).includes('published'));
        assert(listed, `after the failed send the list shows ${JSON.stringify(await card.locator('.pill').allTextContents())}`);
      } finally {
        await receiver.close();
      }
      stillRunning();
    });

    await step('"Generate cluster plan" moves the topic to generated and its briefs reach the open queue', async () => {
      const siteId = await invoke('save_site', { site: siteRecord({ name: 'Koffie blog', domain: 'koffie-blog.nl' }) });
      const topicId = await invoke('save_topic', {
        topic: { site_id: siteId, name: 'Koffie', description: 'Alles over koffie zetten thuis', keywords: ['koffie'], cluster_ideas: [] },
      });
      // The queue stays open on a second page; a mark on its window shows it is never loaded anew.
      const queuePage = await context.newPage();
      queuePage.on('console', (message) => {
        if (message.type() === 'error') seen.consoleErrors.push(`queue page: ${message.text()}`);
      });
      queuePage.on('pageerror', (error) => seen.pageErrors.push(`queue page: ${error.message}`));
      await queuePage.goto(`${program.origin}/`, { waitUntil: 'load' });
      await shellNavigation(queuePage).getByRole('button', { name: 'Content queue' }).click();
      await queuePage.getByText('The best cat litter', { exact: true }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await queuePage.evaluate(() => { window.__qvSameDocument = true; });
      assert(!(await queuePage.getByText(PLAN_TITLES[0]).isVisible()), 'the queue lists the plan before it was made');

      await nav.getByRole('button', { name: 'Topics' }).click();
      await page.getByRole('combobox', { name: 'Site' }).selectOption({ label: 'Koffie blog' });
      const row = page.locator(`[data-topic="${topicId}"]`);
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const status = async () => (await row.locator('.pill').textContent())?.trim();
      assert((await status()) === 'pending', `the new topic shows "${await status()}"`);
      const callsBefore = fakeModel.calls.length;
      await row.getByRole('button', { name: 'Generate cluster plan' }).click();
      assert(await eventually(async () => (await status()) === 'generating'), `the topic shows "${await status()}" after the click`);
      await screenshot('topic-generating');
      assert(await eventually(async () => (await status()) === 'generated', 20_000), `the topic still shows "${await status()}"`);
      await eventually(async () => (await row.textContent()).includes('6 briefs'));
      assert((await row.textContent()).includes('6 briefs'), `the topic row reads "${await row.textContent()}"`);
      await screenshot('topic-generated');

      const kinds = fakeModel.calls.slice(callsBefore).map((c) => c.kind);
      assert(JSON.stringify(kinds) === '["cluster_plan"]', `the plan made these model calls: ${kinds.join(', ')}`);
      const topic = await invoke('get_topic', { id: topicId });
      assert(topic.status === 'generated' && topic.error === null, `the topic ended ${topic.status}: ${topic.error}`);
      assert(topic.cluster_plan.startsWith('{"cluster_articles":'), `the stored plan begins ${topic.cluster_plan.slice(0, 30)}`);
      const briefs = await invoke('list_briefs', { status: null, siteId, search: null });
      const titles = briefs.map((b) => b.title).sort();
      assert(JSON.stringify(titles) === JSON.stringify([...PLAN_TITLES].sort()), `the planned briefs are ${JSON.stringify(titles)}`);
      assert(briefs.every((b) => b.status === 'pending' && b.scheduled_at), `briefs ${JSON.stringify(briefs.map((b) => [b.title, b.status, b.scheduled_at]))}`);
      // Each brief has its row in the open queue, under the cluster named after the pillar.
      for (const brief of briefs) {
        const queued = queuePage.locator(`.queue-row[data-brief="${brief.id}"]`);
        await queued.waitFor({ timeout: WAIT_TIMEOUT_MS });
        const text = await queued.textContent();
        assert(text.includes(brief.title), `the queue row of brief ${brief.id} reads "${text}"`);
      }
      assert(await queuePage.evaluate(() => window.__qvSameDocument === true), 'the queue page was loaded anew');
      await queuePage.screenshot({ path: path.join(screenshots, 'queue-after-plan-1280x820.png') });
      await queuePage.close();
      stillRunning();
    });

    await step('the views read in Dutch and Spanish as well', async () => {
      // By place in the sidebar, since the labels change with the language.
      const views = { sites: 1, templates: 5, queue: 6, articles: 13, pipeline: 14, settings: 19 };
      // A view left while its lists still load cancels them; each view is left once loaded.
      let loading = 0;
      const started = (request) => { if (request.url().includes('/api/invoke/')) loading++; };
      const ended = (request) => { if (request.url().includes('/api/invoke/')) loading--; };
      page.on('request', started);
      page.on('requestfinished', ended);
      page.on('requestfailed', ended);
      for (const lang of ['NL', 'ES', 'EN']) {
        await page.getByRole('complementary').getByRole('button', { name: lang, exact: true }).click();
        for (const [name, index] of Object.entries(views)) {
          await nav.getByRole('button').nth(index).click();
          await page.getByRole('heading', { level: 1 }).waitFor({ timeout: WAIT_TIMEOUT_MS });
          await sleep(300);
          await eventually(async () => loading === 0);
          if (lang !== 'EN') await screenshot(`${name}-${lang.toLowerCase()}`);
        }
      }
      page.off('request', started);
      page.off('requestfinished', ended);
      page.off('requestfailed', ended);
      await screenshot('settings');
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
  });
}

runMain(main);

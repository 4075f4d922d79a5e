#!/usr/bin/env node
// End-to-end check of the set-up wizard in Debian's Chromium against the real program.
//
//   node onboarding.mjs path/to/quorvane [screenshot folder]
//
// A first start on an empty data folder opens the wizard by itself. The AI key is tested against
// a fake Anthropic endpoint on 127.0.0.1; the website is a fake WordPress site with our plugin,
// served over HTTPS by this script. Its made-up host name wp.test reaches the fake through the
// program's test-only hooks: QUORVANE_TEST_CONNECT_TO maps wp.test:443 to the fake's loopback
// port and QUORVANE_TEST_CA_FILE trusts the certificate authority that this script makes with the
// openssl command line. The wizard checks and detects the domain, tests the connection, scans the
// site and drafts its profile, proposes topic ideas of which two are committed (their cluster
// plans come from the fake model), scans the fake site into proposed building blocks in the
// knowledge step and saves the ticked ones. The first article cannot be written (the fake model
// refuses), so the test puts an article in its place; publishing it to the fake site says it was
// published. The wizard lands on the dashboard with the new site, whose blocks the library shows.
// Reloading the page half way resumes at the same step, and on the topics step it shows the
// topics already committed. The language switch of the welcome page changes the interface.
//
// A second website, set up from "Set up a new website", sends to a custom API on the same fake
// host, whose long answer to the test draft is cut to fit its card; its brand proposal has no
// categories, so the topics step asks for one before it finds ideas, and its article, dated
// later, is scheduled by the site.
//
// Screenshots of each step at 1280 × 820 and 960 × 640 go to the screenshot folder (default
// screenshots/onboarding) as step-lang-width.png: in English during the run, and in Dutch and
// Spanish for the steps that a reload or the language switch brings back. axe-core finds nothing
// serious on the steps this test changes. Everything it started is stopped at the end.

import { spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { announceChange, assert, axeFindings, CheckFailed, guardRun, invoker, launchChromium, SIZES, sleep, startProgram, stepCounter, testArguments, writeDatabase, endRun, shellNavigation } from './harness.mjs';

const WAIT_TIMEOUT_MS = 15_000;
const WHOLE_RUN_TIMEOUT_MS = 200_000;
const SITE_HOST = 'wp.test';
const MODEL_KEY = 'sk-ant-e2e-onboarding';

/** A test certificate authority and a certificate for the fake site's host names. */
async function makeCertificates(folder) {
  await writeFile(path.join(folder, 'site.ext'), `subjectAltName=DNS:${SITE_HOST},DNS:www.${SITE_HOST}\n`);
  const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const run = (args) => {
    const done = spawnSync('openssl', args, { cwd: folder, encoding: 'utf8' });
    assert(done.status === 0, `openssl ${args[0]} failed: ${done.stderr}`);
  };
  run(['req', '-x509', ...key, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Quorvane e2e CA']);
  run(['req', ...key, '-keyout', 'site.key', '-out', 'site.csr', '-subj', `/CN=${SITE_HOST}`]);
  run(['x509', '-req', '-in', 'site.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'site.pem', '-days', '2', '-extfile', 'site.ext']);
  return {
    ca: path.join(folder, 'ca.pem'),
    key: await readFile(path.join(folder, 'site.key')),
    cert: await readFile(path.join(folder, 'site.pem')),
  };
}

const ABOUT_TEXT =
  'We are Bean There, a small coffee roastery in Utrecht. We roast single origin beans every week and ship them fresh to home baristas across the Netherlands. Our blog explains brewing, grinding and storing coffee.';

// The custom API of the second website, on the same fake host: its answer is one long word.
const CUSTOM_PATH = '/custom-api/articles';
const CUSTOM_ANSWER = JSON.stringify({ id: 77, receipt: 'k'.repeat(400) });
// Where the wizard cuts a long text until the owner asks for all of it.
const LONG_TEXT_CUT = 120;

/**
 * The fake WordPress site with the Quorvane plugin and a custom API; `requests` lists "METHOD
 * path" in order, `posts` the POSTed bodies with their paths. With `plain` set it answers as
 * WordPress with Plain permalinks: every /wp-json/ address with its home page, the plugin only
 * at /index.php?rest_route=….
 */
async function startFakeSite(tls) {
  const requests = [];
  const posts = [];
  const fake = { plain: false };
  const server = createHttpsServer({ key: tls.key, cert: tls.cert }, (request, response) => {
    requests.push(`${request.method} ${request.url}`);
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => answerSite(request, response, body));
  });
  const answerSite = (request, response, body) => {
    if (request.method === 'POST') posts.push({ url: request.url, body });
    const json = (value) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(typeof value === 'string' ? value : JSON.stringify(value));
    };
    if (request.method === 'POST' && request.url === '/wp-json/quorvane/v1/article') return json({ success: true, post_id: 501 });
    if (request.method === 'POST' && request.url === CUSTOM_PATH) return json(CUSTOM_ANSWER);
    const html = (body) => {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(body);
    };
    if (request.url === '/' || (fake.plain && request.url.startsWith('/wp-json/'))) {
      return html(`<html><head><title>Bean There</title><meta name="description" content="Fresh coffee beans from Utrecht">
<link rel="stylesheet" href="/wp-content/themes/beans/style.css"></head>
<body><nav>Home Shop</nav><main><h1>Fresh coffee, roasted weekly</h1><p>${ABOUT_TEXT}</p></main><footer>© Bean There</footer></body></html>`);
    }
    if (request.url === '/about') return html(`<html><head><title>About us</title></head><body><p>${ABOUT_TEXT} ${ABOUT_TEXT}</p></body></html>`);
    // The plugin's answer to the connection check's signed read of a cluster no site has.
    if (request.url.startsWith('/wp-json/quorvane/v1/cluster/')) {
      response.writeHead(404, { 'Content-Type': 'application/json' });
      return response.end(JSON.stringify({ success: false, error: 'Cluster not found' }));
    }
    if (request.url === '/wp-json/quorvane/v1/health' || request.url === '/index.php?rest_route=/quorvane/v1/health') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      return response.end(JSON.stringify({ status: 'ok', plugin: 'quorvane', version: '2.5.0' }));
    }
    response.writeHead(404, { 'Content-Type': 'text/plain' });
    response.end('not found');
  };
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return Object.assign(fake, { port: server.address().port, requests, posts, close: () => new Promise((resolve) => server.close(resolve)) });
}

const PROFILE = {
  summary: 'Bean There is a coffee roastery that sells fresh beans to home baristas.',
  tone_of_voice: {
    formality: 'informal',
    audience_type: 'home baristas',
    writing_style: 'Practical and warm, short sentences.',
    tone_descriptors: ['warm', 'practical', 'expert'],
    forbidden_words: [],
    preferred_vocabulary: ['fresh'],
  },
  extra_instructions: '- Prices in euros',
  search_intents: ['informational', 'practical'],
  cluster_size: { min_articles: 2, max_articles: 1 },
  min_posts_per_day: 1,
  max_posts_per_day: 2,
  total_posts_target: 60,
  review_mode: 'smart',
  categories: [
    { name: 'Brewing', description: 'How to brew coffee at home.' },
    { name: 'Beans', description: 'Origins and roasts.' },
  ],
};

const IDEAS = {
  suggestions: [
    { name: 'Espresso at home', description: 'Everything about making espresso in your kitchen.', category_slug: 'brewing', strategic_intent: 'traffic', keywords: ['espresso at home'] },
    { name: 'Choosing coffee beans', description: 'How to pick beans by origin and roast.', category_slug: 'beans', strategic_intent: 'money', keywords: ['coffee beans'] },
    { name: 'Cold brew', description: 'Cold brew recipes and gear.', category_slug: 'brewing', strategic_intent: 'traffic', keywords: ['cold brew'] },
  ],
};

const SCANNED_BLOCKS = {
  blocks: [
    { type: 'experience', title: 'Roasting since 2015', text: 'We have roasted single origin beans in Utrecht every week since 2015.' },
    { type: 'tip', title: 'Store beans airtight', text: 'Keep the beans in an airtight tin away from light and use them within a month.' },
    { type: 'fact', title: '', text: 'Orders before noon ship the same day across the Netherlands.' },
  ],
};

function clusterPlan(user) {
  const base = user.includes('Choosing coffee beans') ? 'coffee beans' : 'espresso';
  const article = (title) => ({
    title,
    focus_keyword: title.toLowerCase(),
    secondary_keywords: [1, 2, 3, 4, 5, 6].map((n) => `${title.toLowerCase()} tip ${n}`),
    content_intent: 'informational',
    target_audience: 'home baristas',
    angle_type: 'guide',
    outline: ['Intro', 'Steps', 'Conclusion'],
    instructions: 'Practical.',
    description: title,
    image_search_terms: { provider: 'hybrid', pixabay_query: 'coffee', pixabay_category: 'food', featured_prompt: title },
  });
  return {
    pillar: article(`The ${base} guide`),
    cluster_articles: [`${base} for beginners`, `${base} mistakes`, `${base} gear`].map(article),
  };
}

const TEA_SITE = 'Tea Corner';

/**
 * The fake Anthropic endpoint: the model list for the key test and one answer per prompt kind;
 * while `refuse` is set every prompt is refused.
 */
async function startFakeModel() {
  const calls = [];
  const server = createHttpServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => (body += chunk));
    request.on('end', async () => {
      const reply = (status, value) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      if (request.method === 'GET' && request.url.startsWith('/v1/models')) {
        calls.push({ kind: 'models', apiKey: request.headers['x-api-key'] });
        if (request.headers['x-api-key'] !== MODEL_KEY) {
          return reply(401, { type: 'error', error: { type: 'authentication_error', message: 'invalid x-api-key' } });
        }
        return reply(200, { data: [{ id: 'claude-sonnet-4-5', display_name: 'Claude Sonnet 4.5' }], has_more: false });
      }
      if (request.method !== 'POST' || request.url !== '/v1/messages') return reply(404, { type: 'error', error: { message: 'Not found' } });
      if (fake.refuse) {
        calls.push({ kind: 'refused' });
        return reply(400, { type: 'error', error: { type: 'invalid_request_error', message: 'This test writes no articles' } });
      }
      const sent = JSON.parse(body);
      const system = typeof sent.system === 'string' ? sent.system : (sent.system ?? []).map((b) => b?.text ?? '').join('');
      const user = String(sent.messages?.[0]?.content ?? '');
      let kind = 'other';
      let answer = { summary: '' };
      if (system.startsWith('You help a website owner set up an AI article writer.')) {
        kind = 'prefill';
        answer = { answers: ['A coffee roastery in Utrecht selling fresh beans.', 'Home baristas in the Netherlands.', 'Traffic and sales.', 'Warm and practical.', '', '', 'Brewing, beans, gear.', '3 per week, only the weak ones.'] };
      } else if (system.startsWith('You configure an AI article writer for a website.')) {
        kind = 'generate';
        // The second website's proposal comes without categories.
        answer = user.includes(TEA_SITE) ? { ...PROFILE, categories: [] } : PROFILE;
      } else if (system.startsWith('You are an SEO content strategist specializing in topic cluster planning')) {
        kind = 'ideas';
        answer = IDEAS;
      } else if (system.startsWith('You are an SEO content strategist specializing in creating topic cluster plans')) {
        kind = 'cluster_plan';
        answer = clusterPlan(user);
        await sleep(800);
      } else if (system.startsWith('You sort a document written by a website owner')) {
        kind = 'sort_blocks';
        answer = SCANNED_BLOCKS;
        // Long enough to see the step while it reads.
        await sleep(2500);
      }
      calls.push({ kind, user });
      reply(200, {
        id: `msg_${calls.length}`,
        type: 'message',
        role: 'assistant',
        model: sent.model,
        content: [{ type: 'text', text: JSON.stringify(answer) }],
        stop_reason: 'end_turn',
        usage: { input_tokens: 100, output_tokens: 100 },
      });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const fake = { url: `http://127.0.0.1:${server.address().port}`, calls, refuse: false, close: () => new Promise((resolve) => server.close(resolve)) };
  return fake;
}

async function main() {
  const [binary, shots] = testArguments('onboarding.mjs', ['quorvane'], 'onboarding');
  const counts = stepCounter();
  const { step } = counts;

  const work = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-onboarding-'));
  const dataDir = path.join(work, 'data');
  let program = null;
  let browser = null;
  let site = null;
  let model = null;
  const cleanUp = () => endRun({ browser, program, also: [() => site?.close(), () => model?.close()], folders: [work] });
  const watchdog = guardRun('e2e onboarding', WHOLE_RUN_TIMEOUT_MS, cleanUp);

  try {
    await mkdir(dataDir, { recursive: true });
    await mkdir(shots, { recursive: true });
    const tls = await makeCertificates(work);
    site = await startFakeSite(tls);
    model = await startFakeModel();
    program = startProgram(path.resolve(binary), dataDir, {
      QUORVANE_ANTHROPIC_BASE: model.url,
      QUORVANE_OPENAI_BASE: model.url,
      QUORVANE_SUGGEST_BASE: model.url,
      QUORVANE_SERPER_BASE: model.url,
      QUORVANE_TEST_CONNECT_TO: `${SITE_HOST}:443:127.0.0.1:${site.port},www.${SITE_HOST}:443:127.0.0.1:${site.port}`,
      QUORVANE_TEST_CA_FILE: tls.ca,
    });
    await program.ready;

    browser = await launchChromium();
    // axe-core is put into the page as a script, which the page's content policy would refuse.
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, bypassCSP: true });
    const page = await context.newPage();
    const invoke = invoker(page);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    const text = (value) => page.getByText(value, { exact: true });
    const button = (name) => page.getByRole('button', { name, exact: true });
    const shown = (locator, timeout = WAIT_TIMEOUT_MS) => locator.first().waitFor({ timeout });
    /** Both sizes, scrolled to the top or to the `focus` element. */
    const screenshot = async (name, language = 'en', focus = null) => {
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await page.evaluate(() => window.scrollTo(0, 0));
        if (focus) await focus.first().scrollIntoViewIfNeeded();
        await sleep(200);
        await page.screenshot({ path: path.join(shots, `${name}-${language}-${width}.png`), fullPage: false });
      }
      await page.setViewportSize({ width: 1280, height: 820 });
    };
    /** The step as the language switch shows it in Dutch and Spanish (`marks`), then in English. */
    const switched = async (name, marks, focus = null) => {
      // Its name follows the interface language.
      const languages = page.getByRole('group', { name: /^(Language|Taal|Idioma)$/ });
      for (const language of ['nl', 'es']) {
        await languages.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        await shown(text(marks[language]));
        await screenshot(name, language, focus);
      }
      await languages.getByRole('button', { name: 'EN', exact: true }).click();
    };
    /** axe-core finds nothing serious or critical on what the page shows now. */
    const accessible = async (where) => {
      const findings = await axeFindings(page);
      assert(findings.length === 0, `axe on ${where}: ${findings.join('; ')}`);
    };
    /** The first side of the page that scrolls or sticks out sideways at 960 × 640, if any. */
    const sideways = async () => {
      await page.setViewportSize({ width: 960, height: 640 });
      await sleep(200);
      const found = await page.evaluate(() => {
        for (const box of document.querySelectorAll('html, body, .wizard-page, .wizard-card')) {
          if (box.scrollWidth > box.clientWidth + 1) return `${box.className || box.tagName} ${box.scrollWidth} > ${box.clientWidth}`;
        }
        const card = document.querySelector('.wizard-card')?.getBoundingClientRect();
        for (const element of document.querySelectorAll('.wizard-card *')) {
          const rect = element.getBoundingClientRect();
          if (card && rect.width > 0 && rect.right > card.right + 1) return `${element.tagName}.${element.className} ends at ${Math.round(rect.right)} > ${Math.round(card.right)}`;
        }
        return '';
      });
      await page.setViewportSize({ width: 1280, height: 820 });
      return found;
    };
    /**
     * The first article cannot be written (the fake model refuses it); the test then puts an
     * article in its place, as the writer would have stored it, and the core announces it.
     */
    const articleInstead = async (siteId, publishAt) => {
      model.refuse = true;
      await button('Create now').click();
      await shown(button('Try again'), 30_000);
      model.refuse = false;
      const [brief] = await invoke('list_briefs', { status: 'failed', siteId, search: null });
      assert(brief, 'no brief of the site failed');
      const dbFile = path.join(dataDir, 'quorvane.db');
      const [articleId] = writeDatabase(dbFile, [
        [
          "INSERT INTO articles (site_id, brief_id, title, slug, content, excerpt, focus_keyword, publish_at) VALUES (?1, ?2, ?3, 'first-article', '<h2>Start</h2><p>Fresh beans make better coffee.</p>', 'The first article, written for the test.', 'first article', ?4)",
          [siteId, brief.id, brief.title, publishAt],
        ],
      ]);
      writeDatabase(dbFile, [["UPDATE briefs SET status = 'pending_approval', error = NULL, article_id = ?1 WHERE id = ?2", [articleId, brief.id]]]);
      await announceChange(page);
      await shown(page.getByRole('heading', { name: 'Your first article is ready!' }));
      await shown(text('The first article, written for the test.'));
      return { articleId, title: brief.title };
    };
    /** The current step again after a reload in Dutch and Spanish, then back in English. */
    const otherLanguages = async (name, marks) => {
      for (const language of ['nl', 'es']) {
        await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
        await page.reload({ waitUntil: 'load' });
        await shown(text(marks[language]));
        await screenshot(name, language);
      }
      await page.evaluate(() => localStorage.setItem('qv_ui_lang', 'en'));
      await page.reload({ waitUntil: 'load' });
    };

    await step('a first start on an empty data folder opens the wizard at its welcome', async () => {
      const response = await page.goto(program.address, { waitUntil: 'load' });
      assert(response?.ok(), `the page answered ${response?.status()}`);
      await shown(page.getByRole('heading', { name: 'Welcome to Quorvane' }));
      assert(await text('Step 1 of 9: Welcome').isVisible(), 'the step line is not "Step 1 of 9: Welcome"');
      await screenshot('welcome');
    });

    await step('the welcome page switches the interface to Dutch and Spanish and back', async () => {
      await switched('welcome', { nl: 'Welkom bij Quorvane', es: 'Bienvenido a Quorvane' });
      await shown(page.getByRole('heading', { name: 'Welcome to Quorvane' }));
      await page.getByRole('group', { name: /^(Language|Taal|Idioma)$/ }).getByRole('button', { name: 'NL', exact: true }).click();
      await shown(text('Stap 1 van 9: Welkom'));
      assert((await page.evaluate(() => localStorage.getItem('qv_ui_lang'))) === 'nl', 'the choice was not stored');
      await accessible('the welcome page');
      await page.getByRole('group', { name: /^(Language|Taal|Idioma)$/ }).getByRole('button', { name: 'EN', exact: true }).click();
      await shown(text('Step 1 of 9: Welcome'));
    });

    await step('the Claude key is tested against the fake provider and saved', async () => {
      await button("Let's start").click();
      await shown(page.getByRole('heading', { name: 'Connect your AI' }));
      // A reload on the keys step stays there.
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Connect your AI' }));
      await screenshot('keys');
      const proceed = button('Continue');
      assert(await proceed.isDisabled(), 'Continue is enabled without a tested Claude key');
      await page.getByLabel('Claude (Anthropic)').fill('sk-ant-wrong');
      await button('Test').first().click();
      await shown(text('✗ This key does not work'));
      // The result of Test is read out: a failure as an alert, a working key as a status.
      await shown(page.getByRole('alert').filter({ hasText: '✗ This key does not work' }));
      await page.getByLabel('Claude (Anthropic)').fill(MODEL_KEY);
      await button('Test').first().click();
      await shown(text('✓ Works'));
      await shown(page.getByRole('status').filter({ hasText: '✓ Works' }));
      assert(model.calls.filter((c) => c.kind === 'models').map((c) => c.apiKey).join() === `sk-ant-wrong,${MODEL_KEY}`, 'the key tests did not reach the fake');
      await screenshot('keys-tested');
      await proceed.click();
      await shown(page.getByRole('heading', { name: 'Which website are we writing for?' }));
    });

    await step('the domain is detected as WordPress with the plugin installed and the connection works', async () => {
      await screenshot('site');
      await page.getByLabel('Name of your website').fill('Bean There');
      await page.getByLabel('Website address').fill(' HTTPS://WP.test/?ref=menu ');
      await page.getByLabel('Name of your website').click();
      assert((await page.getByLabel('Website address').inputValue()) === SITE_HOST, 'leaving the field did not normalise the domain');
      // A reload on the website step keeps it, with the name and address typed.
      await sleep(1000);
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Which website are we writing for?' }));
      assert((await page.getByLabel('Name of your website').inputValue()) === 'Bean There', 'the typed name is gone after a reload');
      assert((await page.getByLabel('Website address').inputValue()) === SITE_HOST, 'the typed address is gone after a reload');
      await button('Continue').click();
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      await shown(text('✓ The plugin is already installed on your website. You only need to check the connection.'));
      // After a reload the connect step still knows what the website is built with.
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      await shown(text('Your website is built with WordPress. To receive articles it needs a small add-on (a plugin) from us.'));
      await shown(text('✓ The plugin is already installed on your website. You only need to check the connection.'));
      assert((await text('I could not tell what your website is built with. Which one is it?').count()) === 0, 'the detected platform is forgotten after a reload');
      assert(site.requests.includes('GET /wp-json/quorvane/v1/health'), 'detection did not probe the health route');
      await screenshot('connect');
      // Under Plain permalinks the check names the plugin's other address: the failure is an
      // alert, and its text and the address can be selected and copied.
      site.plain = true;
      await button('Check connection').click();
      const plainAddress = `https://${SITE_HOST}/index.php?rest_route=/quorvane/v1/article`;
      const failure = page.locator('.wizard-card [role="alert"]');
      await shown(failure.getByText(plainAddress, { exact: true }), 20_000);
      const tripleClicked = async (locator) => {
        await locator.click({ clickCount: 3 });
        return page.evaluate(() => window.getSelection().toString().trim());
      };
      const sentence = '✗ WordPress on this site uses Plain permalinks, so the plugin answers at another address. Use this one, then check again:';
      const selectedSentence = await tripleClicked(failure.locator('p').first());
      assert(selectedSentence === sentence, `a triple click on the error selects "${selectedSentence}"`);
      const selectedAddress = await tripleClicked(failure.locator('.copyable-text'));
      assert(selectedAddress === plainAddress, `a triple click on the address selects "${selectedAddress}"`);
      assert((await failure.getByRole('button', { name: 'Copy', exact: true }).count()) === 1, 'the address has no Copy button');
      await screenshot('connect-plain', 'en', failure);
      await switched('connect-plain', { nl: 'Kopiëren', es: 'Copiar' }, failure);
      await accessible('the Plain permalinks failure');
      site.plain = false;
      await button('Check connection').click();
      const connected = page.locator('.wizard-card [role="status"]').getByText('✓ Connected! Your website can receive articles.', { exact: true });
      await shown(connected, 20_000);
      await screenshot('connect-tested', 'en', connected);
      // After a reload the passed test still counts: Continue is open without another test.
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      await shown(connected);
      assert(await button('Continue').isEnabled(), 'Continue is disabled after a reload on the tested connect step');
      await button('Continue').click();
    });

    await step('the brand step scans the site, prefills the answers and saves the proposed profile', async () => {
      await shown(page.getByRole('heading', { name: 'Tell me about your business' }), 20_000);
      const about = page.getByLabel('What is your website about?');
      assert((await about.inputValue()) === 'A coffee roastery in Utrecht selling fresh beans.', 'the answers were not prefilled');
      const prefill = model.calls.find((c) => c.kind === 'prefill');
      assert(prefill?.user.includes(`--- https://${SITE_HOST}/about ---`), 'the scan of the about page did not reach the prompt');
      await shown(text('I already filled in what I could find on your website. Check the answers and correct anything that is wrong.'));
      // A reload keeps the answers as typed, without reading the website again.
      const readers = page.getByLabel('Who are your readers or customers?');
      await readers.fill('Home baristas who buy beans every month.');
      await sleep(1000);
      const prefills = model.calls.filter((c) => c.kind === 'prefill').length;
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Tell me about your business' }), 20_000);
      await shown(text('These are your answers so far. Check them and continue.'));
      assert((await readers.inputValue()) === 'Home baristas who buy beans every month.', 'the typed answer is gone after a reload');
      assert((await about.inputValue()) === 'A coffee roastery in Utrecht selling fresh beans.', 'the prefilled answer is gone after a reload');
      assert(model.calls.filter((c) => c.kind === 'prefill').length === prefills, 'the website was read again after a reload');
      await screenshot('brand-ask');
      await otherLanguages('brand-ask', { nl: 'Vertel me over je bedrijf', es: 'Háblame de tu negocio' });
      await shown(page.getByRole('heading', { name: 'Tell me about your business' }), 20_000);
      await button('Create my setup').click();
      await shown(page.getByRole('heading', { name: 'This is what I understood' }));
      await shown(text(PROFILE.summary));
      await screenshot('brand-review');
      await button('Beans').click();
      await button('Looks good, continue').click();
      await shown(page.getByRole('heading', { name: 'What should you write about?' }));
    });

    await step('reloading the page resumes the wizard at the topics step', async () => {
      await shown(text('Espresso at home'), 20_000);
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'What should you write about?' }));
      await shown(text('Espresso at home'));
      const ideaCalls = model.calls.filter((c) => c.kind === 'ideas').length;
      assert(ideaCalls === 1, `ideas were asked ${ideaCalls} times; ready ideas must not be asked again`);
      await screenshot('topics');
      await otherLanguages('topics', { nl: 'Waarover moet je schrijven?', es: '¿Sobre qué deberías escribir?' });
    });

    await step('two ideas are committed and their content plan is built', async () => {
      await shown(text('Espresso at home'));
      await page.getByRole('button', { name: /Espresso at home/ }).click();
      await page.getByRole('button', { name: /Choosing coffee beans/ }).click();
      await page.getByRole('button', { name: /Cold brew/ }).click();
      await shown(text('2 of 2 selected'));
      assert((await page.getByRole('button', { name: /Cold brew/ }).getAttribute('aria-pressed')) === 'false', 'a third idea was selected');
      await screenshot('topics-selected');
      await button('Build my content plan').click();
      await shown(page.getByRole('heading', { name: 'Building your content plan' }));
      await shown(text('Your content plan is ready: 2 topics with their articles are planned.'), 60_000);
      await screenshot('topics-ready');
    });

    await step('a reload on the topics step shows the committed topics and Continue', async () => {
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Building your content plan' }));
      const committed = page.getByRole('list', { name: 'Topics' });
      await shown(committed.getByText('Espresso at home', { exact: true }));
      await shown(committed.getByText('Choosing coffee beans', { exact: true }));
      assert(!(await text('Cold brew').isVisible()), 'the idea left over is offered again');
      await shown(text('Your content plan is ready: 2 topics with their articles are planned.'));
      await screenshot('topics-resumed');
      await switched('topics-resumed', { nl: 'Je contentplan wordt gemaakt', es: 'Creando tu plan de contenido' });
      await accessible('the resumed topics step');
      await button('Continue').click();
    });

    await step('the knowledge step scans the websites into building blocks and saves the ticked ones', async () => {
      await shown(page.getByRole('heading', { name: 'What only you know' }));
      await screenshot('knowledge');
      // A further address that cannot be read: it is listed, and the scan names it as skipped.
      const unreadable = `${model.url}/profile`;
      const address = page.getByPlaceholder('https://www.example.com/about-us');
      await address.fill(unreadable);
      await address.press('Enter');
      await shown(page.getByTestId('site-sources').getByText(unreadable, { exact: true }));
      assert((await address.inputValue()) === '', 'the address field was not cleared after adding');
      await otherLanguages('knowledge', { nl: 'Wat alleen jij weet', es: 'Lo que solo tú sabes' });
      await shown(page.getByRole('heading', { name: 'What only you know' }));
      await shown(page.getByTestId('site-sources').getByText(unreadable, { exact: true }));
      await button('Scan my websites').click();
      await shown(page.getByRole('status').filter({ hasText: 'Reading your websites… this can take a few minutes' }));
      assert(await button('Skip for now').isDisabled(), 'Skip for now is enabled while the websites are read');
      await screenshot('knowledge-reading');
      const proposal = page.getByTestId('proposal');
      await shown(proposal.getByText('The AI found 3 building blocks. Untick what you do not want.'), 60_000);
      await shown(page.getByText(/^Could not read \(login needed or offline\): .*127\.0\.0\.1/));
      // The proposal opens below the scan panel; the step scrolls it into sight.
      await page.waitForFunction(() => window.scrollY > 0, null, { timeout: 5000 });
      const sorted = model.calls.find((c) => c.kind === 'sort_blocks');
      assert(sorted?.user.includes('single origin beans'), 'the scan did not send the fake site text to the model');
      await screenshot('knowledge-proposal');
      await screenshot('knowledge-proposal-end', 'en', proposal.getByRole('button', { name: 'Save selected' }));
      await proposal.getByLabel('Roasting since 2015').uncheck();
      const tipText = proposal.locator('textarea').nth(1);
      assert((await tipText.inputValue()).startsWith('Keep the beans in an airtight tin'), 'the proposal is not in the kinds order');
      await tipText.fill('Keep the beans airtight and dark.');
      await proposal.getByRole('button', { name: 'Save selected' }).click();
      await shown(page.getByRole('heading', { name: 'Your first article' }));
    });

    await step('the first article, sent without a date, is published and the Publish button goes', async () => {
      await shown(page.getByText(/Planned articles: \d+/));
      await screenshot('article');
      const bean = (await invoke('list_sites', {})).find((row) => row.name === 'Bean There');
      const { title } = await articleInstead(bean.id, null);
      await screenshot('done');
      const before = site.posts.length;
      await button('Publish to my website').click();
      const published = text('✓ Published on your website!');
      await shown(published);
      const sent = site.posts.slice(before).find((p) => p.url === '/wp-json/quorvane/v1/article');
      assert(sent && JSON.parse(sent.body).status === 'publish', `the site got ${JSON.stringify(site.posts.slice(before))}`);
      assert(JSON.parse(sent.body).title === title, 'the site did not get the article');
      assert((await button('Publish to my website').count()) === 0, 'the Publish button stayed');
      await screenshot('done-published');
      await switched('done-published', { nl: '✓ Gepubliceerd op je website!', es: '✓ ¡Publicado en tu sitio web!' });
      await accessible('the done step after publishing');
    });

    await step('the done step leads to the dashboard', async () => {
      await button('Go to the dashboard').click();
      await shown(page.getByRole('heading', { name: 'Dashboard', level: 1 }));
      const nav = shellNavigation(page);
      await nav.getByRole('button', { name: 'Sites' }).click();
      await shown(text('Bean There'));
      await screenshot('sites-after');
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { level: 1 }));
      assert(!(await text('Welcome to Quorvane').isVisible()), 'the wizard opened again after it was finished');
    });

    await step('the library shows the two saved blocks for the new site', async () => {
      await shellNavigation(page).getByRole('button', { name: 'Library' }).click();
      await shown(page.getByRole('heading', { name: 'Library', level: 1 }));
      await page.locator('select').first().selectOption({ label: 'Bean There' });
      const blocks = page.getByTestId('experience-blocks');
      await shown(blocks.locator('[data-kind="tip"]').getByText('1 added'));
      await shown(blocks.locator('[data-kind="fact"]').getByText('1 added'));
      assert(await blocks.locator('[data-kind="experience"]').getByText('Nothing yet').isVisible(), 'the unticked block was stored');
      await blocks.locator('[data-kind="fact"]').click();
      // Saved without a title, so named by its first 40 characters.
      await shown(blocks.getByText('Orders before noon ship the same day acr', { exact: true }));
    });

    await step('the wizard in Dutch and Spanish, opened from "Set up a new website"', async () => {
      for (const [language, setUp, heading, keysHeading] of [
        ['nl', 'Een nieuwe website instellen', 'Voor welke website schrijven we?', 'Koppel je AI'],
        ['es', 'Configurar un sitio web nuevo', '¿Para qué sitio web escribimos?', 'Conecta tu IA'],
      ]) {
        await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
        await page.reload({ waitUntil: 'load' });
        await button(setUp).first().click();
        await shown(page.getByRole('heading', { name: heading }));
        await screenshot('site', language);
        await page.getByRole('button', { name: /^← / }).click();
        await shown(page.getByRole('heading', { name: keysHeading }));
        await screenshot('keys', language);
        await page.locator('.wizard-head .link-button').click();
      }
      assert(pageErrors.length === 0, `the page threw: ${pageErrors.join('; ')}`);
    });

    await step('"Set up a new website" cancelled and entered again goes on with the site it made', async () => {
      const SHOP = 'Bean There Shop';
      const SHOP_DOMAIN = `shop.${SITE_HOST}`;
      const enter = async () => {
        await button('Set up a new website').first().click();
        await shown(page.getByRole('heading', { name: 'Which website are we writing for?' }));
        await page.getByLabel('Name of your website').fill(SHOP);
        await page.getByLabel('Website address').fill(SHOP_DOMAIN);
        await button('WordPress').click();
        await button('Continue').click();
      };
      const shops = async () => (await invoke('list_sites', {})).filter((row) => row.domain === SHOP_DOMAIN);
      await page.evaluate(() => localStorage.setItem('qv_ui_lang', 'en'));
      await page.reload({ waitUntil: 'load' });
      await enter();
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      await page.locator('.wizard-head .link-button').click();
      await shown(page.getByRole('heading', { name: 'Dashboard', level: 1 }));
      assert((await shops()).length === 1, 'the wizard made no site before it was cancelled');
      await enter();
      const offer = page.locator('.wizard-card [role="alert"]');
      await shown(offer.getByText(`${SHOP} already uses this address. Go on with that website, or fill in another address.`, { exact: true }));
      assert(await button('Continue').isDisabled(), 'Continue still makes a second site of the same address');
      await screenshot('site-existing', 'en', offer);
      await switched('site-existing', { nl: `Verder met ${SHOP}`, es: `Continuar con ${SHOP}` }, offer);
      await accessible('the offer of the existing site');
      await button(`Go on with ${SHOP}`).click();
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      await shown(text('Your website is built with WordPress. To receive articles it needs a small add-on (a plugin) from us.'));
      const left = await shops();
      assert(left.length === 1, `${left.length} sites have the address ${SHOP_DOMAIN}`);
      // A reload resumes on the site it went on with.
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      await page.locator('.wizard-head .link-button').click();
      await shown(page.getByRole('heading', { name: 'Dashboard', level: 1 }));
      assert((await shops()).length === 1, 'the site of the address is gone or doubled');
    });

    await step('a second website sends to a custom API whose long answer is cut to fit its card', async () => {
      await page.evaluate(() => localStorage.setItem('qv_ui_lang', 'en'));
      await page.reload({ waitUntil: 'load' });
      await button('Set up a new website').first().click();
      await shown(page.getByRole('heading', { name: 'Which website are we writing for?' }));
      await page.getByLabel('Name of your website').fill(TEA_SITE);
      await button('Custom API').click();
      const sitesBefore = (await invoke('list_sites', {})).length;
      await button('Continue').click();
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      // The owner said what it is: no question about what the website is built with.
      assert((await text('I could not tell what your website is built with. Which one is it?').count()) === 0, 'the custom API still asks what the website is built with');
      // A reload resumes the wizard on its connect step, with the site it made; Back and Continue
      // again make no second site.
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      await page.getByRole('button', { name: /^← / }).click();
      await shown(page.getByRole('heading', { name: 'Which website are we writing for?' }));
      assert((await page.getByLabel('Name of your website').inputValue()) === TEA_SITE, 'the site step lost the name after the reload');
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { name: 'Which website are we writing for?' }));
      await button('Continue').click();
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      const teaSites = (await invoke('list_sites', {})).filter((row) => row.name === TEA_SITE);
      assert(teaSites.length === 1, `the wizard made ${teaSites.length} sites named ${TEA_SITE}`);
      assert((await invoke('list_sites', {})).length === sitesBefore + 1, 'the wizard made more than one site');
      // The field's hint says what goes in it rather than repeating its example address.
      const addressField = page.locator('.wizard-card label.field', { has: page.getByLabel('Address articles are sent to') });
      const placeholder = await page.getByLabel('Address articles are sent to').getAttribute('placeholder');
      const hint = await addressField.locator('.hint').textContent();
      assert(hint !== placeholder && !hint.includes(placeholder), `the address's hint reads "${hint}"`);
      await page.getByLabel('Address articles are sent to').fill(`https://${SITE_HOST}${CUSTOM_PATH}`);
      await page.getByLabel('API key / token').fill('tea-secret-0123456789');
      await button('Send a test draft').click();
      const outcome = page.locator('.wizard-card .text-green, .wizard-card .box-red');
      await shown(outcome, 20_000);
      const said = await outcome.first().textContent();
      assert(said.startsWith('✓ Connected! Your website can receive articles.'), `the test draft ended "${said.slice(0, 200)}"`);
      const answer = page.locator('.wizard-long-text p');
      const cut = await answer.textContent();
      // The core hands over the start of the answer after the status.
      const expected = `HTTP 200 — ${CUSTOM_ANSWER}`.slice(0, LONG_TEXT_CUT);
      assert(cut === `${expected}…`, `the answer reads "${cut.slice(0, 80)}…" (${cut.length} characters)`);
      const overflow = await sideways();
      assert(overflow === '', `the answer sticks out: ${overflow}`);
      const whole = page.getByRole('button', { name: 'Show all' });
      const toggle = page.locator('.wizard-long-text button');
      await screenshot('connect-custom', 'en', toggle);
      await switched('connect-custom', { nl: 'Alles tonen', es: 'Mostrar todo' }, toggle);
      await accessible('the custom connection with its answer');
      await whole.click();
      const all = await answer.textContent();
      assert(all.length > cut.length && all.startsWith(expected) && all.endsWith('kkk'), `Show all shows "${all}"`);
      const open = await sideways();
      assert(open === '', `the whole answer sticks out: ${open}`);
      await screenshot('connect-custom-all', 'en', page.getByRole('button', { name: 'Show less' }));
      await button('Continue').click();
    });

    await step('a brand proposal without categories: the topics step takes a category, then finds ideas', async () => {
      await shown(page.getByRole('heading', { name: 'Tell me about your business' }), 20_000);
      // No address, so nothing was read: the step says so instead of promising filled-in answers.
      await shown(text('I could not read your website, so nothing is filled in. Answer the questions below in a few words: that is enough for the AI to set up your writing style and categories.'));
      assert((await text('I already filled in what I could find on your website. Check the answers and correct anything that is wrong.').count()) === 0, 'the step promises answers it did not find');
      await screenshot('brand-unread');
      await switched('brand-unread', {
        nl: 'Ik kon je website niet lezen, dus er is niets ingevuld. Beantwoord de vragen hieronder in een paar woorden: dat is genoeg voor de AI om je schrijfstijl en categorieën op te zetten.',
        es: 'No he podido leer tu sitio web, así que no hay nada rellenado. Responde a las preguntas de abajo en pocas palabras: es suficiente para que la IA prepare tu estilo de redacción y tus categorías.',
      });
      await page.getByLabel('What is your website about?').fill('A tea shop in Leiden with loose leaf tea.');
      await button('Create my setup').click();
      await shown(page.getByRole('heading', { name: 'This is what I understood' }));
      assert((await page.locator('.wizard-chip').count()) === 0, 'the proposal shows categories');
      await shown(text('The AI proposed none from your answers. Change your answers and try again, or add categories later under Categories.'));
      await screenshot('brand-review-no-categories');
      await switched('brand-review-no-categories', {
        nl: 'De AI stelde er geen voor op basis van je antwoorden. Pas je antwoorden aan en probeer het opnieuw, of voeg later categorieën toe bij Categorieën.',
        es: 'La IA no propuso ninguna a partir de tus respuestas. Cambia tus respuestas y vuelve a intentarlo, o añade categorías más tarde en Categorías.',
      });
      await button('Looks good, continue').click();
      await shown(page.getByRole('heading', { name: 'What should you write about?' }));
      const again = button('Try again');
      await shown(again, 20_000);
      const form = page.getByTestId('wizard-categories');
      await shown(form.getByText('Your website has no categories yet', { exact: true }));
      // The usual first time, which the category box explains: no red error.
      assert((await text('✗ Add at least one category first').count()) === 0, 'a site without categories shows as an error');
      assert(await again.isDisabled(), 'Try again can be pressed without a category');
      await screenshot('topics-no-categories');
      await switched('topics-no-categories', { nl: 'Je website heeft nog geen categorieën', es: 'Tu sitio web todavía no tiene categorías' });
      await accessible('the topics step without categories');
      await page.getByLabel('Category name').fill('Green tea');
      await page.getByLabel('Category name').press('Enter');
      await shown(form.locator('.wizard-chip').getByText('Green tea', { exact: true }));
      const tea = (await invoke('list_sites', {})).find((row) => row.name === TEA_SITE);
      const categories = await invoke('list_categories', { siteId: tea.id });
      assert(categories.map((c) => c.name).join() === 'Green tea', `the site has the categories ${JSON.stringify(categories)}`);
      assert(!(await again.isDisabled()), 'Try again stays disabled with a category');
      await screenshot('topics-category-added');
      const ideasBefore = model.calls.filter((c) => c.kind === 'ideas').length;
      await again.click();
      await shown(page.getByRole('button', { name: /Cold brew/ }), 20_000);
      assert(model.calls.filter((c) => c.kind === 'ideas').length === ideasBefore + 1, 'the ideas were not asked again');
      assert(!(await form.isVisible()), 'the category form stays beside the ideas');
      await page.getByRole('button', { name: /Cold brew/ }).click();
      await button('Build my content plan').click();
      await shown(page.getByText(/^Your content plan is ready: 1 /), 60_000);
      await button('Continue').click();
      await shown(page.getByRole('heading', { name: 'What only you know' }));
      await button('Skip for now').click();
    });

    await step('the second first article, dated later, is scheduled by the site and the Publish button goes', async () => {
      await shown(page.getByText(/Planned articles: \d+/));
      const tea = (await invoke('list_sites', {})).find((row) => row.name === TEA_SITE);
      await articleInstead(tea.id, '2031-03-05T13:07:00+00:00');
      const before = site.posts.length;
      // Said before the owner presses it: the website publishes on the date, not now.
      await shown(page.getByText(/^Planned for 5 March 2031 at \d\d:07: your website publishes it then\.$/));
      assert((await button('Publish to my website').count()) === 0, 'a dated article offers to publish now');
      await button('Schedule on site').click();
      const scheduled = page.getByText(/^✓ Scheduled on your website for 5 March 2031 at \d\d:07\.$/);
      await shown(scheduled);
      const sent = site.posts.slice(before).find((p) => p.url === CUSTOM_PATH);
      assert(sent && JSON.parse(sent.body).status === 'future', `the API got ${JSON.stringify(site.posts.slice(before)).slice(0, 300)}`);
      assert((await button('Schedule on site').count()) === 0, 'the Schedule button stayed');
      await screenshot('done-scheduled');
      await switched('done-scheduled', { nl: /^✓ Ingepland op je website voor 5 maart 2031 om \d\d:07\.$/, es: /^✓ Programado en tu sitio web para el 5 de marzo de 2031 a las \d\d:07\.$/ });
      await accessible('the done step after scheduling');
      await button('Go to the dashboard').click();
      await shown(page.getByRole('heading', { name: 'Dashboard', level: 1 }));
      assert(pageErrors.length === 0, `the page threw: ${pageErrors.join('; ')}`);
    });
  } catch (error) {
    if (error instanceof CheckFailed) console.log(`# ${error.message}`);
    else console.log(`# ${error?.stack ?? error}`);
    if (program?.stderr) console.log(`# quorvane stderr:\n${program.stderr}`);
    counts.failed = counts.failed || 1;
  } finally {
    clearTimeout(watchdog);
    await cleanUp();
  }
  console.log(`# ${counts.passed} passed, ${counts.failed} failed; screenshots in ${shots}`);
  process.exit(counts.failed ? 1 : 0);
}

main();

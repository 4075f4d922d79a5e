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
// knowledge step and saves the ticked ones, skips the first-article step and lands on the
// dashboard with the new site, whose blocks the library shows. Reloading the page half way resumes
// at the same step.
//
// Screenshots of each step at 1280 × 820 and 960 × 640 go to the screenshot folder (default
// screenshots/onboarding) as step-lang-width.png: in English during the run, and in Dutch and
// Spanish for the steps that a reload brings back. Everything it started is stopped at the end.

import { spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, CheckFailed, guardRun, launchChromium, newPage, SIZES, sleep, startProgram, stepCounter, stopProgram, testArguments } from './harness.mjs';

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

/** The fake WordPress site with the Quorvane plugin; `requests` lists "METHOD path" in order. */
async function startFakeSite(tls) {
  const requests = [];
  const server = createHttpsServer({ key: tls.key, cert: tls.cert }, (request, response) => {
    requests.push(`${request.method} ${request.url}`);
    request.resume();
    const html = (body) => {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(body);
    };
    if (request.url === '/') {
      return html(`<html><head><title>Bean There</title><meta name="description" content="Fresh coffee beans from Utrecht">
<link rel="stylesheet" href="/wp-content/themes/beans/style.css"></head>
<body><nav>Home Shop</nav><main><h1>Fresh coffee, roasted weekly</h1><p>${ABOUT_TEXT}</p></main><footer>© Bean There</footer></body></html>`);
    }
    if (request.url === '/about') return html(`<html><head><title>About us</title></head><body><p>${ABOUT_TEXT} ${ABOUT_TEXT}</p></body></html>`);
    if (request.url === '/wp-json/quorvane/v1/health') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      return response.end(JSON.stringify({ status: 'ok', plugin: 'quorvane', version: '2.5.0' }));
    }
    response.writeHead(404, { 'Content-Type': 'text/plain' });
    response.end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, requests, close: () => new Promise((resolve) => server.close(resolve)) };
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

/** The fake Anthropic endpoint: the model list for the key test and one answer per prompt kind. */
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
        answer = PROFILE;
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
  return { url: `http://127.0.0.1:${server.address().port}`, calls, close: () => new Promise((resolve) => server.close(resolve)) };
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
  const cleanUp = async () => {
    await browser?.close().catch(() => {});
    if (program) await stopProgram(program);
    await site?.close();
    await model?.close();
    await rm(work, { recursive: true, force: true });
  };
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
    const page = await newPage(browser);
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

    await step('the Claude key is tested against the fake provider and saved', async () => {
      await button("Let's start").click();
      await shown(page.getByRole('heading', { name: 'Connect your AI' }));
      await screenshot('keys');
      const proceed = button('Continue');
      assert(await proceed.isDisabled(), 'Continue is enabled without a tested Claude key');
      await page.getByLabel('Claude (Anthropic)').fill('sk-ant-wrong');
      await button('Test').first().click();
      await shown(text('✗ This key does not work'));
      await page.getByLabel('Claude (Anthropic)').fill(MODEL_KEY);
      await button('Test').first().click();
      await shown(text('✓ Works'));
      assert(model.calls.filter((c) => c.kind === 'models').map((c) => c.apiKey).join() === `sk-ant-wrong,${MODEL_KEY}`, 'the key tests did not reach the fake');
      await screenshot('keys-tested');
      await proceed.click();
      await shown(page.getByRole('heading', { name: 'Which website are we writing for?' }));
    });

    await step('the domain is detected as WordPress with the plugin installed and the connection works', async () => {
      await screenshot('site');
      await page.getByLabel('Name of your website').fill('Bean There');
      await page.getByLabel('Website address').fill(' HTTPS://WP.test/shop ');
      await page.getByLabel('Name of your website').click();
      assert((await page.getByLabel('Website address').inputValue()) === SITE_HOST, 'leaving the field did not normalise the domain');
      await button('Continue').click();
      await shown(page.getByRole('heading', { name: 'Connect your website' }));
      await shown(text('✓ The plugin is already installed on your website. You only need to check the connection.'));
      assert(site.requests.includes('GET /wp-json/quorvane/v1/health'), 'detection did not probe the health route');
      await screenshot('connect');
      await button('Check connection').click();
      const connected = text('✓ Connected! Your website can receive articles.');
      await shown(connected);
      await screenshot('connect-tested', 'en', connected);
      await button('Continue').click();
    });

    await step('the brand step scans the site, prefills the answers and saves the proposed profile', async () => {
      await shown(page.getByRole('heading', { name: 'Tell me about your business' }), 20_000);
      const about = page.getByLabel('What is your website about?');
      assert((await about.inputValue()) === 'A coffee roastery in Utrecht selling fresh beans.', 'the answers were not prefilled');
      const prefill = model.calls.find((c) => c.kind === 'prefill');
      assert(prefill?.user.includes(`--- https://${SITE_HOST}/about ---`), 'the scan of the about page did not reach the prompt');
      await screenshot('brand-ask');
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

    await step('the first-article step is skipped and the done step leads to the dashboard', async () => {
      await shown(page.getByText(/Planned articles: \d+/));
      await screenshot('article');
      await button('Skip for now').click();
      await shown(page.getByRole('heading', { name: 'Your first article is ready!' }));
      await screenshot('done');
      await button('Go to the dashboard').click();
      await shown(page.getByRole('heading', { name: 'Dashboard', level: 1 }));
      const nav = page.getByRole('navigation', { name: 'Navigation' });
      await nav.getByRole('button', { name: 'Sites' }).click();
      await shown(text('Bean There'));
      await screenshot('sites-after');
      await page.reload({ waitUntil: 'load' });
      await shown(page.getByRole('heading', { level: 1 }));
      assert(!(await text('Welcome to Quorvane').isVisible()), 'the wizard opened again after it was finished');
    });

    await step('the library shows the two saved blocks for the new site', async () => {
      await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Library' }).click();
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

// reconnect.mjs <quorvane binary> [screenshot folder]: the open page while the core is away and
// after it starts again on the same data folder and port.
//
// The dashboard, opened again while the core is stopped, keeps the figures it last loaded and says
// they could not be loaded again (no zeros, no first-start text); Sites and the Content queue,
// opened again, keep their rows under the banner, which speaks of "the app" in every language;
// screenshots in English, Dutch and Spanish at both window sizes. The core then starts again on the same folder and port, with
// a token of its own, which the first run's token no longer opens; the address it opens (here in
// another tab of the same browser) hands the new token to the open page, which reconnects by
// itself, loads the dashboard anew and its calls work again without a refused request.
//
// Library (its documents and the counts of its building blocks) and Roast my website (its past
// scans) keep what they loaded too, under the same banner.
//
// Every list view and Settings, open while the core is stopped, is then changed in the database,
// announced to nobody: once the core is back on the same port the open view shows the change by
// itself, without a reload.
//
// Then, with the core back: the queue's bulk "Resend" is offered only for briefs that were written
// or failed and says how many it queued; and the site editor's connection test to an address that
// does not resolve says so in the owner's words in Dutch and Spanish, in an alert, the technical
// text behind "Show all".

import { mkdtempSync, statSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  announceChange,
  assert,
  endRun,
  eventually,
  invoker,
  launchChromium,
  openAddressBeside,
  newPage,
  runMain,
  runSteps,
  screenshotSizes,
  sleep,
  startProgram,
  stopProgram,
  testArguments,
  freePort,
  writeDatabase,
} from './harness.mjs';

const [binaryArg, shots] = testArguments('reconnect.mjs', ['quorvane'], 'reconnect');
const binary = path.resolve(binaryArg);

const tokenOf = (program) => /token=([0-9a-f]{64})/.exec(program.address)[1];

async function callWithToken(program, name, args) {
  const response = await fetch(`${program.origin}/api/invoke/${name}?wait=1`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${tokenOf(program)}` },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  assert(response.ok, `${name}: ${JSON.stringify(body)}`);
  return body;
}

const home = mkdtempSync(path.join(tmpdir(), 'qv-reconnect-'));
const dataDir = path.join(home, 'data');
let program = null;
let browser = null;

const cleanUp = () => endRun({ browser, program, folders: [home] });

runMain(() =>
  runSteps('reconnect', { timeoutMs: 180_000, cleanUp }, async (step) => {
    const port = await freePort();
    program = startProgram(binary, dataDir, {}, port);
    await program.ready;
    const firstToken = tokenOf(program);
    await callWithToken(program, 'save_settings', { values: { onboarding_done: '1', anthropic_api_key: 'sk-ant-e2e' } });
    const siteId = await callWithToken(program, 'save_site', {
      site: {
        name: 'Hondenblog Max', domain: 'hondenblog-max.nl', webhook_url: '', api_key: '', wordpress_url: '',
        serper_api_key: '', language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2,
        is_active: 1, total_posts_target: 100, excluded_days: '[]', settings: '{}',
      },
    });
    await callWithToken(program, 'add_briefs', {
      siteId, lines: 'puppy borstelen\nhondenvoer kiezen\nwandelen met twee honden',
      articleType: 'general', contentIntent: 'informational', schedule: false,
    });

    browser = await launchChromium();
    const page = await newPage(browser);
    const refused = [];
    page.on('response', (response) => {
      if (response.status() === 401 || response.status() === 403) refused.push(`${response.status()} ${response.url()}`);
    });
    await page.goto(program.address);
    const tile = (label) => page.locator('.tile', { hasText: label }).locator('.tile-number');
    const nav = page.locator('nav[aria-label="Navigation"]');
    const banner = page.locator('.connection-banner');
    const stale = page.locator('.dashboard-stale');

    await step('the dashboard shows the site and the three queued briefs', async () => {
      assert(
        await eventually(async () => (await tile('Connected sites').textContent()) === '1' && (await tile('Queued').textContent()) === '3'),
        `tiles show ${await tile('Connected sites').textContent()} sites, ${await tile('Queued').textContent()} queued`,
      );
    });

    await step('the token is kept in an owner-only file of the data folder', async () => {
      const file = path.join(dataDir, 'bridge-token');
      assert((statSync(file).mode & 0o777) === 0o600, `the token file has mode ${(statSync(file).mode & 0o777).toString(8)}`);
      assert(readFileSync(file, 'utf8') === firstToken, 'the token file does not hold the running token');
    });

    await step('Sites and the Content queue load their rows once', async () => {
      await nav.getByRole('button', { name: 'Sites', exact: true }).click();
      assert(await eventually(async () => (await page.locator('[data-testid="site-card"]').count()) === 1), 'Sites shows no site');
      await nav.getByRole('button', { name: 'Content queue', exact: true }).click();
      assert(await eventually(async () => (await page.locator('.queue-row').count()) === 3), 'the queue does not show three briefs');
      await nav.getByRole('button', { name: 'Dashboard', exact: true }).click();
    });

    // What each list view shows once it has loaded: seeded rows where a view lists them, figures or
    // a form elsewhere.
    const db = path.join(dataDir, 'quorvane.db');
    const marks = {
      Categories: () => page.getByText('Hondenvoeding', { exact: true }),
      Clusters: () => page.locator('[data-cluster]'),
      'Content agenda': () => page.locator('.agenda-day [data-brief]').first(),
      'Keyword research': () => page.locator('[data-session]'),
      Topics: () => page.locator('[data-topic]'),
      'Product pages': () => page.getByText('Airfryer review', { exact: true }),
      Analytics: () => page.locator('select.an-site'),
      'Learned rules': () => page.locator('.lr-card').first(),
      Pipeline: () => page.locator('[data-step]').first(),
      Settings: () => page.getByLabel('Quality threshold (0-100)'),
      // Its document and the building block counted on its card.
      Library: () => page.locator('main:has([data-document]) [data-kind="tip"] .block-added'),
      'Roast my website': () => page.locator('.roast-row', { hasText: 'https://hondenblog-max.nl' }),
    };
    // The texts of a list that loaded and found nothing, or of a load still under way.
    const EMPTY_TEXTS = [
      'No categories yet. Topic ideas need at least one.', 'No clusters yet. Generate one from a topic.', 'Nothing scheduled.',
      'No keyword research yet. Start one with a few seed keywords.', 'No topics yet.', 'No product pages yet. Create one to start tracking prices.',
      'Add a site first.', 'Loading…', 'No steps. Add a "Write the article" step to start.', 'No documents yet.',
    ];
    const shownEmptyTexts = async () => {
      const found = [];
      for (const text of EMPTY_TEXTS) if ((await page.getByText(text, { exact: true }).count()) > 0) found.push(text);
      return found;
    };
    // Opened while the core is away for the first time: no rows to keep, so the error, never a list's empty text.
    const FIRST_OPENED_AWAY = ['Learned rules', 'Pipeline'];

    await step('every list view loads its rows once', async () => {
      await callWithToken(program, 'save_category', { category: { site_id: siteId, name: 'Hondenvoeding', description: '' } });
      const [topicId] = writeDatabase(db, [["INSERT INTO topics (site_id, name) VALUES (?1, 'Puppy opvoeden')", [siteId]]]);
      const [clusterId] = writeDatabase(db, [
        ["INSERT INTO clusters (site_id, topic_id, name, slug) VALUES (?1, ?2, 'Puppy zorg', 'puppy-zorg')", [siteId, topicId]],
      ]);
      writeDatabase(db, [
        ["UPDATE briefs SET cluster_id = ?1, topic_id = ?2, scheduled_at = datetime('now', '+2 days') WHERE site_id = ?3", [clusterId, topicId, siteId]],
        ["INSERT INTO kr_sessions (site_id, seeds, status) VALUES (?1, '[\"puppy\"]', 'done')", [siteId]],
        ["INSERT INTO articles (site_id, title, slug, status, article_type) VALUES (?1, 'Airfryer review', 'airfryer-review', 'draft', 'product')", [siteId]],
        ["INSERT INTO style_documents (site_id, name, chunk_count, kind) VALUES (NULL, 'Prijslijst trimsalon', 3, 'knowledge')", []],
        ["INSERT INTO style_documents (site_id, name, chunk_count, kind, block_type) VALUES (NULL, 'Borstel na elke wandeling', 1, 'knowledge', 'tip')", []],
        ["INSERT INTO roast_scans (site_id, url, status, stage, pct) VALUES (?1, 'https://hondenblog-max.nl', 'done', 'done', 100)", [siteId]],
      ]);
      for (const [view, mark] of Object.entries(marks)) {
        if (FIRST_OPENED_AWAY.includes(view)) continue;
        await nav.getByRole('button', { name: view, exact: true }).click();
        assert(await eventually(async () => (await mark().count()) > 0), `${view} shows none of its rows`);
      }
      await nav.getByRole('button', { name: 'Dashboard', exact: true }).click();
    });

    await stopProgram(program);
    program = null;

    await step('every list view opened while the core is stopped keeps what it loaded, or shows the error; never an empty list', async () => {
      assert(await eventually(async () => (await banner.count()) === 1, 10_000), 'no connection banner while the core is stopped');
      for (const [view, mark] of Object.entries(marks)) {
        await nav.getByRole('button', { name: view, exact: true }).click();
        if (FIRST_OPENED_AWAY.includes(view)) {
          assert(await eventually(async () => (await page.locator('.error-state').count()) === 1, 10_000), `${view}, first opened while away, shows no error`);
        } else {
          assert(await eventually(async () => (await mark().count()) > 0, 5000), `${view} lost its rows while the app is away`);
          assert((await page.locator('.error-state').count()) === 0, `${view} shows only the error while the app is away`);
        }
        // A moment for a late answer that would swap the rows for an empty text.
        await sleep(300);
        const empty = await shownEmptyTexts();
        assert(empty.length === 0, `${view} shows "${empty.join('", "')}" while the app is away`);
      }
      for (const code of ['NL', 'ES']) {
        await page.locator('.sidebar-foot').getByRole('button', { name: code, exact: true }).click();
        const entries = { Topics: 3, 'Roast my website': 12, Pipeline: 14, Library: 16 };
        for (const [view, entry] of Object.entries(entries)) {
          await page.locator('nav[aria-label] .nav-item').nth(entry).click();
          await screenshotSizes(page, shots, `${view.toLowerCase().replace(/ /g, '-')}-core-away`);
        }
      }
      await page.locator('.sidebar-foot').getByRole('button', { name: 'EN', exact: true }).click();
      await nav.getByRole('button', { name: 'Dashboard', exact: true }).click();
    });

    await step('opened again with the core stopped, Sites and the queue keep their rows under the banner', async () => {
      assert(await eventually(async () => (await banner.count()) === 1, 10_000), 'no connection banner while the core is stopped');
      const banners = {
        EN: 'The app is not answering right now. The lists show what they last loaded; they reload once the app is back.',
        NL: 'De app antwoordt nu niet. De lijsten tonen wat ze het laatst laadden; ze laden opnieuw zodra de app terug is.',
        ES: 'La aplicación no responde ahora mismo. Las listas muestran lo último que cargaron; se recargan en cuanto la aplicación vuelva.',
      };
      for (const code of ['EN', 'NL', 'ES']) {
        await page.getByRole('button', { name: code, exact: true }).click();
        assert(await eventually(async () => (await banner.innerText()) === banners[code], 3000), `the banner in ${code} reads "${await banner.innerText()}"`);
        const items = page.locator('nav[aria-label] .nav-item');
        await items.nth(1).click(); // Sites
        assert(
          await eventually(async () => (await page.locator('[data-testid="site-card"]').count()) === 1, 10_000),
          `Sites shows no rows while the app is away (${code})`,
        );
        assert((await page.locator('.error-state').count()) === 0, `Sites shows only the error (${code})`);
        assert((await page.getByText('Hondenblog Max').count()) === 1, 'the site name is gone');
        await screenshotSizes(page, shots, 'sites-core-away');
        await items.nth(6).click(); // Content queue
        assert(
          await eventually(async () => (await page.locator('.queue-row').count()) === 3, 10_000),
          `the queue shows ${await page.locator('.queue-row').count()} rows while the app is away (${code})`,
        );
        assert((await page.locator('.error-state').count()) === 0, `the queue shows only the error (${code})`);
        await screenshotSizes(page, shots, 'queue-core-away');
        await items.nth(0).click();
      }
      await page.getByRole('button', { name: 'EN', exact: true }).click();
    });

    await step('opened again with the core stopped, the dashboard keeps its figures and says they are old', async () => {
      assert(await eventually(async () => (await banner.count()) === 1, 10_000), 'no connection banner while the core is stopped');
      await nav.getByRole('button', { name: 'Sites', exact: true }).click();
      await nav.getByRole('button', { name: 'Dashboard', exact: true }).click();
      assert(await eventually(async () => (await stale.count()) === 1, 10_000), 'the dashboard does not say its figures are old');
      const note = await stale.innerText();
      assert(/^These figures are from \d\d:\d\d; they could not be loaded again\.$/.test(note), `the note reads "${note}"`);
      assert((await tile('Connected sites').textContent()) === '1', 'the site count did not stay');
      assert((await tile('Queued').textContent()) === '3', 'the queued count did not stay');
      assert((await page.getByText('Get started:').count()) === 0, 'the first-start text shows while the core is away');
      for (const code of ['EN', 'NL', 'ES']) {
        await page.getByRole('button', { name: code, exact: true }).click();
        if (code !== 'EN') {
          const translated = await eventually(async () => !(await stale.innerText()).startsWith('These figures'), 3000);
          assert(translated, `the note is still English in ${code}`);
        }
        await screenshotSizes(page, shots, 'dashboard-core-away');
      }
      await page.getByRole('button', { name: 'EN', exact: true }).click();
    });

    await step('the core starts again on the same folder and port with a token of its own', async () => {
      program = startProgram(binary, dataDir, {}, port);
      await program.ready;
      assert(tokenOf(program) !== firstToken, 'the restarted core has the token of the run before');
      const old = await fetch(`${program.origin}/api/invoke/list_sites?wait=1`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${firstToken}` },
        body: '{}',
      });
      assert(old.status === 401, `the first run's token answered ${old.status}`);
      // The restarted core opens its page with its new token (here in another tab of the same
      // browser), which hands the token to the page that stayed open. What the page's stale
      // token met until then counts no further.
      await openAddressBeside(page, program);
      refused.length = 0;
      // Changed while the page was away, announced to nobody.
      await callWithToken(program, 'add_briefs', {
        siteId, lines: 'kattenbak schoonmaken', articleType: 'general', contentIntent: 'informational', schedule: false,
      });
    });

    await step('the open page reconnects by itself and loads the dashboard anew', async () => {
      assert(await eventually(async () => (await banner.count()) === 0, 40_000), 'the banner stayed after the core came back');
      assert(await eventually(async () => (await tile('Queued').textContent()) === '4', 10_000), `the dashboard shows ${await tile('Queued').textContent()} queued`);
      assert((await stale.count()) === 0, 'the note on old figures stayed');
      await screenshotSizes(page, shots, 'dashboard-core-back');
    });

    await step("the page's own calls work again without a refused request", async () => {
      const call = invoker(page);
      const sites = await call('list_sites', {});
      assert(sites.length === 1 && sites[0].name === 'Hondenblog Max', `list_sites answered ${JSON.stringify(sites)}`);
      assert(refused.length === 0, `refused requests: ${refused.join(', ')}`);
    });

    await step('every list view, open while the core is away, shows what the core holds once it is back, without a reload', async () => {
      const pipeline = await invoker(page)('get_pipeline', { kind: 'article', siteId: null });
      const steps = typeof pipeline.steps === 'string' ? JSON.parse(pipeline.steps) : pipeline.steps;
      assert(Array.isArray(steps) && steps.length > 0, `the pipeline has no steps: ${JSON.stringify(pipeline)}`);
      const extraStep = { ...steps[0], id: 'kept-while-away' };
      // Per view: a change made while the core is stopped, announced to nobody, and what shows it.
      const has = (locator) => async () => (await locator.count()) > 0;
      const threshold = page.getByLabel('Quality threshold (0-100)');
      const changes = {
        Categories: [["INSERT INTO categories (site_id, name, slug, description) VALUES (?1, 'Kattenvoeding', 'kattenvoeding', '')", [siteId]], has(page.getByText('Kattenvoeding', { exact: true }))],
        Clusters: [
          ["INSERT INTO clusters (site_id, name, slug) VALUES (?1, 'Kitten zorg', 'kitten-zorg')", [siteId]],
          has(page.locator('[data-cluster]', { hasText: 'Kitten zorg' })),
        ],
        'Content agenda': [
          ["UPDATE briefs SET title = 'Kattenbak zonder stank', scheduled_at = datetime('now', '+3 days') WHERE focus_keyword = 'kattenbak schoonmaken'", []],
          has(page.locator('.agenda-day [data-brief]', { hasText: 'Kattenbak zonder stank' })),
        ],
        'Keyword research': [
          ["INSERT INTO kr_sessions (site_id, seeds, status) VALUES (?1, '[\"kittenvoer\"]', 'done')", [siteId]],
          has(page.locator('[data-session]', { hasText: 'kittenvoer' })),
        ],
        Topics: [["INSERT INTO topics (site_id, name) VALUES (?1, 'Kitten opvoeden')", [siteId]], has(page.locator('[data-topic]', { hasText: 'Kitten opvoeden' }))],
        'Product pages': [
          ["INSERT INTO articles (site_id, title, slug, status, article_type) VALUES (?1, 'Kattenbak review', 'kattenbak-review', 'draft', 'product')", [siteId]],
          has(page.getByText('Kattenbak review', { exact: true })),
        ],
        Analytics: [["UPDATE sites SET name = 'Hondenblog Max en Mia' WHERE id = ?1", [siteId]], has(page.locator('select.an-site option', { hasText: 'Hondenblog Max en Mia' }))],
        'Learned rules': [
          ["INSERT INTO lessons (site_id, rule, status) VALUES (NULL, 'Begin met de vraag van de lezer.', 'active')", []],
          has(page.locator('.lr-rule-text', { hasText: 'Begin met de vraag van de lezer.' })),
        ],
        Pipeline: [
          [
            "INSERT OR REPLACE INTO pipelines (kind, site_id, steps) VALUES ('article', NULL, ?1)",
            [JSON.stringify([...steps, extraStep])],
          ],
          has(page.locator('[data-step="kept-while-away"]')),
        ],
        Sites: [["UPDATE sites SET domain = 'hondenblog-max.com' WHERE id = ?1", [siteId]], has(page.locator('[data-testid="site-card"]', { hasText: 'hondenblog-max.com' }))],
        'Content queue': [
          ["UPDATE briefs SET title = 'Kattenbak elke dag schoon' WHERE focus_keyword = 'kattenbak schoonmaken'", []],
          has(page.locator('.queue-row', { hasText: 'Kattenbak elke dag schoon' })),
        ],
        Settings: [
          ["INSERT OR REPLACE INTO settings (key, value) VALUES ('quality_threshold', '77')", []],
          async () => (await threshold.count()) === 1 && (await threshold.inputValue()) === '77',
        ],
      };
      // What shows that the view has loaded at all.
      const loaded = {
        ...marks,
        Sites: () => page.locator('[data-testid="site-card"]'),
        'Content queue': () => page.locator('.queue-row'),
      };
      for (const [view, [change, shows]] of Object.entries(changes)) {
        await nav.getByRole('button', { name: view, exact: true }).click();
        assert(await eventually(async () => (await loaded[view]().count()) > 0), `${view} shows none of its rows`);
        await sleep(300);
        assert(!(await shows()), `${view} shows the change before it is made`);
        const before = view === 'Settings' ? await threshold.inputValue() : '';
        await stopProgram(program);
        program = null;
        assert(await eventually(async () => (await banner.count()) === 1, 10_000), `no connection banner while the core is stopped (${view})`);
        assert((await loaded[view]().count()) > 0, `${view} lost its rows while the app is away`);
        if (view === 'Settings') assert((await threshold.inputValue()) === before, 'the settings changed while the app is away');
        writeDatabase(db, [change]);
        program = startProgram(binary, dataDir, {}, port);
        await program.ready;
        await openAddressBeside(page, program);
        assert(await eventually(async () => (await banner.count()) === 0, 40_000), `the banner stayed after the core came back (${view})`);
        assert(await eventually(shows, 10_000), `${view} does not show what changed while the app was away`);
      }
    });

    await step('the queue offers Resend only for a failed brief and says what it queued', async () => {
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ["UPDATE briefs SET status = 'failed', error = 'boom' WHERE title LIKE 'Puppy%' OR focus_keyword = 'puppy borstelen'", []],
      ]);
      await announceChange(page);
      await nav.getByRole('button', { name: 'Content queue', exact: true }).click();
      const rows = page.locator('.queue-row');
      assert(await eventually(async () => (await rows.count()) === 4), `the queue shows ${await rows.count()} rows`);
      const failedRow = rows.filter({ has: page.locator('.queue-row-error') });
      assert(await eventually(async () => (await failedRow.count()) === 1), 'no failed brief in the queue');
      const pendingRows = rows.filter({ hasNot: page.locator('.queue-row-error') });
      await pendingRows.nth(0).getByRole('checkbox').check();
      await pendingRows.nth(1).getByRole('checkbox').check();
      assert((await page.getByRole('button', { name: /^Resend/ }).count()) === 0, 'Resend is offered for briefs never written');
      await failedRow.getByRole('checkbox').check();
      const resend = page.getByRole('button', { name: 'Resend 1', exact: true });
      assert(await eventually(async () => (await resend.count()) === 1), 'Resend does not count the one failed brief');
      await screenshotSizes(page, shots, 'queue-resend');
      await resend.click();
      const note = page.locator('.note[role="status"]');
      assert(
        await eventually(async () => (await note.count()) === 1 && (await note.innerText()) === '✓ 1 brief queued for writing again.'),
        `the answer reads "${(await note.count()) ? await note.innerText() : ''}"`,
      );
      const call = invoker(page);
      const pending = await call('list_briefs', { status: 'pending', siteId: null, search: null });
      assert(pending.length === 4, `${pending.length} briefs are pending after the resend`);
    });

    await step('a connection test to an address that does not resolve is said in Dutch and Spanish, the technical text behind Show all', async () => {
      await nav.getByRole('button', { name: 'Sites', exact: true }).click();
      await page.locator('[data-testid="site-card"]').getByRole('button', { name: 'Edit', exact: true }).click();
      await page.getByRole('dialog').getByRole('tab').nth(1).click();
      await page.getByLabel('Address articles are sent to').fill('https://nowhere-qv.invalid/wp-json/quorvane/v1/article');
      await page.getByRole('button', { name: 'Test the connection', exact: true }).click();
      const owner = {
        EN: '✗ The connection failed: the address was not found (check the domain name and your internet connection)',
        NL: '✗ De verbinding is mislukt: het adres is niet gevonden (controleer de domeinnaam en je internetverbinding)',
        ES: '✗ La conexión ha fallado: no se encontró la dirección (comprueba el nombre de dominio y tu conexión a internet)',
      };
      const showAll = { EN: 'Show all', NL: 'Alles tonen', ES: 'Mostrar todo' };
      const dialog = page.getByRole('dialog');
      for (const code of ['EN', 'NL', 'ES']) {
        // The language switch of the sidebar, under the editor's layer.
        await page.locator('.sidebar-foot').getByRole('button', { name: code, exact: true }).dispatchEvent('click');
        // The answer to the owner's test is read out: an alert for a failure.
        const failure = dialog.locator('[role="alert"].error-text').filter({ hasText: owner[code].slice(2, 18) });
        const reads = async () => ((await failure.count()) === 1 ? await failure.innerText() : '');
        // The resolver of a machine without a network may take many seconds to give up.
        assert(await eventually(async () => (await reads()).startsWith(owner[code]), 45_000), `the failure reads "${await reads()}" in ${code}; the editor shows: ${(await dialog.innerText()).slice(0, 1500)}`);
        assert(!(await reads()).includes('could not resolve host'), `the technical text shows before Show all in ${code}`);
        await failure.getByRole('button', { name: showAll[code], exact: true }).click();
        assert(await eventually(async () => (await failure.locator('.technical-text').innerText()) === 'could not resolve host', 3000), `Show all does not show the technical text in ${code}`);
        await screenshotSizes(page, shots, 'site-editor-unresolved', { prepare: () => failure.scrollIntoViewIfNeeded() });
        await failure.getByRole('button', { name: { EN: 'Show less', NL: 'Minder tonen', ES: 'Mostrar menos' }[code], exact: true }).click();
      }
      await page.locator('.sidebar-foot').getByRole('button', { name: 'EN', exact: true }).dispatchEvent('click');
    });
  }),
);

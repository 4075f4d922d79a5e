#!/usr/bin/env node
// End-to-end check of the affiliate import in Debian's Chromium against the real program.
//
//   node affiliate.mjs path/to/quorvane path/to/affiliate_fake_networks [screenshot folder]
//
// Starts the fake of the ten affiliate networks and the program with QUORVANE_AFFILIATE_BASE
// pointing at it, on a fresh data folder and a free port. One site gets eBay credentials through
// the core; the assistant then saves and validates bol.com's credentials, searches bol.com,
// selects a product, makes one review brief, finds its eBay buy link and creates the brief,
// which must then be stored as a pending product brief. Every step of the assistant is
// photographed in English, Dutch and Spanish at 1280 × 820 and 960 × 640 into the screenshot
// folder (default screenshots/affiliate) as step-lang-width.png. Everything started is stopped
// and the data folder removed at the end, also when a check fails.

import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, checkNoProblems, eventually, launchChromium, runMain, runSteps, screenshotSizes, startFakeNetworks, startProgram, testArguments, endRun, openProgramPage } from './harness.mjs';

const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 150_000;

async function main() {
  const [binary, fakeBinary, shots] = testArguments('affiliate.mjs', ['quorvane', 'affiliate_fake_networks'], 'affiliate');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-affiliate-'));
  let program = null;
  let browser = null;
  let fake = null;
  const cleanUp = () => endRun({ browser, program, also: [() => fake?.stop()], folders: [dataDir] });

  await runSteps('e2e affiliate', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    await step('the networks fake and the program start', async () => {
      fake = startFakeNetworks(path.resolve(fakeBinary));
      process.env.QUORVANE_AFFILIATE_BASE = await fake.ready;
      program = startProgram(path.resolve(binary), dataDir);
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const { page, problems, invoke, nav } = await openProgramPage(browser, program, { skipWizard: true });
    const note = page.getByRole('status');
    const main = page.locator('.page-frame');
    const next = () => main.locator('.page-actions .btn-primary').click();

    const siteId = await invoke('save_site', {
      site: {
        name: 'Keukenhulp', domain: 'keukenhulp.nl', webhook_url: '', api_key: '', wordpress_url: '',
        serper_api_key: '', language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2,
        is_active: 1, total_posts_target: 100, excluded_days: '[]', settings: '{}',
      },
    });
    await invoke('affiliate_save_credentials', {
      siteId, provider: 'ebay', creds: { client_id: 'ebay-id', client_secret: 'ebay-secret' },
    });
    await invoke('affiliate_set_masterfeed', { siteId, provider: 'bolcom' });

    const shoot = (name) => screenshotSizes(page, shots, name, { fullPage: true });

    await step('credentials are saved and validated in step 1', async () => {
      await nav.getByRole('button', { name: 'Affiliate import' }).click();
      await main.getByText('Bol.com credentials').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await main.getByLabel('Client ID *').fill('bol-id');
      await main.getByLabel('Client Secret *').fill('bol-secret');
      assert((await main.getByLabel('Client Secret *').getAttribute('type')) === 'password', 'the secret is not masked');
      await main.getByRole('button', { name: 'Save', exact: true }).click();
      await eventually(async () => (await note.textContent()) === '✓ Credentials saved');
      await main.getByRole('button', { name: 'Validate' }).click();
      const valid = await eventually(async () => (await note.textContent()) === '✓ Credentials are valid');
      assert(valid, `validation answered ${await note.textContent()}`);
      // The form shows that a secret is saved, not the secret; saving it as shown keeps it.
      const shown = await main.getByLabel('Client Secret *').inputValue();
      assert(shown !== '' && !shown.includes('bol-secret'), `the form holds the secret: ${shown}`);
      await main.getByLabel('Client ID *').fill('bol-id');
      await main.getByRole('button', { name: 'Save', exact: true }).click();
      await eventually(async () => (await note.textContent()) === '✓ Credentials saved');
      await main.getByRole('button', { name: 'Validate' }).click();
      const kept = await eventually(async () => (await note.textContent()) === '✓ Credentials are valid');
      assert(kept, `after a save without the secret, validation answered ${await note.textContent()}`);
    });

    async function walk(language, create) {
      const entry = { en: 'Affiliate import', nl: 'Affiliate-import', es: 'Importación de afiliados' }[language];
      // Another view first, so the assistant starts again at step 1.
      await nav.getByRole('button').first().click();
      await nav.getByRole('button', { name: entry }).click();
      await main.locator('.aff-steps').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await main.locator('select').nth(1).waitFor();
      await eventually(async () => (await main.locator('input[type="password"]').count()) > 0);
      await shoot('1-credentials');
      await next();
      await main.locator('.aff-cat').nth(1).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await main.locator('.aff-search').fill('airfryer');
      await main.locator('.aff-search').press('Enter');
      await main.locator('.aff-product').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      await main.locator('.aff-product').first().click();
      await shoot('2-browse');
      await next();
      await shoot('3-group');
      await main.locator('.aff-choice').nth(1).click();
      await next();
      await main.locator('.aff-brief').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      await main.locator('.aff-brief .btn-secondary').click();
      const linked = await eventually(async () => (await main.locator('.aff-link').count()) === 1);
      assert(linked, 'the eBay buy link did not appear');
      assert((await main.locator('.aff-link').textContent()).includes('https://www.ebay.nl/itm/1'), 'the link shows another address');
      await shoot('4-review');
      await next();
      await shoot('5-confirm');
      if (create) {
        await main.locator('.page-actions .btn-primary').click();
        const done = await eventually(async () => (await note.textContent())?.startsWith('✓ 1 brief added') ?? false);
        assert(done, `creating answered ${await note.textContent()}`);
      }
    }

    await step('a product becomes a stored product brief with its eBay link', async () => {
      await walk('en', true);
      const briefs = await invoke('list_briefs', { status: null, siteId, search: null });
      assert(briefs.length === 1, `expected one brief, found ${briefs.length}`);
      const content = JSON.parse(briefs[0].brief_content);
      assert(briefs[0].article_type === 'product' && briefs[0].status === 'pending', 'the brief is no pending product brief');
      assert(content.affiliate_links['8710103974413']?.ebay?.url === 'https://www.ebay.nl/itm/1', 'the eBay offer was not stored');
      assert(content.source === 'affiliate_import' && content.masterfeed_provider === 'bolcom', 'the content lacks its source');
    });

    await step('every step has its screenshots in Dutch and Spanish', async () => {
      const side = page.getByRole('complementary');
      for (const language of ['nl', 'es']) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        await walk(language, false);
        await main.locator('.page-actions .btn-secondary').click();
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      console.log(`  screenshots in ${shots}`);
    });

    await checkNoProblems(step, problems);
  });
}

runMain(main);

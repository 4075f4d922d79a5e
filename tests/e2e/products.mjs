#!/usr/bin/env node
// End-to-end check of product pages and the price check in Debian's Chromium against the real
// program.
//
//   node products.mjs path/to/quorvane path/to/affiliate_fake_networks [screenshot folder]
//
// Starts the fake of the ten affiliate networks, a fake of the blog plugin's price route (which
// checks the request's signature with the site's secret) and the program, on a fresh data folder
// and free ports. Through the core: a site with bol.com and eBay credentials, a bol.com search,
// the eBay offer of the found product, and a product brief from both. The brief's article is then
// recorded as published on the site (publishing itself is not what this test is about), and the
// view's "Check prices now" must bring bol.com's new price to the site and into the article's
// price history, which the view shows. A note that shows follows a change of language. The view
// and its dialogs are photographed in English, Dutch and Spanish at 1280 × 820 and 960 × 640 into the screenshot folder (default
// screenshots/products). Everything started is stopped and the data folder removed at the end.
//
// Run inside tests/receivers/wordpress/harness.sh (QV_WP_URL and QV_WP_SECRET set), the price
// route is the blog plugin in a real WordPress instead: the article is a post made there, and the
// new price must arrive in the post's stored links.

import { execFile } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { assert, checkNoProblems, eventually, launchChromium, runMain, runSteps, screenshotSizes, startFakeNetworks, startProgram, testArguments, endRun, openProgramPage } from './harness.mjs';

const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 150_000;
const EAN = '8710103974413';
const REAL_WP = process.env.QV_WP_URL ?? '';
const SECRET = REAL_WP ? process.env.QV_WP_SECRET : 'site-secret-for-prices';
let POST_ID = '501';

/** Runs PHP code inside the harness's WordPress; its output. */
async function inWordPress(code) {
  const prelude = 'define("WP_USE_THEMES", false); require getenv("QV_WP_DIR") . "/wp-load.php";';
  const { stdout } = await promisify(execFile)('php', ['-r', prelude + code]);
  return stdout.trim();
}

/** The plugin's price route: a signed POST with the links of one post, recorded when valid. */
function startPriceRoute() {
  const received = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (piece) => (body += piece));
    request.on('end', () => {
      const expected = createHmac('sha256', SECRET).update(body).digest('hex');
      const route = `/wp-json/quorvane/v1/update-prices/${POST_ID}`;
      if (request.method !== 'POST' || request.url !== route) {
        response.writeHead(404, { 'Content-Type': 'application/json' });
        response.end('{"code":"rest_no_route"}');
        return;
      }
      if (request.headers['x-webhook-signature'] !== expected) {
        response.writeHead(401, { 'Content-Type': 'application/json' });
        response.end('{"code":"bad_signature"}');
        return;
      }
      received.push(JSON.parse(body));
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ success: true, post_id: Number(POST_ID), prices_updated: true }));
    });
  });
  const ready = new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`)),
  );
  return { server, received, ready };
}

async function main() {
  const [binary, fakeBinary, shots] = testArguments('products.mjs', ['quorvane', 'affiliate_fake_networks'], 'products');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-products-'));
  let program = null;
  let browser = null;
  let fake = null;
  const site = startPriceRoute();
  const cleanUp = () =>
    endRun({
      browser,
      program,
      also: [() => fake?.stop(), () => new Promise((resolve) => site.server.close(resolve))],
      folders: [dataDir],
    });

  await runSteps('e2e products', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    const siteAddress = REAL_WP || (await site.ready);
    if (REAL_WP)
      POST_ID = await inWordPress(
        "echo wp_insert_post(['post_title' => 'Airfryer review', 'post_status' => 'publish', 'post_content' => '<p>Airfryers</p>']);",
      );
    await step('the networks fake, the price route and the program start', async () => {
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

    let siteId = 0;
    let articleId = 0;
    await step('search, offers and a product brief through the core', async () => {
      siteId = await invoke('save_site', {
        site: {
          name: 'Keukenhulp', domain: 'keukenhulp.example', webhook_url: '', api_key: SECRET,
          wordpress_url: siteAddress, serper_api_key: '', language: 'nl', country: 'nl',
          min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1, total_posts_target: 100,
          excluded_days: '[]', settings: '{}',
        },
      });
      await invoke('affiliate_save_credentials', {
        siteId, provider: 'bolcom', creds: { client_id: 'bol-id', client_secret: 'bol-secret' },
      });
      await invoke('affiliate_save_credentials', {
        siteId, provider: 'ebay', creds: { client_id: 'ebay-id', client_secret: 'ebay-secret' },
      });
      const found = await invoke('affiliate_search', {
        siteId, provider: 'bolcom', query: 'airfryer', categoryId: null, page: 1, pageSize: 20,
      });
      const product = found.products.find((p) => p.ean === EAN);
      assert(product, 'the bol.com search found no fixture product');
      const offers = await invoke('affiliate_find_links', { siteId, ean: EAN, excludeProvider: 'bolcom' });
      assert(offers.ebay, `no eBay offer: ${JSON.stringify(offers)}`);
      const created = await invoke('affiliate_create_briefs', {
        siteId,
        provider: 'bolcom',
        briefs: [
          {
            title: 'Airfryer review',
            focus_keyword: 'airfryer review',
            secondary_keywords: [],
            products: [{ ...product, ean: EAN }],
            blog_category_id: null,
            writing_instructions: null,
            // The price the page was written with: bol.com has raised it since.
            affiliate_links: { [EAN]: { bolcom: { url: product.url, price: 119, currency: 'EUR' }, ebay: offers.ebay } },
          },
        ],
      });
      assert(created.created === 1, `created ${JSON.stringify(created)}`);
      const briefId = created.ids[0];
      // The brief's article, as publishing leaves it on the site.
      const sql =
        `INSERT INTO articles (site_id, brief_id, title, status, article_type, wordpress_post_id) ` +
        `VALUES (${siteId}, ${briefId}, 'Airfryer review', 'published', 'product', '${POST_ID}'); ` +
        `UPDATE briefs SET article_id=last_insert_rowid(), status='published' WHERE id=${briefId}; ` +
        `SELECT article_id FROM briefs WHERE id=${briefId};`;
      const { stdout } = await promisify(execFile)('sqlite3', ['-cmd', '.timeout 5000', path.join(dataDir, 'quorvane.db'), sql]);
      articleId = Number(stdout.trim());
      assert(articleId > 0, `no article: ${stdout}`);
    });

    const shoot = (name) => screenshotSizes(page, shots, name, { fullPage: true });

    await step('"Check prices now" sends the new price to the site and the view shows it', async () => {
      await page.reload({ waitUntil: 'load' });
      await nav.getByRole('button', { name: 'Product pages' }).click();
      await main.getByText('Airfryer review').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      await main.getByRole('button', { name: 'Check prices now' }).click();
      const done = await eventually(
        async () => (await note.textContent()) === '✓ Prices checked: 1 updated, 0 skipped, 0 failed',
      );
      assert(done, `the check answered ${await note.textContent()}`);
      let sent;
      if (REAL_WP) {
        const stored = await inWordPress(`echo get_post_meta(${POST_ID}, '_qv_affiliate_links', true);`);
        sent = JSON.parse(stored || '{}')[EAN];
        assert(sent, `the post holds no links: ${stored}`);
      } else {
        assert(site.received.length === 1, `the site received ${site.received.length} updates`);
        sent = site.received[0].affiliate_links[EAN];
      }
      assert(sent.bolcom.price === 129.99, `the site got bol.com at ${sent.bolcom.price}`);
      assert(sent.ebay.price === 99.95, `the site got eBay at ${sent.ebay.price}`);
      const history = await invoke('product_price_history', { articleId });
      const bol = history.find((row) => row.provider === 'bolcom');
      assert(history.length === 2 && bol?.price === 129.99, `history ${JSON.stringify(history)}`);
      const row = main.locator('tbody tr').first();
      await eventually(async () => (await row.textContent()).includes('History (2)'));
      assert((await row.locator('td').nth(2).textContent()) === '2', 'the tracked links are not 2');
      assert(!(await row.textContent()).includes('never'), 'the last check is not shown');
      await shoot('1-articles');
      await row.getByRole('button', { name: 'History (2)' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.locator('svg circle').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await dialog.textContent()).includes('EUR 129.99'), 'the dialog lacks the new price');
      await shoot('2-history');
      await dialog.getByRole('button', { name: 'Close' }).click();
    });

    await step('a product page is queued from the dialog', async () => {
      await main.getByRole('button', { name: '+ New product page' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByLabel('Page title').fill('Beste airfryers 2026');
      await dialog.getByLabel('Focus keyword').fill('beste airfryer');
      const names = dialog.locator('.chip-input input').nth(1);
      await names.fill('Philips XL');
      await names.press('Enter');
      await names.fill('Tefal Easy Fry');
      await names.press(',');
      await shoot('3-new-page');
      await dialog.getByRole('button', { name: 'Create' }).click();
      assert(await eventually(async () => (await note.textContent()) === '✓ Product page queued'), 'not queued');
      await main.locator('.products-queue').getByText('Beste airfryers 2026').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await shoot('4-queue');
    });

    await step('the view in Dutch and Spanish', async () => {
      const side = page.getByRole('complementary');
      const closeLabel = { nl: 'Sluiten', es: 'Cerrar' };
      // The note of the queued page still shows, and is said in the language switched to.
      const queuedNote = { nl: '✓ Productpagina in de wachtrij gezet', es: '✓ Página de producto en cola' };
      for (const language of ['nl', 'es']) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        await main.locator('tbody tr').first().waitFor();
        const translated = await eventually(async () => (await note.textContent()) === queuedNote[language]);
        assert(translated, `in ${language} the note reads ${await note.textContent()}`);
        await shoot('1-articles');
        await main.locator('tbody tr button').first().click();
        await page.getByRole('dialog').locator('svg circle').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
        await shoot('2-history');
        await page.getByRole('dialog').getByRole('button', { name: closeLabel[language] }).click();
        await main.locator('.page-actions .btn-primary').click();
        await shoot('3-new-page');
        await page.getByRole('dialog').getByRole('button', { name: closeLabel[language] }).click();
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      console.log(`  screenshots in ${shots}`);
    });

    await checkNoProblems(step, problems);
  });
}

runMain(main);

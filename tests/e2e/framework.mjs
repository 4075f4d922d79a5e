// framework.mjs <quorvane binary> [screenshot folder]: the framework road in Chromium against real
// applications made from Debian's framework with the package (the receiver tests' make_app.sh),
// each set up as real hosts are: APP_URL left at http://localhost, no route for the posts, the
// array cache store, another secret, a proxy that drops the signature headers, a blog of the
// host's own under /blog. The connection check, each refusal and the note after a publication
// reach the owner as their own sentences in English, Dutch and Spanish; the wizard, the site
// editor and the guide never call the package a plugin. Every server started here is stopped on
// exit, also on failure.

import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { mkdtemp } from 'node:fs/promises';
import { createServer, request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  assert,
  endRun,
  eventually,
  freePort,
  launchChromium,
  openProgramPage,
  runSteps,
  screenshotSizes,
  sleep,
  startProgram,
  testArguments,
  writeDatabase,
} from './harness.mjs';
import { frameworkSite, signedIngest } from '../receivers/laravel/program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const receiverTests = path.resolve(here, '../receivers/laravel');
const packageDir = path.resolve(here, '../../receivers/laravel');
const [binary, shots] = testArguments('framework.mjs', ['quorvane'], 'framework');
const SECRET = `framework-secret-${Date.now()}`;
const LANGUAGES = ['en', 'nl', 'es'];
const PLUGIN = /plug-?in/i;

/** A framework application in `dir` at `url` (its APP_URL), with the package and its tables. */
function makeApp(dir, url, { overlay = '', permalink = '' } = {}) {
  mkdirSync(dir, { recursive: true });
  const env = { ...process.env, QUORVANE_INGEST_SECRET: SECRET };
  if (permalink) env.QUORVANE_PERMALINK = permalink;
  else delete env.QUORVANE_PERMALINK;
  const made = spawnSync('bash', [path.join(receiverTests, 'make_app.sh'), dir, packageDir, url, overlay], { env, encoding: 'utf8' });
  assert(made.status === 0, `make_app.sh failed: ${made.stderr}`);
}

/** `php -S` serving the application on `port`, in a process group of its own (its workers too). */
async function serveApp(dir, port, servers) {
  const child = spawn('php', ['-S', `127.0.0.1:${port}`, '-t', path.join(dir, 'public'), path.join(dir, 'public', 'index.php')], {
    env: { ...process.env, PHP_CLI_SERVER_WORKERS: '2' },
    stdio: 'ignore',
    detached: true,
  });
  servers.push(child);
  const up = await eventually(async () => {
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      return true;
    } catch {
      return false;
    }
  }, 15_000);
  assert(up, `the application on ${port} did not start`);
}

/** A proxy in front of `target` that drops the X-Quorvane-* headers, as some security rules do. */
async function strippingProxy(target) {
  const server = createServer((incoming, outgoing) => {
    const headers = Object.fromEntries(Object.entries(incoming.headers).filter(([name]) => !name.startsWith('x-quorvane-')));
    const forwarded = httpRequest(`${target}${incoming.url}`, { method: incoming.method, headers }, (answer) => {
      outgoing.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(outgoing);
    });
    forwarded.on('error', () => outgoing.writeHead(502).end());
    incoming.pipe(forwarded);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

async function main() {
  const work = await mkdtemp(path.join(tmpdir(), 'qv-e2e-framework-'));
  const dataDir = path.join(work, 'data');
  mkdirSync(shots, { recursive: true });
  const servers = [];
  let proxy = null;
  let program = null;
  let browser = null;
  const cleanUp = () =>
    endRun({
      browser,
      program,
      also: [
        async () => proxy?.close(),
        async () => {
          for (const child of servers) {
            try {
              process.kill(-child.pid, 'SIGTERM');
            } catch {
              // Already gone.
            }
          }
        },
      ],
      folders: [work],
    });

  await runSteps('e2e framework', { timeoutMs: 290_000, cleanUp }, async (step) => {
    const apps = {};
    await step('five framework applications set up as real hosts are, and a proxy', async () => {
      const at = async (name, url, options = {}) => {
        const port = await freePort();
        const dir = path.join(work, name);
        makeApp(dir, url === 'self' ? `http://127.0.0.1:${port}` : url, options);
        apps[name] = { dir, port, base: `http://127.0.0.1:${port}` };
        return apps[name];
      };
      await at('plain', 'self');
      await at('localhost', 'http://localhost');
      const noRoute = await at('noroute', 'self');
      // The package stores the posts; this application never added the route that shows them.
      writeFileSync(path.join(noRoute.dir, 'routes', 'web.php'), '<?php\n');
      const array = await at('array', 'self');
      appendFileSync(path.join(array.dir, '.env'), 'CACHE_DRIVER=array\n');
      const ownBlog = await at('ownblog', 'self', { overlay: path.join(receiverTests, 'own_blog'), permalink: '{APP_URL}/blog/{slug}' });
      const seeded = spawnSync('php', ['-r', `$db = new PDO('sqlite:' . $argv[1]); $db->exec("INSERT INTO posts (title, slug, content, created_at, updated_at) VALUES ('Our opening hours', 'opening-hours', '<p>Mon-Fri 9-17.</p>', datetime('now'), datetime('now'))");`, path.join(ownBlog.dir, 'database', 'site.sqlite')], { encoding: 'utf8' });
      assert(seeded.status === 0, `the host's post was not made: ${seeded.stderr}`);
      for (const app of Object.values(apps)) await serveApp(app.dir, app.port, servers);
      proxy = await strippingProxy(apps.plain.base);
      // A post the program never sent holds a slug on the plain site.
      const taken = await signedIngest(`${apps.plain.base}/quorvane/ingest`, SECRET, { article_id: 900000, title: 'Taken elsewhere', body: '<p>Other.</p>', handle: 'taken-slug' });
      assert(taken.status === 201, `the other post was not stored: ${JSON.stringify(taken)}`);
    });

    program = startProgram(path.resolve(binary), dataDir);
    await program.ready;
    browser = await launchChromium();
    const { page, invoke, nav } = await openProgramPage(browser, program);
    const db = path.join(dataDir, 'quorvane.db');
    const sites = {};
    const articles = {};
    const article = (site, title, slug) =>
      writeDatabase(db, [[
        "INSERT INTO articles (site_id, title, slug, content, focus_keyword, article_type, status) VALUES (?1, ?2, ?3, '<p>Good shoes last.</p>', 'shoes', 'cluster', 'approved')",
        [site, title, slug],
      ]])[0];
    const setLanguage = async (language) => {
      await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
      await page.reload({ waitUntil: 'load' });
    };
    const site = (name, base, key = SECRET) =>
      frameworkSite(name, `${name.toLowerCase().replace(/[^a-z]+/g, '-')}.test`, `${base}/quorvane/ingest`, key);
    const publishError = (id) => invoke('publish_article', { id }).then(() => null, (error) => String(error.message));

    await step('the sites and their articles', async () => {
      sites.plain = await invoke('save_site', { site: site('Shoe shop', apps.plain.base) });
      sites.localhost = await invoke('save_site', { site: site('Shop on localhost', apps.localhost.base) });
      sites.noroute = await invoke('save_site', { site: site('Shop without a route', apps.noroute.base) });
      sites.array = await invoke('save_site', { site: site('Shop with an array cache', apps.array.base) });
      sites.ownblog = await invoke('save_site', { site: site('Shop with its own blog', apps.ownblog.base) });
      sites.proxy = await invoke('save_site', { site: site('Shop behind a proxy', proxy.base) });
      sites.wrong = await invoke('save_site', { site: site('Shop with another secret', apps.plain.base, 'another-secret-of-this-app') });
      articles.wrong = article(sites.wrong, 'Trail shoes for mud', 'trail-shoes-for-mud');
      articles.taken = article(sites.plain, 'A slug held by another post', 'taken-slug');
      articles.array = article(sites.array, 'Shoes for wet days', 'shoes-for-wet-days');
      articles.proxy = article(sites.proxy, 'Shoes for long walks', 'shoes-for-long-walks');
      articles.ownblog = article(sites.ownblog, 'Opening hours over the holidays', 'opening-hours');
      articles.invalid = article(sites.plain, `A title far too long ${'x'.repeat(500)}`, 'a-title-far-too-long');
      articles.noroute = article(sites.noroute, 'Running shoes that last', 'running-shoes-that-last');
      articles.localhost = article(sites.localhost, 'Shoes on localhost', 'shoes-on-localhost');
    });

    await step('APP_URL left at http://localhost: the check refuses with the sentence that names it', async () => {
      const refused = await invoke('test_site', { id: sites.localhost }).then(() => null, (error) => String(error.message));
      const expected = `The website builds every picture, internal link and canonical address of its posts from APP_URL, which holds http://localhost: that is not this site's host (127.0.0.1:${apps.localhost.port}). Set APP_URL in the application's .env to the site's public address (${apps.localhost.base}), then test again.`;
      assert(refused?.includes(expected), `the check answered ${refused}`);
      // The same application with its public address passes.
      assert((await invoke('test_site', { id: sites.plain })) === null, 'the plain site does not pass the check');
    });

    await step('the wizard connects a Laravel site: a package, its route and the APP_URL refusal, in three languages', async () => {
      await invoke('save_settings', { values: { anthropic_api_key: 'sk-ant-e2e', onboarding_done: '', wizard_progress: JSON.stringify({ step: 'plugin', siteId: sites.localhost }) } });
      const expected = {
        en: ['Download the Laravel package', 'Add the route below to routes/web.php', 'which holds http://localhost: that is not this site\'s host'],
        nl: ['Download het Laravel-pakket', 'Zet de route hieronder in routes/web.php', 'en daarin staat http://localhost: dat is niet de host van deze site'],
        es: ['Descarga el paquete de Laravel', 'Añade la ruta de abajo a routes/web.php', 'que contiene http://localhost: ese no es el host de este sitio'],
      };
      for (const language of LANGUAGES) {
        await setLanguage(language);
        const card = page.locator('.wizard-card');
        await card.getByRole('heading', { level: 1 }).waitFor({ timeout: 15_000 });
        await card.locator('.code-block').first().waitFor({ timeout: 15_000 });
        const before = await card.innerText();
        for (const part of expected[language].slice(0, 2)) assert(before.includes(part), `${language}: the wizard does not say "${part}":\n${before}`);
        assert(before.includes("Route::get('/blog/{category}/{slug}'"), `${language}: the wizard shows no route to copy`);
        assert(!PLUGIN.test(before), `${language}: the wizard's framework steps say plugin:\n${before}`);
        await screenshotSizes(page, shots, 'wizard-framework-steps', { fullPage: true });
        await card.getByRole('button', { name: /^(Check connection|Verbinding controleren|Comprobar conexión)$/ }).click();
        const alert = card.getByRole('alert');
        await alert.waitFor({ timeout: 20_000 });
        const said = await alert.innerText();
        assert(said.includes(expected[language][2]) && said.includes('APP_URL'), `${language}: the check's result reads ${said}`);
        assert(!PLUGIN.test(await card.innerText()), `${language}: the refused check says plugin`);
        await screenshotSizes(page, shots, 'wizard-framework-app-url', { prepare: () => alert.scrollIntoViewIfNeeded() });
      }
      await invoke('save_settings', { values: { onboarding_done: '1', wizard_progress: '' } });
      await setLanguage('en');
    });

    await step('each refusal of the package reaches the editor as its own sentence in three languages', async () => {
      for (const id of [articles.wrong, articles.taken, articles.array, articles.proxy, articles.ownblog, articles.invalid]) {
        const refused = await publishError(id);
        assert(refused !== null, `article ${id} was published`);
        assert((await invoke('get_article', { id })).status !== 'published', `article ${id} is recorded as published`);
      }
      const cases = [
        [articles.wrong, {
          en: "The website's QUORVANE_INGEST_SECRET differs from this site's secret in Quorvane, so it refused the request.",
          nl: 'De QUORVANE_INGEST_SECRET van de website verschilt van het geheim van deze site in Quorvane',
          es: 'El QUORVANE_INGEST_SECRET del sitio web no coincide con el secreto de este sitio en Quorvane',
        }],
        [articles.taken, {
          en: 'The slug "taken-slug" is already used on the website by another post. Choose another slug and publish again.',
          nl: 'De slug "taken-slug" wordt op de website al door een ander bericht gebruikt',
          es: 'El slug "taken-slug" ya lo usa otra entrada en el sitio web',
        }],
        [articles.array, {
          en: "The website's cache keeps nothing from one request to the next (the array or null store)",
          nl: 'De cache van de website bewaart niets van het ene verzoek tot het volgende',
          es: 'La caché del sitio web no guarda nada de una petición a la siguiente',
        }],
        [articles.proxy, {
          en: 'The website received the request without its time stamp and signature (X-Quorvane-Timestamp, X-Quorvane-Nonce, X-Quorvane-Signature)',
          nl: 'De website kreeg het verzoek zonder tijdstempel en handtekening',
          es: 'El sitio web recibió la petición sin su marca de tiempo ni su firma',
        }],
        [articles.ownblog, {
          en: `The address ${apps.ownblog.base}/blog/opening-hours already shows a post of the site's own blog, so the article was not stored.`,
          nl: `Het adres ${apps.ownblog.base}/blog/opening-hours toont al een bericht van het eigen blog van de site`,
          es: `La dirección ${apps.ownblog.base}/blog/opening-hours ya muestra una entrada del blog propio del sitio`,
        }],
        // A receiver's JSON error is said by its message, never as the JSON itself.
        [articles.invalid, {
          en: 'Site answered 422 Unprocessable Entity: The title must not be greater than 500 characters.',
          nl: 'De site antwoordde 422 Unprocessable Entity: The title must not be greater than 500 characters.',
          es: 'El sitio respondió 422 Unprocessable Entity: The title must not be greater than 500 characters.',
        }],
      ];
      const english = Object.fromEntries(cases.map(([id, texts]) => [id, texts.en]));
      for (const language of LANGUAGES) {
        await setLanguage(language);
        for (const [id, texts] of cases) {
          await page.reload({ waitUntil: 'load' });
          await nav.getByRole('button').nth(await articlesIndex(nav)).click();
          await page.locator(`[data-article="${id}"]`).getByRole('button').filter({ hasText: /^(Open|Openen|Abrir)$/ }).click();
          const note = page.getByTestId('publish-note');
          await note.waitFor({ timeout: 15_000 });
          const text = await note.innerText();
          assert(text.includes(texts[language]), `${language}, article ${id}: the note reads ${text}`);
          assert(!text.includes('{"'), `${language}, article ${id}: the note holds raw JSON: ${text}`);
          if (language !== 'en' && id !== articles.invalid) assert(!text.includes(english[id]), `${language}, article ${id}: the note is in English: ${text}`);
          if ([articles.ownblog, articles.array, articles.wrong].includes(id)) {
            assert(text.includes('config:cache'), `${language}, article ${id}: the note does not say what a cached configuration needs: ${text}`);
          }
          if (id === articles.ownblog) assert(text.includes('QUORVANE_PERMALINK="{APP_URL}/news/{category}/{slug}"'), `${language}: the way out is lost: ${text}`);
          if (id === articles.wrong) await screenshotSizes(page, shots, 'editor-framework-refusal', { prepare: () => note.scrollIntoViewIfNeeded() });
        }
      }
      await setLanguage('en');
    });

    await step('a post the site has no route for: published, and the editor says the site shows nothing there, with the route', async () => {
      const answer = await invoke('publish_article', { id: articles.noroute });
      const stored = await invoke('get_article', { id: articles.noroute });
      assert(stored.status === 'published' && stored.wordpress_url === `${apps.noroute.base}/blog/running-shoes-that-last`, `the article is ${JSON.stringify({ status: stored.status, url: stored.wordpress_url })}`);
      assert(answer.includes(`The post is stored on the website, but its address ${stored.wordpress_url} answered 404 Not Found: the application shows nothing there yet.`), `the publication answered ${answer}`);
      // The same post at a site with the route answers with the post: no note.
      const shown = await invoke('publish_article', { id: articles.localhost });
      assert(shown.includes('The post is stored, but the website builds its pictures, links and canonical address from APP_URL, which holds http://localhost'), `the localhost publication answered ${shown}`);
      assert(!shown.includes('shows nothing there yet'), 'the post on another host was looked up');
      await page.reload({ waitUntil: 'load' });
      await nav.getByRole('button').nth(await articlesIndex(nav)).click();
      await page.locator(`[data-article="${articles.noroute}"]`).getByRole('button', { name: 'Open' }).click();
      await page.getByRole('button', { name: 'Publish', exact: true }).click();
      const box = page.getByTestId('post-address-note');
      await box.waitFor({ timeout: 20_000 });
      const expected = {
        en: 'answered 404 Not Found: the application shows nothing there yet.',
        nl: 'antwoordde 404 Not Found: de applicatie toont daar nog niets.',
        es: 'respondió 404 Not Found: la aplicación aún no muestra nada ahí.',
      };
      for (const language of LANGUAGES) {
        await page.locator('.lang-switch button', { hasText: language.toUpperCase() }).click();
        await sleep(200);
        const text = await box.innerText();
        assert(text.includes(expected[language]), `${language}: the note reads ${text}`);
        assert(text.includes("Route::get('/blog/{category}/{slug}'") && text.includes('BlogPost::query()'), `${language}: no route to copy under the note`);
        assert(await box.getByRole('alert').count() === 1, `${language}: the note is not announced`);
        await screenshotSizes(page, shots, 'editor-framework-no-route', { prepare: () => box.scrollIntoViewIfNeeded() });
      }
      await page.locator('.lang-switch button', { hasText: 'EN' }).click();
    });

    await step('the site editor and the guide call the framework receiver a package in three languages', async () => {
      for (const language of LANGUAGES) {
        await setLanguage(language);
        await nav.getByRole('button').nth(await viewIndex(nav, /^(Sites|Sitios)$/)).click();
        await page.getByTestId('site-card').filter({ hasText: 'Shoe shop' }).getByRole('button').first().click();
        const editor = page.getByRole('dialog');
        await editor.getByRole('tab').nth(1).click();
        const address = editor.getByLabel(/^(Address articles are sent to|Adres waar artikelen naartoe gaan|Dirección a la que se envían los artículos)/);
        await address.waitFor({ timeout: 15_000 });
        const connect = await editor.innerText();
        assert(connect.includes('/quorvane/ingest'), `${language}: the site editor's connect tab reads ${connect.slice(0, 300)}`);
        assert(!PLUGIN.test(connect), `${language}: the site editor says plugin on a Laravel site:\n${connect}`);
        await screenshotSizes(page, shots, 'site-editor-framework-connect', { prepare: () => address.scrollIntoViewIfNeeded() });
        await page.keyboard.press('Escape');
        await editor.waitFor({ state: 'detached', timeout: 15_000 });
        await nav.getByRole('button').nth(await viewIndex(nav, /^(Integrations|Integraties|Integraciones)$/)).click();
        await page.getByRole('tab', { name: 'Laravel', exact: true }).click();
        const guide = await page.locator('.guide').innerText();
        assert(guide.includes('APP_URL') && guide.includes('config:cache'), `${language}: the guide does not name APP_URL and config:cache`);
        assert(!PLUGIN.test(guide), `${language}: the Laravel guide says plugin:\n${guide}`);
        await screenshotSizes(page, shots, 'guide-framework-env', { prepare: () => page.locator('.guide-step').nth(1).scrollIntoViewIfNeeded() });
        await screenshotSizes(page, shots, 'guide-framework-connect', { prepare: () => page.locator('.guide-step').nth(4).scrollIntoViewIfNeeded() });
      }
      await setLanguage('en');
    });
  });
}

/** The index of the sidebar's view whose label matches `name`. */
async function viewIndex(nav, name) {
  const labels = await nav.getByRole('button').allInnerTexts();
  const index = labels.findIndex((label) => name.test(label.replace(/\u00ad/g, '').trim()));
  assert(index >= 0, `no view ${name} in ${labels.join(', ')}`);
  return index;
}

const articlesIndex = (nav) => viewIndex(nav, /^(Articles|Artikelen|Artículos)$/);

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

#!/usr/bin/env node
// End-to-end check of translations and the site export in Debian's Chromium against the real
// program.
//
//   node exports.mjs path/to/quorvane [screenshot folder]
//
// Starts the program on a fresh data folder and any free port, with a home folder of its own
// whose XDG user-dirs name the Desktop "Bureaublad". A fake model provider (Anthropic's messages
// format) and a fake blog-plugin receiver run on 127.0.0.1. A site gets two language versions,
// "en" with the receiver's address and a secret, "de" without an address and "fr" at a site that
// answers with its home page (as WordPress with Plain permalinks does); an article is written
// straight into the database, since articles only come from writing runs. "Translate now" in the
// article editor starts the run; the translations box shows "EN done", "DE failed — Target site
// URL is missing" and FR failed with the sentence that names the plugin's other address once the
// run has ended, without opening the article again, and the sentences in the owner's language.
// The receiver must have got one signed POST. export_site_zip then writes the site's
// archive to the Desktop folder, which zipinfo lists.
//
// Screenshots of the article editor's translations box and of the site editor's translations
// step in English, Dutch and Spanish at 1280 × 820 and 960 × 640 go to the screenshot folder
// (default screenshots/exports). The program, the fakes and the folders are removed at the end,
// also when a check fails.

import { spawnSync } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, checkNoProblems, eventually, fakeJsonServer, fakeServer, launchChromium, runMain, runSteps, screenshotSizes, startProgram, testArguments, writeDatabase, endRun, openProgramPage } from './harness.mjs';

const WAIT_TIMEOUT_MS = 15_000;
const WHOLE_RUN_TIMEOUT_MS = 150_000;
const LANGUAGES = ['en', 'nl', 'es'];
const SECRET = 'e2e-version-secret';
// The row of the version whose site answered with its home page, in each language.
const NOT_THE_PLUGIN = {
  en: "The language site answered with a page of its own instead of the Quorvane plugin, so the translation did not reach the plugin. If WordPress on that site uses Plain permalinks, enter the address that its plugin's settings page shows (it ends in index.php?rest_route=/quorvane/v1/article) as the Plugin webhook URL of this language version (site settings, Translations), then translate again.",
  nl: 'De taalsite antwoordde met een eigen pagina in plaats van de Quorvane-plugin, dus de vertaling kwam niet bij de plugin aan.',
  es: 'El sitio del idioma respondió con una página propia en lugar del plugin de Quorvane, así que la traducción no llegó al plugin.',
};

const TRANSLATION = {
  title: 'How to choose running shoes',
  content: '<h2>Fit</h2><p>Try them on in the afternoon.</p>',
  excerpt: 'Choosing shoes',
  meta_title: 'Choose running shoes',
  meta_description: 'How to choose running shoes that fit.',
  slug: 'choose-running-shoes',
  focus_keyword: 'running shoes',
  faq_items: [{ question: 'How often?', answer: 'Every 800 km.' }],
};

async function main() {
  const [binary, shots] = testArguments('exports.mjs', ['quorvane'], 'exports');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-exports-'));
  const home = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-home-'));
  const desktop = path.join(home, 'Bureaublad');
  let program = null;
  let browser = null;
  const model = await fakeJsonServer(() => [200, { content: [{ type: 'text', text: JSON.stringify(TRANSLATION) }] }]);
  const receiver = await fakeJsonServer(() => [201, { success: true, post_id: 17, data: { link: 'https://shoes.example/en/choose' } }]);
  const homePage = await fakeServer(() => [200, 'text/html; charset=UTF-8', '<!DOCTYPE html><html><head><title>Shoes in French</title></head><body><p>Bonjour !</p></body></html>']);
  const cleanUp = () =>
    endRun({ browser, program, also: [() => model.close(), () => receiver.close(), () => homePage.close()], folders: [dataDir, home] });

  await runSteps('e2e exports', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    await step('the program starts with a home folder whose user-dirs name the Desktop', async () => {
      await mkdir(path.join(home, '.config'), { recursive: true });
      await writeFile(path.join(home, '.config', 'user-dirs.dirs'), 'XDG_DESKTOP_DIR="$HOME/Bureaublad"\n');
      program = startProgram(path.resolve(binary), dataDir, {
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        QUORVANE_ANTHROPIC_BASE: model.base,
        QUORVANE_OPENAI_BASE: model.base,
      });
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const { page, problems, invoke, nav } = await openProgramPage(browser, program, { skipWizard: true });
    const side = page.getByRole('complementary');
    const box = page.getByTestId('translations-box');
    await page.getByRole('heading', { level: 1 }).waitFor({ timeout: WAIT_TIMEOUT_MS });
    await invoke('save_settings', { values: { anthropic_api_key: 'sk-ant-e2e', anthropic_base_url: model.base } });
    const versions = [
      { language: 'en', url: `${receiver.base}/wp-json/quorvane/v1/article`, token: SECRET },
      { language: 'de', url: '', token: '' },
      { language: 'fr', url: `${homePage.base}/wp-json/quorvane/v1/article`, token: SECRET },
    ];
    const siteId = await invoke('save_site', {
      site: {
        name: 'Best Shoes', domain: 'shoes.example', webhook_url: '', api_key: '', wordpress_url: '',
        serper_api_key: '', language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 1,
        is_active: 1, total_posts_target: null, excluded_days: '[]',
        settings: JSON.stringify({ language_versions: versions }),
      },
    });
    writeDatabase(path.join(dataDir, 'quorvane.db'), [
      [
        "INSERT INTO articles (id, site_id, title, slug, content, focus_keyword, status, quality_score) VALUES (12, ?, 'Hardloopschoenen kiezen', 'best-shoes', '<p>Kies [INTERNAL_LINK: goede schoenen | Schoenen] op maat.</p>', 'hardloopschoenen', 'published', 86.5)",
        [siteId],
      ],
      ["INSERT INTO articles (id, site_id, title, slug, status) VALUES (13, ?, 'Zonder slug', '', 'draft')", [siteId]],
    ]);

    await step('"Translate now" creates the translation rows and the editor shows them', async () => {
      await nav.getByRole('button', { name: 'Articles' }).click();
      await page.locator('.card', { hasText: 'Hardloopschoenen kiezen' }).getByRole('button', { name: 'Open' }).click();
      await page.getByRole('heading', { name: 'Edit article', level: 1 }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await box.getByText('No translations yet. Add language versions in the site settings.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await box.getByRole('button', { name: 'Translate now' }).click();
      await page.getByText('Translating in the background…').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const shown = await eventually(async () => {
        const text = (await box.textContent()) ?? '';
        return text.includes('DE failed — Target site URL is missing') && text.includes('EN done') && text.includes(`FR failed — ${NOT_THE_PLUGIN.en}`);
      });
      assert(shown, `the translations box shows: ${await box.textContent()}`);
      const rows = await invoke('list_translations', { articleId: 12 });
      assert(rows.map((r) => r.language).join(',') === 'de,en,fr', `rows ${JSON.stringify(rows)}`);
      assert(rows[2].status === 'failed' && rows[2].error === NOT_THE_PLUGIN.en && rows[2].url === null, `fr row ${JSON.stringify(rows[2])}`);
      assert(rows[1].status === 'done' && rows[1].url === 'https://shoes.example/en/choose', `en row ${JSON.stringify(rows[1])}`);
      assert(rows[0].status === 'failed' && rows[0].error === 'Target site URL is missing', `de row ${JSON.stringify(rows[0])}`);
    });

    await step('the version received one signed POST and the model one call', async () => {
      assert(receiver.requests.length === 1, `the receiver got ${receiver.requests.length} requests`);
      const [sent] = receiver.requests;
      assert(sent.method === 'POST' && sent.url === '/wp-json/quorvane/v1/article', `${sent.method} ${sent.url}`);
      assert(sent.headers.authorization === undefined, `the secret itself went along: ${sent.headers.authorization}`);
      const signature = createHmac('sha256', SECRET).update(sent.body).digest('hex');
      assert(sent.headers['x-webhook-signature'] === signature, 'the signature does not match the body');
      const body = JSON.parse(sent.body);
      assert(Object.keys(body).join(',') ===
        'article_type,content,excerpt,faq_items,featured_image,focus_keyword,meta_description,meta_title,slug,status,title',
        `body keys ${Object.keys(body)}`);
      assert(sent.body === JSON.stringify(body), 'the body is not compact JSON');
      assert(body.title === TRANSLATION.title && body.status === 'publish' && body.article_type === 'informational', sent.body);
      // One call per version with an address; the home page got the other translation.
      assert(model.requests.length === 2 && homePage.requests.length === 1, `the model got ${model.requests.length} calls`);
    });

    await step('the site export lands on the XDG Desktop with its entries as zipinfo lists them', async () => {
      const file = await invoke('export_site_zip', { siteId });
      assert(path.dirname(file) === desktop && /^quorvane-best-shoes-\d{8}-\d{4}\.zip$/.test(path.basename(file)), `written to ${file}`);
      const names = spawnSync('zipinfo', ['-1', file], { encoding: 'utf8' });
      assert(names.stdout.trim().split('\n').join(',') === 'articles/best-shoes-12.html,articles/-13.html,articles.csv', `entries ${names.stdout}`);
      const long = spawnSync('zipinfo', [file], { encoding: 'utf8' }).stdout.split('\n').filter((l) => l.includes('articles'));
      assert(long.length === 3 && long.every((l) => /^-rw-r--r-- .* unx .* defN 80-Jan-01 00:00 articles/.test(l)), `zipinfo:\n${long.join('\n')}`);
      const page12 = spawnSync('unzip', ['-p', file, 'articles/best-shoes-12.html'], { encoding: 'utf8' }).stdout;
      assert(page12.includes('<p>Kies <strong>goede schoenen</strong> op maat.</p>'), page12);
      const csv = spawnSync('unzip', ['-p', file, 'articles.csv'], { encoding: 'utf8' }).stdout;
      assert(csv.startsWith('\uFEFFid,file,title') && csv.includes('\n12,"articles/best-shoes-12.html","Hardloopschoenen kiezen"') && csv.includes(',86.5,'), csv);
    });

    const screenshotAll = (name, prepare) => screenshotSizes(page, shots, name, { pauseMs: 150, prepare });

    // The navigation entries and buttons the screenshots go through, as each language names them.
    const WORDS = {
      en: { sites: 'Sites', articles: 'Articles', edit: 'Edit', open: 'Open' },
      nl: { sites: 'Sites', articles: 'Artikelen', edit: 'Bewerken', open: 'Openen' },
      es: { sites: 'Sitios', articles: 'Artículos', edit: 'Editar', open: 'Abrir' },
    };
    await step('screenshots of the translations box and the translations step in three languages', async () => {
      for (const language of LANGUAGES) {
        const words = WORDS[language];
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        if ((await box.count()) === 0) {
          await nav.getByRole('button', { name: words.articles }).click();
          await page.locator('.card', { hasText: 'Hardloopschoenen kiezen' }).getByRole('button', { name: words.open }).click();
          await box.waitFor({ timeout: WAIT_TIMEOUT_MS });
        }
        const boxText = await eventually(async () => ((await box.textContent()) ?? '').includes(NOT_THE_PLUGIN[language]));
        assert(boxText, `the box in ${language} shows: ${await box.textContent()}`);
        await screenshotAll('article-translations', async () => {
          await box.scrollIntoViewIfNeeded();
        });
        await nav.getByRole('button', { name: words.sites, exact: true }).click();
        await page.locator('.card', { hasText: 'shoes.example' }).getByRole('button', { name: words.edit }).click();
        const dialog = page.getByRole('dialog');
        await dialog.getByRole('tab').nth(4).click();
        await dialog.locator('.version-row').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
        await screenshotAll('site-translations', async () => {});
        await dialog.locator('.modal-header .icon-button').click();
        await dialog.waitFor({ state: 'detached', timeout: WAIT_TIMEOUT_MS });
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      console.log(`  screenshots in ${shots}`);
    });

    await checkNoProblems(step, problems);
  });
}

runMain(main);

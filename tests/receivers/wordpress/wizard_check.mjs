#!/usr/bin/env node
// The set-up wizard's connection check against the harness's WordPress, in Debian's Chromium with
// the real program: run inside harness.sh,
//
//   harness.sh node wizard_check.mjs path/to/quorvane [screenshot folder]
//
// A site whose secret the plugin does not have is checked in English, Dutch and Spanish: each
// time the wizard says that the secret codes differ and where to paste the code, in that
// language, and Continue stays shut. With the plugin's own secret the check passes. Screenshots
// of the refusal at 1280 × 820 and 960 × 640 go to the folder (default screenshots/) as
// wizard-secret-<language>-<width>.png. With Plain permalinks the check names the address that
// reaches the plugin and connects through it (wizard-plain-permalinks-<language>-<width>.png).
//
// Run by a harness with QV_WP_FOLDER (WordPress in a folder of an HTTPS host, https://wp.test/blog)
// it takes the wizard's own road from the website step instead: "wp.test/blog" is typed, detection
// finds WordPress with the plugin in that folder, the suggested address is the folder's, the
// check refuses the secret the wizard shows until it is pasted into WordPress (the assistant,
// asked then, is told the folder's domain and address), then connects
// (wizard-folder-connected-<language>-<width>.png); an article published to that site is then a
// post of that WordPress, on its public page under /blog/. The site editor's connection assistant
// then finds the same WordPress and fills in an address that passes the check
// (site-editor-folder-connected-<language>-<width>.png).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeJsonServer, launchChromium, openProgramAddress, screenshotSizes, startProgram, stopProgram, writeDatabase } from '../../e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [binary, shotsArg] = process.argv.slice(2);
const shots = shotsArg ?? path.join(here, 'screenshots');
await mkdir(shots, { recursive: true });
const WP = process.env.QV_WP_URL;
const texts = {
  en: {
    check: 'Check connection',
    continue: 'Continue',
    refused:
      '✗ The secret code on the website differs from the one in Quorvane. Copy your secret code from Quorvane, paste it in WordPress under Quorvane → Settings → Webhook Secret, save, and check again.',
    connected: '✓ Connected! Your website can receive articles.',
  },
  nl: {
    check: 'Verbinding controleren',
    continue: 'Verder',
    connected: '✓ Gekoppeld! Je website kan artikelen ontvangen.',
    refused:
      '✗ De geheime code op de website verschilt van die in Quorvane. Kopieer je geheime code uit Quorvane, plak hem in WordPress bij Quorvane → Settings → Webhook Secret, sla op en controleer opnieuw.',
  },
  es: {
    check: 'Comprobar conexión',
    continue: 'Continuar',
    connected: '✓ ¡Conectado! Tu sitio web puede recibir artículos.',
    refused:
      '✗ El código secreto del sitio web no coincide con el de Quorvane. Copia tu código secreto de Quorvane, pégalo en WordPress en Quorvane → Settings → Webhook Secret, guarda y vuelve a comprobar.',
  },
};

let failures = 0;
const check = (ok, what, seen) => {
  if (!ok) {
    failures += 1;
    console.log(`FAIL: ${what}${seen === undefined ? '' : ` — saw ${JSON.stringify(seen)}`}`);
  }
};

const wordpress = (...args) => JSON.parse(execFileSync('php', [path.join(here, 'road_inspect.php'), ...args.map(String)], { encoding: 'utf8' }));

/** GET of a page of the HTTPS host through the harness's front: { status, location, body }. */
function hostPage(url) {
  const [host, , address, port] = process.env.QV_WP_CONNECT_TO.split(':');
  const target = new URL(url);
  if (target.hostname !== host) throw new Error(`${url} is not on ${host}`);
  return new Promise((resolve, reject) => {
    const asked = httpsRequest(
      { host: address, port: Number(port), servername: host, path: target.pathname + target.search, headers: { Host: host }, ca: readFileSync(process.env.QV_WP_CA), agent: false },
      (answer) => {
        let body = '';
        answer.setEncoding('utf8');
        answer.on('data', (chunk) => (body += chunk));
        answer.on('end', () => resolve({ status: answer.statusCode, location: answer.headers.location ?? '', body }));
      },
    );
    asked.on('error', reject);
    asked.end();
  });
}

/** The wizard's road to a WordPress in a folder, from the website step to a published post. */
async function folderRoad(page, invoke) {
  const host = process.env.QV_WP_CONNECT_TO.split(':')[0];
  const typed = `${host}/${process.env.QV_WP_FOLDER}`;
  const home = `https://${typed}`;
  check(WP === home, 'the harness serves WordPress in the folder', WP);
  const root = await hostPage(`https://${host}/`);
  check(root.status === 200 && !root.body.includes('wp-content'), "the host's root is a page of its own, no WordPress", root.body.slice(0, 120));
  await invoke('save_settings', { values: { anthropic_api_key: 'sk-ant-wizard-check', wizard_progress: JSON.stringify({ step: 'site', siteId: 0 }) } });
  await openProgramAddress(page, program);
  await page.getByRole('heading', { name: 'Which website are we writing for?' }).waitFor({ timeout: 20_000 });
  await page.getByLabel('Name of your website').fill('Honden blog');
  await page.getByLabel('Website address').fill(`https://${typed}/`);
  await page.getByLabel('Name of your website').click();
  const field = await page.getByLabel('Website address').inputValue();
  check(field === typed, 'the address field keeps the folder', field);
  await page.getByRole('button', { name: texts.en.continue, exact: true }).click();
  await page.getByRole('heading', { name: 'Connect your website' }).waitFor({ timeout: 20_000 });
  for (const line of [
    'Your website is built with WordPress. To receive articles it needs a small add-on (a plugin) from us.',
    '✓ The plugin is already installed on your website. You only need to check the connection.',
  ]) {
    check((await page.getByText(line, { exact: true }).count()) === 1, `detection says: ${line}`, await page.locator('.box, .text-green').allInnerTexts());
  }
  const [site] = await invoke('list_sites', {});
  check(site?.domain === host && site?.wordpress_url === home && site?.webhook_url === `${home}/wp-json/quorvane/v1/article`, 'the site is saved with the folder in its addresses', site && { domain: site.domain, wordpress_url: site.wordpress_url, webhook_url: site.webhook_url });

  // The owner shows the secret the wizard made and pastes it into WordPress's settings.
  await page.getByRole('button', { name: 'Show', exact: true }).click();
  const secret = page.getByLabel('Your secret code');
  await page.waitForFunction(() => document.querySelector('input[aria-label="Your secret code"]')?.type === 'text');
  const code = await secret.inputValue();
  check(code.length >= 32 && code !== process.env.QV_WP_SECRET, 'the wizard shows a secret of its own', code.length);
  // Before it is pasted the check reaches the plugin in the folder and is refused; the assistant
  // is asked with the folder's domain and address.
  await page.getByRole('button', { name: texts.en.check, exact: true }).click();
  try {
    await page.getByText(texts.en.refused, { exact: true }).waitFor({ timeout: 20_000 });
    await page.getByRole('button', { name: 'Help me fix this', exact: true }).click();
    await page.getByText(ASSISTANT_ANSWER, { exact: true }).waitFor({ timeout: 20_000 });
    const asked = model.requests.map((r) => JSON.parse(r.body).messages?.[0]?.content ?? '').find((text) => text.includes('connection test'));
    check(asked?.includes(`Domain: ${typed}\n`) && asked?.includes(`Address used: ${home}/wp-json/quorvane/v1/article\n`), "the assistant is told the folder's domain and address", asked);
  } catch (error) {
    check(false, `the secret not yet pasted is refused and the assistant answers (${error.message.split('\n')[0]})`, await page.locator('.box-red, .text-green').allInnerTexts());
  }
  execFileSync('php', ['-r', 'define("WP_USE_THEMES", false); require getenv("QV_WP_DIR") . "/wp-load.php"; update_option("qv_webhook_secret", $argv[1]);', code]);
  await page.getByRole('button', { name: texts.en.check, exact: true }).click();
  try {
    await page.getByText(texts.en.connected, { exact: true }).waitFor({ timeout: 20_000 });
  } catch {
    check(false, 'the wizard connects to the WordPress in the folder', await page.locator('.box-red').allInnerTexts());
    return;
  }
  for (const language of ['en', 'nl', 'es']) {
    await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
    await page.reload({ waitUntil: 'load' });
    const connected = page.getByText(texts[language].connected, { exact: true });
    try {
      await connected.waitFor({ timeout: 20_000 });
    } catch {
      check(false, `the connected step in ${language}`, await page.locator('h1').allInnerTexts());
      continue;
    }
    const proceed = page.getByRole('button', { name: texts[language].continue, exact: true });
    check(await proceed.isEnabled(), `Continue is open in ${language}`);
    await screenshotSizes(page, shots, 'wizard-folder-connected', { prepare: () => proceed.scrollIntoViewIfNeeded() });
  }

  // An article to that site arrives as a post of the WordPress in the folder.
  const dbFile = path.join(dataDir, 'quorvane.db');
  const [articleId] = writeDatabase(dbFile, [
    [
      "INSERT INTO articles (site_id, title, slug, content, excerpt, focus_keyword, article_type, status) VALUES (?1, 'Zo borstel je een puppy', 'puppy-borstelen', '<h2>Borstelen</h2><p>Elke dag een paar minuten, met een zachte borstel.</p>', 'Borstelen.', 'puppy borstelen', 'cluster', 'approved')",
      [site.id],
    ],
  ]);
  check(wordpress('theme').theme === 'qv-plain', 'a theme that shows posts');
  await invoke('publish_article', { id: articleId });
  const sent = await invoke('get_article', { id: articleId });
  check(sent.status === 'published' && /^\d+$/.test(String(sent.wordpress_post_id ?? '')), 'the article is published with a post id', { status: sent.status, id: sent.wordpress_post_id });
  const post = wordpress('post', sent.wordpress_post_id);
  check(post.type === 'post' && post.status === 'publish' && post.url === `${home}/puppy-borstelen/`, 'WordPress holds the post, its address under the folder', post);
  const shown = post.url ? await hostPage(post.url) : { status: 0, body: '' };
  check(shown.status === 200 && shown.body.includes('Zo borstel je een puppy') && shown.body.includes('Elke dag een paar minuten, met een zachte borstel.'), 'the public page under /blog/ shows the article', { status: shown.status, location: shown.location, body: shown.body.slice(0, 200) });

  // Later, in the site editor, the connection assistant looks at the same folder and fills in an
  // address that passes the check.
  await invoke('save_settings', { values: { wizard_progress: '' } });
  await page.evaluate(() => localStorage.setItem('qv_ui_lang', 'en'));
  await page.reload({ waitUntil: 'load' });
  await page.getByRole('navigation').getByRole('button', { name: 'Sites', exact: true }).click();
  await page.locator('[data-testid="site-card"]').getByRole('button', { name: 'Edit', exact: true }).click();
  const editor = page.getByRole('dialog');
  await editor.getByRole('tab').nth(1).click();
  await editor.getByRole('button', { name: 'Help me connect', exact: true }).click();
  const found = editor.locator('.panel');
  try {
    await found.getByText('Your website looks like it is built with WordPress. The Quorvane plugin or package is already installed.', { exact: true }).waitFor({ timeout: 20_000 });
  } catch {
    check(false, "the site editor's assistant finds WordPress with the plugin in the folder", await found.allInnerTexts());
    return;
  }
  await editor.getByLabel('Paste the secret from your plugin settings (or .env)').fill(code);
  await editor.getByRole('button', { name: 'Fill in the form for me', exact: true }).click();
  const filledIn = await editor.getByLabel(/^Address articles are sent to/).inputValue();
  check(filledIn === `${home}/wp-json/quorvane/v1/article`, "the site editor's assistant fills in the folder's address", filledIn);
  const passed = {
    en: '✓ Connection OK — the site answered and accepted the secret.',
    nl: '✓ Verbinding OK — de site antwoordde en accepteerde het geheim.',
    es: '✓ Conexión correcta: el sitio respondió y aceptó el secreto.',
  };
  try {
    await editor.getByText(passed.en, { exact: true }).waitFor({ timeout: 20_000 });
  } catch {
    check(false, "the address the site editor's assistant filled in passes the check", await editor.locator('.error-text').allInnerTexts());
    return;
  }
  for (const language of ['en', 'nl', 'es']) {
    // The language switch of the sidebar, under the editor's layer.
    await page.locator('.sidebar-foot').getByRole('button', { name: language.toUpperCase(), exact: true }).dispatchEvent('click');
    const line = editor.getByText(passed[language], { exact: true });
    await line.waitFor({ timeout: 10_000 });
    await screenshotSizes(page, shots, 'site-editor-folder-connected', { prepare: () => line.scrollIntoViewIfNeeded() });
  }
}

/** A site saved with a secret the plugin lacks, its right one, then Plain permalinks. */
async function secretAndPermalinkChecks(invoke) {
  const site = {
    name: 'Honden blog', domain: new URL(WP).host, webhook_url: `${WP}/wp-json/quorvane/v1/article`,
    api_key: 'the-app-made-this-secret-but-it-was-never-pasted-0123', wordpress_url: WP, serper_api_key: '', language: 'nl', country: 'nl',
    min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1, total_posts_target: 10, excluded_days: '[]', settings: JSON.stringify({ platform: 'wordpress' }),
  };
  const siteId = await invoke('save_site', { site });
  // A wizard left at its connection step, as after a restart half way.
  await invoke('save_settings', { values: { anthropic_api_key: 'sk-ant-wizard-check', wizard_progress: JSON.stringify({ step: 'plugin', siteId }) } });

  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await openProgramAddress(page, program);
  for (const language of ['en', 'nl', 'es']) {
    const t = texts[language];
    await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
    await page.reload({ waitUntil: 'load' });
    const button = page.getByRole('button', { name: t.check, exact: true });
    await button.waitFor({ timeout: 20_000 });
    await button.click();
    const refused = page.getByText(t.refused, { exact: true });
    try {
      await refused.waitFor({ timeout: 20_000 });
    } catch {
      check(false, `the refusal in ${language}`, await page.locator('.box-red').allInnerTexts());
      continue;
    }
    check(await page.getByRole('button', { name: t.continue, exact: true }).isDisabled(), `Continue stays shut in ${language}`);
    check(!(await page.getByText(texts.en.connected, { exact: true }).count()), `no success line in ${language}`);
    // The refusal and the shut Continue below it, both whole.
    const proceed = page.getByRole('button', { name: t.continue, exact: true });
    await screenshotSizes(page, shots, 'wizard-secret', { prepare: () => proceed.scrollIntoViewIfNeeded() });
  }

  // The plugin's own secret: the check passes.
  await invoke('save_site', { site: { ...site, id: siteId, api_key: process.env.QV_WP_SECRET } });
  await page.evaluate(() => localStorage.setItem('qv_ui_lang', 'en'));
  await page.reload({ waitUntil: 'load' });
  await page.getByRole('button', { name: texts.en.check, exact: true }).click();
  try {
    await page.getByText(texts.en.connected, { exact: true }).waitFor({ timeout: 20_000 });
  } catch {
    check(false, 'the right secret connects', await page.locator('.box-red').allInnerTexts());
  }

  // Plain permalinks: the check names the ?rest_route= address, "Use this address" checks it and
  // the wizard connects through it, keeping it for the site.
  execFileSync('php', [path.join(here, 'road_inspect.php'), 'permalinks', 'plain']);
  const plainAddress = `${WP}/index.php?rest_route=/quorvane/v1/article`;
  const useIt = { en: 'Use this address', nl: 'Dit adres gebruiken', es: 'Usar esta dirección' };
  for (const language of ['en', 'nl', 'es']) {
    await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
    await page.reload({ waitUntil: 'load' });
    await page.getByRole('button', { name: texts[language].check, exact: true }).click();
    const offer = page.getByRole('button', { name: useIt[language], exact: true });
    try {
      await offer.waitFor({ timeout: 20_000 });
    } catch {
      check(false, `the plain permalinks address is offered in ${language}`, await page.locator('.box-red').allInnerTexts());
      continue;
    }
    const said = (await page.locator('.box-red').innerText()).replace(/\s+/g, ' ');
    check(said.includes(plainAddress), `the refusal names the address in ${language}`, said);
    await screenshotSizes(page, shots, 'wizard-plain-permalinks', { prepare: () => offer.scrollIntoViewIfNeeded() });
  }
  await page.getByRole('button', { name: useIt.es, exact: true }).click();
  try {
    await page.getByText(texts.es.connected, { exact: true }).waitFor({ timeout: 20_000 });
  } catch {
    check(false, 'the offered address connects', await page.locator('.box-red').allInnerTexts());
  }
  const saved = (await invoke('list_sites', {})).find((row) => row.id === siteId);
  check(saved?.webhook_url === plainAddress, 'the site keeps the address that works', saved?.webhook_url);
  execFileSync('php', [path.join(here, 'road_inspect.php'), 'permalinks', 'pretty']);
}

// The assistant's model, for the road in a folder.
const ASSISTANT_ANSWER = '1. Paste the secret code in WordPress. 2. Check again.';
const model = await fakeJsonServer(() => [
  200,
  { id: 'msg_1', type: 'message', role: 'assistant', model: 'claude', content: [{ type: 'text', text: ASSISTANT_ANSWER }], stop_reason: 'end_turn', usage: { input_tokens: 10, output_tokens: 10 } },
]);
const dataDir = await mkdtemp(path.join(tmpdir(), 'qv-wp-wizard-'));
const program = startProgram(
  binary,
  dataDir,
  process.env.QV_WP_FOLDER ? { QUORVANE_TEST_CONNECT_TO: process.env.QV_WP_CONNECT_TO, QUORVANE_TEST_CA_FILE: process.env.QV_WP_CA, QUORVANE_ANTHROPIC_BASE: model.base } : {},
);
const browser = await launchChromium();
try {
  await program.ready;
  const { token } = program;
  const invoke = async (name, args) => {
    const r = await fetch(`${program.origin}/api/invoke/${name}?wait=1`, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
    const body = await r.json();
    if (!r.ok) throw new Error(`${name}: ${JSON.stringify(body)}`);
    return body;
  };
  if (process.env.QV_WP_FOLDER) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    await folderRoad(await context.newPage(), invoke);
  } else {
    await secretAndPermalinkChecks(invoke);
  }
} catch (error) {
  failures += 1;
  console.log(`FAIL: ${error.message}`);
} finally {
  await browser.close();
  await stopProgram(program);
  model.close();
  await rm(dataDir, { recursive: true, force: true });
}
console.log(`${failures ? 'FAIL' : 'ok  '} the wizard's connection check against WordPress${process.env.QV_WP_FOLDER ? ' in a folder' : ''}`);
process.exit(failures ? 1 : 0);

#!/usr/bin/env node
// Hosts that block the REST API, against the harness's WordPress with the real program and, for
// the site editor, Debian's Chromium: run inside harness.sh,
//
//   harness.sh node rest_blocked.mjs path/to/quorvane [screenshot folder]
//
// Three fronts of the one WordPress, each set up as real hosts are:
// - Debian's nginx in front, with a rule that answers every /wp-json/ address with nginx's own
//   403 page (index.php?rest_route= passes). The connection check says that the web server blocks
//   the address and offers the ?rest_route= one; the site editor's "Use this address" connects
//   through it. Publish sends the article there, says so and records the post; a wrong secret
//   still gets the secret's sentence, on the check and on Publish.
// - A "disable the REST API for visitors" setting (a mu-plugin's rest_authentication_errors
//   filter answering rest_not_logged_in, as such plugins do): the check and Publish say that
//   WordPress refuses its REST API to visitors, never that the secret differs, and offer no
//   address, since both forms are refused.
// - A second `php -S` of the same WordPress whose clock runs 10 minutes behind (faketime): the
//   plugin refuses the request for its time stamp and the program says that the website's clock
//   is 10 minutes behind this computer's.
// Screenshots of the site editor's results at 1280 × 820 and 960 × 640 go to the folder (default
// screenshots/) as site-editor-rest-blocked-*.png and site-editor-rest-for-members-*.png.
import { execFileSync, spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, rm, unlink, writeFile } from 'node:fs/promises';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, launchChromium, openProgramAddress, screenshotSizes, startProgram, stopProgram, writeDatabase } from '../../e2e/harness.mjs';
import { checks, commandCaller } from './program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [binary, shots = path.join(here, 'screenshots')] = process.argv.slice(2);
const { QV_WP_URL: WP, QV_WP_SECRET: SECRET, QV_WP_DIR: WP_DIR } = process.env;
await mkdir(shots, { recursive: true });
const ROUTE = '/wp-json/quorvane/v1/article';
const PLAIN_ROUTE = '/index.php?rest_route=/quorvane/v1/article';

const { check, fail, failures } = checks();

// The program's sentences, as the core writes them and as the interface shows them.
const SECRET_DIFFERS =
  'The secret code on the website differs from the one in Quorvane. Copy your secret code from Quorvane, paste it in WordPress under Quorvane → Settings → Webhook Secret, save, and check again.';
const webServerBlocks = (address) =>
  `The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the request never reached the Quorvane plugin. The plugin answers at another address. Use this one, then check again: ${address}`;
const webServerDetour = (address) =>
  `The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the article went to the address where the plugin answers. Put that address in the site's settings (Sites → Edit → Connect) to send there straight away: ${address}`;
const FOR_MEMBERS = {
  en: 'WordPress on this site refuses its REST API to visitors (it answered rest_not_logged_in), so the request never reached the Quorvane plugin: a setting or a security plugin that disables the REST API for visitors blocks it. In that setting or plugin, allow the routes under /quorvane/v1/ (or switch the block off), then check again.',
  nl: 'WordPress weigert op deze site bezoekers de toegang tot zijn REST API (het antwoordde rest_not_logged_in), dus het verzoek bereikte de Quorvane-plugin nooit: een instelling of beveiligingsplugin die de REST API voor bezoekers uitschakelt, houdt het tegen. Sta in die instelling of plugin de routes onder /quorvane/v1/ toe (of zet de blokkade uit) en controleer opnieuw.',
  es: 'WordPress niega su API REST a los visitantes en este sitio (respondió rest_not_logged_in), así que la solicitud nunca llegó al plugin de Quorvane: la bloquea un ajuste o un plugin de seguridad que desactiva la API REST para los visitantes. En ese ajuste o plugin, permite las rutas bajo /quorvane/v1/ (o desactiva el bloqueo) y vuelve a comprobar.',
};
const BLOCKED_LEAD = {
  en: "✗ The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the request never reached the Quorvane plugin. The plugin answers at another address. Use this one, then check again:",
  nl: '✗ De webserver van deze site blokkeert het adres van de plugin (hij antwoordde 403 Forbidden met een eigen pagina), dus het verzoek bereikte de Quorvane-plugin nooit. De plugin antwoordt op een ander adres. Gebruik dit adres en controleer opnieuw:',
  es: '✗ El servidor web de este sitio bloquea la dirección del plugin (respondió 403 Forbidden con una página propia), así que la solicitud nunca llegó al plugin de Quorvane. El plugin responde en otra dirección. Usa esta y vuelve a comprobar:',
};
const USE_IT = { en: 'Use this address', nl: 'Dit adres gebruiken', es: 'Usar esta dirección' };
const CONNECTED = {
  en: '✓ Connection OK — the site answered and accepted the secret.',
  nl: '✓ Verbinding OK — de site antwoordde en accepteerde het geheim.',
  es: '✓ Conexión correcta: el sitio respondió y aceptó el secreto.',
};
const CLOCK_BEHIND =
  "The website's clock is 10 minutes behind this computer's, so the website refused the request: it takes requests only within 5 minutes of its own time. If this computer's clock is right, ask your host to set the server's clock right; otherwise set this computer's clock right (let it set the time automatically). Then try again.";

const accepts = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
async function waitForPort(port, what, child) {
  for (let i = 0; i < 200; i++) {
    if (await accepts(port)) return;
    if (child.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} did not start on port ${port}`);
}
async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await ended;
}

/** Debian's nginx in front of the WordPress, answering /wp-json/ with its own 403 page. */
async function startNginx(folder) {
  const port = await freePort();
  const wp = new URL(WP);
  const conf = path.join(folder, 'nginx.conf');
  const temp = (name) => `${name}_temp_path ${path.join(folder, name)};`;
  await writeFile(
    conf,
    `worker_processes 1;
pid ${path.join(folder, 'nginx.pid')};
error_log ${path.join(folder, 'error.log')};
events { worker_connections 64; }
http {
  ${temp('client_body')} ${temp('proxy')} ${temp('fastcgi')} ${temp('uwsgi')} ${temp('scgi')}
  access_log off;
  client_max_body_size 64m;
  client_body_buffer_size 64m;
  proxy_buffering off;
  server {
    listen 127.0.0.1:${port};
    # The host's rule: the REST API's pretty addresses are closed to everyone.
    location ^~ /wp-json/ { return 403; }
    location / {
      proxy_pass http://${wp.host};
      proxy_set_header Host ${wp.host};
    }
  }
}
`,
  );
  const child = spawn('/usr/sbin/nginx', ['-p', folder, '-c', conf, '-e', path.join(folder, 'error.log'), '-g', 'daemon off;'], { stdio: 'ignore' });
  await waitForPort(port, 'nginx', child);
  return { url: `http://127.0.0.1:${port}`, child };
}

/** The same WordPress on a second `php -S` whose clock runs `offset` (faketime's form) off. */
async function startSkewedWordPress(offset) {
  const port = await freePort();
  const child = spawn('php', ['-S', `127.0.0.1:${port}`, '-t', WP_DIR, path.join(process.env.QV_TMP, 'router.php')], {
    stdio: 'ignore',
    env: { ...process.env, LD_PRELOAD: '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1', FAKETIME: offset, FAKETIME_DONT_FAKE_MONOTONIC: '1' },
  });
  await waitForPort(port, 'the WordPress with its clock off', child);
  return { url: `http://127.0.0.1:${port}`, child };
}

// As a "disable the REST API for visitors" setting does it.
const MEMBERS_ONLY = path.join(WP_DIR, 'wp-content', 'mu-plugins', 'qv-test-rest-for-members.php');
async function restForMembersOnly(on) {
  if (!on) return unlink(MEMBERS_ONLY).catch(() => {});
  await mkdir(path.dirname(MEMBERS_ONLY), { recursive: true });
  await writeFile(
    MEMBERS_ONLY,
    `<?php
add_filter(
	'rest_authentication_errors',
	static function ( $result ) {
		if ( ! empty( $result ) || is_user_logged_in() ) {
			return $result;
		}
		return new WP_Error( 'rest_not_logged_in', 'You are not currently logged in.', array( 'status' => 401 ) );
	}
);
`,
  );
}

const wordpress = (...args) => JSON.parse(execFileSync('php', [path.join(here, 'road_inspect.php'), ...args.map(String)], { encoding: 'utf8' }));

const dataDir = await mkdtemp(path.join(tmpdir(), 'qv-wp-blocked-'));
const nginxDir = await mkdtemp(path.join(tmpdir(), 'qv-wp-nginx-'));
// Run as root, nginx's worker runs as another user, which must reach its temporary folders.
await chmod(nginxDir, 0o755);
const started = [];
let browser = null;
const program = startProgram(binary, dataDir);
try {
  await program.ready;
  const { token } = program;
  const invoke = commandCaller(program.origin, token);
  /** The connection check's answer: "passes" or the error text. */
  const checkConnection = (webhookUrl, apiKey = SECRET) =>
    invoke('test_connection_values', { platform: 'wordpress', webhookUrl, apiKey, siteId: null, custom: null }).then(
      () => 'passes',
      (error) => error.said,
    );
  const siteFields = (name, base, key = SECRET) => ({
    name, domain: 'hondenblog.nl', webhook_url: `${base}${ROUTE}`, api_key: key, wordpress_url: base, serper_api_key: '', language: 'nl', country: 'nl',
    min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1, total_posts_target: 10, excluded_days: '[]', settings: JSON.stringify({ platform: 'wordpress', review_mode: 'draft' }),
  });
  const dbFile = path.join(dataDir, 'quorvane.db');
  let slugs = 0;
  const addArticle = (siteId) =>
    writeDatabase(dbFile, [
      [
        "INSERT INTO articles (site_id, title, slug, content, excerpt, focus_keyword, article_type, status) VALUES (?1, 'Zo borstel je een puppy', ?2, '<h2>Borstelen</h2><p>Elke dag een paar minuten, met een zachte borstel.</p>', 'Borstelen.', 'puppy borstelen', 'cluster', 'approved')",
        [siteId, `puppy-borstelen-${++slugs}`],
      ],
    ])[0];
  /** Publish as the editor does it: the answer (the notice), or the error text. */
  const publish = (id) => invoke('publish_article', { id }).then((answer) => ({ ok: true, text: answer }), (error) => ({ ok: false, text: error.said }));

  // --- The web server's 403 page for /wp-json/ ------------------------------------------------
  const nginx = await startNginx(nginxDir);
  started.push(nginx.child);
  const front = nginx.url;
  const plainAddress = `${front}${PLAIN_ROUTE}`;
  const page403 = await fetch(`${front}/wp-json/quorvane/v1/health`);
  const page403Body = await page403.text();
  check(page403.status === 403 && page403Body.includes('<title>403 Forbidden</title>') && page403Body.includes('nginx'), "the front answers /wp-json/ with nginx's own page", { status: page403.status, body: page403Body.slice(0, 120) });
  const plainHealth = await fetch(`${front}/index.php?rest_route=/quorvane/v1/health`).then((r) => r.json());
  check(plainHealth.plugin === 'quorvane', 'and lets index.php?rest_route= through to the plugin', plainHealth);

  check((await checkConnection(`${front}${ROUTE}`)) === webServerBlocks(plainAddress), 'the check names the web server and offers the ?rest_route= address', await checkConnection(`${front}${ROUTE}`));
  check((await checkConnection(plainAddress)) === 'passes', 'the offered address passes the check', await checkConnection(plainAddress));
  check((await checkConnection(plainAddress, 'not-the-plugins-secret-0123456789')) === SECRET_DIFFERS, 'a wrong secret at the address that works gets the secret sentence', await checkConnection(plainAddress, 'x'));

  const behindNginx = await invoke('save_site', { site: siteFields('Behind nginx', front) });
  const first = addArticle(behindNginx);
  const sent = await publish(first);
  check(sent.ok && sent.text === webServerDetour(plainAddress), 'Publish goes to the ?rest_route= address and says so', sent);
  const stored = await invoke('get_article', { id: first });
  check(stored.status === 'published' && /^\d+$/.test(String(stored.wordpress_post_id ?? '')) && !stored.publish_note, 'the article is published with its post id', { status: stored.status, post: stored.wordpress_post_id, note: stored.publish_note });
  const post = stored.wordpress_post_id ? wordpress('post', stored.wordpress_post_id) : {};
  check(post.type === 'post' && post.status === 'publish', 'WordPress holds the post', post);
  const logs = await invoke('list_logs', {});
  check(logs.some((row) => row.message === `article ${first}: ${webServerDetour(plainAddress)}`), 'one log line says where it went', logs.slice(0, 5).map((row) => row.message));
  check((await invoke('list_sites', {})).find((row) => row.id === behindNginx)?.webhook_url === `${front}${ROUTE}`, "the site's address stays the owner's until the owner changes it");

  // A wrong secret behind the block: Publish reaches the plugin the other way and is refused there.
  await invoke('save_site', { site: { ...siteFields('Behind nginx', front, 'not-the-plugins-secret-0123456789'), id: behindNginx } });
  const wrong = addArticle(behindNginx);
  const refused = await publish(wrong);
  check(!refused.ok && refused.text === SECRET_DIFFERS, 'a wrong secret still gets the secret sentence on Publish', refused);
  check((await invoke('get_article', { id: wrong })).status === 'approved', 'and the article is not published');
  await invoke('save_site', { site: { ...siteFields('Behind nginx', front), id: behindNginx } });

  // --- WordPress refusing its REST API to visitors --------------------------------------------
  await restForMembersOnly(true);
  const refusedHealth = await fetch(`${WP}/wp-json/quorvane/v1/health`);
  check(refusedHealth.status === 401 && (await refusedHealth.json()).code === 'rest_not_logged_in', 'the REST API answers visitors rest_not_logged_in');
  check((await checkConnection(`${WP}${ROUTE}`)) === FOR_MEMBERS.en, 'the check says that WordPress refuses visitors, with no address to offer', await checkConnection(`${WP}${ROUTE}`));
  check((await checkConnection(`${WP}${ROUTE}`, 'not-the-plugins-secret-0123456789')) === FOR_MEMBERS.en, 'never the secret sentence while the REST API is refused');
  const direct = await invoke('save_site', { site: siteFields('Members only', WP) });
  const blockedArticle = addArticle(direct);
  const blocked = await publish(blockedArticle);
  check(!blocked.ok && blocked.text === FOR_MEMBERS.en, 'Publish says that WordPress refuses visitors', blocked);
  const blockedRow = await invoke('get_article', { id: blockedArticle });
  check(blockedRow.status === 'approved' && blockedRow.publish_note === FOR_MEMBERS.en, 'the article waits with that note', { status: blockedRow.status, note: blockedRow.publish_note });

  // --- The site editor: both refusals as the owner sees them ----------------------------------
  await invoke('save_settings', { values: { onboarding_done: '1' } });
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  const openProgram = () => openProgramAddress(page, program);
  const openEditor = async (siteName) => {
    await openProgram();
    await page.getByRole('navigation').getByRole('button', { name: /^(Sites|Sitios)$/ }).click();
    const card = page.locator('[data-testid="site-card"]').filter({ hasText: siteName });
    await card.getByRole('button', { name: /^(Edit|Bewerken|Editar)$/ }).click();
    const editor = page.getByRole('dialog');
    await editor.getByRole('tab').nth(1).click();
    return editor;
  };
  for (const language of ['en', 'nl', 'es']) {
    await openProgram();
    await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
    const editor = await openEditor('Members only');
    await editor.getByRole('button', { name: /^(Test the connection|Test de verbinding|Probar la conexión)$/ }).click();
    const said = editor.getByText(`✗ ${FOR_MEMBERS[language]}`, { exact: true });
    try {
      await said.waitFor({ timeout: 20_000 });
    } catch {
      check(false, `the site editor says that WordPress refuses visitors, in ${language}`, await editor.locator('[role="status"], .error-text, .text-red').allInnerTexts());
      continue;
    }
    check((await editor.getByRole('button', { name: USE_IT[language], exact: true }).count()) === 0, `no address is offered where none gets through (${language})`);
    await screenshotSizes(page, shots, 'site-editor-rest-for-members', { prepare: () => said.scrollIntoViewIfNeeded() });
  }
  await restForMembersOnly(false);
  for (const language of ['en', 'nl', 'es']) {
    await openProgram();
    await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
    const editor = await openEditor('Behind nginx');
    await editor.getByRole('button', { name: /^(Test the connection|Test de verbinding|Probar la conexión)$/ }).click();
    const offer = editor.getByRole('button', { name: USE_IT[language], exact: true });
    try {
      await offer.waitFor({ timeout: 20_000 });
    } catch {
      check(false, `the site editor offers the address that works, in ${language}`, await editor.locator('.row').allInnerTexts());
      continue;
    }
    const note = (await editor.getByText(BLOCKED_LEAD[language]).innerText()).replace(/\s+/g, ' ').trim();
    check(note.startsWith(BLOCKED_LEAD[language]) && note.includes(plainAddress), `the site editor names the web server's block and the address in ${language}`, note);
    // The whole result with the address below it: the "Advanced" line under the row in view.
    await screenshotSizes(page, shots, 'site-editor-rest-blocked', { prepare: () => editor.locator('summary').last().scrollIntoViewIfNeeded() });
    if (language !== 'es') continue;
    await offer.click();
    const connected = editor.getByText(CONNECTED[language], { exact: true });
    try {
      await connected.waitFor({ timeout: 20_000 });
      await screenshotSizes(page, shots, 'site-editor-rest-blocked-connected', { prepare: () => connected.scrollIntoViewIfNeeded() });
    } catch {
      check(false, 'the offered address connects from the site editor', await editor.locator('.row').allInnerTexts());
    }
    const field = await editor.getByLabel(/^(Address articles are sent to|Adres waar artikelen naartoe gaan|Dirección a la que se envían los artículos)/).inputValue().catch(() => null);
    check(field === null || field === plainAddress, "the editor's address field holds the address that works", field);
  }
  // The article editor: Publish past the block says where the article went, whole.
  const editorArticle = addArticle(behindNginx);
  // The sign before it is drawn as an icon, so the text begins after it.
  const SENT_PAST = { en: 'Sent to your site.', nl: 'Naar je site gestuurd.', es: 'Enviado a tu sitio.' };
  for (const language of ['en', 'nl', 'es']) {
    await openProgram();
    await page.evaluate((lang) => localStorage.setItem('qv_ui_lang', lang), language);
    await page.reload({ waitUntil: 'load' });
    await page.getByRole('navigation').getByRole('button', { name: /^(Articles|Artikelen|Artículos)$/ }).click();
    await page.locator(`[data-article="${editorArticle}"]`).getByRole('button', { name: /^(Open|Openen|Abrir)$/ }).click();
    await page.getByRole('button', { name: /^(Publish|Publiceren|Publicar)$/ }).click();
    const note = page.locator('.note[role="status"]').filter({ hasText: plainAddress });
    try {
      await note.waitFor({ timeout: 20_000 });
    } catch {
      check(false, `the editor says where the article went, in ${language}`, await page.locator('[role="status"]').allInnerTexts());
      continue;
    }
    const said = (await note.innerText()).replace(/\s+/g, ' ').trim();
    check(said.replace(/^⚠\s*/, '').startsWith(SENT_PAST[language]) && said.endsWith(plainAddress) && !/Show all|Alles tonen|Mostrar todo/.test(said), `the editor's note names the block and the address, uncut, in ${language}`, said);
    await screenshotSizes(page, shots, 'article-editor-rest-detour', { prepare: () => note.scrollIntoViewIfNeeded() });
  }
  check((await invoke('get_article', { id: editorArticle })).status === 'published', 'the article published from the editor is published');
  await browser.close();
  browser = null;

  // --- The website's clock 10 minutes behind ---------------------------------------------------
  const skewed = await startSkewedWordPress('-10m');
  started.push(skewed.child);
  const skewedHealth = await fetch(`${skewed.url}/wp-json/quorvane/v1/health`).then((r) => r.json());
  const lag = Math.round(Date.now() / 1000) - skewedHealth.time;
  check(skewedHealth.plugin === 'quorvane' && lag > 590 && lag < 610, "that WordPress's health names its clock, 10 minutes behind", skewedHealth);
  check((await checkConnection(`${skewed.url}${ROUTE}`)) === CLOCK_BEHIND, 'the check says which clock is off and by how much', await checkConnection(`${skewed.url}${ROUTE}`));
  const late = await invoke('save_site', { site: siteFields('Clock behind', skewed.url) });
  const lateArticle = addArticle(late);
  const lateSend = await publish(lateArticle);
  check(!lateSend.ok && lateSend.text === CLOCK_BEHIND, 'Publish says the same', lateSend);
} catch (error) {
  fail(error.message);
  console.log(error.stack);
  console.log(`--- the program's last words\n${program.stderr}`);
} finally {
  await browser?.close().catch(() => {});
  await stopProgram(program);
  for (const child of started) await stopChild(child);
  await restForMembersOnly(false);
  await rm(dataDir, { recursive: true, force: true });
  await rm(nginxDir, { recursive: true, force: true });
}
console.log(`${failures() ? 'FAIL' : 'ok  '} the check and Publish against hosts that block the REST API`);
process.exit(failures() ? 1 : 0);

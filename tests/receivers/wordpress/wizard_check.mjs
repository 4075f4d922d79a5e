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
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, screenshotSizes, startProgram, stopProgram } from '../../e2e/harness.mjs';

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
    refused:
      '✗ De geheime code op de website verschilt van die in Quorvane. Kopieer je geheime code uit Quorvane, plak hem in WordPress bij Quorvane → Settings → Webhook Secret, sla op en controleer opnieuw.',
  },
  es: {
    check: 'Comprobar conexión',
    continue: 'Continuar',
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

const dataDir = await mkdtemp(path.join(tmpdir(), 'qv-wp-wizard-'));
const program = startProgram(binary, dataDir);
const browser = await launchChromium();
try {
  await program.ready;
  const token = new URL(program.address).searchParams.get('token');
  const invoke = async (name, args) => {
    const r = await fetch(`${program.origin}/api/invoke/${name}?wait=1`, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
    const body = await r.json();
    if (!r.ok) throw new Error(`${name}: ${JSON.stringify(body)}`);
    return body;
  };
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
  await page.goto(program.address, { waitUntil: 'load' });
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
    await page.getByText('✓ ¡Conectado! Tu sitio web puede recibir artículos.', { exact: true }).waitFor({ timeout: 20_000 });
  } catch {
    check(false, 'the offered address connects', await page.locator('.box-red').allInnerTexts());
  }
  const saved = (await invoke('list_sites', {})).find((row) => row.id === siteId);
  check(saved?.webhook_url === plainAddress, 'the site keeps the address that works', saved?.webhook_url);
  execFileSync('php', [path.join(here, 'road_inspect.php'), 'permalinks', 'pretty']);
} catch (error) {
  failures += 1;
  console.log(`FAIL: ${error.message}`);
} finally {
  await browser.close();
  await stopProgram(program);
  await rm(dataDir, { recursive: true, force: true });
}
console.log(`${failures ? 'FAIL' : 'ok  '} the wizard's connection check against WordPress`);
process.exit(failures ? 1 : 0);

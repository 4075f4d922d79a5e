// integrations.mjs <quorvane binary> <screenshot folder>: the integrations view in Chromium in
// English, Dutch and Spanish at 1280x820 and 960x640; each download button writes its archive to
// the Downloads folder (HOME points at a temporary folder) and shows the path, in a note that a
// change of language puts into the new language. A file in the place of the Downloads folder is
// named to the owner, in each language.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { endRun, launchChromium, startProgram } from './harness.mjs';

const [binary, shots] = process.argv.slice(2);
mkdirSync(shots, { recursive: true });
const home = mkdtempSync(path.join(tmpdir(), 'qv-integrations-'));
mkdirSync(path.join(home, 'Downloads'));
mkdirSync(path.join(home, '.config'));
writeFileSync(path.join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
const program = startProgram(binary, path.join(home, 'data'), { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') });
let browser = null;
const fail = (message) => { throw new Error(message); };
try {
  await program.ready;
  const { address } = program;
  browser = await launchChromium();
  for (const [width, height] of [[1280, 820], [960, 640]]) {
    const page = await browser.newPage({ viewport: { width, height } });
    await page.goto(address);
    // A first start opens the set-up wizard (onboarding.mjs checks it); leaving it marks it done.
    if (width === 1280) await page.locator('.wizard-head .link-button').click({ timeout: 10_000 });
    for (const [lang, nav, compare, custom] of [['EN', 'Integrations', 'Compare', 'Custom API'], ['NL', 'Integraties', 'Vergelijken', 'Eigen API'], ['ES', 'Integraciones', 'Comparar', 'API propia']]) {
      await page.getByRole('button', { name: lang, exact: true }).click();
      await page.getByRole('navigation').getByRole('button', { name: nav }).click();
      await page.getByRole('tab', { name: 'WordPress' }).click();
      await page.screenshot({ path: path.join(shots, `integrations-wordpress-${lang.toLowerCase()}-${width}.png`) });
      await page.locator('.card.guide > :last-child').scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(shots, `integrations-wordpress-end-${lang.toLowerCase()}-${width}.png`) });
      await page.getByRole('tab', { name: 'Laravel' }).click();
      await page.screenshot({ path: path.join(shots, `integrations-laravel-${lang.toLowerCase()}-${width}.png`) });
      await page.getByRole('tab', { name: 'Shopify' }).click();
      await page.screenshot({ path: path.join(shots, `integrations-shopify-${lang.toLowerCase()}-${width}.png`) });
      await page.locator('.card.guide > :last-child').scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(shots, `integrations-shopify-end-${lang.toLowerCase()}-${width}.png`) });
      await page.getByRole('tab', { name: custom }).click();
      // The guide is longer than the window and scrolls inside the page: its top, its template
      // and its end.
      await page.screenshot({ path: path.join(shots, `integrations-custom-${lang.toLowerCase()}-${width}.png`) });
      await page.locator('.card.guide .code-block').nth(1).scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(shots, `integrations-custom-template-${lang.toLowerCase()}-${width}.png`) });
      await page.locator('.card.guide > :last-child').scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(shots, `integrations-custom-end-${lang.toLowerCase()}-${width}.png`) });
      await page.getByRole('tab', { name: compare }).click();
      await page.screenshot({ path: path.join(shots, `integrations-compare-${lang.toLowerCase()}-${width}.png`), fullPage: true });
    }
    await page.getByRole('button', { name: 'EN', exact: true }).click();
    for (const [tab, label, file] of [
      ['WordPress', 'Download the WordPress plugin (zip)', 'quorvane-wordpress-plugin-2.5.0.zip'],
      ['Laravel', 'Download the Laravel package (zip)', 'quorvane-laravel-package-1.4.0.zip'],
      ['Shopify', 'Download the Shopify bundle (zip)', 'quorvane-shopify-bundle-1.0.0.zip'],
    ]) {
      await page.getByRole('tab', { name: tab }).click();
      await page.getByRole('button', { name: label }).click();
      const target = path.join(home, 'Downloads', file);
      await page.getByText(`Saved to ${target}`, { exact: true }).waitFor({ timeout: 10_000 });
      if (!existsSync(target) || statSync(target).size < 22) fail(`${target} was not written`);
    }
    await page.screenshot({ path: path.join(shots, `integrations-shopify-saved-${width}.png`) });
    // The note that shows is said again in the language switched to; the path stays as it is.
    const shopifyTarget = path.join(home, 'Downloads', 'quorvane-shopify-bundle-1.0.0.zip');
    for (const [lang, saved] of [['NL', 'Opgeslagen in'], ['ES', 'Guardado en']]) {
      await page.getByRole('button', { name: lang, exact: true }).click();
      await page.getByText(`${saved} ${shopifyTarget}`, { exact: true }).waitFor({ timeout: 10_000 });
      await page.screenshot({ path: path.join(shots, `integrations-shopify-saved-${lang.toLowerCase()}-${width}.png`) });
    }
    await page.getByRole('button', { name: 'EN', exact: true }).click();
    await page.close();
  }
  // A file where the Downloads folder should be: the download names the folder that is wrong, in
  // the owner's language, and writes nothing.
  const downloads = path.join(home, 'Downloads');
  renameSync(downloads, `${downloads}.kept`);
  writeFileSync(downloads, 'not a folder');
  for (const [width, height] of [[1280, 820], [960, 640]]) {
    const page = await browser.newPage({ viewport: { width, height } });
    await page.goto(address);
    await page.getByRole('navigation').getByRole('button', { name: 'Integrations' }).click();
    await page.getByRole('tab', { name: 'WordPress' }).click();
    await page.getByRole('button', { name: 'Download the WordPress plugin (zip)' }).click();
    for (const [lang, said] of [
      ['EN', `✗ The Downloads folder ${downloads} is a file, not a folder. Move the file away, then try again.`],
      ['NL', `✗ De map Downloads ${downloads} is een bestand, geen map. Zet het bestand ergens anders neer en probeer het opnieuw.`],
      ['ES', `✗ La carpeta Downloads ${downloads} es un archivo, no una carpeta. Mueve el archivo a otro sitio y vuelve a intentarlo.`],
    ]) {
      await page.getByRole('button', { name: lang, exact: true }).click();
      await page.getByText(said, { exact: true }).waitFor({ timeout: 10_000 });
      await page.screenshot({ path: path.join(shots, `integrations-downloads-file-${lang.toLowerCase()}-${width}.png`) });
    }
    await page.getByRole('button', { name: 'EN', exact: true }).click();
    await page.close();
  }
  if (readFileSync(downloads, 'utf8') !== 'not a folder') fail('the file in the place of Downloads changed');
  console.log(`integrations view: screenshots in ${shots}`);
} finally {
  await endRun({ browser, program, folders: [home] });
}

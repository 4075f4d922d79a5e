#!/usr/bin/env node
// Screenshots of the plugin's settings page in Debian's Chromium, run inside harness.sh:
//
//   harness.sh node screenshot.mjs
//
// Logs in as the harness's administrator and writes settings-1280x820.png and
// settings-960x640.png to screenshots/ (not committed).
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../e2e/package.json'));
const { chromium } = require('playwright-core');
const WP = process.env.QV_WP_URL;
const out = path.join(here, 'screenshots');
await mkdir(out, { recursive: true });

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await page.goto(`${WP}/wp-login.php`);
  await page.fill('#user_login', 'admin');
  await page.fill('#user_pass', 'admin-pass-123');
  await Promise.all([page.waitForNavigation(), page.click('#wp-submit')]);
  for (const [width, height] of [[1280, 820], [960, 640]]) {
    await page.setViewportSize({ width, height });
    await page.goto(`${WP}/wp-admin/admin.php?page=quorvane`);
    const heading = await page.locator('.wrap h1').first().textContent();
    if (heading?.trim() !== 'Quorvane') {
      failed = true;
      console.log(`FAIL: the settings page heading is ${heading}`);
    }
    const file = path.join(out, `settings-${width}x${height}.png`);
    await page.screenshot({ path: file });
    console.log(`wrote ${file}`);
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);

#!/usr/bin/env node
// The interface language as the browser keeps it for the program's address, in Debian's Chromium
// with a profile folder that lasts from call to call, as an owner's browser does:
//
//   node interface_language.mjs PROFILE ADDRESS choose nl    opens ADDRESS (the program's address
//                                                            with its token) and picks the
//                                                            language
//   node interface_language.mjs PROFILE ADDRESS shown        prints the language the page opens in
import { chromium } from '../e2e/node_modules/playwright-core/index.mjs';
import { CHROMIUM, CHROMIUM_ARGS } from '../e2e/harness.mjs';

const [profile, address, action, language] = process.argv.slice(2);

const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM,
  headless: true,
  args: CHROMIUM_ARGS,
  viewport: { width: 1280, height: 820 },
});
try {
  const page = await context.newPage();
  await page.goto(address, { waitUntil: 'load' });
  // The language switch of the set-up wizard that a first start shows, or of the sidebar.
  const languages = page.locator('.lang-switch').first();
  await languages.waitFor({ timeout: 15_000 });
  if (action === 'choose') {
    await languages.locator('button', { hasText: language.toUpperCase() }).click();
    await languages.locator('button[aria-pressed="true"]', { hasText: language.toUpperCase() }).waitFor();
  }
  const current = languages.locator('button[aria-pressed="true"]');
  console.log((await current.textContent()).trim().toLowerCase());
} finally {
  await context.close();
}

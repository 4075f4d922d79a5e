// The owner's open views for bench_long_day: the program's real front end in Debian's Chromium,
// one page per view, each opened from the sidebar and left open, so that it polls what it polls,
// keeps its event stream and opens its connections as the owner's browser does. Every 5 minutes
// of the mix (shortened by the pace) each page is loaded again, with its files, and its view
// chosen again. Runs until the parent ends it (SIGTERM) or its standard input closes.
//
//   node bench/long_day_pages.mjs ADDRESS PACE VIEW...
//
// ADDRESS is the program's address line with its token; each VIEW a sidebar label in English.
// Prints "pages open" once every view is shown, and a line for each page that failed.
import { launchChromium, shellNavigation, sleep } from '../tests/e2e/harness.mjs';

const [address, paceText, ...views] = process.argv.slice(2);
const pace = Number(paceText) > 0 ? Number(paceText) : 1;
if (!address || views.length === 0) {
  console.error('usage: node bench/long_day_pages.mjs ADDRESS PACE VIEW...');
  process.exit(2);
}

let running = true;
const stop = () => (running = false);
process.on('SIGTERM', stop);
process.stdin.on('end', stop);
process.stdin.resume();

async function show(page, view) {
  await page.goto(address, { waitUntil: 'load' });
  await shellNavigation(page).getByRole('button', { name: view, exact: true }).click({ timeout: 30_000 });
}

const browser = await launchChromium();
try {
  const pages = [];
  for (const view of views) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    const page = await context.newPage();
    page.on('pageerror', (error) => console.log(`page error in ${view}: ${error.message}`));
    await show(page, view);
    pages.push({ page, view });
  }
  console.log('pages open');
  const reloadEvery = 300_000 / pace;
  let next = Date.now() + reloadEvery;
  while (running) {
    await sleep(200);
    if (Date.now() < next) continue;
    next += reloadEvery;
    for (const { page, view } of pages)
      await show(page, view).catch((error) => console.log(`reload of ${view} failed: ${error.message}`));
  }
} finally {
  await browser.close().catch(() => {});
}

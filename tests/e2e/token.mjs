// token.mjs <quorvane binary> [screenshot folder]: the access token stays with the program.
//
// The program's page is opened at the address the program printed, in Debian's Chromium. The
// token leaves the address at once and no cookie holds it; an address with a token of somebody
// else's making (any web page may open one) neither replaces it nor locks a tab out. The browser is then sent from the
// program's page to a server of the test on another port of 127.0.0.1, as an owner would be: by
// the page itself (through a redirect), by a link clicked in the page, and by an address typed
// into a new tab. That server records every request it receives, the page, its script's fetch,
// its picture and the browser's favicon request among them: none carries the token, in a cookie,
// a header, the address or the Referer. The check is shown to catch it: a browser that still
// holds the cookie of an earlier version hands that server the token; the program then expires
// the cookie.
//
// The token of one run does not open the next: the program started again on the same folder and
// port has a token of its own, the open page is refused and says so (screenshots in English,
// Dutch and Spanish at both window sizes), and the address of the new run, opened in another tab,
// gives the open page access again.

import { mkdtempSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  assert,
  endRun,
  eventually,
  freePort,
  launchChromium,
  openAddressBeside,
  openProgramPage,
  PAGE_TOKEN_KEY,
  pageFetch,
  runMain,
  runSteps,
  screenshotSizes,
  startProgram,
  stopProgram,
  testArguments,
} from './harness.mjs';

const [binaryArg, shots] = testArguments('token.mjs', ['quorvane'], 'token');
const binary = path.resolve(binaryArg);
const home = mkdtempSync(path.join(tmpdir(), 'qv-token-'));
const dataDir = path.join(home, 'data');
let program = null;
let browser = null;
let other = null;

// A 1 × 1 PNG, for the other server's picture and favicon.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

/** Another program's server on a loopback port: a page that fetches and shows a picture, a redirect to it, its favicon. */
async function otherServer() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push({ url: request.url, headers: { ...request.headers } });
    const url = new URL(request.url, 'http://x');
    if (url.pathname === '/redirect') {
      response.writeHead(302, { Location: '/' });
      return response.end();
    }
    if (url.pathname === '/favicon.ico' || url.pathname === '/pic.png') {
      response.writeHead(200, { 'Content-Type': 'image/png' });
      return response.end(PIXEL);
    }
    if (url.pathname === '/data') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      return response.end('{}');
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(
      '<!doctype html><title>Another program</title><img src="/pic.png" alt=""><p id="done"></p>' +
        '<script>fetch("/data").then(() => { document.getElementById("done").textContent = "fetched"; });</script>',
    );
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    requests,
    base: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** What of `token` a recorded request carries: the places it shows up in, none when it is clean. */
function carried(request, token) {
  const found = [];
  if (request.url.includes(token)) found.push(`the address ${request.url}`);
  for (const [name, value] of Object.entries(request.headers)) {
    if (String(value).includes(token)) found.push(`the header ${name}`);
  }
  if (request.headers.cookie) found.push(`a cookie (${request.headers.cookie})`);
  if (request.headers.authorization) found.push('an Authorization header');
  return found;
}

/** Waits for the other server's page to have fetched, shown its picture and had its favicon asked for. */
async function otherPageDone(tab, since) {
  await tab.locator('#done', { hasText: 'fetched' }).waitFor({ timeout: 15_000 });
  const paths = () => other.requests.slice(since).map((r) => r.url);
  const all = await eventually(async () => ['/', '/data', '/pic.png', '/favicon.ico'].every((p) => paths().includes(p)), 15_000);
  assert(all, `the other server saw only ${paths().join(', ')}`);
}

const banner = (page) => page.locator('.connection-banner');

runMain(() =>
  runSteps('token', { timeoutMs: 200_000, cleanUp: () => endRun({ browser, program, also: [() => other?.close()], folders: [home] }) }, async (step) => {
    const port = await freePort();
    program = startProgram(binary, dataDir, {}, port);
    await program.ready;
    other = await otherServer();
    browser = await launchChromium();
    const { page } = await openProgramPage(browser, program, { skipWizard: true });
    const context = page.context();
    const firstToken = program.token;

    await step('the page takes the token out of its address and holds it in its own storage, not in a cookie', async () => {
      await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor({ timeout: 15_000 });
      assert(page.url() === `${program.origin}/`, `the address still reads ${page.url()}`);
      assert((await page.evaluate((key) => localStorage.getItem(key), PAGE_TOKEN_KEY)) === firstToken, 'the page does not hold its token');
      const cookies = await context.cookies();
      assert(cookies.length === 0, `the browser holds cookies: ${JSON.stringify(cookies)}`);
      const sites = await pageFetch(page, '/api/invoke/list_sites?wait=1', { method: 'POST', body: '{}' });
      assert(sites.status === 200, `the page's own call answered ${sites.status}`);
    });

    await step('an address with a token of somebody else\'s making locks no tab out', async () => {
      // Any web page may send the browser to the program's address with a token in it.
      const planted = await context.newPage();
      await planted.goto(`${program.origin}/#token=${'0'.repeat(64)}`);
      assert(
        await eventually(async () => (await planted.getByRole('heading', { level: 1, name: 'Dashboard' }).count()) === 1 && (await banner(planted).count()) === 0, 15_000),
        'the tab opened with a wrong token did not go on with the kept one',
      );
      await planted.close();
      assert((await page.evaluate((key) => localStorage.getItem(key), PAGE_TOKEN_KEY)) === firstToken, 'the wrong token was kept');
      const sites = await pageFetch(page, '/api/invoke/list_sites?wait=1', { method: 'POST', body: '{}' });
      assert(sites.status === 200, `the open page's call answered ${sites.status}`);
      assert((await banner(page).count()) === 0, 'the open page lost its access');
    });

    await step('a server on another loopback port gets nothing of the token, whichever way the browser is sent there', async () => {
      // A redirect, followed from the program's own page.
      let since = other.requests.length;
      await page.evaluate((to) => {
        window.location.href = to;
      }, `${other.base}/redirect`);
      await page.waitForURL(`${other.base}/`);
      await otherPageDone(page, since);
      const referers = other.requests.slice(since).map((r) => r.headers.referer).filter(Boolean);
      assert(referers.every((r) => r.startsWith(other.base)), `the other server was told where the browser came from: ${referers.join(', ')}`);

      // A link clicked in the program's page.
      await page.goto(`${program.origin}/`);
      await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor({ timeout: 15_000 });
      since = other.requests.length;
      await page.evaluate((to) => {
        const link = document.createElement('a');
        link.href = to;
        link.textContent = 'elsewhere';
        link.id = 'elsewhere';
        document.body.append(link);
      }, `${other.base}/`);
      await page.locator('#elsewhere').click();
      await page.waitForURL(`${other.base}/`);
      await otherPageDone(page, since);
      const first = other.requests[since];
      assert(!first.headers.referer, `the link told the other server ${first.headers.referer}`);

      // An address typed into a new tab.
      since = other.requests.length;
      const typed = await context.newPage();
      await typed.goto(`${other.base}/`);
      await otherPageDone(typed, since);
      await typed.close();

      for (const request of other.requests) {
        const found = carried(request, firstToken);
        assert(found.length === 0, `${request.url} carried ${found.join(', ')}`);
      }
      console.log(`  the other server received ${other.requests.length} requests, none with the token`);
      await page.goto(`${program.origin}/`);
      await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor({ timeout: 15_000 });
    });

    await step("a cookie of an earlier version would go there with the token, and the program expires it", async () => {
      const earlier = await browser.newContext();
      await earlier.addCookies([{ name: 'qv_token', value: firstToken, url: `${program.origin}/`, httpOnly: true, sameSite: 'Strict' }]);
      const tab = await earlier.newPage();
      const since = other.requests.length;
      await tab.goto(`${other.base}/`);
      await otherPageDone(tab, since);
      const leaked = other.requests.slice(since).filter((r) => carried(r, firstToken).length > 0);
      assert(leaked.length > 0, 'the cookie on 127.0.0.1 did not reach the other port, so the check above shows nothing');
      await tab.goto(`${program.origin}/`);
      assert(
        await eventually(async () => !(await earlier.cookies()).some((c) => c.name === 'qv_token'), 5000),
        'the program left the old cookie in the browser',
      );
      await earlier.close();
    });

    await step('the token of one run does not open the next, and the open page says so', async () => {
      await stopProgram(program);
      program = startProgram(binary, dataDir, {}, port);
      await program.ready;
      assert(program.token !== firstToken, 'the program started again with the token of the run before');
      const old = await fetch(`${program.origin}/api/invoke/list_sites?wait=1`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${firstToken}` },
        body: '{}',
      });
      assert(old.status === 401, `the first run's token answered ${old.status}`);
      const refusal = (await pageFetch(page, '/api/invoke/list_sites?wait=1', { method: 'POST', body: '{}' })).status;
      assert(refusal === 401, `the open page's call answered ${refusal}`);
      assert(
        await eventually(async () => (await banner(page).innerText().catch(() => '')).startsWith('This page has no access to the app'), 40_000),
        `the open page says "${await banner(page).innerText().catch(() => '')}"`,
      );
      for (const code of ['EN', 'NL', 'ES']) {
        await page.getByRole('button', { name: code, exact: true }).click();
        await screenshotSizes(page, shots, 'refused');
      }
      await page.getByRole('button', { name: 'EN', exact: true }).click();
    });

    await step("the new run's address, opened in another tab, gives the open page access again", async () => {
      await openAddressBeside(page, program);
      assert(await eventually(async () => (await banner(page).count()) === 0, 15_000), 'the banner stayed on the open page');
      const sites = await pageFetch(page, '/api/invoke/list_sites?wait=1', { method: 'POST', body: '{}' });
      assert(sites.status === 200, `the open page's call answered ${sites.status}`);
      await screenshotSizes(page, shots, 'access-again');
    });
  }),
);

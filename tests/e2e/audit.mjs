#!/usr/bin/env node
// End-to-end check of the site audit ("Roast my website") in Debian's Chromium against the real
// program.
//
//   node audit.mjs path/to/quorvane [screenshot folder]
//
// A small web site (robots.txt, a sitemap and eight pages, two of which share their heading, one
// without a title, one link to a missing page) is written to a temporary folder and served by a
// Node static server on 127.0.0.1. A fake model provider (Anthropic's messages format) answers
// the triage, the group judgement, the deep review and the summary, each after a short pause so
// the stages can be seen moving; a fake PageSpeed service answers a Lighthouse report recorded
// once with Chromium (tests/data/audit/pagespeed_answer.json). The program runs with a home
// folder of its own whose XDG user-dirs put Downloads in it.
//
// The audit is started from the view's form; the running card must show at least two stage
// texts before the report appears; the report must hold its eight sections; "Download PDF" must
// write the file to that Downloads folder, where pdftotext reads it back. Screenshots of the form
// and the report in English, Dutch and Spanish at 1280 × 820 and 960 × 640 go to the screenshot
// folder (default screenshots/audit). Everything is removed at the end, also when a check fails.

import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert, checkNoProblems, eventually, fakeServer, launchChromium, runMain, runSteps, screenshotSizes, sleep, startProgram, testArguments, endRun, openProgramPage } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WAIT_TIMEOUT_MS = 15_000;
const WHOLE_RUN_TIMEOUT_MS = 200_000;
const MODEL_PAUSE_MS = 700;
const LANGUAGES = ['en', 'nl', 'es'];
const LIGHTHOUSE = readFileSync(path.join(here, '..', 'data', 'audit', 'pagespeed_answer.json'), 'utf8');

/** The fixture site: each page links to the next ones, so every page is reachable. */
function sitePages() {
  const words = (n, topic) => Array.from({ length: n }, (_, i) => `${topic}${i % 7} word${i}`).join(' ');
  const page = (title, h1, body, links) => `<!doctype html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">${title ? `<title>${title}</title>` : ''}
<meta name="description" content="A page of the fixture shop about ${h1}."></head>
<body><h1>${h1}</h1><p>${body}</p>${links.map((l) => `<a href="${l}">${l}</a>`).join(' ')}</body></html>`;
  const all = ['/', '/blog/running-shoes', '/blog/best-running-shoes', '/shop/trail', '/about', '/contact', '/blog/socks', '/thin'];
  const links = (self) => all.filter((p) => p !== self);
  return {
    '/': page('Fixture shop', 'Fixture shop', words(320, 'shop'), links('/')),
    '/blog/running-shoes': page('Best running shoes | Blog', 'Best running shoes', words(400, 'shoe'), links('/blog/running-shoes')),
    '/blog/best-running-shoes': page('Best running shoes for 2026', 'Best running shoes', words(380, 'shoe'), links('/blog/best-running-shoes')),
    '/shop/trail': page('Trail shoes (waterproof) – €89', 'Trail shoes', words(350, 'trail'), [...links('/shop/trail'), '/missing-page']),
    '/about': page('About the shop', 'About us', words(310, 'about'), links('/about')),
    '/contact': page('Contact', 'Contact', words(120, 'contact'), links('/contact')),
    '/blog/socks': page('Running socks', 'Running socks', words(330, 'sock'), links('/blog/socks')),
    '/thin': page('', 'Thin page', 'Only a few words here.', links('/thin')),
  };
}

/** The model's answer to one audit prompt, by what the prompt asks for. */
function modelAnswer(user) {
  const count = (user.match(/^\[\d+\] /gm) ?? []).length;
  if (user.startsWith('Quick quality triage')) {
    const pages = Array.from({ length: count }, (_, i) => ({ i, quality: 40 + 5 * i, severity: i % 3, issues: ['Generic text'] }));
    return { pages };
  }
  if (user.startsWith('These pages of one website may be cannibalizing')) {
    return { cannibalizing: true, intent: 'buy running shoes', keep: 'the longer page', action: 'merge', advice: 'Merge the two guides (and redirect the shorter one).' };
  }
  if (user.startsWith('Review these pages in depth')) {
    const pages = Array.from({ length: count }, (_, i) => ({ i, verdict: `Page ${i} says little <b>new</b>.`, fixes: ['Add a price table', 'Link the shop'] }));
    return { pages };
  }
  return {
    headline: 'A tidy shop whose guides compete with each other',
    roast: 'The pages load fast and answer 200.\nTwo running-shoe guides chase the same search.\n\nOne page has no title at all.',
    top_fixes: [
      { title: 'Merge the two running-shoe guides', impact: 'high', effort: 'low', why: 'Both target "best running shoes".', how: 'Keep the longer one, redirect the other.', pages: ['/blog/running-shoes', '/blog/best-running-shoes'] },
      { title: 'Give /thin a title and real text', impact: 'medium', effort: 'low', why: 'It has 5 words and no title.', how: 'Write 300 words for it.', pages: ['/thin'] },
    ],
  };
}

async function main() {
  const [binary, shots] = testArguments('audit.mjs', ['quorvane'], 'audit');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-audit-'));
  const home = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-home-'));
  const downloads = path.join(home, 'Downloads');
  const pages = sitePages();
  const site = await fakeServer((request) => {
    const url = new URL(request.url, 'http://x');
    if (url.pathname === '/robots.txt') return [200, 'text/plain', `User-agent: *\nAllow: /\nSitemap: ${site.base}/sitemap.xml\n`];
    if (url.pathname === '/sitemap.xml') {
      const locs = Object.keys(pages).map((p) => `<url><loc>${site.base}${p}</loc></url>`).join('');
      return [200, 'application/xml', `<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">${locs}</urlset>`];
    }
    const body = pages[url.pathname];
    return body ? [200, 'text/html; charset=utf-8', body] : [404, 'text/html', '<h1>Not found</h1>'];
  });
  const model = await fakeServer(async (_request, body) => {
    await sleep(MODEL_PAUSE_MS);
    const user = JSON.parse(body).messages[0].content;
    return [200, 'application/json', JSON.stringify({ content: [{ type: 'text', text: JSON.stringify(modelAnswer(user)) }] })];
  });
  const pagespeed = await fakeServer(() => [200, 'application/json', LIGHTHOUSE]);
  let program = null;
  let browser = null;
  const cleanUp = () =>
    endRun({
      browser,
      program,
      also: [() => site.close(), () => model.close(), () => pagespeed.close()],
      folders: [dataDir, home],
    });

  await runSteps('e2e audit', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    await step('the program starts with a home folder whose user-dirs hold Downloads', async () => {
      await mkdir(path.join(home, '.config'), { recursive: true });
      await mkdir(downloads, { recursive: true });
      await writeFile(path.join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
      program = startProgram(path.resolve(binary), dataDir, {
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        QUORVANE_ANTHROPIC_BASE: model.base,
        QUORVANE_OPENAI_BASE: model.base,
        QUORVANE_PAGESPEED_BASE: pagespeed.base,
      });
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const { page, problems, invoke, nav } = await openProgramPage(browser, program, { skipWizard: true });
    const side = page.getByRole('complementary');
    await page.getByRole('heading', { level: 1 }).waitFor({ timeout: WAIT_TIMEOUT_MS });
    await invoke('save_settings', { values: { anthropic_api_key: 'sk-ant-e2e', anthropic_base_url: model.base } });

    await step('an audit started from the form moves through its stages to the report', async () => {
      await nav.getByRole('button', { name: 'Roast my website' }).click();
      await page.getByRole('heading', { name: 'Roast my website', level: 1 }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const start = page.getByRole('button', { name: 'Start the scan' });
      assert(await start.isDisabled(), '"Start the scan" is enabled without an address');
      await page.getByLabel('Web address').fill(site.base);
      await page.getByLabel('Max pages').fill('20');
      await start.click();
      const stages = new Set();
      const running = page.locator('.roast-running');
      const reached = await eventually(async () => {
        if (await running.count()) {
          const text = (await running.locator('div').first().textContent().catch(() => '')) ?? '';
          if (text) stages.add(text);
        }
        return (await page.locator('.audit-report').count()) > 0;
      }, 120_000);
      assert(reached, `no report appeared; stages seen: ${[...stages].join(' | ')}`);
      assert(stages.size >= 2, `the stage moved through only: ${[...stages].join(' | ')}`);
      console.log(`  stages seen: ${[...stages].join(' | ')}`);
      const [row] = await invoke('roast_list', {});
      assert(row.status === 'done' && row.pages === 8, `list row ${JSON.stringify(row)}`);
    });

    await step('the report shows its eight sections, with the model texts as text', async () => {
      const report = page.locator('.audit-report');
      const text = (await report.textContent()) ?? '';
      const expected = [
        '/ 100',
        'A tidy shop whose guides compete with each other',
        'Fix this first',
        'Pages that compete with each other (',
        'Speed (PageSpeed Insights, mobile)',
        'All findings (',
        'The weakest pages, read in depth',
        'Estimated AI cost of this scan: $',
      ];
      for (const part of expected) assert(text.includes(part), `the report lacks "${part}":\n${text.slice(0, 2000)}`);
      assert(text.includes('says little <b>new</b>.'), 'a verdict with markup is not shown as text');
      assert((await report.locator('b').count()) === 0, 'model markup became an element');
      const speedRows = await report.locator('.audit-speed tbody tr').count();
      assert(speedRows >= 1, 'no speed rows');
      assert(pagespeed.requests.length >= 1 && pagespeed.requests[0].url.startsWith('/pagespeedonline/v5/runPagespeed?url='), `PageSpeed got ${JSON.stringify(pagespeed.requests[0])}`);
    });

    await step('"Download PDF" writes the report into the Downloads folder', async () => {
      await page.getByRole('button', { name: 'Download PDF' }).click();
      const note = page.locator('.note');
      await note.filter({ hasText: 'Saved in your Downloads folder: ' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const shown = ((await note.textContent()) ?? '').replace('✓ Saved in your Downloads folder: ', '');
      const today = new Date();
      const date = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
      assert(shown === path.join(downloads, `Website-audit-127-0-0-1-${date}.pdf`), `saved as ${shown}`);
      assert(existsSync(shown), `${shown} does not exist`);
      const check = spawnSync('qpdf', ['--check', shown], { encoding: 'utf8' });
      assert(check.status === 0, `qpdf: ${check.stdout}${check.stderr}`);
      const text = spawnSync('pdftotext', ['-enc', 'UTF-8', shown, '-'], { encoding: 'utf8' }).stdout;
      assert(text.includes('Website audit: 127.0.0.1') && text.includes('What to fix first'), text.slice(0, 800));
      assert(text.includes('Merge the two guides (and redirect the shorter one).'), 'the judgement advice is missing from the PDF');
    });

    const screenshotAll = (name, prepare) => screenshotSizes(page, shots, name, { prepare });

    const WORDS = {
      en: { back: '← Back', open: 'Open' },
      nl: { back: '← Terug', open: 'Openen' },
      es: { back: '← Atrás', open: 'Abrir' },
    };
    await step('screenshots of the form and the report in three languages', async () => {
      for (const language of LANGUAGES) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        const words = WORDS[language];
        await page.getByRole('button', { name: words.back }).click();
        await page.locator('.roast-form').waitFor({ timeout: WAIT_TIMEOUT_MS });
        await screenshotAll('form', async () => {
          await page.locator('.page-frame').scrollIntoViewIfNeeded();
        });
        await page.locator('.roast-row').first().getByRole('button', { name: words.open }).click();
        await page.locator('.audit-report').waitFor({ timeout: WAIT_TIMEOUT_MS });
        await screenshotAll('report', async () => {});
        await page.locator('.audit-issue-line').first().click();
        await screenshotAll('findings', async () => {
          await page.locator('.audit-issue-line').first().scrollIntoViewIfNeeded();
        });
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      console.log(`  screenshots in ${shots}`);
    });

    await step('an audit of an address that does not resolve says so in Dutch and Spanish', async () => {
      await page.getByRole('button', { name: '← Back' }).click();
      await page.getByLabel('Web address').fill('https://nowhere-qv.invalid');
      await page.getByRole('button', { name: 'Start the scan' }).click();
      const failed = page.locator('.roast-failed');
      assert(await eventually(async () => (await failed.count()) === 1, 60_000), 'the scan of an unknown host did not fail');
      const said = {
        en: /^✗ https:\/\/nowhere-qv\.invalid\/? cannot be reached: the address was not found \(check the domain name and your internet connection\)$/,
        nl: /^✗ https:\/\/nowhere-qv\.invalid\/? is niet bereikbaar: het adres is niet gevonden \(controleer de domeinnaam en je internetverbinding\)$/,
        es: /^✗ No se puede acceder a https:\/\/nowhere-qv\.invalid\/?: no se encontró la dirección \(comprueba el nombre de dominio y tu conexión a internet\)$/,
      };
      for (const language of ['nl', 'es', 'en']) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        const reads = async () => (await failed.innerText()).trim();
        assert(await eventually(async () => said[language].test(await reads()), 3000), `the failed scan reads "${await reads()}" in ${language}`);
        await screenshotAll('unreachable', async () => {});
      }
    });

    await checkNoProblems(step, problems);
  });
}

runMain(main);

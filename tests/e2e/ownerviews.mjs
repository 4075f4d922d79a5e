#!/usr/bin/env node
// Small traps an owner meets in several views, in Debian's Chromium against the real program.
//
//   node ownerviews.mjs path/to/quorvane [screenshot folder]
//
// Two sites, the first without anything, the second with an article and a brief whose run is at
// its final polish while OpenAI writes the text and no Claude key is set. Checked: the queue's
// progress line names OpenAI, not Claude; Product pages and Analytics open on the site with the
// article; Keyword research's header keeps its heading and controls on one line at 1280; the
// Integrations guide keeps each value beside its label at 960; Library's headings do not skip a
// level (axe-core, every impact); the file pickers of Categories and Analytics are the app's
// buttons, read "Choose file" / "No file chosen" in the owner's language, are reached by Tab and
// keep their accessible name. Screenshots of each view in the three languages at both sizes.

import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  assert,
  axeFindings,
  callsSettled,
  checkNoProblems,
  eventually,
  launchChromium,
  runMain,
  runSteps,
  screenshotSizes,
  sidewaysOverflow,
  startProgram,
  testArguments,
  writeDatabase,
  endRun,
  openProgramPage,
} from './harness.mjs';

const LANGUAGES = ['en', 'nl', 'es'];
const DONE_STEPS = [
  'Research facts and sources',
  'Competitor analysis',
  'Write the article',
  'SEO review',
  'E-E-A-T review',
  'Rewrite based on the reviews',
  'Resolve source references',
];

const site = (name, domain) => ({
  name, domain, webhook_url: `https://${domain}/wp-json/quorvane/v1/article`, api_key: 'e2e-secret-0123456789abcdef',
  wordpress_url: '', serper_api_key: '', language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 1,
  is_active: 1, total_posts_target: 100, excluded_days: '[]', settings: '{}',
});

async function main() {
  const [binary, shots] = testArguments('ownerviews.mjs', ['quorvane'], 'ownerviews');
  await mkdir(shots, { recursive: true });
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-ownerviews-'));
  let program = null;
  let browser = null;
  const cleanUp = () => endRun({ browser, program, folders: [dataDir] });

  await runSteps('e2e owner views', { timeoutMs: 240_000, cleanUp }, async (step) => {
    program = startProgram(path.resolve(binary), dataDir);
    await program.ready;
    browser = await launchChromium();
    const { page, problems, invoke, nav } = await openProgramPage(browser, program, { bypassCSP: true });
    const heading = page.getByRole('heading', { level: 1 });
    const main = page.locator('main');
    const setLanguage = (language) => page.locator('.lang-switch button', { hasText: language.toUpperCase() }).click();
    const open = async (name) => {
      await nav.getByRole('button', { name, exact: true }).click();
      await callsSettled(page);
      await page.waitForTimeout(200);
    };
    const shoot = async (name, prepare) => {
      for (const language of LANGUAGES) {
        await setLanguage(language);
        await screenshotSizes(page, shots, name, { prepare });
      }
      await setLanguage('en');
    };

    await step('an empty site, a site with an article, and a brief at its final polish with OpenAI', async () => {
      await invoke('save_settings', { values: { onboarding_done: '1', text_provider: 'openai', openai_api_key: 'sk-e2e-0123456789' } });
      await invoke('save_site', { site: site('Leeg Blog', 'leeg-blog.nl') });
      await invoke('save_site', { site: site('Hondenblog Max', 'hondenblog-max.nl') });
      const lines = [
        'pipeline: article (default, 11 steps)',
        ...DONE_STEPS.flatMap((name) => [`▶ ${name}`, `✓ ${name} (1.2s)`]),
        '▶ Final polish (Claude)',
      ];
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ["INSERT INTO articles (site_id, title, slug, content, focus_keyword) VALUES (2, 'Hondenvoer kiezen', 'hondenvoer-kiezen', '<p>Voer.</p>', 'hondenvoer')", []],
        ["INSERT INTO briefs (site_id, title, focus_keyword, status) VALUES (2, 'Puppy borstelen', 'puppy borstelen', 'writing')", []],
        ...lines.map((message) => ['INSERT INTO logs (brief_id, message) VALUES (1, ?1)', [message]]),
      ]);
      await page.reload({ waitUntil: 'load' });
      await heading.waitFor();
    });

    await step('the queue: the running polish names OpenAI', async () => {
      await open('Content queue');
      const progress = main.locator('.progress-compact');
      assert(
        await eventually(async () => (await progress.innerText().catch(() => '')).includes('Final polish (OpenAI)')),
        `the progress line reads "${await progress.innerText().catch(() => '')}"`,
      );
      assert(!(await main.innerText()).includes('Claude'), 'the queue still names Claude');
      await shoot('queue-polish-provider');
    });

    await step('Product pages and Analytics open on the site with the article', async () => {
      for (const [view, name] of [['Product pages', 'products-site'], ['Analytics', 'analytics-site']]) {
        await open(view);
        const picker = main.locator('select').first();
        assert(await eventually(async () => (await picker.inputValue()) === '2'), `${view} opens on site "${await picker.inputValue()}"`);
        await shoot(name);
      }
    });

    await step('Keyword research: heading and controls on one line at 1280, nothing sticks out at 960', async () => {
      await open('Keyword research');
      const line = async () =>
        page.evaluate(() => {
          const header = document.querySelector('.page-frame-header');
          const title = header.querySelector('h1').getBoundingClientRect();
          const actions = [...header.querySelectorAll('.page-actions > *')].map((e) => e.getBoundingClientRect());
          return {
            tops: actions.map((r) => Math.round(r.top)),
            titleLeft: Math.round(title.left - header.getBoundingClientRect().left),
            titleBottom: title.bottom,
            firstTop: Math.min(...actions.map((r) => r.top)),
          };
        });
      for (const language of LANGUAGES) {
        await setLanguage(language);
        const seen = await line();
        assert(Math.max(...seen.tops) - Math.min(...seen.tops) < 8, `${language}: the controls stand on several lines: ${seen.tops.join(', ')}`);
        assert(seen.titleLeft === 0, `${language}: the heading starts ${seen.titleLeft} px into the header`);
        await page.setViewportSize({ width: 960, height: 640 });
        const overflow = await sidewaysOverflow(page);
        assert(overflow.length === 0, `${language}: ${overflow.join('\n')}`);
        await page.setViewportSize({ width: 1280, height: 820 });
      }
      await setLanguage('en');
      await shoot('research-header');
    });

    await step('Integrations: every value of the guide stands beside its label at 960', async () => {
      await open('Integrations');
      for (const language of LANGUAGES) {
        await setLanguage(language);
        await page.setViewportSize({ width: 960, height: 640 });
        const wrapped = await page.evaluate(() =>
          [...document.querySelectorAll('.guide-value')]
            .filter((row) => {
              const label = row.querySelector('.guide-value-label').getBoundingClientRect();
              const value = row.querySelector('code').getBoundingClientRect();
              return value.width > 0 && value.top >= label.bottom - 1;
            })
            .map((row) => row.textContent.slice(0, 60)),
        );
        assert(wrapped.length === 0, `${language}: under its label: ${wrapped.join(' | ')}`);
        await page.setViewportSize({ width: 1280, height: 820 });
      }
      await setLanguage('en');
      await shoot('integrations-guide', async () => {
        await main.locator('.guide-value').first().scrollIntoViewIfNeeded();
      });
    });

    await step('Library: the headings do not skip a level', async () => {
      await open('Library');
      const levels = await page.evaluate(() =>
        [...document.querySelectorAll('h1, h2, h3, h4, h5, h6')]
          .filter((h) => h.getBoundingClientRect().height > 0)
          .map((h) => Number(h.tagName[1])),
      );
      const skips = levels.filter((level, index) => index > 0 && level > levels[index - 1] + 1);
      assert(levels[0] === 1 && skips.length === 0, `the heading levels run ${levels.join(', ')}`);
      // axe-core, loaded by axeFindings, on every impact of its heading rules.
      const serious = await axeFindings(page);
      const headings = await page.evaluate(async () => {
        const result = await window.axe.run(document, { runOnly: ['heading-order', 'page-has-heading-one', 'empty-heading'] });
        return result.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert(serious.length === 0 && headings.length === 0, [...serious, ...headings].join('\n'));
      await shoot('library');
    });

    await step('the file pickers: the app\'s button, translated texts, Tab, and their names', async () => {
      const cases = [
        ['Categories', 'Import CSV (header: site, name, description):'],
        ['Analytics', 'Load a JSON file…'],
      ];
      const texts = { en: ['Choose file', 'No file chosen'], nl: ['Bestand kiezen', 'Geen bestand gekozen'], es: ['Elegir archivo', 'Ningún archivo seleccionado'] };
      // The chooser is intercepted only once Playwright has told the browser so, which it does
      // after a listener is added: a listener added beside the key press can miss the chooser
      // under load, so one listener is added here, well before the first press.
      const choosers = [];
      const onChooser = (chooser) => choosers.push(chooser);
      page.on('filechooser', onChooser);
      for (const [view, name] of cases) {
        await open(view);
        const input = main.locator('input[type="file"]');
        // The view may still be loading what it shows beside the picker.
        assert(await eventually(async () => (await input.count()) === 1), `${view}: ${await input.count()} file inputs`);
        const picker = main.locator('.file-pick');
        for (const language of LANGUAGES) {
          await setLanguage(language);
          const shown = await picker.innerText();
          assert(texts[language].every((text) => shown.includes(text)), `${view} ${language}: the picker reads "${shown}"`);
        }
        await setLanguage('en');
        const button = picker.locator('.btn');
        const style = await button.evaluate((e) => getComputedStyle(e).borderRadius);
        assert(style !== '0px', `${view}: the button has no rounded corners`);
        const accessibleName = await input.evaluate((e) => e.getAttribute('aria-label') ?? e.labels?.[0]?.textContent ?? '');
        assert(accessibleName.includes(name.replace(/…$/, '').replace(/:$/, '')), `${view}: the input is named "${accessibleName}"`);
        // Tab from just before it reaches the input itself, and its focus shows on the button.
        await input.evaluate((e) => {
          const before = document.createElement('button');
          before.id = 'tab-start';
          e.closest('.file-pick').before(before);
          before.focus();
        });
        await page.keyboard.press('Tab');
        assert(await input.evaluate((e) => document.activeElement === e), `${view}: Tab does not reach the file input`);
        const ring = await button.evaluate((e) => getComputedStyle(e).outlineStyle);
        assert(ring !== 'none', `${view}: the focused picker shows no focus ring`);
        await page.evaluate(() => document.getElementById('tab-start')?.remove());
        const seen = choosers.length;
        await page.keyboard.press('Space');
        assert(await eventually(() => choosers.length > seen, 10_000), `${view}: Space opens no file chooser`);
        // Cancelled, so that the next view's chooser is not refused beside an open one.
        await choosers[seen].setFiles([]);
        await shoot(`file-picker-${view.toLowerCase()}`);
      }
      page.off('filechooser', onChooser);
    });

    await checkNoProblems(step, problems);
  });
}

runMain(main);

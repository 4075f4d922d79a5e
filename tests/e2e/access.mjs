// access.mjs <quorvane binary> [screenshot folder]: the owner who works by keyboard, with a larger
// text size, at 200 % zoom or with reduced motion.
//
// The queue's brief dialog is opened and saved by keyboard alone. Every view of the sidebar is
// then walked with Tab: every control that shows is reached, and each one reached shows a focus
// mark that stands out from white (3:1). With Chromium's default font size at 20 px (125 %) and at
// 32 px (200 %) every view's text is measurably larger than at 16 px and nothing scrolls sideways
// at 1280 wide. At 200 % zoom (a 640 × 410 window) Sites and Article templates in Dutch and
// Spanish do not scroll sideways, the sidebar keeps at most a quarter of the width and its labels
// break only between words or at a hyphen, and the drop-down lists of the queue, the audit and
// Settings never cut their chosen text; Product
// pages with a 120-character site name do not at 960. With reduced motion asked for, nothing
// pulses, slides or spins. Enter on a sidebar entry puts the focus on its view's heading. With
// forced colours (a high-contrast theme) the dashboard's bars, the current sidebar entry and the
// chosen language keep their marks. axe-core finds nothing serious in every view, in the cluster dialog,
// and in the dialogs that show data: a product page's price history, a template with an extra
// field in its editor, the failed brief, a topic, the site editor and a step's default prompt.
//
// The data: a site with a very long name, a second one, briefs of a topic's cluster, one failed.

import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  announceChange,
  assert,
  axeFindings,
  callsSettled,
  endRun,
  eventually,
  invoker,
  launchChromium,
  runMain,
  runSteps,
  screenshotSizes,
  sidewaysOverflow,
  sleep,
  startProgram,
  testArguments,
  trackCalls,
  writeDatabase,
} from './harness.mjs';

const [binaryArg, shots] = testArguments('access.mjs', ['quorvane'], 'access');
const binary = path.resolve(binaryArg);
const home = mkdtempSync(path.join(tmpdir(), 'qv-access-'));
const dataDir = path.join(home, 'data');
let program = null;
let browser = null;

const cleanUp = () => endRun({ browser, program, folders: [home] });

const LONG_NAME = 'Het grote blog over honden, katten, konijnen en cavia’s: verzorging, voeding, opvoeding en gezondheid';
const LONG_SITE_NAME = `${LONG_NAME} ${'x'.repeat(120 - LONG_NAME.length - 1)}`;

const site = (name, domain) => ({
  name, domain, webhook_url: '', api_key: '', wordpress_url: '', serper_api_key: '', language: 'nl', country: 'nl',
  min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1, total_posts_target: 100, excluded_days: '[]', settings: '{}',
});

/** Tab pressed until the focus comes round again: what was reached, in order, with its focus mark. */
async function tabRound(page, limit) {
  await page.evaluate(() => {
    for (const element of document.querySelectorAll('[data-kb]')) element.removeAttribute('data-kb');
  });
  const reached = [];
  for (let press = 0; press < limit; press += 1) {
    await page.keyboard.press('Tab');
    const seen = await page.evaluate((index) => {
      const element = document.activeElement;
      if (!element || element === document.body) return { body: true };
      if (element.hasAttribute('data-kb')) return { again: true };
      element.setAttribute('data-kb', String(index));
      // A visually hidden file input shows its mark on the button beside it.
      const shown = element.classList.contains('file-pick-input') ? element.nextElementSibling ?? element : element;
      const style = getComputedStyle(shown);
      const rgb = (text) => (/rgba?\(([^)]+)\)/.exec(text ?? '')?.[1] ?? '').split(',').map((part) => Number(part.trim()));
      const luminance = ([r, g, b]) => {
        const channel = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
        return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
      };
      const contrast = (colour) => {
        if (colour.length < 3 || colour.some(Number.isNaN) || colour[3] === 0) return 0;
        return 1.05 / (luminance(colour) + 0.05);
      };
      const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1 ? contrast(rgb(style.outlineColor)) : 0;
      const shadow = style.boxShadow !== 'none' ? contrast(rgb(style.boxShadow)) : 0;
      const name = `${element.tagName.toLowerCase()}${element.className && typeof element.className === 'string' ? `.${element.className.trim().split(/\s+/).join('.')}` : ''} "${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 30)}"`;
      return { name, mark: Math.max(outline, shadow) };
    }, press);
    if (seen.again) break;
    if (!seen.body) reached.push(seen);
  }
  return reached;
}

/** The visible controls of the page that a Tab should reach and that were not reached. */
const unreached = (page) =>
  page.evaluate(() => {
    const selector = 'a[href], button, input, select, textarea, [tabindex], [contenteditable="true"]';
    const missed = [];
    const radioGroups = new Set(
      [...document.querySelectorAll('input[type="radio"][data-kb]')].map((radio) => radio.name),
    );
    for (const element of document.querySelectorAll(selector)) {
      if (element.hasAttribute('data-kb') || element.disabled || element.tabIndex < 0) continue;
      if (element.type === 'hidden' || element.closest('[inert], [aria-hidden="true"]')) continue;
      if (element.type === 'radio' && radioGroups.has(element.name)) continue;
      const box = element.classList.contains('file-pick-input') ? element.nextElementSibling : element;
      const rect = (box ?? element).getBoundingClientRect();
      // Hidden also inside a closed <details>, whose content keeps its boxes.
      if (rect.width === 0 || rect.height === 0 || !(box ?? element).checkVisibility({ visibilityProperty: true })) continue;
      missed.push(`${element.tagName.toLowerCase()} "${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 30)}"`);
    }
    return missed.slice(0, 5);
  });

/** The font sizes in px of the view's heading, its first sidebar entry and its first body text. */
const textSizes = (page) =>
  page.evaluate(() => {
    const size = (selector) => {
      const element = document.querySelector(selector);
      return element ? parseFloat(getComputedStyle(element).fontSize) : 0;
    };
    return { heading: size('main h1'), nav: size('.nav-item'), body: size('main .page-frame > :not(header)') };
  });

runMain(() =>
  runSteps('access', { timeoutMs: 230_000, cleanUp }, async (step) => {
    program = startProgram(binary, dataDir);
    await program.ready;
    browser = await launchChromium();
    // axe-core is put into the page as a script, which the page's content policy would refuse.
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, bypassCSP: true });
    const page = await context.newPage();
    trackCalls(page);
    await page.goto(program.address);
    const call = invoker(page);
    const nav = page.locator('nav.sidebar-nav');
    const navButtons = nav.locator('.nav-item');
    const db = path.join(dataDir, 'quorvane.db');

    await call('save_settings', { values: { onboarding_done: '1' } });
    const longSite = await call('save_site', { site: site(LONG_SITE_NAME, 'dierenblog.nl') });
    const siteId = await call('save_site', { site: site('Hondenblog Max', 'hondenblog-max.nl') });
    await call('add_briefs', {
      siteId, lines: 'puppy borstelen\nhondenvoer kiezen\nwandelen met twee honden', articleType: 'general',
      contentIntent: 'informational', schedule: true,
    });
    const [topicId] = writeDatabase(db, [["INSERT INTO topics (site_id, name) VALUES (?1, 'Puppy opvoeden')", [siteId]]]);
    const [clusterId] = writeDatabase(db, [
      ["INSERT INTO clusters (site_id, topic_id, name, slug) VALUES (?1, ?2, 'Puppy zorg', 'puppy-zorg')", [siteId, topicId]],
    ]);
    writeDatabase(db, [
      ['UPDATE briefs SET cluster_id = ?1, topic_id = ?2 WHERE site_id = ?3', [clusterId, topicId, siteId]],
      ["UPDATE briefs SET status = 'failed', error = 'The model did not answer in time.' WHERE id = 3", []],
    ]);
    await page.reload();
    await page.getByRole('heading', { level: 1 }).waitFor();
    await announceChange(page);

    await step("the queue's brief dialog opens and saves by keyboard alone", async () => {
      await nav.getByRole('button', { name: 'Content queue', exact: true }).focus();
      await page.keyboard.press('Enter');
      const opener = page.locator('[data-brief="1"] .row-open');
      await opener.waitFor();
      let onOpener = false;
      for (let press = 0; press < 60 && !onOpener; press += 1) {
        await page.keyboard.press('Tab');
        onOpener = await opener.evaluate((button) => button === document.activeElement);
      }
      assert(onOpener, "Tab never reaches the first brief's title");
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog');
      assert(await eventually(async () => (await dialog.count()) === 1), 'Enter on the title opened no brief dialog');
      const title = dialog.getByLabel('Title', { exact: true });
      let onTitle = false;
      for (let press = 0; press < 10 && !onTitle; press += 1) {
        onTitle = await title.evaluate((input) => input === document.activeElement);
        if (!onTitle) await page.keyboard.press('Tab');
      }
      assert(onTitle, 'Tab does not reach the title field of the brief');
      await page.keyboard.press('Control+A');
      await page.keyboard.type('Puppy borstelen zonder tranen');
      const save = dialog.getByRole('button', { name: 'Save', exact: true });
      let onSave = false;
      for (let press = 0; press < 40 && !onSave; press += 1) {
        await page.keyboard.press('Tab');
        onSave = await save.evaluate((button) => button === document.activeElement);
      }
      assert(onSave, 'Tab does not reach Save in the brief dialog');
      await screenshotSizes(page, shots, 'brief-dialog-keyboard');
      await page.keyboard.press('Enter');
      assert(await eventually(async () => (await dialog.count()) === 0), 'Enter on Save did not close the dialog');
      const briefs = await call('list_briefs', { status: null, siteId, search: null });
      const saved = briefs.find((brief) => brief.id === 1);
      assert(saved?.title === 'Puppy borstelen zonder tranen', `the brief's title is "${saved?.title}"`);
      // The failed brief opens the same way, its error first.
      await page.locator('[data-brief="3"] .row-open').focus();
      await page.keyboard.press('Enter');
      assert(await eventually(async () => (await dialog.locator('.brief-error').count()) === 1), 'the failed brief did not open with its error');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    });

    const viewCount = await navButtons.count();
    const labels = [];
    for (let index = 0; index < viewCount; index += 1) labels.push((await navButtons.nth(index).innerText()).trim());

    await step('Enter on each sidebar entry puts the focus on the heading of its view', async () => {
      const problems = [];
      const focused = () => page.evaluate(() => {
        const at = document.activeElement;
        return at?.matches('main h1') ? { heading: at.textContent } : { other: at?.outerHTML.slice(0, 80) ?? 'nothing' };
      });
      for (const [index, label] of labels.entries()) {
        await navButtons.nth(index).focus();
        await page.keyboard.press('Enter');
        let at = await focused();
        for (let wait = 0; wait < 30 && at.heading === undefined; wait += 1) {
          await sleep(100);
          at = await focused();
        }
        if (at.heading === undefined) problems.push(`${label}: the focus is on ${at.other}`);
        else if (at.heading.trim() === '') problems.push(`${label}: the focused heading is empty`);
      }
      assert(problems.length === 0, problems.join('\n'));
    });

    await step('a keyboard pass through every view reaches every control, each with a visible focus mark', async () => {
      const problems = [];
      for (const [index, label] of labels.entries()) {
        await navButtons.nth(index).focus();
        await page.keyboard.press('Enter');
        await callsSettled(page);
        await sleep(300);
        const reached = await tabRound(page, 260);
        for (const { name, mark } of reached) {
          if (mark < 3) problems.push(`${label}: ${name} shows ${mark ? `a faint focus mark (${mark.toFixed(2)}:1)` : 'no focus mark'}`);
        }
        for (const missed of await unreached(page)) problems.push(`${label}: Tab never reaches ${missed}`);
        await page.keyboard.press('Escape');
      }
      assert(problems.length === 0, problems.slice(0, 12).join('\n'));
    });

    await step('axe-core finds nothing serious in every view and in the cluster dialog', async () => {
      const findings = [];
      for (const [index, label] of labels.entries()) {
        await navButtons.nth(index).click();
        await callsSettled(page);
        await sleep(250);
        for (const line of await axeFindings(page)) findings.push(`${label}: ${line}`);
      }
      await nav.getByRole('button', { name: 'Clusters', exact: true }).click();
      await page.locator(`[data-cluster="${clusterId}"]`).getByRole('button', { name: 'Open', exact: true }).click();
      await page.getByRole('dialog').waitFor();
      await sleep(300);
      for (const line of await axeFindings(page)) findings.push(`cluster dialog: ${line}`);
      await screenshotSizes(page, shots, 'cluster-dialog');
      await page.keyboard.press('Escape');
      assert(findings.length === 0, findings.join('\n'));
    });

    await step('axe-core finds nothing serious in the dialogs that show data', async () => {
      const [productId] = writeDatabase(db, [
        ["INSERT INTO articles (site_id, title, slug, status, article_type) VALUES (?1, 'Airfryer review', 'airfryer-review', 'draft', 'product')", [siteId]],
      ]);
      writeDatabase(db, [
        ["INSERT INTO prices_history (article_id, ean, provider, price, fetched_at) VALUES (?1, '8710103876663', 'bolcom', 129.99, datetime('now', '-2 days'))", [productId]],
        ["INSERT INTO prices_history (article_id, ean, provider, price, fetched_at) VALUES (?1, '8710103876663', 'bolcom', 119.5, datetime('now', '-1 day'))", [productId]],
        ["INSERT INTO prices_history (article_id, ean, provider, price) VALUES (?1, '8710103876663', 'coolblue', 124)", [productId]],
        [
          "INSERT INTO article_templates (site_id, name, description, instructions, word_count, match_intents, fields) VALUES (NULL, 'Productreview', 'Een eerlijke review', 'Noem voor- en nadelen.', 1400, '[\"commercial_hard\"]', ?1)",
          [JSON.stringify([{ key: 'battery_life', label: 'Accuduur (uur)' }])],
        ],
      ]);
      await announceChange(page);
      const dialog = page.getByRole('dialog');
      const findings = [];
      const open = async (name, view, opener, ready) => {
        await nav.getByRole('button', { name: view, exact: true }).click();
        await callsSettled(page);
        await (await opener()).click();
        await dialog.waitFor();
        await ready();
        await sleep(300);
        for (const line of await axeFindings(page)) findings.push(`${name}: ${line}`);
        await screenshotSizes(page, shots, name.replace(/ /g, '-'));
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      };
      await open('price history dialog', 'Product pages', async () => {
        await page.locator('select.products-site').selectOption(String(siteId));
        return page.getByRole('button', { name: 'History (3)', exact: true });
      }, () => dialog.locator('.compare-table tbody tr').nth(2).waitFor());
      await open('template editor dialog', 'Article templates', () => page.locator('[data-template]', { hasText: 'Productreview' }).getByRole('button', { name: 'Edit', exact: true }), () =>
        page.waitForFunction(() => [...document.querySelectorAll('[role="dialog"] input')].some((input) => input.value === 'Accuduur (uur)')));
      await open('brief dialog', 'Content queue', () => page.locator('[data-brief="3"] .row-open'), () => dialog.locator('.brief-error').waitFor());
      await open('topic dialog', 'Topics', async () => {
        await page.locator('main select').first().selectOption(String(siteId));
        return page.locator(`[data-topic="${topicId}"]`).getByRole('button', { name: 'Open', exact: true });
      }, () => dialog.getByText('Puppy opvoeden').first().waitFor());
      await open('site editor dialog', 'Sites', () => page.locator('[data-testid="site-card"]', { hasText: 'hondenblog-max.nl' }).getByRole('button', { name: 'Edit', exact: true }), () => dialog.getByRole('tab').first().waitFor());
      await open('default prompt dialog', 'Pipeline', async () => {
        const cards = page.locator('[data-step]');
        await cards.first().waitFor();
        const show = page.getByRole('button', { name: 'Show the default prompt', exact: true });
        for (let index = 0; index < (await cards.count()) && (await show.count()) === 0; index += 1) {
          await cards.nth(index).locator('button[aria-expanded]').click();
        }
        return show.first();
      }, async () => assert(await eventually(async () => (await dialog.innerText()).length > 200), 'the default prompt dialog shows no prompt'));
      assert(findings.length === 0, findings.join('\n'));
    });

    const cdp = await context.newCDPSession(page);
    const measured = [];
    await step('with the default font size at 20 px and 32 px every view has larger text and does not scroll sideways at 1280', async () => {
      const problems = [];
      for (const standard of [16, 20, 32]) {
        await cdp.send('Page.setFontSizes', { fontSizes: { standard, fixed: Math.round((standard * 13) / 16) } });
        for (const [index, label] of labels.entries()) {
          await navButtons.nth(index).click();
          await callsSettled(page);
          await sleep(200);
          const sizes = await textSizes(page);
          if (standard === 16) {
            measured[index] = sizes;
          } else {
            const base = measured[index];
            // At least 60 % of the growth of the default size: a short window sets the sidebar a
            // little smaller so that it fits, whatever the text size.
            const least = 1 + (standard / 16 - 1) * 0.6;
            for (const part of ['heading', 'nav', 'body']) {
              if (base[part] > 0 && sizes[part] < base[part] * least) {
                problems.push(`${label} at ${standard} px: the ${part} text is ${sizes[part]} px (${base[part]} px at 16 px)`);
              }
            }
            for (const line of await sidewaysOverflow(page)) problems.push(`${label} at ${standard} px: ${line}`);
          }
          if (standard === 32 && ['Dashboard', 'Content queue', 'Sites'].includes(label)) {
            await page.screenshot({ path: path.join(shots, `${label.toLowerCase().replace(/ /g, '-')}-text-200-en-1280.png`) });
          }
        }
      }
      await cdp.send('Page.setFontSizes', { fontSizes: { standard: 16, fixed: 13 } });
      assert(problems.length === 0, problems.slice(0, 40).join('\n'));
    });

    await step('at 200 % zoom Sites and Article templates fit in Dutch and Spanish and the sidebar shrinks', async () => {
      const problems = [];
      await page.setViewportSize({ width: 640, height: 410 });
      for (const code of ['NL', 'ES']) {
        await page.locator('.sidebar-foot .lang-switch button', { hasText: code }).click();
        for (const index of [1, 5]) {
          await navButtons.nth(index).click();
          await callsSettled(page);
          await sleep(250);
          for (const line of await sidewaysOverflow(page)) problems.push(`${code} ${labels[index]} at 640: ${line}`);
          await page.screenshot({ path: path.join(shots, `view-${index + 1}-zoom-200-${code.toLowerCase()}.png`) });
        }
        // No drop-down list cuts its chosen text: a choice whose options are sentences is a list
        // of options that wrap, and a drop-down list that shares a line moves below the others.
        for (const index of [6, 12, 19]) {
          await navButtons.nth(index).click();
          await callsSettled(page);
          await sleep(250);
          const cut = await page.evaluate(() => {
            const found = [];
            const measure = document.createElement('canvas').getContext('2d');
            for (const select of document.querySelectorAll('main select')) {
              const option = select.selectedOptions[0];
              const style = getComputedStyle(select);
              if (!option || select.offsetWidth === 0) continue;
              measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
              // The room for the text: the box without its padding and the arrow.
              const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 20;
              if (measure.measureText(option.text).width > room + 1) {
                found.push(`"${option.text}" is cut in ${Math.round(select.offsetWidth)} px`);
              }
            }
            return found;
          });
          for (const line of cut) problems.push(`${code} ${labels[index]} at 640: ${line}`);
          await page.screenshot({ path: path.join(shots, `view-${index + 1}-zoom-200-${code.toLowerCase()}.png`) });
          const sentences = page.locator('main [role="radiogroup"][aria-labelledby]');
          if ((await sentences.count()) > 0) {
            await sentences.first().scrollIntoViewIfNeeded();
            await page.screenshot({ path: path.join(shots, `view-${index + 1}-choices-zoom-200-${code.toLowerCase()}.png`) });
          }
        }
        const sidebar = await page.locator('.sidebar').evaluate((aside) => ({
          width: aside.getBoundingClientRect().width,
          cut: aside.scrollWidth > aside.clientWidth + 1,
        }));
        if (sidebar.width > 160) problems.push(`the sidebar keeps ${Math.round(sidebar.width)} of 640 px`);
        // A label breaks between its words, or with a hyphen (its own or a soft one), never
        // between two letters ("Artikelsjablon / en").
        const brokenWords = await page.evaluate(() => {
          const found = [];
          for (const label of document.querySelectorAll('.nav-item span')) {
            const text = label.firstChild;
            if (text?.nodeType !== Node.TEXT_NODE) continue;
            // The line of a letter: the last of its boxes (the hyphen drawn at a break before it
            // counts among the boxes of the letter after the break).
            const lineOf = (at) => {
              const range = document.createRange();
              range.setStart(text, at);
              range.setEnd(text, at + 1);
              return Math.round([...range.getClientRects()].at(-1)?.top ?? 0);
            };
            for (const piece of text.nodeValue.matchAll(/[^\s\u00ad-]+/g)) {
              if (lineOf(piece.index) !== lineOf(piece.index + piece[0].length - 1)) {
                found.push(`"${label.textContent.replace(/\u00ad/g, '')}" breaks inside "${piece[0]}"`);
              }
            }
          }
          return found;
        });
        for (const broken of brokenWords) problems.push(`${code}: ${broken}`);
        // A label that does not fit would be cut off (the sidebar scrolls only up and down).
        if (sidebar.cut) problems.push(`${code}: a label of the narrow sidebar is cut off`);
      }
      await page.locator('.sidebar-foot .lang-switch button', { hasText: 'EN' }).click();
      await page.setViewportSize({ width: 1280, height: 820 });
      assert(problems.length === 0, problems.join('\n'));
    });

    await step('with forced colours the dashboard bars, the current sidebar entry and the chosen language stay marked', async () => {
      await page.emulateMedia({ forcedColors: 'active' });
      await nav.getByRole('button', { name: 'Dashboard', exact: true }).click();
      await page.locator('.bar').first().waitFor();
      const problems = [];
      for (const code of ['EN', 'NL', 'ES']) {
        await page.locator('.sidebar-foot .lang-switch button', { hasText: code }).click();
        await sleep(200);
        // A mark drawn as a background is there only when it differs from what lies under it.
        const colours = await page.evaluate(() => {
          const background = (element) => getComputedStyle(element).backgroundColor;
          const bars = [...document.querySelectorAll('.bar')];
          return {
            bars: bars.map(background),
            card: background(bars[0].closest('.card')),
            current: background(document.querySelector('.nav-item.current')),
            sidebar: background(document.querySelector('.sidebar')),
            language: background(document.querySelector('.lang-switch button.current')),
            otherLanguage: background(document.querySelector('.lang-switch button:not(.current)')),
          };
        });
        if (colours.bars.length === 0 || colours.bars.some((bar) => bar === colours.card)) problems.push(`${code}: the bars are ${colours.bars.join(', ')} on ${colours.card}`);
        if (colours.current === colours.sidebar) problems.push(`${code}: the current entry is ${colours.current} like the sidebar`);
        if (colours.language === colours.otherLanguage) problems.push(`${code}: the chosen language is ${colours.language} like the others`);
        await screenshotSizes(page, shots, 'dashboard-forced-colours');
      }
      await page.locator('.sidebar-foot .lang-switch button', { hasText: 'EN' }).click();
      await page.emulateMedia({ forcedColors: 'none' });
      assert(problems.length === 0, problems.join('\n'));
    });

    await step('Product pages with a 120-character site name do not scroll sideways at 960', async () => {
      await page.setViewportSize({ width: 960, height: 640 });
      await nav.getByRole('button', { name: 'Product pages', exact: true }).click();
      await page.locator('select.products-site').selectOption(String(longSite));
      await sleep(300);
      const overflow = await sidewaysOverflow(page);
      await screenshotSizes(page, shots, 'products-long-site');
      assert(overflow.length === 0, overflow.join('\n'));
    });

    await step('with reduced motion nothing pulses, slides or spins', async () => {
      const still = await browser.newContext({ viewport: { width: 1280, height: 820 }, reducedMotion: 'reduce' });
      const quiet = await still.newPage();
      await quiet.goto(program.address);
      await quiet.getByRole('heading', { level: 1 }).waitFor();
      // Which of the animated parts move in a page: the pulsing step, the sliding bar, the
      // wizard's spinner and the research's pulsing dot.
      const movingParts = (target) =>
        target.evaluate(() => {
          const found = [];
          for (const html of ['<div class="pulsing"></div>', '<div class="progress-indeterminate"></div>', '<div class="wizard-busy"><span class="spinner"></span></div>', '<span class="pulse-dot"></span>']) {
            const holder = document.createElement('div');
            holder.innerHTML = html;
            document.body.append(holder);
            const probe = holder.querySelector('.spinner') ?? holder.firstElementChild;
            const style = getComputedStyle(probe);
            const seconds = parseFloat(style.animationDuration) * (style.animationDuration.endsWith('ms') ? 0.001 : 1);
            if (style.animationName !== 'none' && (seconds > 0.01 || style.animationIterationCount === 'infinite')) {
              found.push(`${probe.className}: ${style.animationName} ${style.animationDuration} × ${style.animationIterationCount}`);
            }
            holder.remove();
          }
          return found;
        });
      // With the usual motion all four move, so a renamed part cannot pass unseen.
      const usual = await movingParts(page);
      assert(usual.length === 4, `only these move with the usual motion: ${usual.join('; ')}`);
      const moving = await movingParts(quiet);
      await still.close();
      assert(moving.length === 0, moving.join('\n'));
    });
  }),
);

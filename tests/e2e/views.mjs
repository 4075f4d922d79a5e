#!/usr/bin/env node
// The views' own texts and layout in Debian's Chromium against the real program.
//
//   node views.mjs path/to/quorvane [screenshot folder]
//
// A site whose receiver (a local fake) answers every article with a 500 and one word of 1,000
// characters, an update address on a closed port, an article with a tall featured picture and a
// failed brief whose error is 1,000 characters long, and a WordPress with Plain permalinks (a
// second fake) for the site editor's connection test, whose failure names the address to use,
// selectable and with a Copy button. Checked: the receiver's error and the brief's
// wrap inside the window at 960 × 640 and are cut with "Show all"; the failed brief's dialog
// shows its error first; the update error, a core that does not answer and the counted texts read
// in Dutch and Spanish; the "Review" template reads by its meaning; "Add to queue" confirms its
// count and shows the new briefs, planned after forty others; in every view no text is an emoji,
// no tab strip scrolls vertically, every button and field uses the page's font and every text
// field the shared input style; the article editor keeps its title and slug on the first screen
// of 960 × 640; the audit's picker starts on the only site; a reload with an edited article asks
// first; axe-core finds nothing serious; an Arabic title shows its first word in the queue and in
// Articles, cut at its end. The blog answers as a WordPress with Plain permalinks: the site
// editor's connection check offers the address that works, and its suggestion keeps that form. A
// date moved while the blog answers 503 is said at once, in each language, to be not on the
// website yet, and reaches the blog on the loop's next try once it answers again. Screenshots of
// each changed view in the three languages at both sizes.

import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  announceChange,
  assert,
  callsSettled,
  checkNoProblems,
  eventually,
  fakeServer,
  launchChromium,
  runMain,
  runSteps,
  screenshotSizes,
  sidewaysOverflow,
  startProgram,
  stopProgram,
  testArguments,
  writeDatabase,
  freePort,
  axeFindings,
  endRun,
  openProgramPage,
} from './harness.mjs';

const LANGUAGES = ['en', 'nl', 'es'];
const LONG_WORD = `E${'rror'.repeat(250)}`;
// A title in Arabic, longer than a row at 960 × 640.
const RTL_TITLE = 'كيف تختار الطعام المناسب لكلبك الصغير في أول سنة من عمره دليل شامل للمالكين الجدد مع نصائح الأطباء البيطريين حول الكميات والمواعيد والمكونات';
const BRIEF_ERROR = `Publishing failed: Site answered 500 Internal Server Error: ${'x'.repeat(940)}`;
// A picture as tall as a real featured picture, without a request.
const PICTURE = `data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="800"><rect width="1200" height="800" fill="#c7d2fe"/></svg>',
)}`;

/** What a view shows that it should not: emoji, a tab strip that scrolls up and down, a control
 * in another font than the page's, a text field without the shared style. */
const layoutFaults = (page) =>
  page.evaluate(() => {
    const found = [];
    const visible = (element) => {
      const rect = element.getBoundingClientRect();
      return rect.width > 0 && rect.height > 0 && getComputedStyle(element).visibility !== 'hidden';
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.nodeValue ?? '';
      if (/\p{Extended_Pictographic}/u.test(text) && node.parentElement && visible(node.parentElement)) {
        found.push(`emoji in "${text.trim().slice(0, 40)}"`);
      }
    }
    for (const strip of document.querySelectorAll('[role="tablist"]')) {
      if (strip.scrollHeight > strip.clientHeight) found.push(`a tab strip scrolls: ${strip.scrollHeight} > ${strip.clientHeight}`);
    }
    for (const control of document.querySelectorAll('main button, main input, main select, main textarea, [role="dialog"] button, [role="dialog"] input, [role="dialog"] select, [role="dialog"] textarea')) {
      if (!visible(control)) continue;
      const family = getComputedStyle(control).fontFamily;
      // Code and keys are shown in a monospace font on purpose.
      if (!family.startsWith('Figtree') && !family.endsWith('monospace')) found.push(`${control.tagName.toLowerCase()} "${(control.textContent || control.getAttribute('aria-label') || '').trim().slice(0, 30)}" in ${family}`);
      const kind = control.getAttribute('type') ?? '';
      const textField = control.tagName !== 'BUTTON' && !['checkbox', 'radio', 'file', 'range', 'color', 'hidden'].includes(kind);
      if (textField && !control.closest('.rte, .rich-text-area') && !control.classList.contains('input')) {
        found.push(`${control.tagName.toLowerCase()} ${control.getAttribute('aria-label') ?? control.name ?? ''} without the shared input style`);
      }
    }
    return [...new Set(found)].slice(0, 8);
  });

async function main() {
  const [binary, shots] = testArguments('views.mjs', ['quorvane'], 'views');
  await mkdir(shots, { recursive: true });
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-views-'));
  // The blog answers as a WordPress with Plain permalinks: every /wp-json/ address with its home
  // page, the plugin's routes through ?rest_route=. Articles get what `articleAnswer` says.
  let articleAnswer = () => [500, 'text/plain', LONG_WORD];
  const receiver = await fakeServer((request, body) => {
    const route = new URL(request.url, 'http://blog').searchParams.get('rest_route');
    if (request.method !== 'GET') return articleAnswer(body);
    if (route === '/quorvane/v1/health') return [200, 'application/json', JSON.stringify({ plugin: 'quorvane', version: '2.6.0' })];
    if (route === '/quorvane/v1/cluster/quorvane-connection-check') return [404, 'application/json', JSON.stringify({ success: false, error: 'Cluster not found' })];
    return [200, 'text/html', '<!doctype html><html><head><title>Hondenblog Max</title></head><body><h1>Hondenblog Max</h1></body></html>'];
  });
  // WordPress with Plain permalinks: its home page for every /wp-json/ address, the plugin only
  // at its ?rest_route= address.
  const plainSite = await fakeServer((request) =>
    request.url === '/index.php?rest_route=/quorvane/v1/health'
      ? [200, 'application/json', JSON.stringify({ status: 'ok', plugin: 'quorvane', version: '2.5.0' })]
      : [200, 'text/html', '<html><body><h1>Home</h1></body></html>'],
  );
  let program = null;
  let browser = null;
  const cleanUp = () => endRun({ browser, program, also: [() => receiver.close(), () => plainSite.close()], folders: [dataDir] });

  await runSteps('e2e views', { timeoutMs: 330_000, cleanUp }, async (step) => {
    const updatePort = await freePort();
    program = startProgram(path.resolve(binary), dataDir, {
      QUORVANE_UPDATE_ENDPOINT: `http://127.0.0.1:${updatePort}/updates/{{target}}/{{arch}}/{{current_version}}`,
      // A failed send is tried again on the loop's next cycle instead of 5 minutes later.
      QUORVANE_TEST_RETRY_PAUSE_SECONDS: '1',
    });
    await program.ready;
    browser = await launchChromium();
    const { page, problems, invoke, nav } = await openProgramPage(browser, program, { bypassCSP: true });
    const heading = page.getByRole('heading', { level: 1 });
    const main = page.locator('main');
    const setLanguage = (language) => page.locator('.lang-switch button', { hasText: language.toUpperCase() }).click();
    const open = async (index) => {
      await nav.getByRole('button').nth(index).click();
      await callsSettled(page);
      await page.waitForTimeout(200);
    };
    const viewIndex = async (name) => {
      const labels = await nav.getByRole('button').allInnerTexts();
      const index = labels.findIndex((label) => label.trim() === name);
      assert(index >= 0, `no view "${name}" in ${labels.join(', ')}`);
      return index;
    };
    // The page loaded again (rows written behind the program's back are read anew), and the
    // article open in its editor.
    const reopenArticle = async () => {
      await page.reload({ waitUntil: 'load' });
      await heading.waitFor();
      await open(await viewIndex('Articles'));
      await page.locator('[data-article="1"]').getByRole('button', { name: 'Open' }).click();
    };
    const shoot = async (name, prepare) => {
      for (const language of LANGUAGES) {
        await setLanguage(language);
        await screenshotSizes(page, shots, name, { prepare });
      }
      await setLanguage('en');
    };
    // A dialog covers the language switch: it is closed, and opened again in each language.
    const shootDialog = async (name, openDialog) => {
      for (const language of LANGUAGES) {
        await setLanguage(language);
        await openDialog();
        await screenshotSizes(page, shots, name);
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });
      }
      await setLanguage('en');
    };

    await step('a site, forty planned briefs, a failed brief and an article with a picture', async () => {
      await invoke('save_settings', { values: { onboarding_done: '1' } });
      await invoke('save_site', {
        site: {
          name: 'Hondenblog Max', domain: 'hondenblog-max.nl', webhook_url: `${receiver.base}/wp-json/quorvane/v1/article`,
          api_key: 'e2e-secret-0123456789abcdef', wordpress_url: '', serper_api_key: '', language: 'nl', country: 'nl',
          min_posts_per_day: 1, max_posts_per_day: 1, is_active: 1, total_posts_target: 100, excluded_days: '[]', settings: '{}',
        },
      });
      // Forty words that share nothing, so the overlap guard keeps every one.
      const lines = Array.from(
        { length: 40 },
        (_, i) => `${['ka', 'bo', 'mi', 'te', 'lu', 'po', 'ra', 'si'][i % 8]}${['nder', 'lfo', 'ssa', 'ppel', 'mbu'][Math.floor(i / 8)]}`,
      ).join('\n');
      const added = await invoke('add_briefs', { siteId: 1, lines, articleType: 'general', contentIntent: 'informational', schedule: true });
      assert(added === 40, `${added} of the 40 briefs were added`);
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ["UPDATE briefs SET status = 'failed', error = ?1 WHERE id = 3", [BRIEF_ERROR]],
        [
          "INSERT INTO articles (site_id, brief_id, title, slug, content, focus_keyword, meta_title, meta_description, featured_image) VALUES (1, NULL, 'Hondenvoer kiezen', 'hondenvoer-kiezen', '<h2>Waar let je op?</h2><p>Een oudere hond heeft ander voer nodig.</p>', 'hondenvoer', 'Hondenvoer kiezen', 'Zo kies je voer.', ?1)",
          [PICTURE],
        ],
      ]);
      await page.reload({ waitUntil: 'load' });
      await heading.waitFor();
    });

    await step('every view: no emoji, no scrolling tab strip, the page font, the shared input style, axe clean', async () => {
      const count = await nav.getByRole('button').count();
      const faults = [];
      for (let index = 0; index < count; index += 1) {
        await open(index);
        const name = (await heading.textContent())?.trim();
        for (const fault of await layoutFaults(page)) faults.push(`${name}: ${fault}`);
        for (const finding of await axeFindings(page)) faults.push(`${name}: axe ${finding}`);
      }
      assert(faults.length === 0, faults.join('\n'));
    });

    await step('the articles view: a receiver error of one long word wraps at 960 × 640 and is cut', async () => {
      await page.setViewportSize({ width: 960, height: 640 });
      await open(await viewIndex('Articles'));
      await page.locator('[data-article="1"]').getByRole('button', { name: 'Open' }).click();
      const title = page.getByLabel('Title', { exact: true });
      await title.waitFor();
      const slug = page.getByLabel('Slug', { exact: true });
      for (const field of [title, slug]) {
        const box = await field.boundingBox();
        assert(box && box.y + box.height <= 640, `a field ends at ${box && Math.round(box.y + box.height)} px, below the first screen`);
      }
      await page.getByRole('button', { name: 'Publish', exact: true }).click();
      // The failure shows once, in the article's note box read back after the send.
      const note = page.getByTestId('publish-note');
      assert(await eventually(async () => (await note.count()) === 1), 'no error note after the failed publish');
      const text = await note.innerText();
      assert(text.includes('Site answered 500'), `the note reads ${text.slice(0, 80)}`);
      assert((await note.getAttribute('role')) === 'alert', `the failed publication is read out as ${await note.getAttribute('role')}`);
      assert((await main.locator('.note-error').count()) === 0, 'the failure shows twice');
      const overflow = await sidewaysOverflow(page);
      assert(overflow.length === 0, overflow.join('\n'));
      await shoot('article-editor-receiver-error');
    });

    await step('the editor: an article whose send failed says that it waits on the website', async () => {
      // As the background send after writing leaves it: scheduled from then, the failure noted.
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ["UPDATE articles SET status = 'scheduled', publish_at = '2024-01-01T09:00:00+00:00', publish_note = 'Site answered 503 Service Unavailable' WHERE id = 1", []],
      ]);
      await reopenArticle();
      const waiting = page.getByTestId('publish-note');
      await waiting.waitFor();
      const text = await waiting.innerText();
      // The loop may already have tried again and noted the site's answer to that try instead.
      assert(text.includes('The website has not taken this article yet') && /Site answered 5\d\d/.test(text), `the editor reads ${text.slice(0, 200)}`);
      await shoot('article-editor-waiting', () => waiting.scrollIntoViewIfNeeded());
    });

    await step('the editor: a refused slug is an alert, and "Saved" a status', async () => {
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ["INSERT INTO articles (site_id, title, slug, focus_keyword) VALUES (1, 'Puppy food', 'puppy-food', 'puppy food')", []],
      ]);
      await page.setViewportSize({ width: 1280, height: 820 });
      await reopenArticle();
      const slug = page.getByLabel('Slug', { exact: true });
      const before = await slug.inputValue();
      const seenBefore = problems.length;
      await slug.fill('puppy-food');
      await main.getByRole('button', { name: 'Save', exact: true }).click();
      const refusal = main.getByRole('alert').filter({ hasText: 'Another article of this site already has the slug "puppy-food"' });
      assert(await eventually(async () => (await refusal.count()) === 1), `the refusal is not an alert: ${await main.innerText()}`);
      // The refusal is the core's 400 answer, which the browser reports too.
      const refused = problems.splice(seenBefore);
      assert(
        refused.every((line) => line.includes('/api/invoke/update_article') || line.includes('status of 400')),
        `unexpected problems ${refused.join('; ')}`,
      );
      await shoot('article-editor-slug-refused');
      await slug.fill(before);
      await main.getByRole('button', { name: 'Save', exact: true }).click();
      const saved = main.getByRole('status').filter({ hasText: '✓ Saved' });
      assert(await eventually(async () => (await saved.count()) === 1), 'the save is not a status');
      writeDatabase(path.join(dataDir, 'quorvane.db'), [["DELETE FROM articles WHERE slug = 'puppy-food'", []]]);
    });

    await step('the editor: the blog plugin\'s clock refusal is an alert that says which clock is off and by how much', async () => {
      const siteTime = Math.floor(Date.now() / 1000) - 600;
      articleAnswer = () => [
        401,
        'application/json',
        JSON.stringify({
          code: 'qv_stale_request',
          message: "The request's time stamp is more than 5 minutes from this site's clock; check the clocks of both computers.",
          data: { status: 401, site_time: siteTime },
        }),
      ];
      await page.setViewportSize({ width: 1280, height: 820 });
      await reopenArticle();
      await main.getByRole('button', { name: 'Publish', exact: true }).click();
      const refusal = main.getByRole('alert').filter({ hasText: "The website's clock is 10 minutes behind this computer's" });
      assert(await eventually(async () => (await refusal.count()) >= 1), `the clock refusal is not an alert: ${(await main.innerText()).slice(0, 600)}`);
      await shoot('article-editor-clock-refused');
      articleAnswer = () => [500, 'text/plain', LONG_WORD];
    });

    await step('the editor: a moved date that the website could not take is said at once in each language, and reaches the website once it answers', async () => {
      const rfc = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, '+00:00');
      // The plugin holds the article with tomorrow's date.
      writeDatabase(path.join(dataDir, 'quorvane.db'), [
        ["UPDATE articles SET status = 'scheduled', wordpress_post_id = '7', publish_at = ?1, publish_note = '' WHERE id = 1", [rfc(Date.now() + 86_400_000)]],
      ]);
      articleAnswer = () => [503, 'text/html', '<html><head><title>503 Service Unavailable</title></head><body><h1>503 Service Unavailable</h1></body></html>'];
      await page.setViewportSize({ width: 1280, height: 820 });
      await reopenArticle();
      const line = page.getByTestId('site-schedule-line');
      await line.waitFor();
      assert((await line.innerText()).includes('Scheduled on the website for'), `the line reads ${await line.innerText()}`);

      // Two days ahead at 14:30 local time, as the owner picks it.
      const moved = new Date(Date.now() + 2 * 86_400_000);
      moved.setHours(14, 30, 0, 0);
      const pad = (n) => String(n).padStart(2, '0');
      await page.getByLabel('Publish date (empty = now)').fill(
        `${moved.getFullYear()}-${pad(moved.getMonth() + 1)}-${pad(moved.getDate())}T${pad(moved.getHours())}:${pad(moved.getMinutes())}`,
      );
      await main.getByRole('button', { name: 'Save', exact: true }).click();
      const expected = {
        en: ['The website still has the earlier date: the new one could not be sent (Site answered 503 Service Unavailable). The app sends it again until the website takes it.', 'The app tries again at'],
        nl: ['De website heeft nog de eerdere datum: de nieuwe kon niet worden verstuurd (', 'De app probeert het opnieuw op'],
        es: ['El sitio web todavía tiene la fecha anterior: no se pudo enviar la nueva (', 'La app lo intentará de nuevo el'],
      };
      assert(await eventually(async () => (await line.innerText()).includes(expected.en[0])), `after the save the line reads ${await line.innerText()}`);
      assert((await line.getByRole('alert').count()) === 1, 'the refused date is not read out as an alert');
      for (const language of LANGUAGES) {
        await setLanguage(language);
        const text = await line.innerText();
        for (const part of expected[language]) assert(text.includes(part), `${language}: "${part}" is not in ${text}`);
        const shown = await main.innerText();
        for (const wrong of ['✓ Saved', '✓ Opgeslagen', '✓ Guardado', 'Scheduled on the website for', 'Gepland op de website voor', 'Programado en el sitio web para']) {
          assert(!shown.includes(wrong), `${language}: the editor says "${wrong}"`);
        }
      }
      await setLanguage('en');
      const overflow = await sidewaysOverflow(page);
      assert(overflow.length === 0, overflow.join('\n'));
      await shoot('article-editor-moved-date', () => line.scrollIntoViewIfNeeded());

      // The website answers again: the loop sends the new date on its next cycle.
      const sentDate = (body) => {
        try {
          return Date.parse(JSON.parse(body).publish_date ?? '');
        } catch {
          return NaN;
        }
      };
      const taken = [];
      articleAnswer = (body) => {
        taken.push(sentDate(body));
        return [200, 'application/json', JSON.stringify({ success: true, post_id: 7, post_status: 'future', image_warnings: [] })];
      };
      assert(await eventually(async () => taken.length > 0, 75_000), 'the new date never reached the website');
      assert(taken.length === 1 && taken[0] === moved.getTime(), `the website got ${taken.map((at) => (Number.isNaN(at) ? 'no date' : new Date(at).toISOString())).join(', ')}`);
      assert(await eventually(async () => (await invoke('get_article', { id: 1 })).publish_note === ''), 'the note stays after the send');
      await reopenArticle();
      await line.waitFor();
      assert((await line.innerText()).includes('Scheduled on the website for'), `once sent the line reads ${await line.innerText()}`);
      articleAnswer = () => [500, 'text/plain', LONG_WORD];
    });

    await step('the queue: a failed brief\'s 1,000-character error is cut in its row and shown first, whole on request, in its dialog', async () => {
      await page.setViewportSize({ width: 960, height: 640 });
      await open(await viewIndex('Content queue'));
      const row = page.locator('[data-brief="3"]');
      await row.waitFor();
      let overflow = await sidewaysOverflow(page);
      assert(overflow.length === 0, overflow.join('\n'));
      await row.locator('.queue-row-main').click();
      const dialog = page.getByRole('dialog');
      const error = dialog.locator('.brief-error');
      await error.waitFor();
      const box = await error.boundingBox();
      assert(box && box.y < 640 / 2, `the error starts at ${box && Math.round(box.y)} px`);
      assert((await error.innerText()).length < 400, 'the error is not cut');
      await error.getByRole('button', { name: 'Show all' }).click();
      assert((await error.innerText()).includes('x'.repeat(940)), 'Show all does not show the whole error');
      overflow = await sidewaysOverflow(page);
      assert(overflow.length === 0, overflow.join('\n'));
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await shootDialog('brief-dialog-error', async () => {
        await row.locator('.queue-row-main').click();
        await error.waitFor();
      });
    });

    await step('"Add to queue" confirms with its count and shows the new briefs, in each language', async () => {
      const cases = [
        ['en', 'puppy borstelen | Zo borstel je een puppy\nhondenvoer voor ouderen', '✓ 2 briefs added to the queue.', 'Showing the 2 briefs you just added.', 'Show all briefs'],
        ['nl', 'kattenbak schoonmaken\nkrabpaal kiezen', '✓ 2 briefs aan de wachtrij toegevoegd.', 'Je ziet de 2 briefs die je net hebt toegevoegd.', 'Alle briefs tonen'],
        ['es', 'acuario plantado', '✓ 1 brief añadido a la cola.', 'Se muestra 1 brief recién añadido.', 'Mostrar todos los briefs'],
      ];
      for (const [language, lines, confirmation, showing, showAll] of cases) {
        await setLanguage(language);
        const before = await invoke('list_briefs', { status: null, siteId: null, search: null });
        await page.locator('.page-actions .btn-primary').click();
        const dialog = page.getByRole('dialog');
        await dialog.locator('textarea').fill(lines);
        await dialog.locator('.btn-primary').click();
        await dialog.waitFor({ state: 'detached' });
        const note = main.locator('.note');
        assert(
          await eventually(async () => (await note.innerText().catch(() => '')) === confirmation),
          `${language}: the note reads "${await note.innerText().catch(() => '')}"`,
        );
        await main.getByText(showing).waitFor();
        const shown = await page.locator('[data-brief]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-brief')));
        const oldIds = new Set(before.map((brief) => String(brief.id)));
        assert(shown.length === lines.split('\n').length && shown.every((id) => !oldIds.has(id)), `${language}: the list shows ${shown.join(', ')}`);
        await screenshotSizes(page, shots, 'queue-added');
        await main.getByRole('button', { name: showAll }).click();
        assert(await eventually(async () => (await page.locator('[data-brief]').count()) > 2), `${language}: "${showAll}" did not show the others`);
      }
      await setLanguage('en');
    });

    await step('counted texts, the Review template and the update error read in Dutch and Spanish', async () => {
      const expected = {
        nl: { sites: '1 artikel', templates: 'Beoordeling', updates: 'De updateserver is niet bereikbaar: de server weigerde de verbinding (draait hij, en klopt het adres?)' },
        es: { sites: '1 artículo', templates: 'Reseña', updates: 'No se puede acceder al servidor de actualizaciones: el servidor rechazó la conexión (¿está en marcha y la dirección es correcta?)' },
      };
      const sites = await viewIndex('Sites');
      const templates = await viewIndex('Article templates');
      const updates = await viewIndex('Updates');
      await open(updates);
      await main.getByRole('button', { name: 'Check for updates' }).click();
      await main.locator('.note-error').waitFor();
      // The built-in comparison template opens for editing in the interface language.
      const comparison = {
        nl: ['Vergelijking (A vs B)', 'Vergelijking naast elkaar met een duidelijke winnaar per toepassing.', 'Optie A', 'Optie B'],
        es: ['Comparativa (A vs B)', 'Comparación lado a lado con un ganador claro para cada uso.', 'Opción A', 'Opción B'],
      };
      for (const language of ['nl', 'es']) {
        await setLanguage(language);
        for (const [view, key] of [[sites, 'sites'], [templates, 'templates'], [updates, 'updates']]) {
          await open(view);
          const text = await main.innerText();
          assert(text.includes(expected[language][key]), `${language} ${key}: "${expected[language][key]}" is not shown`);
        }
        await open(templates);
        const card = main.locator('.card', { has: page.locator('strong', { hasText: comparison[language][0] }) });
        await card.getByRole('button').first().click();
        const dialog = page.getByRole('dialog');
        await dialog.waitFor();
        const values = await dialog.locator('input, textarea').evaluateAll((fields) => fields.map((field) => field.value));
        for (const shown of comparison[language]) assert(values.includes(shown), `${language}: the template editor does not show "${shown}" (${values.join(' | ')})`);
        for (const english of ['Comparison (A vs B)', 'Option A', 'Option B']) assert(!values.includes(english), `${language}: the template editor shows "${english}"`);
        if (language === 'nl') await page.screenshot({ path: path.join(shots, 'template-comparison-nl.png') });
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      }
      await setLanguage('en');
      await open(updates);
      await shoot('updates-error');
      await open(templates);
      await shoot('templates');
    });

    await step('the audit starts on the only site', async () => {
      await open(await viewIndex('Roast my website'));
      const picker = main.getByLabel('One of my websites');
      assert(await eventually(async () => (await picker.inputValue()) === '1'), `the picker holds "${await picker.inputValue()}"`);
      assert((await main.getByLabel('Web address').inputValue()) === 'https://hondenblog-max.nl', 'the address is not the site\'s');
      await shoot('audit-form');
    });

    await step('the site editor and the tab strips', async () => {
      await open(await viewIndex('Sites'));
      const openEditor = async () => {
        await main.locator('.btn-secondary').filter({ hasText: /^(Edit|Bewerken|Editar)$/ }).first().click();
        await page.getByRole('dialog').waitFor();
      };
      await openEditor();
      const faults = await layoutFaults(page);
      assert(faults.length === 0, faults.join('\n'));
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      await shootDialog('site-editor', openEditor);

      // The connection check finds Plain permalinks: the editor offers the address that works,
      // and from then on suggests that form, not the /wp-json/ one.
      await openEditor();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('tab').nth(1).click();
      await dialog.getByRole('button', { name: 'Test the connection' }).click();
      const useIt = dialog.getByRole('button', { name: 'Use this address', exact: true });
      await useIt.waitFor();
      await screenshotSizes(page, shots, 'site-editor-plain-permalinks', { prepare: () => useIt.scrollIntoViewIfNeeded() });
      await useIt.click();
      const field = dialog.getByLabel('Address articles are sent to');
      const plain = `${receiver.base}/index.php?rest_route=/quorvane/v1/article`;
      assert((await field.inputValue()) === plain, `the address is ${await field.inputValue()}`);
      assert(await eventually(async () => (await dialog.innerText()).includes('Connection OK')), `after "Use this address" the editor reads ${await dialog.innerText()}`);
      await dialog.getByRole('button', { name: 'Use the suggested address' }).click();
      const suggested = await field.inputValue();
      assert(suggested === 'https://hondenblog-max.nl/index.php?rest_route=/quorvane/v1/article', `the suggested address is ${suggested}`);
      await page.keyboard.press('Escape');
      const discard = page.getByRole('alertdialog').getByRole('button', { name: 'Discard' });
      if (await discard.isVisible().catch(() => false)) await discard.click();
      await dialog.waitFor({ state: 'detached' });
      for (const name of ['Pipeline', 'Analytics', 'Library']) {
        await open(await viewIndex(name));
        await shoot(`tabs-${name.toLowerCase().replace(/\s+/g, '-')}`);
      }
    });

    await step('the site editor: a WordPress with Plain permalinks names the address to use, selectable and with Copy', async () => {
      await open(await viewIndex('Sites'));
      await main.locator('.btn-secondary').filter({ hasText: /^Edit$/ }).first().click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('tab').nth(1).click();
      await dialog.getByLabel('Address articles are sent to').fill(`${plainSite.base}/wp-json/quorvane/v1/article`);
      await dialog.getByRole('button', { name: 'Test the connection', exact: true }).click();
      const address = `${plainSite.base}/index.php?rest_route=/quorvane/v1/article`;
      const failure = dialog.locator('[role="alert"]', { has: page.locator('.copyable-text') });
      await failure.waitFor({ timeout: 20_000 });
      const shown = await failure.locator('.copyable-text').textContent();
      assert(shown === address, `the failure names "${shown}"`);
      await failure.locator('.copyable-text').click({ clickCount: 3 });
      const selected = await page.evaluate(() => window.getSelection().toString().trim());
      assert(selected === address, `a triple click on the address selects "${selected}"`);
      assert((await failure.getByRole('button', { name: 'Copy', exact: true }).count()) === 1, 'the address has no Copy button');
      for (const language of LANGUAGES) {
        // The language switch of the sidebar, under the editor's layer.
        await page.locator('.sidebar-foot .lang-switch button', { hasText: language.toUpperCase() }).dispatchEvent('click');
        await screenshotSizes(page, shots, 'site-editor-plain-permalinks', { prepare: () => failure.scrollIntoViewIfNeeded() });
      }
      await page.locator('.sidebar-foot .lang-switch button', { hasText: 'EN' }).dispatchEvent('click');
      await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
      await page.getByRole('alertdialog').getByRole('button', { name: 'Discard' }).click();
      await dialog.waitFor({ state: 'detached' });
    });

    await step('a reload with an edited article asks first', async () => {
      await page.setViewportSize({ width: 1280, height: 820 });
      await open(await viewIndex('Articles'));
      await page.locator('[data-article="1"]').getByRole('button', { name: 'Open' }).click();
      const title = page.getByLabel('Title', { exact: true });
      await title.click();
      await page.keyboard.type(' voor ouderen');
      let asked = '';
      page.once('dialog', async (dialog) => {
        asked = dialog.type();
        await dialog.dismiss();
      });
      await page.reload({ timeout: 3000 }).catch(() => {});
      assert(asked === 'beforeunload', `the reload asked "${asked}"`);
      assert((await title.inputValue()).endsWith('voor ouderen'), 'the edit is gone');
      // Leaving the view asks too; the edit goes.
      await nav.getByRole('button', { name: 'Dashboard' }).click();
      await page.getByRole('alertdialog').getByRole('button', { name: 'Discard' }).click();
      await page.getByRole('alertdialog').waitFor({ state: 'detached' });
    });

    await step('a right-to-left title shows its first word in the queue and in Articles', async () => {
      const db = path.join(dataDir, 'quorvane.db');
      writeDatabase(db, [["INSERT INTO briefs (site_id, title, focus_keyword) VALUES (1, ?1, 'طعام الكلب')", [RTL_TITLE]]]);
      const [articleId] = writeDatabase(db, [["INSERT INTO articles (site_id, title, slug, focus_keyword) VALUES (1, ?1, 'taam-alkalb', 'طعام الكلب')", [RTL_TITLE]]]);
      await announceChange(page);
      await page.setViewportSize({ width: 960, height: 640 });
      // Where the title's first word lies against the box that cuts the title.
      const firstWord = (box) =>
        box.evaluate((element, word) => {
          const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const at = node.nodeValue.indexOf(word);
            if (at < 0) continue;
            const range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + word.length);
            const shown = range.getBoundingClientRect();
            const frame = element.getBoundingClientRect();
            return { cut: element.scrollWidth > element.clientWidth + 1, inside: shown.left >= frame.left - 1 && shown.right <= frame.right + 1 };
          }
          return null;
        }, RTL_TITLE.split(' ')[0]);
      await open(await viewIndex('Content queue'));
      await main.getByPlaceholder('Search…').fill('الكلب');
      const queueTitle = main.locator('.queue-row .row-open', { hasText: RTL_TITLE.split(' ')[0] });
      await queueTitle.waitFor();
      const inQueue = await firstWord(queueTitle);
      await shoot('queue-rtl-title');
      await open(await viewIndex('Articles'));
      const articleTitle = main.locator(`[data-article="${articleId}"] .ellipsis`);
      await articleTitle.waitFor();
      const inArticles = await firstWord(articleTitle);
      await shoot('articles-rtl-title');
      await page.setViewportSize({ width: 1280, height: 820 });
      for (const [list, seen] of [['queue', inQueue], ['Articles', inArticles]]) {
        assert(seen?.cut, `the title is not cut in ${list} at 960 × 640, so nothing is shown: ${JSON.stringify(seen)}`);
        assert(seen.inside, `the first word of the title is cut off in ${list}`);
      }
    });

    await checkNoProblems(step, problems);

    await step('a core that does not answer reads in Dutch and Spanish', async () => {
      await open(await viewIndex('Updates'));
      await stopProgram(program);
      program = null;
      for (const [language, text] of [['nl', 'Quorvane antwoordt niet. Draait de app nog?'], ['es', 'Quorvane no responde. ¿Sigue abierta la aplicación?']]) {
        await setLanguage(language);
        await main.locator('.update-actions button').click();
        assert(await eventually(async () => (await main.innerText()).includes(text), 5000), `${language}: "${text}" is not shown`);
      }
    });
  });
}

runMain(main);

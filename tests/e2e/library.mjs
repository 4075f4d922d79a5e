#!/usr/bin/env node
// End-to-end check of the library view in Debian's Chromium against the real program.
//
//   node library.mjs path/to/quorvane [screenshot folder]
//
// Starts the program on a fresh data folder and any free port, with a local fake of the OpenAI
// embeddings endpoint (vectors that count a few topic words) and of the model provider (which
// sorts any document into two building blocks). A PDF made here is dropped on the library's
// drop zone: its text comes back for correction, is stored as a document, and the test search
// finds its passage. A building block is added by hand, a text file is dropped on the blocks'
// zone and the AI's proposal is saved. Screenshots of the view in English, Dutch and Spanish at
// 1280 × 820 and 960 × 640 go to the screenshot folder (default screenshots/library). The
// program, the fake and the data folder are removed at the end, also when a check fails.

import { createServer } from 'node:http';
import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, checkNoProblems, launchChromium, runMain, runSteps, SIZES, sleep, startProgram, testArguments, endRun, openProgramPage } from './harness.mjs';

const WAIT_TIMEOUT_MS = 10_000;
const WHOLE_RUN_TIMEOUT_MS = 170_000;
const LANGUAGES = ['en', 'nl', 'es'];


const WORDS = ['coffee', 'grinder', 'tea', 'kettle', 'water', 'burr', 'price', 'garden'];
const wordVector = (text) => {
  const lower = text.toLowerCase();
  return [...WORDS.map((w) => lower.split(w).length - 1), 0.05];
};
const PROPOSAL = {
  blocks: [
    { type: 'tip', title: 'Grind just before brewing', text: 'Grind the beans just before brewing; ground coffee goes stale within a day.' },
    { type: 'fact', title: 'Our burr prices', text: 'Our hand grinders cost 85 euro, the electric burr grinder 240 euro.' },
  ],
};

/** The fake outside services; records the paths it was asked for. */
function startFake() {
  const asked = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      asked.push(request.url);
      response.setHeader('Content-Type', 'application/json');
      if (request.url === '/v1/embeddings') {
        const input = JSON.parse(body).input;
        response.end(JSON.stringify({ data: input.map((text, index) => ({ index, embedding: wordVector(text) })) }));
      } else if (request.url === '/v1/messages') {
        response.end(JSON.stringify({ content: [{ type: 'text', text: JSON.stringify(PROPOSAL) }] }));
      } else {
        response.statusCode = 404;
        response.end('{}');
      }
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, asked, base: `http://127.0.0.1:${server.address().port}` }));
  });
}

/** A one-page PDF with Helvetica text lines, written object by object. */
function tinyPdf(lines) {
  const content = `BT /F1 12 Tf 50 760 Td 14 TL\n${lines.map((l) => `(${l}) Tj T*`).join('\n')}\nET\n`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((object, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, 'latin1');
}

async function main() {
  const [binary, shots] = testArguments('library.mjs', ['quorvane'], 'library');
  const dataDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-library-'));
  let program = null;
  let browser = null;
  let fake = null;
  const cleanUp = () =>
    endRun({ browser, program, also: [() => fake && new Promise((resolve) => fake.server.close(resolve))], folders: [dataDir] });

  await runSteps('e2e library', { timeoutMs: WHOLE_RUN_TIMEOUT_MS, cleanUp }, async (step) => {
    fake = await startFake();
    await step('the program starts on a fresh data folder', async () => {
      program = startProgram(path.resolve(binary), dataDir);
      await program.ready;
    });
    await mkdir(shots, { recursive: true });
    browser = await launchChromium();
    const { page, problems, invoke, nav } = await openProgramPage(browser, program, { skipWizard: true });
    const heading = page.getByRole('heading', { level: 1 });
    const note = page.getByRole('status');
    await heading.waitFor({ timeout: WAIT_TIMEOUT_MS });
    await invoke('save_settings', {
      values: {
        openai_api_key: 'sk-e2e',
        openai_base_url: fake.base,
        anthropic_api_key: 'sk-ant-e2e',
        anthropic_base_url: fake.base,
      },
    });
    const siteRecord = {
      name: 'Coffee corner', domain: '', webhook_url: '', api_key: '', wordpress_url: '', serper_api_key: '',
      language: 'en', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1,
      total_posts_target: 100, excluded_days: '[]', settings: '{}',
    };
    const siteId = await invoke('save_site', { site: siteRecord });

    await step('a PDF dropped on the library becomes a document that the test search finds', async () => {
      await nav.getByRole('button', { name: 'Library' }).click();
      await page.getByText('No documents yet.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.locator('.page-actions select').selectOption({ value: String(siteId) });
      const lines = [
        'Our guide to the coffee grinder: a burr grinder gives even grounds,',
        'a blade grinder does not. Clean the burr every month with rice free tablets',
        'and keep the beans dry and dark for the best cup of the week.',
      ];
      const pdf = tinyPdf(lines).toString('base64');
      const dataTransfer = await page.evaluateHandle((b64) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], 'Grinder guide.pdf', { type: 'application/pdf' }));
        transfer.items.add(new File(['never read'], 'notes.docx'));
        return transfer;
      }, pdf);
      await page.dispatchEvent('[data-testid="library-drop"]', 'drop', { dataTransfer });
      await note.filter({ hasText: 'The PDF is converted to text below.' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const text = await page.locator('details textarea').inputValue();
      assert(text.includes('burr grinder gives even grounds'), `the converted text reads "${text}"`);
      assert((await page.locator('details input').inputValue()) === 'Grinder guide.pdf', 'the name is not the file name');
      await page.getByRole('button', { name: 'Add to library' }).click();
      await note.filter({ hasText: '✓ Stored 1 passage' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const row = page.locator('[data-document]').first();
      await row.waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert((await row.textContent()).includes('Coffee corner · 1 passage ·'), `the row reads "${await row.textContent()}"`);
      const stored = await invoke('list_style_documents', { kind: 'knowledge', siteId });
      assert(stored.length === 1 && stored[0].name === 'Grinder guide.pdf', `stored ${JSON.stringify(stored)}`);

      await page.getByPlaceholder('Type an article topic or keyword').last().fill('coffee grinder');
      await page.getByRole('button', { name: 'Search', exact: true }).click();
      const hit = page.locator('[data-hit="0"]');
      await hit.waitFor({ timeout: WAIT_TIMEOUT_MS });
      const hitText = await hit.textContent();
      assert(hitText.includes('Grinder guide.pdf') && /match 0\.\d\d?|match 1/.test(hitText), `the hit reads "${hitText}"`);
      assert(hitText.includes('burr grinder gives even grounds'), 'the hit does not show the passage');
      await page.getByPlaceholder('Type an article topic or keyword').last().fill('garden');
      await page.getByRole('button', { name: 'Search', exact: true }).click();
      await page.getByText('Nothing relevant found for this topic.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      assert(fake.asked.filter((p) => p === '/v1/embeddings').length === 3, `embeddings asked ${fake.asked.join(', ')}`);
    });

    await step('a building block is added by hand and a document is sorted into blocks', async () => {
      const blocks = page.getByTestId('experience-blocks');
      await blocks.locator('[data-kind="tip"]').click();
      const panel = page.getByTestId('kind-panel');
      await panel.getByLabel('Or add something of your own').fill('  Rinse the burrs with dry rice, never with water.  ');
      await panel.getByRole('button', { name: 'Add', exact: true }).click();
      await blocks.getByRole('status').filter({ hasText: '✓ 1 block saved' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      await blocks.locator('[data-kind="tip"]').getByText('1 added').waitFor({ timeout: WAIT_TIMEOUT_MS });
      const [tip] = (await invoke('list_style_documents', { kind: 'knowledge', siteId })).filter((r) => r.block_type === 'tip');
      assert(tip?.name === 'Own tips: Rinse the burrs with dry rice, never with water.'.slice(0, 'Own tips: '.length + 40), `the block is named "${tip?.name}"`);
      assert((await invoke('get_block_text', { id: tip.id })) === 'Rinse the burrs with dry rice, never with water.', 'the block text was not trimmed');

      const transfer = await page.evaluateHandle(() => {
        const t = new DataTransfer();
        t.items.add(new File(['We grind every bag fresh. Hand grinders cost 85 euro.'], 'about-us.txt', { type: 'text/plain' }));
        return t;
      });
      await page.dispatchEvent('[data-testid="blocks-drop"]', 'drop', { dataTransfer: transfer });
      const proposal = page.getByTestId('proposal');
      await proposal.getByText('The AI found 2 building blocks. Untick what you do not want.').waitFor({ timeout: WAIT_TIMEOUT_MS });
      await page.setViewportSize({ width: 1280, height: 820 });
      await proposal.scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(shots, 'proposal-en-1280.png') });
      await proposal.getByRole('checkbox').nth(1).uncheck();
      await proposal.getByRole('button', { name: 'Save selected' }).click();
      await blocks.getByRole('status').filter({ hasText: '✓ 1 block saved' }).waitFor({ timeout: WAIT_TIMEOUT_MS });
      const rows = await invoke('list_style_documents', { kind: 'knowledge', siteId });
      const tips = rows.filter((r) => r.block_type === 'tip').map((r) => r.name).sort();
      assert(JSON.stringify(tips) === JSON.stringify(['Grind just before brewing', tip.name].sort()), `tip blocks ${JSON.stringify(tips)}`);
      assert(!rows.some((r) => r.block_type === 'fact'), 'the unticked block was saved');
      await blocks.locator('[data-kind="tip"]').getByText('2 added').waitFor({ timeout: WAIT_TIMEOUT_MS });
    });

    // The view scrolls inside the main area: one shot at the top, one halfway and one at the end.
    const LIBRARY_ENTRY = await nav.getByRole('button').evaluateAll((buttons) =>
      buttons.findIndex((b) => b.textContent.trim() === 'Library'),
    );
    async function screenshotAll(name) {
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await sleep(200);
        const language = await page.evaluate(() => localStorage.getItem('qv_ui_lang') ?? 'en');
        for (const [part, share] of [['', 0], ['-middle', 0.5], ['-end', 1]]) {
          await page.evaluate((f) => {
            const main = document.querySelector('.main-area');
            main?.scrollTo(0, f * (main.scrollHeight - main.clientHeight));
          }, share);
          await sleep(100);
          await page.screenshot({ path: path.join(shots, `${name}${part}-${language}-${width}.png`) });
        }
      }
      await page.evaluate(() => document.querySelector('.main-area')?.scrollTo(0, 0));
      await page.setViewportSize({ width: 1280, height: 820 });
    }

    await step('the library view has its screenshots in three languages and two sizes', async () => {
      const side = page.getByRole('complementary');
      for (const language of LANGUAGES) {
        await side.getByRole('button', { name: language.toUpperCase(), exact: true }).click();
        // A fresh page, so no note of an earlier step stays in the language it was written in.
        await page.reload({ waitUntil: 'load' });
        await nav.getByRole('button').nth(LIBRARY_ENTRY).click();
        await page.locator('.page-actions select').selectOption({ value: String(siteId) });
        await page.locator('[data-document]').first().waitFor({ timeout: WAIT_TIMEOUT_MS });
        await page.locator('[data-kind="tip"]').click();
        await page.getByRole('tab').first().click();
        await screenshotAll('knowledge');
        await page.getByRole('tab').nth(1).click();
        await sleep(200);
        await screenshotAll('style');
        await page.getByRole('tab').first().click();
      }
      await side.getByRole('button', { name: 'EN', exact: true }).click();
      await page.setViewportSize({ width: 960, height: 640 });
      await sleep(200);
      const spilled = await page.evaluate(() =>
        [...document.querySelectorAll('.main-area *')]
          .filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'visible' && e.clientWidth > 0)
          .map((e) => `${e.tagName.toLowerCase()}.${e.className}`),
      );
      assert(spilled.length === 0, `library at 960 px: content wider than its box in ${spilled.join(', ')}`);
      await page.setViewportSize({ width: 1280, height: 820 });
      console.log(`  screenshots in ${shots}`);
    });

    await checkNoProblems(step, problems);
  });
}

runMain(main);

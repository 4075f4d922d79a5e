// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { makeTranslator } from '../../i18n/translate';
import {
  cleanupNote,
  faqList,
  faqText,
  hasOpenQueueItem,
  isScheduledLater,
  publishAtFromInput,
  publishInputValue,
  publishNote,
} from './articleLogic';

// The local date-and-time input is read in the owner's zone; Amsterdam has summer and winter time.
process.env.TZ = 'Europe/Amsterdam';

const t = makeTranslator('en');

describe('the publish date', () => {
  it.each([
    ['2024-05-01T11:30', '2024-05-01T09:30:00+00:00'],
    ['2024-01-10T08:00', '2024-01-10T07:00:00+00:00'],
    ['', null],
  ])('the local input %j is stored as %j', (input, stored) => {
    expect(publishAtFromInput(input)).toBe(stored);
  });

  it.each([
    ['2024-05-01T09:30:00+00:00', '2024-05-01T11:30'],
    ['2024-05-01 09:30:00', '2024-05-01T11:30'],
    ['2024-01-10T07:00:45Z', '2024-01-10T08:00'],
    [null, ''],
    ['', ''],
    ['soon', ''],
  ])('the stored %j shows as %j', (stored, input) => {
    expect(publishInputValue(stored)).toBe(input);
  });

  it('schedules only a set date after now', () => {
    const now = new Date('2024-05-01T09:30:00Z');
    expect(isScheduledLater('2024-05-01T09:31:00+00:00', now)).toBe(true);
    expect(isScheduledLater('2024-05-01T09:30:00+00:00', now)).toBe(false);
    expect(isScheduledLater('2024-04-01 10:00:00', now)).toBe(false);
    expect(isScheduledLater(null, now)).toBe(false);
  });
});

describe('the FAQ list', () => {
  it.each([
    ['', []],
    ['not json', []],
    ['{"question":"q"}', []],
    ['[{"question":"Why?","answer":"So."},{"question":3}]', [{ question: 'Why?', answer: 'So.' }, { question: '', answer: '' }]],
  ])('%j reads as %j', (stored, list) => {
    expect(faqList(stored)).toEqual(list);
  });

  it('writes the whole list back as JSON text', () => {
    expect(faqText([{ question: 'a', answer: 'b' }])).toBe('[{"question":"a","answer":"b"}]');
  });
});

describe('the notes', () => {
  it.each([
    [{ cancelled: [1, 2], replaced: 1, live: [] }, '✓ 2 duplicates cancelled. They will not be written. 1 replacement article planned with its own angle.'],
    [{ cancelled: [1], replaced: 0, live: [5] }, '✓ 1 duplicate cancelled. It will not be written. 1 duplicate is already live: decide yourself which one to keep.'],
    [{ cancelled: [], replaced: 0, live: [5, 6] }, 'No duplicates to clean up. 2 duplicates are already live: decide yourself which one to keep.'],
    [{ cancelled: [], replaced: 0, live: [] }, 'No duplicates to clean up.'],
  ])('clean-up %j reads %j', (answer, note) => {
    expect(cleanupNote(t, answer)).toBe(note);
  });

  const queued =
    "✓ Queued on the hosted delivery service. Your site's plugin publishes it at the chosen time, even when your computer is off.";
  it.each([
    [true, '', 'wordpress', queued],
    [true, '2 pictures failed', 'wordpress', `${queued} ⚠ 2 pictures failed`],
    [false, '2 pictures failed', 'wordpress', '⚠ Sent to your site, but not all pictures were stored: 2 pictures failed'],
    [false, '', 'wordpress', '✓ Sent to your site'],
    // A framework site's own receiver is a package.
    [true, '', 'laravel', "✓ Queued on the hosted delivery service. Your site's package publishes it at the chosen time, even when your computer is off."],
  ])('publish with queued %s and warning %j on %s reads %j', (isQueued, warning, platform, note) => {
    expect(publishNote(t, isQueued, warning, platform)).toBe(note);
  });

  // An article that went past a block of /wp-json/ to the plugin's other address: the notice is
  // no picture problem, and it is said in the owner's language.
  const detour = "The web server of this site blocks the plugin's address (it answered 403 Forbidden with a page of its own), so the article went to the address where the plugin answers. Put that address in the site's settings (Sites → Edit → Connect) to send there straight away: https://blog.nl/index.php?rest_route=/quorvane/v1/article";
  it.each([
    ['en', detour, `⚠ Sent to your site. ${detour}`],
    ['en', `${detour}\n2 pictures failed`, `⚠ Sent to your site, but not all pictures were stored: 2 pictures failed\n${detour}`],
    ['nl', detour, `⚠ Naar je site gestuurd. De webserver van deze site blokkeert het adres van de plugin (hij antwoordde 403 Forbidden met een eigen pagina), dus het artikel ging naar het adres waar de plugin antwoordt. Zet dat adres in de instellingen van de site (Sites → Bewerken → Koppelen) om er voortaan meteen naartoe te sturen: https://blog.nl/index.php?rest_route=/quorvane/v1/article`],
  ])('in %s, a send past a block with answer %j reads %j', (language, warning, note) => {
    expect(publishNote(makeTranslator(language as 'en' | 'nl'), false, warning)).toBe(note);
  });

  it('counts only an open queue item of this article', () => {
    const items = [
      { article_id: 4, queue_status: 'delivered' },
      { article_id: 5, queue_status: 'leased' },
    ];
    expect(hasOpenQueueItem(items, 4)).toBe(false);
    expect(hasOpenQueueItem(items, 5)).toBe(true);
    expect(hasOpenQueueItem([], 5)).toBe(false);
  });
});

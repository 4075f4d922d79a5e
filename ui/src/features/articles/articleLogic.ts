// Pure pieces of the articles view: the editor's field conversions, the FAQ list and the notes
// that actions leave.

import { WARNING_SIGN } from '../../components/markIcons';
import { isOpenQueueStatus } from '../../components/queueWidgets';
import type { Translate } from '../../i18n/translate';
import { msg } from '../../i18n/translate';
import type { JsonObject } from '../../lib/commandTypes';
import { jsonText } from '../../lib/json';
import { ownerErrorText } from '../../i18n/errorTexts';
import type { Article } from '../../lib/records';
import type { OverlapCleanup } from './api';
import { localInputValue, parseJsonOr, parseStoredMoment, utcStamp } from '../../lib/format';

export const articleTypes = ['pillar', 'cluster', 'general', 'product'];
export const articleTypeWords = [msg('pillar'), msg('cluster'), msg('general'), msg('product')];

export const num = (v: unknown): number => (typeof v === 'number' ? v : 0);

/** The stored `publish_at` as the value of the local date-and-time input; '' when none. */
export function publishInputValue(publishAt: string | null): string {
  const moment = parseStoredMoment(publishAt);
  return moment ? localInputValue(moment) : '';
}

/** The input's local date and time as the stored UTC text; null when the input is cleared. */
export function publishAtFromInput(value: string): string | null {
  if (!value) return null;
  const moment = new Date(value);
  return Number.isNaN(moment.getTime()) ? null : utcStamp(moment);
}

/** True when `publish_at` is set and lies after `now`: the publish button then schedules. */
export function isScheduledLater(publishAt: string | null, now: Date): boolean {
  const moment = parseStoredMoment(publishAt);
  return moment !== null && moment.getTime() > now.getTime();
}

/** Whether two stored times name the same moment; false when either is none. */
export function sameMoment(a: string | null | undefined, b: string | null | undefined): boolean {
  const first = parseStoredMoment(a);
  const second = parseStoredMoment(b);
  return first !== null && second !== null && first.getTime() === second.getTime();
}

/** The platform named in a site's settings text; a missing or other one is "wordpress". */
export function sitePlatform(settings: string | undefined): string {
  const platform = parseJsonOr<Record<string, unknown>>(settings ?? '', {}).platform;
  return platform === 'custom' || platform === 'laravel' || platform === 'shopify' ? platform : 'wordpress';
}

/**
 * Whether the blog plugin holds the article with its own date: scheduled with a post on a
 * WordPress site, and no hosted-queue item is open for it.
 */
export function heldByPlugin(article: Pick<Article, 'status' | 'wordpress_post_id'>, platform: string, queueOpen: boolean): boolean {
  return article.status === 'scheduled' && Boolean(article.wordpress_post_id) && platform === 'wordpress' && !queueOpen;
}

/**
 * An article the app decided to publish whose send failed before any site held it: scheduled,
 * with no post on the site and no hosted-queue item, and the failure in its note. The background
 * loop sends it again, also before a later date (the site is to hold it by then).
 */
export function waitingOnFirstSend(
  article: Pick<Article, 'status' | 'wordpress_post_id' | 'publish_note'>,
  queueOpen: boolean,
): boolean {
  return article.status === 'scheduled' && !article.wordpress_post_id && !queueOpen && Boolean(article.publish_note);
}

export interface FaqItem {
  question: string;
  answer: string;
}

/** The FAQ list of `faq_items`; an empty list for empty or unreadable text. */
export function faqList(faqItems: string): FaqItem[] {
  const parsed = parseJsonOr<unknown>(faqItems, []);
  if (!Array.isArray(parsed)) return [];
  return parsed.map((item) => {
    const entry = item && typeof item === 'object' ? (item as JsonObject) : {};
    return { question: jsonText(entry.question), answer: jsonText(entry.answer) };
  });
}

export const faqText = (items: FaqItem[]): string => JSON.stringify(items);

/** Whether `queue_status` lists an open hosted-queue item of the article. */
/**
 * Whether the article's publish note says that the site's post of it is gone or holds another
 * article now, which sending it as a new post mends.
 */
export function offersNewPost(publishNote: string): boolean {
  return publishNote.includes('Send it as a new post to put it on the website again.');
}

/**
 * Whether the article's publish note says that the blog plugin's post of it is in the trash,
 * where the owner chooses between restoring it and a new post.
 */
export function postInTrash(publishNote: string): boolean {
  return publishNote.includes(' of this article is in the trash, so nothing was changed. Restore it and update it, or send the article as a new post.');
}

export function hasOpenQueueItem(items: JsonObject[], articleId: number): boolean {
  return items.some((item) => item.article_id === articleId && isOpenQueueStatus(item.queue_status));
}

// The core's notice that the article went past a block of the REST API to the plugin's other
// address; it leads the answer of a send, before the picture warnings.
const DETOUR = /, so the article went to the address where the plugin answers\. Put that address in the site's settings /;

/** The answer of a send as its notice of another address (or null) and its picture warnings. */
function sendAnswer(t: Translate, warning: string): { detour: string | null; pictures: string } {
  const lines = warning.split('\n');
  const detour = lines.find((line) => DETOUR.test(line)) ?? null;
  const pictures = lines.filter((line) => line !== detour && line.trim() !== '').join('\n');
  return { detour: detour === null ? null : ownerErrorText(t, detour), pictures };
}

/** The note of a send: what went, the picture warnings, then the notice of another address. */
function sentNote(t: Translate, warning: string, sent: string, sentWithout: string): string {
  const { detour, pictures } = sendAnswer(t, warning);
  const head = pictures
    ? `${WARNING_SIGN} ${t(sentWithout)}: ${pictures}`
    : detour
      ? `${WARNING_SIGN} ${t(sent)}.`
      : `✓ ${t(sent)}`;
  return detour ? `${head}${pictures ? '\n' : ' '}${detour}` : head;
}

/** The page note after "Publish" / "Schedule on site"; `warning` is the answer of the publish. */
export function publishNote(t: Translate, queued: boolean, warning: string, platform = 'wordpress'): string {
  if (queued) {
    const publisher =
      platform === 'laravel'
        ? t("Your site's package publishes it at the chosen time, even when your computer is off.")
        : t("Your site's plugin publishes it at the chosen time, even when your computer is off.");
    const sentence = `✓ ${t('Queued on the hosted delivery service.')} ${publisher}`;
    return warning ? `${sentence} ${WARNING_SIGN} ${warning}` : sentence;
  }
  return sentNote(t, warning, msg('Sent to your site'), msg('Sent to your site, but not all pictures were stored'));
}

export function draftNote(t: Translate, warning: string): string {
  return sentNote(
    t,
    warning,
    msg('Sent to WordPress as a draft'),
    msg('Sent to WordPress as a draft, but not all pictures were stored'),
  );
}

export function learnNote(t: Translate, count: number): string {
  if (count > 0) {
    return `✓ ${t.plural(
      count,
      '{n} new rule learned. It is used for the next articles of this site (see Learned rules).',
      '{n} new rules learned. They are used for the next articles of this site (see Learned rules).',
    )}`;
  }
  return t(
    'Nothing new to learn here: all checks are fine or the rules already exist. You can add a rule yourself on the Learned rules page.',
  );
}

export function cleanupNote(t: Translate, answer: OverlapCleanup): string {
  const cancelled = Array.isArray(answer.cancelled) ? answer.cancelled.length : 0;
  const live = Array.isArray(answer.live) ? answer.live.length : 0;
  const replaced = num(answer.replaced);
  let note = '';
  if (cancelled > 0) {
    note = `✓ ${t.plural(cancelled, '{n} duplicate cancelled. It will not be written.', '{n} duplicates cancelled. They will not be written.')}`;
    if (replaced !== 0) note += ` ${t.plural(replaced, '{n} replacement article planned with its own angle.', '{n} replacement articles planned with their own angle.')}`;
  } else {
    note = t('No duplicates to clean up.');
  }
  if (live > 0) note += ` ${t.plural(live, '{n} duplicate is already live: decide yourself which one to keep.', '{n} duplicates are already live: decide yourself which one to keep.')}`;
  return note;
}

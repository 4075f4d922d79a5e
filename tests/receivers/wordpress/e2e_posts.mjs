#!/usr/bin/env node
// A published post's address and a post the owner put in the trash, with the real program, the
// harness's WordPress and Debian's Chromium: run inside harness.sh,
//
//   harness.sh node e2e_posts.mjs path/to/quorvane [screenshot folder]
//
// The program keeps the address the plugin gives the post, and the editor shows it as a link that
// opens in the owner's browser (here a script standing in for it through xdg-open's $BROWSER).
// The owner then puts the post in WordPress's trash: Publish asks whether to restore it and update
// it, or to send a new post. "Restore and update" brings the same post back with the new text;
// after a second trip to the trash "Send as a new post" makes one new post and leaves the old one
// in the trash. The editor's states are photographed in English and Dutch at both sizes.
import { execFileSync } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { endRun, eventually, launchChromium, openProgramPage, screenshotSizes, startProgram, writeDatabase } from '../../e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [binary, shotsArg] = process.argv.slice(2);
const shots = shotsArg ?? path.join(here, 'screenshots');
const WP = process.env.QV_WP_URL;
const texts = {
  en: {
    articles: 'Articles', open: 'Open', publish: 'Publish', restore: 'Restore and update', asNew: 'Send as a new post',
    address: 'On the website at ',
    trashed: (post) => `The website's post ${post} of this article is in the trash, so nothing was changed. Restore it and update it, or send the article as a new post.`,
  },
  nl: {
    articles: 'Artikelen', open: 'Openen', publish: 'Publiceren', restore: 'Terugzetten en bijwerken', asNew: 'Als nieuw bericht sturen',
    address: 'Op de website op ',
    trashed: (post) => `Bericht ${post} van dit artikel staat op de website in de prullenbak, dus er is niets veranderd. Zet het terug en werk het bij, of stuur het artikel als nieuw bericht.`,
  },
};

let failures = 0;
const check = (ok, what, seen) => {
  if (!ok) {
    failures += 1;
    console.log(`FAIL: ${what}${seen === undefined ? '' : ` — saw ${typeof seen === 'string' ? seen : JSON.stringify(seen)}`}`);
  } else {
    console.log(`ok - ${what}`);
  }
};

/** WordPress itself: `post ID` → {status, url, content}; `trash ID`; `holders BRIEF` → ids. */
const wordpress = (what, arg) =>
  JSON.parse(
    execFileSync(
      'php',
      [
        '-r',
        `require '${here}/lib.php';
         [$what, $arg] = [$argv[1], (int) $argv[2]];
         if ('theme' === $what) { echo json_encode(qv_plain_theme()); exit; }
         if ('trash' === $what) { echo json_encode((bool) wp_trash_post($arg)); exit; }
         if ('holders' === $what) { echo json_encode(array_map('intval', get_posts(['post_type' => 'post', 'post_status' => 'any,trash', 'fields' => 'ids', 'posts_per_page' => -1, 'meta_key' => '_qv_brief_id', 'meta_value' => (string) $arg]))); exit; }
         $post = get_post($arg);
         echo json_encode(['status' => $post ? $post->post_status : null, 'url' => $post ? get_permalink($post) : null, 'content' => $post ? $post->post_content : null]);`,
        what,
        String(arg ?? 0),
      ],
      { encoding: 'utf8' },
    ),
  );

const dataDir = await mkdtemp(path.join(tmpdir(), 'qv-wp-posts-'));
await mkdir(shots, { recursive: true });
// xdg-open hands an address to $BROWSER when no desktop is running; this one writes it down.
const opened = path.join(dataDir, 'opened.txt');
const browserScript = path.join(dataDir, 'browser.sh');
await writeFile(browserScript, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
await chmod(browserScript, 0o755);
const desktopFree = Object.fromEntries(['XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION', 'KDE_FULL_SESSION', 'GNOME_DESKTOP_SESSION_ID', 'DISPLAY', 'WAYLAND_DISPLAY'].map((name) => [name, '']));
const program = startProgram(binary, path.join(dataDir, 'data'), { ...desktopFree, BROWSER: browserScript });
let browser = null;
try {
  await program.ready;
  browser = await launchChromium();
  const { page, invoke, nav } = await openProgramPage(browser, program, { skipWizard: true });
  check(wordpress('theme') === 'qv-plain', 'a theme that shows posts');

  const siteId = await invoke('save_site', {
    site: {
      name: 'WordPress posts', domain: new URL(WP).host, webhook_url: `${WP}/wp-json/quorvane/v1/article`, api_key: process.env.QV_WP_SECRET,
      wordpress_url: WP, serper_api_key: '', language: 'en', country: 'us', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1,
      total_posts_target: 10, excluded_days: '[]', settings: JSON.stringify({ platform: 'wordpress' }),
    },
  });
  const dbFile = path.join(dataDir, 'data', 'quorvane.db');
  const [articleId] = writeDatabase(dbFile, [
    [
      "INSERT INTO articles (site_id, title, slug, content, excerpt, focus_keyword, article_type, status) VALUES (?1, 'Winter hiking boots', 'winter-hiking-boots', '<h2>Boots</h2><p>First version of the boots guide.</p>', 'Boots.', 'winter hiking boots', 'cluster', 'approved')",
      [siteId],
    ],
  ]);
  // The plugin finds the article's post by this number (see build_wordpress_payload).
  const briefNumber = 1001000000 + articleId;

  // 1. The address the plugin answers is kept, and the editor shows it as a link.
  await invoke('publish_article', { id: articleId });
  let article = await invoke('get_article', { id: articleId });
  const postId = Number(article.wordpress_post_id);
  const post = wordpress('post', postId);
  check(article.status === 'published' && post.status === 'publish', 'the article is published as a public post', { article: article.status, post: post.status });
  check(article.wordpress_url === post.url && post.url === `${WP}/winter-hiking-boots/`, 'the program keeps the address WordPress gives the post', { kept: article.wordpress_url, wordpress: post.url });
  // The post's public page, as a visitor opens it.
  const publicPage = async (url) => {
    const answer = await fetch(url);
    return { status: answer.status, body: await answer.text() };
  };
  const shown = await publicPage(post.url);
  check(shown.status === 200 && shown.body.includes('First version of the boots guide.'), 'the public page at that address shows the article', { status: shown.status });

  const openEditor = async (language) => {
    await page.evaluate((l) => localStorage.setItem('qv_ui_lang', l), language);
    await page.reload({ waitUntil: 'load' });
    await nav.getByRole('button', { name: texts[language].articles, exact: true }).click();
    await page.locator(`[data-article="${articleId}"]`).getByRole('button', { name: texts[language].open, exact: true }).click();
    await page.getByTestId('post-address').or(page.getByTestId('publish-note')).first().waitFor({ timeout: 20_000 });
  };
  for (const language of ['en', 'nl']) {
    await openEditor(language);
    const box = page.getByTestId('post-address');
    const link = box.getByRole('link', { name: post.url, exact: true });
    check((await box.innerText()) === `${texts[language].address}${post.url}` && (await link.getAttribute('href')) === post.url, `${language}: the editor shows the address as a link`, await box.innerText());
    await screenshotSizes(page, shots, 'editor-post-address', { prepare: () => box.scrollIntoViewIfNeeded() });
    await rm(opened, { force: true });
    await link.click();
    const seen = await eventually(async () => (await readFile(opened, 'utf8').catch(() => '')).trim() === post.url, 10_000);
    check(seen, `${language}: clicking the address opens it in the owner's browser`, await readFile(opened, 'utf8').catch(() => 'nothing opened'));
    check(page.url().startsWith(program.origin), `${language}: the program's page stays where it is`, page.url());
  }

  // 2. The post in the trash: Publish asks, "Restore and update" brings the same post back.
  const publishAsked = async (language, content) => {
    if (content) {
      const stored = await invoke('get_article', { id: articleId });
      await invoke('update_article', { article: { ...stored, content } });
    }
    await openEditor(language);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.getByRole('button', { name: texts[language].publish, exact: true }).click();
    const note = page.getByTestId('publish-note');
    try {
      await note.getByRole('button', { name: texts[language].restore, exact: true }).waitFor({ timeout: 20_000 });
      if (!(await note.innerText()).startsWith(texts[language].trashed(postId))) throw new Error('another note');
      return note;
    } catch {
      check(false, `${language}: Publish asks about the post in the trash`, await page.locator('.box').allInnerTexts());
      return null;
    }
  };
  check(wordpress('trash', postId), 'the owner puts the post in the trash');
  const asked = await publishAsked('nl', '<h2>Boots</h2><p>Second version.</p>');
  if (asked) {
    check(true, 'nl: Publish asks about the post in the trash');
    check((await asked.getByRole('button', { name: texts.nl.asNew, exact: true }).count()) === 1, 'nl: both answers are offered');
    await screenshotSizes(page, shots, 'editor-post-in-trash', { prepare: () => asked.scrollIntoViewIfNeeded() });
    check(wordpress('post', postId).status === 'trash' && JSON.stringify(wordpress('holders', briefNumber)) === JSON.stringify([postId]), 'nothing was made or changed on the site');
    await asked.getByRole('button', { name: texts.nl.restore, exact: true }).click();
    await page.getByTestId('publish-note').waitFor({ state: 'detached', timeout: 20_000 }).catch(() => {});
    const back = wordpress('post', postId);
    article = await invoke('get_article', { id: articleId });
    check(back.status === 'publish' && back.url === post.url && back.content.includes('Second version.'), 'restored: the same post is public again at its address with the new text', back);
    const shownAgain = await publicPage(post.url);
    check(shownAgain.status === 200 && shownAgain.body.includes('Second version.'), 'restored: its public page shows the new text', { status: shownAgain.status });
    check(Number(article.wordpress_post_id) === postId && article.publish_note === '' && article.wordpress_url === post.url, 'the article keeps its post and address', { id: article.wordpress_post_id, note: article.publish_note, url: article.wordpress_url });
    check(JSON.stringify(wordpress('holders', briefNumber)) === JSON.stringify([postId]), 'one post holds the article');
  }

  // 3. Into the trash again: "Send as a new post" makes one new post; the old one stays there.
  check(wordpress('trash', postId), 'the owner puts the post in the trash again');
  const again = await publishAsked('en', null);
  if (again) {
    check(true, 'en: Publish asks about the post in the trash');
    await screenshotSizes(page, shots, 'editor-post-in-trash', { prepare: () => again.scrollIntoViewIfNeeded() });
    await again.getByRole('button', { name: texts.en.asNew, exact: true }).click();
    const moved = await eventually(async () => Number((await invoke('get_article', { id: articleId })).wordpress_post_id) !== postId, 20_000);
    article = await invoke('get_article', { id: articleId });
    const fresh = wordpress('post', Number(article.wordpress_post_id));
    check(moved && fresh.status === 'publish' && article.wordpress_url === fresh.url, 'a new public post, whose address the article keeps', { article: article.wordpress_post_id, url: article.wordpress_url, fresh });
    check(wordpress('post', postId).status === 'trash' && JSON.stringify(wordpress('holders', briefNumber)) === JSON.stringify([Number(article.wordpress_post_id)]), 'the old post stays in the trash and no longer holds the article');
  }
} catch (error) {
  failures += 1;
  console.log(`FAIL: ${error.stack ?? error}`);
} finally {
  await endRun({ browser, program, folders: [dataDir] });
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);

#!/usr/bin/env node
// The real program publishes to the plugin: run inside harness.sh with the program's path,
//
//   harness.sh node e2e_publish.mjs path/to/quorvane
//
// A fake model provider writes one brief; the article then gets link markers, an inline
// data-URI picture and FAQ items through update_article, and publish_article sends it to the
// harness's WordPress. The post is then read back from WordPress: title, slug, excerpt, SEO meta,
// FAQ block with microdata, markers resolved or turned into text, the picture in the media
// library and no base64 left; publishing again updates the one post and stores no second copy of
// the picture; with a publish time a day ahead the post is scheduled, 30 s ahead it is published
// at once.
//
// Without a hosted queue a dated article waits in WordPress itself, whose own scheduler never runs
// here (DISABLE_WP_CRON, and nothing calls it): once its date has passed (moved back here in the
// program only) the program's background loop sends it again, WordPress makes the post public,
// and only then are article and brief published and the translation started; another dated
// article taken back with the cancel action stays a draft in WordPress.
//
// Then in real time: an article dated 75 s ahead is public in WordPress and published in the
// program within two loop cycles after its date, and never published in the program while the
// post is not public; another one, on a second site reached through a proxy that answers 502
// while "down", stays scheduled and is tried again on later cycles (one log line each), then goes
// through once the proxy forwards again.
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer, request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { pngDataUri } from './png.mjs';
import { startQuorvane } from './program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.argv[2];
const WP = process.env.QV_WP_URL;
const SECRET = process.env.QV_WP_SECRET;
let failures = 0;
const check = (ok, what, seen) => {
  if (!ok) {
    failures += 1;
    console.log(`FAIL: ${what}${seen === undefined ? '' : ` — saw ${typeof seen === 'string' ? seen : JSON.stringify(seen)}`}`);
  }
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


function fakeArticle() {
  const p = 'Een puppy went het snelst aan de borstel als je elke dag een paar minuten oefent en hem daarna beloont. '.repeat(6);
  return {
    title: 'Zo borstel je een puppy',
    content: ['Waarom borstelen telt', 'Het juiste materiaal', 'Stap voor stap', 'Fouten', 'Conclusie'].map((h) => `<h2>${h}</h2><p>${p}</p>`).join('\n'),
    excerpt: '', meta_title: 'Puppy borstelen', meta_description: 'Puppy borstelen zonder stress.',
    faq_items: [{ question: 'Hoe vaak?', answer: 'Elke dag een paar minuten.' }],
  };
}
function fakeAnswer(system, user) {
  const scores = (names, score) => Object.fromEntries(names.map((n) => [n, { score, notes: 'ok' }]));
  if (user.includes('Generate 6-8 specific Google search queries')) return { queries: [] };
  if (system.startsWith('You are a professional SEO content translator.'))
    return { title: 'How to brush a puppy', content: '<p>A puppy gets used to the brush with a few minutes a day.</p>', excerpt: 'Brushing a puppy.', meta_title: 'Brushing a puppy', meta_description: 'Brushing a puppy without stress.', slug: 'brushing-a-puppy', focus_keyword: 'brushing a puppy', faq_items: [] };
  if (system.startsWith('You are a senior SEO analyst.'))
    return { seo_scores: scores(['title_optimization', 'keyword_placement', 'heading_quality', 'meta_tags'], 84), overall_seo_score: 84, issues: [], weak_headings: [] };
  if (system.startsWith('You are a senior content quality analyst specializing in E-E-A-T'))
    return { eeat_scores: scores(['language_accuracy', 'ai_detection', 'readability'], 81), overall_eeat_score: 81, issues: [] };
  if (/^You are a senior .* content editor and SEO specialist\./.test(system) || user.includes('Answer with the JSON object described in the system instructions, and nothing else.'))
    return fakeArticle();
  return { summary: '' };
}
async function startFakeModel() {
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      if (req.method !== 'POST' || req.url !== '/v1/messages') { res.writeHead(404); res.end('{}'); return; }
      const sent = JSON.parse(body);
      const system = typeof sent.system === 'string' ? sent.system : Array.isArray(sent.system) ? sent.system.map((b) => b?.text ?? '').join('') : '';
      const user = String(sent.messages?.[0]?.content ?? '');
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ id: 'msg', type: 'message', role: 'assistant', model: sent.model, content: [{ type: 'text', text: JSON.stringify(fakeAnswer(system, user)) }], stop_reason: 'end_turn', usage: { input_tokens: 10, output_tokens: 10 } }));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

function startProgram(dataDir) {
  // A failed send is tried again after 1 s instead of 5 minutes, so a test can see several tries.
  return startQuorvane(binary, dataDir, { ...process.env, QUORVANE_TEST_RETRY_PAUSE_SECONDS: '1' });
}

const inspect = (id) => JSON.parse(execFileSync('php', [path.join(here, 'inspect.php'), String(id)], { encoding: 'utf8' }));

const model = await startFakeModel();
const dataDir = await mkdtemp(path.join(tmpdir(), 'qv-wp-e2e-'));
const program = startProgram(dataDir);
const started = Date.now();
try {
  const { origin, token } = await program.ready;
  // A connection of its own per call: the synchronous WordPress reads between calls can outlast
  // the program's keep-alive, and a reused connection that the program closed meanwhile fails.
  const invoke = (name, args) => new Promise((resolve, reject) => {
    const request = httpRequest(`${origin}/api/invoke/${name}?wait=1`, { method: 'POST', agent: false, headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' } }, (answer) => {
      let text = '';
      answer.setEncoding('utf8');
      answer.on('data', (c) => { text += c; });
      answer.on('end', () => {
        const body = JSON.parse(text);
        if (answer.statusCode < 200 || answer.statusCode > 299) reject(new Error(`${name}: ${JSON.stringify(body)}`));
        else resolve(body);
      });
    });
    request.on('error', reject);
    request.end(JSON.stringify(args));
  });
  await invoke('save_settings', { values: { text_provider: 'anthropic', anthropic_api_key: 'sk-ant-e2e-0123456789', anthropic_base_url: model.url } });
  const siteFields = {
    name: 'WordPress test', domain: new URL(WP).host, webhook_url: `${WP}/wp-json/quorvane/v1/article`, api_key: SECRET, wordpress_url: WP,
    serper_api_key: '', language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1, total_posts_target: 10,
    excluded_days: '[]', settings: JSON.stringify({ review_mode: 'draft' }),
  };
  const siteId = await invoke('save_site', { site: siteFields });
  await invoke('add_briefs', { siteId, lines: 'Puppy borstelen', articleType: 'general', contentIntent: 'informational', schedule: false });
  const [brief] = await invoke('list_briefs', { siteId });
  await invoke('generate_brief', { id: brief.id });
  let written = null;
  for (let i = 0; i < 600; i++) {
    written = (await invoke('get_brief', { id: brief.id })).brief;
    if (written.status === 'pending_approval' || written.status === 'failed') break;
    await sleep(100);
  }
  check(written.status === 'pending_approval', 'the brief was written and held for approval', written);
  const articleId = written.article_id;

  // A published post on the site for one marker to resolve to.
  const target = execFileSync('php', ['-r', `define('WP_USE_THEMES', false); require getenv('QV_WP_DIR') . '/wp-load.php'; $id = wp_insert_post(['post_title' => 'Puppy voeding gids', 'post_name' => 'puppy-voeding-gids', 'post_content' => 'x', 'post_status' => 'publish']); echo QV_Internal_Linker::stable_url(get_post($id)), ' ', $id;`], { encoding: 'utf8' }).split(' ');
  const picture = pngDataUri();
  const article = await invoke('get_article', { id: articleId });
  const content = `<h2>Borstelen</h2><p>Lees ook [INTERNAL_LINK: goede voeding | puppy voeding gids] en [INTERNAL_LINK: vachtkleuren | een onderwerp zonder artikel].</p>
<p><img src="${picture}" alt="Puppy op schoot"></p><p>Slot.</p>`;
  await invoke('update_article', {
    article: {
      ...article, content, slug: 'puppy-borstelen', excerpt: 'Zo went je puppy aan de borstel.',
      meta_title: 'Puppy borstelen: de gids', meta_description: 'Puppy borstelen zonder stress, stap voor stap.', focus_keyword: 'puppy borstelen',
      faq_items: [{ question: 'Hoe vaak borstel je een puppy?', answer: 'Elke dag een paar minuten, met een zachte borstel.' }, { question: 'Welke borstel?', answer: 'Een zachte borstel met ronde pinnen.' }],
    },
  });

  const publishedAt = Date.now();
  await invoke('publish_article', { id: articleId });
  console.log(`publish_article took ${Date.now() - publishedAt} ms`);
  const stored = await invoke('get_article', { id: articleId });
  check(stored.status === 'published' && /^\d+$/.test(String(stored.wordpress_post_id ?? '')), 'the program recorded the article published with the post id', { status: stored.status, wordpress_post_id: stored.wordpress_post_id });
  const postId = Number(stored.wordpress_post_id);
  const seen = inspect(postId);
  const post = seen.post ?? {};
  check(post.title === 'Zo borstel je een puppy' && post.slug === 'puppy-borstelen' && post.excerpt === 'Zo went je puppy aan de borstel.' && post.status === 'publish', 'title, slug, excerpt and status', post);
  check(seen.meta.meta_title === 'Puppy borstelen: de gids' && seen.meta.meta_description === 'Puppy borstelen zonder stress, stap voor stap.' && seen.meta.focus_keyword === 'puppy borstelen', 'SEO meta', seen.meta);
  const c = post.content ?? '';
  check(c.includes(`<a href="${target[0]}" data-qv-post="${target[1]}">goede voeding</a>`), 'the marker with a published topic links to it', c);
  check(c.includes('en vachtkleuren.') && !c.includes('INTERNAL_LINK'), 'the marker without a post became plain text', c);
  check(c.includes('<h2>Veelgestelde vragen</h2>') && c.includes('<a href="#faq-1">Hoe vaak borstel je een puppy?</a>'), 'Dutch FAQ heading and jump list', c);
  check(c.includes('<div class="faq-section" itemscope itemtype="https://schema.org/FAQPage">') && c.includes('itemprop="acceptedAnswer"') && c.includes('<p itemprop="text">Elke dag een paar minuten, met een zachte borstel.</p>'), 'FAQ microdata', c);
  check(seen.attachments.length === 1 && c.includes(`src="${seen.attachments[0]}"`), 'the inline picture is in the media library and the body points at it', seen.attachments);
  check(!c.includes('base64') && !c.includes('qv-inline-image'), 'no base64 left in the post', c.slice(0, 300));
  check(seen.quorvane_posts === 1, 'one post made by the plugin', seen.quorvane_posts);

  await invoke('publish_article', { id: articleId });
  const again = await invoke('get_article', { id: articleId });
  const after = inspect(postId);
  check(String(again.wordpress_post_id) === String(postId) && after.quorvane_posts === 1, 'publishing again updates the one post', { again: again.wordpress_post_id, posts: after.quorvane_posts });
  check(after.post.title === 'Zo borstel je een puppy' && after.attachments.length === 1, 'the update uses the stored picture again', after.attachments);

  // Without a hosted queue the program sends a dated article at once with status "future":
  // a day ahead is scheduled by WordPress, 30 s ahead is published now.
  const rfc = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, '+00:00');
  const dayAhead = Date.now() + 86_400_000;
  await invoke('update_article', { article: { ...(await invoke('get_article', { id: articleId })), publish_at: rfc(dayAhead) } });
  await invoke('publish_article', { id: articleId });
  const scheduled = inspect(postId);
  const gmt = execFileSync('php', ['-r', `define('WP_USE_THEMES', false); require getenv('QV_WP_DIR') . '/wp-load.php'; echo get_post(${postId})->post_date_gmt;`], { encoding: 'utf8' });
  check(scheduled.post.status === 'future' && gmt === new Date(Math.floor(dayAhead / 1000) * 1000).toISOString().slice(0, 19).replace('T', ' '), 'a day ahead: scheduled for that instant', { status: scheduled.post.status, gmt });
  await invoke('update_article', { article: { ...(await invoke('get_article', { id: articleId })), publish_at: rfc(Date.now() + 30_000) } });
  await invoke('publish_article', { id: articleId });
  const soon = inspect(postId);
  check(soon.post.status === 'publish' && soon.quorvane_posts === 1, '30 s ahead: published now, still the one post', { status: soon.post.status, posts: soon.quorvane_posts });

  // A second article, dated a day ahead; the site translates into English through the plugin's
  // own article route.
  await invoke('save_site', { site: { ...siteFields, id: siteId, settings: JSON.stringify({ review_mode: 'draft', language_versions: [{ language: 'en', url: `${WP}/wp-json/quorvane/v1/article`, token: SECRET }] }) } });
  await invoke('add_briefs', { siteId, lines: 'Puppy wassen', articleType: 'general', contentIntent: 'informational', schedule: false });
  const second = (await invoke('list_briefs', { siteId })).find((row) => row.id !== brief.id);
  await invoke('generate_brief', { id: second.id });
  let secondBrief = null;
  for (let i = 0; i < 600; i++) {
    secondBrief = (await invoke('get_brief', { id: second.id })).brief;
    if (secondBrief.status === 'pending_approval' || secondBrief.status === 'failed') break;
    await sleep(100);
  }
  check(secondBrief.status === 'pending_approval', 'the second brief was written', secondBrief);
  const datedId = secondBrief.article_id;
  await invoke('update_article', { article: { ...(await invoke('get_article', { id: datedId })), title: 'Zo was je een puppy', slug: 'puppy-wassen', publish_at: rfc(Date.now() + 86_400_000) } });
  await invoke('publish_article', { id: datedId });
  const dated = await invoke('get_article', { id: datedId });
  const datedPost = Number(dated.wordpress_post_id);
  check(dated.status === 'scheduled' && datedPost !== postId && inspect(datedPost).post?.status === 'future', 'without a queue the dated article waits in WordPress as a post of its own', { status: dated.status, datedPost, postId, post: inspect(datedPost).post?.status });

  // Its date moved in the program is the date WordPress holds: the plugin updates the post.
  const gmtOf = (id) => execFileSync('php', ['-r', `define('WP_USE_THEMES', false); require getenv('QV_WP_DIR') . '/wp-load.php'; echo get_post(${id})->post_date_gmt;`], { encoding: 'utf8' });
  const moved = Date.now() + 2 * 86_400_000 + 1_234_000;
  await invoke('update_article', { article: { ...(await invoke('get_article', { id: datedId })), publish_at: rfc(moved) } });
  const movedRow = await invoke('get_article', { id: datedId });
  check(gmtOf(datedPost) === new Date(Math.floor(moved / 1000) * 1000).toISOString().slice(0, 19).replace('T', ' ') && inspect(datedPost).post.status === 'future' && inspect(datedPost).quorvane_posts === 2,
    'a moved date reaches the same post in WordPress', { gmt: gmtOf(datedPost), status: inspect(datedPost).post.status });
  check(movedRow.status === 'scheduled' && String(movedRow.wordpress_post_id) === String(datedPost) && !movedRow.publish_note, 'and the program still holds it as scheduled, with no note', movedRow);

  // The other dated article, the first one, is taken back with the cancel action.
  await invoke('update_article', { article: { ...(await invoke('get_article', { id: articleId })), publish_at: rfc(Date.now() + 86_400_000) } });
  await invoke('publish_article', { id: articleId });
  check(inspect(postId).post.status === 'future', 'the first article is scheduled again', inspect(postId).post.status);
  await invoke('queue_cancel', { articleId });
  const withdrawn = await invoke('get_article', { id: articleId });
  const withdrawnPost = inspect(postId);
  check(withdrawnPost.post.status === 'draft' && withdrawnPost.quorvane_posts === 2, 'taken back: a draft in WordPress, no new post', { status: withdrawnPost.post.status, posts: withdrawnPost.quorvane_posts });
  check(withdrawn.status === 'wp_draft' && !withdrawn.publish_at, 'taken back: not scheduled in the program', { status: withdrawn.status, publish_at: withdrawn.publish_at });

  // The date passes: moved back an hour in the program only. WordPress still holds the post
  // with tomorrow's date, and its own scheduler never runs.
  const past = Date.now() - 3_600_000;
  await invoke('update_article', { article: { ...(await invoke('get_article', { id: datedId })), publish_at: rfc(past) } });
  check(inspect(datedPost).post.status === 'future', 'WordPress keeps the post scheduled by itself', inspect(datedPost).post.status);

  // The loop runs every 30 s; the program says published only once the post is public.
  let recorded = null;
  for (let i = 0; i < 140; i++) {
    recorded = await invoke('get_article', { id: datedId });
    if (recorded.status === 'published') check(inspect(datedPost).post.status === 'publish', 'published in the program only with the post public', inspect(datedPost).post.status);
    if (recorded.status !== 'scheduled') break;
    await sleep(500);
  }
  const recordedBrief = (await invoke('get_brief', { id: second.id })).brief;
  check(recorded.status === 'published' && String(recorded.wordpress_post_id) === String(datedPost), 'the loop made the due post public and recorded it', { status: recorded.status, post: recorded.wordpress_post_id });
  check(recordedBrief.status === 'published', 'its brief is published', recordedBrief.status);
  let translations = [];
  for (let i = 0; i < 100; i++) {
    translations = await invoke('list_translations', { articleId: datedId });
    if (translations.some((row) => row.status !== 'running')) break;
    await sleep(200);
  }
  check(translations.length === 1 && translations[0].language === 'en', 'a translation into English started', translations);
  check(translations[0]?.status === 'done', 'the translation reached the site', translations[0]);
  const logs = await invoke('list_logs', {});
  const line = `published article ${datedId} (wordpress id ${datedPost})`;
  check(logs.filter((row) => row.message === line).length === 1, 'one log line for the publication', logs.slice(0, 8));
  check(inspect(datedPost).post.status === 'publish' && inspect(postId).post.status === 'draft', 'in WordPress: the dated post public, the taken back one a draft', { dated: inspect(datedPost).post.status, withdrawn: inspect(postId).post.status });

  // In real time. A proxy in front of WordPress for a second site; "down" it answers as a
  // proxy does when the site behind it is stopped.
  let proxyDown = false;
  const wpUrl = new URL(WP);
  const proxy = createServer((req, res) => {
    if (proxyDown) {
      res.writeHead(502, { 'Content-Type': 'text/html' });
      res.end('<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n');
      return;
    }
    const forward = httpRequest({ host: wpUrl.hostname, port: wpUrl.port, path: req.url, method: req.method, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    forward.on('error', () => { res.writeHead(502); res.end(); });
    req.pipe(forward);
  });
  await new Promise((r) => proxy.listen(0, '127.0.0.1', r));
  const proxyUrl = `http://127.0.0.1:${proxy.address().port}`;
  try {
    const otherSite = await invoke('save_site', { site: { ...siteFields, name: 'WordPress behind a proxy', domain: new URL(proxyUrl).host, webhook_url: `${proxyUrl}/wp-json/quorvane/v1/article`, wordpress_url: proxyUrl } });
    await invoke('add_briefs', { siteId: otherSite, lines: 'Puppy kammen', articleType: 'general', contentIntent: 'informational', schedule: false });
    const [third] = await invoke('list_briefs', { siteId: otherSite });
    await invoke('generate_brief', { id: third.id });
    let thirdBrief = null;
    for (let i = 0; i < 600; i++) {
      thirdBrief = (await invoke('get_brief', { id: third.id })).brief;
      if (thirdBrief.status === 'pending_approval' || thirdBrief.status === 'failed') break;
      await sleep(100);
    }
    check(thirdBrief.status === 'pending_approval', 'the third brief was written', thirdBrief);
    const downId = thirdBrief.article_id;

    // Both dated 75 s ahead (the plugin publishes at once what is due within a minute).
    const due = Date.now() + 75_000;
    await invoke('update_article', { article: { ...(await invoke('get_article', { id: articleId })), publish_at: rfc(due) } });
    await invoke('publish_article', { id: articleId });
    await invoke('update_article', { article: { ...(await invoke('get_article', { id: downId })), title: 'Zo kam je een puppy', slug: 'puppy-kammen', publish_at: rfc(due) } });
    await invoke('publish_article', { id: downId });
    const downPost = Number((await invoke('get_article', { id: downId })).wordpress_post_id);
    check(inspect(postId).post.status === 'future' && inspect(downPost).post?.status === 'future', 'both posts wait in WordPress for their date', { first: inspect(postId).post.status, down: inspect(downPost).post?.status });
    proxyDown = true;

    let seenPublic = null;
    let upAt = null;
    let downScheduled = true;
    let waitingSeen = false;
    for (;;) {
      const now = Date.now();
      const first = await invoke('get_article', { id: articleId });
      const firstPost = inspect(postId).post.status;
      // Both were read before the date only when the reading ended before it: under load one
      // look into WordPress can take seconds, and the date may pass while it runs.
      const readAt = Date.now();
      if (first.status === 'published') check(firstPost === 'publish', 'never published in the program while the post is not public', firstPost);
      if (readAt < due) check(first.status === 'scheduled' && firstPost === 'future', 'before its date: scheduled on both sides', { app: first.status, wp: firstPost });
      if (seenPublic === null && first.status === 'published' && firstPost === 'publish') seenPublic = now;
      const down = await invoke('get_article', { id: downId });
      if (down.status === 'published') check(inspect(downPost).post.status === 'publish', 'the site behind the proxy: never published in the program while the post is not public', inspect(downPost).post.status);
      if (upAt === null) {
        downScheduled &&= down.status === 'scheduled';
        if (now > due) {
          const stats = await invoke('pipeline_stats', { siteId: null });
          const note = (await invoke('get_article', { id: downId })).publish_note;
          waitingSeen ||= stats.waiting_on_site >= 1 && note === 'Site answered 502 Bad Gateway';
        }
        // Down for 70 s after the date: at least two tries fail.
        if (now > due + 70_000) { proxyDown = false; upAt = now; }
      } else if (down.status === 'published') break;
      if (now > due + 130_000) break;
      await sleep(500);
    }
    check(seenPublic !== null && seenPublic - due <= 65_000, 'public in WordPress and published in the program within two loop cycles after its date', seenPublic === null ? 'never' : `${seenPublic - due} ms`);
    const downLogs = (await invoke('list_logs', {})).filter((row) => row.message.startsWith(`article ${downId}: publishing failed, trying again later: `));
    check(downScheduled && downLogs.length >= 2, 'while the site is down the article stays scheduled and is tried again, one log line per try', { downScheduled, logs: downLogs.map((r) => r.message) });
    check(downLogs.every((row) => row.message.endsWith('Site answered 502 Bad Gateway')), 'the log says the status, not the proxy page', downLogs.map((r) => r.message));
    check(waitingSeen, 'the dashboard counts it as waiting on the website and the article carries the short reason');
    const downAfter = await invoke('get_article', { id: downId });
    check(downAfter.status === 'published' && inspect(downPost).post.status === 'publish' && upAt !== null && Date.now() - upAt <= 45_000, 'once the site is back it goes through on the next cycle', { status: downAfter.status, wp: inspect(downPost).post.status });
    check(downAfter.publish_note === '', 'the note of the failed tries is gone after the send', downAfter.publish_note);
    check((await invoke('list_logs', {})).filter((row) => row.message === `published article ${downId} (wordpress id ${downPost})`).length === 1, 'one log line for its publication');
  } finally {
    await new Promise((r) => proxy.close(r));
  }
} catch (error) {
  failures += 1;
  console.log(`FAIL: ${error.message}`);
  console.log(`--- the program (exit ${program.child.exitCode}, signal ${program.child.signalCode}), its last words\n${program.stderr()}`);
  console.log(error.stack);
} finally {
  program.child.kill('SIGTERM');
  await new Promise((r) => (program.child.exitCode !== null ? r() : program.child.once('exit', r)));
  await model.close();
  await rm(dataDir, { recursive: true, force: true });
}
console.log(`${failures ? 'FAIL' : 'ok  '} the program publishes to the plugin (${((Date.now() - started) / 1000).toFixed(1)} s)`);
process.exit(failures ? 1 : 0);

// publish.mjs <quorvane binary> <ingest url> <secret> [reset <app folder>]: the real program
// publishes one article to the framework application twice (the same handle), through a site of
// platform "laravel", then a product article with its product markers. With "reset": two
// articles are published, the site's tables are made anew (a restored or moved site), and the
// articles are sent again.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { frameworkSite, signedIngest, startProgram } from './program.mjs';

const [binary, ingestUrl, secret, mode, appDir] = process.argv.slice(2);
const { dataDir, invoke, stop } = await startProgram(binary, 'qv-lv-publish-');

const siteId = await invoke('save_site', { site: frameworkSite('Laravel shop blog', 'laravel-blog.test', ingestUrl, secret) });
const sqlite = (statement, ...values) => {
  const code = `$db = new PDO('sqlite:' . $argv[1]); $s = $db->prepare($argv[2]); $s->execute(array_slice($argv, 3)); echo $db->lastInsertId();`;
  const run = spawnSync('php', ['-r', code, path.join(dataDir, 'quorvane.db'), statement, ...values.map(String)], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sql failed: ${run.stderr}`);
  return Number(run.stdout);
};
let failures = 0;
const check = (ok, what, seen) => {
  if (!ok) { failures += 1; console.log(`FAIL: ${what}${seen === undefined ? '' : ` — saw ${JSON.stringify(seen)}`}`); }
};
const ingest = (payload) => signedIngest(ingestUrl, secret, payload);
const sitePosts = () => {
  const code = `$db = new PDO('sqlite:' . $argv[1]); echo json_encode($db->query('SELECT id, title, slug FROM qv_blog_posts ORDER BY id')->fetchAll(PDO::FETCH_ASSOC));`;
  return JSON.parse(spawnSync('php', ['-r', code, path.join(appDir, 'database', 'site.sqlite')], { encoding: 'utf8' }).stdout);
};

if (mode === 'reset') {
  const article = (title, slug) => sqlite(
    "INSERT INTO articles (site_id, title, slug, content, focus_keyword, article_type, status) VALUES (?, ?, ?, '<p>Text.</p>', 'shoes', 'cluster', 'approved')",
    siteId, title, slug);
  const first = article('Reset: the first article', 'reset-first');
  const second = article('Reset: the second article', 'reset-second');
  for (const id of [first, second]) await invoke('publish_article', { id });
  const firstPost = (await invoke('get_article', { id: first })).wordpress_post_id;
  // The site's tables made anew, as a restored backup or another installation has them.
  const fresh = spawnSync('php', [path.join(appDir, 'artisan'), 'migrate:fresh', '--force'], { encoding: 'utf8' });
  if (fresh.status !== 0) throw new Error(`migrate:fresh failed: ${fresh.stderr}`);
  // Another article's post takes the number the app stored for the first one, as the numbers
  // of a new table start again.
  const siteDb = path.join(appDir, 'database', 'site.sqlite');
  const numbered = spawnSync('php', ['-r', `$db = new PDO('sqlite:' . $argv[1]); $db->exec("INSERT INTO sqlite_sequence (name, seq) VALUES ('qv_blog_posts', " . ((int) $argv[2] - 1) . ")");`, siteDb, String(firstPost)], { encoding: 'utf8' });
  if (numbered.status !== 0) throw new Error(`sequence failed: ${numbered.stderr}`);
  const other = await ingest({ article_id: 900000, title: 'Another article', body: '<p>Another.</p>', handle: 'another-article' });
  const held = sitePosts().find((post) => String(post.id) === String(firstPost));
  check(other.status === 201 && held?.title === 'Another article', 'the first article\'s old post number now names another article\'s post', { other, posts: sitePosts() });
  // The second article's post is gone: its re-send makes a new one.
  await invoke('publish_article', { id: second });
  const secondAgain = await invoke('get_article', { id: second });
  check(secondAgain.status === 'published' && sitePosts().length === 2
    && sitePosts().some((post) => String(post.id) === secondAgain.wordpress_post_id && post.title === 'Reset: the second article'), 'the re-send of an article whose post is gone makes a new post', sitePosts());
  const refused = await invoke('publish_article', { id: first }).then(() => null, (e) => String(e.message));
  const offer = `The website's post ${firstPost} now holds another article, so it was left as it is. Send it as a new post to put it on the website again.`;
  check(refused !== null && refused.includes(offer.replaceAll('"', '\\"')), 'the re-send is refused with the offer to send it as new', refused);
  check(sitePosts().find((post) => String(post.id) === String(firstPost))?.title === held?.title, 'the other article\'s post is unchanged', sitePosts());
  const noted = await invoke('get_article', { id: first });
  check(noted.publish_note === offer && noted.wordpress_post_id === firstPost, 'the editor\'s note says so, and the stale number is kept until the owner chooses', noted);
  await invoke('publish_as_new_post', { id: first });
  const resent = await invoke('get_article', { id: first });
  const posts = sitePosts();
  check(resent.status === 'published' && resent.publish_note === '' && resent.wordpress_post_id !== firstPost, 'sent as a new post, the article has a post of its own', resent);
  check(posts.filter((post) => post.title === 'Reset: the first article').length === 1
    && posts.filter((post) => post.title === 'Reset: the second article').length === 1
    && posts.find((post) => String(post.id) === String(firstPost))?.title === held?.title, 'one post per article, and no other post replaced', posts);
  stop();
  if (failures) process.exit(1);
  console.log('ok   re-send after the site was made anew');
  process.exit(0);
}

const content =
  '<p>Pick [INTERNAL_LINK:running shoes|shoes guide] that fit, and read <a href="https://example.org/study" rel="noopener">the study</a>.</p>';
const faq = JSON.stringify([
  { question: 'How often should I replace running shoes?', answer: 'Every <b>500 to 800</b> km.' },
  { question: 'Do I need a gait analysis?', answer: 'It helps, see [INTERNAL_LINK:our guide|shoes guide].' },
]);
const sql = `INSERT INTO articles (site_id, title, slug, content, meta_title, meta_description, focus_keyword, faq_items, article_type, status)
  VALUES (${siteId}, 'Best running shoes for beginners', 'best-running-shoes', ?, 'Best running shoes', 'A guide.', 'running shoes', ?, 'cluster', 'approved')`;
const php = `$db = new PDO('sqlite:' . $argv[1]); $s = $db->prepare($argv[2]); $s->execute([$argv[3], $argv[4]]); echo $db->lastInsertId();`;
const inserted = spawnSync('php', ['-r', php, path.join(dataDir, 'quorvane.db'), sql, content, faq], { encoding: 'utf8' });
if (inserted.status !== 0) throw new Error(`insert failed: ${inserted.stderr}`);
const articleId = Number(inserted.stdout);

for (const round of [1, 2]) {
  const answer = await invoke('publish_article', { id: articleId });
  const stored = await invoke('get_article', { id: articleId });
  console.log(`publish ${round}: ${JSON.stringify(answer)}; status ${stored.status}, remote id ${stored.wordpress_post_id}`);
  if (stored.status !== 'published' || !stored.wordpress_post_id) process.exit(1);
}

// A product article: the package makes no product cards, so its markers must not reach it.
const briefContent = {
  product_names: ['Speedcross 6', 'Pegasus 40'],
  products: [{ ean: '8712345678901', title: 'Speedcross 6', brand: 'Salomon', rating: 4.2 }],
  affiliate_links: { '8712345678901': { bolcom: { url: 'https://bol.example/p/1', price: 149.99, currency: 'EUR' } } },
  product_research: { 'Speedcross 6': { key_specs: { Drop: '10 mm' }, pros: ['Grip'], cons: ['Narrow'] } },
};
const briefId = sqlite("INSERT INTO briefs (site_id, title, focus_keyword, article_type, content_intent, brief_content, status) VALUES (?, 'Trail shoes', 'trail shoes', 'product', 'commercial', ?, 'approved')", siteId, JSON.stringify(briefContent));
const productId = sqlite(
  "INSERT INTO articles (site_id, brief_id, title, slug, content, focus_keyword, article_type, status) VALUES (?, ?, 'The best trail shoes', 'best-trail-shoes', ?, 'trail shoes', 'product', 'approved')",
  siteId, briefId, '<p>Two shoes.</p>\n<p>[PRODUCT_BLOCK: Speedcross 6]</p>\n<p>[PRODUCT_BLOCK: Pegasus 40]</p>',
);
sqlite('UPDATE briefs SET article_id=? WHERE id=?', productId, briefId);
await invoke('publish_article', { id: productId });
const product = await invoke('get_article', { id: productId });
console.log(`product article: status ${product.status}, remote id ${product.wordpress_post_id}`);
if (product.status !== 'published') process.exit(1);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const rfc = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, '+00:00');

// A slug change of the published article: published again, the package updates its own post
// (publish_checks.php looks at the posts) under the same remote id.
const before = await invoke('get_article', { id: articleId });
await invoke('update_article', { article: { ...before, slug: 'running-shoes-for-beginners' } });
await invoke('publish_article', { id: articleId });
const renamed = await invoke('get_article', { id: articleId });
check(renamed.status === 'published' && renamed.wordpress_post_id === before.wordpress_post_id, 'the slug change kept the post id', { before: before.wordpress_post_id, after: renamed.wordpress_post_id });

// A second article of the site may not take that slug.
const second = spawnSync('php', ['-r', php, path.join(dataDir, 'quorvane.db'),
  `INSERT INTO articles (site_id, title, slug, content, meta_title, meta_description, focus_keyword, faq_items, article_type, status)
   VALUES (${siteId}, 'Trail shoes compared', 'trail-shoes', ?, 'Trail shoes', 'Compared.', 'trail shoes', ?, 'cluster', 'approved')`,
  '<p>Trail shoes grip better on mud.</p>', '[]'], { encoding: 'utf8' });
if (second.status !== 0) throw new Error(`insert failed: ${second.stderr}`);
const secondId = Number(second.stdout);
const secondRow = await invoke('get_article', { id: secondId });
const refused = await invoke('update_article', { article: { ...secondRow, slug: 'running-shoes-for-beginners' } }).then(() => null, (e) => String(e.message));
check(refused !== null && refused.includes('Another article of this site already has the slug \\"running-shoes-for-beginners\\"'), 'a slug another article holds is refused', refused);
check((await invoke('get_article', { id: secondId })).slug === 'trail-shoes', 'the refused slug was not stored');
// Slugs that the site stores as that same slug are the same slug.
for (const variant of ['running_shoes_for_beginners', 'Running Shoes For Beginners', 'rünning-shoes-for-beginners', ' running--shoes-for-beginners ']) {
  const answer = await invoke('update_article', { article: { ...secondRow, slug: variant } }).then(() => null, (e) => String(e.message));
  check(answer !== null && answer.includes(`Another article of this site already has the slug \\"${variant.trim()}\\"`), `the slug ${JSON.stringify(variant)} is refused`, answer);
}
// Stored some other way, such a slug is refused before anything is sent, and the other
// article's post stays as it was (publish_checks.php).
const twin = sqlite("INSERT INTO articles (site_id, title, slug, content, focus_keyword, article_type, status) VALUES (?, 'Running shoes, the twin', 'Running_Shoes_for_Beginners', '<p>Twin.</p>', 'running shoes', 'cluster', 'approved')", siteId);
const twinAnswer = await invoke('publish_article', { id: twin }).then(() => null, (e) => String(e.message));
check(twinAnswer !== null && twinAnswer.includes('Another article of this site already has the slug \\"Running_Shoes_for_Beginners\\" (\\"Best running shoes for beginners\\")'), 'a twin slug is refused before sending', twinAnswer);
check((await invoke('get_article', { id: twin })).status === 'approved', 'the twin is not recorded as published');

// A scheduled send that fails on a wrong secret goes out on the next cycle after the secret is
// fixed, not after the five-minute pause.
const siteRow = frameworkSite('Laravel shop blog', 'laravel-blog.test', ingestUrl, secret);
await invoke('update_article', { article: { ...(await invoke('get_article', { id: secondId })), publish_at: rfc(Date.now() + 3000) } });
await invoke('publish_article', { id: secondId });
check((await invoke('get_article', { id: secondId })).status === 'scheduled', 'the dated article went to the site unpublished');
await invoke('save_site', { site: { ...siteRow, id: siteId, api_key: 'a-wrong-secret' } });
const failedLine = `article ${secondId}: publishing failed, trying again later: `;
let failedAt = null;
for (let i = 0; i < 160 && failedAt === null; i++) {
  if ((await invoke('list_logs', {})).some((row) => row.message.startsWith(failedLine))) failedAt = Date.now();
  else await sleep(500);
}
check(failedAt !== null, 'the due send failed with the wrong secret');
await sleep(2000);
await invoke('save_site', { site: { ...siteRow, id: siteId } });
const fixedAt = Date.now();
let sent = null;
for (let i = 0; i < 100; i++) {
  sent = await invoke('get_article', { id: secondId });
  if (sent.status === 'published') break;
  await sleep(500);
}
check(sent.status === 'published' && Date.now() - fixedAt <= 45_000, 'after the secret is fixed the send goes out on the next cycle', { status: sent.status, waited: Date.now() - fixedAt });
stop();
if (failures) process.exit(1);
console.log('ok   slug change, taken slug, retry after the fix');

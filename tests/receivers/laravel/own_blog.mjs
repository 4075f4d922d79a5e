// own_blog.mjs <quorvane binary> <base url> <secret> <app folder>: a host application with a blog
// of its own (a `posts` table, /blog/{slug}, a post "opening-hours") and the package's posts given
// the address form {APP_URL}/blog/{slug}: the real program publishes an article of that slug, the
// package refuses it as the host's page holds the address, and the host's page stays its own.
// With the form {APP_URL}/news/{category}/{slug} the article is published, the program keeps the
// address the package answered, and that address shows the article.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { frameworkSite, signedIngest, startProgram } from './program.mjs';

const [binary, base, secret, appDir] = process.argv.slice(2);
const ingestUrl = `${base}/quorvane/ingest`;
const { dataDir, invoke, stop } = await startProgram(binary, 'qv-lv-own-blog-');

let failures = 0;
const check = (ok, what, seen) => {
  if (!ok) { failures += 1; console.log(`FAIL: ${what}${seen === undefined ? '' : ` — saw ${JSON.stringify(seen)}`}`); }
};
const page = async (url) => {
  const r = await fetch(url, { redirect: 'manual' });
  return { status: r.status, text: await r.text() };
};
const useForm = (form) => {
  const env = path.join(appDir, '.env');
  const lines = readFileSync(env, 'utf8').split('\n').filter((line) => line !== '' && !line.startsWith('QUORVANE_PERMALINK='));
  writeFileSync(env, [...lines, `QUORVANE_PERMALINK='${form}'`, ''].join('\n'));
};
const packagePosts = () => {
  const code = `$db = new PDO('sqlite:' . $argv[1]); echo json_encode($db->query('SELECT slug FROM qv_blog_posts ORDER BY id')->fetchAll(PDO::FETCH_COLUMN));`;
  return JSON.parse(spawnSync('php', ['-r', code, path.join(appDir, 'database', 'site.sqlite')], { encoding: 'utf8' }).stdout);
};
// The host's own post of that slug, older than the package.
const seeded = spawnSync('php', ['-r', `$db = new PDO('sqlite:' . $argv[1]); $db->exec("INSERT INTO posts (title, slug, content, created_at, updated_at) VALUES ('Our opening hours', 'opening-hours', '<p>Mon-Fri 9-17.</p>', datetime('now'), datetime('now'))");`, path.join(appDir, 'database', 'site.sqlite')], { encoding: 'utf8' });
if (seeded.status !== 0) throw new Error(`seed failed: ${seeded.stderr}`);

const siteId = await invoke('save_site', { site: frameworkSite('Shop with its own blog', 'own-blog.test', ingestUrl, secret) });
const inserted = spawnSync('php', ['-r', `$db = new PDO('sqlite:' . $argv[1]); $s = $db->prepare("INSERT INTO articles (site_id, title, slug, content, focus_keyword, article_type, status) VALUES (?, 'Opening hours over the holidays', 'opening-hours', '<p>We close on 25 December.</p>', 'opening hours', 'cluster', 'approved')"); $s->execute([$argv[2]]); echo $db->lastInsertId();`, path.join(dataDir, 'quorvane.db'), String(siteId)], { encoding: 'utf8' });
if (inserted.status !== 0) throw new Error(`insert failed: ${inserted.stderr}`);
const articleId = Number(inserted.stdout);

// The package's posts share /blog with the host's: the address is the host's page.
useForm('{APP_URL}/blog/{slug}');
const refused = await invoke('publish_article', { id: articleId }).then(() => null, (e) => String(e.message));
check(refused !== null && refused.includes(`The address ${base}/blog/opening-hours already shows a post of the site's own blog, so the article was not stored. Choose another slug, or give the package's posts a path of their own with QUORVANE_PERMALINK in the application's .env`), 'the program tells the owner which address is taken and the way out', refused);
const held = await invoke('get_article', { id: articleId });
check(held.status !== 'published' && held.wordpress_url === '', 'the article is not recorded as published', held);
check(packagePosts().length === 0, 'the package stored no post', packagePosts());
const hostPage = await page(`${base}/blog/opening-hours`);
check(hostPage.status === 200 && hostPage.text.includes('Mon-Fri 9-17.') && !hostPage.text.includes('25 December'), 'the host\'s page stays its own', hostPage);
const direct = await signedIngest(ingestUrl, secret, { title: 'Opening hours', body: '<p>x</p>', handle: 'opening-hours' });
check(direct.status === 409 && direct.json.code === 'slug_taken' && direct.json.address === `${base}/blog/opening-hours`
  && String(direct.json.error).startsWith(`The address ${base}/blog/opening-hours already shows a post of this site's own blog`), 'the package names the address that is taken', direct);
// Another slug is free under /blog: stored, and the address answers with the article.
const free = await signedIngest(ingestUrl, secret, { title: 'Holiday sale', body: '<p>Half price.</p>', handle: 'holiday-sale' });
check(free.status === 201 && free.json.permalink === `${base}/blog/holiday-sale`, 'a free slug gets the form\'s address', free);
check((await page(`${base}/blog/holiday-sale`)).text.includes('Half price.'), 'which shows the package\'s post');

// Addresses of their own: published, and the program keeps the address the package answered.
useForm('{APP_URL}/news/{category}/{slug}');
// The same article sent again within the same second is the same signed request, which the
// package takes once; an owner's change of the form takes longer than that.
await new Promise((resolve) => setTimeout(resolve, 1100));
await invoke('publish_article', { id: articleId });
const published = await invoke('get_article', { id: articleId });
check(published.status === 'published' && published.wordpress_url === `${base}/news/opening-hours`, 'the article is published under the form\'s address, which the program keeps', published);
const shown = await page(published.wordpress_url);
check(shown.status === 200 && shown.text.includes('We close on 25 December.'), 'that address shows the article', shown.status);
check((await page(`${base}/blog/opening-hours`)).text.includes('Mon-Fri 9-17.'), 'the host\'s page is still its own');

stop();
if (failures) process.exit(1);
console.log('ok   a host with its own blog: a taken address refused, the form\'s address kept');

#!/usr/bin/env node
// The owner's road to a WordPress site, with the real program: run inside harness.sh,
//
//   harness.sh node e2e_road.mjs path/to/quorvane
//
// The plugin comes from the archive that the program's integration_download writes, installed and
// activated in place of the harness's copy. The connection check then refuses a wrong secret and a
// deactivated plugin with the owner's texts and passes with the right secret; a published post is
// in its category and its cluster (the plugin's Clusters page shows it); publishing it three times
// more leaves its pictures as they were; a product article becomes a review whose public page
// shows full product cards, each with its JSON-LD outside any paragraph, in the stored body too,
// and so does its English language version (this WordPress standing in for the language site, a
// fake model translating). With Plain permalinks the /wp-json/ address fails with the owner's
// text on the publish road and on the translation road, and the ?rest_route= address reaches the
// plugin on both.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { pngDataUri } from './png.mjs';
import { startQuorvane } from './program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.argv[2];
const WP = process.env.QV_WP_URL;
const SECRET = process.env.QV_WP_SECRET;
const SECRET_DIFFERS =
  'The secret code on the website differs from the one in Quorvane. Copy your secret code from Quorvane, paste it in WordPress under Quorvane → Settings → Webhook Secret, save, and check again.';
const NOT_ACTIVE =
  'The Quorvane plugin is not active on this site. In WordPress, open Plugins and activate Quorvane, then check again.';
let failures = 0;
const check = (ok, what, seen) => {
  if (!ok) {
    failures += 1;
    console.log(`FAIL: ${what}${seen === undefined ? '' : ` — saw ${typeof seen === 'string' ? seen : JSON.stringify(seen)}`}`);
  }
};


function startProgram(dataDir, home) {
  return startQuorvane(binary, dataDir, { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') });
}

/** The start of each of `needles` in `html` that comes after a <p> no </p> has closed yet. */
function paragraphHolders(html, needles) {
  const held = [];
  for (const needle of needles) {
    for (let at = html.indexOf(needle); at !== -1; at = html.indexOf(needle, at + 1)) {
      const tags = [...html.slice(0, at).matchAll(/<(\/?)p(?:\s[^>]*)?>/gi)];
      const last = tags.at(-1);
      if (last && last[1] === '') held.push(`${last[0]}…${html.slice(at, at + 60)}`);
    }
  }
  return held;
}

/** Each product card's markup, from its opening tag to the </div> that closes it. */
function productCards(html) {
  const cards = [];
  for (let at = html.indexOf('<div class="qv-product-card"'); at !== -1; at = html.indexOf('<div class="qv-product-card"', at + 1)) {
    const tags = /<(\/?)div\b[^>]*>/gi;
    tags.lastIndex = at;
    let depth = 0;
    for (let tag = tags.exec(html); tag; tag = tags.exec(html)) {
      depth += tag[1] === '' ? 1 : -1;
      if (depth === 0) {
        cards.push(html.slice(at, tags.lastIndex));
        break;
      }
    }
  }
  return cards;
}

const wordpress = (...args) => JSON.parse(execFileSync('php', [path.join(here, 'road_inspect.php'), ...args.map(String)], { encoding: 'utf8' }));

const home = await mkdtemp(path.join(tmpdir(), 'qv-wp-road-home-'));
await mkdir(path.join(home, 'Downloads'));
const dataDir = await mkdtemp(path.join(tmpdir(), 'qv-wp-road-'));
const program = startProgram(dataDir, home);
const started = Date.now();
let lastCall = '';
let fakeModel = null;
try {
  const { origin, token } = await program.ready;
  // One connection per call: a kept-alive one that the program closes after 5 s idle (the php
  // calls in between can take that long on a busy machine) may be closed under a new request.
  const call = (name, args) => {
    lastCall = name;
    const body = JSON.stringify(args);
    return new Promise((resolve, reject) => {
      const request = httpRequest(`${origin}/api/invoke/${name}?wait=1`, {
        method: 'POST', agent: false,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
      }, (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (c) => { text += c; });
        response.on('end', () => {
          try { resolve({ ok: response.statusCode >= 200 && response.statusCode < 300, body: JSON.parse(text) }); } catch (error) { reject(error); }
        });
      });
      request.on('error', reject);
      request.end(body);
    });
  };
  const invoke = async (name, args) => {
    const { ok, body } = await call(name, args);
    if (!ok) throw new Error(`${name}: ${JSON.stringify(body)}`);
    return body;
  };
  // The refusal's text, wherever the bridge puts it.
  const refusal = async (name, args) => {
    const { ok, body } = await call(name, args);
    if (ok) return null;
    return typeof body === 'string' ? body : body.error ?? body.message ?? JSON.stringify(body);
  };
  const sql = (statement, ...values) => {
    const php = `$db = new PDO('sqlite:' . $argv[1]); $s = $db->prepare($argv[2]); $s->execute(array_slice($argv, 3)); echo $db->lastInsertId();`;
    return Number(execFileSync('php', ['-r', php, path.join(dataDir, 'quorvane.db'), statement, ...values.map(String)], { encoding: 'utf8' }));
  };

  // 1. The plugin from the program's own download.
  const archive = await invoke('integration_download', { kind: 'wordpress' });
  check(archive.startsWith(home) && path.basename(archive) === 'quorvane-wordpress-plugin-2.5.0.zip' && existsSync(archive), "the plugin archive is in the owner's download folder", archive);
  const installed = wordpress('install', archive);
  check(installed.extracted === true && installed.theme === 'qv-plain', 'the downloaded plugin is unpacked', installed);
  check(wordpress('activate').active === true, 'the downloaded plugin is active');

  // 2. The connection check.
  const webhook = `${WP}/wp-json/quorvane/v1/article`;
  const siteFields = {
    name: 'WordPress road', domain: new URL(WP).host, webhook_url: webhook, api_key: 'a-secret-the-site-does-not-have-0123456789',
    wordpress_url: WP, serper_api_key: '', language: 'nl', country: 'nl', min_posts_per_day: 1, max_posts_per_day: 2, is_active: 1,
    total_posts_target: 10, excluded_days: '[]', settings: JSON.stringify({ platform: 'wordpress' }),
  };
  const siteId = await invoke('save_site', { site: siteFields });
  check((await refusal('test_site', { id: siteId }))?.includes(SECRET_DIFFERS), 'test_site refuses a wrong secret with the owner text', await refusal('test_site', { id: siteId }));
  const wizardWrong = await refusal('test_connection_values', { platform: 'wordpress', webhookUrl: webhook, apiKey: 'mistyped', siteId: null, custom: null });
  check(wizardWrong?.includes(SECRET_DIFFERS), "the wizard's check refuses a wrong secret with the owner text", wizardWrong);
  await invoke('save_site', { site: { ...siteFields, id: siteId, api_key: SECRET } });
  check((await call('test_site', { id: siteId })).ok, 'test_site passes with the right secret', await refusal('test_site', { id: siteId }));
  check((await call('test_connection_values', { platform: 'wordpress', webhookUrl: webhook, apiKey: SECRET, siteId: null, custom: null })).ok, "the wizard's check passes with the right secret");
  check(wordpress('deactivate').active === false, 'the plugin is switched off');
  const inactive = await refusal('test_site', { id: siteId });
  check(inactive?.includes(NOT_ACTIVE), 'a deactivated plugin gets its own text', inactive);
  check(wordpress('activate').active === true, 'the plugin is switched on again');

  // 3. An article in a category and a cluster, with a picture in its text and a featured one.
  const category = sql("INSERT INTO categories (site_id, name, slug) VALUES (?, 'Verzorging', 'verzorging')", siteId);
  const cluster = sql("INSERT INTO clusters (site_id, name, slug) VALUES (?, 'Puppy verzorging', 'puppy-verzorging')", siteId);
  const content = `<h2>Borstelen</h2><p>Elke dag een paar minuten.</p><p><img src="${pngDataUri(40)}" alt="Puppy op schoot"></p><p>Slot.</p>`;
  const articleId = sql(
    "INSERT INTO articles (site_id, title, slug, content, excerpt, meta_title, meta_description, focus_keyword, article_type, featured_image, featured_image_alt, category_id, cluster_id, status) VALUES (?, 'Zo borstel je een puppy', 'puppy-borstelen', ?, 'Borstelen.', 'Puppy borstelen', 'Puppy borstelen zonder stress.', 'puppy borstelen', 'cluster', ?, 'Een puppy', ?, ?, 'approved')",
    siteId, content, pngDataUri(200), category, cluster,
  );
  await invoke('publish_article', { id: articleId });
  const sent = await invoke('get_article', { id: articleId });
  check(sent.status === 'published' && /^\d+$/.test(String(sent.wordpress_post_id ?? '')), 'the article is published with a post id', sent.status);
  const postId = Number(sent.wordpress_post_id);
  const first = wordpress('post', postId);
  check(first.categories.length === 1 && first.categories[0] === 'Verzorging', 'the post is in its category, not Uncategorized', first.categories);
  check(first.clusters.length === 1 && first.clusters[0] === 'puppy-verzorging', 'the post is in its cluster', first.clusters);
  check(first.attachments === 2 && first.thumbnail > 0, 'two pictures in the media library, one of them the featured picture', first);
  const clustersPage = wordpress('admin', 'quorvane-clusters');
  check(clustersPage.status === 200 && clustersPage.html.includes('<h2>Puppy verzorging</h2>') && !clustersPage.html.includes('No clusters found'), "the plugin's Clusters page shows the cluster", clustersPage.html.slice(0, 200));

  // 4. Three re-publications, the text changed once: no picture is stored again.
  for (const round of [1, 2, 3]) {
    if (round === 2) await invoke('update_article', { article: { ...(await invoke('get_article', { id: articleId })), excerpt: 'Borstelen, verbeterd.' } });
    await invoke('publish_article', { id: articleId });
  }
  const after = wordpress('post', postId);
  check(String((await invoke('get_article', { id: articleId })).wordpress_post_id) === String(postId), 'still the one post');
  check(after.attachments === first.attachments && after.all_attachments === first.all_attachments && after.upload_files === first.upload_files && after.thumbnail === first.thumbnail,
    'three re-publications leave the pictures as they were', { first, after });

  // 5. A product article whose brief holds two products with research and shop links.
  const briefContent = {
    product_names: ['Speedcross 6', 'Pegasus 40'],
    products: [
      { ean: '8712345678901', title: 'Speedcross 6', brand: 'Salomon', category: 'Trailschoenen', rating: 4.2 },
      { ean: '0012345678905', title: 'Pegasus 40', brand: 'Nike', rating: 4.6 },
    ],
    affiliate_links: {
      '8712345678901': { bolcom: { url: 'https://bol.example/p/1', price: 149.99, currency: 'EUR' }, amazon: { url: 'https://amazon.example/dp/1', price: 139.5, currency: 'EUR' } },
      '0012345678905': { bolcom: { url: 'https://bol.example/p/2', price: 89.5, currency: 'EUR' } },
    },
    masterfeed_provider: 'bolcom',
    product_research: {
      'Speedcross 6': { key_specs: { Drop: '10 mm', Gewicht: '300 g' }, pros: ['Grip in modder'], cons: ['Smal'], rating: 8.4, verdict: 'De beste grip.' },
      'Pegasus 40': { key_specs: { Drop: '10 mm' }, pros: ['Demping'], cons: [] },
    },
  };
  const brief = sql("INSERT INTO briefs (site_id, title, focus_keyword, article_type, content_intent, brief_content, status) VALUES (?, 'Trailschoenen', 'trailschoenen', 'product', 'commercial', ?, 'approved')", siteId, JSON.stringify(briefContent));
  const productId = sql(
    "INSERT INTO articles (site_id, brief_id, title, slug, content, focus_keyword, article_type, category_id, status) VALUES (?, ?, 'De beste trailschoenen', 'beste-trailschoenen', ?, 'trailschoenen', 'product', ?, 'approved')",
    siteId, brief, '<p>Twee schoenen.</p>\n<p>[PRODUCT_BLOCK: Speedcross 6]</p>\n<p>[PRODUCT_BLOCK: Pegasus 40]</p>', category,
  );
  sql('UPDATE briefs SET article_id=? WHERE id=?', productId, brief);
  // An English language version on this same WordPress; the model's translation keeps the markers.
  const translation = {
    title: 'The best trail shoes', slug: 'best-trail-shoes', focus_keyword: 'trail shoes', excerpt: 'Two shoes.',
    meta_title: 'The best trail shoes', meta_description: 'Two trail shoes compared.', faq_items: [],
    content: '<p>Two shoes.</p>\n<p>[PRODUCT_BLOCK: Speedcross 6]</p>\n<p>[PRODUCT_BLOCK: Pegasus 40]</p>',
  };
  // The article of step 7 gets its own translation, so that it becomes a post of its own.
  const feeding = {
    title: 'Feeding a puppy', slug: 'feeding-a-puppy', focus_keyword: 'feeding a puppy', excerpt: 'Feeding.',
    meta_title: 'Feeding a puppy', meta_description: 'Three meals a day.', faq_items: [], content: '<p>Three times a day.</p>',
  };
  fakeModel = createServer((req, res) => {
    let asked = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { asked += c; });
    req.on('end', () => {
      const answer = asked.includes('puppy-voeren') ? feeding : translation;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ content: [{ type: 'text', text: JSON.stringify(answer) }] }));
    });
  });
  await new Promise((r) => fakeModel.listen(0, '127.0.0.1', r));
  sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('anthropic_api_key', 'sk-ant-test'), ('anthropic_base_url', ?)", `http://127.0.0.1:${fakeModel.address().port}`);
  const withVersion = JSON.stringify({ platform: 'wordpress', language_versions: [{ language: 'en', url: webhook, token: SECRET }] });
  await invoke('save_site', { site: { ...siteFields, id: siteId, api_key: SECRET, settings: withVersion } });
  await invoke('publish_article', { id: productId });
  const review = await invoke('get_article', { id: productId });
  const reviewPost = wordpress('post', review.wordpress_post_id);
  check(reviewPost.type === 'qv_product_review' && reviewPost.status === 'publish', 'the product article is a published review', reviewPost);
  const page = await (await fetch(reviewPost.url)).text();
  check(!page.includes('[PRODUCT_BLOCK'), 'no marker on the public page', page.slice(0, 300));
  check((page.match(/class="qv-product-card"/g) ?? []).length === 2, 'two product cards', page.length);
  check((page.match(/Key Specifications/g) ?? []).length === 2 && page.includes('<strong>Gewicht:</strong> 300 g'), 'each card shows its Key Specifications', page.length);
  check(page.includes('8.4/10') && page.includes('9.2/10'), "the ratings: the research's score, else the shop's stars out of 10", page.match(/\d\.\d\/10/g));
  const buttons = page.match(/<a href="https:\/\/(?:bol|amazon)\.example\/[^"]*" target="_blank" rel="nofollow sponsored noopener"/g) ?? [];
  check(buttons.length === 3, 'a shop button per affiliate link', buttons);
  // WordPress's texturize turns the card's " - " into an en dash on the page.
  const labels = page.replace(/ &#8211; /g, ' - ');
  check(labels.includes('Bol.com - €149,99') && labels.includes('Amazon - €139,50') && labels.includes('Bol.com - €89,50'), 'each button with its shop and price', labels.match(/(?:Bol\.com|Amazon)[^<]{0,20}/g));
  const products = [...page.matchAll(/<script type="application\/ld\+json">(\{"@context":"https:\/\/schema.org","@type":"Product".*?)<\/script>/g)].map((m) => JSON.parse(m[1]));
  check(products.length === 2 && products.map((p) => p.name).sort().join() === 'Pegasus 40,Speedcross 6', 'Product JSON-LD for both', products.map((p) => p.name));
  check(products.find((p) => p.name === 'Speedcross 6')?.offers?.offerCount === 2, 'the JSON-LD lists both offers', products);
  // The cards and their scripts are blocks of their own: no paragraph holds them, in the stored
  // body nor on the public page, and WordPress's paragraphs are not put inside a card.
  const stored = wordpress('post', review.wordpress_post_id).content;
  for (const [where, html] of [['post_content', stored], ['the public page', page]]) {
    const held = paragraphHolders(html, ['<div class="qv-product-card"', '<script type="application/ld+json">']);
    check(held.length === 0, `no <p> holds a card or its script in ${where}`, held);
    const cards = productCards(html);
    const inside = cards.map((card) => card.replace(/<p style="margin:0;font-size:15px;font-style:italic;color:#4b5563;">[^<]*<\/p>/g, '')).filter((card) => /<\/?p[\s>]|<br\s*\/?>/.test(card));
    check(cards.length === 2 && inside.length === 0, `no paragraph or line break put inside a card in ${where}`, inside.map((card) => card.slice(0, 400)));
  }
  const productsPage = wordpress('admin', 'quorvane-products');
  // The review and its English version, two products each.
  check(/<strong>2<\/strong><br>Total Reviews/.test(productsPage.html) && /<strong>4<\/strong><br>Products Reviewed/.test(productsPage.html),
    'the Product Reviews page counts both reviews and their products', productsPage.html.match(/<strong>\d+<\/strong><br>[^<]+/g));
  // The language version's review: the same cards, from the products the translation carried.
  const translations = await invoke('list_translations', { articleId: productId });
  check(translations.length === 1 && translations[0].language === 'en' && translations[0].status === 'done', 'the English version is delivered', translations);
  const englishPage = translations[0]?.url ? await (await fetch(translations[0].url)).text() : '';
  check(englishPage.includes('The best trail shoes') && !englishPage.includes('[PRODUCT_BLOCK'), "the English review's public page, without markers", englishPage.slice(0, 300));
  check((englishPage.match(/class="qv-product-card"/g) ?? []).length === 2, 'two product cards on the English page', englishPage.length);
  check((englishPage.match(/Key Specifications/g) ?? []).length === 2 && englishPage.includes('<strong>Gewicht:</strong> 300 g') && englishPage.includes('Grip in modder'),
    'the English cards show the features', englishPage.match(/<strong>[^<]*:<\/strong>[^<]*/g));
  check(englishPage.includes('8.4/10') && englishPage.includes('9.2/10'), 'the English cards show the ratings', englishPage.match(/\d\.\d\/10/g));
  const englishLabels = englishPage.replace(/ &#8211; /g, ' - ');
  check((englishPage.match(/<a href="https:\/\/(?:bol|amazon)\.example\/[^"]*" target="_blank" rel="nofollow sponsored noopener"/g) ?? []).length === 3
    && englishLabels.includes('Bol.com - €149,99') && englishLabels.includes('Amazon - €139,50') && englishLabels.includes('Bol.com - €89,50'),
    'the English cards link to the shops with their prices', englishLabels.match(/(?:Bol\.com|Amazon)[^<]{0,20}/g));
  await invoke('save_site', { site: { ...siteFields, id: siteId, api_key: SECRET } });

  // 6. Plain permalinks: WordPress answers every /wp-json/ address with its home page. The check
  // names the ?rest_route= address, a publication to the old address fails with the owner's text
  // and records nothing, and through the new one the post arrives.
  const plain = wordpress('permalinks', 'plain');
  check(plain.structure === '' && plain.rest_url === `${WP}/index.php?rest_route=/quorvane/v1/article`, "the plugin's page shows the ?rest_route= address", plain);
  const homePage = await (await fetch(`${WP}/wp-json/quorvane/v1/health`)).text();
  check(!homePage.includes('"plugin":"quorvane"'), 'with Plain permalinks /wp-json/ is a web page', homePage.slice(0, 120));
  const plainAddress = plain.rest_url;
  const plainSentence = `WordPress on this site uses Plain permalinks, so the plugin answers at another address. Use this one, then check again: ${plainAddress}`;
  const plainCheck = await refusal('test_site', { id: siteId });
  check(plainCheck === plainSentence, 'the check names the address that reaches the plugin', plainCheck);
  const wizardPlain = await refusal('test_connection_values', { platform: 'wordpress', webhookUrl: webhook, apiKey: SECRET, siteId: null, custom: null });
  check(wizardPlain === plainSentence, "the wizard's check too", wizardPlain);
  const plainArticle = sql(
    "INSERT INTO articles (site_id, title, slug, content, excerpt, focus_keyword, article_type, status) VALUES (?, 'Puppy voeren', 'puppy-voeren', '<p>Drie keer per dag.</p>', 'Voeren.', 'puppy voeren', 'cluster', 'approved')",
    siteId,
  );
  const lost = await refusal('publish_article', { id: plainArticle });
  const notPlugin = "The website answered with a page of its own instead of the Quorvane plugin, so nothing reached the plugin. If WordPress uses Plain permalinks, use the address that the plugin's settings page shows (it ends in index.php?rest_route=/quorvane/v1/article), then check again.";
  check(lost === notPlugin, 'publishing to the /wp-json/ address fails with the owner text', lost);
  const unsent = await invoke('get_article', { id: plainArticle });
  check(unsent.status !== 'published' && !unsent.wordpress_post_id && wordpress('permalinks', 'plain').posts === plain.posts, 'nothing recorded published, WordPress holds no new post', { status: unsent.status, id: unsent.wordpress_post_id });
  await invoke('save_site', { site: { ...siteFields, id: siteId, api_key: SECRET, webhook_url: plainAddress } });
  check((await call('test_site', { id: siteId })).ok, 'the ?rest_route= address passes the check', await refusal('test_site', { id: siteId }));
  await invoke('publish_article', { id: plainArticle });
  const arrived = await invoke('get_article', { id: plainArticle });
  const arrivedPost = wordpress('post', arrived.wordpress_post_id);
  check(arrived.status === 'published' && /^\d+$/.test(String(arrived.wordpress_post_id ?? '')) && arrivedPost.status === 'publish' && arrivedPost.type === 'post', 'through ?rest_route= the post arrives and WordPress holds it', { status: arrived.status, id: arrived.wordpress_post_id, post: arrivedPost });

  // 7. The same on the translation road: a language version at the /wp-json/ address gets the
  // home page, so its translation is failed with the owner's text and WordPress holds no new
  // post; at the ?rest_route= address the translation is done and its post is there. A live
  // publication translates before it answers, so the row is final when it returns; it only
  // updates the article's own post.
  const translated = async (versionUrl) => {
    const settings = JSON.stringify({ platform: 'wordpress', language_versions: [{ language: 'en', url: versionUrl, token: SECRET }] });
    await invoke('save_site', { site: { ...siteFields, id: siteId, api_key: SECRET, webhook_url: plainAddress, settings } });
    await invoke('publish_article', { id: plainArticle });
    return (await invoke('list_translations', { articleId: plainArticle }))[0] ?? null;
  };
  const postsBefore = wordpress('permalinks', 'plain').posts;
  const languageNotPlugin = "The language site answered with a page of its own instead of the Quorvane plugin, so the translation did not reach the plugin. If WordPress on that site uses Plain permalinks, enter the address that its plugin's settings page shows (it ends in index.php?rest_route=/quorvane/v1/article) as the Plugin webhook URL of this language version (site settings, Translations), then translate again.";
  const toHomePage = await translated(webhook);
  check(toHomePage?.status === 'failed' && toHomePage.error === languageNotPlugin && !toHomePage.url, 'a translation to the /wp-json/ address is failed with the owner text', toHomePage);
  check(wordpress('permalinks', 'plain').posts === postsBefore, 'WordPress holds no new post after the failed translation', { before: postsBefore });
  const toPlugin = await translated(plainAddress);
  check(toPlugin?.status === 'done' && !toPlugin.error && /[?&]p=\d+/.test(toPlugin.url ?? ''), 'through ?rest_route= the translation is done', toPlugin);
  const feedingPage = toPlugin?.url ? await (await fetch(toPlugin.url)).text() : '';
  const postsAfter = wordpress('permalinks', 'plain').posts;
  check(feedingPage.includes('<h1>Feeding a puppy</h1>') && feedingPage.includes('Three times a day.') && postsAfter === postsBefore + 1,
    "the translation's post is on WordPress", { posts: postsAfter, before: postsBefore, page: feedingPage.slice(0, 200) });
} catch (error) {
  failures += 1;
  console.log(`FAIL (after ${lastCall}): ${error.message}${error.cause ? ` (${error.cause.message ?? error.cause})` : ''}${program.child.exitCode !== null || program.child.signalCode ? `; the program ended: ${program.child.exitCode ?? program.child.signalCode}` : ''}`);
} finally {
  fakeModel?.close();
  program.child.kill('SIGTERM');
  await new Promise((r) => (program.child.exitCode !== null ? r() : program.child.once('exit', r)));
  await rm(dataDir, { recursive: true, force: true });
  await rm(home, { recursive: true, force: true });
}
console.log(`${failures ? 'FAIL' : 'ok  '} the owner's road to WordPress (${((Date.now() - started) / 1000).toFixed(1)} s)`);
process.exit(failures ? 1 : 0);

// The store-theme bundle rendered by liquidjs with Shopify's shapes of articles and metafields:
// the badge, the related block, the inline injector, the hub section and the theme block.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Liquid } from 'liquidjs';

const bundle = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../receivers/shopify');
function engine(translations = {}, missing = 'Translation missing: en.') {
  const liquid = new Liquid({ root: [path.join(bundle, 'snippets')], extname: '.liquid', strictFilters: true });
  // Shopify's t filter answers "Translation missing: …" for a key the theme does not have.
  liquid.registerFilter('t', (key) => translations[key] ?? `${missing}${key}`);
  // Shopify's schema tag: its body is JSON for the theme editor and renders nothing.
  liquid.registerTag('schema', {
    parse(token, remain) {
      let json = '';
      const stream = this.liquid.parser.parseStream(remain);
      stream
        .on('token', (t) => (t.name === 'endschema' ? stream.stop() : (json += t.getText())))
        .on('end', () => { throw new Error('schema not closed'); });
      stream.start();
      JSON.parse(json);
    },
    *render() {},
  });
  return liquid;
}
const liquid = engine();
const file = (rel) => readFileSync(path.join(bundle, rel), 'utf8');
const render = (rel, scope, eng = liquid) => eng.parseAndRenderSync(file(rel), scope).trim();

let passed = 0;
const failures = [];
function test(name, fn) {
  try { fn(); passed++; } catch (error) { failures.push(`${name}: ${error.message}`); }
}

const article = (handle, title, fields = {}, content = '') => ({
  handle, title, url: `/blogs/news/${handle}`, content, excerpt: fields.excerpt ?? '',
  metafields: { custom: Object.fromEntries(Object.entries(fields).filter(([k]) => k !== 'excerpt').map(([k, v]) => [k, { value: v }])) },
});

test('every Liquid file parses and every schema is valid JSON with its name', () => {
  const files = ['snippets', 'sections', 'blocks'].flatMap((dir) => readdirSync(path.join(bundle, dir)).map((f) => `${dir}/${f}`));
  assert.equal(files.length, 5);
  for (const f of files) liquid.parse(file(f));
  const names = ['sections/qv-cluster-hub.liquid', 'blocks/qv-distribute-block.liquid'].map((f) => {
    const json = /\{% schema %\}([\s\S]*?)\{% endschema %\}/.exec(file(f))[1];
    return JSON.parse(json);
  });
  assert.equal(names[0].name, 'Quorvane Cluster Hub');
  assert.deepEqual(names[0].settings, [{ type: 'article', id: 'pillar_article', label: 'Pillar article' }]);
  assert.deepEqual(names[0].presets, [{ name: 'Quorvane Cluster Hub' }]);
  assert.equal(names[1].name, 'Cluster internal links');
  assert.equal(names[1].target, 'section');
});

test('the badge: table colours, a capitalised grey fallback, nothing when blank', () => {
  const cases = [
    ['pillar', '<span class="qv-article-type-badge" style="background:#4f46e5;">Pillar</span>'],
    ['product', '<span class="qv-article-type-badge" style="background:#7c3aed;">Product Review</span>'],
    ['transactional', '<span class="qv-article-type-badge" style="background:#9333ea;">Transactional</span>'],
    ['guide', '<span class="qv-article-type-badge" style="background:#6b7280;">Guide</span>'],
    ['', ''],
    [undefined, ''],
  ];
  for (const [type, expected] of cases) {
    const a = article('a', 'A', type === undefined ? {} : { article_type: type });
    assert.equal(render('snippets/qv-article-type-badge.liquid', { article: a }), expected, String(type));
  }
});

const pillar = article('pillar', 'The <Shoes> Guide', { article_type: 'pillar' });
const one = article('one', 'Trail shoes', { article_type: 'cluster', focus_keyword: 'trail shoes' });
const two = article('two', 'Road shoes', { article_type: 'review' });
const cluster = [one, pillar, two];
for (const a of cluster) Object.assign(a.metafields.custom, { cluster: { value: cluster }, pillar: { value: pillar } });

test('no cluster: no related block at all', () => {
  assert.equal(render('snippets/qv-related-cluster.liquid', { article: article('x', 'X') }), '');
  assert.equal(render('snippets/qv-related-cluster.liquid', { article: article('x', 'X', { cluster: [] }) }), '');
});

test('the pillar once and first without the autolink stamp; the current article never listed', () => {
  const html = render('snippets/qv-related-cluster.liquid', { article: one });
  assert.match(html, /^<section class="qv-related-cluster" aria-labelledby="qv-related-heading">\s*<h2 id="qv-related-heading" class="qv-related-cluster__title">More in this cluster<\/h2>/);
  const items = [...html.matchAll(/<li class="([^"]+)">\s*<a ([^>]*)>/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(items, [
    ['qv-related-cluster__item qv-related-cluster__item--pillar', 'class="qv-related-cluster__link" href="/blogs/news/pillar"'],
    ['qv-related-cluster__item', 'class="qv-related-cluster__link" href="/blogs/news/two" data-qv-autolink="true"'],
  ]);
  assert.ok(html.includes('<span class="qv-related-cluster__label">The &lt;Shoes&gt; Guide</span>'), 'escaped title');
  assert.ok(html.includes('style="background:#c026d3;">Review</span>'), 'the sibling badge');
  const fromPillar = render('snippets/qv-related-cluster.liquid', { article: pillar });
  assert.deepEqual([...fromPillar.matchAll(/href="([^"]+)"/g)].map((m) => m[1]), ['/blogs/news/one', '/blogs/news/two']);
});

// A locale file's texts as the t filter finds them: "quorvane.article_types.pillar" → "Pijler".
const localeKeys = (tree, prefix = '') => Object.entries(tree).flatMap(([k, v]) =>
  typeof v === 'object' ? localeKeys(v, `${prefix}${k}.`) : [[`${prefix}${k}`, v]]);
const locale = (name) => Object.fromEntries(localeKeys(JSON.parse(file(`locales/${name}.json`))));

test('the texts: the locale file\'s when the store has it, the theme\'s own when t answers "translation missing"', () => {
  const texts = (eng) => {
    const related = render('snippets/qv-related-cluster.liquid', { article: one }, eng);
    const hub = render('sections/qv-cluster-hub.liquid', { section: { id: 'h', settings: { pillar_article: pillar } } }, eng);
    const hint = render('sections/qv-cluster-hub.liquid', { section: { id: 'h', settings: { pillar_article: null } } }, eng);
    const badge = (type) => render('snippets/qv-article-type-badge.liquid', { article: article('b', 'B', { article_type: type }) }, eng);
    return [/<h2[^>]*>([^<]*)<\/h2>/.exec(related)[1], /qv-cluster-hub__cta[^>]*>([^<]*)</.exec(hub)[1], /<p>([^<]*)<\/p>/.exec(hint)[1],
      ...['pillar', 'product', 'review'].map((type) => />([^<]*)<\/span>/.exec(badge(type))[1])];
  };
  const english = ['More in this cluster', 'Read the full guide', 'Pick a pillar article in the section settings.', 'Pillar', 'Product Review', 'Review'];
  assert.deepEqual(texts(engine({}, 'Translation missing: nl.')), english, '"Translation missing: nl.…"');
  assert.deepEqual(texts(engine({}, 'translation missing: nl.')), english, '"translation missing: nl.…"');
  assert.deepEqual(texts(engine(locale('nl'))), ['Meer in dit cluster', 'Lees de volledige gids', 'Kies een pijlerartikel in de instellingen van de sectie.', 'Pijler', 'Productreview', 'Review']);
  assert.deepEqual(texts(engine(locale('es'))), ['Más en este clúster', 'Lee la guía completa', 'Elige un artículo pilar en los ajustes de la sección.', 'Pilar', 'Reseña de producto', 'Reseña']);
  assert.deepEqual(texts(engine(locale('en.default'))), english, 'the English file holds the theme\'s own texts');
});

test('the locale files: one per article language, each with every key the theme asks for; the README names them', () => {
  const used = ['snippets', 'sections', 'blocks'].flatMap((dir) => readdirSync(path.join(bundle, dir)).map((f) => file(`${dir}/${f}`)))
    .flatMap((text) => [...text.matchAll(/'(quorvane\.[a-z_.]+)'\s*\|\s*(append: qv_type\s*\|\s*)?t\b/g)].map((m) => m[1]));
  const types = /qv_types = '([^']+)'/.exec(file('snippets/qv-article-type-badge.liquid'))[1].split(';').map((e) => e.split('|')[0]);
  const wanted = [...used.filter((k) => !k.endsWith('.')), ...types.map((t) => `quorvane.article_types.${t}`)].sort();
  const keys = (name) => localeKeys(JSON.parse(file(`locales/${name}.json`)));
  assert.deepEqual(keys('en.default').map(([k]) => k).sort(), wanted);
  // The app's article languages, in Shopify's locale names (Norwegian is nb, Portuguese both forms).
  const languages = ['bg', 'cs', 'da', 'de', 'el', 'en.default', 'es', 'et', 'fi', 'fr', 'ga', 'hr', 'hu', 'is', 'it', 'lt', 'lv', 'mt', 'nb', 'nl', 'pl', 'pt-BR', 'pt-PT', 'ro', 'sk', 'sl', 'sv'];
  assert.deepEqual(readdirSync(path.join(bundle, 'locales')).map((f) => f.replace(/\.json$/, '')).sort(), languages);
  const readme = file('README.md');
  for (const name of languages) {
    const entries = keys(name);
    assert.deepEqual(entries.map(([k]) => k).sort(), wanted, name);
    for (const [k, v] of entries) assert.ok(typeof v === 'string' && v.trim() !== '' && !/[<>]/.test(v), `${name} ${k}`);
  }
  for (const key of wanted) assert.ok(readme.includes(`\`${key}\``), `the README names ${key}`);
});

test('inline links: first occurrences in sibling order up to the limit; the title when no keyword', () => {
  const many = [1, 2, 3, 4, 5].map((i) => article(`s${i}`, `Sib ${i}`, { focus_keyword: `kw${i}` }));
  const me = article('me', 'Me', { cluster: [article('me', 'me'), ...many], focus_keyword: 'me' });
  const plain = '<p>kw1 kw2 kw1 kw3 kw4 kw5 me</p>';
  const out = render('snippets/qv-inline-links.liquid', { article: me, content: plain });
  assert.equal(out, '<p><a href="/blogs/news/s1" data-qv-autolink="true">kw1</a> <a href="/blogs/news/s2" data-qv-autolink="true">kw2</a> kw1 <a href="/blogs/news/s3" data-qv-autolink="true">kw3</a> kw4 kw5 me</p>');
  me.metafields.custom.max_internal_links = { value: 1 };
  assert.equal((render('snippets/qv-inline-links.liquid', { article: me, content: plain }).match(/<a /g) ?? []).length, 1);
  const fallback = render('snippets/qv-inline-links.liquid', { article: article('t', 'T', { cluster: [article('u', 'Road trip')] }, '<p>A Road trip.</p>') });
  assert.equal(fallback, '<p>A <a href="/blogs/news/u" data-qv-autolink="true">Road trip</a>.</p>', 'title as the phrase, article.content as the source');
});

test('inline links only in text: never in a tag, an attribute, a link, a heading, a script, a style or a comment', () => {
  const socks = article('socks', 'Trailsokken', { focus_keyword: 'trailsokken' });
  const body = (html, siblings = [socks]) =>
    render('snippets/qv-inline-links.liquid', { article: article('me', 'Me', { cluster: siblings }), content: html });
  const link = (phrase, handle = 'socks') => `<a href="/blogs/news/${handle}" data-qv-autolink="true">${phrase}</a>`;
  const cases = [
    // [what, body, expected]
    ['a picture named after the keyword',
      '<p><img src="trailsokken-foto.jpg" alt="trailsokken op de berg"> Goede trailsokken houden droog.</p>',
      `<p><img src="trailsokken-foto.jpg" alt="trailsokken op de berg"> Goede ${link('trailsokken')} houden droog.</p>`],
    ['an existing link, then the text after it',
      '<p>Zie <a href="https://src.example/trailsokken" rel="noopener">de trailsokken-test</a>. Koop trailsokken.</p>',
      `<p>Zie <a href="https://src.example/trailsokken" rel="noopener">de trailsokken-test</a>. Koop ${link('trailsokken')}.</p>`],
    ['the keyword only inside a link', '<p><a href="/x">trailsokken</a> en meer</p>', '<p><a href="/x">trailsokken</a> en meer</p>'],
    ['headings of any level and letter case, nested links',
      '<h2>trailsokken</h2><H3 class="t">Over trailsokken</H3><h4><a href="/y">trailsokken</a> trailsokken</h4><p>trailsokken</p>',
      `<h2>trailsokken</h2><H3 class="t">Over trailsokken</H3><h4><a href="/y">trailsokken</a> trailsokken</h4><p>${link('trailsokken')}</p>`],
    ['an attribute split over lines', '<p><a\nhref="/z"\ntitle="trailsokken">meer trailsokken</a> trailsokken</p>',
      `<p><a\nhref="/z"\ntitle="trailsokken">meer trailsokken</a> ${link('trailsokken')}</p>`],
    ['a script, a style and comments with tags inside',
      '<script>var a = "<b>trailsokken</b>";</script><style>.trailsokken{}</style><!-- <p>trailsokken</p> --><!--trailsokken--><p>trailsokken</p>',
      `<script>var a = "<b>trailsokken</b>";</script><style>.trailsokken{}</style><!-- <p>trailsokken</p> --><!--trailsokken--><p>${link('trailsokken')}</p>`],
    ['text before the first tag', 'trailsokken <b>x</b>', `${link('trailsokken')} <b>x</b>`],
    ['no tag at all, a "<" that opens none, a keyword nowhere', '<p>a <- b</p>', '<p>a <- b</p>'],
    ['a quoted attribute value that holds ">"',
      '<p><img alt="a > trailsokken" src="x.jpg"> Droge trailsokken.</p>',
      `<p><img alt="a > trailsokken" src="x.jpg"> Droge ${link('trailsokken')}.</p>`],
    ['single quotes, a ">" and a "<" in values, the other quote inside',
      "<p><img alt='5 > 3 \"trailsokken\"' title=\"it's < trailsokken > x\">trailsokken</p>",
      `<p><img alt='5 > 3 "trailsokken"' title="it's < trailsokken > x">${link('trailsokken')}</p>`],
    ['a "<" in a value of a link: its text stays unlinked, the text after it is linked',
      '<p><a title="a < b > trailsokken" href="/q">trailsokken</a> trailsokken</p>',
      `<p><a title="a < b > trailsokken" href="/q">trailsokken</a> ${link('trailsokken')}</p>`],
    ['a script whose code holds "<" before a letter, and a quote',
      '<script>if (a<b && c) { s = "trailsokken>"; }</script><p>trailsokken</p>',
      `<script>if (a<b && c) { s = "trailsokken>"; }</script><p>${link('trailsokken')}</p>`],
  ];
  for (const [what, html, expected] of cases) assert.equal(body(html), expected, what);

  // A character reference that holds a sibling's keyword stays whole; the keyword in the text
  // beside it is linked, and a "&" that starts no reference is text.
  const euro = article('euro', 'Euro', { focus_keyword: 'euro' });
  const num = article('num', 'Num', { focus_keyword: '8364' });
  const references = [
    ['a named reference', '<p>10&euro; per paar</p>', '<p>10&euro; per paar</p>'],
    ['a named reference, then the keyword', '<p>10&euro; of 12 euro</p>', `<p>10&euro; of 12 ${link('euro', 'euro')}</p>`],
    ['the keyword, then a reference', '<p>euro: 10&euro;</p>', `<p>${link('euro', 'euro')}: 10&euro;</p>`],
    ['references side by side and a lone "&"', '<p>&euro;&euro; R&D & euro &amp;</p>', `<p>&euro;&euro; R&D & ${link('euro', 'euro')} &amp;</p>`],
    ['a "&" at the end of the text', '<p>euro &</p>', `<p>${link('euro', 'euro')} &</p>`],
    ['a "&" that is no reference before the keyword', '<p>AT&T euro;</p>', `<p>AT&T ${link('euro', 'euro')};</p>`],
  ];
  for (const [what, html, expected] of references) assert.equal(body(html, [euro]), expected, what);
  assert.equal(body('<p>&#8364; 8364 &#x20AC;</p>', [num]), `<p>&#8364; ${link('8364', 'num')} &#x20AC;</p>`, 'a numeric reference');
  assert.equal(body('<p><img alt="&euro; > euro">10&euro; trailsokken</p>', [euro, socks]),
    `<p><img alt="&euro; > euro">10&euro; ${link('trailsokken')}</p>`, 'both in one body: only the link that fits is placed');

  // A later sibling's phrase inside a link just placed stays in it.
  const buy = article('buy', 'Buy', { focus_keyword: 'trailsokken kopen' });
  assert.equal(body('<p>trailsokken kopen en trailsokken wassen</p>', [buy, socks]),
    `<p>${link('trailsokken kopen', 'buy')} en ${link('trailsokken')} wassen</p>`);
  // A body that ends in "<" stays as it came.
  assert.equal(body('<p>trailsokken</p><'), '<p>trailsokken</p><');
});

test('the hub: the hint without a pillar; the pillar with its lede of 50 words and the related block', () => {
  const hub = (pillarArticle) => render('sections/qv-cluster-hub.liquid', { section: { id: 'hub1', settings: { pillar_article: pillarArticle } } });
  const empty = hub(null);
  assert.ok(empty.startsWith('<section class="qv-cluster-hub section-hub1 page-width">'));
  assert.ok(empty.includes('<p>Pick a pillar article in the section settings.</p>'));
  pillar.content = `<p>${Array.from({ length: 80 }, (_, i) => `w${i}`).join(' ')}</p>`;
  const full = hub(pillar);
  assert.ok(full.includes('<h1 class="qv-cluster-hub__title">The &lt;Shoes&gt; Guide</h1>'));
  const lede = /<p class="qv-cluster-hub__lede">([^<]*)<\/p>/.exec(full)[1];
  assert.equal(lede.split(' ').length, 50);
  assert.ok(lede.startsWith('w0 w1') && lede.endsWith('w49...'), lede);
  assert.ok(full.includes('<a class="qv-cluster-hub__cta" href="/blogs/news/pillar">Read the full guide</a>'));
  assert.ok(full.includes('class="qv-related-cluster"'));
});

test('the theme block wraps the related block of the current article', () => {
  const html = render('blocks/qv-distribute-block.liquid', { article: two, block: { shopify_attributes: 'data-block-id="b1"' } });
  assert.ok(html.startsWith('<div class="qv-distribute-block" data-block-id="b1">'));
  assert.ok(html.includes('href="/blogs/news/pillar"') && !html.includes('href="/blogs/news/two"'));
});

for (const f of failures) console.error(`FAIL ${f}`);
console.log(`store bundle: ${passed}/${passed + failures.length} passed`);
process.exit(failures.length ? 1 : 0);

import { Fragment, useState } from 'react';
import type { ReactNode } from 'react';
import { Check, X } from 'lucide-react';
import { CodeBlock } from '../../components/CopyButton';
import { LiveResult, PageFrame, Tabs } from '../../components/widgets';
import { ownerErrorText } from '../../i18n/errorTexts';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { msg } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import { frameworkPostRoute } from '../../lib/frameworkRoute';
import { receiverFacts as f } from './receiverFacts';

type Tab = 'WordPress' | 'Laravel' | 'Shopify' | 'Custom API' | 'Compare';
const TABS: Tab[] = ['WordPress', 'Laravel', 'Shopify', 'Custom API', 'Compare'];

export function DownloadButton({ kind, label }: { kind: 'wordpress' | 'laravel' | 'shopify'; label: string }) {
  const [note, setNote] = useNote();
  const download = async () => {
    try {
      const path = await call('integration_download', { kind });
      setNote((t) => t('Saved to {path}', { path }));
    } catch (reason) {
      setNote((t) => `✗ ${ownerErrorText(t, errorText(reason))}`);
    }
  };
  return (
    <div className="guide-download">
      <button type="button" className="btn btn-primary" onClick={download}>
        {label}
      </button>
      {note && (
        <LiveResult failed={note.startsWith('✗')} className={note.startsWith('✗') ? 'guide-note note-error' : 'guide-note'}>
          {note}
        </LiveResult>
      )}
    </div>
  );
}

function GuideStep({ number, title, children }: { number: number; title: string; children: ReactNode }) {
  return (
    <div className="guide-step">
      <span className="guide-step-number">{number}</span>
      <div className="guide-step-body">
        <strong>{title}</strong>
        <div>{children}</div>
      </div>
    </div>
  );
}

function GuideCallout({ tone, children }: { tone: 'warn' | 'info'; children: ReactNode }) {
  return <div className={`guide-callout guide-callout-${tone}`}>{children}</div>;
}

function GuideValue({ label, value }: { label: string; value: string }) {
  return (
    <div className="guide-value">
      <span className="guide-value-label">{label}</span>
      {/* An address breaks before a path's slash, never inside a word. */}
      <code>
        {value.split(/(?<=[^/:])(?=\/)/).map((part, index) => (
          <Fragment key={index}>
            {index > 0 && <wbr />}
            {part}
          </Fragment>
        ))}
      </code>
    </div>
  );
}

function WordPressGuide() {
  const t = useT();
  return (
    <div className="card guide">
      <p>{t('The Quorvane plugin receives your articles, creates the post, handles categories, tags, FAQ, images (converted to WebP) and turns the [INTERNAL_LINK] placeholders into real links. This is the most complete integration.')}</p>
      <GuideStep number={1} title={t('Install the plugin')}>
        <p>{t('Download the plugin zip (version {version}). Older versions cannot schedule posts or receive images from the app, so replace an older plugin with this one.', { version: f.wordpressVersion })}</p>
        <DownloadButton kind="wordpress" label={t('Download the WordPress plugin (zip)')} />
        <p>{t('In WordPress: Plugins → Add New → Upload Plugin → choose the zip → Activate.')}</p>
      </GuideStep>
      <GuideStep number={2} title={t('Set a secret in the plugin')}>
        <p>{t("Open the plugin's settings page in WordPress and enter a long random secret. You will use the same secret in the app.")}</p>
      </GuideStep>
      <GuideStep number={3} title={t('Connect the site in the app')}>
        <p>{t('Sites → Connect site (or Edit) → Connect tab:')}</p>
        <GuideValue label={t('Platform')} value="WordPress" />
        <GuideValue label={t('Plugin webhook URL')} value={`https://your-site.example${f.wordpressArticlePath}`} />
        <GuideValue label={t('Plugin API key / secret')} value={t('the secret from step 2')} />
        <p>{t('Press Test the connection. A green message means the plugin answered and accepted the secret.')}</p>
        <p>{t("With Plain permalinks (WordPress: Settings → Permalinks), WordPress answers /wp-json/ addresses with its home page. Then use the address that the plugin's settings page shows:")}</p>
        <GuideValue label={t('Plugin webhook URL')} value={`https://your-site.example${f.wordpressPlainArticlePath}`} />
        <p>{t('A WordPress in a folder has its address under that folder:')}</p>
        <GuideValue label={t('Plugin webhook URL')} value={`https://your-site.example/blog${f.wordpressArticlePath}`} />
      </GuideStep>
      <GuideStep number={4} title={t('What happens when you publish')}>
        <ul>
          <li>{t('Publishing the same article again updates the existing post (it is found by its id), including status, FAQ and images.')}</li>
          <li>{t('An article with a future publish date goes to WordPress with that date. With the hosted delivery queue set up, the plugin (version 2.5 or newer) collects it at that time and publishes it, even when your computer is off; without it, the app makes the post public at that time while the app is open.')}</li>
          <li>{t("'Send as draft' creates the post as a draft so you can finish it in WordPress.")}</li>
          <li>{t('Product articles can have their prices updated automatically by the app (daily).')}</li>
        </ul>
      </GuideStep>
      <GuideCallout tone="warn">{t('If the test fails: check that the REST API is not blocked by a security plugin or firewall, that the site uses https, and that the secret is identical on both sides.')}</GuideCallout>
    </div>
  );
}

function LaravelGuide() {
  const t = useT();
  return (
    <div className="card guide">
      <p>{t('The Laravel package adds an endpoint to your own application that receives articles, resolves internal link placeholders, rehosts images, builds the FAQ and saves the post in your database. It also links the articles of a cluster to each other.')}</p>
      <GuideStep number={1} title={t('Install the package in your Laravel project')}>
        <CodeBlock
          text={[
            `composer require ${f.laravelPackage}`,
            `php artisan vendor:publish --tag=${f.laravelConfigTag}`,
            `php artisan vendor:publish --tag=${f.laravelMigrationsTag}`,
            'php artisan migrate',
          ].join('\n')}
        />
        <p>{t("Not on Packagist for you? Download the package, unzip it into your project's packages/ folder and add it as a path repository in composer.json. The download holds version 1.4.0, which has everything the app uses; after an update run php artisan migrate again.")}</p>
        <DownloadButton kind="laravel" label={t('Download the Laravel package (zip)')} />
      </GuideStep>
      <GuideStep number={2} title={t('Choose a secret')}>
        <p>{t('Add to your .env (without a secret the endpoint stays switched off):')}</p>
        <CodeBlock
          text={[
            'QUORVANE_INGEST_SECRET=put-a-long-random-secret-here',
            'APP_URL=https://your-app.example',
            '# optional',
            'QUORVANE_BASE_URL=quorvane',
            'QUORVANE_STORAGE_DISK=public',
            'QUORVANE_DEDUPE_ON=slug',
          ].join('\n')}
        />
        <p>{t("APP_URL must be your site's public address, not the framework's default http://localhost: every picture, internal link and canonical address of a post is built from it. The connection test refuses an APP_URL on another host than the site's.")}</p>
        <GuideCallout tone="warn">{t('Did you run php artisan config:cache or php artisan optimize? Then the application no longer reads .env: after each change to it, run php artisan config:cache again, or the change does nothing.')}</GuideCallout>
      </GuideStep>
      <GuideStep number={3} title={t('Use the built-in posts, or your own model')}>
        <p>{t("By default articles are saved in the package's own tables (qv_blog_posts, qv_blog_categories). To save them in your existing blog table, implement the BlogReceivable contract on your model and name it under models.post in config/quorvane.php; see the package README. QUORVANE_POST_MODEL does not change where articles are saved: it names the model whose posts the distribute command links (step 6).")}</p>
      </GuideStep>
      <GuideStep number={4} title={t('Show the posts on your site')}>
        <p>{t('The package saves the posts; your application shows them. A post gets the address {form}, or {plain} without a category. After publishing, the app shows the address with the article.', { form: `{APP_URL}${f.laravelPostPath}`, plain: '{APP_URL}/blog/{slug}' })}</p>
        <p>{t('Does your application have pages under /blog already? Then give the posts a path of their own in .env. The package refuses a slug whose address already shows one of your own posts only when QUORVANE_POST_MODEL names your own post model and that model implements Linkable (the package README shows how). Set to the package\'s own posts (step 6) or to a model that does not exist, it cannot see your posts, and an article of that slug would share the address with your page.')}</p>
        <CodeBlock text={'QUORVANE_PERMALINK="{APP_URL}/news/{category}/{slug}"'} />
        <p>{t('Your application must answer these addresses. A minimal route for routes/web.php (the package README has a view to go with it):')}</p>
        <CodeBlock text={frameworkPostRoute()} />
      </GuideStep>
      <GuideStep number={5} title={t('Connect the site in the app')}>
        <GuideValue label={t('Platform')} value="Laravel" />
        <GuideValue label={t('Address articles are sent to')} value={`https://your-app.example${f.laravelIngestPath}`} />
        <GuideValue label={t('Secret')} value={t('the value of QUORVANE_INGEST_SECRET')} />
        <p>{t('Press Test. A positive result means the address is right and the secret was accepted.')}</p>
      </GuideStep>
      <GuideStep number={6} title={t('Link the cluster articles')}>
        <p>{t("Your application fills the cluster tables: a row in qv_clusters for each cluster (name, slug, and the pillar's post id in pillar_post_id) and a row in cluster_post for each of its posts (cluster_id, post_id). The package records each post's cluster slug in cluster_slug, so one query fills cluster_post; the package README shows it. For the posts the package saves, set:")}</p>
        <CodeBlock text={`QUORVANE_POST_MODEL='${f.laravelOwnPostModel}'`} />
        <p>{t('Then, after publishing a batch, run the distribute command to add links between the articles of a cluster (pillar first). Without a model it can use, or without clusters, it says what to set.')}</p>
        <CodeBlock
          text={[`php artisan ${f.laravelDistribute}                  # every cluster`, `php artisan ${f.laravelDistribute} running-shoes    # one cluster`].join('\n')}
        />
      </GuideStep>
      <GuideCallout tone="info">{t("Good to know: the app names the post it sent before, so sending an article again updates its own post, also after a change of slug (the old address then redirects to the new one). A post that holds another article, or a slug that another post of the site has, is never overwritten: the app tells you instead. A future date goes through the hosted delivery queue when it is set up, and your site publishes the article at that time; otherwise the app sends it unpublished now and publishes it at its date while the app is open. A draft is sent unpublished. Pictures are stored on your site, a featured image generated on your computer too.")}</GuideCallout>
      <GuideCallout tone="warn">{t("Test results: the app says what the package refused and what to change: another secret, clocks more than 5 minutes apart, a proxy that removes the signature headers, QUORVANE_INGEST_SECRET not set, a cache store that keeps nothing (array), an APP_URL on another host. 404 = wrong address (it must end in /quorvane/ingest). An article too large for the server (413): raise PHP's post_max_size and the web server's body limit (the package README names them). After a change to .env with a cached configuration, run php artisan config:cache again.")}</GuideCallout>
    </div>
  );
}

function ShopifyGuide() {
  const t = useT();
  return (
    <div className="card guide">
      <p>{t('Shopify has no installable plugin. Quorvane offers a Liquid bundle for your theme that shows article types and related cluster articles. Publishing articles into Shopify is done by the Quorvane Shopify app.')}</p>
      <GuideCallout tone="warn">{t('Honest status: the Liquid bundle is complete, but sending articles from this desktop app to the Shopify app uses the same format as Laravel and has not been tested against a real Shopify store.')}</GuideCallout>
      <GuideStep number={1} title={t('Add the Liquid bundle to your theme')}>
        <DownloadButton kind="shopify" label={t('Download the Shopify bundle (zip)')} />
        <p>{t('Online Store → Themes → Edit code. Add these files from the {folder} folder:', { folder: f.shopifyFolder })}</p>
        <ul>
          {f.shopifyFiles.map((file) => (
            <li key={file}>
              <code>{file}</code>
            </li>
          ))}
        </ul>
        <p>{t("Then copy the quorvane object of each file in its locales folder into your theme's locale file of the same name (en.default.json, nl.json, …), so that the badges and the related articles speak your store's language.")}</p>
      </GuideStep>
      <GuideStep number={2} title={t('Load the stylesheet and show the related articles')}>
        <p>{t('In layout/theme.liquid, inside <head>:')}</p>
        <CodeBlock text="{{ 'qv-quorvane.css' | asset_url | stylesheet_tag }}" />
        <p>{t('At the bottom of your article template:')}</p>
        <CodeBlock text="{% render 'qv-related-cluster', article: article %}" />
      </GuideStep>
      <GuideStep number={3} title={t('Create the metafields')}>
        <p>{t('Settings → Custom data → Articles:')}</p>
        <ul>
          <li><code>custom.article_type</code> — {t('single-line text (pillar, cluster, commercial, …)')}</li>
          <li><code>custom.focus_keyword</code> — {t('single-line text')}</li>
          <li><code>custom.cluster</code> — {t('list of article references')}</li>
          <li><code>custom.pillar</code> — {t('article reference (optional)')}</li>
        </ul>
      </GuideStep>
      <GuideStep number={4} title={t('Publishing from the app')}>
        <GuideValue label={t('Platform')} value="Shopify" />
        <GuideValue label={t('Plugin webhook URL')} value={`https://your-shopify-app.example${f.shopifyArticlePath}`} />
        <GuideValue label={t('Plugin API key / secret')} value={t('the secret of your Shopify app')} />
        <p>{t('The app sends title, body, handle, blog, article type, focus and secondary keywords, meta title and description, FAQ, featured image, cluster and the published flag, with the secret in the {header} header. It sends no tags.', { header: f.secretHeader })}</p>
      </GuideStep>
      <GuideCallout tone="info">{t("The bundle never changes the stored article text: sources and external links stay as they are. The optional inline links go only into plain text, never into an existing link, a heading or a tag's attributes (such as a picture's file name).")}</GuideCallout>
    </div>
  );
}

// The standard body as the app sends it: every member, in the order they arrive.
const STANDARD_BODY = `{
  "article_type": "cluster",
  "author": "Quorvane",
  "category": "…",
  "cluster": "…",
  "content": "<p>…</p>",
  "content_intent": "informational",
  "domain": "your-site.example",
  "excerpt": "…",
  "faq_items": [{ "question": "…", "answer": "…" }],
  "featured_image_alt": "…",
  "featured_image_base64": "",
  "featured_image_url": "https://…",
  "focus_keyword": "…",
  "id": 42,
  "language": "nl",
  "meta_description": "…",
  "meta_title": "…",
  "publish_date": null,
  "published": true,
  "remote_id": null,
  "secondary_keywords": ["…"],
  "slug": "…",
  "status": "publish",
  "title": "…"
}`;

// A template is JSON; a value that is one variable on its own keeps the variable's type.
export const TEMPLATE_BODY = `{
  "external_id": "{{id}}",
  "headline": "{{title}}",
  "html": "{{content}}",
  "tags": "{{secondary_keywords}}",
  "live": "{{published}}",
  "meta": { "description": "{{meta_description}}" }
}`;

// What the time-stamped signature is computed over, in the guide's words.
export const TIMED_SIGNATURE = `X-Quorvane-Timestamp: 1767225600
X-Quorvane-Nonce: 9f86d081884c7d659a2feaa0c55ad015
X-Quorvane-Signature: hex(HMAC-SHA256(key, "1767225600" + "." + "9f86d081884c7d659a2feaa0c55ad015" + "." + body))`;

function CustomGuide() {
  const t = useT();
  return (
    <div className="card guide">
      <p>{t('Use this when your website or system has its own API. Quorvane sends every article as a JSON request to an address you choose, with the key the way your API expects it.')}</p>
      <GuideStep number={1} title={t('Choose Custom API for the site')}>
        <p>{t('Sites → Connect site (or Edit) → step 2 → Custom API.')}</p>
        <GuideValue label={t('Address articles are sent to')} value="https://api.your-site.example/v1/articles" />
        <GuideValue label={t('API key / token')} value={t('the key your API gives you')} />
      </GuideStep>
      <GuideStep number={2} title={t('Tell it how to send the key')}>
        <ul>
          <li>{t('Bearer token')}: <code>Authorization: Bearer &lt;key&gt;</code></li>
          <li>{t('Custom header')}: {t('your own header name, for example')} <code>X-API-Key: &lt;key&gt;</code></li>
          <li>{t('Signature (HMAC)')}: {t('the X-Webhook-Signature header holds the HMAC-SHA256 of the exact body as it arrives, with your API key as the key, written as 64 lower-case hexadecimal characters. The key is the UTF-8 bytes of the key exactly as it is entered in the app, not decoded from hexadecimal or Base64, so a key with letters such as é or ß works when your API uses the same bytes. Compute it over the raw body before you parse it, and compare it in constant time.')}</li>
        </ul>
        <p>{t('With the signature come three more headers, so that your API can refuse a request that someone caught and sends again later: X-Quorvane-Timestamp holds the time of sending in Unix seconds, X-Quorvane-Nonce a value new for each request (32 hexadecimal characters), and X-Quorvane-Signature the HMAC-SHA256, with the same key, of the time stamp, the nonce and the exact body, joined by full stops:')}</p>
        <CodeBlock text={TIMED_SIGNATURE} />
        <p>{t('Accept a request only when all three hold: the time stamp is at most 5 minutes from your server\'s clock, either way; the X-Quorvane-Signature you compute is equal to the one sent, compared in constant time; and you have not accepted that signature before. Keep each accepted signature for at least 10 minutes, and store it in one step that fails for a signature already stored (a unique key), so that two copies arriving at the same moment are not both accepted.')}</p>
        <p>{t('X-Quorvane-Signature covers the body too, so checking it is enough: your API need not check X-Webhook-Signature as well. Never accept a request on X-Webhook-Signature alone: it is the same for a copy that someone sends again later.')}</p>
        <p>{t('Refuse every other request, a stale or replayed one too, with status 401 and a short JSON reason, for example {"error":"replayed"} or {"error":"stale"}. The app shows that status and your answer ("Your API answered 401: …") at the test and on the article, and never sends a refused request again as it was: every try, the owner\'s next click or one the app makes by itself (for an article that waits for its date or that the app publishes on its own, after 5 minutes, doubling up to 6 hours), is a new request with a new time stamp, nonce and signature. A copy of a request that arrives again is therefore never the app\'s.')}</p>
      </GuideStep>
      <GuideStep number={3} title={t('Choose what the request looks like')}>
        <p>{t('The standard body is one flat JSON object:')}</p>
        <CodeBlock text={STANDARD_BODY} />
        <ul>
          <li>{t('"id" is the article\'s own number in the app: the same on every send of that article. The connection test and "Send a test draft" send "id" 0, which no article has, with status "draft" and the title "Quorvane connection test (you can delete this)": take it as any draft, or answer it without storing it.')}</li>
          <li>{t('"remote_id" is the id your API answered the first time, or null before that.')}</li>
          <li>{t('"status" is "publish" (public now), "future" (to be public at "publish_date"), "draft" or "pending". "published" is true only with "publish".')}</li>
          <li>{t('The picture is in "featured_image_url" (a web address) or in "featured_image_base64" (a data URI); the other one is empty.')}</li>
          <li>{t('"content" is the whole article in HTML, its FAQ section included; "faq_items" repeats the questions and answers of that FAQ as data (for FAQ markup, for example). Show the FAQ once: from "content" or from "faq_items", not from both.')}</li>
        </ul>
        <p>{t('Or pick the Laravel or WordPress format, or write your own body with {{variables}}:')}</p>
        <CodeBlock text={TEMPLATE_BODY} />
        <p>{t('The template must be valid JSON. A value that is only one variable, such as "{{secondary_keywords}}" or "{{published}}", becomes that value itself (a list, true or false); a variable inside other text is written as text.')}</p>
      </GuideStep>
      <GuideStep number={4} title={t('Updates and ids')}>
        <p>{t('When your API answers with an id (id, post_id or data.id, or a path you choose), the app remembers it. Publishing the same article again then uses the update address (with {id}) and method, for example PUT to https://api.your-site.example/v1/articles/{id}. Without an update address the article is sent to the same address again.')}</p>
        <p>{t('One article can arrive more than once: an article with a later date is sent before that date with status "future" and again at its date with "publish", and every new publication sends it again. Match on "id": update the record that has this id, and create one only when none has it. Then every send leaves one record. Or give an update address, so that every send after the first goes there.')}</p>
      </GuideStep>
      <GuideStep number={5} title={t('Test it')}>
        <p>{t("'Send a test draft' sends one clearly marked test article (not published) and shows what your API answers, including its error message if it refuses. Delete the test article in your system afterwards.")}</p>
      </GuideStep>
      <GuideCallout tone="warn">{t('Internal link placeholders like [INTERNAL_LINK: …] stay in the text unless your system resolves them. Images from your computer are only sent as base64 in the body.')}</GuideCallout>
    </div>
  );
}

type Cell = true | false | string;
const COMPARE: [string, Cell, Cell, Cell, Cell][] = [
  [msg('Publish and update an article'), true, true, msg('via the Shopify app'), true],
  [msg('Send as draft'), true, true, msg('via the Shopify app'), true],
  [msg('Schedule for later (also when your computer is off)'), msg('yes, plugin 2.5 or newer'), msg('yes, with the hosted delivery queue; otherwise while the app is open'), msg('only while the app is open'), msg('only while the app is open')],
  [msg('Featured image from your computer'), true, true, false, msg('as base64 in the body')],
  [msg('Images inside the article text'), true, true, msg('web addresses only'), msg('your API decides')],
  [msg('Internal link placeholders become real links'), true, true, false, false],
  [msg('FAQ with schema markup'), true, true, msg('via the Shopify app'), msg('sent as data')],
  [msg('Links between the articles of a cluster'), msg('plugin, automatic'), msg('artisan command, once your application fills the cluster tables'), msg('Liquid related-articles block'), false],
  [msg('Price updates for product articles'), true, false, false, false],
  [msg('Translations to other language sites'), true, false, false, false],
];

function CompareTable() {
  const t = useT();
  const cell = (value: Cell) =>
    value === true ? (
      <Check className="compare-yes" aria-label="✓" size={18} />
    ) : value === false ? (
      <X className="compare-no" aria-label="✗" size={18} />
    ) : (
      t(value)
    );
  return (
    <div className="card guide">
      <table className="compare-table">
        <thead>
          <tr>
            <th>{t('Feature')}</th>
            <th>WordPress</th>
            <th>Laravel</th>
            <th>Shopify</th>
            <th>{t('Custom API')}</th>
          </tr>
        </thead>
        <tbody>
          {COMPARE.map(([feature, ...cells]) => (
            <tr key={feature}>
              <td>{t(feature)}</td>
              {cells.map((value, i) => (
                <td key={i}>{cell(value)}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function IntegrationsView() {
  const t = useT();
  const [tab, setTab] = useState<Tab>('WordPress');
  return (
    <PageFrame title={t('Integrations')}>
      <p className="page-intro">
        {t('Quorvane Desktop writes the article and sends it to your website. How it arrives depends on your platform. Choose the platform per site (Sites → Edit → Connect), enter the address and the secret, and press Test the connection.')}
      </p>
      <Tabs
        tabs={TABS}
        current={tab}
        onChange={setTab}
        labels={{ WordPress: 'WordPress', Laravel: 'Laravel', Shopify: 'Shopify', 'Custom API': t('Custom API'), Compare: t('Compare') }}
      />
      {tab === 'WordPress' && <WordPressGuide />}
      {tab === 'Laravel' && <LaravelGuide />}
      {tab === 'Shopify' && <ShopifyGuide />}
      {tab === 'Custom API' && <CustomGuide />}
      {tab === 'Compare' && <CompareTable />}
    </PageFrame>
  );
}

import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../i18n/language';
import { invoke } from '../../lib/bridge';
import { IntegrationsView } from './IntegrationsView';
import { receiverFacts as f } from './receiverFacts';
import { validatePayloadTemplate } from '../../lib/siteChecks';

vi.mock('../../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const receivers = path.resolve(__dirname, '../../../../receivers');
const read = (file: string) => readFileSync(path.join(receivers, file), 'utf8');

describe('the guides agree with the receivers', () => {
  it('the framework package: name, route, publish tags, settings keys, tables, command, header', () => {
    expect(JSON.parse(read('laravel/composer.json')).name).toBe(f.laravelPackage);
    const config = read('laravel/config/quorvane.php');
    for (const key of f.laravelEnv) expect(config).toContain(`'${key}'`);
    expect(config).toContain("env('QUORVANE_BASE_URL', 'quorvane')");
    expect(config).toContain("env('QUORVANE_DEDUPE_ON', 'slug')");
    expect(read('laravel/routes/ingest.php')).toContain("Route::post('ingest'");
    expect(f.laravelIngestPath).toBe('/quorvane/ingest');
    const provider = read('laravel/src/QuorvaneServiceProvider.php');
    expect(provider).toContain(`'${f.laravelConfigTag}'`);
    expect(provider).toContain(`'${f.laravelMigrationsTag}'`);
    const migrations = ['2026_04_21_000001_create_qv_blog_categories_table', '2026_04_21_000002_create_qv_blog_posts_table']
      .map((name) => read(`laravel/database/migrations/${name}.php`))
      .join();
    for (const table of f.laravelTables) expect(migrations).toContain(`Schema::create('${table}'`);
    expect(read('laravel/src/Console/DistributeClusterLinksCommand.php')).toContain(`'${f.laravelDistribute} {cluster?`);
    const middleware = read('laravel/src/Http/Middleware/VerifyQuorvaneSecret.php');
    for (const header of f.laravelSignatureHeaders) expect(middleware).toContain(`header('${header}'`);
    expect(config).toContain(`env('QUORVANE_PERMALINK', '{APP_URL}${f.laravelPostPath}')`);
    expect(read('laravel/src/Models/BlogPost.php')).toContain('namespace Quorvane\\InternalLinker\\Models;\n');
    expect(f.laravelOwnPostModel).toBe('Quorvane\\InternalLinker\\Models\\BlogPost');
    // The route the guide gives is the one the package README gives.
    const readme = read('laravel/README.md');
    for (const line of ["Route::get('/blog/{category}/{slug}'", "Route::get('/blog/{slug}'", "abort_if($post->category?->slug !== $category, 404);"])
      expect(readme).toContain(line);
  });

  it('the store bundle holds every file the guide lists', () => {
    for (const file of f.shopifyFiles) expect(existsSync(path.join(receivers, 'shopify', file)), file).toBe(true);
  });

  const plugin = path.join(receivers, 'wordpress/quorvane/quorvane.php');
  it.skipIf(!existsSync(plugin))('the blog plugin: its version and REST route', () => {
    const source = readFileSync(plugin, 'utf8');
    expect(source).toMatch(new RegExp(`define\\(\\s*'QV_VERSION',\\s*'${f.wordpressVersion.replace(/\./g, '\\.')}'`));
    expect(f.wordpressArticlePath).toBe('/wp-json/quorvane/v1/article');
  });
});

describe('the integrations view', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.mocked(invoke).mockReset();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
  const show = () =>
    render(
      <LanguageProvider>
        <IntegrationsView />
      </LanguageProvider>,
    );

  it('each download button saves its own kind and shows the path, or the error', async () => {
    vi.mocked(invoke).mockImplementation(async (_name: string, args: object) => {
      const { kind } = args as { kind: string };
      if (kind === 'shopify') throw 'Is a directory';
      return `/home/o/Downloads/${kind}.zip`;
    });
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Download the WordPress plugin (zip)' }));
    expect(await screen.findByText('Saved to /home/o/Downloads/wordpress.zip')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Laravel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Download the Laravel package (zip)' }));
    expect(await screen.findByText('Saved to /home/o/Downloads/laravel.zip')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Shopify' }));
    fireEvent.click(screen.getByRole('button', { name: 'Download the Shopify bundle (zip)' }));
    expect(await screen.findByText('✗ Is a directory')).toBeTruthy();
    expect(vi.mocked(invoke).mock.calls).toEqual([
      ['integration_download', { kind: 'wordpress' }],
      ['integration_download', { kind: 'laravel' }],
      ['integration_download', { kind: 'shopify' }],
    ]);
  });

  it('Copy copies the block and reads Copied for 1,500 ms', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    vi.useFakeTimers();
    show();
    fireEvent.click(screen.getByRole('tab', { name: 'Laravel' }));
    const [first] = screen.getAllByRole('button', { name: 'Copy' });
    await act(async () => {
      fireEvent.click(first!);
    });
    expect(writeText).toHaveBeenCalledWith(
      'composer require quorvane/laravel-internal-linker\nphp artisan vendor:publish --tag=quorvane-config\nphp artisan vendor:publish --tag=quorvane-migrations\nphp artisan migrate',
    );
    expect(first!.textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(1499));
    expect(first!.textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(1));
    expect(first!.textContent).toBe('Copy');
  });

  it("the custom endpoint guide shows the whole body and a template that the site form accepts", async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    show();
    fireEvent.click(screen.getByRole('tab', { name: 'Custom API' }));
    const copies = screen.getAllByRole('button', { name: 'Copy' });
    expect(copies).toHaveLength(3);
    for (const copy of copies) {
      await act(async () => {
        fireEvent.click(copy);
      });
    }
    const [timed, standard, template] = writeText.mock.calls.map(([text]) => String(text));
    // The time-stamped signature: what it is computed over, and the three checks.
    expect(timed).toBe(
      'X-Quorvane-Timestamp: 1767225600\nX-Quorvane-Nonce: 9f86d081884c7d659a2feaa0c55ad015\n' +
        'X-Quorvane-Signature: hex(HMAC-SHA256(key, "1767225600" + "." + "9f86d081884c7d659a2feaa0c55ad015" + "." + body))',
    );
    // Every member the app sends in the standard body, the ones to match on among them.
    expect(Object.keys(JSON.parse(standard!)).sort()).toEqual([
      'article_type', 'author', 'category', 'cluster', 'content', 'content_intent', 'domain', 'excerpt',
      'faq_items', 'featured_image_alt', 'featured_image_base64', 'featured_image_url', 'focus_keyword', 'id',
      'language', 'meta_description', 'meta_title', 'publish_date', 'published', 'remote_id',
      'secondary_keywords', 'slug', 'status', 'title',
    ]);
    expect(validatePayloadTemplate(template!)).toBeNull();
    const guide = document.body.textContent ?? '';
    expect(guide).toContain('HMAC-SHA256 of the exact body');
    expect(guide).toContain('64 lower-case hexadecimal characters');
    expect(guide).toContain('the time stamp is at most 5 minutes from your server\'s clock');
    expect(guide).toContain('compared in constant time; and you have not accepted that signature before');
    expect(guide).toContain('"status" is "publish" (public now), "future" (to be public at "publish_date"), "draft" or "pending".');
    expect(guide).toContain('Match on "id"');
    expect(guide).toContain('sent before that date with status "future" and again at its date');
    // What an endpoint written from this text alone needs besides: the test draft's id, the FAQ
    // held twice, the key's bytes, which signature to check and what to answer a replay.
    expect(guide).toContain('send "id" 0, which no article has, with status "draft"');
    expect(guide).toContain('Show the FAQ once: from "content" or from "faq_items", not from both.');
    expect(guide).toContain('The key is the UTF-8 bytes of the key exactly as it is entered in the app');
    expect(guide).toContain('your API need not check X-Webhook-Signature as well');
    expect(guide).toContain('with status 401 and a short JSON reason');
  });

  it('translates Custom API and Compare but not the platform names', () => {
    localStorage.setItem('qv_ui_lang', 'es');
    show();
    const tabs = screen.getAllByRole('tab').map((tab) => tab.textContent);
    expect(tabs).toEqual(['WordPress', 'Laravel', 'Shopify', 'API propia', 'Comparar']);
    fireEvent.click(screen.getByRole('tab', { name: 'Comparar' }));
    expect(screen.getAllByRole('row')).toHaveLength(11);
    expect(screen.getByText('comando artisan, en cuanto tu aplicación rellena las tablas de clústeres')).toBeTruthy();
  });

  it('the Compare tab says of the framework package what its own tab says', () => {
    show();
    fireEvent.click(screen.getByRole('tab', { name: 'Laravel' }));
    const guide = document.body.textContent ?? '';
    expect(guide).toContain('A future date goes through the hosted delivery queue when it is set up');
    expect(guide).toContain('Pictures are stored on your site, a featured image generated on your computer too.');
    fireEvent.click(screen.getByRole('tab', { name: 'Compare' }));
    const laravelCell = (feature: string) => {
      const row = screen.getAllByRole('row').find((r) => r.firstElementChild?.textContent === feature);
      const cell = row?.children[2];
      return cell?.querySelector('svg')?.getAttribute('aria-label') ?? cell?.textContent;
    };
    expect(laravelCell('Schedule for later (also when your computer is off)')).toBe('yes, with the hosted delivery queue; otherwise while the app is open');
    expect(laravelCell('Featured image from your computer')).toBe('✓');
    expect(laravelCell('Images inside the article text')).toBe('✓');
    expect(laravelCell('Links between the articles of a cluster')).toBe('artisan command, once your application fills the cluster tables');
  });
});

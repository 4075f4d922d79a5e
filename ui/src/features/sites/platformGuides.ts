import { msg } from '../../i18n/translate';

export interface PlatformGuide {
  id: 'wordpress' | 'laravel' | 'shopify' | 'custom';
  title: string;
  translatedTitle: boolean;
  tagline: string;
  steps: string[];
}

export const platformGuides: PlatformGuide[] = [
  {
    id: 'wordpress',
    title: 'WordPress',
    translatedTitle: false,
    tagline: msg('The most complete option: scheduling, images, internal links and price updates.'),
    steps: [
      msg('Download the plugin below, then in WordPress: Plugins → Add New → Upload Plugin → Activate.'),
      msg("Create a secret with the button below and paste the same secret in the plugin's settings page."),
      msg("Press 'Use the suggested address', then Test."),
    ],
  },
  {
    id: 'laravel',
    title: 'Laravel',
    translatedTitle: false,
    tagline: msg('Your own Laravel application receives the articles through a small package.'),
    steps: [
      msg('Install the package in your project (download below, or composer require quorvane/laravel-internal-linker) and run the migrations.'),
      msg('Create a secret with the button below and add it to your .env as QUORVANE_INGEST_SECRET.'),
      msg("Press 'Use the suggested address', then Test."),
    ],
  },
  {
    id: 'shopify',
    title: 'Shopify',
    translatedTitle: false,
    tagline: msg('Articles go through the Quorvane Shopify app; the Liquid bundle shows related articles in your theme.'),
    steps: [
      msg('Install the Liquid bundle in your theme (download below).'),
      msg('Enter the address of your Quorvane Shopify app (…/api/article) and its secret.'),
      msg('Press Test. Publishing to Shopify has not been tested against a real store yet.'),
    ],
  },
  {
    id: 'custom',
    title: msg('Custom API'),
    translatedTitle: true,
    tagline: msg('Send articles to your own API: any address, any key.'),
    steps: [
      msg('Enter the address of your API. It must accept a POST request with JSON.'),
      msg('Choose how it expects the key (Bearer token, a header or a signature) and paste the key.'),
      msg("Press 'Send a test draft' to see what your API answers."),
    ],
  },
];

export const guideOf = (platform: string): PlatformGuide =>
  platformGuides.find((g) => g.id === platform) ?? platformGuides[0]!;

// Texts of an address that does not resolve or a host that refuses or never answers. The whole
// phrases matter: a bare "connect" would also match names such as the test's own command.
const UNREACHABLE =
  /ENOTFOUND|EAI_AGAIN|ECONNREFUSED|could not resolve|could not connect|couldn't connect|connection refused|name or service not known|timed out|no route to host/i;

/** The hint shown after a failed connection test, chosen from the error text only, or none. */
export function connectionHint(error: string, platform: string): string | null {
  // The status, not any "404" in the text: an address's port (127.0.0.1:40412) is no answer.
  if (/\b404 Not Found\b/.test(error) && platform === 'wordpress') {
    return msg('WordPress answered 404: the plugin is probably not active, or the address is wrong.');
  }
  if (UNREACHABLE.test(error)) {
    return msg('The server could not be reached. Check the domain and that the site is online.');
  }
  return null;
}

export const templateVariables = [
  'title', 'content', 'slug', 'excerpt', 'meta_title', 'meta_description', 'focus_keyword',
  'secondary_keywords', 'faq_items', 'featured_image_url', 'featured_image_base64', 'featured_image_alt',
  'content_intent', 'status', 'published', 'publish_date', 'category', 'cluster', 'article_type', 'language',
  'domain', 'author', 'id', 'remote_id',
];

// What the guides say about the receivers: paths, headers, settings keys and versions. A test
// reads the receivers' own sources and checks these against them.

export const receiverFacts = {
  wordpressVersion: '2.5.0',
  wordpressArticlePath: '/wp-json/quorvane/v1/article',
  wordpressPlainArticlePath: '/index.php?rest_route=/quorvane/v1/article',
  laravelPackage: 'quorvane/laravel-internal-linker',
  laravelIngestPath: '/quorvane/ingest',
  laravelConfigTag: 'quorvane-config',
  laravelMigrationsTag: 'quorvane-migrations',
  laravelEnv: ['QUORVANE_INGEST_SECRET', 'QUORVANE_BASE_URL', 'QUORVANE_STORAGE_DISK', 'QUORVANE_DEDUPE_ON', 'QUORVANE_POST_MODEL', 'QUORVANE_PERMALINK'],
  laravelPostPath: '/blog/{category}/{slug}',
  laravelOwnPostModel: 'Quorvane\\InternalLinker\\Models\\BlogPost',
  laravelSignatureHeaders: ['X-Quorvane-Timestamp', 'X-Quorvane-Nonce', 'X-Quorvane-Signature'],
  laravelTables: ['qv_blog_posts', 'qv_blog_categories'],
  laravelDistribute: 'quorvane:distribute',
  secretHeader: 'X-Quorvane-Secret',
  shopifyFolder: 'plugin-shopify-quorvane',
  shopifyFiles: [
    'snippets/qv-related-cluster.liquid',
    'snippets/qv-article-type-badge.liquid',
    'snippets/qv-inline-links.liquid',
    'sections/qv-cluster-hub.liquid',
    'assets/qv-quorvane.css',
  ],
  shopifyArticlePath: '/api/article',
} as const;

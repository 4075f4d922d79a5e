<?php

return [
    'article_types' => [
        'pillar' => ['label' => 'Pillar', 'color' => '#4f46e5'],
        'cluster' => ['label' => 'Cluster', 'color' => '#059669'],
        'commercial' => ['label' => 'Commercial', 'color' => '#dc2626'],
        'comparison' => ['label' => 'Comparison', 'color' => '#ea580c'],
        'informational' => ['label' => 'Informational', 'color' => '#0284c7'],
        'transactional' => ['label' => 'Transactional', 'color' => '#9333ea'],
        'review' => ['label' => 'Review', 'color' => '#c026d3'],
        'product' => ['label' => 'Product Review', 'color' => '#7c3aed'],
    ],

    // The host application's post model: the members of clusters, which quorvane:distribute
    // links. For the posts the package stores itself name
    // Quorvane\InternalLinker\Models\BlogPost. Ingest also refuses a slug whose address one of
    // this model's posts already has (when the model implements Linkable).
    'post_model' => env('QUORVANE_POST_MODEL', 'App\\Models\\Post'),

    'max_outgoing_links' => 10,
    'always_link_to_pillar' => true,

    // The public address of a stored post: {APP_URL}, {category} (the category's slug; a post
    // without a category leaves out that part of the path) and {slug}. Your application answers
    // these addresses (see the README for a route and a view to copy).
    'permalink' => env('QUORVANE_PERMALINK', '{APP_URL}/blog/{category}/{slug}'),

    // The models ingest stores articles and categories in. A model of your own implements
    // Quorvane\InternalLinker\Contracts\BlogReceivable (see the README).
    'models' => [
        'post' => \Quorvane\InternalLinker\Models\BlogPost::class,
        'category' => \Quorvane\InternalLinker\Models\BlogCategory::class,
    ],

    'dedupe_on' => env('QUORVANE_DEDUPE_ON', 'slug'),

    // Shared secret of the routes; empty switches them off.
    'ingest_secret' => env('QUORVANE_INGEST_SECRET', ''),

    // Route prefix: /{base_url}/ingest and /{base_url}/queue-link.
    'base_url' => env('QUORVANE_BASE_URL', 'quorvane'),

    'storage_disk' => env('QUORVANE_STORAGE_DISK', 'public'),
    'storage_path' => env('QUORVANE_STORAGE_PATH', 'quorvane'),

    'queue' => [
        // No built-in service: the address comes with the link, or from QUORVANE_QUEUE_URL.
        'base_url' => env('QUORVANE_QUEUE_URL', ''),
        'site_token' => env('QUORVANE_QUEUE_TOKEN', ''),
        'state_path' => env('QUORVANE_QUEUE_STATE'),
        'auto_schedule' => true,
        'plugin_version' => '0.2.0',
    ],

    'stopwords' => [
        'the', 'a', 'an', 'and', 'or', 'but', 'for', 'with', 'of', 'on', 'in', 'to', 'is', 'are',
        'was', 'were', 'be', 'been', 'being', 'how', 'what', 'why', 'when', 'where', 'who', 'your',
        'you', 'this', 'that', 'these', 'those', 'it', 'its',
        'een', 'het', 'de', 'van', 'voor', 'met', 'die', 'dat', 'hoe', 'wat', 'jouw', 'naar',
    ],
];

<?php
return [
    // As a new application reads it: CACHE_DRIVER in .env chooses the store.
    'default' => env('CACHE_DRIVER', 'file'),
    'stores' => [
        'file' => ['driver' => 'file', 'path' => storage_path('framework/cache/data')],
        'array' => ['driver' => 'array'],
    ],
    'prefix' => 'qvtest',
];

<?php
// publish_checks.php <app folder>: what the program's two publishes left in the database.
require __DIR__ . '/lib.php';
$app = boot_app($argv[1]);
use Quorvane\InternalLinker\Models\BlogPost;

// Published twice, then once more after its slug changed: one post, under the new slug.
check(BlogPost::query()->where('slug', 'best-running-shoes')->count() === 0, 'the old slug is gone from the site');
$posts = BlogPost::query()->where('title', 'Best running shoes for beginners')->get();
check($posts->count() === 1 && $posts->first()->slug === 'running-shoes-for-beginners', 'the slug change updated the one post', $posts->pluck('slug')->all());
$trail = BlogPost::query()->where('slug', 'trail-shoes')->first();
check($trail !== null && $trail->published === true, 'the scheduled article went out after the secret was fixed', $trail?->published);
$post = $posts->first();
// The twin slug was refused before it was sent: no post of it.
check(BlogPost::query()->where('title', 'Running shoes, the twin')->count() === 0, 'the twin article reached no post');
$guide = BlogPost::query()->where('title', 'The Shoes Guide 2025')->first();
$body = (string) $post?->body;
check(str_contains($body, '<a href="' . $guide?->getPermalink() . '" data-qv-autolink="true">running shoes</a>'), 'the marker links to The Shoes Guide 2025', $body);
check(str_contains($body, '<a href="https://example.org/study" rel="noopener">the study</a>'), 'the source link is untouched');
check(str_contains($body, '<dl class="qv-faq-list"><dt class="qv-faq-question">How often should I replace running shoes?</dt><dd class="qv-faq-answer">Every <b>500 to 800</b> km.</dd>'), 'the FAQ list', $body);
check(preg_match('#<script type="application/ld\+json">(.*)</script>#', $body, $m) === 1, 'structured data present');
$data = json_decode($m[1] ?? '', true);
check(($data['@type'] ?? '') === 'FAQPage' && count($data['mainEntity'] ?? []) === 2, 'FAQPage with two questions', $data);
check(($data['mainEntity'][0]['acceptedAnswer']['text'] ?? '') === 'Every 500 to 800 km.', 'answers without tags', $data['mainEntity'][0] ?? null);
check(str_contains($data['mainEntity'][1]['acceptedAnswer']['text'] ?? '', 'our guide'), 'the FAQ marker was resolved before the data', $data['mainEntity'][1] ?? null);
check($post?->published === true && $post?->published_at !== null, 'published with a time');
check($post?->focus_keyword === 'running shoes' && $post?->author === 'Quorvane', 'payload fields stored');

// The product article: a plain section per product the app knows, no marker in the page's text.
$review = BlogPost::query()->where('slug', 'best-trail-shoes')->first();
$text = (string) $review?->body;
check($review !== null && !str_contains($text, 'PRODUCT_BLOCK'), 'no product marker reaches the page', $text);
check(str_contains($text, '<h3>Speedcross 6</h3>') && str_contains($text, '<strong>Key Specifications</strong>') && str_contains($text, '<strong>Drop:</strong> 10 mm'), 'the product known to the app gets a plain section', $text);
// An English (US) site writes the euro price as en-US does.
check(str_contains($text, '<a href="https://bol.example/p/1" target="_blank" rel="nofollow sponsored noopener">Bol.com - €149.99</a>'), 'with its shop link', $text);
check(!str_contains($text, 'Pegasus 40'), 'a product known by name only leaves nothing behind', $text);
finish('publish from the program');

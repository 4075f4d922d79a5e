<?php
// post_checks.php <app folder> <base url> <secret>: which post an article may update (the one it
// holds, never another article's nor one the app never sent), the body's own FAQ block, and the
// old address of a post whose slug changed, seen on the pages the application serves.
require __DIR__ . '/lib.php';
[$_, $dir, $base, $secret] = $argv;
$ingest = "$base/quorvane/ingest";
$send = fn (array $payload) => signed('POST', $ingest, $secret, json_encode($payload));
$page = function (string $path) use ($base) {
    $h = curl_init($base . $path);
    curl_setopt_array($h, [CURLOPT_RETURNTRANSFER => true, CURLOPT_HEADER => false, CURLOPT_FOLLOWLOCATION => false, CURLOPT_TIMEOUT => 30]);
    $body = (string) curl_exec($h);
    $out = ['status' => (int) curl_getinfo($h, CURLINFO_RESPONSE_CODE), 'location' => (string) curl_getinfo($h, CURLINFO_REDIRECT_URL), 'body' => $body];
    curl_close($h);
    return $out;
};

// Article 501 holds the post of "Choosing trail running shoes".
$first = $send(['article_id' => 501, 'title' => 'Choosing trail running shoes', 'body' => '<p>Grip first.</p>',
    'handle' => 'choosing-trail-running-shoes', 'blog_handle' => 'trail', 'blog_title' => 'Trail']);
check($first['status'] === 201 && ($first['json']['post_created'] ?? null) === true, 'the first article gets its post', $first['body']);
$held = $first['json']['post_id'] ?? 0;

// Another article whose handle the site stores as the same slug, sent for the first time or
// naming that post: refused, and the post stays the first article's.
$others = [
    [['handle' => 'choosing_trail_running_shoes'], 409, 'slug_taken'],
    [['handle' => 'Choosing Trail Running Shoes'], 409, 'slug_taken'],
    [['handle' => 'chöosing-trail-running-shoes'], 409, 'slug_taken'],
    [['handle' => 'another-slug', 'post_id' => $held], 409, 'post_of_other_article'],
];
foreach ($others as [$fields, $status, $code]) {
    $r = $send(['article_id' => 502, 'title' => 'Trail shoes, the other article', 'body' => '<p>Other.</p>'] + $fields);
    check($r['status'] === $status && ($r['json']['code'] ?? null) === $code, 'another article ' . json_encode($fields) . " answers $status $code", $r['status'] . ' ' . $r['body']);
}
$r = $send(['article_id' => 502, 'title' => 'Trail shoes, the other article', 'body' => '<p>Other.</p>', 'handle' => 'choosing_trail_running_shoes']);
check(($r['json']['slug'] ?? null) === 'choosing-trail-running-shoes', 'the refusal names the slug as the site stores it', $r['json']);
$app = boot_app($dir);
$post = Quorvane\InternalLinker\Models\BlogPost::query()->find($held);
check($post?->title === 'Choosing trail running shoes' && $post?->body === '<p>Grip first.</p>', 'the first article\'s post is unchanged', $post?->only(['title', 'body']));

// The same article again without the post id (its answer was lost): its own post is updated.
$again = $send(['article_id' => 501, 'title' => 'Choosing trail running shoes', 'body' => '<p>Grip first, then fit.</p>', 'handle' => 'choosing-trail-running-shoes', 'blog_handle' => 'trail']);
check($again['status'] === 201 && ($again['json']['post_id'] ?? null) === $held && ($again['json']['post_created'] ?? null) === false, 'the article finds its own post by its slug', $again['body']);

// A post the app never sent (the site's own page) keeps its slug: a first send and a renamed
// post both answer a conflict that names it, not a server error of the unique index.
$own = $send(['title' => 'About our shop', 'body' => '<p>Since 1990.</p>', 'handle' => 'about-our-shop']);
check($own['status'] === 201, 'a post without an article is stored as before', $own['body']);
foreach ([['article_id' => 503], ['article_id' => 501, 'post_id' => $held]] as $fields) {
    $r = $send($fields + ['title' => 'About us', 'body' => '<p>Taken?</p>', 'handle' => 'about-our-shop']);
    check($r['status'] === 409 && ($r['json']['code'] ?? null) === 'slug_taken' && ($r['json']['slug'] ?? null) === 'about-our-shop', 'the slug of a post the app does not know ' . json_encode($fields), $r['status'] . ' ' . substr($r['body'], 0, 200));
}
$app = boot_app($dir);
check(Quorvane\InternalLinker\Models\BlogPost::query()->where('slug', 'about-our-shop')->value('body') === '<p>Since 1990.</p>', 'the site\'s own post is unchanged');

// The body's own FAQ (the model's block, nested, with its heading) gives way to the one built
// from the items: the page holds one FAQ section and one FAQPage.
$modelFaq = "<h2>Frequently Asked Questions</h2>\n<div class=\"faq-section\" itemscope itemtype=\"https://schema.org/FAQPage\">"
    . '<div itemscope itemprop="mainEntity" itemtype="https://schema.org/Question"><h3 itemprop="name">Do they fit wide feet?</h3>'
    . '<div itemscope itemprop="acceptedAnswer" itemtype="https://schema.org/Answer"><p itemprop="text">Some do.</p></div></div></div>';
$faq = $send(['article_id' => 501, 'post_id' => $held, 'title' => 'Choosing trail running shoes', 'handle' => 'choosing-trail-running-shoes',
    'blog_handle' => 'trail', 'body' => "<p>Grip first.</p>\n$modelFaq\n<p>Happy trails.</p>",
    'faq_items' => [['question' => 'Do they fit wide feet?', 'answer' => 'Some models do.']]]);
check($faq['status'] === 201, 'the article with its own FAQ block is stored', $faq['body']);
$shown = $page('/blog/trail/choosing-trail-running-shoes');
check($shown['status'] === 200, 'the post\'s page answers', $shown['status']);
check(substr_count($shown['body'], 'FAQPage') === 1, 'the page holds one FAQPage', substr_count($shown['body'], 'FAQPage'));
check(substr_count($shown['body'], 'Do they fit wide feet?') === 2 && !str_contains($shown['body'], 'faq-section') && !str_contains($shown['body'], 'Frequently Asked Questions'), 'one FAQ section: the built one (question and structured data)', $shown['body']);
check(str_contains($shown['body'], '<p>Happy trails.</p>'), 'the text after the model\'s block stays', $shown['body']);

// Without FAQ items nothing replaces the body's own FAQ, so it stays, heading and all.
$kept = $send(['article_id' => 504, 'title' => 'Trail shoe care', 'handle' => 'trail-shoe-care', 'body' => "<p>Rinse them.</p>\n$modelFaq"]);
check($kept['status'] === 201 && ($kept['json']['faq_items_count'] ?? null) === 0, 'the article without FAQ items is stored', $kept['body']);
$shown = $page('/blog/trail-shoe-care');
check($shown['status'] === 200 && str_contains($shown['body'], '<h2>Frequently Asked Questions</h2>') && str_contains($shown['body'], 'class="faq-section"')
    && str_contains($shown['body'], 'Do they fit wide feet?') && substr_count($shown['body'], 'FAQPage') === 1, 'an article without FAQ items keeps its own FAQ', $shown['body']);

// A slug change (and then a category change) keeps every earlier address answering with a
// permanent redirect to the address now.
$renamed = $send(['article_id' => 501, 'post_id' => $held, 'title' => 'Choosing trail running shoes', 'handle' => 'trail-shoe-guide', 'blog_handle' => 'trail', 'body' => '<p>Grip first.</p>']);
check(($renamed['json']['post_id'] ?? null) === $held && ($renamed['json']['slug'] ?? null) === 'trail-shoe-guide', 'the slug change keeps the post', $renamed['body']);
$moved = $send(['article_id' => 501, 'post_id' => $held, 'title' => 'Choosing trail running shoes', 'handle' => 'trail-shoe-guide', 'blog_handle' => 'gear', 'body' => '<p>Grip first.</p>']);
$now = "$base/blog/gear/trail-shoe-guide";
check(($moved['json']['permalink'] ?? null) === $now, 'the category change moves the post', $moved['body']);
foreach (['/blog/trail/choosing-trail-running-shoes', '/blog/trail/trail-shoe-guide', '/blog/trail/choosing-trail-running-shoes?ref=mail'] as $old) {
    $r = $page($old);
    $expected = $now . (str_contains($old, '?') ? '?ref=mail' : '');
    check($r['status'] === 301 && $r['location'] === $expected, "$old redirects permanently to the post", $r);
}
check($page('/blog/gear/trail-shoe-guide')['status'] === 200, 'the new address answers');
check($page('/blog/trail/never-was-a-post')['status'] === 404, 'an address no post had stays 404');
finish('which post an article updates, FAQ, old addresses');

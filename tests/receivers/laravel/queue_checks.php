<?php
// queue_checks.php <app folder> <base url> <secret> <fake queue url>: linking through the route,
// then `quorvane:pull-queue` against the fake queue service.
require __DIR__ . '/lib.php';
[$_, $dir, $base, $secret, $queue] = $argv;
$stateFile = getenv('QV_FAKE_QUEUE_STATE');
$linkFile = "$dir/storage/app/quorvane/queue.json";
$token = 'site-token-' . bin2hex(random_bytes(8));

function fake(array $set): void
{
    $file = getenv('QV_FAKE_QUEUE_STATE');
    file_put_contents($file, json_encode($set + ['requests' => [], 'batches' => []]));
}
function seen(): array
{
    return json_decode(file_get_contents(getenv('QV_FAKE_QUEUE_STATE')), true)['requests'] ?? [];
}
function pull_queue(string $dir): array
{
    exec('php ' . escapeshellarg("$dir/artisan") . ' quorvane:pull-queue 2>&1', $out, $code);
    return [implode("\n", $out), $code];
}

// Not linked: nothing requested, nothing stored.
fake(['token' => $token]);
[$out, $code] = pull_queue($dir);
check($code === 0 && $out === 'This site is not linked to the Quorvane queue (nothing to do).', 'unlinked run', [$out, $code]);
check(!file_exists($linkFile) && seen() === [], 'an unlinked run stores and requests nothing');

// Linking: refusals leave no file; the token is never echoed.
$link = fn (array $body) => signed('POST', "$base/quorvane/queue-link", $secret, json_encode($body));
foreach ([
    [['site_token' => str_repeat('a', 15)], 'Missing or invalid site_token'],
    [['site_token' => $token . ' x'], 'Missing or invalid site_token'],
    [['site_token' => $token, 'queue_url' => 'http://queue.example/api/v1/queue'], 'Invalid queue_url (https required)'],
    [['site_token' => $token, 'queue_url' => 'ftp://localhost/q'], 'Invalid queue_url (https required)'],
] as [$body, $error]) {
    $r = $link($body);
    check($r['status'] === 422 && $r['json'] === ['ok' => false, 'error' => $error], 'link refused: ' . json_encode($body), $r['body']);
}
check(!file_exists($linkFile), 'refused links write no file');
$r = $link(['site_token' => "  $token ", 'queue_url' => "$queue/"]);
check($r['status'] === 200 && $r['json'] === ['ok' => true, 'linked' => true], 'link accepted', $r['body']);
check(!str_contains($r['body'], $token), 'the answer does not echo the token');
clearstatcache();
check(file_exists($linkFile) && (fileperms($linkFile) & 0777) === 0600, 'the link file is 0600', file_exists($linkFile) ? decoct(fileperms($linkFile) & 0777) : 'missing');
check(json_decode((string) @file_get_contents($linkFile), true) === ['site_token' => $token, 'queue_url' => $queue], 'the link file holds the cleaned token and address');

// A first batch of five (two good, an empty title, no payload, no usable reference), then a
// second of one: the first article redelivered after its title and handle changed.
$article = fn (string $title, string $handle) => ['title' => $title, 'body' => "<p>$title body</p>", 'handle' => $handle, 'published' => false];
fake(['token' => $token, 'batches' => [
    [
        ['article_ref' => 'ref-1', 'payload' => $article('Queue one', 'queue-one'), 'due_at' => '2026-01-01T00:00:00Z'],
        ['article_ref' => 'ref-2', 'payload' => $article('', 'no-title')],
        ['article_ref' => 'ref-3'],
        ['article_ref' => '   ', 'payload' => $article('Nameless', 'nameless')],
        ['article_ref' => 'ref-5', 'payload' => $article('Queue five', 'queue-five')],
    ],
    [['article_ref' => 'ref-1', 'payload' => $article('Queue one renamed', 'queue-one-renamed')]],
]]);
[$out, $code] = pull_queue($dir);
check($code === 0 && str_starts_with($out, 'partial: received 6, published 3, failed 3'), 'the pull summary', [$out, $code]);
$requests = seen();
$paths = array_column($requests, 'path');
check(count(array_keys($paths, '/api/v1/queue/pull')) === 2, 'two pull requests (5 then 1)', $paths);
check(array_unique(array_column($requests, 'auth')) === ["Bearer $token"], 'every request carries the site token');
$confirms = array_column(array_filter($requests, fn ($r) => $r['path'] === '/api/v1/queue/confirm'), 'body');
check(count($confirms) === 5, 'the item without a reference is not confirmed', $confirms);
$byRef = [];
foreach ($confirms as $c) {
    $byRef[$c['article_ref']][] = $c;
}
check(($byRef['ref-2'][0] ?? null) === ['article_ref' => 'ref-2', 'ok' => false, 'error' => 'Invalid article: title'], 'empty title confirmed as invalid', $byRef['ref-2'] ?? null);
check(($byRef['ref-3'][0] ?? null) === ['article_ref' => 'ref-3', 'ok' => false, 'error' => 'Item had no payload'], 'no payload confirmed', $byRef['ref-3'] ?? null);
$first = $byRef['ref-1'][0] ?? [];
$again = $byRef['ref-1'][1] ?? [];
check(($first['ok'] ?? false) === true && is_int($first['wp_post_id'] ?? null), 'ref-1 confirmed with an integer post id', $first);
check(($again['wp_post_id'] ?? null) === ($first['wp_post_id'] ?? 'x'), 'the redelivery confirms the same post', [$first, $again]);
$app = boot_app($dir);
$heartbeat = end($requests);
check($heartbeat['path'] === '/api/v1/queue/heartbeat' && $heartbeat['body'] === ['plugin_version' => '0.2.0', 'wp_version' => 'laravel ' . Illuminate\Foundation\Application::VERSION], 'the heartbeat comes last', $heartbeat);

$post = Quorvane\InternalLinker\Models\BlogPost::query()->find($first['wp_post_id'] ?? 0);
check($post?->title === 'Queue one renamed' && $post?->slug === 'queue-one' && $post?->published === true, 'the redelivery updated the post, keeping its first slug', $post?->only(['title', 'slug', 'published']));
check(Quorvane\InternalLinker\Models\BlogPost::query()->whereIn('slug', ['queue-one-renamed', 'nameless', 'no-title'])->count() === 0, 'no extra posts');
$delivery = Quorvane\InternalLinker\Models\QueueDelivery::query()->where('article_ref', 'ref-1')->first();
check($delivery?->dedupe_value === 'queue-one' && $delivery?->post_id === (string) $post?->id, 'the delivery record', $delivery?->toArray());
$file = json_decode((string) file_get_contents($linkFile), true);
check(($file['last_pull']['result'] ?? '') === 'partial' && ($file['last_pull']['received'] ?? 0) === 6, 'the status record is stored', $file['last_pull'] ?? null);
clearstatcache();
check((fileperms($linkFile) & 0777) === 0600, 'still 0600 after the status write');

// The service fails: an error, the heartbeat all the same, failure status.
fake(['token' => $token, 'pull_status' => 500]);
[$out, $code] = pull_queue($dir);
check($code === 1 && str_contains($out, 'error: received 0, published 0, failed 0') && str_contains($out, 'Server answered HTTP 500'), '500 from the service', [$out, $code]);
check(array_column(seen(), 'path') === ['/api/v1/queue/pull', '/api/v1/queue/heartbeat'], 'one pull and the heartbeat after a 500', array_column(seen(), 'path'));

// A token the service refuses.
fake(['token' => 'another-token-0000000']);
[$out, $code] = pull_queue($dir);
check($code === 1 && str_contains($out, 'The server refused the site token (HTTP 401). Link the site again from the app.'), 'refused token', [$out, $code]);

// Unlinking deletes the file.
$r = signed('DELETE', "$base/quorvane/queue-link", $secret);
check($r['json'] === ['ok' => true, 'linked' => false] && !file_exists($linkFile), 'unlink deletes the link file', $r['body']);
finish('queue pulling');

<?php
// http_checks.php <app folder> <base url> <secret|"">: the routes' secret check and the ingest of
// pictures, against the application served by `php -S`.
require __DIR__ . '/lib.php';
[$_, $dir, $base, $secret] = $argv;
$ingest = "$base/quorvane/ingest";

if ($secret === '') {
    $r = http('POST', $ingest, ['X-Quorvane-Secret' => 'anything'], '{}');
    check($r['status'] === 503, 'no configured secret answers 503', $r);
    check($r['json'] === ['ok' => false, 'code' => 'ingest_disabled', 'error' => 'QUORVANE_INGEST_SECRET not set — ingest disabled.'], 'the 503 body', $r['body']);
    finish('auth without secret');
}

// Who gets in: a request signed with its time stamp, recent, and not received before. The
// secret itself in a header lets nothing in any more; an empty body gets past the check as 422.
$stale = "The request's time stamp is missing or more than 5 minutes from this site's clock; check the clocks of both computers.";
$replayed = 'This request was already received once and is refused.';
$badSignature = 'Invalid or missing secret.';
// An app that predates signed requests sends the secret alone: it is told to update, not to
// check clocks.
$unsigned = 'This request carries no time stamp and no signature, so it was refused: it comes from a Quorvane app older than this package, which takes only signed requests. Update the Quorvane app to version 0.1.31 or newer.';
$codes = [$stale => 'stale_request', $replayed => 'replayed_request', $badSignature => 'bad_signature', $unsigned => 'unsigned_request'];
/** Whether the answer is the package's refusal with that sentence, its code and nothing else. */
$refusal = function (array $r, string $error) use ($codes): bool {
    $json = $r['json'];
    if (!is_array($json) || ($json['ok'] ?? null) !== false || ($json['error'] ?? null) !== $error || ($json['code'] ?? null) !== $codes[$error]) {
        return false;
    }
    // A clock refusal names the site's time, so that the app can say which clock is off.
    $extra = array_diff_key($json, ['ok' => 1, 'error' => 1, 'code' => 1]);
    return $codes[$error] === 'stale_request'
        ? array_keys($extra) === ['site_time'] && abs($extra['site_time'] - time()) <= 5
        : $extra === [];
};
$nonce = str_repeat('5e', 16);
$sign = fn (string $ts, string $body, string $key = null) => hash_hmac('sha256', "$ts.$nonce.$body", $key ?? $secret);
$now = time();
$cases = [
    'no headers' => [[], '{}', 401, $unsigned],
    'the secret alone' => [['X-Quorvane-Secret' => $secret, 'Authorization' => "Bearer $secret"], '{}', 401, $unsigned],
    'a fresh signature' => [signed_headers($secret, '{}'), '{}', 422, null],
    'a time stamp 4 minutes behind' => [signed_headers($secret, '{}', $now - 240), '{}', 422, null],
    'a time stamp 4 minutes ahead' => [signed_headers($secret, '{}', $now + 240), '{}', 422, null],
    'a time stamp 10 minutes old' => [signed_headers($secret, '{}', $now - 600), '{}', 401, $stale],
    'a time stamp 10 minutes ahead' => [signed_headers($secret, '{}', $now + 600), '{}', 401, $stale],
    'a time stamp in milliseconds' => [signed_headers($secret, '{}', $now * 1000), '{}', 401, $stale],
    'a time stamp that is no number' => [['X-Quorvane-Timestamp' => "$now.5", 'X-Quorvane-Nonce' => $nonce, 'X-Quorvane-Signature' => $sign("$now.5", '{}')], '{}', 401, $stale],
    'no signature' => [['X-Quorvane-Timestamp' => (string) $now, 'X-Quorvane-Secret' => $secret], '{}', 401, $badSignature],
    'signed with another secret' => [signed_headers('another-secret', '{}'), '{}', 401, $badSignature],
    'the body alone signed' => [['X-Quorvane-Timestamp' => (string) $now, 'X-Quorvane-Signature' => hash_hmac('sha256', '{}', $secret)], '{}', 401, $badSignature],
    'another time stamp than signed' => [['X-Quorvane-Timestamp' => (string) ($now - 1), 'X-Quorvane-Nonce' => $nonce, 'X-Quorvane-Signature' => $sign((string) $now, '{}')], '{}', 401, $badSignature],
    'no nonce' => [['X-Quorvane-Timestamp' => (string) $now, 'X-Quorvane-Signature' => hash_hmac('sha256', "$now..{}", $secret)], '{}', 401, $badSignature],
    'another nonce than signed' => [['X-Quorvane-Nonce' => str_repeat('a', 32)] + signed_headers($secret, '{}'), '{}', 401, $badSignature],
    'a nonce of forbidden characters' => [['X-Quorvane-Timestamp' => (string) $now, 'X-Quorvane-Nonce' => 'aaaaaaaaaaaaaaaa/..', 'X-Quorvane-Signature' => hash_hmac('sha256', "$now.aaaaaaaaaaaaaaaa/...{}", $secret)], '{}', 401, $badSignature],
    'a changed body' => [signed_headers($secret, '{}'), '{"title":"T"}', 401, $badSignature],
];
foreach ($cases as $what => [$headers, $body, $expected, $error]) {
    $r = http('POST', $ingest, $headers, $body);
    check($r['status'] === $expected, "$what answers $expected", $r['status'] . ' ' . $r['body']);
    if ($error !== null) {
        check($refusal($r, $error), "$what: the 401 says why", $r['body']);
    }
}
// The same signed request again, a second later or an hour's worth of log later, is refused;
// of two sent at the same moment one gets in.
$headers = signed_headers($secret, '{}');
$first = http('POST', $ingest, $headers, '{}');
$again = http('POST', $ingest, $headers, '{}');
check($first['status'] === 422 && $again['status'] === 401 && $refusal($again, $replayed), 'a replayed request is refused', [$first['status'], $again['body']]);
// Two requests of one body in one second are two requests: their nonces tell them apart.
$one = http('POST', $ingest, signed_headers($secret, '{}', $now), '{}');
$two = http('POST', $ingest, signed_headers($secret, '{}', $now), '{}');
check($one['status'] === 422 && $two['status'] === 422, 'two sends of one body in one second both get in', [$one['body'], $two['body']]);
$headers = signed_headers($secret, '{}');
$handles = [];
$multi = curl_multi_init();
foreach ([1, 2, 3, 4] as $i) {
    $h = curl_init($ingest);
    $lines = ['Accept: application/json', 'Content-Type: application/json'];
    foreach ($headers as $k => $v) {
        $lines[] = "$k: $v";
    }
    curl_setopt_array($h, [CURLOPT_POST => true, CURLOPT_POSTFIELDS => '{}', CURLOPT_HTTPHEADER => $lines, CURLOPT_RETURNTRANSFER => true]);
    curl_multi_add_handle($multi, $h);
    $handles[] = $h;
}
do {
    curl_multi_exec($multi, $running);
    curl_multi_select($multi);
} while ($running > 0);
$statuses = array_map(fn ($h) => (int) curl_getinfo($h, CURLINFO_RESPONSE_CODE), $handles);
sort($statuses);
check($statuses === [401, 401, 401, 422], 'of four identical requests at once one gets in', $statuses);
// The routes without an article body are signed too: an unlink with the secret alone is refused.
$r = http('DELETE', "$base/quorvane/queue-link", ['X-Quorvane-Secret' => $secret]);
check($r['status'] === 401 && $refusal($r, $unsigned), 'an unlink with the secret alone is refused', $r['body']);

$r = signed('POST', $ingest, $secret, '{}');
check(isset($r['json']['errors']['title'], $r['json']['errors']['body']), '422 names title and body', $r['body']);
check(($r['json']['message'] ?? '') !== '' && ($r['json']['app_url'] ?? null) === $base, 'the 422 keeps the framework\'s message and names APP_URL', $r['body']);
// A cache that keeps nothing between requests could not tell a replay: the routes stay off.
$app = boot_app($dir);
foreach (['array', 'null'] as $driver) {
    config(['cache.stores.lasting-nothing' => ['driver' => $driver], 'cache.default' => 'lasting-nothing']);
    app('cache')->forgetDriver('lasting-nothing');
    $headers = signed_headers($secret, '{}');
    $server = [];
    foreach ($headers as $name => $value) {
        $server['HTTP_' . strtoupper(str_replace('-', '_', $name))] = $value;
    }
    $answer = (new Quorvane\InternalLinker\Http\Middleware\VerifyQuorvaneSecret())->handle(
        Illuminate\Http\Request::create('/quorvane/ingest', 'POST', [], [], [], $server, '{}'), fn () => response('let in'));
    $said = json_decode((string) $answer->getContent(), true);
    check($answer->getStatusCode() === 503 && ($said['code'] ?? null) === 'cache_not_lasting' && str_contains((string) ($said['error'] ?? ''), 'keeps nothing from one request to the next'), "the $driver cache store keeps the routes off", $answer->getContent());
}
config(['cache.default' => 'file']);
$t = (string) time();
$lets = (new Quorvane\InternalLinker\Http\Middleware\VerifyQuorvaneSecret())->handle(
    Illuminate\Http\Request::create('/quorvane/ingest', 'POST', [], [], [], ['HTTP_X_QUORVANE_TIMESTAMP' => $t, 'HTTP_X_QUORVANE_NONCE' => $nonce, 'HTTP_X_QUORVANE_SIGNATURE' => hash_hmac('sha256', "$t.$nonce." . '{"in":1}', $secret)], '{"in":1}'), fn () => response('let in'));
check($lets->getContent() === 'let in', 'with the file store the same call lets a signed request in', $lets->getContent());

// Bytes that are no UTF-8 are said as such, not as a missing title and body.
$notUtf8 = 'The article is not valid UTF-8 text, so it was not stored. Send its title, body and other texts as UTF-8.';
foreach (['a Latin-1 byte in the body' => "{\"title\":\"T\",\"body\":\"<p>caf\xE9</p>\"}", 'a lone surrogate' => '{"title":"T","body":"<p>\\ud800</p>"}'] as $what => $raw) {
    $r = signed('POST', $ingest, $secret, $raw);
    check($r['status'] === 422 && $r['json'] === ['ok' => false, 'code' => 'not_utf8', 'error' => $notUtf8], "$what is refused as not UTF-8", $r['status'] . ' ' . $r['body']);
}
$r = signed('POST', $ingest, $secret, json_encode(['title' => 'T', 'body' => 'b', 'meta_title' => str_repeat('m', 192)]));
check($r['status'] === 422 && isset($r['json']['errors']['meta_title']), 'a meta title over 191 is refused', $r['status']);

// Pictures: one PNG twice, a second PNG, a BMP, an SVG, a data URI in the text, a loopback
// download, a featured data URI.
$png = png_data_uri(10);
$png2 = png_data_uri(200);
$bmp = 'data:image/bmp;base64,' . base64_encode('BM' . str_repeat("\x00\x11", 200));
$svg = 'data:image/svg+xml;base64,' . base64_encode('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script>' . str_repeat(' ', 120) . '</svg>');
$fakePng = 'data:image/png;base64,' . base64_encode('<html>' . str_repeat('x', 200));
// localhost is not the site's own host name (127.0.0.1), so a download is tried and refused.
$loopback = str_replace('127.0.0.1', 'localhost', $base) . '/storage/x.png';
$body = "<p>Intro</p><img src=\"$png\" alt=\"a\"><p>mid</p><img src='$png' alt='b'>"
    . "<img alt=\"c\" src=\"$png2\"><img src=\"$bmp\" alt=\"bmp\"><img src=\"$svg\" alt=\"svg\"><img src=\"$fakePng\">"
    . "<p>Write it as data:image/png;base64,AAAA in text.</p><img src=\"$loopback\" srcset=\"$loopback 2x\">";
$r = signed('POST', $ingest, $secret, json_encode([
    'title' => 'Pictures test', 'body' => $body, 'featured_image_base64' => $png2, 'handle' => 'pictures-test',
]));
check($r['status'] === 201, 'the pictures article is stored', $r['status'] . ' ' . substr($r['body'], 0, 300));
check(($r['json']['app_url'] ?? null) === $base, 'the ingest answer names APP_URL', $r['json']['app_url'] ?? null);
$images = $r['json']['images'] ?? [];
check(($images['body_uploaded'] ?? null) === 2, 'two distinct PNGs uploaded', $images);
check(($images['body_failed'] ?? null) === 4, 'BMP, SVG, a fake PNG and the loopback address failed', $images);
$reasons = array_column($images['body_failures'] ?? [], 'reason');
check($reasons === ['invalid or unstorable image data', 'invalid or unstorable image data', 'invalid or unstorable image data', 'download or store failed'], 'failure reasons in order', $reasons);
check(($images['body_failures'][0]['url'] ?? '') === substr($bmp, 0, 40) . '…', 'the BMP failure names the first 40 characters', $images['body_failures'][0] ?? null);
check(($images['featured_rehosted'] ?? null) === true, 'the featured data URI is stored', $images);
check(count($r['json']['image_warnings'] ?? []) === 4, 'one warning per failed body picture', $r['json']['image_warnings'] ?? null);

$app = boot_app($dir);
$post = Quorvane\InternalLinker\Models\BlogPost::query()->where('slug', 'pictures-test')->first();
$html = (string) $post?->body;
$files = glob("$dir/storage/app/public/quorvane/*/*");
// The featured picture has the bytes of the second body PNG, so the two share one file.
check(count($files) === 2, 'two files on the public disk: one per distinct picture', $files);
foreach ($files as $file) {
    check(preg_match('#/quorvane/([0-9a-f]{2})/\1[0-9a-f]{62}\.png$#', $file) === 1, 'stored under the hash of its bytes', $file);
    check(basename($file, '.png') === hash_file('sha256', $file), 'the name is the hash of the stored bytes', $file);
}
check(substr_count($html, "$base/storage/quorvane/") === 3, 'the three PNG sources point at the disk', $html);
check(!str_contains($html, 'data:image/bmp') && !str_contains($html, 'alt="bmp"'), 'the BMP img tag is gone');
check(!str_contains($html, 'svg') && !str_contains($html, '<html>'), 'the SVG and fake PNG tags are gone');
check(str_contains($html, 'data:image/png;base64,AAAA in text'), 'a data URI in the text stays');
check(str_contains($html, "src=\"$loopback\" srcset="), 'the refused loopback download stays unchanged');
// The same article sent three times more (a typo mended, say) stores no picture again.
$featuredBefore = $post?->featured_image_url;
foreach ([1, 2, 3] as $round) {
    $again = signed('POST', $ingest, $secret, json_encode([
        'title' => 'Pictures test', 'body' => $body . "<p>Round $round.</p>", 'featured_image_base64' => $png2, 'handle' => 'pictures-test',
    ]));
    check($again['status'] === 201 && ($again['json']['post_created'] ?? null) === false, "re-send $round updates the post", $again['status']);
}
check(glob("$dir/storage/app/public/quorvane/*/*") == $files, 'three re-sends leave the same two files', glob("$dir/storage/app/public/quorvane/*/*"));
$app = boot_app($dir);
$post = Quorvane\InternalLinker\Models\BlogPost::query()->where('slug', 'pictures-test')->first();
check($post?->featured_image_url === $featuredBefore, 'the featured picture keeps its address', [$featuredBefore, $post?->featured_image_url]);
check(substr_count((string) $post?->body, "$base/storage/quorvane/") === 3, 'the body still points at the stored files', (string) $post?->body);
finish('auth and pictures');

<?php
// http_checks.php <app folder> <base url> <secret|"">: the routes' secret check and the ingest of
// pictures, against the application served by `php -S`.
require __DIR__ . '/lib.php';
[$_, $dir, $base, $secret] = $argv;
$ingest = "$base/quorvane/ingest";

if ($secret === '') {
    $r = http('POST', $ingest, ['X-Quorvane-Secret' => 'anything'], '{}');
    check($r['status'] === 503, 'no configured secret answers 503', $r);
    check($r['json'] === ['ok' => false, 'error' => 'QUORVANE_INGEST_SECRET not set — ingest disabled.'], 'the 503 body', $r['body']);
    finish('auth without secret');
}

// Who gets in: [headers, expected status]; an empty body gets past the check as 422.
$cases = [
    [[], 401],
    [['X-Quorvane-Secret' => 'wrong'], 401],
    [['Authorization' => 'Bearer wrong'], 401],
    [['X-Quorvane-Secret' => 'wrong', 'Authorization' => "Bearer $secret"], 401], // the header alone decides
    [['X-Quorvane-Secret' => $secret], 422],
    [['Authorization' => "Bearer $secret"], 422],
    [['Authorization' => "bearer  $secret"], 422],
    [['Authorization' => $secret], 422],
    [['X-Quorvane-Secret' => $secret, 'Authorization' => 'Bearer wrong'], 422],
];
foreach ($cases as [$headers, $expected]) {
    $r = http('POST', $ingest, $headers, '{}');
    check($r['status'] === $expected, 'headers ' . json_encode($headers) . " answer $expected", $r['status'] . ' ' . $r['body']);
    if ($expected === 401) {
        check($r['json'] === ['ok' => false, 'error' => 'Invalid or missing secret.'], 'the 401 body', $r['body']);
    }
}
$r = http('POST', $ingest, ['X-Quorvane-Secret' => $secret], '{}');
check(isset($r['json']['errors']['title'], $r['json']['errors']['body']), '422 names title and body', $r['body']);
$r = http('POST', $ingest, ['X-Quorvane-Secret' => $secret], json_encode(['title' => 'T', 'body' => 'b', 'meta_title' => str_repeat('m', 192)]));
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
$r = http('POST', $ingest, ['X-Quorvane-Secret' => $secret], json_encode([
    'title' => 'Pictures test', 'body' => $body, 'featured_image_base64' => $png2, 'handle' => 'pictures-test',
]));
check($r['status'] === 201, 'the pictures article is stored', $r['status'] . ' ' . substr($r['body'], 0, 300));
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
    $again = http('POST', $ingest, ['X-Quorvane-Secret' => $secret], json_encode([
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

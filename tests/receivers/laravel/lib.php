<?php
// Shared by the checks: assertions that count, an HTTP helper, the booted test application.

$GLOBALS['qv_failures'] = 0;
$GLOBALS['qv_checks'] = 0;

function check(bool $ok, string $what, $detail = null): void
{
    $GLOBALS['qv_checks']++;
    if (!$ok) {
        $GLOBALS['qv_failures']++;
        fwrite(STDERR, "FAIL: $what" . ($detail !== null ? ' — ' . (is_string($detail) ? $detail : json_encode($detail)) : '') . "\n");
    }
}

function finish(string $name): void
{
    $f = $GLOBALS['qv_failures'];
    echo "$name: " . ($GLOBALS['qv_checks'] - $f) . '/' . $GLOBALS['qv_checks'] . " checks passed\n";
    exit($f ? 1 : 0);
}

/** @return array{status: int, json: mixed, body: string} */
function http(string $method, string $url, array $headers = [], ?string $body = null): array
{
    $h = curl_init($url);
    $lines = ['Accept: application/json', 'Content-Type: application/json'];
    foreach ($headers as $k => $v) {
        $lines[] = "$k: $v";
    }
    curl_setopt_array($h, [CURLOPT_CUSTOMREQUEST => $method, CURLOPT_HTTPHEADER => $lines, CURLOPT_RETURNTRANSFER => true, CURLOPT_TIMEOUT => 30]);
    if ($body !== null) {
        curl_setopt($h, CURLOPT_POSTFIELDS, $body);
    }
    $out = (string) curl_exec($h);
    $status = (int) curl_getinfo($h, CURLINFO_RESPONSE_CODE);
    curl_close($h);
    return ['status' => $status, 'json' => json_decode($out, true), 'body' => $out];
}

/**
 * The headers of a request the app signs: its send time (now, or `$at`), a fresh nonce and the
 * HMAC of "{time}.{nonce}.{body}". The nonce makes two sends of one body in one second two
 * requests, not a replay of the first.
 */
function signed_headers(string $secret, string $body, ?int $at = null): array
{
    $at ??= time();
    $nonce = bin2hex(random_bytes(16));
    return ['X-Quorvane-Timestamp' => (string) $at, 'X-Quorvane-Nonce' => $nonce, 'X-Quorvane-Signature' => hash_hmac('sha256', "$at.$nonce.$body", $secret)];
}

/** A signed request to the package. */
function signed(string $method, string $url, string $secret, string $body = ''): array
{
    return http($method, $url, signed_headers($secret, $body), $body);
}

function boot_app(string $dir)
{
    $app = require $dir . '/bootstrap/app.php';
    $app->make(Illuminate\Contracts\Console\Kernel::class)->bootstrap();
    return $app;
}

function png_data_uri(int $shade): string
{
    $img = imagecreatetruecolor(24, 24);
    imagefill($img, 0, 0, imagecolorallocate($img, $shade, 40, 200));
    for ($i = 0; $i < 24; $i++) {
        imagesetpixel($img, $i, ($i * 7) % 24, imagecolorallocate($img, $i * 9, 255 - $i, 3 * $i));
    }
    ob_start();
    imagepng($img);
    return 'data:image/png;base64,' . base64_encode(ob_get_clean());
}

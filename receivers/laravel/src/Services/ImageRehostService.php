<?php

namespace Quorvane\InternalLinker\Services;

use Illuminate\Support\Facades\Log;
use Illuminate\Support\Facades\Storage;
use Quorvane\InternalLinker\Support\HttpRequest;
use Throwable;

/**
 * Stores an article's pictures on one of the application's disks and puts their public
 * addresses in place of data URIs and addresses on other hosts. Never throws.
 *
 * Only raster pictures are stored, and only when their bytes are what they claim to be: an SVG
 * on the public disk could carry script, so it is refused like any other unknown format.
 * Downloads go only to public http(s) addresses: the host is resolved first, loopback, private,
 * link-local and reserved addresses are refused, the connection is pinned to the checked
 * address, redirects are not followed and the body is capped in size.
 */
class ImageRehostService
{
    public const MAX_DOWNLOAD_BYTES = 15 * 1024 * 1024;

    private string $disk;
    private string $prefix;

    public function __construct(?string $disk = null, ?string $prefix = null)
    {
        $this->disk = $disk ?? (string) config('quorvane.storage_disk', 'public');
        $this->prefix = trim($prefix ?? (string) config('quorvane.storage_path', 'quorvane'), '/');
    }

    public function storeDataUri(string $dataUri): ?string
    {
        $comma = strpos($dataUri, ',');
        if ($comma === false || $comma > 120) {
            return null;
        }
        if (!preg_match('#^data:image/([a-z0-9.+-]+);base64$#i', substr($dataUri, 0, $comma), $m)) {
            return null;
        }
        $data = substr($dataUri, $comma + 1);
        $bytes = base64_decode($data, true);
        if ($bytes === false) {
            $bytes = base64_decode(str_replace([' ', "\t", "\r", "\n"], '', $data), false);
        }
        if ($bytes === false || strlen($bytes) < 100) {
            return null;
        }
        $claimed = strtolower($m[1]);
        $claimed = $claimed === 'jpeg' ? 'jpg' : $claimed;
        $actual = self::rasterType($bytes);
        if ($actual === null || $actual !== $claimed) {
            return null;
        }
        try {
            return $this->storeBytes($bytes, $actual);
        } catch (Throwable $e) {
            Log::warning('[quorvane] inline image store failed', ['error' => $e->getMessage()]);
            return null;
        }
    }

    /** @return array{html: string, uploaded: int, failed: int, failures: array} */
    public function rehostDataUriImages(string $html): array
    {
        $result = ['html' => $html, 'uploaded' => 0, 'failed' => 0, 'failures' => []];
        if (stripos($html, 'data:image/') === false) {
            return $result;
        }
        $out = '';
        $copy = 0;
        $stored = []; // md5 => address or null
        $length = strlen($html);
        while (($p = stripos($html, 'data:image/', $copy)) !== false) {
            $end = $p;
            while ($end < $length && strpos("\"'> \t\r\n", $html[$end]) === false) {
                $end++;
            }
            $uri = substr($html, $p, $end - $p);
            $before = $p >= 5 ? substr($html, $p - 5, 5) : '';
            $isSource = strlen($before) === 5 && strtolower(substr($before, 0, 4)) === 'src='
                && ($before[4] === '"' || $before[4] === "'")
                && strpos(substr($uri, 0, 80), ';base64,') !== false;
            if (!$isSource) {
                $out .= substr($html, $copy, $end - $copy);
                $copy = $end;
                continue;
            }
            $key = md5($uri);
            if (!array_key_exists($key, $stored)) {
                $stored[$key] = $this->storeDataUri($uri);
                if ($stored[$key] !== null) {
                    $result['uploaded']++;
                } else {
                    $result['failures'][] = ['url' => substr($uri, 0, 40) . '…', 'reason' => 'invalid or unstorable image data'];
                }
            }
            if ($stored[$key] !== null) {
                $out .= substr($html, $copy, $p - $copy) . $stored[$key];
                $copy = $end;
                continue;
            }
            $tagStart = strrpos(substr($html, $copy, $p - $copy), '<img');
            $tagEnd = strpos($html, '>', $end);
            if ($tagStart !== false && $tagEnd !== false) {
                $out .= substr($html, $copy, $tagStart);
                $copy = $tagEnd + 1;
            } else {
                $out .= substr($html, $copy, $p - $copy);
                $copy = $end;
            }
        }
        $out .= substr($html, $copy);
        $result['html'] = $out;
        $result['failed'] = count($result['failures']);
        return $result;
    }

    public function rehostOne(string $url): ?string
    {
        try {
            $target = self::publicTarget($url);
            if ($target === null) {
                Log::warning('[quorvane] image download refused', ['url' => $url]);
                return null;
            }
            $answer = null;
            for ($attempt = 1; $attempt <= 3; $attempt++) {
                $answer = HttpRequest::send('GET', $url, [], null, 30, [$target], self::MAX_DOWNLOAD_BYTES);
                if ($answer['status'] >= 200 && $answer['status'] < 300) {
                    break;
                }
                if ($answer['error'] === 'too large') {
                    break;
                }
                if ($attempt < 3) {
                    usleep(1000 * 1000);
                }
            }
            if ($answer['status'] < 200 || $answer['status'] >= 300) {
                Log::warning('[quorvane] image download non-2xx', ['url' => $url, 'status' => $answer['status']]);
                return null;
            }
            $bytes = $answer['body'];
            if ($bytes === '') {
                return null;
            }
            $actual = self::rasterType($bytes);
            if ($actual === null) {
                return null;
            }
            $extension = $actual;
            $pathExtension = strtolower(pathinfo((string) parse_url($url, PHP_URL_PATH), PATHINFO_EXTENSION));
            if ($pathExtension === 'jpeg' && $actual === 'jpg') {
                $extension = 'jpeg';
            }
        } catch (Throwable $e) {
            Log::warning('[quorvane] image download threw', ['url' => $url, 'error' => $e->getMessage()]);
            return null;
        }
        try {
            return $this->storeBytes($bytes, $extension);
        } catch (Throwable $e) {
            Log::warning('[quorvane] image store failed', ['url' => $url, 'error' => $e->getMessage()]);
            return null;
        }
    }

    /** @return array{html: string, uploaded: int, failed: int, failures: array} */
    public function rehostBodyImages(string $html, string $localHost): array
    {
        $first = $this->rehostDataUriImages($html);
        $html = $first['html'];
        preg_match_all('#<img\b[^>]*?\bsrc\s*=\s*("([^"]*)"|\'([^\']*)\')#i', $html, $matches, PREG_SET_ORDER);
        $urls = [];
        foreach ($matches as $m) {
            $src = ($m[2] ?? '') !== '' ? $m[2] : ($m[3] ?? '');
            $host = parse_url($src, PHP_URL_HOST);
            $scheme = strtolower((string) parse_url($src, PHP_URL_SCHEME));
            if (!$host || $host === $localHost || !in_array($scheme, ['http', 'https'], true)) {
                continue;
            }
            if (!in_array($src, $urls, true)) {
                $urls[] = $src;
            }
        }
        if (!$urls) {
            return $first;
        }
        $map = [];
        $failures = [];
        foreach ($urls as $url) {
            $new = $this->rehostOne($url);
            if ($new !== null) {
                $map[$url] = $new;
            } else {
                $failures[] = ['url' => $url, 'reason' => 'download or store failed'];
            }
        }
        foreach ($map as $old => $new) {
            $html = str_replace($old, $new, $html);
        }
        if ($map) {
            $news = array_values($map);
            $html = preg_replace_callback('#<img\b[^>]*>#i', function ($tag) use ($news) {
                if (!preg_match('#\bsrc\s*=\s*("([^"]*)"|\'([^\']*)\')#i', $tag[0], $s)) {
                    return $tag[0];
                }
                $src = ($s[2] ?? '') !== '' ? $s[2] : ($s[3] ?? '');
                if (!in_array($src, $news, true)) {
                    return $tag[0];
                }
                return preg_replace('#\s+(srcset|sizes)\s*=\s*("[^"]*"|\'[^\']*\')#i', '', $tag[0]);
            }, $html);
        }
        $all = array_merge($first['failures'], $failures);
        return ['html' => $html, 'uploaded' => $first['uploaded'] + count($map), 'failed' => count($all), 'failures' => $all];
    }

    /** The raster format the bytes hold (jpg, png, gif, webp, avif), or null. */
    public static function rasterType(string $bytes): ?string
    {
        if (strncmp($bytes, "\xFF\xD8\xFF", 3) === 0) {
            return 'jpg';
        }
        if (strncmp($bytes, "\x89PNG\r\n\x1A\n", 8) === 0) {
            return 'png';
        }
        if (strncmp($bytes, 'GIF87a', 6) === 0 || strncmp($bytes, 'GIF89a', 6) === 0) {
            return 'gif';
        }
        if (strncmp($bytes, 'RIFF', 4) === 0 && substr($bytes, 8, 4) === 'WEBP') {
            return 'webp';
        }
        if (substr($bytes, 4, 4) === 'ftyp' && in_array(substr($bytes, 8, 4), ['avif', 'avis'], true)) {
            return 'avif';
        }
        return null;
    }

    /**
     * The curl pin "host:port:address" for a public http(s) address, or null when the scheme is
     * another, the host does not resolve, or any of its addresses is not public.
     */
    public static function publicTarget(string $url): ?string
    {
        $parts = parse_url($url);
        $scheme = strtolower($parts['scheme'] ?? '');
        $host = $parts['host'] ?? '';
        if (!in_array($scheme, ['http', 'https'], true) || $host === '') {
            return null;
        }
        $port = (int) ($parts['port'] ?? ($scheme === 'https' ? 443 : 80));
        $bare = trim($host, '[]');
        if (filter_var($bare, FILTER_VALIDATE_IP)) {
            $addresses = [$bare];
        } else {
            $addresses = [];
            foreach (@dns_get_record($bare, DNS_A | DNS_AAAA) ?: [] as $record) {
                $addresses[] = $record['ip'] ?? $record['ipv6'] ?? null;
            }
            if (!$addresses) {
                $addresses = @gethostbynamel($bare) ?: [];
            }
            $addresses = array_values(array_filter($addresses));
        }
        if (!$addresses) {
            return null;
        }
        foreach ($addresses as $address) {
            $public = filter_var($address, FILTER_VALIDATE_IP, FILTER_FLAG_NO_PRIV_RANGE | FILTER_FLAG_NO_RES_RANGE);
            // Ranges the filter lets through on some PHP versions: shared address space,
            // IPv4-mapped IPv6, unique-local and link-local IPv6.
            if ($public === false || preg_match('/^(100\.(6[4-9]|[7-9]\d|1[01]\d|12[0-7])\.|::ffff:|f[cd]|fe[89ab])/i', $address)) {
                return null;
            }
        }
        $pinned = str_contains($addresses[0], ':') ? '[' . $addresses[0] . ']' : $addresses[0];
        return $bare . ':' . $port . ':' . $pinned;
    }

    /**
     * Stores the bytes under a name made of their SHA-256, so that the same picture sent again
     * (an article published once more) finds its file and adds no copy; the public address.
     */
    private function storeBytes(string $bytes, string $extension): string
    {
        $path = $this->hashPath($bytes, $extension);
        $disk = Storage::disk($this->disk);
        if (!$disk->exists($path) && !$disk->put($path, $bytes)) {
            throw new \RuntimeException('the disk refused the write');
        }
        return $disk->url($path);
    }

    private function hashPath(string $bytes, string $extension): string
    {
        $hash = hash('sha256', $bytes);
        return ($this->prefix === '' ? '' : $this->prefix . '/') . substr($hash, 0, 2) . '/'
            . $hash . '.' . $extension;
    }
}

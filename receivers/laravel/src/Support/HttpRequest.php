<?php

namespace Quorvane\InternalLinker\Support;

/**
 * One HTTP request through PHP's curl extension. The package keeps its outbound calls here so
 * that picture downloads can pin the address they checked and stop at a size cap.
 */
class HttpRequest
{
    /**
     * @param array<string,string> $headers
     * @param string[] $resolve curl "host:port:address" entries that pin name resolution
     * @return array{status: int, body: string, content_type: string, error: string}
     */
    public static function send(string $method, string $url, array $headers = [], ?string $body = null,
                                int $timeout = 20, array $resolve = [], int $maxBytes = 0): array
    {
        $handle = curl_init($url);
        $received = '';
        $tooLarge = false;
        $lines = [];
        foreach ($headers as $name => $value) {
            $lines[] = $name . ': ' . $value;
        }
        curl_setopt_array($handle, [
            CURLOPT_CUSTOMREQUEST => $method,
            CURLOPT_HTTPHEADER => $lines,
            CURLOPT_TIMEOUT => $timeout,
            CURLOPT_CONNECTTIMEOUT => min($timeout, 10),
            CURLOPT_FOLLOWLOCATION => false,
            CURLOPT_PROTOCOLS => CURLPROTO_HTTP | CURLPROTO_HTTPS,
            CURLOPT_WRITEFUNCTION => function ($h, $chunk) use (&$received, &$tooLarge, $maxBytes) {
                if ($maxBytes > 0 && strlen($received) + strlen($chunk) > $maxBytes) {
                    $tooLarge = true;
                    return 0; // aborts the transfer
                }
                $received .= $chunk;
                return strlen($chunk);
            },
        ]);
        if ($resolve) {
            curl_setopt($handle, CURLOPT_RESOLVE, $resolve);
        }
        if ($body !== null) {
            curl_setopt($handle, CURLOPT_POSTFIELDS, $body);
        }
        $ok = curl_exec($handle);
        $result = [
            'status' => $ok === false ? 0 : (int) curl_getinfo($handle, CURLINFO_RESPONSE_CODE),
            'body' => $received,
            'content_type' => (string) curl_getinfo($handle, CURLINFO_CONTENT_TYPE),
            'error' => $ok === false ? ($tooLarge ? 'too large' : curl_error($handle)) : '',
        ];
        curl_close($handle);
        return $result;
    }
}

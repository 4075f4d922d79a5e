<?php

namespace Quorvane\InternalLinker\Support;

/** The hosted-queue link file: site token, queue address and the last pull's status. */
class QueueState
{
    public function path(): string
    {
        $configured = config('quorvane.queue.state_path');
        if (is_string($configured) && $configured !== '') {
            return $configured;
        }
        return storage_path('app/quorvane/queue.json');
    }

    public function token(): string
    {
        $file = $this->read();
        if (array_key_exists('site_token', $file) && $file['site_token'] !== null) {
            return self::cleanToken($file['site_token']);
        }
        return self::cleanToken(config('quorvane.queue.site_token'));
    }

    public function isLinked(): bool
    {
        return $this->token() !== '';
    }

    public function baseUrl(): string
    {
        $file = $this->read();
        $url = (is_string($file['queue_url'] ?? null) && $file['queue_url'] !== '')
            ? $file['queue_url'] : (string) config('quorvane.queue.base_url', '');
        return rtrim($url, '/');
    }

    public function link(string $token, string $url): void
    {
        $this->write(['site_token' => $token, 'queue_url' => $url]);
    }

    public function unlink(): void
    {
        if (is_file($this->path())) {
            @unlink($this->path());
        }
    }

    public function recordStatus(array $status): void
    {
        $file = $this->read();
        if (!array_key_exists('site_token', $file) && self::cleanToken(config('quorvane.queue.site_token')) === '') {
            return;
        }
        $file['last_pull'] = $status;
        $this->write($file);
    }

    public function lastPull(): array
    {
        $last = $this->read()['last_pull'] ?? [];
        return is_array($last) ? $last : [];
    }

    public static function cleanToken($value): string
    {
        if (!is_string($value)) {
            return '';
        }
        $value = trim($value);
        return preg_match('#^[A-Za-z0-9._~+/=-]{16,512}$#', $value) ? $value : '';
    }

    public static function cleanUrl($value): string
    {
        if (!is_string($value)) {
            return '';
        }
        $value = trim($value);
        if (filter_var($value, FILTER_VALIDATE_URL) === false) {
            return '';
        }
        $scheme = strtolower((string) parse_url($value, PHP_URL_SCHEME));
        $host = strtolower((string) parse_url($value, PHP_URL_HOST));
        if ($host === '') {
            return '';
        }
        $local = in_array($host, ['localhost', '127.0.0.1', '[::1]'], true);
        if ($scheme !== 'https' && !($scheme === 'http' && $local)) {
            return '';
        }
        return rtrim($value, '/');
    }

    private function read(): array
    {
        $path = $this->path();
        if (!is_file($path)) {
            return [];
        }
        $data = json_decode((string) @file_get_contents($path), true);
        return (is_array($data) && !array_is_list($data)) ? $data : [];
    }

    private function write(array $data): void
    {
        $path = $this->path();
        $dir = dirname($path);
        if (!is_dir($dir)) {
            @mkdir($dir, 0775, true);
        }
        // Created owner-only before the token goes in, so it is never readable by others.
        $old = umask(0077);
        try {
            file_put_contents($path, json_encode($data, JSON_UNESCAPED_SLASHES), LOCK_EX);
        } finally {
            umask($old);
        }
        @chmod($path, 0600);
    }
}

<?php

namespace Quorvane\InternalLinker\Http\Middleware;

use Closure;
use Illuminate\Cache\ArrayStore;
use Illuminate\Cache\NullStore;
use Illuminate\Http\Request;
use Illuminate\Support\Facades\Cache;

/**
 * Every route of the package takes only a signed, recent request that was not received before:
 * `X-Quorvane-Timestamp` holds the send time (Unix seconds), `X-Quorvane-Nonce` a value new for
 * each request (16 to 64 letters, digits, "-" or "_", so that two requests with one body in one
 * second differ) and `X-Quorvane-Signature` the lowercase hex HMAC-SHA256 of
 * "{timestamp}.{nonce}.{raw body}" with the ingest secret. A request whose
 * time stamp is more than five minutes from this site's clock is refused, and each signature is
 * taken once: it is kept in the application's cache for ten minutes, longer than any time stamp
 * stays acceptable. The secret itself in a header no longer lets a request in, as it would let a
 * recorded request be sent again.
 *
 * Every refusal carries a `code` beside its sentence, so that the app can tell the owner in the
 * owner's language what to change.
 */
class VerifyQuorvaneSecret
{
    public const MAX_SKEW_SECONDS = 300;
    public const SEEN_SECONDS = 600;

    public const STALE = "The request's time stamp is missing or more than 5 minutes from this site's clock; check the clocks of both computers.";
    public const REPLAYED = 'This request was already received once and is refused.';
    public const BAD_SIGNATURE = 'Invalid or missing secret.';
    // A request with none of the three headers comes from an app that predates signed requests
    // (it sends the secret itself); telling its owner to check clocks would send them the wrong way.
    public const UNSIGNED = 'This request carries no time stamp and no signature, so it was refused: it comes from a Quorvane app older than this package, which takes only signed requests. Update the Quorvane app to version ' . self::APP_VERSION_NEEDED . ' or newer.';
    public const APP_VERSION_NEEDED = '0.1.31';
    public const NO_LASTING_CACHE = 'This site\'s cache keeps nothing from one request to the next (the array or null store), so a request sent again could not be told from a new one. Set a cache store such as file, database or redis.';

    public function handle(Request $request, Closure $next)
    {
        $secret = (string) config('quorvane.ingest_secret', '');
        if ($secret === '') {
            return response()->json(['ok' => false, 'code' => 'ingest_disabled', 'error' => 'QUORVANE_INGEST_SECRET not set — ingest disabled.'], 503);
        }
        // Without a cache that outlives the request every replay would look new.
        $store = Cache::getStore();
        if ($store instanceof ArrayStore || $store instanceof NullStore) {
            return response()->json(['ok' => false, 'code' => 'cache_not_lasting', 'error' => self::NO_LASTING_CACHE], 503);
        }
        $timestamp = trim((string) $request->header('X-Quorvane-Timestamp', ''));
        $nonce = trim((string) $request->header('X-Quorvane-Nonce', ''));
        $presented = strtolower(trim((string) $request->header('X-Quorvane-Signature', '')));
        if ($timestamp === '' && $nonce === '' && $presented === '') {
            return self::refuse('unsigned_request', self::UNSIGNED);
        }
        if (!self::isFresh($timestamp)) {
            // The site's own time, so that the app can say which clock is off and by how much.
            return self::refuse('stale_request', self::STALE, ['site_time' => time()]);
        }
        $expected = hash_hmac('sha256', $timestamp . '.' . $nonce . '.' . $request->getContent(), $secret);
        if (preg_match('/^[A-Za-z0-9_-]{16,64}$/', $nonce) !== 1 || !hash_equals($expected, $presented)) {
            return self::refuse('bad_signature', self::BAD_SIGNATURE);
        }
        // The cache's add is atomic in the stores that have one (file, database, redis,
        // memcached): of two identical requests at the same moment one gets in.
        if (!Cache::add('quorvane:seen-signature:' . $expected, 1, self::SEEN_SECONDS)) {
            return self::refuse('replayed_request', self::REPLAYED);
        }
        return $next($request);
    }

    /** Whether the header is a Unix time in decimal digits within five minutes of now. */
    private static function isFresh(string $timestamp): bool
    {
        if ($timestamp === '' || strlen($timestamp) > 12 || !ctype_digit($timestamp)) {
            return false;
        }
        return abs(time() - (int) $timestamp) <= self::MAX_SKEW_SECONDS;
    }

    private static function refuse(string $code, string $why, array $more = [])
    {
        return response()->json(['ok' => false, 'code' => $code, 'error' => $why] + $more, 401);
    }
}

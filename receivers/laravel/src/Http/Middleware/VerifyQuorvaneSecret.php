<?php

namespace Quorvane\InternalLinker\Http\Middleware;

use Closure;
use Illuminate\Http\Request;

class VerifyQuorvaneSecret
{
    public function handle(Request $request, Closure $next)
    {
        $secret = (string) config('quorvane.ingest_secret', '');
        if ($secret === '') {
            return response()->json(['ok' => false, 'error' => 'QUORVANE_INGEST_SECRET not set — ingest disabled.'], 503);
        }
        $presented = (string) $request->header('X-Quorvane-Secret', '');
        if ($presented === '') {
            $presented = (string) preg_replace('/^bearer\s*/i', '', (string) $request->header('Authorization', ''));
        }
        if (!hash_equals($secret, $presented)) {
            return response()->json(['ok' => false, 'error' => 'Invalid or missing secret.'], 401);
        }
        return $next($request);
    }
}

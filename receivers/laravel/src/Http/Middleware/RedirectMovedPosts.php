<?php

namespace Quorvane\InternalLinker\Http\Middleware;

use Closure;
use Illuminate\Http\Request;
use Quorvane\InternalLinker\Models\BlogPost;
use Quorvane\InternalLinker\Models\PostRedirect;
use Throwable;

/**
 * A page that is not found at an address a post had before its slug or category changed
 * answers with a permanent redirect to the post's address now. Only a 404 is looked at, so
 * the application's own pages always win.
 */
class RedirectMovedPosts
{
    public function handle(Request $request, Closure $next)
    {
        $response = $next($request);
        if ($response->getStatusCode() !== 404 || !in_array($request->getMethod(), ['GET', 'HEAD'], true)) {
            return $response;
        }
        $path = '/' . trim($request->getPathInfo(), '/');
        if (strlen($path) > 400) {
            return $response;
        }
        try {
            $moved = PostRedirect::query()->where('path', $path)->orderByDesc('id')->first();
            if (!$moved) {
                return $response;
            }
            $class = (string) config('quorvane.models.post', BlogPost::class);
            $post = $class::query()->find($moved->post_id);
            if (!$post) {
                return $response;
            }
            $target = $post->getPermalink();
            if (PostRedirect::pathOf($target) === $path) {
                return $response;
            }
            $query = $request->getQueryString();
            return redirect()->to($target . ($query ? '?' . $query : ''), 301);
        } catch (Throwable $e) {
            // Before the package's migrations ran the table is missing: the 404 stands.
            return $response;
        }
    }
}

<?php
namespace App\Providers;

use Illuminate\Support\Facades\Route;
use Illuminate\Support\ServiceProvider;
use Quorvane\InternalLinker\Models\BlogPost;

// The site's own blog pages, as a host application answers the posts' addresses.
class BlogPagesProvider extends ServiceProvider
{
    public function boot(): void
    {
        $page = function (string $slug, ?string $category = null) {
            $post = BlogPost::query()->where('slug', $slug)->where('published', true)->first();
            if (!$post || $post->category?->slug !== $category) {
                abort(404);
            }
            return response('<!doctype html><html><head><title>' . e($post->title) . '</title></head><body><article><h1>'
                . e($post->title) . '</h1>' . $post->body . '</article></body></html>');
        };
        Route::get('blog/{category}/{slug}', fn (string $category, string $slug) => $page($slug, $category));
        Route::get('blog/{slug}', fn (string $slug) => $page($slug));
    }
}

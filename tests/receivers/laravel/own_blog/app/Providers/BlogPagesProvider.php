<?php
namespace App\Providers;

use App\Models\Post;
use Illuminate\Support\Facades\Route;
use Illuminate\Support\ServiceProvider;
use Quorvane\InternalLinker\Models\BlogPost;

// A host application with a blog of its own at /blog/{slug}: its own posts come first there,
// then the package's posts that have an address of that form; the package's posts under /news
// as its README shows.
class BlogPagesProvider extends ServiceProvider
{
    public function boot(): void
    {
        $show = fn (string $title, string $html) => response('<!doctype html><html><head><title>' . e($title)
            . '</title></head><body><article><h1>' . e($title) . '</h1>' . $html . '</article></body></html>');
        $package = function (string $slug, ?string $category) use ($show) {
            $post = BlogPost::query()->where('slug', $slug)->where('published', true)->first();
            if (!$post || $post->category?->slug !== $category || $post->getPermalink() !== url()->current()) {
                abort(404);
            }
            return $show($post->title, $post->body);
        };
        Route::get('blog/{slug}', function (string $slug) use ($show, $package) {
            $own = Post::query()->where('slug', $slug)->first();
            return $own ? $show($own->title, $own->content) : $package($slug, null);
        });
        Route::get('news/{category}/{slug}', fn (string $category, string $slug) => $package($slug, $category));
        Route::get('news/{slug}', fn (string $slug) => $package($slug, null));
    }
}

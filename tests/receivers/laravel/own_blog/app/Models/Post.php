<?php
namespace App\Models;

use Illuminate\Database\Eloquent\Model;
use Quorvane\InternalLinker\Concerns\HasArticleType;
use Quorvane\InternalLinker\Concerns\HasClusters;
use Quorvane\InternalLinker\Contracts\Linkable;

// The host application's own blog post, at /blog/{slug}.
class Post extends Model implements Linkable
{
    use HasArticleType;
    use HasClusters;

    protected $fillable = ['title', 'slug', 'content'];

    public function getTitle(): string
    {
        return (string) $this->title;
    }

    public function getContent(): string
    {
        return (string) $this->content;
    }

    public function setContent(string $content): void
    {
        $this->content = $content;
    }

    public function getPermalink(): string
    {
        return rtrim((string) config('app.url'), '/') . '/blog/' . $this->slug;
    }
}

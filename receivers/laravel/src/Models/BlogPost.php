<?php

namespace Quorvane\InternalLinker\Models;

use Illuminate\Database\Eloquent\Model;
use Illuminate\Database\Eloquent\Relations\BelongsTo;
use Quorvane\InternalLinker\Concerns\HasArticleType;
use Quorvane\InternalLinker\Concerns\HasClusters;
use Quorvane\InternalLinker\Contracts\BlogReceivable;

class BlogPost extends Model implements BlogReceivable
{
    use HasArticleType;
    use HasClusters;

    protected $table = 'qv_blog_posts';

    protected $fillable = [
        'title', 'slug', 'body', 'meta_title', 'meta_description', 'featured_image_url',
        'featured_image_alt', 'article_type', 'focus_keyword', 'secondary_keywords', 'tags',
        'faq_items', 'category_id', 'cluster_slug', 'author', 'published', 'published_at',
    ];

    protected $casts = [
        'secondary_keywords' => 'array',
        'tags' => 'array',
        'faq_items' => 'array',
        'published' => 'boolean',
        'published_at' => 'datetime',
    ];

    public function category(): BelongsTo
    {
        return $this->belongsTo(BlogCategory::class, 'category_id');
    }

    public function getTitle(): string
    {
        return (string) $this->title;
    }

    public function getContent(): string
    {
        return (string) $this->body;
    }

    public function setContent(string $content): void
    {
        $this->body = $content;
    }

    public function getPermalink(): string
    {
        $base = rtrim((string) config('app.url'), '/');
        $category = $this->category_id ? $this->category : null;
        if ($category) {
            return $base . '/blog/' . $category->slug . '/' . $this->slug;
        }
        return $base . '/blog/' . $this->slug;
    }

    public static function receiveIngest(array $payload, string $dedupeOn): array
    {
        $lookup = $payload[$dedupeOn] ?? null;
        if ($lookup !== null) {
            $existing = static::query()->where($dedupeOn, $lookup)->first();
            if ($existing) {
                $existing->fill($payload);
                $existing->save();
                return ['model' => $existing, 'created' => false];
            }
        }
        return ['model' => static::query()->create($payload), 'created' => true];
    }
}

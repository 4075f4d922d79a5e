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
        $category = $this->category_id ? $this->category : null;
        return self::addressOf((string) $this->slug, $category?->slug);
    }

    /**
     * The address the form `quorvane.permalink` gives a post of that slug and category: {APP_URL}
     * is the application's URL, {category} the category's slug, and without a category that part
     * of the path is left out ("/blog/{category}/{slug}" becomes "/blog/{slug}").
     */
    public static function addressOf(string $slug, ?string $category): string
    {
        $form = (string) config('quorvane.permalink', '{APP_URL}/blog/{category}/{slug}');
        if ($form === '') {
            $form = '{APP_URL}/blog/{category}/{slug}';
        }
        if ($category === null || $category === '') {
            $form = str_replace(['/{category}', '{category}/', '{category}'], '', $form);
        }
        return strtr($form, [
            '{APP_URL}' => rtrim((string) config('app.url'), '/'),
            '{category}' => rawurlencode((string) $category),
            '{slug}' => rawurlencode($slug),
        ]);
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

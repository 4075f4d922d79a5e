<?php

namespace Quorvane\InternalLinker\Models;

use Illuminate\Database\Eloquent\Model;

/** The app's article that a stored post holds. */
class PostArticle extends Model
{
    protected $table = 'qv_post_articles';

    protected $fillable = ['post_id', 'article_ref'];

    public static function ownerOf($postKey): ?string
    {
        $row = static::query()->where('post_id', (string) $postKey)->first();
        return $row ? (string) $row->article_ref : null;
    }

    public static function record($postKey, string $articleRef): void
    {
        static::query()->updateOrCreate(['post_id' => (string) $postKey], ['article_ref' => $articleRef]);
    }
}

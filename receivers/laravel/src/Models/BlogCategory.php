<?php

namespace Quorvane\InternalLinker\Models;

use Illuminate\Database\Eloquent\Model;
use Illuminate\Database\Eloquent\Relations\HasMany;
use Illuminate\Support\Str;

class BlogCategory extends Model
{
    protected $table = 'qv_blog_categories';

    protected $fillable = ['name', 'slug', 'description'];

    public function posts(): HasMany
    {
        return $this->hasMany(BlogPost::class, 'category_id');
    }

    public static function findOrCreateBySlug(string $slug, ?string $name = null): self
    {
        $slug = Str::slug($slug);
        $found = static::query()->where('slug', $slug)->first();
        if ($found) {
            return $found;
        }
        return static::query()->create([
            'slug' => $slug,
            'name' => ($name !== null && $name !== '') ? $name : Str::title(str_replace('-', ' ', $slug)),
        ]);
    }
}

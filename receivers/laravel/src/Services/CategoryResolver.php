<?php

namespace Quorvane\InternalLinker\Services;

use Illuminate\Support\Str;

class CategoryResolver
{
    /** @return array{category: \Illuminate\Database\Eloquent\Model, created: bool} */
    public function resolve(string $slug, ?string $title = null): array
    {
        $class = (string) config('quorvane.models.category', \Quorvane\InternalLinker\Models\BlogCategory::class);
        $slug = Str::slug($slug);
        $existing = $class::query()->where('slug', $slug)->first();
        if ($existing) {
            return ['category' => $existing, 'created' => false];
        }
        $name = ($title !== null && $title !== '') ? $title : Str::title(str_replace('-', ' ', $slug));
        return ['category' => $class::query()->create(['slug' => $slug, 'name' => $name]), 'created' => true];
    }
}

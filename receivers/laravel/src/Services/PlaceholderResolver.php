<?php

namespace Quorvane\InternalLinker\Services;

use Illuminate\Support\Str;
use Quorvane\InternalLinker\Models\BlogPost;

/** Turns "[INTERNAL_LINK:anchor|topic]" markers into links to posts the site already has. */
class PlaceholderResolver
{
    public const PATTERN = '/\[INTERNAL_LINK:([^|\]]+)\|([^\]]+)\]/';

    /** @return array{html: string, resolved: int, unresolved: int} */
    public function resolve(string $html): array
    {
        if ($html === '' || strpos($html, '[INTERNAL_LINK:') === false) {
            return ['html' => $html, 'resolved' => 0, 'unresolved' => 0];
        }
        $resolved = 0;
        $unresolved = 0;
        $html = preg_replace_callback(self::PATTERN, function ($m) use (&$resolved, &$unresolved) {
            $anchor = trim($m[1]);
            $target = $this->target(trim($m[2]));
            if ($target) {
                $resolved++;
                return sprintf('<a href="%s" data-qv-autolink="true">%s</a>', self::e($target->getPermalink()), self::e($anchor));
            }
            $unresolved++;
            return self::e($anchor);
        }, $html);
        return ['html' => $html, 'resolved' => $resolved, 'unresolved' => $unresolved];
    }

    private function target(string $topic): ?BlogPost
    {
        $needle = '%' . str_replace(['\\', '%', '_'], ['\\\\', '\\%', '\\_'], mb_strtolower($topic)) . '%';
        return BlogPost::query()->whereRaw("LOWER(title) LIKE ? ESCAPE '\\'", [$needle])->first()
            ?? BlogPost::query()->whereRaw("LOWER(focus_keyword) LIKE ? ESCAPE '\\'", [$needle])->first()
            ?? BlogPost::query()->where('slug', Str::slug($topic))->first();
    }

    public static function e(string $text): string
    {
        return htmlspecialchars($text, ENT_QUOTES | ENT_HTML5 | ENT_SUBSTITUTE, 'UTF-8');
    }
}

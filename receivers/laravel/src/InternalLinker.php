<?php

namespace Quorvane\InternalLinker;

use Illuminate\Support\Facades\DB;
use Illuminate\Support\Facades\Log;
use Quorvane\InternalLinker\Contracts\Linkable;
use Quorvane\InternalLinker\Models\Cluster;
use Quorvane\InternalLinker\Support\ExternalAnchorGuard;

/** Links the posts of one cluster to each other, never touching a source citation. */
class InternalLinker
{
    private AnchorBuilder $anchors;
    private ExternalAnchorGuard $guard;

    public function __construct(private array $config = [])
    {
        $this->anchors = new AnchorBuilder((array) ($config['stopwords'] ?? []));
        $host = parse_url((string) config('app.url'), PHP_URL_HOST);
        $this->guard = new ExternalAnchorGuard(is_string($host) ? $host : null);
    }

    /**
     * Adds links to the post and saves it; answers the number of links added. With $dry the
     * links are worked out and counted but nothing is saved or recorded.
     */
    public function linkPost($post, bool $dry = false): int
    {
        if (!$post instanceof Linkable || !method_exists($post, 'getPrimaryCluster')) {
            return 0;
        }
        $cluster = $post->getPrimaryCluster();
        if (!$cluster instanceof Cluster) {
            return 0;
        }
        $before = $post->getContent();
        $words = preg_match_all("/[\\p{L}][\\p{L}'\\-]*/u", strip_tags($before));
        $cap = (int) ($this->config['max_outgoing_links'] ?? 10);
        $budget = min(max(intdiv((int) $words, 300), 1), $cap);

        $targets = $cluster->posts()->get()->filter(fn ($p) => $p->getKey() != $post->getKey())->values();
        $incoming = DB::table('qv_cluster_links')->select('target_post_id', DB::raw('COUNT(*) as n'))
            ->groupBy('target_post_id')->pluck('n', 'target_post_id');
        $targets = $targets->sort(function ($a, $b) use ($incoming) {
            $na = (int) ($incoming[$a->getKey()] ?? 0);
            $nb = (int) ($incoming[$b->getKey()] ?? 0);
            return $na <=> $nb ?: $a->getKey() <=> $b->getKey();
        })->values();
        if (($this->config['always_link_to_pillar'] ?? true) && $post->getArticleType() !== 'pillar'
            && $cluster->pillar_post_id) {
            $pillar = $targets->first(fn ($p) => $p->getKey() == $cluster->pillar_post_id);
            if ($pillar) {
                $targets = collect([$pillar])->merge($targets->reject(fn ($p) => $p->getKey() == $pillar->getKey()))->values();
            }
        }

        $content = $before;
        $placed = [];
        foreach ($targets as $target) {
            if (count($placed) >= $budget) {
                break;
            }
            $linked = DB::table('qv_cluster_links')->where('source_post_id', $post->getKey())
                ->where('target_post_id', $target->getKey())->exists();
            $permalink = $target->getPermalink();
            if ($linked || ($permalink !== '' && strpos($content, $permalink) !== false)) {
                continue;
            }
            foreach ($this->anchors->candidates($target) as $phrase) {
                $next = $this->wrapFirst($content, $phrase, $permalink);
                if ($next !== null) {
                    $content = $next;
                    $placed[] = [$target->getKey(), $phrase];
                    break;
                }
            }
        }
        if (!$placed) {
            return 0;
        }
        if (!$this->guard->preserved($before, $content)) {
            Log::warning('[quorvane] Aborted link save on post ' . $post->getKey() . ' — external source anchor would have been lost.');
            return 0;
        }
        if ($dry) {
            return count($placed);
        }
        $post->setContent($content);
        $post->save();
        $now = now();
        foreach ($placed as [$targetKey, $phrase]) {
            DB::table('qv_cluster_links')->insertOrIgnore([
                'source_post_id' => $post->getKey(),
                'target_post_id' => $targetKey,
                'anchor' => mb_substr($phrase, 0, 190),
                'created_at' => $now,
                'updated_at' => $now,
            ]);
        }
        return count($placed);
    }

    /** @return array{processed: int, links_added: int} */
    public function distributeCluster(Cluster $cluster, bool $dry = false): array
    {
        $processed = 0;
        $links = 0;
        foreach ($cluster->posts()->get() as $post) {
            if (!$post instanceof Linkable) {
                continue;
            }
            $processed++;
            $links += $this->linkPost($post, $dry);
        }
        return ['processed' => $processed, 'links_added' => $links];
    }

    /** The content with the first whole-word, not-yet-linked occurrence of $phrase wrapped. */
    private function wrapFirst(string $content, string $phrase, string $permalink): ?string
    {
        $pattern = '/(?<![\p{L}\p{N}])' . preg_quote($phrase, '/') . '(?![\p{L}\p{N}])/iu';
        if (!preg_match_all($pattern, $content, $matches, PREG_OFFSET_CAPTURE)) {
            return null;
        }
        foreach ($matches[0] as [$text, $offset]) {
            if ($this->guard->isInsideAnchor($content, $offset)) {
                continue;
            }
            $link = sprintf('<a href="%s" data-qv-autolink="true">%s</a>',
                htmlspecialchars($permalink, ENT_QUOTES | ENT_HTML5, 'UTF-8'),
                htmlspecialchars($text, ENT_QUOTES | ENT_HTML5, 'UTF-8'));
            return substr($content, 0, $offset) . $link . substr($content, $offset + strlen($text));
        }
        return null;
    }
}

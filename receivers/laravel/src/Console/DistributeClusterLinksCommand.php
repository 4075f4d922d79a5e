<?php

namespace Quorvane\InternalLinker\Console;

use Illuminate\Console\Command;
use Quorvane\InternalLinker\Contracts\Linkable;
use Quorvane\InternalLinker\InternalLinker;
use Quorvane\InternalLinker\Models\BlogPost;
use Quorvane\InternalLinker\Models\Cluster;

class DistributeClusterLinksCommand extends Command
{
    protected $signature = 'quorvane:distribute {cluster? : Cluster id or slug} {--dry : Log what would change without writing}';

    protected $description = 'Re-run internal linking across every post in a cluster (or all clusters). External source anchors are preserved.';

    public function handle(InternalLinker $linker): int
    {
        $model = (string) config('quorvane.post_model', '');
        if (!class_exists($model)) {
            $this->error('The post model "' . $model . '" (QUORVANE_POST_MODEL) does not exist. Set QUORVANE_POST_MODEL '
                . 'to the model of the posts to link: for the posts the package stores itself that is '
                . BlogPost::class . '.' . self::cachedConfigurationNote());
            return self::FAILURE;
        }
        if (!is_subclass_of($model, Linkable::class) || !method_exists($model, 'getPrimaryCluster')) {
            $this->error('The post model ' . $model . ' (QUORVANE_POST_MODEL) cannot be linked: give it the traits '
                . 'HasArticleType and HasClusters and implement ' . Linkable::class . ' (see the README), or name '
                . BlogPost::class . ' for the posts the package stores itself.' . self::cachedConfigurationNote());
            return self::FAILURE;
        }
        if (!Cluster::query()->exists()) {
            $this->error('There are no clusters to link: your application fills the cluster tables. Add a row to '
                . 'qv_clusters for each cluster (name, slug, and the pillar\'s post id in pillar_post_id) and a '
                . 'row to cluster_post for each of its posts (cluster_id, post_id). Ingest records the cluster\'s '
                . 'slug on each post it stores, in cluster_slug.');
            return self::FAILURE;
        }
        $wanted = $this->argument('cluster');
        $query = Cluster::query();
        if ($wanted !== null) {
            is_numeric($wanted) ? $query->where('id', (int) $wanted) : $query->where('slug', $wanted);
        }
        $clusters = $query->get();
        if ($clusters->isEmpty()) {
            $this->error('No cluster has the id or slug "' . $wanted . '".');
            return self::FAILURE;
        }
        $dry = (bool) $this->option('dry');
        $processed = 0;
        $links = 0;
        foreach ($clusters as $cluster) {
            $this->line('Cluster [' . $cluster->slug . '] — ' . $cluster->name);
            $result = $linker->distributeCluster($cluster, $dry);
            $this->line('  processed ' . $result['processed'] . ' posts, added ' . $result['links_added'] . ' links.');
            if ($result['processed'] === 0) {
                $this->line('  This cluster has no posts yet: add a row to cluster_post (cluster_id ' . $cluster->id . ', post_id) for each of them.');
            }
            $processed += $result['processed'];
            $links += $result['links_added'];
        }
        $this->line('');
        $this->line('Done. ' . $processed . ' posts processed, ' . $links . ' new links inserted.');
        if ($dry) {
            $this->line('Dry run: nothing was written.');
        }
        return self::SUCCESS;
    }

    /**
     * With a cached configuration the application no longer reads .env, so a line the owner
     * added there does nothing until the cache is made again.
     */
    private static function cachedConfigurationNote(): string
    {
        if (!app()->configurationIsCached()) {
            return '';
        }
        return ' The configuration is cached (php artisan config:cache or optimize), so a change in .env counts only '
            . 'after php artisan config:cache (or optimize) runs again.';
    }
}

<?php

namespace Quorvane\InternalLinker\Console;

use Illuminate\Console\Command;
use Quorvane\InternalLinker\InternalLinker;
use Quorvane\InternalLinker\Models\Cluster;

class DistributeClusterLinksCommand extends Command
{
    protected $signature = 'quorvane:distribute {cluster? : Cluster id or slug} {--dry : Log what would change without writing}';

    protected $description = 'Re-run internal linking across every post in a cluster (or all clusters). External source anchors are preserved.';

    public function handle(InternalLinker $linker): int
    {
        $wanted = $this->argument('cluster');
        $query = Cluster::query();
        if ($wanted !== null) {
            is_numeric($wanted) ? $query->where('id', (int) $wanted) : $query->where('slug', $wanted);
        }
        $clusters = $query->get();
        if ($clusters->isEmpty()) {
            $this->error('No matching clusters.');
            return self::FAILURE;
        }
        $dry = (bool) $this->option('dry');
        $processed = 0;
        $links = 0;
        foreach ($clusters as $cluster) {
            $this->line('Cluster [' . $cluster->slug . '] — ' . $cluster->name);
            $result = $linker->distributeCluster($cluster, $dry);
            $this->line('  processed ' . $result['processed'] . ' posts, added ' . $result['links_added'] . ' links.');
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
}

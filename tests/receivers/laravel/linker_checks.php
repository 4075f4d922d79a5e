<?php
// linker_checks.php <app folder>: the internal linker over the package's own posts as the
// host's post model, `quorvane:distribute` with and without --dry, and the pull schedule.
require __DIR__ . '/lib.php';
use Illuminate\Support\Facades\Artisan;
use Illuminate\Support\Facades\DB;
use Quorvane\InternalLinker\InternalLinker;
use Quorvane\InternalLinker\Models\BlogPost;
use Quorvane\InternalLinker\Models\Cluster;
$app = boot_app($argv[1]);

// quorvane:distribute as an owner on the default set-up meets it, in a process of its own:
// what to set, then, with the line the guide gives in .env and the tables filled as the README
// shows, the cluster's posts linked.
function distribute(string $dir): array
{
    exec('php ' . escapeshellarg("$dir/artisan") . ' quorvane:distribute 2>&1', $out, $code);
    return [implode("\n", $out), $code];
}
$env = $argv[1] . '/.env';
$envBefore = (string) file_get_contents($env);
[$out, $code] = distribute($argv[1]);
check($code === 1 && str_contains($out, 'The post model "App\\Models\\Post" (QUORVANE_POST_MODEL) does not exist. Set QUORVANE_POST_MODEL to the model of the posts to link: for the posts the package stores itself that is Quorvane\\InternalLinker\\Models\\BlogPost.'), 'the default model that the host lacks is named, with the one to set', [$out, $code]);
$cachedNote = 'The configuration is cached (php artisan config:cache or optimize), so a change in .env counts only after php artisan config:cache (or optimize) runs again.';
check(!str_contains($out, $cachedNote), 'without a cached configuration nothing is said of one', $out);
// With the configuration cached, the line the owner adds to .env does nothing until the cache is
// made again: the command still names the model, and says why the line did not count.
exec('php ' . escapeshellarg($argv[1] . '/artisan') . ' config:cache 2>&1', $cacheOut, $cacheCode);
check($cacheCode === 0, 'the configuration is cached', $cacheOut);
file_put_contents($env, $envBefore . "QUORVANE_POST_MODEL='Quorvane\\InternalLinker\\Models\\BlogPost'\n");
[$out, $code] = distribute($argv[1]);
exec('php ' . escapeshellarg($argv[1] . '/artisan') . ' config:clear 2>&1');
file_put_contents($env, $envBefore);
check($code === 1 && str_contains($out, '(QUORVANE_POST_MODEL) does not exist') && str_contains($out, $cachedNote), 'with a cached configuration the command says that .env counts only after the cache is made again', [$out, $code]);
$ingester = app(Quorvane\InternalLinker\Services\ArticleIngester::class);
$clusterPosts = [];
foreach (['Trail running guide' => 'pillar', 'Trail shoes for mud' => 'cluster', 'Trail running poles' => 'cluster', 'Trail running in winter' => 'cluster'] as $title => $type) {
    $focus = strtolower($title);
    $result = $ingester->ingest(['title' => $title, 'body' => '<p>' . implode(' and ', ['trail running guide', 'trail shoes for mud', 'trail running poles', 'trail running in winter']) . ' all matter.</p>',
        'cluster' => 'trail-running', 'article_type' => $type, 'focus_keyword' => $focus]);
    $clusterPosts[] = $result['model'];
}
file_put_contents($env, $envBefore . "QUORVANE_POST_MODEL='Quorvane\\InternalLinker\\Models\\BlogPost'\n");
[$out, $code] = distribute($argv[1]);
check($code === 1 && str_contains($out, 'There are no clusters to link: your application fills the cluster tables. Add a row to qv_clusters'), 'with the model set and empty tables, what to fill is said', [$out, $code]);
// The tables filled as the README shows, from the slug ingest recorded.
DB::table('qv_clusters')->insert(['name' => 'Trail running', 'slug' => 'trail-running', 'pillar_post_id' => $clusterPosts[0]->id, 'created_at' => now(), 'updated_at' => now()]);
DB::statement("INSERT INTO cluster_post (cluster_id, post_id, created_at, updated_at) SELECT c.id, p.id, datetime('now'), datetime('now') FROM qv_blog_posts p JOIN qv_clusters c ON c.slug = p.cluster_slug");
[$out, $code] = distribute($argv[1]);
file_put_contents($env, $envBefore);
check($code === 0 && str_contains($out, 'Cluster [trail-running] — Trail running') && str_contains($out, 'processed 4 posts'), 'the cluster is processed', $out);
$linked = DB::table('qv_cluster_links')->whereIn('source_post_id', array_map(fn ($p) => $p->id, $clusterPosts))->count();
check($linked >= 4 && preg_match('/Done\. 4 posts processed, (\d+) new links inserted\./', $out, $m) === 1 && (int) $m[1] === $linked, 'the cluster\'s posts are linked to each other, as the command says', [$out, $linked]);
$pillarLink = '<a href="' . $clusterPosts[0]->getPermalink() . '" data-qv-autolink="true">';
check(str_contains((string) BlogPost::query()->find($clusterPosts[1]->id)->body, $pillarLink), 'a cluster post links to its pillar');
DB::table('qv_cluster_links')->delete();

config(['quorvane.post_model' => BlogPost::class]);


$linker = app(InternalLinker::class);
$n = 0;
function post(string $title, string $body, ?string $focus = null, ?string $type = null): BlogPost
{
    global $n;
    $n++;
    return BlogPost::query()->create(['title' => $title, 'slug' => "linker-$n", 'body' => $body, 'focus_keyword' => $focus, 'article_type' => $type, 'published' => true]);
}
function cluster(string $slug, array $posts, ?BlogPost $pillar = null): Cluster
{
    $c = Cluster::query()->create(['name' => ucfirst($slug), 'slug' => $slug, 'pillar_post_id' => $pillar?->id]);
    $c->posts()->attach(array_map(fn ($p) => $p->id, $posts));
    return $c;
}
$links = fn (BlogPost $p) => DB::table('qv_cluster_links')->where('source_post_id', $p->id)->orderBy('id')->pluck('target_post_id')->all();

// The budget: words / 300, at least 1, at most 10.
foreach ([[299, 1], [600, 2], [3000, 10], [6000, 10]] as [$words, $expected]) {
    $targets = [];
    $keywords = [];
    for ($i = 1; $i <= 12; $i++) {
        $keywords[] = "kw{$words}x{$i}";
        $targets[] = post("Target $i of $words", '<p>target</p>', "kw{$words}x{$i}");
    }
    $source = post("Source $words", '<p>' . implode(' ', $keywords) . ' ' . str_repeat('lorem ', $words - 12) . '</p>');
    cluster("budget-$words", array_merge([$source], $targets));
    check($linker->linkPost($source) === $expected, "$words words get $expected links", count($links($source)));
}

// Ranking: the pillar first, then fewer incoming links; the pillar itself tries A before B.
$p = post('Pillar running guide', '<p>x</p>', 'pillar topic');
$b = post('Post B', '<p>x</p>', 'bravo topic');
$a = post('Post A', '<p>x</p>', 'alpha topic');
foreach ([9001, 9002] as $other) {
    DB::table('qv_cluster_links')->insert(['source_post_id' => $other, 'target_post_id' => $b->id, 'anchor' => 'x']);
}
$text = '<p>bravo topic, alpha topic and pillar topic.</p>';
$x = post('Post X', $text);
$y = post('Post Y', $text);
$pillarText = '<p>bravo topic then alpha topic.</p>';
$p->update(['body' => $pillarText, 'article_type' => 'pillar']);
$c = cluster('ranking', [$p, $b, $a, $x, $y], $p);
check($linker->linkPost($x) === 1 && $links($x) === [$p->id], 'a budget of one goes to the pillar', $links($x));
config(['quorvane.max_outgoing_links' => 10]);
$y->update(['body' => $text . str_repeat(' word', 900)]);
check($linker->linkPost($y) === 3 && $links($y) === [$p->id, $a->id, $b->id], 'pillar, then A (no incoming), then B (two)', $links($y));
check($linker->linkPost($p->fresh()) === 1 && $links($p) === [$a->id], 'the pillar tries A before B', $links($p));
check($linker->linkPost($y->fresh()) === 0, 'a second run adds nothing');
check(str_contains($y->fresh()->body, '<a href="' . $p->getPermalink() . '" data-qv-autolink="true">pillar topic</a>'), 'the inserted link', $y->fresh()->body);

// Existing links: a phrase only inside one is not used; a later free occurrence is.
$t = post('Target shoes', '<p>x</p>', 'trail shoes');
$inside = '<p><a href="https://ext.example/a" rel="noopener">trail shoes</a> and later trail shoes again.</p>';
$s = post('Inside test', $inside);
cluster('inside', [$s, $t]);
check($linker->linkPost($s) === 1, 'the free occurrence is linked');
$body = $s->fresh()->body;
check(str_contains($body, '<a href="https://ext.example/a" rel="noopener">trail shoes</a> and later <a href="'), 'only the occurrence outside the citation', $body);

// A citation whose tag name is followed by a line break: wrapping inside it would change the
// citation, so nothing is saved or recorded.
$t2 = post('Target study', '<p>x</p>', 'gait study');
$cited = "<p>See <a\nhref=\"https://research.example/s\" rel=\"external\">the gait study</a> for more.</p>";
$s2 = post('Citation test', $cited);
cluster('citation', [$s2, $t2]);
$log = $argv[1] . '/storage/logs/laravel.log';
$logBefore = is_file($log) ? (string) file_get_contents($log) : '';
check($linker->linkPost($s2) === 0, 'the citation-losing save is refused');
check($s2->fresh()->body === $cited && $links($s2) === [], 'the post is unchanged and nothing recorded');
$logAfter = substr((string) file_get_contents($log), strlen($logBefore));
check(str_contains($logAfter, "[quorvane] Aborted link save on post {$s2->id} — external source anchor would have been lost."), 'the warning is logged', $logAfter);

// quorvane:distribute: --dry counts but writes nothing; a cluster by id or slug; none found.
$d1 = post('Dry one', '<p>x</p>', 'dry alpha');
$d2 = post('Dry two', '<p>dry alpha is here</p>', 'dry beta');
$dc = cluster('dry-run', [$d1, $d2]);
$rows = DB::table('qv_cluster_links')->count();
$code = Artisan::call('quorvane:distribute', ['cluster' => 'dry-run', '--dry' => true]);
$output = Artisan::output();
check($code === 0 && str_contains($output, 'Cluster [dry-run] — Dry-run') && str_contains($output, 'processed 2 posts, added 1 links.'), 'the dry run reports the link', $output);
check($d2->fresh()->body === '<p>dry alpha is here</p>' && DB::table('qv_cluster_links')->count() === $rows, '--dry writes nothing');
$code = Artisan::call('quorvane:distribute', ['cluster' => (string) $dc->id]);
check($code === 0 && str_contains(Artisan::output(), "Done. 2 posts processed, 1 new links inserted."), 'by id, for real');
check(str_contains($d2->fresh()->body, 'data-qv-autolink="true">dry alpha</a>'), 'the real run writes');
$code = Artisan::call('quorvane:distribute', ['cluster' => 'no-such-cluster']);
check($code === 1 && str_contains(Artisan::output(), 'No cluster has the id or slug "no-such-cluster".'), 'an unknown slug fails', Artisan::output());

// The scheduled pull: every ten minutes, no overlap, a lock that expires after 15 minutes.
$events = array_values(array_filter(app(Illuminate\Console\Scheduling\Schedule::class)->events(), fn ($e) => str_contains((string) $e->command, 'quorvane:pull-queue')));
check(count($events) === 1, 'one scheduled pull');
check($events[0]->expression === '*/10 * * * *' && $events[0]->withoutOverlapping === true && $events[0]->expiresAt === 15, 'every 10 minutes, without overlapping, lock for 15 minutes', [$events[0]->expression, $events[0]->expiresAt]);
finish('internal linker');

<?php

namespace Quorvane\InternalLinker;

use Illuminate\Console\Scheduling\Schedule;
use Illuminate\Contracts\Http\Kernel as HttpKernel;
use Illuminate\Support\ServiceProvider;
use Quorvane\InternalLinker\Console\DistributeClusterLinksCommand;
use Quorvane\InternalLinker\Console\PullQueueCommand;
use Quorvane\InternalLinker\Http\Middleware\RedirectMovedPosts;

class QuorvaneServiceProvider extends ServiceProvider
{
    // Minutes after which a pull that never finished stops blocking the next one. A pull takes
    // at most about two minutes (90 s budget plus one last request), so a crashed run blocks
    // the schedule for one or two slots, not for the framework's default of a day.
    public const PULL_LOCK_MINUTES = 15;

    public function register(): void
    {
        $this->mergeConfigFrom(__DIR__ . '/../config/quorvane.php', 'quorvane');
        $this->app->singleton(InternalLinker::class, function ($app) {
            return new InternalLinker($app['config']->get('quorvane', []));
        });
    }

    public function boot(): void
    {
        $this->loadMigrationsFrom(__DIR__ . '/../database/migrations');
        $this->loadRoutesFrom(__DIR__ . '/../routes/ingest.php');
        // The old address of a post whose slug changed keeps answering, with a redirect.
        $this->callAfterResolving(HttpKernel::class, function ($kernel) {
            if (method_exists($kernel, 'pushMiddleware')) {
                $kernel->pushMiddleware(RedirectMovedPosts::class);
            }
        });

        if (!$this->app->runningInConsole()) {
            return;
        }
        $this->publishes([
            __DIR__ . '/../config/quorvane.php' => config_path('quorvane.php'),
        ], 'quorvane-config');
        $this->publishes([
            __DIR__ . '/../database/migrations' => database_path('migrations'),
        ], 'quorvane-migrations');
        $this->commands([
            DistributeClusterLinksCommand::class,
            PullQueueCommand::class,
        ]);

        if (config('quorvane.queue.auto_schedule', true)) {
            $this->callAfterResolving(Schedule::class, function (Schedule $schedule) {
                $schedule->command('quorvane:pull-queue')
                    ->everyTenMinutes()
                    ->withoutOverlapping(self::PULL_LOCK_MINUTES);
            });
        }
    }
}

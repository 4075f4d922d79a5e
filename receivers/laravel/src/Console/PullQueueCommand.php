<?php

namespace Quorvane\InternalLinker\Console;

use Illuminate\Console\Command;
use Quorvane\InternalLinker\Services\QueuePuller;

class PullQueueCommand extends Command
{
    protected $signature = 'quorvane:pull-queue';

    protected $description = 'Pull due scheduled articles from the Quorvane hosted queue, store them and confirm delivery. Run every 10 minutes.';

    public function handle(QueuePuller $puller): int
    {
        $status = $puller->pull();
        if ($status['result'] === 'not_linked') {
            $this->line('This site is not linked to the Quorvane queue (nothing to do).');
            return self::SUCCESS;
        }
        $this->line($status['result'] . ': received ' . $status['received'] . ', published ' . $status['published'] . ', failed ' . $status['failed']);
        if ($status['message'] !== '') {
            $this->warn($status['message']);
        }
        return in_array($status['result'], ['ok', 'partial'], true) ? self::SUCCESS : self::FAILURE;
    }
}

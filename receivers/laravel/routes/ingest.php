<?php

use Illuminate\Support\Facades\Route;
use Quorvane\InternalLinker\Http\Controllers\ArticleIngestController;
use Quorvane\InternalLinker\Http\Controllers\QueueLinkController;
use Quorvane\InternalLinker\Http\Middleware\VerifyQuorvaneSecret;

Route::prefix(config('quorvane.base_url', 'quorvane'))
    ->middleware(VerifyQuorvaneSecret::class)
    ->group(function () {
        Route::post('ingest', ArticleIngestController::class)->name('quorvane.ingest');
        Route::post('queue-link', [QueueLinkController::class, 'store'])->name('quorvane.queue-link');
        Route::delete('queue-link', [QueueLinkController::class, 'destroy'])->name('quorvane.queue-unlink');
    });

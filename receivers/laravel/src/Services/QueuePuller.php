<?php

namespace Quorvane\InternalLinker\Services;

use Illuminate\Support\Facades\Log;
use Illuminate\Support\Facades\Validator;
use Quorvane\InternalLinker\Exceptions\IngestConflict;
use Quorvane\InternalLinker\Models\QueueDelivery;
use Quorvane\InternalLinker\Support\HttpRequest;
use Quorvane\InternalLinker\Support\QueueState;
use Throwable;

/** One run of fetching due articles from the hosted queue, storing and confirming them. */
class QueuePuller
{
    public const BATCH = 5;
    public const MAX_BATCHES = 4;
    public const BUDGET_SECONDS = 90;
    public const TIMEOUT = 20;

    public function __construct(private QueueState $state, private ArticleIngester $ingester)
    {
    }

    public function pull(): array
    {
        $status = ['time' => time(), 'result' => 'ok', 'received' => 0, 'published' => 0, 'failed' => 0, 'message' => ''];
        if (!$this->state->isLinked()) {
            $status['result'] = 'not_linked';
            return $status;
        }
        $started = microtime(true);
        try {
            for ($batch = 0; $batch < self::MAX_BATCHES; $batch++) {
                $answer = $this->post('/pull', ['limit' => self::BATCH]);
                if ($answer['status'] === 401 || $answer['status'] === 403) {
                    $status['result'] = 'unauthorized';
                    $status['message'] = 'The server refused the site token (HTTP ' . $answer['status'] . '). Link the site again from the app.';
                    break;
                }
                if ($answer['status'] < 200 || $answer['status'] >= 300) {
                    $status['result'] = 'error';
                    $status['message'] = $answer['error'] !== '' ? $answer['error'] : 'Server answered HTTP ' . $answer['status'];
                    break;
                }
                $items = is_array($answer['json']['items'] ?? null) ? $answer['json']['items'] : [];
                foreach ($items as $item) {
                    $status['received']++;
                    $this->handle($item) ? $status['published']++ : $status['failed']++;
                }
                if (count($items) < self::BATCH || microtime(true) - $started > self::BUDGET_SECONDS) {
                    break;
                }
            }
            if ($status['result'] === 'ok' && $status['failed'] > 0) {
                $status['result'] = 'partial';
            }
            $this->post('/heartbeat', [
                'plugin_version' => (string) config('quorvane.queue.plugin_version', '0.2.0'),
                'wp_version' => 'laravel ' . app()->version(),
            ]);
        } catch (Throwable $e) {
            $status['result'] = 'error';
            $status['message'] = 'Unexpected error while pulling the queue';
            Log::error('[quorvane] queue pull failed: ' . get_class($e));
        }
        $this->state->recordStatus($status);
        return $status;
    }

    private function handle($item): bool
    {
        $ref = is_array($item) && is_string($item['article_ref'] ?? null) ? trim($item['article_ref']) : '';
        if ($ref === '' || mb_strlen($ref) > 100) {
            return false;
        }
        $payload = $item['payload'] ?? null;
        if (!is_array($payload) || ($payload !== [] && array_is_list($payload))) {
            $this->confirm($ref, false, null, 'Item had no payload');
            return false;
        }
        $payload['published'] = true;
        $validator = Validator::make($payload, $this->ingester->rules());
        if ($validator->fails()) {
            $this->confirm($ref, false, null, 'Invalid article: ' . implode(', ', array_keys($validator->failed())));
            return false;
        }
        try {
            $delivery = QueueDelivery::query()->where('article_ref', $ref)->first();
            $stored = $this->ingester->ingest($validator->validated(), $delivery?->dedupe_value);
            $model = $stored['model'];
            $dedupeOn = (string) config('quorvane.dedupe_on', 'slug');
            QueueDelivery::query()->updateOrCreate(['article_ref' => $ref], [
                'dedupe_value' => (string) $model->getAttribute($dedupeOn),
                'post_id' => (string) $model->getKey(),
                'delivered_at' => now(),
            ]);
        } catch (IngestConflict $conflict) {
            $this->confirm($ref, false, null, $conflict->getMessage());
            return false;
        } catch (Throwable $e) {
            $this->confirm($ref, false, null, 'Exception while storing: ' . get_class($e));
            return false;
        }
        $this->confirm($ref, true, $model->getKey(), null);
        return true;
    }

    private function confirm(string $ref, bool $ok, $key, ?string $error): void
    {
        $body = ['article_ref' => $ref, 'ok' => $ok];
        if ($ok && is_numeric($key)) {
            $body['wp_post_id'] = (int) $key;
        }
        if (!$ok) {
            $body['error'] = mb_substr((string) $error, 0, 500);
        }
        $this->post('/confirm', $body);
    }

    /** @return array{status: int, json: array, error: string} */
    private function post(string $path, array $body): array
    {
        if ($this->state->baseUrl() === '') {
            return ['status' => 0, 'json' => [], 'error' => 'No queue address: link the site from the app again, or set QUORVANE_QUEUE_URL'];
        }
        $answer = HttpRequest::send('POST', $this->state->baseUrl() . $path, [
            'Authorization' => 'Bearer ' . $this->state->token(),
            'Accept' => 'application/json',
            'Content-Type' => 'application/json',
        ], json_encode($body, JSON_UNESCAPED_SLASHES), self::TIMEOUT);
        $json = json_decode($answer['body'], true);
        return [
            'status' => $answer['status'],
            'json' => (is_array($json) && !array_is_list($json)) ? $json : [],
            'error' => $answer['status'] === 0 ? 'Could not reach the queue server' : '',
        ];
    }
}

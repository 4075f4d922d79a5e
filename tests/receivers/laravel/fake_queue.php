<?php
// The hosted queue service's site-side routes for the tests, as a `php -S` router: POST
// /api/v1/queue/pull, /confirm and /heartbeat. State (the expected token, the batches still to
// hand out, the status to answer pulls with, and every request seen) lives in the JSON file
// named by QV_FAKE_QUEUE_STATE.
$file = getenv('QV_FAKE_QUEUE_STATE');
$fp = fopen($file, 'c+');
flock($fp, LOCK_EX);
$state = json_decode(stream_get_contents($fp), true) ?: [];
$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
$state['requests'][] = [
    'path' => $path,
    'method' => $_SERVER['REQUEST_METHOD'],
    'auth' => $_SERVER['HTTP_AUTHORIZATION'] ?? '',
    'body' => json_decode(file_get_contents('php://input'), true),
];
header('Content-Type: application/json');
$answer = ['ok' => true];
if (($_SERVER['HTTP_AUTHORIZATION'] ?? '') !== 'Bearer ' . ($state['token'] ?? '')) {
    http_response_code(401);
    $answer = ['error' => 'unknown site token'];
} elseif ($path === '/api/v1/queue/pull') {
    if (($state['pull_status'] ?? 200) !== 200) {
        http_response_code($state['pull_status']);
        $answer = ['error' => 'down'];
    } else {
        $answer = ['items' => $state['batches'] ? array_shift($state['batches']) : []];
    }
} elseif (!in_array($path, ['/api/v1/queue/confirm', '/api/v1/queue/heartbeat'], true)) {
    http_response_code(404);
    $answer = ['error' => 'no such route'];
}
ftruncate($fp, 0);
rewind($fp);
fwrite($fp, json_encode($state));
flock($fp, LOCK_UN);
echo json_encode($answer);

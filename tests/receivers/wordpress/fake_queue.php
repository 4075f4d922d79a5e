<?php
// A stand-in for the hosted queue's site side, run with `php -S 127.0.0.1:PORT fake_queue.php`.
// State lives in the JSON file named by QV_FAKE_STATE: `batches` (lists of items handed out by
// successive /pull requests), `pull_status` (an HTTP status to answer /pull with instead),
// `callback_status`/`callback_body`/`callback_location` (answers of /callback), and `requests`,
// where every request is recorded with its path, headers and body.
$state_file = getenv( 'QV_FAKE_STATE' );
$fp         = fopen( $state_file, 'c+' );
flock( $fp, LOCK_EX );
$state = json_decode( stream_get_contents( $fp ), true ) ?: array();
$path  = parse_url( $_SERVER['REQUEST_URI'], PHP_URL_PATH );
$body  = file_get_contents( 'php://input' );

$state['requests'][] = array(
	'path'          => $path,
	'authorization' => $_SERVER['HTTP_AUTHORIZATION'] ?? '',
	'signature'     => $_SERVER['HTTP_X_WEBHOOK_SIGNATURE'] ?? '',
	'body'          => $body,
);
$status = 200;
$answer = '{}';
$extra  = array();
if ( '/api/v1/queue/pull' === $path ) {
	if ( ! empty( $state['pull_status'] ) ) {
		$status = (int) $state['pull_status'];
		$answer = '{"error":"refused"}';
	} else {
		$items  = $state['batches'] ? array_shift( $state['batches'] ) : array();
		$answer = json_encode( array( 'items' => $items ) );
	}
} elseif ( '/callback' === $path ) {
	$status = (int) ( $state['callback_status'] ?? 200 );
	$answer = (string) ( $state['callback_body'] ?? '{}' );
	if ( ! empty( $state['callback_location'] ) ) {
		$extra[] = 'Location: ' . $state['callback_location'];
	}
}
ftruncate( $fp, 0 );
rewind( $fp );
fwrite( $fp, json_encode( $state ) );
flock( $fp, LOCK_UN );
fclose( $fp );

http_response_code( $status );
header( 'Content-Type: application/json' );
foreach ( $extra as $h ) {
	header( $h );
}
echo $answer;

<?php
// An own endpoint for the app's articles, written from its Custom API guide (Integrations →
// Custom API) alone, as an owner would: run with `php -S 127.0.0.1:PORT endpoint.php`.
// QV_ENDPOINT_KEY holds the API key as it is entered in the app (its UTF-8 bytes), and
// QV_ENDPOINT_STATE a folder for the records and the accepted signatures.

$key   = (string) getenv( 'QV_ENDPOINT_KEY' );
$state = (string) getenv( 'QV_ENDPOINT_STATE' );

function answer( $status, $json ) {
	http_response_code( $status );
	header( 'Content-Type: application/json' );
	echo json_encode( $json );
	exit;
}

// Refuse with 401 and a short JSON reason.
function refuse( $reason ) {
	answer( 401, array( 'error' => $reason ) );
}

// The signature is computed over the raw body, before it is parsed.
$body  = file_get_contents( 'php://input' );
$stamp = $_SERVER['HTTP_X_QUORVANE_TIMESTAMP'] ?? '';
$nonce = $_SERVER['HTTP_X_QUORVANE_NONCE'] ?? '';
$sent  = $_SERVER['HTTP_X_QUORVANE_SIGNATURE'] ?? '';

// The time stamp: Unix seconds, at most 5 minutes from this server's clock, either way.
if ( ! preg_match( '/^[0-9]{1,12}$/', $stamp ) || abs( time() - (int) $stamp ) > 300 ) {
	refuse( 'stale' );
}
// X-Quorvane-Signature: HMAC-SHA256 of time stamp "." nonce "." body, in lower-case hex, compared
// in constant time. It covers the body, so X-Webhook-Signature is not checked as well.
$expected = hash_hmac( 'sha256', $stamp . '.' . $nonce . '.' . $body, $key );
if ( ! is_string( $sent ) || ! hash_equals( $expected, $sent ) ) {
	refuse( 'bad_signature' );
}
// A signature accepted before is refused. Each is kept at least 10 minutes, stored in one step
// that fails for one already stored: a file created with mode "x" is made once only.
$seen = $state . '/seen';
if ( ! is_dir( $seen ) ) {
	@mkdir( $seen, 0700, true );
}
foreach ( glob( $seen . '/*' ) ?: array() as $old ) {
	if ( filemtime( $old ) < time() - 900 ) {
		@unlink( $old );
	}
}
$mark = @fopen( $seen . '/' . $expected, 'x' );
if ( false === $mark ) {
	refuse( 'replayed' );
}
fclose( $mark );

// The standard body: one flat JSON object; "id" is the article's own number in the app (0 for the
// connection test and the test draft, which are taken as any draft).
$article = json_decode( $body, true );
if ( ! is_array( $article ) || ! is_int( $article['id'] ?? null ) || $article['id'] < 0 ) {
	answer( 422, array( 'error' => 'no id' ) );
}
// Match on "id": update the record that has it, create one only when none has it.
$file  = $state . '/record-' . $article['id'] . '.json';
$known = file_exists( $file );
file_put_contents(
	$file,
	json_encode(
		array(
			'id'        => $article['id'],
			'title'     => (string) ( $article['title'] ?? '' ),
			'status'    => (string) ( $article['status'] ?? '' ),
			'published' => true === ( $article['published'] ?? null ),
			// The FAQ is shown from "content", which holds it; "faq_items" repeats it as data.
			'html'      => (string) ( $article['content'] ?? '' ),
		)
	)
);
answer( $known ? 200 : 201, array( 'id' => 'rec-' . $article['id'] ) );

<?php
// Hosted-queue handling on the site, against a fake of the service's site routes.
require __DIR__ . '/lib.php';

$token = 'site-token_0123456789.~+/=';

/** A signed request to the queue-link route, as the app sends it. */
function queue_link_request( $method, $body ) {
	$body = null === $body ? '' : $body;
	return http( $method, '/wp-json/quorvane/v1/queue-link', '' === $body ? null : $body, signed_headers( $body ) );
}
$fake  = start_fake( array() );
$base  = $fake['url'] . '/api/v1/queue';

group(
	'linking checks the token and the address',
	function () use ( $token, $base ) {
		$cases = array(
			array( array( 'site_token' => str_repeat( 'a', 15 ) ), 400, 'Missing or invalid site_token' ),
			array( array( 'site_token' => 'has space in it here' ), 400, 'Missing or invalid site_token' ),
			array( array( 'site_token' => $token, 'queue_url' => 'http://queue.example.com/api' ), 400, 'Invalid queue_url (https required)' ),
			array( array( 'site_token' => $token, 'queue_url' => 'ftp://localhost/x' ), 400, 'Invalid queue_url (https required)' ),
			array( array( 'site_token' => str_repeat( 'a', 16 ), 'queue_url' => 'http://localhost:8123/api/v1/queue/' ), 200, null ),
		);
		foreach ( $cases as list( $body, $status, $error ) ) {
			list( $got, $answer ) = queue_link_request( 'POST', json_encode( $body ) );
			check( $status === $got && ( null === $error ? true === $answer['linked'] : $error === $answer['error'] ), json_encode( $body ) . " answers $status", $answer );
		}
		fresh();
		check( 'http://localhost:8123/api/v1/queue' === get_option( 'qv_queue_url' ) && false !== wp_next_scheduled( 'qv_queue_pull' ), 'address stored without the slash, pull scheduled' );
		list( , $answer ) = queue_link_request( 'POST', json_encode( array( 'site_token' => $token, 'queue_url' => $base ) ) );
		check( false === strpos( json_encode( $answer ), $token ), 'the token is never echoed', $answer );
		list( , $answer ) = queue_link_request( 'DELETE', null );
		fresh();
		check( false === $answer['linked'] && false === get_option( 'qv_queue_token' ) && false === wp_next_scheduled( 'qv_queue_pull' ), 'unlinking removes token and event', $answer );
		check( 'not_linked' === QV_Queue::pull_now()['result'], 'an unlinked site does not pull' );
		queue_link_request( 'POST', json_encode( array( 'site_token' => $token, 'queue_url' => $base ) ) );
		fresh();
	}
);

function item( $ref, array $extra = array() ) {
	return array( 'article_ref' => $ref, 'payload' => array_merge( array( 'title' => "Queued $ref", 'content' => "<p>Body of $ref</p>", 'status' => 'future', 'publish_date' => '2030-01-01T00:00:00Z' ), $extra ) );
}

group(
	'a pull takes a batch of 5 then 3, confirms each, and reports a refused item as partial',
	function () use ( $fake, $token ) {
		$first  = array( item( 'ref-1' ), item( 'ref-2' ), item( 'ref-3', array( 'title' => '' ) ), item( 'ref-4' ), item( 'ref-5' ) );
		$second = array( item( 'ref-6' ), item( 'ref-7' ), array( 'article_ref' => str_repeat( 'x', 101 ), 'payload' => array() ) );
		set_fake_state( $fake, array( 'batches' => array( $first, $second, array( item( 'never' ) ) ), 'requests' => array() ) );
		$record = QV_Queue::pull_now();
		check( 'partial' === $record['result'] && 8 === $record['received'] && 6 === $record['published'] && 2 === $record['failed'], 'partial: received 8, published 6, failed 2', $record );
		$requests = fake_state( $fake )['requests'];
		$paths    = array_map( static fn( $r ) => basename( $r['path'] ), $requests );
		check( array( 'pull', 'confirm', 'confirm', 'confirm', 'confirm', 'confirm', 'pull', 'confirm', 'confirm', 'heartbeat' ) === $paths, 'two pulls, seven confirmations (the unnamed item is not), one heartbeat', $paths );
		check( count( $requests ) === count( array_filter( $requests, static fn( $r ) => 'Bearer ' . $token === $r['authorization'] ) ), 'every request carries the site token' );
		check( array( 'limit' => 5 ) === json_decode( $requests[0]['body'], true ), 'pull asks for 5' );
		$confirms = array_values( array_filter( array_map( static fn( $r ) => json_decode( $r['body'], true ), $requests ), static fn( $b ) => isset( $b['article_ref'] ) ) );
		$refused  = array_values( array_filter( $confirms, static fn( $b ) => 'ref-3' === $b['article_ref'] ) )[0];
		check( array( 'article_ref' => 'ref-3', 'ok' => false, 'error' => 'Missing required field: title' ) === $refused, 'the refused item is confirmed with its message', $refused );
		$good = $confirms[0];
		fresh();
		check( true === $good['ok'] && is_int( $good['wp_post_id'] ) && 'publish' === get_post_status( $good['wp_post_id'] ) && 'ref-1' === get_post_meta( $good['wp_post_id'], '_qv_queue_ref', true ), 'a queued article is published now with its reference', $good );
		$heartbeat = json_decode( end( $requests )['body'], true );
		check( array( 'plugin_version' => '2.5.0', 'wp_version' => $GLOBALS['wp_version'] ) === $heartbeat, 'heartbeat with the versions', $heartbeat );
		check( 'partial' === get_option( 'qv_queue_status' )['result'] && false === get_option( 'qv_queue_lock' ), 'record stored, lock released' );

		// The same reference again, with another title and brief: the same post is updated.
		set_fake_state( $fake, array( 'batches' => array( array( item( 'ref-1', array( 'title' => 'Queued again', 'brief_id' => 77 ) ) ) ), 'requests' => array() ) );
		$record = QV_Queue::pull_now();
		fresh();
		check( 'ok' === $record['result'] && 'Queued again' === get_the_title( $good['wp_post_id'] ), 'a redelivered reference updates its post', $record );
		check( 1 === count( get_posts( array( 'post_status' => 'any', 'meta_key' => '_qv_queue_ref', 'meta_value' => 'ref-1' ) ) ), 'still one post for the reference' );
	}
);

group(
	'a refused token is stored as unauthorized and the heartbeat still goes out',
	function () use ( $fake ) {
		set_fake_state( $fake, array( 'pull_status' => 401, 'requests' => array() ) );
		$record = QV_Queue::pull_now();
		check( 'unauthorized' === $record['result'] && 'The server refused the site token (HTTP 401). Link the site again from the app.' === $record['message'], 'unauthorized with its message', $record );
		$paths = array_map( static fn( $r ) => basename( $r['path'] ), fake_state( $fake )['requests'] );
		check( array( 'pull', 'heartbeat' ) === $paths, 'one pull, then the heartbeat', $paths );
		fresh();
		check( 'unauthorized' === get_option( 'qv_queue_status' )['result'] && QV_Queue::is_linked(), 'stored; the site stays linked' );
		set_fake_state( $fake, array( 'pull_status' => 500 ) );
		check( 'Server answered HTTP 500' === QV_Queue::pull_now()['message'], 'another status is an error with its code' );
		set_fake_state( $fake, array( 'pull_status' => 0 ) );
	}
);

group(
	'the pull lock: one holder at a time, a stale lock is taken over',
	function () {
		check( true === QV_Queue::acquire_lock(), 'first take succeeds' );
		check( false === QV_Queue::acquire_lock(), 'a second take fails while held' );
		$other = proc_open( array( 'php', '-r', 'define("WP_USE_THEMES", false); require getenv("QV_WP_DIR") . "/wp-load.php"; echo json_encode(QV_Queue::pull_now());' ), array( 1 => array( 'pipe', 'w' ) ), $pipes );
		$seen  = json_decode( stream_get_contents( $pipes[1] ), true );
		proc_close( $other );
		check( 'busy' === $seen['result'], 'a pull in another process answers busy', $seen );
		QV_Queue::release_lock();
		check( false === get_option( 'qv_queue_lock' ), 'released' );
		add_option( 'qv_queue_lock', 'dead-run|' . ( time() - 5 ), '', 'no' );
		check( true === QV_Queue::acquire_lock(), 'an expired lock is taken over' );
		QV_Queue::release_lock();
	}
);

group(
	'a queued article whose post is in the trash is confirmed as refused, with the sentence the app reads',
	function () use ( $fake ) {
		list( , $made ) = signed_post( '/article', array( 'title' => 'Trashed later', 'content' => '<p>x</p>', 'status' => 'publish', 'brief_id' => 1000000901 ) );
		wp_trash_post( $made['post_id'] );
		set_fake_state( $fake, array( 'batches' => array( array( item( 'ref-trash', array( 'brief_id' => 1000000901 ) ) ) ), 'requests' => array() ) );
		QV_Queue::pull_now();
		$confirms = array_values( array_filter( array_map( static fn( $r ) => json_decode( $r['body'], true ), fake_state( $fake )['requests'] ), static fn( $b ) => isset( $b['article_ref'] ) ) );
		check( array( array( 'article_ref' => 'ref-trash', 'ok' => false, 'error' => 'Post ' . $made['post_id'] . ', which holds this article, is in the trash; it was not changed.' ) ) === $confirms, 'refused with the post named', $confirms );
		fresh();
		check( 'trash' === get_post_status( $made['post_id'] ) && 0 === count( get_posts( array( 'title' => 'Queued ref-trash', 'post_status' => 'any', 'fields' => 'ids' ) ) ), 'the post stays in the trash and no new post is made' );
	}
);

stop_fake( $fake );
finish();

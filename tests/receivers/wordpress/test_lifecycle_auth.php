<?php
// Activation, reactivation, the schema-attribute allowance, /health, the request check and
// uninstall, against the harness's site.
require __DIR__ . '/lib.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';

group(
	'activation creates the link table and the default options; reactivation keeps changed values',
	function () {
		global $wpdb;
		$table = $wpdb->prefix . 'qv_internal_links';
		check( $table === $wpdb->get_var( $wpdb->prepare( 'SHOW TABLES LIKE %s', $table ) ), 'link table exists' );
		$index = $wpdb->get_results( "SHOW INDEX FROM $table WHERE Key_name = 'source_target'" );
		check( 2 === count( $index ) && '0' === (string) $index[0]->Non_unique, 'unique key source_target on two columns', $index );
		$secret = get_option( 'qv_webhook_secret' );
		check( 1 === preg_match( '/^[A-Za-z0-9]{64}$/', $secret ), '64-character secret of letters and digits', $secret );
		foreach ( array( 'qv_default_post_status' => 'draft', 'qv_default_author' => '1', 'qv_max_internal_links' => '3', 'qv_auto_tags' => '1', 'qv_db_version' => '2.5.0', 'qv_callback_url' => '' ) as $name => $value ) {
			check( get_option( $name ) === $value, "option $name is '$value'", get_option( $name ) );
		}
		check( false === get_option( 'qv_content_language' ), 'qv_content_language is not added' );

		update_option( 'qv_webhook_secret', 'owner-chosen-secret' );
		update_option( 'qv_max_internal_links', '7' );
		deactivate_plugins( 'quorvane/quorvane.php' );
		activate_plugin( 'quorvane/quorvane.php' );
		fresh();
		check( 'owner-chosen-secret' === get_option( 'qv_webhook_secret' ) && '7' === get_option( 'qv_max_internal_links' ), 'reactivation keeps the secret and settings' );
		update_option( 'qv_webhook_secret', getenv( 'QV_WP_SECRET' ) );
		update_option( 'qv_max_internal_links', '3' );
	}
);

group(
	'new plugin files record their version on the first request and flush the rules once',
	function () {
		update_option( 'qv_plugin_version', '2.4.0' );
		update_option( 'rewrite_rules', array( 'stale' => 'index.php' ) );
		http( 'GET', '/wp-json/quorvane/v1/health' );
		fresh();
		$rules = get_option( 'rewrite_rules' );
		check( '2.5.0' === get_option( 'qv_plugin_version' ), 'version recorded', get_option( 'qv_plugin_version' ) );
		check( is_array( $rules ) && ! isset( $rules['stale'] ) && isset( $rules['product-reviews/?$'] ), 'rules rebuilt with the review base', is_array( $rules ) ? array_slice( array_keys( $rules ), 0, 3 ) : $rules );
		update_option( 'rewrite_rules', array_merge( $rules, array( 'marker' => 'index.php' ) ) );
		http( 'GET', '/wp-json/quorvane/v1/health' );
		fresh();
		check( isset( get_option( 'rewrite_rules' )['marker'] ), 'a later request does not flush again' );
	}
);

group(
	'FAQ microdata survives the post filter on div, p and h3 but not in comment text',
	function () {
		$html = '<div itemscope itemtype="https://schema.org/FAQPage"><h3 itemprop="name">Q</h3><p itemprop="text">A</p></div>';
		check( wp_kses_post( $html ) === $html, 'post context keeps the attributes', wp_kses_post( $html ) );
		$comment = wp_kses( $html, 'pre_comment_content' );
		check( false === strpos( $comment, 'itemprop' ), 'comment context strips them', $comment );
	}
);

group(
	'/health answers without any credentials',
	function () {
		list( $status, $body ) = http( 'GET', '/wp-json/quorvane/v1/health' );
		check( 200 === $status, 'status 200', $status );
		check( 'ok' === $body['status'] && 'quorvane' === $body['plugin'] && '2.5.0' === $body['version'], 'status, plugin and version', $body );
		check( $GLOBALS['wp_version'] === $body['wordpress'] && 'Europe/Amsterdam' === $body['timezone'], 'WordPress version and time zone', $body );
		check( is_int( $body['time'] ) && abs( time() - $body['time'] ) < 30, "the site's clock in Unix seconds", $body );
	}
);

group(
	'the request check of the protected routes',
	function () {
		$secret  = getenv( 'QV_WP_SECRET' );
		$article = '/wp-json/quorvane/v1/article';
		// Each case sends its own body (a distinct field value), so no case replays another's.
		$body  = static function ( $n ) {
			return json_encode( array( 'title' => '', 'content' => '', 'case' => $n ) );
		};
		$replayed = 'This request was already received once and is refused.';
		$without  = static function ( array $headers, $name ) {
			return array_values( array_filter( $headers, static fn( $h ) => 0 !== stripos( $h, "$name:" ) ) );
		};
		$bad   = 'qv_bad_signature';
		$stale = 'qv_stale_request';
		$cases = array(
			// name => [function (body) => headers, expected status, expected code of the plugin's
			// refusal or null]; 400 means the handler ran (empty title).
			'all four headers'                         => array( static fn( $b ) => signed_headers( $b ), 400, null ),
			'the time-stamped signature alone'         => array( static fn( $b ) => $without( signed_headers( $b ), 'X-Webhook-Signature' ), 400, null ),
			'a time stamp 4 minutes old'               => array( static fn( $b ) => signed_headers( $b, time() - 240 ), 400, null ),
			'a time stamp 10 minutes old'              => array( static fn( $b ) => signed_headers( $b, time() - 600 ), 401, $stale ),
			'a time stamp 10 minutes ahead'            => array( static fn( $b ) => signed_headers( $b, time() + 600 ), 401, $stale ),
			'a time stamp that is no number'           => array( static fn( $b ) => signed_headers( $b, time() . 'x' ), 401, $bad ),
			'the body-only signature alone'            => array( static fn( $b ) => array( 'X-Webhook-Signature: ' . hash_hmac( 'sha256', $b, $secret ) ), 401, $bad ),
			'the time stamp without its signature'     => array( static fn( $b ) => $without( signed_headers( $b ), 'X-Quorvane-Signature' ), 401, $bad ),
			'the signature without its nonce'          => array( static fn( $b ) => $without( signed_headers( $b ), 'X-Quorvane-Nonce' ), 401, $bad ),
			'another nonce than signed'                => array( static fn( $b ) => array_merge( $without( signed_headers( $b ), 'X-Quorvane-Nonce' ), array( 'X-Quorvane-Nonce: ' . str_repeat( 'a', 32 ) ) ), 401, $bad ),
			'a nonce of forbidden characters'          => array( static fn( $b ) => signed_headers( $b, null, null, str_repeat( 'a', 16 ) . '/..' ), 401, $bad ),
			'a signature made with another secret'     => array( static fn( $b ) => array_merge( array_slice( signed_headers( $b ), 0, 1 ), array_slice( signed_headers( $b, null, strrev( $secret ) ), 1 ) ), 401, $bad ),
			'a body-only signature over other bytes'   => array( static fn( $b ) => array_merge( array( 'X-Webhook-Signature: ' . hash_hmac( 'sha256', $b . ' ', $secret ) ), array_slice( signed_headers( $b ), 1 ) ), 401, $bad ),
			// The secret itself is no credential, in whatever form it comes.
			'the secret as a bearer token'             => array( static fn( $b ) => array( "Authorization: Bearer $secret" ), 401, $bad ),
			'a bearer token with the body-only signature' => array( static fn( $b ) => array( "Authorization: Bearer $secret", 'X-Webhook-Signature: ' . hash_hmac( 'sha256', $b, $secret ) ), 401, $bad ),
			'a bearer token with a stale signature'    => array( static fn( $b ) => array_merge( array( "Authorization: Bearer $secret" ), signed_headers( $b, time() - 600 ) ), 401, $stale ),
			'the bare secret without the word'         => array( static fn( $b ) => array( "Authorization: $secret" ), 401, $bad ),
			'the secret in a header of its own'        => array( static fn( $b ) => array( "X-Quorvane-Secret: $secret" ), 401, $bad ),
			'no credentials'                           => array( static fn( $b ) => array(), 401, $bad ),
		);
		$n = 0;
		foreach ( $cases as $name => list( $headers_for, $expected, $code ) ) {
			$b                       = $body( ++$n );
			list( $status, $answer ) = http( 'POST', $article, $b, $headers_for( $b ) );
			check( $expected === $status, "$name answers $expected", array( $status, $answer ) );
			if ( null !== $code ) {
				check( is_array( $answer ) && $code === $answer['code'] && '' !== $answer['message'] && 401 === $answer['data']['status'], "$name is refused as $code", $answer );
			}
			// A clock refusal carries the site's clock, which the app compares with its own.
			if ( $stale === $code ) {
				check( is_int( $answer['data']['site_time'] ) && abs( time() - $answer['data']['site_time'] ) < 30, "$name carries the site's time", $answer );
				check( false !== strpos( $answer['message'], gmdate( 'Y-m-d H:', $answer['data']['site_time'] ) ), "$name names the site's time", $answer['message'] );
			}
		}

		// One request caught on its way: sent again it is refused, also on another route, and
		// its headers carry no other body.
		$b       = $body( 'caught' );
		$headers = signed_headers( $b );
		list( $first ) = http( 'POST', $article, $b, $headers );
		list( $again, $answer ) = http( 'POST', $article, $b, $headers );
		check( 400 === $first && 401 === $again && $replayed === $answer['message'], 'the same request sent again is refused', array( $first, $again, $answer ) );
		list( $elsewhere, $answer ) = http( 'POST', '/wp-json/quorvane/v1/update-prices/1', $b, $headers );
		check( 401 === $elsewhere && $replayed === $answer['message'], 'and on another route', array( $elsewhere, $answer ) );
		list( $changed ) = http( 'POST', $article, $body( 'changed' ), $headers );
		check( 401 === $changed, 'another body under the same headers is refused', $changed );
		list( $changed ) = http( 'POST', $article, $body( 'other' ), $without( $headers, 'X-Webhook-Signature' ) );
		check( 401 === $changed, 'also without the body-only signature', $changed );
		fresh();
		$kept = get_option( 'qv_seen_sig_' . substr( $headers[2], strlen( 'X-Quorvane-Signature: ' ) ) );
		check( is_string( $kept ) && abs( time() - (int) $kept ) < 30, 'the signature is kept with the time it came', $kept );

		// The connection check's signed read of an empty body, fresh and then once more.
		$read = signed_headers( '' );
		list( $status, $answer ) = http( 'GET', '/wp-json/quorvane/v1/cluster/quorvane-connection-check', null, $read );
		check( 404 === $status && false === $answer['success'], 'a signed read with an empty body reaches the handler', array( $status, $answer ) );
		list( $status, $answer ) = http( 'GET', '/wp-json/quorvane/v1/cluster/quorvane-connection-check', null, $read );
		check( 401 === $status && $replayed === $answer['message'], 'and is refused when it comes again', array( $status, $answer ) );

		// Two reads of the same empty body in the same second are two requests, told apart by
		// their nonces.
		$now   = time();
		$first = http( 'GET', '/wp-json/quorvane/v1/cluster/quorvane-connection-check', null, signed_headers( '', $now ) );
		$other = http( 'GET', '/wp-json/quorvane/v1/cluster/quorvane-connection-check', null, signed_headers( '', $now ) );
		check( 404 === $first[0] && 404 === $other[0], 'two reads of one second with their own nonces both reach the handler', array( $first, $other ) );

		// Kept signatures expire after ten minutes; newer ones stay.
		global $wpdb;
		$wpdb->query( $wpdb->prepare( "INSERT INTO {$wpdb->options} (option_name, option_value, autoload) VALUES (%s, %s, 'no'), (%s, %s, 'no')", 'qv_seen_sig_old', (string) ( time() - 700 ), 'qv_seen_sig_recent', (string) ( time() - 500 ) ) );
		signed_post( '/article', array( 'title' => '', 'content' => '', 'case' => 'expiry' ) );
		fresh();
		check( false === get_option( 'qv_seen_sig_old' ) && false !== get_option( 'qv_seen_sig_recent' ), 'an 11-minute-old record goes, a 9-minute-old one stays' );

		// Identical requests at the same moment, to a server that answers several at once: one
		// gets through.
		$server = start_parallel_site();
		$b      = $body( 'parallel' );
		$same   = array_merge( array( 'Content-Type: application/json' ), signed_headers( $b ) );
		$multi  = curl_multi_init();
		$handles = array();
		foreach ( range( 1, 6 ) as $i ) {
			$ch = curl_init( $server['url'] . $article );
			curl_setopt_array( $ch, array( CURLOPT_POST => true, CURLOPT_POSTFIELDS => $b, CURLOPT_RETURNTRANSFER => true, CURLOPT_TIMEOUT => 60, CURLOPT_HTTPHEADER => $same ) );
			curl_multi_add_handle( $multi, $ch );
			$handles[] = $ch;
		}
		do {
			curl_multi_exec( $multi, $running );
			curl_multi_select( $multi );
		} while ( $running > 0 );
		$statuses = array_map( static fn( $ch ) => curl_getinfo( $ch, CURLINFO_RESPONSE_CODE ), $handles );
		sort( $statuses );
		check( array( 400, 401, 401, 401, 401, 401 ) === $statuses, 'six identical requests at once: one accepted', $statuses );
		stop_parallel_site( $server );

		update_option( 'qv_webhook_secret', '' );
		$b = $body( 'no secret' );
		foreach ( array( array( 'GET', '/wp-json/quorvane/v1/cluster/x' ), array( 'POST', $article ) ) as list( $method, $route ) ) {
			list( $status, $answer ) = http( $method, $route, $b, array_merge( signed_headers( $b, null, '' ), array( 'Authorization: Bearer ' ) ) );
			check( 401 === $status && 'qv_no_secret' === $answer['code'], "$method $route refused with an empty secret", array( $status, $answer ) );
		}
		update_option( 'qv_webhook_secret', $secret );
		list( $status ) = http( 'GET', '/wp-json/quorvane/v1/health' );
		check( 200 === $status, '/health still answers', $status );

		list( $status, $answer ) = signed_post( '/article', array( 'title' => 'T' ) );
		check( 400 === $status && 'Missing required field: content' === $answer['error'] && false === $answer['success'], 'missing content named', $answer );
	}
);

group(
	'uninstall removes the plugin data and only keys that truly begin with _qv_',
	function () {
		global $wpdb;
		$post = wp_insert_post( array( 'post_title' => 'Kept', 'post_status' => 'publish' ) );
		add_post_meta( $post, '_qv_brief_id', 5 );
		add_post_meta( $post, 'aqvbfoo', 'other plugin' );
		add_post_meta( $post, '-qv-x', 'other plugin' );
		$term = wp_insert_term( 'Some cluster', 'qv_cluster' );
		add_term_meta( $term['term_id'], '_qv_pillar_post_id', $post );
		add_term_meta( $term['term_id'], 'xqvy_keep', 1 );
		update_option( 'qv_queue_token', 'abcdefghijklmnopqrstuvwxyz' );

		define( 'WP_UNINSTALL_PLUGIN', 'quorvane/quorvane.php' );
		include WP_PLUGIN_DIR . '/quorvane/uninstall.php';
		fresh();
		$table = $wpdb->prefix . 'qv_internal_links';
		check( null === $wpdb->get_var( $wpdb->prepare( 'SHOW TABLES LIKE %s', $table ) ), 'link table dropped' );
		check( false === get_option( 'qv_webhook_secret' ) && false === get_option( 'qv_queue_token' ), 'options deleted' );
		check( '0' === $wpdb->get_var( "SELECT COUNT(*) FROM {$wpdb->options} WHERE option_name LIKE 'qv\\_seen\\_sig\\_%'" ), 'the kept signatures are deleted' );
		check( '' === get_post_meta( $post, '_qv_brief_id', true ), '_qv_brief_id deleted' );
		check( 'other plugin' === get_post_meta( $post, 'aqvbfoo', true ) && 'other plugin' === get_post_meta( $post, '-qv-x', true ), 'look-alike post meta kept' );
		check( '' === get_term_meta( $term['term_id'], '_qv_pillar_post_id', true ) && '1' === get_term_meta( $term['term_id'], 'xqvy_keep', true ), 'term meta: ours gone, look-alike kept' );
		check( null !== get_post( $post ), 'posts stay' );
	}
);

finish();

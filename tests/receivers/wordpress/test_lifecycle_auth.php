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
	}
);

group(
	'the request check of the protected routes',
	function () {
		$secret = getenv( 'QV_WP_SECRET' );
		$body   = json_encode( array( 'title' => '', 'content' => '' ) );
		$good   = hash_hmac( 'sha256', $body, $secret );
		$cases  = array(
			// name => [headers, expected status]; 400 means the handler ran (empty title).
			'signature only'                     => array( array( "X-Webhook-Signature: $good" ), 400 ),
			'Bearer only'                        => array( array( "Authorization: Bearer $secret" ), 400 ),
			'Bearer with a wrong signature'      => array( array( "Authorization: Bearer $secret", 'X-Webhook-Signature: ' . str_repeat( '0', 64 ) ), 401 ),
			'signature over other bytes'         => array( array( 'X-Webhook-Signature: ' . hash_hmac( 'sha256', $body . ' ', $secret ) ), 401 ),
			'"bearer" in lower case'             => array( array( "Authorization: bearer $secret" ), 401 ),
			'the bare secret without the word'   => array( array( "Authorization: $secret" ), 401 ),
			'a wrong bearer token'               => array( array( 'Authorization: Bearer ' . strrev( $secret ) ), 401 ),
			'no credentials'                     => array( array(), 401 ),
		);
		foreach ( $cases as $name => list( $headers, $expected ) ) {
			list( $status ) = http( 'POST', '/wp-json/quorvane/v1/article', $body, $headers );
			check( $expected === $status, "$name answers $expected", $status );
		}
		list( $status, $answer ) = http( 'POST', '/wp-json/quorvane/v1/article', json_encode( array( 'title' => 'T' ) ), array( "Authorization: Bearer $secret" ) );
		check( 400 === $status && 'Missing required field: content' === $answer['error'] && false === $answer['success'], 'missing content named', $answer );

		update_option( 'qv_webhook_secret', '' );
		foreach ( array( array( 'GET', '/wp-json/quorvane/v1/cluster/x' ), array( 'POST', '/wp-json/quorvane/v1/article' ) ) as list( $method, $route ) ) {
			list( $status ) = http( $method, $route, $body, array( 'X-Webhook-Signature: ' . hash_hmac( 'sha256', $body, '' ), 'Authorization: Bearer ' ) );
			check( 401 === $status, "$method $route refused with an empty secret", $status );
		}
		update_option( 'qv_webhook_secret', $secret );
		list( $status ) = http( 'GET', '/wp-json/quorvane/v1/health' );
		check( 200 === $status, '/health still answers', $status );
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
		check( '' === get_post_meta( $post, '_qv_brief_id', true ), '_qv_brief_id deleted' );
		check( 'other plugin' === get_post_meta( $post, 'aqvbfoo', true ) && 'other plugin' === get_post_meta( $post, '-qv-x', true ), 'look-alike post meta kept' );
		check( '' === get_term_meta( $term['term_id'], '_qv_pillar_post_id', true ) && '1' === get_term_meta( $term['term_id'], 'xqvy_keep', true ), 'term meta: ours gone, look-alike kept' );
		check( null !== get_post( $post ), 'posts stay' );
	}
);

finish();

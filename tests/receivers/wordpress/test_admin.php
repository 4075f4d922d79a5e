<?php
// The admin pages: they load for an administrator and refuse a subscriber; saving the settings
// form stores unticked boxes as off and clears the callback options.
require __DIR__ . '/lib.php';

function login( $user, $pass ) {
	$jar = tempnam( getenv( 'QV_TMP' ), 'jar' );
	http( 'GET', '/wp-login.php', null, array(), $jar );
	$ch = curl_init( getenv( 'QV_WP_URL' ) . '/wp-login.php' );
	curl_setopt_array(
		$ch,
		array(
			CURLOPT_POST           => true,
			CURLOPT_POSTFIELDS     => http_build_query( array( 'log' => $user, 'pwd' => $pass, 'wp-submit' => 'Log In', 'testcookie' => 1 ) ),
			CURLOPT_RETURNTRANSFER => true,
			CURLOPT_COOKIEFILE     => $jar,
			CURLOPT_COOKIEJAR      => $jar,
			CURLOPT_HTTPHEADER     => array( 'Cookie: wordpress_test_cookie=WP%20Cookie%20check' ),
		)
	);
	curl_exec( $ch );
	curl_close( $ch );
	return $jar;
}

/** Presses the distribution button of a cluster's card on the clusters page; the raw reply. */
function press_distribute( $jar, $html, $cluster ) {
	$card = substr( $html, strpos( $html, '<h2>' . $cluster . '</h2>' ) );
	preg_match( '/name="cluster_id" value="(\d+)">\s*<input type="hidden" id="_wpnonce" name="_wpnonce" value="([^"]+)"\s*\/?>\s*<input type="hidden" name="_wp_http_referer" value="([^"]+)"/', $card, $form );
	$ch = curl_init( getenv( 'QV_WP_URL' ) . '/wp-admin/admin-post.php' );
	curl_setopt_array( $ch, array( CURLOPT_POST => true, CURLOPT_POSTFIELDS => http_build_query( array( 'action' => 'qv_distribute_cluster_links', 'cluster_id' => $form[1], '_wpnonce' => $form[2], '_wp_http_referer' => html_entity_decode( $form[3] ) ) ), CURLOPT_RETURNTRANSFER => true, CURLOPT_COOKIEFILE => $jar, CURLOPT_HEADER => true ) );
	$reply = curl_exec( $ch );
	curl_close( $ch );
	return $reply;
}

group(
	'the four pages load for an administrator',
	function () {
		$jar   = login( 'admin', 'admin-pass-123' );
		$pages = array(
			'quorvane'          => array( 'API Endpoint', 'Health Check', 'Scheduled articles (Post Scheduler)', 'Webhook Secret', 'Expected JSON Payload', 'Max Links Per Article' ),
			'quorvane-clusters' => array( 'Cluster Overview', 'No clusters found. Clusters are created automatically when articles are published via the Quorvane API.' ),
			'quorvane-products' => array( 'Total Reviews', 'No product reviews found.' ),
			'quorvane-links'    => array( 'Total Links', 'No internal links tracked yet.' ),
		);
		foreach ( $pages as $slug => $texts ) {
			list( $status, $html ) = http( 'GET', '/wp-admin/admin.php?page=' . $slug, null, array(), $jar );
			check( 200 === $status, "$slug answers 200", $status );
			foreach ( $texts as $text ) {
				check( false !== strpos( $html, $text ), "$slug shows \"$text\"" );
			}
		}
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane', null, array(), $jar );
		check( 1 === preg_match( '/<input type="password"[^>]*name="qv_webhook_secret"/', $html ), 'the secret sits in a masked field', $html );
		check( false !== strpos( $html, 'admin/css/admin.css' ), 'the plugin styles are loaded on its page' );
		list( , $dash ) = http( 'GET', '/wp-admin/index.php', null, array(), $jar );
		check( false === strpos( $dash, 'quorvane-admin-css' ), 'but not on other screens' );

		// Saving the form: the auto-tag box unticked, everything else as shown.
		preg_match( '/name="_wpnonce" value="([^"]+)"/', $html, $nonce );
		update_option( 'qv_callback_url', 'https://old.example/callback' );
		$fields = array(
			'option_page' => 'qv_settings', 'action' => 'update', '_wpnonce' => $nonce[1], '_wp_http_referer' => '/wp-admin/admin.php?page=quorvane',
			'qv_webhook_secret' => getenv( 'QV_WP_SECRET' ), 'qv_content_language' => 'de', 'qv_default_post_status' => 'draft', 'qv_default_author' => '1',
			'qv_auto_categories' => '1', 'qv_convert_webp' => '1', 'qv_auto_internal_linking' => '1', 'qv_max_internal_links' => '4', 'qv_link_to_pillar' => '1',
		);
		$ch = curl_init( getenv( 'QV_WP_URL' ) . '/wp-admin/options.php' );
		curl_setopt_array( $ch, array( CURLOPT_POST => true, CURLOPT_POSTFIELDS => http_build_query( $fields ), CURLOPT_RETURNTRANSFER => true, CURLOPT_COOKIEFILE => $jar ) );
		curl_exec( $ch );
		$code = curl_getinfo( $ch, CURLINFO_RESPONSE_CODE );
		curl_close( $ch );
		fresh();
		check( 302 === $code && '' === get_option( 'qv_auto_tags' ) && '4' === get_option( 'qv_max_internal_links' ) && 'de' === get_option( 'qv_content_language' ), 'saved: the unticked box is empty (off)', array( $code, get_option( 'qv_auto_tags' ) ) );
		check( '' === get_option( 'qv_callback_url' ) && '' === get_option( 'qv_callback_api_key' ), 'the callback options read empty afterwards', get_option( 'qv_callback_url' ) );
		check( getenv( 'QV_WP_SECRET' ) === get_option( 'qv_webhook_secret' ), 'the secret is kept' );
	}
);

group(
	'the pages with data: cluster cards and distribution, link pages, the queue cron warning',
	function () {
		global $wpdb;
		$jar         = login( 'admin', 'admin-pass-123' );
		list( , $a ) = signed_post( '/article', array( 'title' => 'Cat care pillar', 'content' => '<p>x</p>', 'status' => 'publish', 'cluster_name' => 'Cats', 'article_type' => 'pillar', 'focus_keyword' => 'cat care', 'faq_items' => array( array( 'question' => 'Q?', 'answer' => 'Cat litter matters.' ) ) ) );
		list( , $b ) = signed_post( '/article', array( 'title' => 'Cat litter', 'content' => '<p>x</p>', 'status' => 'publish', 'cluster_name' => 'Cats', 'focus_keyword' => 'cat litter', 'faq_items' => array( array( 'question' => 'Q?', 'answer' => 'Good cat care.' ) ) ) );
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-clusters', null, array(), $jar );
		check( false !== strpos( $html, '<h2>Cats</h2>' ) && false !== strpos( $html, 'PILLAR ARTICLE' ) && false !== strpos( $html, 'Distribute internal links across cluster' ), 'the cluster card', $html );
		$reply = press_distribute( $jar, $html, 'Cats' );
		check( 1 === preg_match( '/Location: .*page=quorvane-clusters/', $reply ), 'distribution redirects back', $reply );
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-clusters', null, array(), $jar );
		check( false !== strpos( $html, 'No links added. Every post that can get another link has it already' ), 'the notice once, with why (the store already linked both)', $html );
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-clusters', null, array(), $jar );
		check( false === strpos( $html, 'No links added.' ), 'and not again' );

		$table = $wpdb->prefix . 'qv_internal_links';
		for ( $i = 0; $i < 24; $i++ ) {
			$wpdb->insert( $table, array( 'source_post_id' => 900000 + $i, 'target_post_id' => $a['post_id'], 'anchor_text' => "anchor $i", 'created_at' => '2020-01-01 10:00:00' ) );
		}
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-links', null, array(), $jar );
		check( false !== strpos( $html, '<strong>26</strong><br>Total Links' ) && false !== strpos( $html, 'paged=2' ), '26 rows give two pages', $html );
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-links&paged=2', null, array(), $jar );
		check( 1 === substr_count( $html, '<code>anchor' ) && false !== strpos( $html, '(deleted)' ), 'the second page has one row, its missing source shown as (deleted)', $html );

		update_option( 'qv_queue_token', 'abcdefghijklmnop' );
		update_option( 'qv_queue_status', array( 'time' => time() - 31 * 60, 'result' => 'ok', 'received' => 2, 'published' => 2, 'failed' => 0, 'message' => '' ) );
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane', null, array(), $jar );
		check( false !== strpos( $html, 'No check has run in the last 30 minutes.' ) && false !== strpos( $html, 'ok (received 2, published 2, failed 0)' ) && false !== strpos( $html, 'Check now' ), 'a 31-minute-old record shows the cron warning', $html );
		update_option( 'qv_queue_status', array( 'time' => time() - 60, 'result' => 'ok', 'received' => 0, 'published' => 0, 'failed' => 0, 'message' => '' ) );
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane', null, array(), $jar );
		check( false === strpos( $html, 'No check has run in the last 30 minutes.' ), 'a fresh record does not' );
		delete_option( 'qv_queue_token' );
	}
);

group(
	'distribution on a pillar and five published articles: the links it reports are in the posts',
	function () {
		global $wpdb;
		$jar   = login( 'admin', 'admin-pass-123' );
		$table = $wpdb->prefix . 'qv_internal_links';
		// Written while automatic linking was off; each FAQ has three questions (three jump
		// links) and a source citation, and names the pillar and one sibling.
		update_option( 'qv_auto_internal_linking', '' );
		$topics = array( 'trail socks', 'merino wool', 'blister care', 'sock sizes', 'washing socks' );
		$faq    = static function ( $a, $b ) {
			return array(
				array( 'question' => 'Where to start?', 'answer' => "Read our hiking socks overview, see <a href=\"https://src.example/s\" rel=\"noopener\">a study</a>, then $a." ),
				array( 'question' => 'What else?', 'answer' => "Think of $b as well." ),
				array( 'question' => 'How long?', 'answer' => 'A season or two.' ),
			);
		};
		$ids = array();
		list( , $p ) = signed_post( '/article', array( 'title' => 'Hiking socks overview', 'content' => '<p>Pillar.</p>', 'status' => 'publish', 'cluster_name' => 'Socks', 'article_type' => 'pillar', 'focus_keyword' => 'hiking socks', 'faq_items' => $faq( $topics[0], $topics[1] ) ) );
		$ids[] = $p['post_id'];
		foreach ( $topics as $i => $topic ) {
			list( , $a ) = signed_post( '/article', array( 'title' => ucfirst( $topic ), 'content' => '<p>Body.</p>', 'status' => 'publish', 'cluster_name' => 'Socks', 'focus_keyword' => $topic, 'faq_items' => $faq( $topics[ ( $i + 1 ) % 5 ], $topics[ ( $i + 2 ) % 5 ] ) ) );
			$ids[] = $a['post_id'];
		}
		update_option( 'qv_auto_internal_linking', '1' );
		check( '0' === $wpdb->get_var( $wpdb->prepare( "SELECT COUNT(*) FROM $table WHERE source_post_id IN (" . implode( ',', array_fill( 0, 6, '%d' ) ) . ')', $ids ) ), 'no links before' );

		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-clusters', null, array(), $jar );
		press_distribute( $jar, $html, 'Socks' );
		list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-clusters', null, array(), $jar );
		check( 1 === preg_match( '/<div class="notice notice-success is-dismissible"><p>(\d+) links added\.<\/p>/', $html, $m ), 'the notice says how many links were added', $html );
		$reported = (int) ( $m[1] ?? 0 );

		fresh();
		$rows  = $wpdb->get_results( $wpdb->prepare( "SELECT source_post_id, target_post_id FROM $table WHERE source_post_id IN (" . implode( ',', array_fill( 0, 6, '%d' ) ) . ')', $ids ) );
		$found = 0;
		foreach ( $ids as $id ) {
			$content = get_post( $id )->post_content;
			$found  += substr_count( $content, 'data-qv-autolink="true"' );
			check( false !== strpos( $content, '<a href="https://src.example/s" rel="noopener">a study</a>' ), "post $id keeps its source link" );
		}
		check( $reported > 0 && count( $rows ) === $reported && $found === $reported, 'as many links in the posts and in the table as reported', array( $reported, count( $rows ), $found ) );
		foreach ( $rows as $row ) {
			$link = '<a href="' . QV_Internal_Linker::stable_url( get_post( (int) $row->target_post_id ) ) . '" ';
			check( false !== strpos( get_post( (int) $row->source_post_id )->post_content, $link ), "post {$row->source_post_id} holds its link to {$row->target_post_id}" );
		}
		// Every pair whose FAQ names the other: the pillar to the first two articles, each
		// article to the pillar and to the two after it.
		$expected = array( array( $ids[0], $ids[1] ), array( $ids[0], $ids[2] ) );
		for ( $i = 1; $i <= 5; $i++ ) {
			$expected[] = array( $ids[ $i ], $ids[0] );
			$expected[] = array( $ids[ $i ], $ids[ 1 + $i % 5 ] );
			$expected[] = array( $ids[ $i ], $ids[ 1 + ( $i + 1 ) % 5 ] );
		}
		$pairs = array_map( static fn( $r ) => array( (int) $r->source_post_id, (int) $r->target_post_id ), $rows );
		sort( $expected );
		sort( $pairs );
		check( $expected === $pairs, 'every pair whose FAQ names the other is linked', $pairs );
	}
);

group(
	'distribution that adds nothing says why',
	function () {
		$jar = login( 'admin', 'admin-pass-123' );
		signed_post( '/article', array( 'title' => 'Only tent', 'content' => '<p>x</p>', 'status' => 'publish', 'cluster_name' => 'Tents', 'focus_keyword' => 'tent' ) );
		foreach ( array( 'Stove one', 'Stove two' ) as $title ) {
			signed_post( '/article', array( 'title' => $title, 'content' => '<p>Stove one and stove two.</p>', 'status' => 'publish', 'cluster_name' => 'Stoves', 'focus_keyword' => strtolower( $title ) ) );
		}
		$cases = array(
			'Tents'  => 'No links added. The cluster needs at least two published posts.',
			'Stoves' => 'No links added. Links are only added inside a post&#039;s FAQ block, and none of these posts has one.',
		);
		foreach ( $cases as $cluster => $text ) {
			list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-clusters', null, array(), $jar );
			press_distribute( $jar, $html, $cluster );
			list( , $html ) = http( 'GET', '/wp-admin/admin.php?page=quorvane-clusters', null, array(), $jar );
			check( false !== strpos( $html, '<div class="notice notice-info is-dismissible"><p>' . $text . '</p></div>' ), "$cluster: the notice says why", $html );
		}
	}
);

group(
	'a subscriber is refused every page and the admin actions',
	function () {
		$jar = login( 'reader', 'reader-pass-123' );
		foreach ( array( 'quorvane', 'quorvane-clusters', 'quorvane-products', 'quorvane-links' ) as $slug ) {
			list( $status, $html ) = http( 'GET', '/wp-admin/admin.php?page=' . $slug, null, array(), $jar );
			check( 403 === $status && false === strpos( $html, 'API Endpoint' ) && false === strpos( $html, getenv( 'QV_WP_SECRET' ) ), "$slug refused", $status );
		}
		list( $status, $html ) = http( 'POST', '/wp-admin/admin-post.php?action=qv_queue_check_now', null, array(), $jar );
		check( 403 === $status && false !== strpos( $html, 'You are not allowed to do this.' ), 'check-now refused with 403', $status );
	}
);

finish();
